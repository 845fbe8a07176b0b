#include "extra/costume/costume_settings.h"

#include <cstring>

#include "extra/frame/frame.h"

namespace vesk::extra {
namespace {

constexpr char kSkipApplyKey[] = "SkipApply";
constexpr char kForceAKey[] = "ForceA";
constexpr char kForceAValKey[] = "ForceAVal";
constexpr char kForceBKey[] = "ForceB";
constexpr char kForceBValKey[] = "ForceBVal";

#ifdef VESK_TEST_SEAMS
std::atomic<const char*> g_testSettingsFile{nullptr};
#endif

const char* SettingsFile() {
#ifdef VESK_TEST_SEAMS
  if (const char* path = g_testSettingsFile.load()) return path;
#endif
  return Extra_Ini();
}

int ReadInt(const char* section, const char* key, int fallback, const char* path) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, path));
}

// The options follow the settings file only when the game's own path looks sane.
bool ProcessPathUsable() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return length >= 1 && length < MAX_PATH && std::strchr(path, '\\') != nullptr;
}

}  // namespace

DebugValues ReadDebugValues() {
  DebugValues values;
  const char* path = SettingsFile();
  if (path[0] == '\0') return values;
  values.skipApply = ReadInt(kCostumeDebugSection, kSkipApplyKey, 0, path) != 0;
  values.forceA = ReadInt(kCostumeDebugSection, kForceAKey, values.forceA, path);
  values.forceAVal = ReadInt(kCostumeDebugSection, kForceAValKey, values.forceAVal, path);
  values.forceB = ReadInt(kCostumeDebugSection, kForceBKey, values.forceB, path);
  values.forceBVal = ReadInt(kCostumeDebugSection, kForceBValKey, values.forceBVal, path);
  return values;
}

TransitionOptions& TransitionOptions::Get() {
  static TransitionOptions options;
  return options;
}

TransitionOptions::TransitionOptions() {
  const char* path = SettingsFile();
  if (!ProcessPathUsable() || path[0] == '\0') return;
  std::strncpy(path_, path, sizeof path_ - 1);
  enabled_[0].store(ReadInt(kCostumeSection, kDestructionKey, 1, path_) != 0 ? 1u : 0u);
  enabled_[1].store(ReadInt(kCostumeSection, kTransformationKey, 1, path_) != 0 ? 1u : 0u);
}

bool TransitionOptions::Save() const {
  if (path_[0] == '\0') return false;
  const bool destruction =
      WritePrivateProfileStringA(kCostumeSection, kDestructionKey, Enabled(false) ? "1" : "0", path_) != 0;
  const bool transformation =
      WritePrivateProfileStringA(kCostumeSection, kTransformationKey, Enabled(true) ? "1" : "0", path_) != 0;
  return destruction && transformation;
}

#ifdef VESK_TEST_SEAMS
void UseCostumeSettingsFileForTests(const char* path) { g_testSettingsFile.store(path); }
#endif

}  // namespace vesk::extra
