/*
 * Hooks seven host places so the Random Filter screen and the random pick take in seven added
 * stages. RunRandomStages waits for the added stages in host tables and binds the exports.
 * InstallFilterHooks then fills one low page with thunks, trampolines and stubs and patches every
 * site in one transaction. The hooks answer for the seven stage ids, filter values and text ids,
 * and pass everything else to the host through gHost. StageAllowed, asked at each pick and list
 * build, decides which added stages the host's allowed bytes may show.
 */
#include "maps/random_stages/random_stages.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "common/test_seams.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/host_tables.h"
#include "maps/frame/parts.h"
#include "maps/random_stages/filter_code.h"

namespace TarnMaps::RandomStages {
namespace {

constexpr char kFirstLine[] =
    "Startup v2.4 (Ostrel): native Random filter integration; new stages decided by VeskTools.";
constexpr char kUnsupported[] = "Refused: unsupported executable.";
constexpr char kNotReady[] = "Refused: DNZ/Crimson did not finish initialization.";
constexpr char kRolledBack[] = "Failed installing filter hooks; rollback attempted.";
constexpr char kApplied[] =
    "Applied v2.4: native filter slots 29/30/31/32/33 = Danger Zone / The Crimson / The Crimson (2nd tile) / Azuchi / "
    "Azuchi (2nd tile). Native preferences and Random linked; Tag unchanged.";
constexpr char kReady[] = "Ready: reopen Random Filter to see the five checkboxes.";
constexpr char kVeskToolsFound[] =
    "VeskTools 1.3 found: online Random uses the new stages when every player has them.";
constexpr char kVeskToolsMissing[] = "VeskTools 1.3 not found: the new stages never come up in Random.";
constexpr char kRefused[] = "Refused: native code differs or old Random module is still active.";

constexpr char kVeskToolsModule[] = "VeskTools.asi";
constexpr char kNiveauxExport[] = "VeskTools_NiveauxRandom";
constexpr char kExtraStagesModule[] = "Tarn-ExtraStages.asi";
constexpr char kStateExport[] = "ExtraStagesState";
constexpr char kHostReadyExport[] = "ExtraStagesHostReady";

constexpr uint8_t kFilterPrologueA[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};  // value→stage, text id
constexpr uint8_t kFilterPrologueB[] = {0x55, 0x8B, 0xEC, 0x8B, 0x55, 0x08};  // stage→value
constexpr uint8_t kFramePrologue[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};          // text lookup, picker
constexpr uint8_t kAvailCall[] = {0xE8, 0x75, 0x48, 0x45, 0x00};
constexpr uint8_t kListSite[] = {0x83, 0x7D, 0xEC, 0x00, 0x0F, 0x85, 0xC2, 0x00, 0x00, 0x00};
constexpr uint8_t kCheckedCall[] = {0xE8, 0x06, 0xF6, 0xFF, 0xFF};
constexpr uint8_t kNop = 0x90;
// The last four RandomStageIds; StageAllowed and StageAvailableHook ask extraStagesHostReady about
// each of them.
constexpr uint32_t kConsoleStages[] = {18, 23, 28, 32};
constexpr uint32_t kSecondCrimsonTile = 45;
constexpr int32_t kExtraStagesApplied = 1;
constexpr uint32_t kAllBits = 0xFFFFFFFF;

Bindings gBindings;
// InstallFilterHooks restores it when building fails or a changed site stopped all writes;
// otherwise it stays, since the hooks call through it.
HostCalls gHost;
PartLog gHookLog;
// AllowedMask sets only bits 0 to 6, so it never equals this start value and the first
// LogAllowedMask always writes.
uint32_t gLoggedMask = kAllBits;

const wchar_t kDangerZoneName[] = L"DANGER ZONE";
const wchar_t kCrimsonName[] = L"THE CRIMSON";
const wchar_t kAzuchiName[] = L"AZUCHI";
const wchar_t kFireworksName[] = L"FIREWORKS";
const wchar_t kTitanName[] = L"TITAN";

// Index of value among the seven entries, or -1 for anything the host owns.
int IndexOf(const std::array<uint32_t, kRandomCount>& values, uint32_t value) {
  for (size_t i = 0; i < kRandomCount; ++i)
    if (values[i] == value) return static_cast<int>(i);
  return -1;
}

bool IsConsoleStage(uint32_t stage) {
  for (uint32_t id : kConsoleStages)
    if (id == stage) return true;
  return false;
}

// The host's per-stage allowed byte: stage 43 is at hostBase + 0x207ECF8 + 43.
uint8_t* AllowedByte(uint32_t stage) { return reinterpret_cast<uint8_t*>(gBindings.hostBase + GameRandomAllowed + stage); }

// Reads four words of the asset entry: word 1 must be type, word 3 kAssetEntryWord and word 2 a
// pointer to text equal to kPayloadLinkText; a failed read is false.
bool PayloadResourceMarked(uintptr_t hostBase, uint32_t id, uint32_t type) {
  uint32_t words[4] = {};
  return ReadHostBytes(hostBase + AssetEntryAt(id), words, sizeof words) && words[1] == type &&
         words[3] == kAssetEntryWord && words[2] != 0 && HostTextEquals(vesk::HostPointer(words[2]), kPayloadLinkText);
}

// True only for a stage count of 27 to 40, a nonzero list pointer, a full read and both 43 and 44
// in the list.
bool StageListHoldsNewStages(uintptr_t hostBase) {
  uint8_t count = 0;
  uint32_t list = 0;
  if (!ReadHostBytes(hostBase + GameStageCount, &count, sizeof count) || count < kMinStageCount ||
      count > kMaxStageCount || !ReadHostBytes(hostBase + GameStageListPtr, &list, sizeof list) || list == 0)
    return false;
  std::vector<uint32_t> ids(count);
  if (!ReadHostBytes(vesk::HostPointer(list), ids.data(), sizeof(uint32_t) * count)) return false;
  bool dangerZone = false;
  bool crimson = false;
  for (uint32_t id : ids) {
    dangerZone = dangerZone || id == RandomStageIds[0];
    crimson = crimson || id == RandomStageIds[1];
  }
  return dangerZone && crimson;
}

// Zeroed first; a length of 0 or wider than kSmallRecordWidth fails with the row left empty.
bool ToRecord(uint32_t offset, const uint8_t* expected, const uint8_t* replacement, uint32_t length, RandomRecord* row) {
  *row = {};
  if (length == 0 || length > kSmallRecordWidth) return false;
  row->target = offset;
  row->length = length;
  std::memcpy(row->expected, expected, length);
  std::memcpy(row->replacement, replacement, length);
  return true;
}

// The site's bytes to a jump (or call) to target, padded with NOPs to length.
bool JumpRow(uint32_t offset, uint8_t opcode, uintptr_t target, const uint8_t* expected, uint32_t length,
             RandomRecord* row) {
  uint8_t replacement[kSmallRecordWidth];
  // NOPs pad the bytes past the 5-byte jump: a 10-byte site becomes E9 rel32 and five NOPs.
  std::memset(replacement, kNop, sizeof replacement);
  // The rel32 is taken from the site's live address, hostBase + offset.
  return vesk::EncodeRel32(opcode, gBindings.hostBase + offset, target, replacement) &&
         ToRecord(offset, expected, replacement, length, row);
}

template <typename Fn>
Fn At(uintptr_t address) {
  return reinterpret_cast<Fn>(address);
}

}  // namespace

// Indexed like RandomStageIds; both tiles of Crimson and both of Azuchi share one name.
const wchar_t* const RandomFilterNames[kRandomCount] = {kDangerZoneName, kCrimsonName,   kCrimsonName, kAzuchiName,
                                                        kAzuchiName,     kFireworksName, kTitanName};

Bindings& BoundExports() { return gBindings; }
HostCalls& Host() { return gHost; }
void SetHookLog(const PartLog& log) { gHookLog = log; }

// A null module handle or a missing export leaves that field null, which StageAllowed reads as
// disallowed.
void BindExports(uintptr_t hostBase) {
  gBindings.hostBase = hostBase;
  HMODULE vesk = ModuleHandleFor(kVeskToolsModule);
  gBindings.niveauxRandom = vesk ? reinterpret_cast<NiveauxRandomFn>(GetProcAddress(vesk, kNiveauxExport)) : nullptr;
  HMODULE self = ModuleHandleFor(kExtraStagesModule);
  gBindings.extraStagesState = self ? reinterpret_cast<ExtraStateFn>(GetProcAddress(self, kStateExport)) : nullptr;
  gBindings.extraStagesHostReady =
      self ? reinterpret_cast<HostReadyFn>(GetProcAddress(self, kHostReadyExport)) : nullptr;
}

bool StageAllowed(uint32_t stage) {
  // A missing or zero VeskTools answer disallows all seven stages before any other rule.
  if (gBindings.niveauxRandom == nullptr || gBindings.niveauxRandom() == 0) return false;
  // Console stages follow their host-ready answer and 45 needs extraStagesState equal to 1. After
  // that, 43 and 44 are allowed and any other id is not.
  if (IsConsoleStage(stage))
    return gBindings.extraStagesHostReady != nullptr && gBindings.extraStagesHostReady(stage) != 0;
  if (stage == kSecondCrimsonTile)
    return gBindings.extraStagesState != nullptr && gBindings.extraStagesState() == kExtraStagesApplied;
  return stage == RandomStageIds[0] || stage == RandomStageIds[1];
}

uint32_t AllowedMask() {
  uint32_t mask = 0;
  for (size_t k = 0; k < kRandomCount; ++k)
    if (StageAllowed(RandomStageIds[k])) mask |= 1u << k;
  return mask;
}

std::string AllowedMaskLine(uint32_t mask) {
  // Mask 3 (43 and 44 allowed) prints DZ 1, Crimson 1 and 0 for the other five.
  char line[160];
  const auto bit = [mask](int k) { return static_cast<int>((mask >> k) & 1); };
  std::snprintf(line, sizeof line,
                "Random: allowed DZ %d / Crimson %d / Crimson 2 %d / Azuchi 1 %d / Azuchi 2 %d / Fireworks %d / Titan %d.",
                bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), bit(6));
  return line;
}

void LogAllowedMask() {
  const uint32_t mask = AllowedMask();
  // Only a change is logged, so repeated picks with the same answer write one line.
  if (mask == gLoggedMask) return;
  gLoggedMask = mask;
  gHookLog(AllowedMaskLine(mask).c_str());
}

void ResetLoggedMask() { gLoggedMask = kAllBits; }

uint32_t FilterValueToStage(uint32_t value) {
  // Value 1381 gives k 1 and stage 44; other values go to the host function through its
  // trampoline.
  const int k = IndexOf(RandomFilterValues, value);
  return k >= 0 ? RandomStageIds[k] : gHost.filterStageOf(value);
}

uint32_t StageToFilterValue(uint32_t stage) {
  const int k = IndexOf(RandomStageIds, stage);
  return k >= 0 ? RandomFilterValues[k] : gHost.filterValueOf(stage);
}

uint32_t FilterCodeFor(uint32_t value, uint32_t flag) {
  // Value 1383 with a zero flag byte gives k 3 and text id 0x7F430003, which FilterRowFor turns
  // into the Azuchi name.
  const int k = IndexOf(RandomFilterValues, value);
  // Only the flag's low byte is the host's argument; the rest of the slot is whatever
  // the caller's push left.
  if ((flag & 0xFF) == 0 && k >= 0) return kFilterTextBase + static_cast<uint32_t>(k);
  return gHost.filterTextId(value, flag);
}

uintptr_t FilterRowFor(uint32_t first, uint32_t textId, uint32_t third) {
  // Only the seven ids FilterCodeFor makes are answered here, with a static wide name; first and
  // third are then ignored.
  if (textId >= kFilterTextBase && textId < kFilterTextBase + kRandomCount)
    return reinterpret_cast<uintptr_t>(RandomFilterNames[textId - kFilterTextBase]);
  return gHost.textLookup(first, textId, third);
}

uint32_t StageAvailableHook(uint32_t stage) {
  // 43, 44 and 45 are always available here, whatever VeskTools says; the picker and list hooks
  // apply the allowed rule.
  if (stage == 43 || stage == 44 || stage == 45) return 1;
  if (IsConsoleStage(stage))
    return gBindings.extraStagesHostReady != nullptr && gBindings.extraStagesHostReady(stage) != 0 ? 1 : 0;
  // Only the call site was rewritten, so the host entry is called directly, with no trampoline.
  return gHost.stageAvailable(stage);
}

uint32_t RandomPickHook() {
  LogAllowedMask();
  // Saving first lets the pick see only allowed stages while the filter screen's ticks come back
  // unchanged.
  uint8_t saved[kRandomCount];
  for (size_t k = 0; k < kRandomCount; ++k) saved[k] = *AllowedByte(RandomStageIds[k]);
  for (size_t k = 0; k < kRandomCount; ++k)
    if (!StageAllowed(RandomStageIds[k])) *AllowedByte(RandomStageIds[k]) = 0;
  const uint32_t picked = gHost.randomPick();
  for (size_t k = 0; k < kRandomCount; ++k) *AllowedByte(RandomStageIds[k]) = saved[k];
  return picked;
}

uint32_t FilterListHook(uintptr_t filterObject) {
  // A null object or a nonzero skip byte gives 0 and leaves the allowed bytes as they were.
  if (filterObject == 0 || *reinterpret_cast<const uint8_t*>(filterObject + kFilterObjectSkip) != 0) return 0;
  LogAllowedMask();
  uint32_t count = 0;
  for (uint32_t stage : RandomStageIds) {
    uint8_t tick = 0;
    if (!StageAllowed(stage)) {
      tick = 0;
    } else if ((gHost.filterAllStages() & 0xFF) != 0) {
      tick = 1;
    } else {
      const uint32_t word = *reinterpret_cast<const uint32_t*>(filterObject + kFilterObjectWord);
      tick = static_cast<uint8_t>(gHost.filterTicked(word, stage));
    }
    *AllowedByte(stage) = tick;
    // The list stub adds this count to the host's local at EBP-0x14 before the host's own zero
    // test, so two ticked stages add 2.
    count += tick;
  }
  return count;
}

bool BuildTrampoline(uint32_t siteOffset, const uint8_t* stock, uint32_t length, uintptr_t hookEntry,
                     uintptr_t* trampoline, size_t slot, uint8_t* page, RandomRecord* row) {
  const uintptr_t site = gBindings.hostBase + siteOffset;
  uint8_t current[kSmallRecordWidth];
  if (length > kSmallRecordWidth || !ReadHostBytes(site, current, length)) return false;
  // Only a 5-byte site can chain, so the 6-byte filter prologues always expect stock bytes; a
  // chained row expects the other plug-in's jump.
  const bool chained = length == vesk::kRel32Size && current[0] == vesk::kOpJump;
  const uint8_t* expected = chained ? current : stock;
  const uintptr_t at = reinterpret_cast<uintptr_t>(page + slot);
  const std::vector<uint8_t> code = BuildTrampolineCode(at, site, std::span<const uint8_t>(expected, length));
  if (code.empty() || code.size() > kSlotBytes) return false;
  std::memcpy(page + slot, code.data(), code.size());
  *trampoline = at;
  return JumpRow(siteOffset, vesk::kOpJump, hookEntry, expected, length, row);
}

uintptr_t BuildHookThunk(uintptr_t hook, size_t arguments, size_t slot, uint8_t* page) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(page + slot);
  const std::vector<uint8_t> code = BuildHookThunkCode(at, hook, arguments);
  // Too many arguments or more than 64 bytes gives 0, which FillPage treats as failure.
  if (code.empty() || code.size() > kSlotBytes) return 0;
  std::memcpy(page + slot, code.data(), code.size());
  return at;
}

// Each site must hold what its row expects, though the text lookup may start with E9 instead,
// which BuildTrampoline chains. The checked site is compared but not patched.
bool FilterSitesStock(uintptr_t hostBase) {
  uint8_t lookup = 0;
  return HostBytesAre(hostBase + GameFilterStageOf, kFilterPrologueA) &&
         HostBytesAre(hostBase + GameFilterValueOf, kFilterPrologueB) &&
         HostBytesAre(hostBase + GameFilterTextId, kFilterPrologueA) &&
         HostBytesAre(hostBase + GameRandomPick, kFramePrologue) &&
         HostBytesAre(hostBase + GameFilterCheckedSite, kCheckedCall) &&
         (HostBytesAre(hostBase + GameTextLookup, kFramePrologue) ||
          (ReadHostBytes(hostBase + GameTextLookup, &lookup, 1) && lookup == vesk::kOpJump)) &&
         HostBytesAre(hostBase + GameFilterAvailCall, kAvailCall) &&
         HostBytesAre(hostBase + GameFilterListSite, kListSite);
}

namespace {

struct Hooked {
  uint32_t site;
  const uint8_t* stock;
  uint32_t length;
  uintptr_t hook;
  size_t arguments;
};

// Builds the page's code and the seven rows; false on any encoding failure.
bool FillPage(uint8_t* page, std::array<RandomRecord, kRecordCapacity>& rows) {
  const uintptr_t base = gBindings.hostBase;
  const Hooked hooked[4] = {
      {GameFilterStageOf, kFilterPrologueA, sizeof kFilterPrologueA, reinterpret_cast<uintptr_t>(&FilterValueToStage), 1},
      {GameFilterValueOf, kFilterPrologueB, sizeof kFilterPrologueB, reinterpret_cast<uintptr_t>(&StageToFilterValue), 1},
      {GameFilterTextId, kFilterPrologueA, sizeof kFilterPrologueA, reinterpret_cast<uintptr_t>(&FilterCodeFor), 2},
      {GameTextLookup, kFramePrologue, sizeof kFramePrologue, reinterpret_cast<uintptr_t>(&FilterRowFor), 3}};
  uintptr_t trampolines[5] = {};
  // Entry i takes thunk slot 512 + 64i and trampoline slot kTrampolineOffsets[i]; the thunk comes
  // first because the site's row jumps to it.
  for (size_t i = 0; i < std::size(hooked); ++i) {
    const uintptr_t thunk = BuildHookThunk(hooked[i].hook, hooked[i].arguments, kThunkBase + kSlotBytes * i, page);
    if (thunk == 0 || !BuildTrampoline(hooked[i].site, hooked[i].stock, hooked[i].length, thunk, &trampolines[i],
                                       kTrampolineOffsets[i], page, &rows[i]))
      return false;
  }
  // The picker takes no arguments, so its site jumps straight to this stub at 832.
  const uintptr_t pickerAt = reinterpret_cast<uintptr_t>(page + kPickerStubOffset);
  const std::vector<uint8_t> picker = BuildPickerStub(pickerAt, reinterpret_cast<uintptr_t>(&RandomPickHook));
  if (picker.empty()) return false;
  std::memcpy(page + kPickerStubOffset, picker.data(), picker.size());
  if (!BuildTrampoline(GameRandomPick, kFramePrologue, sizeof kFramePrologue, pickerAt, &trampolines[4],
                       kTrampolineOffsets[4], page, &rows[4]))
    return false;
  // Thunk slot 4, at 768, is reached by rewriting the host call at GameFilterAvailCall as E8 to
  // it.
  const uintptr_t availThunk =
      BuildHookThunk(reinterpret_cast<uintptr_t>(&StageAvailableHook), 1, kThunkBase + kSlotBytes * 4, page);
  if (availThunk == 0 ||
      !JumpRow(GameFilterAvailCall, vesk::kOpCall, availThunk, kAvailCall, sizeof kAvailCall, &rows[5]))
    return false;
  const uintptr_t listAt = reinterpret_cast<uintptr_t>(page + kListStubOffset);
  // The fall-through is the first byte past the 10 replaced bytes; the jne keeps the host's taken
  // target.
  const std::vector<uint8_t> list =
      BuildFilterListStub(listAt, reinterpret_cast<uintptr_t>(&FilterListHook), base + GameFilterListTaken,
                          base + GameFilterListSite + GameFilterListLength);
  if (list.empty() || list.size() > kSlotBytes) return false;
  std::memcpy(page + kListStubOffset, list.data(), list.size());
  if (!JumpRow(GameFilterListSite, vesk::kOpJump, listAt, kListSite, sizeof kListSite, &rows[6])) return false;

  // Set only after every slot and row is built; hooked functions are reached through their
  // trampolines, the other three at their plain entries.
  gHost.filterStageOf = At<decltype(gHost.filterStageOf)>(trampolines[0]);
  gHost.filterValueOf = At<decltype(gHost.filterValueOf)>(trampolines[1]);
  gHost.filterTextId = At<decltype(gHost.filterTextId)>(trampolines[2]);
  gHost.textLookup = At<decltype(gHost.textLookup)>(trampolines[3]);
  gHost.randomPick = At<decltype(gHost.randomPick)>(trampolines[4]);
  gHost.stageAvailable = At<decltype(gHost.stageAvailable)>(base + GameStageAvailable);
  gHost.filterAllStages = At<decltype(gHost.filterAllStages)>(base + GameFilterAllStages);
  gHost.filterTicked = At<decltype(gHost.filterTicked)>(base + GameFilterTicked);
  return true;
}

}  // namespace

bool InstallFilterHooks(const PartLog& log) {
  // Nothing is allocated when any site differs.
  if (!FilterSitesStock(gBindings.hostBase)) return false;
  auto* page = static_cast<uint8_t*>(vesk::AllocateLow(kPageBytes, PAGE_READWRITE));
  if (page == nullptr) return false;
  std::array<RandomRecord, kRecordCapacity> rows{};
  const HostCalls before = gHost;
  // FillPage runs first and its result is handed in; a false from FinishLowCode restores gHost
  // with nothing patched.
  if (!vesk::FinishLowCode(page, kPageBytes, FillPage(page, rows))) {
    gHost = before;
    return false;
  }
  const PatchRules rules{true, PatchTargets::FromHostBase};
  const PatchOutcome outcome =
      ApplyPatchTransaction<kSmallRecordWidth>(std::span<const RandomRecord>(rows.data(), kRandomRecords), rules);
  if (outcome.applied) {
    log(kApplied);
    return true;
  }
  // Every site is compared before any is written: a site that moved leaves no jump to the page.
  if (outcome.unexpected && outcome.written == 0) {
    gHost = before;
    vesk::FreeLow(page);
    return false;
  }
  // The page stays: once a jump stood, a host thread may have entered it.
  log(kRolledBack);
  return false;
}

// Requires the asset entries of kDnzResource and both kCrimsonResources to be marked with their
// types, and stages 43 and 44 to be in the stage list.
bool StagesReady(uintptr_t hostBase) {
  return PayloadResourceMarked(hostBase, kDnzResource, kDnzResourceType) &&
         PayloadResourceMarked(hostBase, kCrimsonResources[0], kCrimsonResourceType) &&
         PayloadResourceMarked(hostBase, kCrimsonResources[1], kCrimsonResourceType) &&
         StageListHoldsNewStages(hostBase);
}

void StartRandomStages() { StartPartThread(&RandomStagesMain); }

// Every exception is swallowed; with no game folder nothing runs and no log opens.
DWORD WINAPI RandomStagesMain(LPVOID) {
  try {
    const std::optional<std::string> folder = HostGameFolder();
    if (folder) RunRandomStages(*folder);
  } catch (...) {
  }
  return 0;
}

bool RunRandomStages(const std::string& gameFolder) {
  const PartLog log = PartLog::Open(gameFolder, kRandomLog);
  log(kFirstLine);
  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  if (!HostImageSupported(hostBase, kRandomStagesHostRule)) {
    log(kUnsupported);
    return false;
  }
  bool ready = false;
  // Up to 480 checks with 250 ms sleeps between them and none after the last: at most 479 sleeps,
  // about 120 seconds.
  for (uint32_t check = 1; check <= kReadyChecks && !ready; ++check) {
    ready = StagesReady(hostBase);
    if (!ready && check < kReadyChecks) vesk::Attendre(kReadyStepMs);
  }
  if (!ready) {
    log(kNotReady);
    return false;
  }
  // Bindings and the hook log come before the install because a hook may run as soon as its jump
  // is written.
  BindExports(hostBase);
  SetHookLog(log);
  if (!InstallFilterHooks(log)) {
    log(kRefused);
    return false;
  }
  log(kReady);
  log(gBindings.niveauxRandom != nullptr ? kVeskToolsFound : kVeskToolsMissing);
  return true;
}

}  // namespace TarnMaps::RandomStages
