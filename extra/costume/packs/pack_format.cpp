#include "extra/costume/packs/pack_format.h"

#include <cstring>
#include <unordered_set>

namespace vesk::extra {
namespace {

uint32_t U32At(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

uint64_t U64At(std::span<const uint8_t> bytes, size_t at) {
  return uint64_t{U32At(bytes, at)} | uint64_t{U32At(bytes, at + 4)} << 32;
}

// count records of recordSize bytes from offset lie inside a file of size bytes.
bool TableInside(uint64_t offset, uint64_t count, uint64_t recordSize, uint64_t size) {
  return offset <= size && count * recordSize <= size - offset;
}

// BCM entry: kind < 47, slot <= 59, form 1..4, n = 1..8 pairs; a pair's first byte at
// most 63, its second at most 31 and, outside the stateful pack, not 0.
constexpr uint8_t kBcmKindLimit = 47;
constexpr uint8_t kBcmSlotMax = 59;
constexpr uint8_t kBcmFormMax = 4;
constexpr uint8_t kBcmPairsMax = 8;
constexpr uint8_t kBcmPairFirstMax = 63;
constexpr uint8_t kBcmPairSecondMax = 31;
constexpr uint8_t kBcmVersionMin = 3;
constexpr uint8_t kBcmVersionMax = 10;

// The entry at `at`, and where the next one starts; 0 when it breaks a rule or does
// not fit.
size_t BcmEntryEnd(std::span<const uint8_t> file, size_t at, uint32_t packNumber) {
  if (file.size() - at < 4) return 0;
  const uint8_t pairs = file[at + 3];
  if (file[at] >= kBcmKindLimit || file[at + 1] > kBcmSlotMax) return 0;
  if (file[at + 2] < 1 || file[at + 2] > kBcmFormMax || pairs < 1 || pairs > kBcmPairsMax) return 0;
  const size_t end = at + 4 + 2 * size_t{pairs};
  if (end > file.size()) return 0;
  for (size_t p = at + 4; p < end; p += 2) {
    if (file[p] > kBcmPairFirstMax || file[p + 1] > kBcmPairSecondMax) return 0;
    if (file[p + 1] == 0 && packNumber != kStatefulPackNumber) return 0;
  }
  return end;
}

}  // namespace

// Header: version 3..10, list type 0, entry count not 0, a reserved 0, then the host's
// check word over header and entries (its formula is the host's own and is not
// recomputed here); the entries end exactly at the end of the file.
std::optional<BcmList> ParseBcm(std::span<const uint8_t> file, uint32_t packNumber) {
  if (file.size() < kBcmMinSize || file.size() > kBcmMaxSize) return std::nullopt;
  const BcmList list{file[0], file[1], file[2]};
  if (list.version < kBcmVersionMin || list.version > kBcmVersionMax) return std::nullopt;
  if (list.listType != 0 || list.entryCount == 0 || file[3] != 0) return std::nullopt;
  size_t at = kBcmHeaderSize;
  for (uint32_t i = 0; i < list.entryCount; ++i) {
    at = BcmEntryEnd(file, at, packNumber);
    if (at == 0) return std::nullopt;
  }
  if (at != file.size()) return std::nullopt;
  return list;
}

// Header: magic, record count 1..2047, table offset at least 16; the table of 20-byte
// records inside the file. Record: id at most 28,762 and seen once, size not 0, three
// zero words.
std::optional<BlpList> ParseBlp(std::span<const uint8_t> file) {
  if (file.size() < kBlpMinSize || file.size() > kBlpMaxSize) return std::nullopt;
  if (U32At(file, 0) != kBlpMagic) return std::nullopt;
  const uint32_t count = U32At(file, 4);
  const uint32_t tableOffset = U32At(file, 8);
  if (count < 1 || count > kBlpMaxRecords || tableOffset < kBlpMinSize) return std::nullopt;
  if (!TableInside(tableOffset, count, kBlpRecordSize, file.size())) return std::nullopt;
  BlpList list{tableOffset, {}};
  list.records.reserve(count);
  std::unordered_set<uint32_t> seen;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = tableOffset + size_t{i} * kBlpRecordSize;
    const BlpRecord record{U32At(file, at), U32At(file, at + 4), U32At(file, at + 8)};
    if (record.resourceId > kMaxPackResourceId || record.size == 0) return std::nullopt;
    if (record.secondWord != 0 || U32At(file, at + 12) != 0 || U32At(file, at + 16) != 0) return std::nullopt;
    if (!seen.insert(record.resourceId).second) return std::nullopt;
    list.records.push_back(record);
  }
  return list;
}

// Header: magic, version 1, entry count (the resource list's), a word of any value, the
// table offset (at least 40); the table of 12-byte entries inside the file. Entry: a
// zero word, its own position as archive index, and a name offset inside the file with
// a NUL after it.
std::optional<std::vector<LinkEntry>> ParseLinkTable(std::span<const uint8_t> file, uint32_t entryCount) {
  if (file.size() < kLinkMinSize || file.size() > kLinkMaxSize) return std::nullopt;
  if (U32At(file, 0) != kLinkMagic || U32At(file, 4) != 1 || U32At(file, 8) != entryCount) return std::nullopt;
  const uint32_t tableOffset = U32At(file, 16);
  if (tableOffset < kLinkHeaderSize || !TableInside(tableOffset, entryCount, kLinkEntrySize, file.size()))
    return std::nullopt;
  std::vector<LinkEntry> entries;
  entries.reserve(entryCount);
  for (uint32_t i = 0; i < entryCount; ++i) {
    const size_t at = tableOffset + size_t{i} * kLinkEntrySize;
    const LinkEntry entry{U32At(file, at + 4), U32At(file, at + 8)};
    if (U32At(file, at) != 0 || entry.archiveIndex != i || entry.nameOffset >= file.size()) return std::nullopt;
    if (std::memchr(file.data() + entry.nameOffset, 0, file.size() - entry.nameOffset) == nullptr)
      return std::nullopt;
    entries.push_back(entry);
  }
  return entries;
}

const char* LinkEntryName(std::span<const uint8_t> file, const LinkEntry& entry) {
  const char* name = reinterpret_cast<const char*>(file.data() + entry.nameOffset);
  return name[0] == '/' ? name + 1 : name;
}

// Header: magic, a word of any value, the entry count, a zero word, the file's own size
// (u64), a u64 of any value.
bool CheckPcdmHeader(std::span<const uint8_t> header, uint64_t fileSize, uint32_t entryCount) {
  if (header.size() < kPcdmHeaderSize || fileSize < kPcdmHeaderSize) return false;
  return U32At(header, 0) == kPcdmMagic && U32At(header, 8) == entryCount && U32At(header, 12) == 0 &&
         U64At(header, 16) == fileSize;
}

// Index entry: u64 data offset past the whole index, u64 size not 0, u64 stored size
// equal to it, u64 0; the data inside the file.
std::optional<std::vector<PcdmEntry>> ParsePcdmIndex(std::span<const uint8_t> index, uint64_t fileSize,
                                                     uint32_t entryCount) {
  if (index.size() != size_t{entryCount} * kPcdmIndexEntrySize) return std::nullopt;
  const uint64_t dataStart = kPcdmHeaderSize + uint64_t{entryCount} * kPcdmIndexEntrySize;
  std::vector<PcdmEntry> entries;
  entries.reserve(entryCount);
  for (uint32_t i = 0; i < entryCount; ++i) {
    const size_t at = size_t{i} * kPcdmIndexEntrySize;
    const PcdmEntry entry{U64At(index, at), U64At(index, at + 8)};
    if (entry.offset < dataStart || entry.size == 0) return std::nullopt;
    if (U64At(index, at + 16) != entry.size || U64At(index, at + 24) != 0) return std::nullopt;
    if (entry.size > fileSize || entry.offset > fileSize - entry.size) return std::nullopt;
    entries.push_back(entry);
  }
  return entries;
}

bool ArchiveMatchesResources(std::span<const PcdmEntry> archive, std::span<const BlpRecord> records) {
  if (archive.size() != records.size()) return false;
  for (size_t i = 0; i < archive.size(); ++i) {
    if (archive[i].size != records[i].size) return false;
  }
  return true;
}

}  // namespace vesk::extra
