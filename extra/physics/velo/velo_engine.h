// The Velo soft engine: the host's own breast physics, run with the console tuning.
//
// Nothing of the host's physics code is replaced. For the length of one host physics
// call on one body object, a scope swaps the host's physics tables, a few fields of the
// object and four limits to the console values of the object's character, costume and
// costume form, and puts every byte back when the call returns. Outside scopes the
// host tables, the object fields and the exported variables hold their native and rest
// values.
//
// Threads: the host runs its physics calls one at a time. The slot table is guarded by
// one SRW lock taken by the state hook and the scope's constructor; the swap itself and
// the restore write process-wide host memory without a lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/export.h"
#include "extra/costume/costume_tables.h"
#include "extra/physics/module_pattern.h"
#include "extra/physics/velo/velo_access.h"
#include "extra/physics/velo/velo_tables.h"

// Engine variables read by the host's code through the installed changes and by the
// stubs; outside scopes they hold their rest values.
VESK_EXPORT float Velo_LimitB;
VESK_EXPORT float Velo_LimitC;
VESK_EXPORT float Velo_PressLimit;
VESK_EXPORT float Velo_PressScale;
VESK_EXPORT uint8_t Velo_Split;
VESK_EXPORT float* Velo_Peak;
VESK_EXPORT float Velo_PressVec[4];
// The host function the clamp call site calls natively, and the instruction after the
// press code the press stub replaces; set by the installer.
VESK_EXPORT uintptr_t Velo_ClampOriginal;
VESK_EXPORT uintptr_t Velo_PressReturn;

// The clamp call's decision: args are the six stack words of the host's call (result
// pointer, f32 x, y, z, w, f32 limit), frameValue the f32 of the host's frame that the
// stub passes. Returns what Velo_ClampOriginal returns.
extern "C" uint32_t Velo_ClampB(const uint32_t* args, float frameValue);

// What the engine hooks continue into; set by the installer. The actor update's
// continuation is the rollback plug-in's stub when chaining, else a trampoline.
extern "C" uintptr_t VeloActorStateTrampoline;
extern "C" uintptr_t VeloScopedEngineTrampoline;
extern "C" uintptr_t VeloActorUpdateContinuation;
// [BodyBounce] Enabled as the installer read it.
extern "C" uint8_t VeloBodyBounceEnabled;

namespace vesk::extra {

inline constexpr float kRestLimit = 0.04f;
inline constexpr float kRestPressScale = 1.0f;

// The host's per-actor physics object, the fields the engine reads and writes.
inline constexpr uint32_t kBodyObjectReadable = 780;
inline constexpr uint32_t kBodyActor = 4;
inline constexpr uint32_t kBodySwingIndex = 76;
inline constexpr uint32_t kBodyPressIndex = 80;
inline constexpr uint32_t kBodySide0 = 112;
inline constexpr uint32_t kBodySide1 = 440;
// The GameActor fields the engine reads.
inline constexpr uint32_t kActorReadable = 64;
inline constexpr uint32_t kActorCharacter = 0;
inline constexpr uint32_t kActorModelCell = 8;
inline constexpr uint32_t kActorNodeStart = 36;
inline constexpr uint32_t kActorNodeEnd = 40;
inline constexpr uint32_t kActorCostume = 55;

inline constexpr uint32_t kVeloModeWord = 2;
inline constexpr DWORD kSettingsCheckMs = 1001;
inline constexpr int kActorSlots = 16;

inline constexpr int32_t kModelRowUnknown = -2;
inline constexpr int32_t kModelRowNone = -1;

struct ActorSlot {
  uint32_t object;  // 0 = free
  uint32_t actor;
  uint32_t model;
  uint32_t nativeSwing;
  float nativeValues[2 * kSideValues];  // the object's +112 and +440 groups as the host set them
  int32_t modelRow;
  uint32_t form;
  int32_t fiche;
  uint32_t ficheKey;  // costume << 8 | character << 16 | form
  uint8_t initialised;
  float echoPeak[3];
};

// [SoftEngineVelo] switches, re-read by the engine at most once a second.
struct EngineSwitches {
  uint32_t ps4LimitC = 1;
  uint32_t ps4BodyInput = 1;
  uint32_t ps4BodyEcho = 1;
  uint32_t metrics = 0;
  bool operator==(const EngineSwitches&) const = default;
};

namespace PS4Velo {

// Loads gameFolder + maps\VeskStages\SoftEngineVelo.kvsd and fills the tables; null on
// success, else one of the four failure texts. address maps an address at the host's
// preferred base into the process (GameAddress).
const char* Charger(const char* gameFolder, uint8_t* (*address)(unsigned long));
const VeloTables& Tables();
// After a successful Charger: the host tables' native contents (put back at the end of
// every scope) and the state table used inside scopes.
void KeepNativeCopies();

#ifdef VESK_TEST_SEAMS
void SetHostDigestsForTests(const HostTableDigests& digests);
#endif

}  // namespace PS4Velo

// The module's log ("SoftEngineVelo" lines, masked) and its settings file.
ModulePattern& VeloModule();
void VeloLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The settings file the engine re-reads (the plug-in's own; the installer keeps it).
void SetEngineIniPath(const char* path);
const char* EngineIniPath();

// Re-reads the four switches; logs them when force is set or one changed.
void ReloadEngineSettings(bool force);
EngineSwitches CurrentEngineSwitches();

// The slot of object, claimed (cleared and keyed) when no slot holds it; the 17th
// object takes the slot of a rotating counter. Call with the slot lock held.
ActorSlot& ActorSlotFor(uint32_t object);
// The state hook's part after the host function: the slot claimed afresh and the
// object's native values recorded.
void RecordActorState(uint32_t object, uint32_t actor);

namespace OursVelo {

// Swaps the console values in for one host call on object; the destructor restores.
class Scope {
 public:
  explicit Scope(uint32_t object);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // GetTickCount of the last settings check, process-wide.
  static DWORD last;

 private:
  void Swap(ActorSlot& slot, int32_t fiche);

  uint32_t object_ = 0;  // 0 = nothing was swapped
  ActorSlot* slot_ = nullptr;
  int32_t swingIndex_ = -1;
  int32_t pressIndex_ = -1;
  uint32_t savedMode_ = 0;
  uint8_t entered_ = 0;
};

}  // namespace OursVelo

// One hooked host call: the per-call readability cache and the scope, on the hook's stack.
struct EngineCall {
  ReadableCache cache;
  ReadableCache* previous;
  alignas(OursVelo::Scope) unsigned char scope[sizeof(OursVelo::Scope)];
};
// Stack bytes the i686 entries reserve for it.
inline constexpr size_t kEngineCallBytes = 1024;
#if defined(__i386__)
static_assert(sizeof(EngineCall) <= kEngineCallBytes);
#endif

// After the scope of an actor update: the measurements, the body bounce and the
// readability statistics (body_bounce.h).
void AfterVeloActorUpdate(uint32_t object, float frames, uint32_t bones, const ReadableCache& cache);

#ifdef VESK_TEST_SEAMS
// Tests give their own costume tables (null: the shipped ones) and take the log lines.
void SetVeloCostumeTablesForTests(const CostumeTables* tables);
void CaptureVeloLogForTests(void (*capture)(const char* line));
// Every slot freed and the counter back to 0.
void ResetActorSlotsForTests();
#endif

}  // namespace vesk::extra

// The hooks' parts in plain functions, called by the i686 entries (cdecl).
extern "C" void VeloEngine_RecordActor(uint32_t object, uint32_t actor);
extern "C" void VeloEngine_Begin(uint32_t object, vesk::extra::EngineCall* call);
extern "C" void VeloEngine_End(vesk::extra::EngineCall* call);
extern "C" void VeloEngine_EndUpdate(vesk::extra::EngineCall* call, uint32_t object, float frames, uint32_t bones);
