// The loader of the console tables, the native copies, the engine's settings and log.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_native.h"

extern "C" {
float Velo_LimitB = vesk::extra::kRestLimit;
float Velo_LimitC = vesk::extra::kRestLimit;
float Velo_PressLimit = vesk::extra::kRestLimit;
float Velo_PressScale = vesk::extra::kRestPressScale;
uint8_t Velo_Split = 0;
float* Velo_Peak = nullptr;
alignas(16) float Velo_PressVec[4] = {};
uintptr_t Velo_ClampOriginal = 0;
uintptr_t Velo_PressReturn = 0;

uintptr_t VeloActorStateTrampoline = 0;
uintptr_t VeloScopedEngineTrampoline = 0;
uintptr_t VeloActorUpdateContinuation = 0;
uint8_t VeloBodyBounceEnabled = 0;
}

namespace vesk::extra {
namespace {

// kTag names the module pattern whose log VeloLog writes to, and kSection is the settings file
// section that Switch reads. They share one text but have separate roles.
constexpr char kTag[] = "SoftEngineVelo";
constexpr char kSection[] = "SoftEngineVelo";
// VeloLog formats into a stack buffer of this size, so vsnprintf cuts a longer line to 1023
// characters plus the terminator.
constexpr size_t kLogCapacity = 1024;

constinit ModulePattern g_module{kTag};
VeloTables g_tables{};
NativeTables g_native{};
// Starts from the shipped digests. Tests may swap them through SetHostDigestsForTests, which must
// happen before Charger for DecodeVeloTables to check against the new ones.
HostTableDigests g_digests = kShippedHostDigests;
char g_ini[MAX_PATH] = {};
EngineSwitches g_switches{};

#ifdef VESK_TEST_SEAMS
void (*g_capture)(const char*) = nullptr;
#endif

// Any nonzero integer in the file counts as 1. A missing key, or a missing file, gives
// defaultValue, which is then reduced the same way.
uint32_t Switch(const char* key, int defaultValue) {
  return GetPrivateProfileIntA(kSection, key, defaultValue, g_ini) != 0 ? 1 : 0;
}

}  // namespace

namespace PS4Velo {

// The static KvSD keeps its storage for the whole process. The result is kVeloFileMissing when the
// file does not load; otherwise it is whatever DecodeVeloTables reports after filling g_tables,
// checked against the three host tables that address resolves from their preferred addresses.
const char* Charger(const char* gameFolder, uint8_t* (*address)(unsigned long)) {
  // The loaded file holds the fiches for the life of the process.
  static KvSD d;
  if (!d.Charger(gameFolder, kVeloFile)) return kVeloFileMissing;
  const HostTablesView host{address(PreferredFromOffset(kSwingTableOffset)),
                            address(PreferredFromOffset(kPressTableOffset)),
                            address(PreferredFromOffset(kStateTableOffset))};
  return DecodeVeloTables(d, host, g_digests, g_tables);
}

const VeloTables& Tables() { return g_tables; }

// Snapshots the host's option, swing, press and state tables. BuildVeloStateTable reads g_tables,
// so Charger has to have filled them first, or the Velo state table is built from empty tables.
void KeepNativeCopies() {
  std::memcpy(g_native.option, reinterpret_cast<const void*>(HostAt(GameOptionTable + kOptionSwapOffset)),
              sizeof g_native.option);
  std::memcpy(g_native.swing, reinterpret_cast<const void*>(HostAt(kSwingTableOffset)), sizeof g_native.swing);
  std::memcpy(g_native.press, reinterpret_cast<const void*>(HostAt(kPressTableOffset)), sizeof g_native.press);
  std::memcpy(g_native.state, reinterpret_cast<const void*>(HostAt(kStateTableOffset)), sizeof g_native.state);
  BuildVeloStateTable(g_tables, g_native.veloState);
}

#ifdef VESK_TEST_SEAMS
void SetHostDigestsForTests(const HostTableDigests& digests) { g_digests = digests; }
#endif

}  // namespace PS4Velo

const NativeTables& VeloNativeTables() { return g_native; }

ModulePattern& VeloModule() { return g_module; }

// Test capture sees exactly the text the module log gets. Passing it through "%s" keeps any
// percent signs in the formatted text from being read as format directives.
void VeloLog(const char* format, ...) {
  char text[kLogCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
#ifdef VESK_TEST_SEAMS
  if (g_capture != nullptr) g_capture(text);
#endif
  g_module.ModuleLog("%s", text);
}

// Copying at most MAX_PATH-1 bytes into a buffer whose last byte is never written keeps the path
// terminated. A null path empties it, and ReloadEngineSettings then does nothing.
void SetEngineIniPath(const char* path) {
  std::strncpy(g_ini, path != nullptr ? path : "", sizeof g_ini - 1);
}

const char* EngineIniPath() { return g_ini; }

// The switches are stored on every call, but logged only when forced or when a value changed. With
// no settings path the call leaves everything as it was.
void ReloadEngineSettings(bool force) {
  if (g_ini[0] == '\0') return;
  const EngineSwitches read{Switch("PS4LimitC", 1), Switch("PS4BodyInput", 1), Switch("PS4BodyEcho", 1),
                            Switch("Metrics", 0)};
  const bool changed = !(read == g_switches);
  g_switches = read;
  if (!force && !changed) return;
  VeloLog("Velo maison : PS4LimitC=%ld PS4BodyInput=%ld PS4BodyEcho=%ld Metrics=%u", static_cast<long>(read.ps4LimitC),
          static_cast<long>(read.ps4BodyInput), static_cast<long>(read.ps4BodyEcho), read.metrics);
}

EngineSwitches CurrentEngineSwitches() { return g_switches; }

#ifdef VESK_TEST_SEAMS
void CaptureVeloLogForTests(void (*capture)(const char* line)) { g_capture = capture; }
#endif

}  // namespace vesk::extra
