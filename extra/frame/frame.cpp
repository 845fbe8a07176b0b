#include "extra/frame/frame.h"

#include <cstdio>
#include <string>

#include "extra/cosmetic/cosmetic.h"
#include "extra/frame/journal.h"
#include "extra/frame/plugin_paths.h"
#include "extra/frame/starters.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

namespace vesk::extra {
namespace {

constexpr size_t kStartLineCapacity = 160;

// Written once during attach, before any thread that reads it is started.
struct FrameState {
  char ini[MAX_PATH] = {};
  wchar_t iniW[MAX_PATH] = {};
  Journal journal;
};

// Never destroyed: module threads and host hooks may log until the process is gone.
FrameState& State() {
  static FrameState* const state = new FrameState;
  return *state;
}

void CopyPath(const std::string& path, char (&out)[MAX_PATH]) {
  const size_t n = path.size() < MAX_PATH - 1 ? path.size() : MAX_PATH - 1;
  path.copy(out, n);
  out[n] = '\0';
}

void WriteStartLine() {
  char line[kStartLineCapacity];
  std::snprintf(line, sizeof line, "%s %ld %ld", kStartText, 0L, 0L);
  Extra_Journal(kFrameTag, line);
}

// Always started, with no switch; the plug-in runs on without it when the thread
// cannot be created.
void StartCosmeticThread() {
  HANDLE thread = CreateThread(nullptr, 0, Cosmetic_Worker, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

void RunStarters(const char* ini) {
  for (const PlannedStart& start : PlanStarts(ReadSwitches(ini), BuiltStarters())) start.start();
}

}  // namespace

void AttachFrame(HMODULE self) {
  DisableThreadLibraryCalls(self);
  const DWORD startTick = GetTickCount();
  FrameState& state = State();

  char name[kModulePathCapacity] = {};
  const DWORD length = GetModuleFileNameA(self, name, kModulePathCapacity);
  const std::optional<std::string> folder = PluginFolder(name, length);
  if (!folder) return;

  CopyPath(*folder + kSettingsFileName, state.ini);
  MultiByteToWideChar(CP_ACP, 0, state.ini, -1, state.iniW, MAX_PATH);

  if (GetPrivateProfileIntA(kFrameSection, kLogKey, kLogDefault, state.ini) != 0) {
    state.journal.Open((*folder + kLogFileName).c_str(), startTick);
  }
  WriteStartLine();
  StartCosmeticThread();
  Punish_Demarrer(self);
  RunStarters(state.ini);
}

}  // namespace vesk::extra

const char* Extra_Ini() { return vesk::extra::State().ini; }

const wchar_t* Extra_IniW() { return vesk::extra::State().iniW; }

void Extra_Journal(const char* tag, const char* text) { vesk::extra::State().journal.Write(tag, text); }
