/*
 * Runs the Crimson-VFX part on its own thread. CrimsonVfxMain checks the host image and finds the
 * game folder, then RunCrimsonVfx records the host base and settings path, loads the recipe file,
 * opens the log, waits for the host, builds the draw-class copies, reads the switches, fills the
 * settings cache and registers the callbacks. After that it starts the handler worker (only when
 * the recipes loaded) and the upload worker. The workers only read g_hostBase and g_settingsPath,
 * which are written before either starts. Every thread entry swallows exceptions so that none
 * reaches the host.
 */
#include "maps/crimson_vfx/crimson_vfx.h"

#include <cstdio>
#include <iterator>
#include <optional>
#include <memory>

#include "common/host/host_game.h"
#include "common/test_seams.h"
#include "maps/crimson_vfx/pixel_upload.h"
#include "maps/crimson_vfx/vfx_draw.h"
#include "maps/crimson_vfx/vfx_effects.h"
#include "maps/crimson_vfx/vfx_generic.h"
#include "maps/crimson_vfx/vfx_host.h"
#include "maps/crimson_vfx/vfx_lights.h"
#include "maps/crimson_vfx/vfx_log.h"
#include "maps/crimson_vfx/vfx_registration.h"
#include "maps/crimson_vfx/vfx_settings.h"
#include "maps/crimson_vfx/vfx_tables.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/soft_data.h"

namespace TarnMaps::CrimsonVfx {
namespace {

constexpr char kStartLine[] =
    "CRM VFX v38-candidate start (validated actor fade index; isolated draw-budget stack; full impact density; neon "
    "and wall corrections; log level %d).";
constexpr char kRefused[] = "Refused: missing Crimson or unexpected native functions/descriptor (after 2 min).";
constexpr char kRecipesMissing[] =
    "Generic PS4 recipes missing (maps\\VeskStages\\CrimsonVFX.kvsd): generic effects off.";
constexpr char kRegistered[] =
    "CRM VFX v4: eight callbacks (v3 + sparks 363/1264: AF2380/AF2650/AF24E0 + GPU C5ACD0 + trail B13C70). + 1274 "
    "rows1/2 actor C (C5ACD0/C5AD80 + B13C70, plain context). Custom trail object, light 3A0470 and 1109 not "
    "implemented.";
constexpr size_t kLineMax = 200;

// The loaded file and its recipes: read once by the part thread before any handler can
// be registered, then only read.
std::unique_ptr<vesk::KvSD> g_file;
// SetGenericRecipes is handed a raw pointer to this table, so replacing or resetting it would
// leave that pointer dangling.
std::unique_ptr<RecipeTable> g_recipes;

// Written by the part thread before it starts the workers, read-only afterwards.
uintptr_t g_hostBase = 0;
// Both SetVfxSettingsPath and the upload worker hold this string's c_str(), so the string must not
// change once RunCrimsonVfx has set it.
std::string g_settingsPath;


// snprintf truncates any line longer than 199 characters instead of overrunning the buffer.
void LogLine(const char* format, unsigned long value) {
  char line[kLineMax];
  std::snprintf(line, sizeof line, format, value);
  VfxLog(line);
}

// Up to 480 checks with 250 ms between them and no sleep after the last, about 119.75 s in all;
// false means the host never became ready.
bool WaitUntilReady(uintptr_t hostBase) {
  for (uint32_t check = 1; check <= kReadyChecks; ++check) {
    if (ReadyToRegister(hostBase, HostData())) return true;
    if (check < kReadyChecks) vesk::Attendre(kReadyStepMs);
  }
  return false;
}

void ReadSwitches(const char* path) {
  EffectSwitches switches;
  const VfxKey layers[] = {VfxKey::Sparks_SparkTextures, VfxKey::Sparks_SparkGeometry, VfxKey::Sparks_SparkGpu,
                           VfxKey::Sparks_SparkTrail};
  // Position i in layers fills sparkLayers[i], so this order must match the order the layers are
  // consumed in.
  for (size_t i = 0; i < std::size(layers); ++i) switches.sparkLayers[i] = VfxSwitch(layers[i], path);
  switches.batchAndTrails = VfxSwitch(VfxKey::Explosion_BatchAndTrails, path);
  SetEffectSwitches(switches);
}

// Every setting read once, so that the cache holds them before the game threads ask.
void WarmSettings(const char* path) {
  // One buffer serves every string read; its contents are thrown away, only the cache fill
  // matters.
  char text[kVfxTextBuffer];
  for (size_t key = 0; key < static_cast<size_t>(VfxKey::Count); ++key) VfxInt(static_cast<VfxKey>(key), path);
  for (size_t key = 0; key < static_cast<size_t>(VfxText::Count); ++key) {
    VfxString(static_cast<VfxText>(key), text, sizeof text, path);
  }
  // For each handler id both its on switch and its skip list are read.
  for (uint32_t id : kHandlerIds) {
    VfxHandlerOn(id, path);
    VfxHandlerSkips(id, text, sizeof text, path);
  }
}

DWORD WINAPI HandlerThread(LPVOID) {
  try {
    RunHandlerRegistration(g_hostBase);
  } catch (...) {
  }
  return 0;
}

DWORD WINAPI UploadThread(LPVOID) {
  try {
    RunMappedUploads(g_hostBase, g_settingsPath.c_str());
  } catch (...) {
  }
  return 0;
}

// The handle is closed at once and the thread runs on detached; a failed CreateThread is silently
// ignored.
void StartWorker(LPTHREAD_START_ROUTINE thread) {
  HANDLE handle = CreateThread(nullptr, 0, thread, nullptr, 0, nullptr);
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace

HostImageBounds HostBounds() {
  return {vesk::game::kCodeBegin, vesk::game::kCodeEnd, vesk::game::kHostSizeOfImage};
}

const RecipeTable* Recipes() { return g_recipes.get(); }

// On either failure no global changes and dropped is left untouched; the decoded table is kept
// together with its file for the life of the process.
bool LoadKvsd(const std::string& gameFolder, std::vector<uint32_t>* dropped) {
  std::unique_ptr<vesk::KvSD> file = SoftData::Read(gameFolder, kRecipeFile);
  if (!file) return false;
  std::optional<RecipeTable> table = DecodeRecipes(*file, HostBounds());
  if (!table) return false;
  *dropped = table->dropped;
  g_recipes = std::make_unique<RecipeTable>(std::move(*table));
  g_file = std::move(file);
  SetGenericRecipes(g_recipes.get());
  return true;
}

void StartCrimsonVfx() { StartPartThread(&CrimsonVfxMain); }

DWORD WINAPI CrimsonVfxMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part.
  try {
    const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
    // An unsupported host image ends the part before anything is logged.
    if (!HostImageSupported(hostBase)) return 0;
    const std::optional<std::string> folder = HostGameFolder();
    if (folder) RunCrimsonVfx(*folder, hostBase);
  } catch (...) {
  }
  return 0;
}

bool RunCrimsonVfx(const std::string& gameFolder, uintptr_t hostBase) {
  g_hostBase = hostBase;
  SetVfxHostBase(hostBase);
  g_settingsPath = PartSettingsPath(gameFolder, kVfxIniName);
  SetVfxSettingsPath(g_settingsPath.c_str());
  const char* path = g_settingsPath.c_str();
  const std::string logPath = PrepareLog(gameFolder, kVfxLogName);
  std::vector<uint32_t> dropped;
  // The recipes load before the log is prepared, so the dropped ids are collected here and logged
  // only after the start line.
  const bool recipes = LoadKvsd(gameFolder, &dropped);
  VfxLogger().Prepare(logPath, VfxInt(VfxKey::Log_Level, path), VfxInt(VfxKey::Log_MaxKB, path));
  char start[kLineMax];
  std::snprintf(start, sizeof start, kStartLine, VfxLogger().Level());
  VfxLog(start);
  for (uint32_t id : dropped) LogLine("CRM VFX: recipe of effect %lu dropped: it points outside the game's code.", id);

  // Both a host that never became ready and a failed draw-class build log the same refusal and
  // register nothing.
  if (!WaitUntilReady(hostBase)) {
    VfxLog(kRefused);
    return false;
  }
  if (!BuildDrawClassCopies(hostBase)) {
    VfxLog(kRefused);
    return false;
  }
  SetUpImpactLights();
  ReadSwitches(path);
  WarmSettings(path);
  // A failed registration returns without a log line here and without starting either worker.
  if (!RegisterCallbacks(hostBase, HostData().callbacks, kCallbackEntries)) return false;
  if (recipes) {
    StartWorker(&HandlerThread);
  } else {
    VfxLog(kRecipesMissing);
  }
  // The upload worker starts whether or not the recipes loaded.
  StartWorker(&UploadThread);
  VfxLog(kRegistered);
  return true;
}

}  // namespace TarnMaps::CrimsonVfx
