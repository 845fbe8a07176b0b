/*
 * Checks and rewrites the host's ASSET table slots for a pack's resources, using rows keyed by
 * resource id and pack number that give a native name and a unique name. CheckAssetBindings
 * decodes the pack and requires that each record's slot names the row's native or unique name, and
 * that the unique name links to an archive entry of the record's size. CommitUniqueNames swaps
 * each slot from the native name's pointer to the unique name's, noting each swap in NameRedirects
 * so that Undo can swap them back. RescanUniqueNames later confirms that every slot still holds
 * the unique name. Rows come from the test seam when one is set, else from the recorded table,
 * which is empty.
 */
#include "extra/costume/packs/asset_names.h"

#include <windows.h>

#include <cstring>
#include <optional>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"
#include "common/test_seams.h"
#include "extra/costume/packs/archive_maps.h"
#include "extra/costume/packs/pack_format.h"
#include "extra/costume/startup/costume_journal.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

// The table's native names are the supported host's own stored keys (32 to 71 bytes)
// and its resource ids those of the supported packs: data only they can give, not
// recorded here. Without a row no resource of a pack passes.
constexpr std::span<const UniqueNameRecord> kRecordedUniqueNames{};

vesk::TestTable<UniqueNameRecord> g_uniqueNames;

// The resource id indexes the table directly; ReadSlot's readability check is what turns a slot
// outside committed memory into false.
uintptr_t AssetSlot(uintptr_t base, uint32_t resourceId) {
  return base + GameAssetTable + uintptr_t{resourceId} * kAssetEntrySize;
}

bool ReadSlot(uintptr_t slot, uint32_t& pointer) {
  return RangeReadable(slot, sizeof pointer) && GuardedRead(&pointer, slot, sizeof pointer);
}

// A null text never matches, so a row without a native name matches only on its unique name.
bool Equal(const std::string& name, const char* text) { return text != nullptr && name == text; }

// The link entry named `name` points at an archive entry of exactly `size` bytes.
bool LinkedWithSize(const Pack& pack, const std::vector<LinkEntry>& links, const std::vector<PcdmEntry>& archive,
                    const char* name, uint32_t size) {
  for (const LinkEntry& link : links) {
    // The first link with the name decides; a later link with the same name is never looked at.
    if (std::strcmp(LinkEntryName(pack.bin, link), name) != 0) continue;
    // An archive index past the archive's entries counts as no match.
    return link.archiveIndex < archive.size() && archive[link.archiveIndex].size == size;
  }
  return false;
}

bool BindingHolds(const Pack& pack, uintptr_t base, const BlpRecord& record, const std::vector<LinkEntry>& links,
                  const std::vector<PcdmEntry>& archive) {
  uint32_t pointer = 0;
  if (!ReadSlot(AssetSlot(base, record.resourceId), pointer)) return false;
  const std::optional<std::string> name = ReadHostText(pointer);
  const UniqueNameRecord* row = FindUniqueName(record.resourceId, pack.number);
  if (!name || row == nullptr || row->uniqueName == nullptr) return false;
  // Either name is accepted, since the slot may or may not have been redirected already.
  if (!Equal(*name, row->nativeName) && !Equal(*name, row->uniqueName)) return false;
  return LinkedWithSize(pack, links, archive, row->uniqueName, record.size);
}

// The decoded records, links and archive index of a pack that passed the preflight.
struct Decoded {
  std::vector<BlpRecord> records;
  std::vector<LinkEntry> links;
  std::vector<PcdmEntry> archive;
};

std::optional<Decoded> Decode(const Pack& pack) {
  std::optional<BlpList> blp = ParseBlp(pack.blp);
  if (!blp) return std::nullopt;
  // The record count bounds both the link-table parse and the archive-index parse.
  const auto count = static_cast<uint32_t>(blp->records.size());
  std::optional<std::vector<LinkEntry>> links = ParseLinkTable(pack.bin, count);
  std::optional<std::vector<PcdmEntry>> archive = ParsePcdmIndex(pack.archiveIndex, pack.archiveSize, count);
  if (!links || !archive) return std::nullopt;
  return Decoded{std::move(blp->records), std::move(*links), std::move(*archive)};
}

enum class Redirect : uint8_t { kAlready, kMade, kFailed };

Redirect RedirectOne(uintptr_t base, const BlpRecord& record, uint32_t pack, NameRedirects& redirects) {
  const UniqueNameRecord* row = FindUniqueName(record.resourceId, pack);
  uint32_t unique = 0;
  // The slot holds a 32-bit host pointer, so the module's unique string must be expressible as
  // one.
  if (row == nullptr || row->uniqueName == nullptr || !ToHostPointer(reinterpret_cast<uintptr_t>(row->uniqueName), &unique))
    return Redirect::kFailed;
  const uintptr_t slot = AssetSlot(base, record.resourceId);
  uint32_t current = 0;
  if (!ReadSlot(slot, current)) return Redirect::kFailed;
  // A slot already redirected counts as success without a write, so a second commit of the same
  // pack passes.
  if (current == unique) return Redirect::kAlready;
  const std::optional<std::string> name = ReadHostText(current);
  // Any text other than the row's native name fails, so a slot another writer changed is left
  // alone.
  if (!name || !Equal(*name, row->nativeName)) return Redirect::kFailed;
  // Only while the slot still holds the name just compared: a host thread sees the old
  // or the new pointer, never a mix.
  const ProtectedPointer::Outcome outcome = ProtectedPointer::Exchange(slot, unique, current);
  // Noted whenever the pointer was swapped, even when restoring the protection failed, so that
  // Undo still puts it back.
  if (outcome.exchanged != 0) redirects.Note({slot, current, unique});
  return outcome.exchanged != 0 && outcome.protectionRestored != 0 ? Redirect::kMade : Redirect::kFailed;
}

}  // namespace

// Test rows take precedence once set; otherwise the recorded rows are used.
std::span<const UniqueNameRecord> UniqueNameRows() { return g_uniqueNames.Or(kRecordedUniqueNames); }

// The first row matching both the id and the pack wins.
const UniqueNameRecord* FindUniqueName(uint32_t resourceId, uint32_t pack) {
  for (const UniqueNameRecord& row : UniqueNameRows()) {
    if (row.resourceId == resourceId && row.pack == pack) return &row;
  }
  return nullptr;
}

bool CheckAssetBindings(const Pack& pack, uintptr_t base) {
  const std::optional<Decoded> decoded = Decode(pack);
  if (!decoded) return false;
  for (const BlpRecord& record : decoded->records) {
    // One record that does not hold fails the whole pack.
    if (!BindingHolds(pack, base, record, decoded->links, decoded->archive)) return false;
  }
  return true;
}

bool NameRedirects::Undo() {
  bool complete = true;
  // Later swaps are undone first, and each only while the slot still holds the unique pointer; a
  // slot changed since is left as it is and makes the result false.
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    const ProtectedPointer::Outcome outcome = ProtectedPointer::Exchange(it->slot, it->previous, it->unique);
    complete = complete && outcome.exchanged != 0 && outcome.protectionRestored != 0;
  }
  // Cleared even when incomplete, so a second Undo retries nothing.
  list_.clear();
  return complete;
}

bool CommitUniqueNames(const Pack& pack, uintptr_t base, NameRedirects& redirects) {
  const std::optional<BlpList> blp = ParseBlp(pack.blp);
  bool committed = blp.has_value();
  // Stops at the first failed record; Undo then reverses the swaps made before it.
  for (size_t i = 0; committed && i < blp->records.size(); ++i)
    committed = RedirectOne(base, blp->records[i], pack.number, redirects) != Redirect::kFailed;
  if (!committed) {
    redirects.Undo();
    JournalCostumesF("Rejected %u: original ASSET names changed during unique-name redirect.", pack.number);
    return false;
  }
  JournalCostumesF(
      "Unique-name redirects committed for %u: %u ASSET entries; module-owned strings retained for process "
      "lifetime.",
      pack.number, static_cast<uint32_t>(blp->records.size()));
  return true;
}

bool RescanUniqueNames(const Pack& pack, uintptr_t base) {
  // Parses the pack again rather than reusing a commit's decoded records.
  const std::optional<BlpList> blp = ParseBlp(pack.blp);
  if (!blp) return false;
  for (const BlpRecord& record : blp->records) {
    const UniqueNameRecord* row = FindUniqueName(record.resourceId, pack.number);
    uint32_t pointer = 0;
    if (row == nullptr || !ReadSlot(AssetSlot(base, record.resourceId), pointer)) {
      JournalCostumesF("Stateful rescan refused: unique alias slot unavailable for asset %u.", record.resourceId);
      return false;
    }
    const std::optional<std::string> name = ReadHostText(pointer);
    // Only the unique name passes here, unlike CheckAssetBindings, which also accepts the native
    // name.
    if (!name || !Equal(*name, row->uniqueName)) {
      JournalCostumesF("Stateful rescan refused: asset %u no longer has its exact 990016 unique name.",
                       record.resourceId);
      return false;
    }
  }
  return true;
}

#ifdef VESK_TEST_SEAMS
void UseUniqueNamesForTests(std::span<const UniqueNameRecord> rows) { g_uniqueNames.Use(rows); }
#endif

}  // namespace vesk::extra
