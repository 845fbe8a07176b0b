// The runtime glue of the stateful costumes: the layer that the costume worker arms.
//
// The worker hands it the module's switches, then asks it to prepare (every host site
// the runtime relies on is checked, the persistent storage of the alternate costume
// tables is set up, the state machine gets its logger and render-only predicate) and to
// arm the renderer (private random streams for the effects, the jump hooks on the host's
// per-actor render and reset functions, and the hooks that carry the console script
// rules). The glue also owns the costume log ring's entry points, which every costume
// thread logs through without waiting, and FlushLogs, which drains them.
#pragma once

#include <cstdint>

#define VESK_GLUE_EXPORT __declspec(dllexport)

namespace vesk::extra {

namespace NativeEffectRngTls {
struct Router;
}

// Host offsets.
inline constexpr uint32_t GameOnlineFlags = 0xF82284;  // bit kOnlineBit set while the host is online
inline constexpr uint8_t kOnlineBit = 0x08;
inline constexpr uint32_t GameRecorderPtr = 0xFCE790;  // the host's input recorder
inline constexpr uint32_t kRecorderStateOffset = 0x08;
inline constexpr uint32_t kRecorderFrameOffset = 0x1C;  // its recorded-input frame counter

namespace RuntimeGlue {

// One NUL-terminated text, no result.
using Logger = void (*)(const char* text);

VESK_GLUE_EXPORT void EnableNativeTransitionBurst(bool on);
VESK_GLUE_EXPORT void EnableNativeTransitionSound(bool on);
VESK_GLUE_EXPORT void EnableOriginalSchoolgirlParticles(bool on);
// Stores both and pushes the trial's line.
VESK_GLUE_EXPORT void EnableOnlineCostumeTrial(bool optIn, bool rollbackDisabled);
// Stores both and pushes the rollback lines.
VESK_GLUE_EXPORT void EnableRollbackCostumes(bool on, bool labo);

// Once: the host base and logger are kept (also when a later step fails, so later lines
// reach the logger), the host's code and alternate tables are checked and the storage
// of the new tables is set up. Again after success: true only for the same base.
VESK_GLUE_EXPORT bool Prepare(uint8_t* hostBase, Logger logger);
// Once prepared: the private random streams (with the online trial), the render and
// reset jump hooks, then the console script rules, whose outcome does not change the
// result. True again once armed.
VESK_GLUE_EXPORT bool ArmRenderer();
// Armed, and both jump hooks still lead where they were aimed.
VESK_GLUE_EXPORT bool RendererArmed();
// The effect settings (at the first call, then at most once a second) and up to one
// ring's worth of lines handed to the logger.
VESK_GLUE_EXPORT void FlushLogs();
// A check of the built-in event tables that reads no host memory: one line on standard
// output, true when nothing failed.
VESK_GLUE_EXPORT bool EventSelfTest();

// The alternate costume tables around the stateful pack's mount (alt_tables.cpp).
VESK_GLUE_EXPORT bool ValidateAlternateTables();
VESK_GLUE_EXPORT bool InstallAlternateTables();
VESK_GLUE_EXPORT void RollbackAlternateTables();
VESK_GLUE_EXPORT bool ActivateControlBeforeMount();

// The switches as handed over by the worker.
struct Switches {
  bool nativeTransitionBurst = false;
  bool nativeTransitionSound = false;
  bool originalSchoolgirlParticles = false;
  bool onlineCostumeTrial = false;
  bool rollbackDisabled = false;  // VeskRollback's [Rollback] Enabled is 0
  bool rollbackCostumes = false;
  bool rollbackLabo = false;
};
Switches CurrentSwitches();

// Where the two jump hooks' trampolines lie (0 until armed): they run the host
// function's first bytes and go on in the host.
uintptr_t RendererTrampoline();
uintptr_t ResetTrampoline();
// The private random streams are installed, and the router that serves them.
bool RngRoutingReady();
NativeEffectRngTls::Router& EffectRngRouter();
// Both routing jumps are still in place and lead to their shims.
bool RngHooksIntact();

#ifdef VESK_TEST_SEAMS
// Unprepared, unarmed, default switches and effects, an empty ring; what the glue wrote
// into host memory stays.
void ForgetStateForTests();
#endif

}  // namespace RuntimeGlue

// One line into the costume log ring; never waits (a busy or full ring drops it).
VESK_GLUE_EXPORT void PushCostumeLog(const char* text);
// The state machine's logger: online, the line carries the recorded-input frame.
VESK_GLUE_EXPORT void OnlineCostumeLog(const char* text);
// The state machine's render-only predicate: the host's online bit.
VESK_GLUE_EXPORT bool IsOnlineRenderOnly();
// The host's recorded-input frame counter (and the recorder's address when asked), read
// twice over an unchanged recorder; both outputs 0 when false.
VESK_GLUE_EXPORT bool ReadRecordedFrame(uint32_t& frame, uint32_t* recorder);

// The effect settings packed: bits 0-7 sphere alpha, 8-15 sphere brightness, 16-23
// ribbon brightness (each 1..100), bit 24 costume pieces on.
inline constexpr uint32_t kDefaultEffectsWord = 0x01323250;  // 80, 50, 50, on
uint32_t CostumeEffectsWord();
// Each percentage clamped to 1..100; pieces on when not 0.
uint32_t PackEffectsWord(int sphereAlpha, int sphereBright, int ribbonBright, int costumePieces);

}  // namespace vesk::extra
