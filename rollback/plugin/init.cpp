// VeskRollback's entry point and start-up sequence. DllMain only starts the init
// thread; the thread reads the settings, opens the log, computes the settings
// fingerprint, checks the host build, installs the hook table in its order, then the
// Replay Takeover, and last starts the service thread.
#include <windows.h>

#include <cwchar>

#include "common/host/host_check.h"
#include "common/memory/memory_region.h"
#include "common/test_seams.h"
#include "rollback/frame/host_checks.h"
#include "rollback/memory/host_memory.h"
#include "rollback/diagnostics/log.h"
#include "rollback/diagnostics/reports.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/net/service/service_thread.h"
#include "rollback/plugin/device_hook.h"
#include "rollback/plugin/hook_table.h"
#include "rollback/takeover/install/takeover_install.h"

namespace vesk::rollback {

namespace {

// Other plug-ins place their hooks on shared sites during this wait, so that ours
// chain in front of or behind them as the table says.
constexpr DWORD kSharedSitesWaitMs = 3000;

constexpr const char* kBanner =
    "=== VeskRollback 0.8.2 (release, 0.77-lab176c-lorelei ; drapeaux des owners dans la photo ; 0.8.1 de "
    "l'equipe : Takeover devant ModOptions ; indicateur : filet du device, accroches atomiques ; HighFps coupe si "
    "abandon) ===";

// _snwprintf leaves a truncated result unterminated, so the last character is forced to 0; out
// then holds at most kPathChars - 1 characters of Folder followed by name.
void FormatPath(wchar_t* out, const wchar_t* name) {
  _snwprintf(out, kPathChars, L"%ls%ls", Folder, name);
  out[kPathChars - 1] = 0;
}

// Keeps the module's path up to and including its last backslash, e.g. "a\b\mod.dll" becomes
// "a\b\", which FormatPath then joins to each file name.
bool TakeFolder(HMODULE module) {
  const DWORD n = GetModuleFileNameW(module, Folder, kPathChars);
  // When the path is cut short, GetModuleFileNameW returns the buffer size, so a full buffer is
  // refused rather than used.
  if (n == 0 || n >= kPathChars) return false;
  wchar_t* slash = std::wcsrchr(Folder, L'\\');
  if (slash == nullptr) return false;
  slash[1] = 0;
  return true;
}

void StartLog() {
  // LogSwitch is set before rotation and the writer start; DllMain flushes at detach only while it
  // is nonzero.
  LogSwitch = 1;
  RotateLog();
  StartLogWriter();
}

void LogPreCheck(const CoreSites& sites) {
  // On a refusal the differing sites' values are listed and no chaining notes are written; the
  // caller tests AllGood again to stop.
  if (!sites.AllGood()) {
    LogPrintf(
        "REFUS (rien n'est accroche) : code different (manettes %d, fibres %d, scene %d, netcode %d, pas %d). "
        "Un autre mod modifie le combat ?",
        sites.pads, sites.fibres, sites.scene, sites.netcode, sites.step);
    return;
  }
  if (sites.padsChained)
    LogLine("Recopie des manettes (0x3F6829) deja accrochee par un autre module (Vozoro Zudozivu ?) : enchainement.",
            false);
  if (sites.fibresChained)
    LogLine("Fibres des manettes (0x3F4B1A) deja accrochees par un autre module : enchainement.", false);
}

void LogReady() {
  const int32_t delay = DelaySetting.load();
  // A negative delay setting means the automatic delay; otherwise a delay of 2 prints as "retard 2
  // image(s)".
  if (delay < 0) {
    LogPrintf(
        "Pret : rollback dans les salons (2 combattants avec le mod, spectateurs acceptes), retard AUTO, limite "
        "de rollback %lu.",
        static_cast<unsigned long>(RollbackLimit));
    return;
  }
  LogPrintf(
      "Pret : rollback dans les salons (2 combattants avec le mod, spectateurs acceptes), retard %ld image(s), "
      "limite de rollback %lu.",
      static_cast<long>(delay), static_cast<unsigned long>(RollbackLimit));
}

// The host checks, then the hook table. False when start-up refused.
bool CheckHostAndInstall() {
  char exe[kPathChars] = {};
  const DWORD n = GetModuleFileNameA(nullptr, exe, kPathChars);
  if (n == 0 || n >= kPathChars) return false;
  const GameExeDigest digest = CheckGameExeDigest(exe, SettingsPath);
  // With no digest configured a line is logged and start-up goes on; only Differs refuses.
  if (digest == GameExeDigest::NotConfigured) LogLine(kGameExeDigestSkipped, false);
  if (digest == GameExeDigest::Differs) {
    LogLine("REFUS : empreinte de game.exe differente (version 1.10C requise).", false);
    return false;
  }
  // The wait comes before any host read, so the precheck and the table see other plug-ins' hooks
  // already placed.
  Attendre(kSharedSitesWaitMs);
  const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  if (!IsSupportedHostHeader(base)) {
    LogLine("REFUS : image PE differente.", false);
    return false;
  }
  // Both bases are set before OlderModuleLoaded and the precheck, which read through them.
  SetHostBase(base);
  SetTakeoverHostBase(base);
  if (OlderModuleLoaded()) {
    LogLine(
        "REFUS : Tarn-RollbackProbe ou Tarn-ReplayTakeover.asi charge (les retirer : la reprise en main est "
        "integree, [ReplayTakeover] Enabled=1).",
        false);
    return false;
  }
  const CoreSites sites = PreCheckCoreSites(base);
  LogPreCheck(sites);
  if (!sites.AllGood()) return false;
  if (!RunHookTable(BuiltRows(), base)) return false;
  LogReady();
  // The takeover is installed only once every row of the table has passed.
  InstallReplayTakeover(base, SettingsPath);
  return true;
}

DWORD WINAPI InitThread(void* module) {
  if (!TakeFolder(static_cast<HMODULE>(module))) return 0;
  // All three paths are built before ReadEnabled, which reads the settings file.
  FormatPath(SettingsPath, L"VeskRollback.ini");
  FormatPath(LogPath, L"VeskRollback.log");
  FormatPath(PreviousLogPath, L"VeskRollback.precedent.log");
  if (!ReadEnabled(SettingsPath)) return 0;
  if (ReadLogSwitch(SettingsPath)) StartLog();
  StartTick = GetTickCount();
  if (ReadIndicatorWanted(SettingsPath)) {
    IndicatorWanted.store(1);
    // A failed device hook is only logged; start-up goes on.
    if (!HookDirect3DCreateDevice()) LogLine("Indicateur : REFUS (d3d9 introuvable).", false);
  }
  ReadIndicatorSettings(SettingsPath);
  LogLine(kBanner, false);
  ReadDelaySetting(SettingsPath);
  wchar_t gimmicks[kPathChars] = {};
  GimmicksPath(Folder, gimmicks);
  const uint32_t fingerprint = ComputeSettingsFingerprint(SettingsPath, gimmicks);
  // The fingerprint is printed as two four-digit hex halves, e.g. 0x12AB34CD prints as 12AB.34CD.
  LogPrintf("Reglages : empreinte %04lX.%04lX (reglages qui touchent la simulation ; envoyee a l'adversaire).",
            static_cast<unsigned long>(fingerprint >> 16), static_cast<unsigned long>(fingerprint & 0xFFFF));
  if (!CheckHostAndInstall()) return 0;
  // The module's image range, the crash filter and the service thread are set up only after the
  // host checks and the table succeeded.
  const auto own = reinterpret_cast<uintptr_t>(module);
  OwnImageSize.store(ImageSize(own));
  OwnBase.store(own);
  InstallCrashFilter();
  StartServiceThread();
  return 0;
}

}  // namespace

}  // namespace vesk::rollback

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  using namespace vesk::rollback;
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    // The handle is closed at once because nothing waits on the thread; closing it does not end
    // the thread.
    HANDLE thread = CreateThread(nullptr, 0, InitThread, module, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
  } else if (reason == DLL_PROCESS_DETACH && LogSwitch) {
    FlushLog(kDetachFlushTries);
  }
  return TRUE;
}
