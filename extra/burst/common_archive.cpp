// Format notes: each check below enforces the rules of one part of the archive, in the
// order the refusals are reported. Every bound is taken in 64 bits, and an offset is
// checked against its block before anything is added to it, so no field read from the
// archive can wrap a sum or a difference into a range that passes.
#include "extra/burst/common_archive.h"

#include <cstring>

namespace vesk::extra::ridod::detail {
namespace {

constexpr uint8_t kTmcMagic[4] = {'T', 'M', 'C', 0};
constexpr uint8_t kTtdmMagic[8] = {'T', 'T', 'D', 'M', 0, 0, 0, 0};
constexpr uint8_t kLHeaderMagic[8] = {'L', 'H', 'e', 'a', 'd', 'e', 'r', 0};
constexpr uint8_t kTtdhMagic[8] = {'T', 'T', 'D', 'H', 0, 0, 0, 0};
constexpr uint8_t kTtdlMagic[8] = {'T', 'T', 'D', 'L', 0, 0, 0, 0};
constexpr uint8_t kDdsMagic[4] = {'D', 'D', 'S', ' '};
constexpr uint32_t kDdsHeaderSize = 124;

// TMC block
constexpr uint32_t kTmcHeaderSizeAt = 12;
constexpr uint32_t kTmcHeaderSize = 48;
constexpr uint32_t kTmcMinBlock = 64;
constexpr uint32_t kChildCountCopyAt = 20;
constexpr uint32_t kChildCountAt = 24;
constexpr uint32_t kMaxChildren = 64;
constexpr uint32_t kChildTableAt = 32;
constexpr uint32_t kMinChildTable = 64;
constexpr uint32_t kTmcZeroAt = 36;
constexpr uint32_t kTmcFourAt = 56;
constexpr uint32_t kTmcFour = 4;
constexpr uint32_t kChildMagicBytes = 8;

// Children
constexpr uint32_t kHeaderSizeAt = 12;
constexpr uint32_t kLHeaderSize = 80;
constexpr uint32_t kLHeaderOneAt = 20;
constexpr uint32_t kLHeaderOneAgainAt = 24;
constexpr uint32_t kRawBaseFieldAt = 32;
constexpr uint32_t kPayloadFieldAt = 36;
constexpr uint32_t kFieldBytes = 4;
constexpr uint32_t kTtdhHeaderSize = 48;
constexpr uint32_t kMinTtdmBlock = 112;
constexpr uint32_t kMinTtdlOffset = 112;
constexpr uint32_t kMaxCount = 4093;
constexpr uint32_t kMinTextureFile = 128;
constexpr uint32_t kUsualCount = 214;
constexpr uint32_t kLargerCount = 225;

// Raw pool
constexpr uint32_t kRawHeaderBytes = 12;

constexpr char kInvalidHeaders[] = "invalid common headers";
constexpr char kChildTable[] = "unsupported child table";
constexpr char kChildOffset[] = "child offset out of bounds";
constexpr char kDuplicateTtdm[] = "duplicate TTDM";
constexpr char kDuplicateLHeader[] = "duplicate LHeader";
constexpr char kMissingHeaders[] = "missing texture headers";
constexpr char kBlockBounds[] = "invalid texture block bounds";
constexpr char kLHeaderTables[] = "unsupported LHeader tables";
constexpr char kRawBase[] = "raw-data base out of bounds";
constexpr char kPayload[] = "raw-data payload exceeds buffer extent";
constexpr char kMirror[] = "inconsistent mirrored raw-data header";
constexpr char kTtdmChildren[] = "invalid TTDM children";
constexpr char kSubBlocks[] = "invalid TT(DH/L) blocks";
constexpr char kCountOrTables[] = "invalid texture count or tables";
constexpr char kExistingRecord[] = "invalid existing texture record";

// [offset, offset + size) lies inside [0, limit).
bool Within(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

bool Disjoint(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) { return a + aSize <= b || b + bSize <= a; }

bool InRange(uint64_t value, uint64_t low, uint64_t high) { return low <= value && value <= high; }

// The archive being read: the common block, the raw pool and what is known so far.
struct Reading {
  const uint8_t* pool;
  uint32_t poolCapacity;
  const uint8_t* raw;
  uint32_t rawCapacity;
  ArchiveLayout& layout;
  uint32_t lheaderSize = 0;
  uint32_t rawBaseField = 0;

  uint32_t Common(uint64_t at) const { return ReadU32(pool + at); }
  uint32_t Ttdh(uint64_t at) const { return Common(uint64_t{layout.ttdm} + kTtdhAt + at); }
  uint32_t Ttdl(uint64_t at) const { return Common(uint64_t{layout.ttdm} + layout.ttdlOffset + at); }
};

// TMC magic, header size 48, 64 <= S <= pool capacity, word 4 at 56; raw pool
// 12 <= bytes in use <= raw capacity.
const char* CheckHeaders(Reading& in) {
  ArchiveLayout& l = in.layout;
  l.blockSize = in.Common(kBlockSizeAt);
  l.rawSize = ReadU32(in.raw + kRawSizeAt);
  if (std::memcmp(in.pool, kTmcMagic, sizeof kTmcMagic) != 0 || in.Common(kTmcHeaderSizeAt) != kTmcHeaderSize ||
      !InRange(l.blockSize, kTmcMinBlock, in.poolCapacity) || in.Common(kTmcFourAt) != kTmcFour ||
      !InRange(l.rawSize, kRawHeaderBytes, in.rawCapacity)) {
    return kInvalidHeaders;
  }
  return nullptr;
}

// N copies equal and 1..64, word 0 at 36, table of N offsets at O >= 64 inside S.
const char* CheckChildTable(Reading& in) {
  ArchiveLayout& l = in.layout;
  const uint32_t children = in.Common(kChildCountAt);
  l.childTable = in.Common(kChildTableAt);
  if (!InRange(children, 1, kMaxChildren) || in.Common(kChildCountCopyAt) != children ||
      l.childTable < kMinChildTable || !Within(l.childTable, uint64_t{4} * children, l.blockSize) ||
      in.Common(kTmcZeroAt) != 0) {
    return kChildTable;
  }
  return nullptr;
}

uint32_t Children(const Reading& in) { return in.Common(kChildCountAt); }

uint32_t Child(const Reading& in, uint32_t i) { return in.Common(uint64_t{in.layout.childTable} + 4 * i); }

// Each child lies after the table and has its 8-byte tag inside S.
const char* CheckChildOffsets(Reading& in) {
  const uint64_t tableEnd = uint64_t{in.layout.childTable} + 4 * Children(in);
  for (uint32_t i = 0; i < Children(in); ++i) {
    const uint32_t child = Child(in, i);
    if (child < tableEnd || !Within(child, kChildMagicBytes, in.layout.blockSize)) return kChildOffset;
  }
  return nullptr;
}

// Exactly one TTDM child and one LHeader child, each with room for its header.
const char* FindChildren(Reading& in) {
  ArchiveLayout& l = in.layout;
  uint32_t ttdms = 0;
  uint32_t lheaders = 0;
  for (uint32_t i = 0; i < Children(in); ++i) {
    const uint8_t* tag = in.pool + Child(in, i);
    if (std::memcmp(tag, kTtdmMagic, kChildMagicBytes) == 0 && ttdms++ == 0) l.ttdmEntry = i;
    if (std::memcmp(tag, kLHeaderMagic, kChildMagicBytes) == 0 && lheaders++ == 0) l.lheader = Child(in, i);
  }
  if (ttdms > 1) return kDuplicateTtdm;
  if (lheaders > 1) return kDuplicateLHeader;
  l.ttdm = ttdms ? Child(in, l.ttdmEntry) : 0;
  if (ttdms == 0 || lheaders == 0 || !Within(l.ttdm, kTtdmHead, l.blockSize) ||
      !Within(l.lheader, kLHeaderSize, l.blockSize)) {
    return kMissingHeaders;
  }
  return nullptr;
}

// TTDM header 48, 48 <= Ts <= S - t; LHeader header 80, 80 <= size <= S - h; apart.
const char* CheckBlockBounds(Reading& in) {
  ArchiveLayout& l = in.layout;
  l.ttdmSize = in.Common(uint64_t{l.ttdm} + kBlockSizeAt);
  in.lheaderSize = in.Common(uint64_t{l.lheader} + kBlockSizeAt);
  if (in.Common(uint64_t{l.ttdm} + kHeaderSizeAt) != kTtdmHead ||
      !InRange(l.ttdmSize, kTtdmHead, l.blockSize - l.ttdm) ||
      in.Common(uint64_t{l.lheader} + kHeaderSizeAt) != kLHeaderSize ||
      !InRange(in.lheaderSize, kLHeaderSize, l.blockSize - l.lheader) ||
      !Disjoint(l.ttdm, l.ttdmSize, l.lheader, in.lheaderSize)) {
    return kBlockBounds;
  }
  return nullptr;
}

// Words 1 at 20 and 24; the raw-base and payload fields past the header, inside the
// child and apart.
const char* CheckLHeaderTables(Reading& in) {
  ArchiveLayout& l = in.layout;
  in.rawBaseField = in.Common(uint64_t{l.lheader} + kRawBaseFieldAt);
  l.payloadField = in.Common(uint64_t{l.lheader} + kPayloadFieldAt);
  if (in.Common(uint64_t{l.lheader} + kLHeaderOneAt) != 1 || in.Common(uint64_t{l.lheader} + kLHeaderOneAgainAt) != 1 ||
      in.rawBaseField < kLHeaderSize || !Within(in.rawBaseField, kFieldBytes, in.lheaderSize) ||
      l.payloadField < kLHeaderSize || !Within(l.payloadField, kFieldBytes, in.lheaderSize) ||
      !Disjoint(in.rawBaseField, kFieldBytes, l.payloadField, kFieldBytes)) {
    return kLHeaderTables;
  }
  return nullptr;
}

void FillDiagnostics(const Reading& in, MergeDiagnostics& d) {
  const ArchiveLayout& l = in.layout;
  d.rawBase = l.rawBase;
  d.payload = l.payload;
  for (uint32_t i = 0; i < 3; ++i) {
    d.rawHeader[i] = ReadU32(in.raw + 4 * i);
    d.mirror[i] = in.Common(uint64_t{l.lheader} + kMirrorAt + 4 * i);
  }
  d.filled = 1;
  d.mismatch = std::memcmp(in.raw, in.pool + l.lheader + kMirrorAt, kRawHeaderBytes) != 0;
}

// 12 <= raw base <= bytes in use; the payload fits after the base; the LHeader's
// mirror holds raw pool words 0, 1 and 2 at 64, 68 and 72.
const char* CheckRawData(Reading& in) {
  const ArchiveLayout& l = in.layout;
  if (!InRange(l.rawBase, kRawHeaderBytes, l.rawSize)) return kRawBase;
  if (l.payload > l.rawSize - l.rawBase) return kPayload;
  if (std::memcmp(in.raw, in.pool + l.lheader + kMirrorAt, kRawHeaderBytes) != 0) return kMirror;
  return nullptr;
}

// Ts >= 112; 112 <= l <= Ts with at least 80 bytes after it.
const char* CheckTtdm(Reading& in) {
  ArchiveLayout& l = in.layout;
  l.ttdlOffset = in.Common(uint64_t{l.ttdm} + kTtdlOffsetAt);
  if (l.ttdmSize < kMinTtdmBlock || l.ttdlOffset < kMinTtdlOffset || !Within(l.ttdlOffset, kTtdlHead, l.ttdmSize)) {
    return kTtdmChildren;
  }
  return nullptr;
}

// TTDH at 48: tag, header 48, 64 <= Hs <= Ts - 48. TTDL at l: tag, header 80,
// 80 <= Ls <= Ts - l. The two apart.
const char* CheckSubBlocks(Reading& in) {
  ArchiveLayout& l = in.layout;
  const uint8_t* ttdh = in.pool + l.ttdm + kTtdhAt;
  const uint8_t* ttdl = in.pool + l.ttdm + l.ttdlOffset;
  l.ttdhSize = in.Ttdh(kBlockSizeAt);
  l.ttdlSize = in.Ttdl(kBlockSizeAt);
  if (std::memcmp(ttdh, kTtdhMagic, sizeof kTtdhMagic) != 0 || in.Ttdh(kHeaderSizeAt) != kTtdhHeaderSize ||
      !InRange(l.ttdhSize, kTtdhHead, l.ttdmSize - kTtdhAt) ||
      std::memcmp(ttdl, kTtdlMagic, sizeof kTtdlMagic) != 0 || in.Ttdl(kHeaderSizeAt) != kTtdlHead ||
      !InRange(l.ttdlSize, kTtdlHead, l.ttdmSize - l.ttdlOffset) ||
      !Disjoint(kTtdhAt, l.ttdhSize, l.ttdlOffset, l.ttdlSize)) {
    return kSubBlocks;
  }
  return nullptr;
}

bool CountAccepted(uint32_t count, uint32_t expectedCount) {
  if (!InRange(count, 1, kMaxCount)) return false;
  if (expectedCount == 0) return count == kUsualCount || count == kLargerCount;
  return count == expectedCount;
}

// K accepted and the same in all five places; the record, offset and size tables of K
// words past their headers, inside their sub-blocks, the last two apart; the TTDL's
// payload is the LHeader's.
const char* CheckCountAndTables(Reading& in, uint32_t expectedCount) {
  ArchiveLayout& l = in.layout;
  l.count = in.Ttdh(kCountSecondAt);
  l.recordTable = in.Ttdh(kTableAt);
  l.offsetTable = in.Ttdl(kTableAt);
  l.sizeTable = in.Ttdl(kSizeTableAt);
  const uint64_t tableBytes = uint64_t{4} * l.count;
  if (!CountAccepted(l.count, expectedCount) || in.Ttdh(kCountAt) != l.count || in.Ttdl(kCountAt) != l.count ||
      in.Ttdl(kCountSecondAt) != l.count || in.Ttdl(kTtdlCountThirdAt) != l.count ||
      l.recordTable < kTtdhHead || !Within(l.recordTable, tableBytes, l.ttdhSize) ||
      l.offsetTable < kTtdlHead || !Within(l.offsetTable, tableBytes, l.ttdlSize) ||
      l.sizeTable < kTtdlHead || !Within(l.sizeTable, tableBytes, l.ttdlSize) ||
      !Disjoint(l.offsetTable, tableBytes, l.sizeTable, tableBytes) || in.Ttdl(kTtdlPayloadAt) != l.payload) {
    return kCountOrTables;
  }
  return nullptr;
}

// Record k: at least 48 into the TTDH, 16 bytes inside it, clear of the record table,
// tag 1 and an index below K. File k: at least 128 bytes inside the payload, starting
// with a DDS magic and header size.
bool ExistingTextureValid(const Reading& in, uint32_t k) {
  const ArchiveLayout& l = in.layout;
  const uint32_t record = in.Ttdh(uint64_t{l.recordTable} + 4 * k);
  if (record < kTtdhHeaderSize || !Within(record, kRecordBytes, l.ttdhSize) ||
      !Disjoint(record, kRecordBytes, l.recordTable, uint64_t{4} * l.count) || in.Ttdh(record) != kRecordTag ||
      in.Ttdh(uint64_t{record} + 4) >= l.count) {
    return false;
  }
  const uint32_t offset = in.Ttdl(uint64_t{l.offsetTable} + 4 * k);
  const uint32_t size = in.Ttdl(uint64_t{l.sizeTable} + 4 * k);
  if (size < kMinTextureFile || !Within(offset, size, l.payload)) return false;
  const uint8_t* file = in.raw + l.rawBase + offset;
  return std::memcmp(file, kDdsMagic, sizeof kDdsMagic) == 0 && ReadU32(file + 4) == kDdsHeaderSize;
}

const char* CheckExistingTextures(Reading& in) {
  for (uint32_t k = 0; k < in.layout.count; ++k) {
    if (!ExistingTextureValid(in, k)) return kExistingRecord;
  }
  return nullptr;
}

}  // namespace

uint32_t ReadU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

void WriteU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

const char* ReadArchive(const uint8_t* pool, uint32_t poolCapacity, const uint8_t* raw, uint32_t rawCapacity,
                        uint32_t expectedCount, ArchiveLayout& layout, MergeDiagnostics* diagnostics) {
  using Check = const char* (*)(Reading&);
  // Up to the LHeader child, then (once the diagnostics hold what it says) the rest.
  constexpr Check kToLHeader[] = {CheckHeaders, CheckChildTable,  CheckChildOffsets,
                                  FindChildren, CheckBlockBounds, CheckLHeaderTables};
  constexpr Check kFromRawData[] = {CheckRawData, CheckTtdm, CheckSubBlocks};
  layout = {};
  Reading in{pool, poolCapacity, raw, rawCapacity, layout};
  for (Check check : kToLHeader) {
    if (const char* refusal = check(in)) return refusal;
  }
  layout.rawBase = in.Common(uint64_t{layout.lheader} + in.rawBaseField);
  layout.payload = in.Common(uint64_t{layout.lheader} + layout.payloadField);
  if (diagnostics != nullptr) FillDiagnostics(in, *diagnostics);
  for (Check check : kFromRawData) {
    if (const char* refusal = check(in)) return refusal;
  }
  if (const char* refusal = CheckCountAndTables(in, expectedCount)) return refusal;
  return CheckExistingTextures(in);
}

}  // namespace vesk::extra::ridod::detail
