// Run by hand (scripts/bench.sh), never as a test: the installer's inflater, CRC-32 and
// SHA-256 file helper against their references, in turns over many rounds, printed as
// min and median ratios. Data: synthetic (seeded text, records, random bytes) and
// realistic (the repository's sources as text, the built deliverables as binaries).
//   inflater / zlib inflate (aim: <= 2.5 compressed, <= 1.1 stored)
//   CRC-32 / zlib crc32, and / a byte-wise table loop
//   Sha256File / one in-memory hash of the same bytes
//
//   installer_bench <repository folder>
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "installer/zip/crc32.h"
#include "installer/zip/inflate.h"
#include "installer/zip/sha256.h"
#include "testsupport/bench_rounds.h"
#include "zip_builder.h"

namespace {

using vesk::test::Interleave;
using vesk::test::PrintRatios;

// Each comparison runs 21 interleaved rounds per side; synthetic inputs are 16 MiB (16 << 20
// bytes).
constexpr int kRounds = 21;
constexpr size_t kSyntheticBytes = 16u << 20;

std::string BinaryData(size_t n) {
  // Records of small integers, a counter and noise, like game data files.
  std::string s;
  // Builds 16-byte records of four 32-bit fields until n bytes are reached, then cuts the last
  // record to fit; the noise byte comes from seeded random bytes, so runs repeat.
  const std::string noise = RandomBytes(n, 77);
  for (size_t i = 0; s.size() < n; ++i) {
    const uint32_t fields[4] = {uint32_t(i), uint32_t(i % 7) * 100, 0x3F800000u, uint32_t(uint8_t(noise[i % n]))};
    s.append(reinterpret_cast<const char*>(fields), sizeof fields);
  }
  s.resize(n);
  return s;
}

bool EndsWith(const std::wstring& text, const wchar_t* end) {
  const size_t n = wcslen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Every file below folder whose name ends with one of the endings, one after another.
void Gather(const std::wstring& folder, std::initializer_list<const wchar_t*> endings, std::string* out) {
  // Recurses into subfolders except build and .git, and appends each file once, at its first
  // matching ending; folder must end in a backslash.
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L".." || name == L"build" || name == L".git") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Gather(folder + name + L"\\", endings, out);
      continue;
    }
    for (const wchar_t* end : endings) {
      if (!EndsWith(name, end)) continue;
      bool ok = false;
      *out += ReadWholeFile(folder + name, &ok);
      break;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

void CompareInflate(const char* what, const std::string& data, int level) {
  const std::string stream = DeflateRaw(data, level);
  // Both sides decode into the same buffer; only our side sets same, from its own decode, so
  // zlib's writes into out do not decide the check.
  std::string out(data.size(), '\0');
  bool same = true;
  const auto ours = [&] {
    size_t written = 0;
    same = Inflate(reinterpret_cast<uint8_t*>(out.data()), out.size(), &written,
                   reinterpret_cast<const uint8_t*>(stream.data()), stream.size()) == 0 &&
           written == data.size() && out == data;
  };
  const auto zlib = [&] {
    z_stream z{};
    // Window bits -15 make zlib read a raw deflate stream with no header, the form DeflateRaw
    // writes and Inflate reads.
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
  };
  char line[128];
  // The percentage is stream size over input size, e.g. 4 MiB of stream from 16 MiB of words
  // prints 25%; the size is in KiB, so 16 MiB prints 16384.
  std::snprintf(line, sizeof line, "inflate/zlib %s level %d (%.0f%%, %zu KiB)", what, level,
                100.0 * double(stream.size()) / double(data.size()), data.size() >> 10);
  const vesk::test::BenchRounds rounds = Interleave(kRounds, ours, zlib);
  PrintRatios(line, rounds);
  if (!same) std::printf("  OUTPUT DIFFERS\n");
}

uint32_t ByteWiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  static uint32_t table[256];
  // The static table starts zeroed, so a zero table[1] means it is not yet built; entry 1 is
  // nonzero once filled.
  if (!table[1])
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[i] = c;
    }
  // The CRC is inverted before and after, as CRC-32 defines it, so a zero start gives the same
  // values as zlib's crc32 with 0.
  crc = ~crc;
  while (n--) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void CompareCrc(const char* what, const std::string& data) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  uint32_t ours = 0, zlib = 0, bytewise = 0;
  // One side is shared by both comparisons; the three values are compared only after all timed
  // rounds.
  const auto oursSide = [&] { ours = Crc32Update(0, p, data.size()); };
  std::string line = std::string("crc32/zlib ") + what;
  PrintRatios(line.c_str(), Interleave(kRounds, oursSide, [&] { zlib = uint32_t(crc32(0, p, uInt(data.size()))); }));
  line = std::string("crc32/byte-wise table ") + what;
  PrintRatios(line.c_str(), Interleave(kRounds, oursSide, [&] { bytewise = ByteWiseCrc(0, p, data.size()); }));
  if (ours != zlib || ours != bytewise) std::printf("  VALUES DIFFER\n");
}

void CompareSha(const char* what, const std::string& data) {
  // Hashes the file on disk against the same bytes in memory; the temp file is removed before the
  // two hex digests are compared.
  const std::wstring path = WriteTempFile(L"bench-sha.bin", data);
  char file[Sha256HexCapacity] = "", memory[Sha256HexCapacity] = "";
  const std::string line = std::string("Sha256File/in-memory hash ") + what;
  PrintRatios(line.c_str(), Interleave(kRounds, [&] { Sha256File(path.c_str(), file); },
                                       [&] { Sha256Buffer(data.data(), data.size(), memory); }));
  DeleteFileW(path.c_str());
  if (std::string(file) != memory) std::printf("  DIGESTS DIFFER\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: installer_bench <repository folder>\n");
    return 2;
  }
  // The backslash lets Gather append names directly. Sources are the .cpp, .h and .md text;
  // deliverables are the .asi and .exe files under dist\. Either one empty ends the run with 1,
  // and a wrong argument count ends it with 2.
  const std::wstring repository = std::wstring(argv[1]) + L"\\";
  std::string sources, deliverables;
  Gather(repository, {L".cpp", L".h", L".md"}, &sources);
  Gather(repository + L"dist\\", {L".asi", L".exe"}, &deliverables);
  if (sources.empty() || deliverables.empty()) {
    std::printf("no sources or no built deliverables under %ls\n", repository.c_str());
    return 1;
  }
  // Synthetic words at levels 6, 9 and 1, records at 6, and random bytes at level 0 (stored
  // blocks) come before the real sources and deliverables.
  const std::string text = WordText(kSyntheticBytes, 1);
  CompareInflate("words", text, 6);
  CompareInflate("words", text, 9);
  CompareInflate("words", text, 1);
  CompareInflate("records", BinaryData(kSyntheticBytes), 6);
  CompareInflate("random, stored", RandomBytes(kSyntheticBytes, 2), 0);
  CompareInflate("sources", sources, 6);
  CompareInflate("deliverables", deliverables, 6);
  CompareInflate("deliverables", deliverables, 9);
  CompareCrc("random", RandomBytes(kSyntheticBytes, 3));
  CompareCrc("deliverables", deliverables);
  CompareSha("random", RandomBytes(kSyntheticBytes, 4));
  CompareSha("deliverables", deliverables);
  return 0;
}
