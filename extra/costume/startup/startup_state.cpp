/*
 * Holds the module's start-up record in one static StartupState. RecordCostumeStartup writes the
 * host base and the game folder, and the accessors read them. The enable switch and the AutoLink
 * target are atomics that can be set and read from any thread.
 */
#include "extra/costume/startup/startup_state.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace vesk::extra {
namespace {

struct StartupState {
  uintptr_t hostBase = 0;
  char gameFolder[MAX_PATH] = {};
  std::atomic<uint8_t> statefulOn{0};
  std::atomic<uintptr_t> autoLinkTarget{0};
};

StartupState g_startup;

}  // namespace

// For C:\Game\host.exe the folder becomes C:\Game\. The folder buffer and the base are set only
// after every check passes.
bool RecordCostumeStartup() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return false;
  slash[1] = '\0';
  g_startup.hostBase = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  std::memcpy(g_startup.gameFolder, path, sizeof path);
  return true;
}

uintptr_t CostumeStartupBase() { return g_startup.hostBase; }

const char* CostumeGameFolder() { return g_startup.gameFolder; }

// No separator is added, because the stored folder already ends with a backslash.
std::string GameFolderPath(const char* relative) { return std::string(g_startup.gameFolder) + relative; }

bool StatefulCostumesEnabled() { return g_startup.statefulOn.load() == 1; }

void SetStatefulCostumesEnabled(bool on) { g_startup.statefulOn.store(on ? 1 : 0); }

uintptr_t AutoLinkTarget() { return g_startup.autoLinkTarget.load(); }

void SetAutoLinkTarget(uintptr_t target) { g_startup.autoLinkTarget.store(target); }

#ifdef VESK_TEST_SEAMS
// The buffer's last byte is never written, so it keeps its terminator.
void UseGameFolderForTests(const char* folder) {
  std::strncpy(g_startup.gameFolder, folder, sizeof g_startup.gameFolder - 1);
}
#endif

}  // namespace vesk::extra
