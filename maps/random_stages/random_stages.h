// The RandomStages part of Tarn-Maps: the host's Random Filter screen and random stage
// pick take in the seven added stages. Seven host places are hooked (three filter
// translations, the text lookup, the picker, one availability call and the filter-list
// loop); whether an added stage may come up is asked of VeskTools and, for the console
// stages, of the extra-stage part, at every call.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "maps/frame/part_helpers.h"
#include "maps/frame/patch_record.h"

namespace TarnMaps::RandomStages {

inline constexpr char kRandomLog[] = "Tarn-RandomStages.log";

inline constexpr size_t kRandomCount = 7;
// Log order: Danger Zone, The Crimson, its second tile, Azuchi 1 and 2, Fireworks, Titan.
inline constexpr std::array<uint32_t, kRandomCount> RandomStageIds = {43, 44, 45, 23, 32, 18, 28};
inline constexpr std::array<uint32_t, kRandomCount> RandomFilterValues = {1360, 1381, 1382, 1383, 1384, 1385, 1386};
extern const wchar_t* const RandomFilterNames[kRandomCount];
inline constexpr uint32_t kFilterTextBase = 0x7F430000;

// ---- host things (offsets from the host base)
inline constexpr uint32_t GameFilterStageOf = 0x2314A0;
inline constexpr uint32_t GameFilterValueOf = 0x2317D0;
inline constexpr uint32_t GameFilterTextId = 0x230F70;
inline constexpr uint32_t GameTextLookup = 0x745BA0;
inline constexpr uint32_t GameRandomPick = 0x67DDD0;
inline constexpr uint32_t GameFilterAvailCall = 0x231DF6;
inline constexpr uint32_t GameStageAvailable = 0x686670;
inline constexpr uint32_t GameFilterListSite = 0x729B6F;
inline constexpr uint32_t GameFilterListTaken = 0x729C3B;
inline constexpr uint32_t GameFilterListLength = 10;
inline constexpr uint32_t GameFilterCheckedSite = 0x72A205;
inline constexpr uint32_t GameRandomAllowed = 0x207ECF8;
inline constexpr uint32_t GameFilterAllStages = 0x7296C0;
inline constexpr uint32_t GameFilterTicked = 0x681300;
inline constexpr uint32_t kFilterObjectWord = 0x80;
inline constexpr uint32_t kFilterObjectSkip = 0x84;

// ---- the page
inline constexpr size_t kPageBytes = 4096;
inline constexpr size_t kSlotBytes = 64;
inline constexpr size_t kTrampolineOffsets[5] = {0, 64, 128, 192, 320};  // stage, value, text id, lookup, picker
inline constexpr size_t kListStubOffset = 256;
inline constexpr size_t kThunkBase = 512;  // value→stage, stage→value, text id, lookup, availability
inline constexpr size_t kPickerStubOffset = 832;

inline constexpr size_t kRandomRecords = 7;
inline constexpr size_t kRecordCapacity = 8;
using RandomRecord = PatchRecord<kSmallRecordWidth>;

// The waits before the install.
inline constexpr uint32_t kReadyChecks = 480;
inline constexpr DWORD kReadyStepMs = 250;
inline constexpr uint32_t kDnzResource = 22738;
inline constexpr uint32_t kCrimsonResources[2] = {22710, 22724};
inline constexpr uint32_t kDnzResourceType = 43;
inline constexpr uint32_t kCrimsonResourceType = 27;
inline constexpr uint8_t kMinStageCount = 27;
inline constexpr uint8_t kMaxStageCount = 40;

// ---- bindings: set once by the part thread before the hooks exist

using NiveauxRandomFn = int (*)();
using ExtraStateFn = int32_t (*)();
using HostReadyFn = int32_t (*)(uint32_t);

struct Bindings {
  NiveauxRandomFn niveauxRandom = nullptr;  // VeskTools_NiveauxRandom
  ExtraStateFn extraStagesState = nullptr;
  HostReadyFn extraStagesHostReady = nullptr;
  uintptr_t hostBase = 0;
};

// The host functions the hooks go on to (cdecl; the caller removes the arguments): the
// trampolines of the hooked ones, the plain host entries of the others.
struct HostCalls {
  uint32_t (*filterStageOf)(uint32_t value) = nullptr;
  uint32_t (*filterValueOf)(uint32_t stage) = nullptr;
  uint32_t (*filterTextId)(uint32_t value, uint32_t flag) = nullptr;
  uintptr_t (*textLookup)(uint32_t first, uint32_t textId, uint32_t third) = nullptr;
  uint32_t (*randomPick)() = nullptr;
  uint32_t (*stageAvailable)(uint32_t stage) = nullptr;
  uint8_t (*filterAllStages)() = nullptr;
  uint8_t (*filterTicked)(uint32_t word, uint32_t stage) = nullptr;
};

Bindings& BoundExports();
HostCalls& Host();
// The part log the hooks write the mask line to.
void SetHookLog(const PartLog& log);

// Looks the three exports up once: VeskTools_NiveauxRandom in "VeskTools.asi", the two
// extra-stage answers in this module.
void BindExports(uintptr_t hostBase);

// ---- rules

// The allowed rule for one stage id.
bool StageAllowed(uint32_t stage);
// Bit k: the allowed rule for RandomStageIds[k].
uint32_t AllowedMask();
std::string AllowedMaskLine(uint32_t mask);
// Logs the mask when it differs from the last logged one (all bits set at start).
void LogAllowedMask();
// The last logged mask back to its start value.
void ResetLoggedMask();

// ---- hooks
uint32_t FilterValueToStage(uint32_t value);
uint32_t StageToFilterValue(uint32_t stage);
uint32_t FilterCodeFor(uint32_t value, uint32_t flag);
uintptr_t FilterRowFor(uint32_t first, uint32_t textId, uint32_t third);
uint32_t StageAvailableHook(uint32_t stage);
uint32_t RandomPickHook();
uint32_t FilterListHook(uintptr_t filterObject);

// ---- install


// One trampoline in the page slot and its patch row: the site (a host offset) with its
// stock bytes; when the host holds another plug-in's E9 instead, that jump is chained.
bool BuildTrampoline(uint32_t siteOffset, const uint8_t* stock, uint32_t length, uintptr_t hookEntry,
                     uintptr_t* trampoline, size_t slot, uint8_t* page, RandomRecord* row);
// The thunk of a hook with 0..3 stack arguments, laid at slot; its address, or 0.
uintptr_t BuildHookThunk(uintptr_t hook, size_t arguments, size_t slot, uint8_t* page);

// True when every site holds what the install expects (the text lookup stock or
// starting with E9).
bool FilterSitesStock(uintptr_t hostBase);
bool InstallFilterHooks(const PartLog& log);

// ---- the part thread
void StartRandomStages();
DWORD WINAPI RandomStagesMain(LPVOID);
// The wait for Danger Zone and Crimson, as one check.
bool StagesReady(uintptr_t hostBase);
bool RunRandomStages(const std::string& gameFolder);

}  // namespace TarnMaps::RandomStages
