/*
 * Runs the extra-stages part on its own thread. StartExtraStages starts ExtraStagesMain, which
 * finds the game folder and calls RunExtraStages. That function prepares paths and the log, loads
 * stage data, checks the host image and waits for the required host patches. It then runs the
 * install step and publishes the outcome in an atomic state, which other plug-ins read through the
 * exported functions. It also keeps the host base, the switches, the per-stage ready bytes and a
 * live-host counter with its peak, and writes log lines timed from load.
 */
#include "maps/extra_stages/core/extra_stages.h"

#include <atomic>
#include <cstdio>

#include "common/test_seams.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/core/verify_cache.h"
#include "maps/extra_stages/installer/installer.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

// Taken when the unit is loaded; the part's log lines count from here.
const DWORD g_logClock = GetTickCount();

// Set by RunExtraStages before the image check and install; read elsewhere through HostBase.
uintptr_t g_hostBase = 0;
std::string g_gameFolder;
std::string g_logPath;
bool g_logSwitch = false;
bool g_tilesSwitch = false;
bool g_releaseSwitch = false;
uint8_t g_hostReady[kHostStageIds] = {};
// Finish moves it from Starting to Installed or Refused; release and acquire ordering makes what
// was written before Finish visible to a reader that sees the final state.
std::atomic<int32_t> g_state{static_cast<int32_t>(InstallerState::Starting)};
std::atomic<int32_t> g_liveHosts{0};
std::atomic<int32_t> g_liveHostPeak{0};

constexpr char kDataLoadedLine[] = "PS4 data loaded from maps\\VeskStages\\ExtraStages.kvsd.";
constexpr char kStartLine[] =
    "Startup v2.5o23-water1-spec2 (original Fireworks water shader setup) RESEARCH (Azuchi arrival origin + shared "
    "Azuchi/Titan scene command; dedicated AZUCHI2 roof/courtyard collision host; [Gimmicks] AZUCHI2_Fall enables "
    "roof-to-courtyard transition; Tarn-Logs).";

InstallerState Finish(InstallerState state) {
  g_state.store(static_cast<int32_t>(state), std::memory_order_release);
  return state;
}

InstallerState Refuse(const char* line) {
  EsLog(line);
  return Finish(InstallerState::Refused);
}

void RotateLogAtStart() {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const bool exists = GetFileAttributesExA(g_logPath.c_str(), GetFileExInfoStandard, &data) != 0;
  const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  // An existing log is moved aside when logging is off, or when it is larger than kLogRotateAbove.
  if (!LogNeedsRotation(exists, size, g_logSwitch)) return;
  // Replaces any earlier .old copy; MOVEFILE_COPY_ALLOWED lets the move cross volumes.
  MoveFileExA(g_logPath.c_str(), (g_logPath + ".old").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

bool WaitForDependencies() {
  // Checks up to kDependencyChecks times, sleeping kDependencyStepMs between checks but not after
  // the last one.
  for (uint32_t check = 1; check <= kDependencyChecks; ++check) {
    if (DependenciesApplied(g_hostBase, g_tilesSwitch)) return true;
    if (check < kDependencyChecks) vesk::Attendre(kDependencyStepMs);
  }
  return false;
}

}  // namespace

uintptr_t HostBase() { return g_hostBase; }
void SetHostBase(uintptr_t hostBase) { g_hostBase = hostBase; }
const std::string& EsGameFolder() { return g_gameFolder; }
const std::string& EsLogPath() { return g_logPath; }
bool LogSwitch() { return g_logSwitch; }
bool TilesSwitch() { return g_tilesSwitch; }
bool ReleaseSwitch() { return g_releaseSwitch; }
std::span<uint8_t, kHostStageIds> HostReadyBytes() { return g_hostReady; }
InstallerState State() { return static_cast<InstallerState>(g_state.load(std::memory_order_acquire)); }

void LiveHostAdded() {
  // fetch_add returns the old value, so now counts this host too.
  const int32_t now = g_liveHosts.fetch_add(1) + 1;
  int32_t peak = g_liveHostPeak.load();
  // A failed compare-exchange reloads peak and the loop tests again, so concurrent adds leave the
  // highest count as the peak.
  while (now > peak && !g_liveHostPeak.compare_exchange_weak(peak, now)) {
  }
}

void LiveHostRemoved() {
  // fetch_sub returns the old count; zero or less means this removal had no matching add, so the
  // count is reset to 0 and the fact logged.
  if (g_liveHosts.fetch_sub(1) > 0) return;
  g_liveHosts.exchange(0);
  EsLog("ES_VeskES_NoPredict: compteur d'hotes negatif (init non compte).");
}

int32_t LiveHostCount() { return g_liveHosts.load(); }
int32_t LiveHostPeak() { return g_liveHostPeak.load(); }

int32_t HostReadyAnswer(int32_t state, uint32_t hostStageId, std::span<const uint8_t, kHostStageIds> ready) {
  // Any state other than Installed, or an id outside the table, answers 0; for example, Installed
  // with id 3 returns ready[3].
  if (state != static_cast<int32_t>(InstallerState::Installed) || hostStageId >= kHostStageIds) return 0;
  return ready[hostStageId];
}

// For example, an existing log with logging off is rotated whatever its size, one with logging on
// only above kLogRotateAbove, and a missing file never.
bool LogNeedsRotation(bool exists, uint64_t size, bool logOn) { return exists && (!logOn || size > kLogRotateAbove); }

bool DependenciesApplied(uintptr_t hostBase, bool tiles) {
  for (uint32_t site : {GameStageMenuSiteB, GameStageMenuSiteA, GameStageLoadSite}) {
    uint8_t opcode = 0;
    // Each of the three sites must read as kJumpOpcode; an unreadable byte counts as not applied.
    if (!ReadHostBytes(hostBase + site, &opcode, 1) || opcode != kJumpOpcode) return false;
  }
  if (!tiles) return true;
  uint8_t count = 0;
  // With tiles on, the host's stage-count byte must also equal kCrimsonStageCount.
  return ReadHostBytes(hostBase + GameStageCount, &count, 1) && count == kCrimsonStageCount;
}

void EsLog(const char* text) {
  // Lines are dropped while logging is off, before a log path is set, or for null text; hex in the
  // text is masked before writing.
  if (!g_logSwitch || g_logPath.empty() || text == nullptr) return;
  AppendLogText(g_logPath, PluginLogLine(GetTickCount() - g_logClock, MaskLogHex(text).c_str()));
}

void StartExtraStages() { StartPartThread(&ExtraStagesMain); }

DWORD WINAPI ExtraStagesMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part refused,
  // unless it already set its final state.
  try {
    const std::optional<std::string> folder = HostGameFolder();
    // Without a game folder there is no log to write to; the state still tells the
    // other plug-ins that this part stopped.
    if (!folder) {
      Finish(InstallerState::Refused);
      return 0;
    }
    RunExtraStages(*folder, &InstallExtraStages);
  } catch (...) {
    if (State() == InstallerState::Starting) Finish(InstallerState::Refused);
  }
  return 0;
}

void PreparePaths(const std::string& gameFolder) {
  g_gameFolder = gameFolder;
  g_logPath = PrepareLog(gameFolder, kLogName);
  SetEsIniPath(PartSettingsPath(gameFolder, kSettingsFileName));
  ResetVerifyCache(g_logPath);
}

InstallerState RunExtraStages(const std::string& gameFolder, InstallStep install) {
  PreparePaths(gameFolder);
  // The log switch is read before rotation, because rotation depends on it.
  g_logSwitch = EsSwitch(EsKey::Log_Enabled);
  RotateLogAtStart();

  if (!LoadStageData(gameFolder)) return Finish(InstallerState::Refused);
  EsLog(kDataLoadedLine);
  EsLog(kStartLine);

  // The executable's own module handle (null name) becomes the host base before any host memory is
  // checked.
  g_hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  if (!HostImageSupported(g_hostBase)) return Refuse("Refused: executable differs.");

  g_tilesSwitch = EsSwitch(EsKey::Menu_Tiles);
  g_releaseSwitch = EsSwitch(EsKey::Pools_Release);
  // The tiles switch is read before the wait, since DependenciesApplied also checks the stage
  // count when it is on.
  if (!WaitForDependencies()) return Refuse("Refused: DNZ/Crimson modules not applied within 120 s.");

  vesk::Attendre(kInstallDelayMs);
  const InstallerState state = install() ? InstallerState::Installed : InstallerState::Refused;
  Finish(state);
  // The verify cache is saved after the state is published, whatever the outcome.
  SaveVerifyCache();
  return state;
}

}  // namespace TarnMaps::ExtraStages

TARN_MAPS_EXPORT int32_t ExtraStagesState() { return static_cast<int32_t>(TarnMaps::ExtraStages::State()); }

TARN_MAPS_EXPORT int32_t ExtraStagesHostReady(uint32_t hostStageId) {
  return TarnMaps::ExtraStages::HostReadyAnswer(ExtraStagesState(), hostStageId,
                                                TarnMaps::ExtraStages::HostReadyBytes());
}

// Answers 1 while LiveHostCount is above zero, else 0.
TARN_MAPS_EXPORT int32_t VeskES_NoPredict() { return TarnMaps::ExtraStages::LiveHostCount() > 0 ? 1 : 0; }
