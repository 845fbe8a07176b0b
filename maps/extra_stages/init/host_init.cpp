/*
 * Holds the steps every console-stage initialiser shares. OpenHostInit tallies the host's node
 * array and counts the host live on its first tagging. It then writes empty solid and body lists,
 * the body word and the tag, calls the host's solid init, and runs the kind's init ops when its
 * Init switch is on. ConsoleAudioBlock and SolidBlock are called by each kind's initialiser after
 * its own steps. The HostInitRun from the opening and the solid text feed the summary line.
 * Per-kind inputs come from kInitKinds, indexed by the HostKind value.
 */
#include "maps/extra_stages/init/host_init.h"

#include <cstddef>
#include <cstdio>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/host/host_kinds.h"
#include "maps/extra_stages/init/component_slots.h"
#include "maps/extra_stages/installer/install_state.h"

namespace TarnMaps::ExtraStages {
namespace {

using SolidInitFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t nodeArray);

// Indexed by static_cast<size_t>(kind), so the rows must stay in HostKind order. The second value
// is the binding kind, 0 to 2.
constexpr HostInitKind kInitKinds[kHostKinds] = {
    {AudioProfile::Titan, 0, EsKey::Gimmicks_TITAN_Init, EsKey::Gimmicks_TITAN_Solid},
    {AudioProfile::Azuchi1, 1, EsKey::Gimmicks_AZUCHI1_Init, EsKey::Gimmicks_AZUCHI1_Solid},
    {AudioProfile::Fireworks, 2, EsKey::Gimmicks_FIREWORKS_Init, EsKey::Gimmicks_FIREWORKS_Solid},
};

// Summary suffixes. Each starts with a comma or a space because it is appended directly after the
// op counts.
constexpr char kSolidOn[] = ", solid objects on";
constexpr char kSolidBusy[] = ", solid objects: slot busy";
constexpr char kSolidNoSlot[] = ", solid objects: no slot";
constexpr char kOpsOff[] = " (init ops off)";

uintptr_t Field(uintptr_t host, size_t offset) { return host + offset; }

void TallyNodes(uintptr_t host, HostInitRun& run) {
  const uint32_t array = EffectWord(Field(host, offsetof(Ps4Host, nodeArray)));
  const uint32_t count = EffectWord(Field(host, offsetof(Ps4Host, nodeCount)));
  // With a null array or a count of kNodeCountLimit or more, run stays at 0 bound of 0 total.
  if (array == 0 || count >= kNodeCountLimit) return;
  run.total = count;
  for (uint32_t i = 0; i < count; ++i) {
    // Each non-zero 32-bit entry counts as bound. For example, entries {p, 0, q} give 2/3.
    if (EffectWord(vesk::HostPointer(array) + 4 * uintptr_t{i}) != 0) ++run.bound;
  }
}

// Empty solid list (both links at itself, count 0), empty body list (begin = end = its
// own address, no owner), body word 9, and the tag.
void MakeHostLive(uintptr_t host) {
  // Both links of the list head point at the head itself and its count is 0, which makes an empty
  // list.
  const uint32_t solids = static_cast<uint32_t>(Field(host, offsetof(Ps4Host, solidList)));
  PutEffectWord(Field(host, offsetof(Ps4Host, solidList)), solids);
  PutEffectWord(Field(host, offsetof(Ps4Host, solidList) + 4), solids);
  PutEffectWord(Field(host, offsetof(Ps4Host, solidList) + 8), 0);
  // Begin and end both hold the field's own address, so the body list reads as empty.
  const uint32_t bodies = static_cast<uint32_t>(Field(host, offsetof(Ps4Host, bodiesBegin)));
  PutEffectWord(Field(host, offsetof(Ps4Host, bodiesBegin)), bodies);
  PutEffectWord(Field(host, offsetof(Ps4Host, bodiesEnd)), bodies);
  PutEffectWord(Field(host, offsetof(Ps4Host, bodiesOwner)), 0);
  PutEffectWord(Field(host, offsetof(Ps4Host, bodyCount)), kOpenBodyWord);
  PutEffectWord(Field(host, offsetof(Ps4Host, tag)), kPs4HostTag);
}

}  // namespace

const HostInitKind& HostInitKindOf(HostKind kind) { return kInitKinds[static_cast<size_t>(kind)]; }

HostInitRun OpenHostInit(uintptr_t host, HostKind kind) {
  HostInitRun run;
  TallyNodes(host, run);
  // The tag is checked before MakeHostLive writes it, so re-initialising an already tagged host
  // does not count it live again.
  if (EffectWord(Field(host, offsetof(Ps4Host, tag))) != kPs4HostTag) LiveHostAdded();
  MakeHostLive(host);
  // The host's solid init runs on the freshly emptied solid list, with the address of the
  // node-array field and not the array itself.
  vesk::HostFunction<SolidInitFn>(HostBase() + GameSolidInit)(Field(host, offsetof(Ps4Host, solidList)),
                                                               Field(host, offsetof(Ps4Host, nodeArray)));
  // opsRan stays false when the switch is off, and the summary then adds " (init ops off)".
  if (GimmickSwitch(HostInitKindOf(kind).init)) {
    RunInitOps(host, HostSpecOf(kind), run.counters);
    run.opsRan = true;
  }
  return run;
}

void ConsoleAudioBlock(uintptr_t host, HostKind kind) {
  const HostInitKind& row = HostInitKindOf(kind);
  const uint32_t owner = static_cast<uint32_t>(host);
  // The console-audio host word is set only with Console_Audio on. The chain is adopted either
  // way, and the records are bound only when the profile's sounds are on.
  if (GimmickSwitch(EsKey::Gimmicks_Console_Audio)) SetConsoleAudioHost(row.profile, owner);
  AdoptConsoleChain(row.profile, owner);
  if (ProfileSoundsOn(row.profile)) BindConsoleRecords(host, row.bindingKind);
}

const char* SolidBlock(uintptr_t host, HostKind kind) {
  if (!GimmickSwitch(HostInitKindOf(kind).solid)) return "";
  // The slot index is read from the host global at GameSolidSlot. Missing and Busy return their
  // text without writing anything.
  const SlotLookup lookup = FindComponentSlot(host, EffectWord(HostBase() + GameSolidSlot), SlotRule::Solid);
  if (lookup.answer == SlotAnswer::Missing) return kSolidNoSlot;
  if (lookup.answer == SlotAnswer::Busy) return kSolidBusy;
  // The free slot receives the address of the host's solid list.
  PutEffectWord(lookup.slot, static_cast<uint32_t>(Field(host, offsetof(Ps4Host, solidList))));
  return kSolidOn;
}

std::string HostInitSummary(HostKind kind, const HostInitRun& run, const char* kindText, const char* solidText) {
  // 240 bytes, so snprintf truncates a longer line to 239 characters plus the terminator.
  char line[kInitSummaryMax + 1];
  const auto n = [&run](InitOpKind op) { return run.counters[static_cast<size_t>(op)]; };
  std::snprintf(line, sizeof line,
                "%s init: %u/%u PS4 nodes bound, manager on, ops show %u coll %u sleep %u wake %u flags %u clear %u "
                "enable %u anim %u%s%s%s.",
                HostSpecOf(kind).name, run.bound, run.total, n(InitOpKind::Show), n(InitOpKind::Collision),
                n(InitOpKind::Sleep), n(InitOpKind::Wake), n(InitOpKind::FlagsSet), n(InitOpKind::FlagsClear),
                n(InitOpKind::Enable), n(InitOpKind::Anim), run.opsRan ? "" : kOpsOff, kindText, solidText);
  return line;
}

void LogHostInitSummary(HostKind kind, const HostInitRun& run, const char* kindText, const char* solidText) {
  EsLog(HostInitSummary(kind, run, kindText, solidText).c_str());
}

}  // namespace TarnMaps::ExtraStages
