#include "extra/costume/packs/stateful_reload.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <set>

#include "common/data/hash.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"
#include "extra/costume/glue/pack_host_calls.h"
#include "extra/costume/packs/pack_format.h"
#include "extra/costume/startup/costume_journal.h"

namespace vesk::extra {
namespace {

constexpr DWORD kNoAccessOrGuard = PAGE_NOACCESS | PAGE_GUARD;
constexpr DWORD kWritableKinds = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// The digest of the supported host's parser is data of that host, not given here: none
// is known, and the rescan refuses.
constexpr std::optional<uint64_t> kShippedParserDigest = std::nullopt;
#ifdef VESK_TEST_SEAMS
std::atomic<const uint64_t*> g_testDigest{nullptr};
#endif

std::optional<uint64_t> ParserDigest() {
#ifdef VESK_TEST_SEAMS
  if (const uint64_t* digest = g_testDigest.load()) return *digest;
#endif
  return kShippedParserDigest;
}

uint32_t U32At(const uint8_t* bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

// The resource list's header, as the host's parser reads it.
bool HeaderValid(const uint8_t* blp, uint32_t size, uint32_t& count, uint32_t& table) {
  if (blp == nullptr || size < kBlpMinSize || U32At(blp, 0) != kBlpMagic) return false;
  const uint32_t records = U32At(blp, 4);
  const uint32_t offset = U32At(blp, 8);
  if (offset < kBlpMinSize || offset >= size || records < 1 || records > kBlpMaxRecords) return false;
  if (uint64_t{records} * kBlpRecordSize > size - offset) return false;
  count = records;
  table = offset;
  return true;
}

// The whole entry in one committed region, neither no-access nor guard, and writable.
bool EntryWritable(uintptr_t entry) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(entry), &info, sizeof info) != sizeof info) return false;
  if (info.State != MEM_COMMIT || (info.Protect & kNoAccessOrGuard) != 0) return false;
  if ((info.Protect & 0xFF & kWritableKinds) == 0) return false;
  return reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize - entry >= kFlagEntrySize;
}

bool ReadEntry(uintptr_t entry, uint32_t (&pair)[2]) {
  return RangeReadable(entry, sizeof pair) && GuardedRead(pair, entry, sizeof pair);
}

bool Fail(StatefulReload::Result& result, uint32_t reason) {
  result.reason = reason;
  return false;
}

struct Record {
  uint32_t id;
  uint32_t size;
  uint32_t word;
};

Record RecordAt(const uint8_t* blp, uint32_t table, uint32_t i) {
  const size_t at = table + size_t{i} * kBlpRecordSize;
  return {U32At(blp, at), U32At(blp, at + 4), U32At(blp, at + 8)};
}

bool RecordValid(const uint8_t* blp, uint32_t table, uint32_t i) {
  const size_t at = table + size_t{i} * kBlpRecordSize;
  return U32At(blp, at) <= kMaxPackResourceId && U32At(blp, at + 4) != 0 && U32At(blp, at + 8) == 0 &&
         U32At(blp, at + 12) == 0 && U32At(blp, at + 16) == 0;
}

void Note(StatefulReload::Result& result, const Record& record) {
  result.resourceId = record.id;
  result.expectedSize = record.size;
  result.expectedWord = record.word;
}

// Step 2: every record checked, its entry found writable and readable; the count of
// entries that differ.
bool CompareEntries(const uint8_t* blp, uint32_t table, const StatefulReload::Hooks& hooks,
                    StatefulReload::Result& result) {
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < result.recordCount; ++i) {
    const Record record = RecordAt(blp, table, i);
    Note(result, record);
    if (!RecordValid(blp, table, i)) return Fail(result, StatefulReload::kInvalidRecord);
    if (!seen.insert(record.id).second) return Fail(result, StatefulReload::kDuplicateId);
    const uintptr_t entry = hooks.flagTable + uintptr_t{record.id} * kFlagEntrySize;
    if (!EntryWritable(entry)) return Fail(result, StatefulReload::kNotWritable);
    uint32_t pair[2] = {};
    if (!ReadEntry(entry, pair)) return Fail(result, StatefulReload::kUnreadable);
    if (pair[0] != record.size || pair[1] != record.word) ++result.changed;
  }
  return true;
}

// Step 4: every entry read back equals its record.
bool ReadBack(const uint8_t* blp, uint32_t table, const StatefulReload::Hooks& hooks,
              StatefulReload::Result& result) {
  for (uint32_t i = 0; i < result.recordCount; ++i) {
    const Record record = RecordAt(blp, table, i);
    Note(result, record);
    uint32_t pair[2] = {};
    if (!ReadEntry(hooks.flagTable + uintptr_t{record.id} * kFlagEntrySize, pair))
      return Fail(result, StatefulReload::kUnreadable);
    if (pair[0] == record.size && pair[1] == record.word) continue;
    result.actualSize = pair[0];
    result.actualWord = pair[1];
    return Fail(result, StatefulReload::kReadbackDiffers);
  }
  return true;
}

// The setter writes the pair it is given into the flag table: a 30-byte function whose
// two stores name the table's two words.
std::vector<uint8_t> ExpectedSetter(uintptr_t base) {
  std::vector<uint8_t> bytes = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C, 0x8B, 0x10, 0x8B, 0x4D, 0x08, 0x89, 0x14, 0xCD};
  const auto append = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  append(static_cast<uint32_t>(base + GameFlagTable));
  bytes.insert(bytes.end(), {0x8B, 0x40, 0x04, 0x89, 0x04, 0xCD});
  append(static_cast<uint32_t>(base + GameFlagTable + 4));
  bytes.insert(bytes.end(), {0x5D, 0xC3});
  return bytes;
}

bool HostCodeIs(uintptr_t address, const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> found(expected.size());
  return RangeReadable(address, found.size()) && GuardedRead(found.data(), address, found.size()) &&
         found == expected;
}

bool ParserAndSetterSupported(uintptr_t base) {
  const std::optional<uint64_t> digest = ParserDigest();
  uint8_t parser[kBlpParserSignatureLength];
  const uintptr_t at = base + GameBlpParse;
  if (!digest || !RangeReadable(at, sizeof parser) || !GuardedRead(parser, at, sizeof parser)) return false;
  if (Fnv1a64(parser, sizeof parser) != *digest) return false;
  return HostCodeIs(base + GameMetadataSetter, ExpectedSetter(base));
}

}  // namespace

namespace StatefulReload {

const char* ReasonText(uint32_t reason) {
  static const char* const kTexts[] = {"none",
                                       "invalid BLP header/range",
                                       "invalid raw-resource record",
                                       "duplicate resource ID",
                                       "metadata destination is not writable",
                                       "metadata destination is unreadable",
                                       "native BLP parser rejected validated data",
                                       "metadata readback differs"};
  return reason < std::size(kTexts) ? kTexts[reason] : "unknown";
}

bool Restore(const uint8_t* blp, uint32_t size, const Hooks& hooks, Result& result) {
  result = Result{};
  uint32_t table = 0;
  if (!HeaderValid(blp, size, result.recordCount, table)) return Fail(result, kInvalidHeader);
  if (!CompareEntries(blp, table, hooks, result)) return false;
  if (result.changed != 0 && (hooks.blpParse == nullptr || !hooks.blpParse(blp)))
    return Fail(result, kParserRejected);
  if (!ReadBack(blp, table, hooks, result)) return false;
  result.reason = kNone;
  return true;
}

}  // namespace StatefulReload

bool RescanMetadata(const Pack& pack, uintptr_t base, int32_t archiveKey) {
  if (!ParserAndSetterSupported(base)) {
    JournalCostumes("Stateful rescan refused: native BLP parser or metadata setter signature differs.");
    return false;
  }
  const StatefulReload::Hooks hooks = {base + GameFlagTable, PackHost::BlpParse};
  StatefulReload::Result result{};
  if (!StatefulReload::Restore(pack.blp.data(), static_cast<uint32_t>(pack.blp.size()), hooks, result)) {
    JournalCostumesF(
        "Stateful rescan failed: %s; asset=%u expected=%u/%08x actual=%u/%08x; changed=%u/%u.",
        StatefulReload::ReasonText(result.reason), result.resourceId, result.expectedSize, result.expectedWord,
        result.actualSize, result.actualWord, result.changed, result.recordCount);
    return false;
  }
  JournalCostumesF(
      "Stateful rescan metadata verified: %u/%u records restored at existing archive key %d; no mount, BCM "
      "append or refresh.",
      result.changed, result.recordCount, archiveKey);
  return true;
}

#ifdef VESK_TEST_SEAMS
void UseBlpParserDigestForTests(const uint64_t* digest) { g_testDigest.store(digest); }
#endif

}  // namespace vesk::extra
