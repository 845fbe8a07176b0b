// libFuzzer target: any byte string given to one of the costume pack decoders, judged by
// a reference decoder written apart from them, straight from the formats: both must
// agree on accept or refuse, and an accepted file must give the same header fields,
// records, entries and names. The first byte selects the decoder (see make_seeds.py).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "extra/costume/packs/pack_format.h"

namespace {

using vesk::extra::BcmList;
using vesk::extra::BlpRecord;
using vesk::extra::LinkEntry;
using vesk::extra::PcdmEntry;

// Reads little-endian fields front to back; every read says whether the bytes were there.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  std::optional<uint64_t> Take(size_t bytes) {
    if (at > size || bytes > size - at) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= uint64_t{data[at + i]} << (8 * i);
    at += bytes;
    return value;
  }
};

void Check(bool condition) {
  if (!condition) std::abort();
}

// Costume list: 8..6040 bytes; version 3..10, type 0, count >= 1, reserved 0, a check
// word; entries {kind < 47, slot <= 59, form 1..4, n 1..8, n pairs {<= 63, <= 31 and
// not 0 outside 990016}} ending at the end.
std::optional<BcmList> ReferenceBcm(const uint8_t* data, size_t size, bool stateful) {
  if (size < 8 || size > 6040) return std::nullopt;
  Cursor c{data, size};
  const auto version = *c.Take(1), type = *c.Take(1), count = *c.Take(1), reserved = *c.Take(1);
  c.Take(4);
  if (version < 3 || version > 10 || type != 0 || count == 0 || reserved != 0) return std::nullopt;
  for (uint64_t e = 0; e < count; ++e) {
    const auto kind = c.Take(1), slot = c.Take(1), form = c.Take(1), n = c.Take(1);
    if (!n || *kind >= 47 || *slot > 59 || *form < 1 || *form > 4 || *n < 1 || *n > 8) return std::nullopt;
    for (uint64_t p = 0; p < *n; ++p) {
      const auto first = c.Take(1), second = c.Take(1);
      if (!second || *first > 63 || *second > 31 || (*second == 0 && !stateful)) return std::nullopt;
    }
  }
  if (c.at != size) return std::nullopt;
  return BcmList{uint8_t(version), uint8_t(type), uint8_t(count)};
}

// Resource list: 16..40960 bytes; "1PIF", count 1..2047, table offset >= 16; records
// {id <= 28762 and unique, size != 0, 0, 0, 0} inside the file.
std::optional<std::vector<BlpRecord>> ReferenceBlp(const uint8_t* data, size_t size) {
  if (size < 16 || size > 40960) return std::nullopt;
  Cursor c{data, size};
  const auto magic = *c.Take(4), count = *c.Take(4), table = *c.Take(4);
  if (magic != 0x46495031 || count < 1 || count > 2047 || table < 16) return std::nullopt;
  c.at = table;
  std::vector<BlpRecord> records;
  std::set<uint64_t> ids;
  for (uint64_t i = 0; i < count; ++i) {
    const auto id = c.Take(4), bytes = c.Take(4), w2 = c.Take(4), w3 = c.Take(4), w4 = c.Take(4);
    if (!w4) return std::nullopt;
    if (*id > 28762 || *bytes == 0 || *w2 || *w3 || *w4 || !ids.insert(*id).second) return std::nullopt;
    records.push_back({uint32_t(*id), uint32_t(*bytes), 0});
  }
  return records;
}

// Link table: 40 bytes..4 MiB; "LFMO", version 1, count as expected, any word, table
// offset >= 40; entries {0, own position, name offset with a NUL after it} inside.
std::optional<std::vector<LinkEntry>> ReferenceLink(const uint8_t* data, size_t size, uint32_t expected) {
  if (size < 40 || size > 4194304) return std::nullopt;
  Cursor c{data, size};
  const auto magic = *c.Take(4), version = *c.Take(4), count = *c.Take(4);
  c.Take(4);
  const auto table = *c.Take(4);
  // The table lies inside the file even when it holds no entry.
  if (magic != 0x4F4D464C || version != 1 || count != expected || table < 40 || table > size) return std::nullopt;
  c.at = table;
  std::vector<LinkEntry> entries;
  for (uint64_t i = 0; i < count; ++i) {
    const auto zero = c.Take(4), index = c.Take(4), name = c.Take(4);
    if (!name || *zero != 0 || *index != i || *name >= size) return std::nullopt;
    bool terminated = false;
    for (size_t k = *name; k < size && !terminated; ++k) terminated = data[k] == 0;
    if (!terminated) return std::nullopt;
    entries.push_back({uint32_t(*index), uint32_t(*name)});
  }
  return entries;
}

// Data archive: header {"PCDM", any, count as expected, 0, u64 real size, any}, then
// count entries {offset >= 32 + 32 count, size != 0, stored = size, 0} inside the file.
// The file's real size is the input's.
std::optional<std::vector<PcdmEntry>> ReferenceArchive(const uint8_t* data, size_t size, uint32_t expected) {
  Cursor c{data, size};
  const auto magic = c.Take(4), any = c.Take(4), count = c.Take(4), zero = c.Take(4), stored = c.Take(8),
             more = c.Take(8);
  if (!more || *magic != 0x4D444350 || *count != expected || *zero != 0 || *stored != size) return std::nullopt;
  std::vector<PcdmEntry> entries;
  const unsigned __int128 dataStart = 32 + 32 * (unsigned __int128)(*count);
  for (uint64_t i = 0; i < *count; ++i) {
    const auto offset = c.Take(8), bytes = c.Take(8), storedBytes = c.Take(8), last = c.Take(8);
    if (!last || *offset < dataStart || *bytes == 0 || *storedBytes != *bytes || *last != 0) return std::nullopt;
    if ((unsigned __int128)(*offset) + *bytes > size) return std::nullopt;
    entries.push_back({*offset, *bytes});
  }
  (void)any;
  return entries;
}

void FuzzBcm(std::span<const uint8_t> file, bool stateful) {
  const auto want = ReferenceBcm(file.data(), file.size(), stateful);
  const auto got = vesk::extra::ParseBcm(file, stateful ? 990016 : 990015);
  Check(want.has_value() == got.has_value());
  if (got) Check(got->version == want->version && got->listType == 0 && got->entryCount == want->entryCount);
}

void FuzzBlp(std::span<const uint8_t> file) {
  const auto want = ReferenceBlp(file.data(), file.size());
  const auto got = vesk::extra::ParseBlp(file);
  Check(want.has_value() == got.has_value());
  if (!got) return;
  Check(got->records.size() == want->size());
  for (size_t i = 0; i < want->size(); ++i) {
    const BlpRecord& a = got->records[i];
    Check(a.resourceId == (*want)[i].resourceId && a.size == (*want)[i].size && a.secondWord == 0);
  }
}

void FuzzLink(std::span<const uint8_t> file, uint32_t count) {
  const auto want = ReferenceLink(file.data(), file.size(), count);
  const auto got = vesk::extra::ParseLinkTable(file, count);
  Check(want.has_value() == got.has_value());
  if (!got) return;
  Check(got->size() == want->size());
  for (size_t i = 0; i < want->size(); ++i) {
    Check((*got)[i].archiveIndex == i && (*got)[i].nameOffset == (*want)[i].nameOffset);
    const char* name = reinterpret_cast<const char*>(file.data() + (*want)[i].nameOffset);
    if (*name == '/') ++name;
    Check(std::strcmp(vesk::extra::LinkEntryName(file, (*got)[i]), name) == 0);
  }
}

// The decoder reads the header, then exactly the index after it, as the preflight does.
void FuzzArchive(std::span<const uint8_t> file, uint32_t count) {
  const auto want = ReferenceArchive(file.data(), file.size(), count);
  const size_t indexBytes = size_t{count} * 32;
  bool accepted = vesk::extra::CheckPcdmHeader(file, file.size(), count) && file.size() - 32 >= indexBytes;
  std::optional<std::vector<PcdmEntry>> got;
  if (accepted) got = vesk::extra::ParsePcdmIndex(file.subspan(32, indexBytes), file.size(), count);
  accepted = got.has_value();
  Check(want.has_value() == accepted);
  if (!accepted) return;
  Check(got->size() == want->size());
  for (size_t i = 0; i < want->size(); ++i)
    Check((*got)[i].offset == (*want)[i].offset && (*got)[i].size == (*want)[i].size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::span<const uint8_t> rest(data + 1, size - 1);
  // Each decoder gets its own copy, so that a read past the file's end is seen.
  if ((selector & 3) < 2) {
    const std::vector<uint8_t> file(rest.begin(), rest.end());
    if ((selector & 3) == 0) FuzzBcm(file, (selector & 4) != 0);
    else FuzzBlp(file);
    return 0;
  }
  if (rest.size() < 2) return 0;
  const uint32_t count = rest[0] | uint32_t{rest[1]} << 8;
  const std::vector<uint8_t> file(rest.begin() + 2, rest.end());
  if ((selector & 3) == 2) FuzzLink(file, count);
  else FuzzArchive(file, count);
  return 0;
}
