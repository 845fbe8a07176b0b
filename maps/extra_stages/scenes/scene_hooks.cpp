/*
 * Supplies the handlers the scene installer writes into the host: two script commands that post a
 * chained scene, a wagon command, and a landing slot. Each reads installer state through accessors
 * (registered count, chained scenes, kept slot, wagon continuation), so each does nothing of its
 * own until InstallScenes has set that state. The wagon and landing handlers otherwise pass the
 * call to the handler they displaced.
 */
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/scenes/console_scenes.h"

namespace TarnMaps::ExtraStages {
namespace {

using QueryFn = uint32_t(VESK_CDECL*)();
using ScenePostFn = uint8_t(VESK_CDECL*)(uintptr_t scene, uintptr_t context, uintptr_t a, uintptr_t b);
using CommandFn = uint32_t(VESK_FASTCALL*)(uintptr_t command);
using LandingFn = bool(VESK_THISCALL*)(uintptr_t self, uintptr_t position, uintptr_t angle);

// Copied byte for byte into the caller's position buffer, so that buffer must hold at least 16
// bytes.
constexpr float kLandingPosition[4] = {0.0f, 1.0f, 1.0f, 0.0f};
constexpr uint32_t kCommandSecondWord = 4;

// A zero count means nothing was registered or the install was reset, so every check built on this
// treats scenes as absent.
bool ScenesInstalled() { return RegisteredSceneCount() != 0; }
uint32_t CurrentScene() { return HostAt<QueryFn>(GameCurrentScene)(); }

bool TitanHostTagged() {
  const uint32_t host = TitanHost();
  // A zero host short-circuits before any memory is read.
  return host != 0 && EffectWord(vesk::HostPointer(host) + offsetof(Ps4Host, tag)) == kPs4HostTag;
}

// The scene command 0x0BD40002 of the TITAN wagon scene, on the TITAN stage while that
// scene runs.
bool BreaksWagon(uintptr_t command) {
  // The cheap checks run first; a zero continuation means the wagon hook was never installed.
  if (!GimmickSwitch(EsKey::Gimmicks_TITAN_Wagon) || WagonContinuation() == 0 || !ScenesInstalled() ||
      command == 0) {
    return false;
  }
  // A null record ends the test before it is dereferenced.
  const uint32_t record = EffectWord(command + kCommandRecord);
  return record != 0 && EffectWord(vesk::HostPointer(record) + kCommandSecondWord) == kWagonSceneCommand &&
         TitanHostTagged() && HostAt<QueryFn>(GameCurrentStage)() == StageIdOf(ConsoleStage::Titan) &&
         CurrentScene() == kWagonScene;
}

}  // namespace

// Scene n is 0 or 1, since ChainedScene returns 0 for anything else. Nothing is posted when the
// scene is unset or the context has no sequence record; the host's answer is only logged.
void PostChainedScene(uint32_t n, uintptr_t context) {
  const uint32_t scene = ChainedScene(n);
  if (scene == 0) return;
  const uint32_t sequence = SequenceRecord(context);
  if (sequence == 0) return;
  const uintptr_t record = vesk::HostPointer(sequence);
  const uint32_t first = EffectWord(record + kSequenceFirstPlayer);
  const uint32_t second = EffectWord(record + kSequenceSecondPlayer);
  const bool accepted = HostAt<ScenePostFn>(GameScenePost)(scene, HostBase() + GameSceneContext, first, second) != 0;
  EsLogf("Scenes: script posts scene 0x%lx (players %d/%d) %s.", static_cast<unsigned long>(scene),
         static_cast<int>(first), static_cast<int>(second), accepted ? "accepted" : "refused");
}

// The host's own handler of commands 5 and 6 does not run.
uint32_t VESK_FASTCALL ChainScene5(uintptr_t context) {
  PostChainedScene(0, context);
  return 1;
}

uint32_t VESK_FASTCALL ChainScene6(uintptr_t context) {
  PostChainedScene(1, context);
  return 1;
}

uint32_t VESK_FASTCALL WagonCommandHook(uintptr_t command) {
  // The command counts as handled and never reaches the displaced handler.
  if (BreaksWagon(command)) {
    BreakTitanWagon("TITAN: wagon broken by original scene command; full effects still under research.");
    return 1;
  }
  const uint32_t continuation = WagonContinuation();
  // With no continuation recorded, the call falls back to the host's empty script handler.
  const uintptr_t next = continuation != 0 ? vesk::HostPointer(continuation) : HostBase() + GameScriptEmptyHandler;
  return vesk::HostFunction<CommandFn>(next)(command);
}

uint32_t VESK_THISCALL Azuchi2LandingSlot(uintptr_t self, uintptr_t position, uintptr_t angle) {
  // Checking ChainedScene(1) != 0 keeps an unset scene from matching a current scene of 0.
  if (ScenesInstalled() && ChainedScene(1) != 0 && CurrentScene() == ChainedScene(1)) {
    std::memcpy(reinterpret_cast<void*>(position), kLandingPosition, sizeof kLandingPosition);
    const uint32_t bits = kLandingAngleBits;
    std::memcpy(reinterpret_cast<void*>(angle), &bits, sizeof bits);
    return 1;
  }
  const uint32_t kept = KeptLandingSlot();
  // Outside that scene the kept host handler runs; with none kept the slot reports false.
  return kept != 0 ? vesk::HostFunction<LandingFn>(vesk::HostPointer(kept))(self, position, angle) : 0;
}

}  // namespace TarnMaps::ExtraStages
