// libFuzzer target: a host common archive (common pool and raw pool) and three texture
// files, merged by ridod::AppendImpactTextures and judged by a reader of the archive
// written here apart from the merge, straight from the format's layout tables. Both
// must agree on accept or refuse and on the refusal's message; a refusal leaves both
// pools as they were; a merge gives an archive that the reader accepts with K + 3
// textures, the K old ones as they were and the three new ones at their offsets, with
// nothing else changed.
//
// Input (see make_seeds.py): 16 header bytes, then the common pool's bytes, then the
// raw pool's.
//   0      bits 0-1: texture to damage (1..3, 0 none); bit 2: make it one byte short
//   1, 2   header byte of that texture to damage (index mod 128) and the XOR applied
//   4..5   zero bytes after the common pool's bytes (u16)
//   6..7   zero bytes after the raw pool's bytes (u16)
//   8..11  expected texture count
//   12..15 bytes of the common pool given (the rest of the input is the raw pool)
// Each pool's capacity is its bytes plus its zero bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "extra/burst/common_merge.h"

namespace {

using vesk::extra::ridod::Bytes;
using vesk::extra::ridod::MergeDiagnostics;
using vesk::extra::ridod::MergeResult;

constexpr uint64_t kFile = 16512;

void Check(bool condition) {
  if (!condition) std::abort();
}

uint64_t U32(const std::vector<uint8_t>& bytes, uint64_t at) {
  Check(at + 4 <= bytes.size());
  return uint64_t{bytes[at]} | uint64_t{bytes[at + 1]} << 8 | uint64_t{bytes[at + 2]} << 16 |
         uint64_t{bytes[at + 3]} << 24;
}

bool Tagged(const std::vector<uint8_t>& bytes, uint64_t at, const char* tag, size_t length) {
  Check(at + length <= bytes.size());
  return std::memcmp(&bytes[at], tag, length) == 0;
}

uint64_t Up16(uint64_t v) { return (v + 15) / 16 * 16; }

struct Entry {
  std::array<uint8_t, 16> record;
  uint64_t offset;
  uint64_t size;
};

// What the reader found. Positions are from the common block's start unless named.
struct Found {
  uint64_t blockSize = 0, childTable = 0, ttdmEntry = 0, ttdm = 0, lheader = 0, payloadField = 0;
  uint64_t rawSize = 0, rawBase = 0, payload = 0, count = 0;
  bool lheaderRead = false;
  uint64_t rawWords[3] = {}, mirrorWords[3] = {};
  std::vector<Entry> entries;
};

struct Verdict {
  const char* refusal;  // null: the archive is as the merge needs it
  Found found;
};

// The archive's rules in the order the merge reports them. A sub-block or table is
// placed only where the rule before has shown room for it; every sum is in 64 bits.
// anyCount: the count must be exactly expected, without the 1..4093 range (for the
// merged archive, which may hold up to 4096).
Verdict Read(const std::vector<uint8_t>& pool, const std::vector<uint8_t>& raw, uint64_t expected, bool anyCount) {
  Verdict v{nullptr, {}};
  Found& f = v.found;
  auto refuse = [&](const char* message) {
    v.refusal = message;
    return v;
  };
  const uint64_t poolCap = pool.size(), rawCap = raw.size();
  if (poolCap < 64 || rawCap < 12 || poolCap > 0x800000 || rawCap > 0x800000) return refuse("invalid pool or capacity");

  // TMC header and raw pool header.
  f.blockSize = U32(pool, 16);
  f.rawSize = U32(raw, 4);
  if (!Tagged(pool, 0, "TMC\0", 4) || U32(pool, 12) != 48 || f.blockSize < 64 || f.blockSize > poolCap ||
      U32(pool, 56) != 4 || f.rawSize < 12 || f.rawSize > rawCap) {
    return refuse("invalid common headers");
  }
  const uint64_t S = f.blockSize;
  const uint64_t n = U32(pool, 24);
  f.childTable = U32(pool, 32);
  if (n < 1 || n > 64 || U32(pool, 20) != n || f.childTable < 64 || f.childTable + 4 * n > S || U32(pool, 36) != 0) {
    return refuse("unsupported child table");
  }
  std::vector<uint64_t> children;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t c = U32(pool, f.childTable + 4 * i);
    if (c < f.childTable + 4 * n || c + 8 > S) return refuse("child offset out of bounds");
    children.push_back(c);
  }
  std::vector<uint64_t> ttdms, lheaders;
  for (uint64_t i = 0; i < n; ++i) {
    if (Tagged(pool, children[i], "TTDM\0\0\0\0", 8)) {
      if (ttdms.empty()) f.ttdmEntry = i;
      ttdms.push_back(children[i]);
    }
    if (Tagged(pool, children[i], "LHeader\0", 8)) lheaders.push_back(children[i]);
  }
  if (ttdms.size() > 1) return refuse("duplicate TTDM");
  if (lheaders.size() > 1) return refuse("duplicate LHeader");
  if (ttdms.empty() || lheaders.empty()) return refuse("missing texture headers");
  const uint64_t t = f.ttdm = ttdms[0];
  const uint64_t h = f.lheader = lheaders[0];
  if (t + 48 > S || h + 80 > S) return refuse("missing texture headers");

  const uint64_t ts = U32(pool, t + 16), lsize = U32(pool, h + 16);
  if (U32(pool, t + 12) != 48 || ts < 48 || t + ts > S || U32(pool, h + 12) != 80 || lsize < 80 || h + lsize > S ||
      !(t + ts <= h || h + lsize <= t)) {
    return refuse("invalid texture block bounds");
  }
  const uint64_t b = U32(pool, h + 32), a = f.payloadField = U32(pool, h + 36);
  if (U32(pool, h + 20) != 1 || U32(pool, h + 24) != 1 || b < 80 || b + 4 > lsize || a < 80 || a + 4 > lsize ||
      !(b + 4 <= a || a + 4 <= b)) {
    return refuse("unsupported LHeader tables");
  }
  f.lheaderRead = true;
  f.rawBase = U32(pool, h + b);
  f.payload = U32(pool, h + a);
  for (int i = 0; i < 3; ++i) {
    f.rawWords[i] = U32(raw, 4 * i);
    f.mirrorWords[i] = U32(pool, h + 64 + 4 * i);
  }
  if (f.rawBase < 12 || f.rawBase > f.rawSize) return refuse("raw-data base out of bounds");
  if (f.rawBase + f.payload > f.rawSize) return refuse("raw-data payload exceeds buffer extent");
  for (int i = 0; i < 3; ++i) {
    if (f.rawWords[i] != f.mirrorWords[i]) return refuse("inconsistent mirrored raw-data header");
  }

  const uint64_t l = U32(pool, t + 40);
  if (ts < 112 || l < 112 || l > ts || ts - l < 80) return refuse("invalid TTDM children");
  const uint64_t H = t + 48, L = t + l;
  const uint64_t hs = U32(pool, H + 16), ls = U32(pool, L + 16);
  if (!Tagged(pool, H, "TTDH\0\0\0\0", 8) || U32(pool, H + 12) != 48 || hs < 64 || 48 + hs > ts ||
      !Tagged(pool, L, "TTDL\0\0\0\0", 8) || U32(pool, L + 12) != 80 || ls < 80 || l + ls > ts ||
      !(48 + hs <= l || l + ls <= 48)) {
    return refuse("invalid TT(DH/L) blocks");
  }

  const uint64_t k = f.count = U32(pool, H + 24);
  const bool countOk = anyCount ? k == expected
                                : k >= 1 && k <= 4093 && (expected == 0 ? (k == 214 || k == 225) : k == expected);
  const uint64_t r = U32(pool, H + 32), ot = U32(pool, L + 32), st = U32(pool, L + 36);
  if (!countOk || U32(pool, H + 20) != k || U32(pool, L + 20) != k || U32(pool, L + 24) != k ||
      U32(pool, L + 64) != k || r < 64 || r + 4 * k > hs || ot < 80 || ot + 4 * k > ls || st < 80 ||
      st + 4 * k > ls || !(ot + 4 * k <= st || st + 4 * k <= ot) || U32(pool, L + 68) != f.payload) {
    return refuse("invalid texture count or tables");
  }
  for (uint64_t i = 0; i < k; ++i) {
    const uint64_t rec = U32(pool, H + r + 4 * i);
    if (rec < 48 || rec + 16 > hs || !(rec + 16 <= r || r + 4 * k <= rec) || U32(pool, H + rec) != 1 ||
        U32(pool, H + rec + 4) >= k) {
      return refuse("invalid existing texture record");
    }
    Entry e;
    std::memcpy(e.record.data(), &pool[H + rec], 16);
    e.offset = U32(pool, L + ot + 4 * i);
    e.size = U32(pool, L + st + 4 * i);
    if (e.size < 128 || e.offset + e.size > f.payload) return refuse("invalid existing texture record");
    const uint64_t file = f.rawBase + e.offset;
    if (!Tagged(raw, file, "DDS ", 4) || U32(raw, file + 4) != 124) return refuse("invalid existing texture record");
    f.entries.push_back(e);
  }
  return v;
}

// A texture file as the merge takes them: 16,512 bytes, DDS, 128 x 128, depth 0, one
// mipmap, pixel format of 32 bytes with the FourCC flag and "DXT5", caps 2 zero.
bool Dxt5File(const std::vector<uint8_t>& file) {
  if (file.size() != kFile) return false;
  return Tagged(file, 0, "DDS ", 4) && U32(file, 4) == 124 && U32(file, 12) == 128 && U32(file, 16) == 128 &&
         U32(file, 24) == 0 && U32(file, 28) == 1 && U32(file, 76) == 32 && (U32(file, 80) & 4) != 0 &&
         Tagged(file, 84, "DXT5", 4) && U32(file, 112) == 0;
}

void Put(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> MakeFile(int j) {
  std::vector<uint8_t> file(kFile);
  for (size_t i = 128; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * (j + 3));
  std::memcpy(&file[0], "DDS ", 4);
  Put(file, 4, 124);
  Put(file, 8, 0x81007);
  Put(file, 12, 128);
  Put(file, 16, 128);
  Put(file, 20, 16384);
  Put(file, 28, 1);
  Put(file, 76, 32);
  Put(file, 80, 4);
  std::memcpy(&file[84], "DXT5", 4);
  Put(file, 108, 0x1000);
  return file;
}

// The three files are made once; an input that damages one gets its own copy.
const std::array<std::vector<uint8_t>, 3>& GoodFiles() {
  static const std::array<std::vector<uint8_t>, 3> files = {MakeFile(0), MakeFile(1), MakeFile(2)};
  return files;
}

struct Input {
  std::vector<uint8_t> pool, raw;
  int damaged = -1;
  std::vector<uint8_t> damagedFile;
  uint32_t expected;

  const std::vector<uint8_t>& File(int j) const { return j == damaged ? damagedFile : GoodFiles()[j]; }
};

std::optional<Input> Decode(const uint8_t* data, size_t size) {
  if (size < 16) return std::nullopt;
  Input in;
  if ((data[0] & 3) != 0) {
    in.damaged = (data[0] & 3) - 1;
    in.damagedFile = GoodFiles()[in.damaged];
    in.damagedFile[data[1] % 128] ^= data[2];
    if (data[0] & 4) in.damagedFile.pop_back();
  }
  const size_t poolSlack = data[4] | data[5] << 8, rawSlack = data[6] | data[7] << 8;
  std::memcpy(&in.expected, data + 8, 4);
  uint32_t poolBytes;
  std::memcpy(&poolBytes, data + 12, 4);
  const size_t body = size - 16;
  const size_t given = poolBytes < body ? poolBytes : body;
  in.pool.assign(data + 16, data + 16 + given);
  in.pool.resize(given + poolSlack);
  in.raw.assign(data + 16 + given, data + size);
  in.raw.resize(body - given + rawSlack);
  return in;
}

// The merge's refusal, as the reader and the format's sizes foresee it.
const char* Foresee(const Input& in, const Verdict& v) {
  if (v.refusal) return v.refusal;
  for (int j = 0; j < 3; ++j) {
    if (!Dxt5File(in.File(j))) return "invalid appended DXT5 texture";
  }
  const Found& f = v.found;
  uint64_t rawEnd = f.rawSize;
  for (int j = 0; j < 3; ++j) rawEnd = Up16(rawEnd) + in.File(j).size();
  const uint64_t n = f.count + 3;
  const uint64_t ttdh = Up16(64 + 4 * n) + 16 * n;
  const uint64_t ttdl = Up16(Up16(80 + 4 * n) + 4 * n);
  const uint64_t block = Up16(f.blockSize) + 48 + ttdh + ttdl;
  if (block > in.pool.size() || rawEnd > in.raw.size()) return "insufficient native pool capacity";
  return nullptr;
}

void CheckDiagnostics(const Found& f, const MergeDiagnostics& d) {
  if (!f.lheaderRead) {
    const MergeDiagnostics zero{};
    Check(std::memcmp(&d, &zero, sizeof d) == 0);
    return;
  }
  Check(d.filled == 1 && d.rawBase == f.rawBase && d.payload == f.payload);
  bool differ = false;
  for (int i = 0; i < 3; ++i) {
    Check(d.rawHeader[i] == f.rawWords[i] && d.mirror[i] == f.mirrorWords[i]);
    differ |= f.rawWords[i] != f.mirrorWords[i];
  }
  Check(d.mismatch == differ);
}

bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint64_t from, uint64_t to) {
  return std::memcmp(a.data() + from, b.data() + from, to - from) == 0;
}

// The merged archive: K + 3 textures, the old ones as they were, the new ones after the
// old bytes in use; before the old block end and the old bytes in use only the block
// size, the TTDM's child entry, the mirrored raw size, the payload and the raw size
// changed; nothing past the new ends.
void CheckMerged(const Input& before, const Found& old, const std::vector<uint8_t>& pool,
                 const std::vector<uint8_t>& raw, const MergeResult& result) {
  const Verdict again = Read(pool, raw, old.count + 3, true);
  Check(again.refusal == nullptr);
  const Found& f = again.found;
  Check(f.count == old.count + 3 && f.rawBase == old.rawBase && f.lheader == old.lheader);
  Check(f.ttdm == Up16(old.blockSize) && f.payload == f.rawSize - f.rawBase);
  for (uint64_t k = 0; k < old.count; ++k) {
    Check(f.entries[k].record == old.entries[k].record);
    Check(f.entries[k].offset == old.entries[k].offset && f.entries[k].size == old.entries[k].size);
  }
  uint64_t rawEnd = old.rawSize;
  for (int j = 0; j < 3; ++j) {
    const Entry& e = f.entries[old.count + j];
    const uint32_t record[4] = {1, static_cast<uint32_t>(old.count + j), 0, 0};
    Check(std::memcmp(e.record.data(), record, 16) == 0);
    const uint64_t at = Up16(rawEnd);
    Check(e.offset == at - old.rawBase && e.size == before.File(j).size());
    Check(std::memcmp(&raw[at], before.File(j).data(), e.size) == 0);
    for (uint64_t gap = rawEnd; gap < at; ++gap) Check(raw[gap] == 0);
    rawEnd = at + e.size;
  }
  Check(f.rawSize == rawEnd);
  Check(result.countBefore == old.count && result.countAfter == old.count + 3 && result.commonSize == f.blockSize &&
        result.rawSize == f.rawSize && result.ttdmOffset == f.ttdm);
  for (int j = 0; j < 3; ++j) Check(result.textureIndex[j] == old.count + j);

  std::vector<uint8_t> expected(before.pool.begin(), before.pool.begin() + old.blockSize);
  Put(expected, 16, static_cast<uint32_t>(f.blockSize));
  Put(expected, old.childTable + 4 * old.ttdmEntry, static_cast<uint32_t>(f.ttdm));
  Put(expected, old.lheader + 68, static_cast<uint32_t>(f.rawSize));
  Put(expected, old.lheader + old.payloadField, static_cast<uint32_t>(f.payload));
  Check(std::memcmp(pool.data(), expected.data(), expected.size()) == 0);
  for (uint64_t at = old.blockSize; at < f.ttdm; ++at) Check(pool[at] == 0);
  Check(SameBytes(pool, before.pool, f.blockSize, pool.size()));
  std::vector<uint8_t> rawExpected(before.raw.begin(), before.raw.begin() + old.rawSize);
  Put(rawExpected, 4, static_cast<uint32_t>(f.rawSize));
  Check(std::memcmp(raw.data(), rawExpected.data(), rawExpected.size()) == 0);
  Check(SameBytes(raw, before.raw, f.rawSize, raw.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<Input> decoded = Decode(data, size);
  if (!decoded) return 0;
  const Input& before = *decoded;
  std::vector<uint8_t> pool = before.pool, raw = before.raw;
  const Verdict verdict = Read(before.pool, before.raw, before.expected, false);
  const char* foreseen = Foresee(before, verdict);

  std::array<Bytes, 3> spans;
  for (int j = 0; j < 3; ++j) spans[j] = {before.File(j).data(), static_cast<uint32_t>(before.File(j).size())};
  MergeResult result{};
  MergeDiagnostics diagnostics;
  std::memset(&diagnostics, 0xA5, sizeof diagnostics);
  const char* error = "stale";
  const bool ok = vesk::extra::ridod::AppendImpactTextures(
      pool.data(), static_cast<uint32_t>(pool.size()), raw.data(), static_cast<uint32_t>(raw.size()),
      spans.data(), &result, &error, before.expected, &diagnostics);

  Check(ok == (foreseen == nullptr));
  CheckDiagnostics(verdict.found, diagnostics);
  if (!ok) {
    Check(error != nullptr && std::string(error) == foreseen);
    Check(pool == before.pool && raw == before.raw);
    return 0;
  }
  Check(error == nullptr);
  CheckMerged(before, verdict.found, pool, raw, result);
  return 0;
}
