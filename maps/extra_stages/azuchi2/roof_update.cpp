/*
 * Runs the AZUCHI2 roof host's per-frame work before the host's own update, and releases the
 * roof's state before the host's own teardown, both through g_slots. UpdateRoof runs, in order,
 * the sound, torch, sky, tile, wall-sound and bird steps, then the spectator and fall switches to
 * the courtyard, then the two reapplies. SwitchToCourtyard and RefreshBodies are the moves into
 * the courtyard that these steps share. g_sky holds the millisecond timers that space out sky
 * reads, petal-field logs and petal-field creation tries.
 */
#include "maps/extra_stages/azuchi2/roof_update.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/azuchi2/roof_sky.h"
#include "maps/extra_stages/azuchi2/roof_sounds.h"
#include "maps/extra_stages/azuchi2/roof_torches.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/lifecycle/host_lifecycle.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);
using BoundSoundFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t a, uintptr_t b);
using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t one, uintptr_t zero);
using NodeMotionFn = void(VESK_CDECL*)(uintptr_t node, uintptr_t a, uintptr_t b, uintptr_t c, float time);
using SceneFn = uint32_t(VESK_CDECL*)();
using SceneResetFn = void(VESK_CDECL*)();
using ScenePostFn = uint8_t(VESK_CDECL*)(uintptr_t scene, uintptr_t context, uintptr_t a, uintptr_t b);
using CameraFn = uint32_t(VESK_CDECL*)();
using CameraPoseFn = bool(VESK_CDECL*)(uintptr_t camera, uintptr_t a, uintptr_t b);
using LookupFn = uint32_t(VESK_CDECL*)(uintptr_t node);

constexpr uint32_t kBirdSound = 0x40200009;
constexpr float kBirdSoundBelow = 0.05f;
constexpr float kShortFlightBelow = 0.2f, kLongFlightBelow = 0.4f;
constexpr uint32_t kShortFlight = 5, kLongFlight = 10, kBirdRest = 0;
constexpr uint32_t kAnimMotionObject = 0x9C;
constexpr uint32_t kMotionRunning = 0x04;
constexpr uint32_t kFirstBankNode = 385, kLastBankNode = 389;
constexpr uint32_t kCameraViews[] = {1, 2, 3};
constexpr uint32_t kCameraPoseFloats = 16;  // what the pose writes is not known: room for a 4x4 each

// The sky and petal rhythms, in milliseconds.
constexpr DWORD kSkyReadEvery = 1000;
constexpr DWORD kFieldLogApart = 4001;
constexpr uint32_t kFieldLogMax = 12;
constexpr DWORD kFieldTryApart = 2001;

// The host's own update and teardown, run after the roof steps. g_slots points here unless the
// test hook swaps it.
const Azuchi2HostSlots kHostSlots = {&HostUpdate, &HostTeardown};
const Azuchi2HostSlots* g_slots = &kHostSlots;

struct SkyClock {
  bool read = false;
  DWORD lastRead = 0;
  bool logged = false;
  DWORD lastLog = 0;
  uint32_t logs = 0;
  bool tried = false;
  DWORD lastTry = 0;
};
SkyClock g_sky;

uint32_t Word(uintptr_t address) { return EffectWord(address); }
uintptr_t Pointer(uintptr_t address) { return vesk::HostPointer(Word(address)); }
uint32_t Level(uintptr_t host) { return Word(host + kRoofLevel); }
uint32_t Owner(uintptr_t host) { return static_cast<uint32_t>(host); }
// Unsigned subtraction keeps the test correct across a GetTickCount wrap. For example, last
// 0xFFFFFF00 and now 0x100 give 0x200, which is 512 ms.
bool Due(bool done, DWORD last, DWORD now, DWORD apart) { return !done || now - last >= apart; }

void Show(uintptr_t host, uintptr_t node, uint32_t visible) {
  if (const uintptr_t render = Pointer(node + kNodeRenderObject); render != 0) {
    HostAt<NodeShowFn>(GameNodeShow)(render, visible, host + kHostDisplay);
  }
}

// ---- the sky, the petals and the petal field

void SkySteps(uintptr_t host) {
  // Any sky entry may be missing and is then skipped. Petals and field follow run each update, but
  // only in the courtyard. The settings are read at most once a second, and the petal-field log is
  // written at most every 4001 ms and twelve times in all. Creation of a missing field is retried
  // every 2001 ms.
  const Azuchi2SkyEntries& sky = BuiltAzuchi2SkyEntries();
  const bool courtyard = Level(host) == kLevelCourtyard;
  if (courtyard && sky.ambientPetals != nullptr) sky.ambientPetals(host);
  if (courtyard && GimmickSwitch(EsKey::Gimmicks_AZUCHI2_FieldFollow) && sky.fieldFollow != nullptr) {
    sky.fieldFollow(host);
  }
  const DWORD now = GetTickCount();
  if (sky.readSkySettings != nullptr && Due(g_sky.read, g_sky.lastRead, now, kSkyReadEvery)) {
    sky.readSkySettings();
    g_sky.read = true, g_sky.lastRead = now;
  }
  if (sky.ownsPetalField != nullptr && sky.ownsPetalField(host) && sky.logPetalField != nullptr &&
      g_sky.logs < kFieldLogMax && Due(g_sky.logged, g_sky.lastLog, now, kFieldLogApart)) {
    sky.logPetalField(host, "cour");
    ++g_sky.logs, g_sky.logged = true, g_sky.lastLog = now;
  }
  const bool fieldMissing = sky.petalFieldExists == nullptr || !sky.petalFieldExists();
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI2_PetalField) && fieldMissing && sky.createPetalField != nullptr &&
      HostTagged(host) && courtyard && Due(g_sky.tried, g_sky.lastTry, now, kFieldTryApart)) {
    sky.createPetalField(host);
    g_sky.tried = true, g_sky.lastTry = now;
  }
}

// ---- touched tiles break

void BreakTiles(uintptr_t host) {
  // Cell c's intact tile is node 6 + c, and its broken tile is node 6 + kTileCells + c. A cell
  // whose nodes are missing stays touched and is tried again each update.
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Tiles)) return;
  Azuchi2TileRecord* record = FindTileRecord(host);
  if (record == nullptr) return;
  constexpr uint32_t kFirstTile = 6;
  for (uint32_t cell = 0; cell < kTileCells; ++cell) {
    if (record->touched[cell] == 0 || record->broken[cell] != 0) continue;
    const uintptr_t intact = NodeAt(host, kFirstTile + cell);
    const uintptr_t broken = NodeAt(host, kFirstTile + kTileCells + cell);
    if (intact == 0 || broken == 0) continue;
    if (Azuchi2Answers::Azuchi2AudioOwner(host)) HostAt<BoundSoundFn>(GameNodeBoundSound)(intact, 0, 1);
    Show(host, intact, 0);
    Show(host, broken, 1);
    record->broken[cell] = 1;
  }
}

// ---- the wall sound waits for the AZUCHI2 bank

void WallSound(uintptr_t host) {
  // The sound waits one update at a time until this host owns the audio. The count is
  // pre-incremented, so with a limit of N the sound is dropped on the Nth update without audio.
  Azuchi2FallRecord* record = FindFallRecord(host);
  if (record == nullptr || record->wallSoundPending == 0) return;
  if (Azuchi2Answers::Azuchi2AudioOwner(host)) {
    HostAt<NodeSoundFn>(GameNodeSound)(kWallSound, vesk::HostPointer(record->brokenWallNode), 1, 0);
    PlaySoundCue(kWallCue);
    record->wallSoundPending = 0;
    EsLogf("AZUCHI2 wall sound played after %u frame(s).", record->framesWaited);
    return;
  }
  if (++record->framesWaited < kWallSoundWaitMax) return;
  record->wallSoundPending = 0;
  EsLog("AZUCHI2 wall sound dropped: bank not ready after 90 frames.");
}

// ---- idle birds

bool MotionEnded(uintptr_t animation) {
  // A missing motion object counts as not ended, so such a bird is never restarted.
  const uintptr_t motion = Pointer(animation + kAnimMotionObject);
  return motion != 0 && Word(motion + kMotionRunning) == 0;
}

void Birds(uintptr_t host) {
  // A bird whose motion has ended is restarted from one draw through BirdMotion. A second draw
  // under kBirdSoundBelow plays its call, and both draws are taken even when this host does not
  // own the audio.
  if (!HostTagged(host) || !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Birds)) return;
  for (uint32_t number : kBirdNodes) {
    const uintptr_t node = NodeAt(host, number);
    const uintptr_t animation = node != 0 ? Pointer(node + kNodeAnimation) : 0;
    if (animation == 0 || !MotionEnded(animation)) continue;
    HostAt<NodeMotionFn>(GameNodeMotion)(node, BirdMotion(Azuchi2Draw(GameRngCallB)), 0, 0, 0.0f);
    const float r = Azuchi2Draw(GameRngCallB);
    if (r >= 0.0f && r < kBirdSoundBelow && Azuchi2Answers::Azuchi2AudioOwner(host)) {
      HostAt<NodeSoundFn>(GameNodeSound)(kBirdSound, node, 1, 0);
    }
  }
}

// ---- a spectator follows the fall scenes into the courtyard

bool OnAzuchi2() { return HostAt<SceneFn>(GameCurrentStage)() == kAzuchi2StageId; }

void SpectatorCourtyard(uintptr_t host, const Azuchi2Answers::Azuchi2SceneFacts& facts) {
  // In received-state mode on the roof, the host is switched to the courtyard when the scene is
  // the installed fall scene or one of the spectator scenes. The fall scene also selects the
  // courtyard variant. After the switch the level reads courtyard, so this happens once per fall.
  if (!HostTagged(host) || !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Fall) || !facts.consoleScenes ||
      Level(host) != kLevelRoof || !ReceivedStateMode() || !OnAzuchi2()) {
    return;
  }
  const uint32_t scene = HostAt<SceneFn>(GameCurrentScene)();
  const bool fallScene = scene == kFallScene && facts.fallSceneInstalled;
  if (!fallScene && std::find(std::begin(kSpectatorScenes), std::end(kSpectatorScenes), scene) ==
                        std::end(kSpectatorScenes)) {
    return;
  }
  SwitchToCourtyard(host);
  if (fallScene) SelectStageVariant(host, kCourtyardVariant);
  EsLogf("AZUCHI2 spectator: courtyard on scene 0x%lX.", static_cast<unsigned long>(scene));
}

// ---- the fall into the courtyard

// A refused fall scene leaves the fighters on the roof: the roof comes back as the init
// left it.
void RestoreRoof(uintptr_t host) {
  AddFallRecord(host);
  ResetTileRecord(host);
  AddTorchRecord(host);
  PutEffectWord(host + kRoofLevel, kLevelRoof);
  RefreshBodies(host, false);
  RunAzuchi2InitOps(host);
}

void Fall(uintptr_t host, const Azuchi2Answers::Azuchi2SceneFacts& facts) {
  if (!HostTagged(host)) return;
  auto* word = reinterpret_cast<std::atomic<uint32_t>*>(host + kRoofFalling);
  // The exchange consumes each request even when a later check rejects it, and only the values 0
  // and 1 go on. The fall scene is posted with players p ^ 1 and p, where p is the low bit of the
  // last-player word. A refusal restores the roof.
  const uint32_t falling = word->exchange(kNoFallingPlayer);
  if (falling > 1 || !facts.fallSceneInstalled || !facts.consoleScenes ||
      !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Fall) || Level(host) != kLevelRoof || !OnAzuchi2()) {
    return;
  }
  HostAt<SceneResetFn>(GameSceneReset)();
  const uint32_t p = Word(host + kRoofLastPlayer) & 1u;
  SwitchToCourtyard(host);
  const bool accepted =
      HostAt<ScenePostFn>(GameScenePost)(kFallScene, HostBase() + GameSceneContext, p ^ 1u, p) != 0;
  if (!accepted) RestoreRoof(host);
  EsLogf("AZUCHI2 fall: scene 0x%lX, player %ld, %s.", static_cast<unsigned long>(kFallScene),
         static_cast<long>(falling), accepted ? "accepted" : "refused; roof restored");
}

// ---- the re-applies

void PendingReapply(uintptr_t host) {
  std::vector<uint32_t>& pending = Azuchi2ReapplyPending();
  // One call erases every pending entry for the host, so duplicate entries lead to a single
  // reapply.
  if (std::erase(pending, Owner(host)) == 0) return;
  Azuchi2ReapplyScene(host, false);
}

// A replay camera below the courtyard floor has the host put the courtyard back.
void CameraReapply(uintptr_t host) {
  const uint32_t view = Word(HostBase() + GameViewMode);
  if (!HostTagged(host) || std::find(std::begin(kCameraViews), std::end(kCameraViews), view) == std::end(kCameraViews)) {
    return;
  }
  float a[kCameraPoseFloats] = {}, b[kCameraPoseFloats] = {};
  const uint32_t camera = HostAt<CameraFn>(GameCameraCurrent)();
  // The pose call must succeed, the level must be courtyard, and the second float must be below
  // kCameraBelowCourtyard. A NaN height fails that last test.
  if (!HostAt<CameraPoseFn>(GameViewCameraPose)(camera, reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b)) ||
      Level(host) != kLevelCourtyard || !(a[1] < kCameraBelowCourtyard)) {
    return;
  }
  ApplyLevelOps(host, kLevelCourtyard);
  RefreshBodies(host, true);
}

void UpdateRoof(uintptr_t host) {
  // The scene facts are read once and shared. SpectatorCourtyard runs before Fall, so after a
  // spectator switch Fall sees the courtyard and only clears the falling word.
  Azuchi2SoundStep(host);
  Azuchi2TorchStep(host);
  SkySteps(host);
  BreakTiles(host);
  WallSound(host);
  Birds(host);
  const Azuchi2Answers::Azuchi2SceneFacts facts = Azuchi2Answers::Azuchi2SceneFactsNow();
  SpectatorCourtyard(host, facts);
  Fall(host, facts);
  PendingReapply(host);
  CameraReapply(host);
}

void LogEffectBanks(uintptr_t host) {
  std::string line = "AZUCHI2 effect banks:";
  for (uint32_t number = kFirstBankNode; number <= kLastBankNode; ++number) {
    const uintptr_t node = NodeAt(host, number);
    const uint32_t model = node != 0 ? HostAt<LookupFn>(GameNodeLookup)(node) : 0;
    char part[32];
    std::snprintf(part, sizeof part, " %d=%08lx", static_cast<int>(number), static_cast<unsigned long>(model));
    line += part;
  }
  EsLog(line.c_str());
}

void LeaveRoof(uintptr_t host) {
  // The sound slots are given back only when this host is the one that installed them.
  const Azuchi2SkyEntries& sky = BuiltAzuchi2SkyEntries();
  if (sky.releasePetalField != nullptr) sky.releasePetalField(host);
  std::erase(Azuchi2ReapplyPending(), Owner(host));
  DropFallRecord(host);
  Azuchi2Answers::DestroyRoofDust(host);
  std::erase_if(Azuchi2TileRecords(), [host](const Azuchi2TileRecord& r) { return r.host == Owner(host); });
  DropTorchRecord(host);
  if (sky.destroyBlossoms != nullptr) sky.destroyBlossoms(host);
  const Azuchi2SoundSet& set = Azuchi2Sounds();
  if (set.installed && set.host == Owner(host)) RestoreAzuchi2SoundSlots();
}

}  // namespace

uint32_t BirdMotion(float r) {
  // Draws in [0, 0.2) give kShortFlight, draws in [0.2, 0.4) give kLongFlight, and anything else,
  // NaN included, gives kBirdRest. For example, r = 0.3 gives 10.
  if (r >= 0.0f && r < kShortFlightBelow) return kShortFlight;
  if (r >= kShortFlightBelow && r < kLongFlightBelow) return kLongFlight;
  return kBirdRest;
}

void SwitchToCourtyard(uintptr_t host) {
  if (host == 0) return;
  // The level is written before the ops, so every later step sees the courtyard. The flame
  // refresh, the petals and the petal field run at once here, outside the conditions and timers of
  // the torch step and SkySteps.
  PutEffectWord(host + kRoofLevel, kLevelCourtyard);
  const uint32_t applied = ApplyLevelOps(host, kLevelCourtyard);
  RefreshBodies(host, true);
  TorchFlameRefresh(host);
  LogEffectBanks(host);
  const Azuchi2SkyEntries& sky = BuiltAzuchi2SkyEntries();
  if (sky.ambientPetals != nullptr) sky.ambientPetals(host);
  if (sky.createPetalField != nullptr) sky.createPetalField(host);
  EsLogf("AZUCHI2 courtyard: %u PS4 visual/physics ops, roof disabled, courtyard enabled.", applied);
}

void RefreshBodies(uintptr_t host, bool active) {
  const uint32_t begin = Word(host + offsetof(Ps4Host, bodiesBegin));
  // Acts only on a body list of exactly kAzuchi2BodyListBytes. An entry is enabled only when
  // active is true and its node has a render object, so passing false disables every body.
  if (begin == 0 || Word(host + offsetof(Ps4Host, bodiesEnd)) - begin != kAzuchi2BodyListBytes) return;
  for (uint32_t body = 0; body < kAzuchi2Bodies; ++body) {
    const uintptr_t entry = vesk::HostPointer(begin) + kBodyBytes * body;
    // The entry names its node as the host's body attach left it: read guardedly.
    const uintptr_t node = Pointer(entry + kBodyNode);
    const bool on = active && node != 0 && vesk::GuardedLoadU32(node + kNodeRenderObject) != 0;
    *reinterpret_cast<uint8_t*>(entry + kBodyEnabled) = on ? 1 : 0;
  }
}

void VESK_THISCALL UpdateAzuchi2(uintptr_t host, float step) {
  // The roof steps run before the host's own update, and a null host is still passed on to it.
  if (host != 0) UpdateRoof(host);
  g_slots->update(host, step);
}

void VESK_THISCALL TeardownAzuchi2(uintptr_t host) {
  if (host != 0) LeaveRoof(host);
  g_slots->teardown(host);
}

void SetAzuchi2HostSlotsForTest(const Azuchi2HostSlots* slots) { g_slots = slots != nullptr ? slots : &kHostSlots; }

}  // namespace TarnMaps::ExtraStages
