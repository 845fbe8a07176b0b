/*
 * Runs the TITAN host initialiser around the shared opening and closing. Native sounds apply only
 * when TITAN_Sounds is on and Console_Audio is off. In that case each native binding that matches
 * a physical-sound spec row is copied into a static record array and redirected to it, and the
 * sound donor is installed. The initialiser then sets the barrel flags, runs the solid block, and
 * points the driver's globals at this host. It then installs the sync component, optionally resets
 * the root, and wakes the titan, whose result becomes the summary's kind text.
 */
#include "maps/extra_stages/init/titan_init.h"

#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/host_init.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages {
namespace {

using SolidFlagsFn = void(VESK_CDECL*)(uintptr_t solidList, uintptr_t node, uintptr_t maskA, uintptr_t maskB);
using NodeEnableFn = void(VESK_THISCALL*)(uintptr_t node, uintptr_t on);
using SetPositionFn = void(VESK_THISCALL*)(uintptr_t node, uintptr_t position);

constexpr char kTitanIdleOn[] = ", titan idle on";
constexpr char kTitanIdleOff[] = ", titan idle off";

// One record per spec row, in static storage, because redirected native bindings keep pointing
// into it. A later remap of the same row overwrites the record in place.
std::array<NativeBindingRecord, kTitanSoundRows> g_soundBindings = {};

// The PHYD row whose copy a record is redirected to: {name, w0, w2, sound, w4}.
NativeBindingRecord RowCopy(uint32_t row, const NativeBindingRecord& record, uint32_t bank) {
  // The row's name word is the first four bytes of that row in the spec table, at row *
  // kBindingRecordBytes.
  uint32_t rowName = 0;
  std::memcpy(&rowName, TableBytes(StageTable::TitanPhysicalSoundSpecs).data() + kBindingRecordBytes * row,
              sizeof rowName);
  // Keeps the record's first, third and fifth words. It puts the row name in the second position
  // and the remapped sound in the fourth.
  return {record.w0, rowName, record.w2, RemapTitanSound(record.w3, bank), record.w4};
}

// The native sounds run on the host's own chain only while the console audio is off.
bool NativeSoundsOn() {
  return GimmickSwitch(EsKey::Gimmicks_TITAN_Sounds) && !GimmickSwitch(EsKey::Gimmicks_Console_Audio);
}

void RemapNativeSounds(uintptr_t host) {
  const uint32_t bank = TitanSoundBank();
  const uint32_t count = RemapTitanBindings(host, bank);
  // Nothing is logged when no binding matched a row.
  if (count == 0) return;
  EsLogf("TITAN: %u native PHYD audio bindings remapped to PC stage %lu.", count, static_cast<unsigned long>(bank));
}

void InstallConsoleSounds(uintptr_t host) {
  TitanDonorState& donor = TitanDonor();
  const uint32_t owner = static_cast<uint32_t>(host);
  // When TITAN already owns an installed donor, the donor is only rebound to this host. Otherwise
  // InstallSoundDonor returns refusal text, or null on success.
  if (DonorOwnerNow() == DonorOwner::Titan && donor.installed) {
    donor.host = owner;
    donor.pending = 0;
  } else if (const char* refusal = InstallSoundDonor(TitanSoundBank())) {
    // On refusal, pending holds this host only while AZUCHI2 owns the donor, and is 0 otherwise.
    // The success line is skipped.
    donor.pending = DonorOwnerNow() == DonorOwner::Azuchi2 ? owner : 0;
    EsLogf("TITAN sounds: not installed (%s).", refusal);
    return;
  } else {
    donor.host = owner;
  }
  EsLogf("TITAN sounds: PS4 chain on (bank %lu, %lu sounds, %lu cues).", static_cast<unsigned long>(kTitanChainBank),
         static_cast<unsigned long>(kTitanSounds), static_cast<unsigned long>(kTitanCues));
}

void SetBarrelFlags(uintptr_t host) {
  const uintptr_t solids = host + kHostSolidList;
  for (const uint32_t index : kTitanBarrelNodes) {
    const uintptr_t node = NodeAt(host, index);
    if (node == 0) continue;
    // Clearing before setting means any bit in both masks ends up set. Unbound barrel nodes are
    // skipped.
    HostAt<SolidFlagsFn>(GameNodeFlagsClear)(solids, node, kBarrelClearA, 0);
    HostAt<SolidFlagsFn>(GameNodeFlagsSet)(solids, node, kBarrelSetA, 0);
  }
}

// The driver's globals now name this host; what they held for it before is dropped.
void TakeOverDriverState(uintptr_t host) {
  const uint32_t owner = static_cast<uint32_t>(host);
  // This host's actors are released before the globals change.
  ReleaseHostActors(host);
  TitanHost() = owner;
  TitanWagonTimer() = kWagonTimerOff;
  TitanWagonSide().exchange(kNoWagonSide);
  TitanSceneTriggers& triggers = SceneTriggers();
  // The phase-2 and idle triggers are cleared only when they named this host, so another host's
  // entries stay. The figure host is always taken over.
  if (triggers.phase2Host == owner) triggers.phase2Host = 0;
  if (triggers.idle.host == owner) triggers.idle = {};
  triggers.figureHost = owner;
  triggers.figureSpawn = 0;
}

void ResetRoot(uintptr_t host) {
  const uintptr_t node = NodeAt(host, kTitanRootNode);
  if (node == 0) return;
  float position[4];
  // Copies four floats from the node so the old position can be logged and the fourth component
  // kept.
  std::memcpy(position, reinterpret_cast<const void*>(node + kNodePosition), sizeof position);
  EsLogf("TITAN root reset: (%.2f, %.2f, %.2f) -> (0, 0, 0).", position[0], position[1], position[2]);
  const float origin[4] = {0.0f, 0.0f, 0.0f, position[3]};
  // Passes the address of the local origin array, which stays alive through the call.
  HostAt<SetPositionFn>(GameNodeSetPosition)(node, reinterpret_cast<uintptr_t>(origin));
}

const char* WakeTitan(uintptr_t host) {
  // Returns "idle off" with the switch off, with no root node, or when looping could not be
  // marked. The node is still enabled in that last case.
  if (!GimmickSwitch(EsKey::Gimmicks_TITAN_Titan)) return kTitanIdleOff;
  const uintptr_t node = NodeAt(host, kTitanRootNode);
  if (node == 0) return kTitanIdleOff;
  HostAt<NodeEnableFn>(GameNodeEnable)(node, 1);
  const bool looping = MarkAnimationLooping(vesk::HostPointer(EffectWord(node + kNodeAnimation)));
  return looping ? kTitanIdleOn : kTitanIdleOff;
}

}  // namespace

std::array<NativeBindingRecord, kTitanSoundRows>& TitanSoundBindings() { return g_soundBindings; }

uint32_t RemapTitanSound(uint32_t sound, uint32_t bank) {
  // Sounds outside the native TITAN set pass through unchanged. Native ones keep their
  // kSoundEventKeep bits and take bank << kSoundBankShift.
  if ((sound & kNativeTitanSoundMask) != kNativeTitanSounds) return sound;
  return (sound & kSoundEventKeep) | (bank << kSoundBankShift);
}

uint32_t RemapTitanBindings(uintptr_t host, uint32_t bank) {
  const NativeBindingList list = NativeBindingsOf(host, bank);
  uint32_t count = 0;
  // Walks the list from begin to end in steps of kBindingEntryBytes, so end must be begin plus a
  // whole number of entries.
  for (uint32_t entry = list.begin; entry != list.end; entry += kBindingEntryBytes) {
    const uintptr_t at = vesk::HostPointer(entry);
    NativeBindingRecord record;
    if (!ReadNativeBinding(at, record)) continue;
    // Returns kTitanSoundRows when no row matches. When two bindings match the same row, they
    // share one copy, and the later binding's values win.
    const uint32_t row = FirstBindingPattern(StageTable::TitanPhysicalSoundSpecs, kTitanSoundRows, record);
    if (row == kTitanSoundRows) continue;
    g_soundBindings[row] = RowCopy(row, record, bank);
    RedirectNativeBinding(at, EffectHostWord(&g_soundBindings[row]));
    // Counts only bindings that were actually redirected. Unreadable and unmatched entries do not
    // count.
    ++count;
  }
  return count;
}

void VESK_CDECL InitTitanHost(uintptr_t host) {
  // A null host returns before the opening.
  if (host == 0) return;
  const HostInitRun run = OpenHostInit(host, HostKind::Titan);
  BindHostBodies(host, kVariantTitan);
  PutEffectWord(host + offsetof(Ps4Host, stateBits), 0);
  PutEffectWord(host + offsetof(Ps4Host, word16C), 0);
  ConsoleAudioBlock(host, HostKind::Titan);
  if (NativeSoundsOn()) {
    RemapNativeSounds(host);
    InstallConsoleSounds(host);
  }
  if (GimmickSwitch(EsKey::Gimmicks_TITAN_BarrelCombo)) SetBarrelFlags(host);
  const char* solidText = SolidBlock(host, HostKind::Titan);
  // Runs after the solid block and before the sync component is installed, so the driver state
  // names this host by then.
  TakeOverDriverState(host);
  InstallTitanSyncComponent(host);
  if (EsSwitch(EsKey::Gimmicks_TITAN_RootReset)) ResetRoot(host);
  const char* titanText = WakeTitan(host);
  LogHostInitSummary(HostKind::Titan, run, titanText, solidText);
}

}  // namespace TarnMaps::ExtraStages
