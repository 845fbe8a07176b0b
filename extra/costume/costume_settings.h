// The costume module's settings: the one table of all its keys, the state machine's two
// transition options, which the costume screen's footer can change and save, and the
// debug values read again while the game runs.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vesk::extra {

// Which file a key lives in: the plug-in's VeskExtra.ini, or the rollback plug-in's own
// settings (the game folder's scripts\VeskRollback.ini).
enum class SettingsFile : uint8_t { kPlugin, kRollback };

// Every key is an integer read with GetPrivateProfileIntA; the reading code decides what
// the value means (== 1, != 0, clamped).
struct CostumeSetting {
  const char* section;
  const char* key;
  int defaultValue;
  SettingsFile file;
};

enum class CostumeKey : size_t {
  kStatefulCostumes,  // [VeskExtra]: the full start-up, else the common-archive size fix only
  kEnableStatefulCostumes,
  kEnableOnlineCostumeTrial,
  kEnableRollbackCostumes,
  kEnableNativeTransitionBurst,
  kEnableNativeTransitionSound,
  kEnableOriginalSchoolgirlParticles,
  kEnableCostumeDestruction,
  kEnableCostumeTransformation,
  kRollbackLabo,
  kSkipApply,
  kForceA,
  kForceAVal,
  kForceB,
  kForceBVal,
  kActionLog,
  kScriptLog,
  kVfKey,
  kVfR1,
  kSphereAlpha,
  kSphereBright,
  kRibbonBright,
  kCostumePieces,
  kRollbackEnabled,  // [Rollback] Enabled of VeskRollback.ini
  kCount,
};

inline constexpr char kCostumeSection[] = "StatefulCostumes";
inline constexpr char kCostumeDebugSection[] = "StatefulCostumesDebug";
inline constexpr char kCostumeVfSection[] = "StatefulCostumesVF";
inline constexpr char kCostumeEffectsSection[] = "StatefulCostumesEffects";

// Indexed by CostumeKey; the parts that read a key take its row from here.
inline constexpr CostumeSetting kCostumeSettings[] = {
    {"VeskExtra", "StatefulCostumes", 1, SettingsFile::kPlugin},
    {kCostumeSection, "EnableStatefulCostumes", 0, SettingsFile::kPlugin},
    {kCostumeSection, "EnableOnlineCostumeTrial", 1, SettingsFile::kPlugin},
    {kCostumeSection, "EnableRollbackCostumes", 1, SettingsFile::kPlugin},
    {kCostumeSection, "EnableNativeTransitionBurst", 0, SettingsFile::kPlugin},
    {kCostumeSection, "EnableNativeTransitionSound", 0, SettingsFile::kPlugin},
    {kCostumeSection, "EnableOriginalSchoolgirlParticles", 0, SettingsFile::kPlugin},
    {kCostumeSection, "EnableCostumeDestruction", 1, SettingsFile::kPlugin},
    {kCostumeSection, "EnableCostumeTransformation", 1, SettingsFile::kPlugin},
    {kCostumeDebugSection, "RollbackLabo", 0, SettingsFile::kPlugin},
    {kCostumeDebugSection, "SkipApply", 0, SettingsFile::kPlugin},
    {kCostumeDebugSection, "ForceA", -1, SettingsFile::kPlugin},
    {kCostumeDebugSection, "ForceAVal", 0, SettingsFile::kPlugin},
    {kCostumeDebugSection, "ForceB", -1, SettingsFile::kPlugin},
    {kCostumeDebugSection, "ForceBVal", 0, SettingsFile::kPlugin},
    {kCostumeDebugSection, "ActionLog", 0, SettingsFile::kPlugin},
    {kCostumeDebugSection, "ScriptLog", 0, SettingsFile::kPlugin},
    {kCostumeVfSection, "Key", 0, SettingsFile::kPlugin},
    {kCostumeVfSection, "R1", 0, SettingsFile::kPlugin},
    {kCostumeEffectsSection, "SphereAlpha", 80, SettingsFile::kPlugin},
    {kCostumeEffectsSection, "SphereBright", 50, SettingsFile::kPlugin},
    {kCostumeEffectsSection, "RibbonBright", 50, SettingsFile::kPlugin},
    {kCostumeEffectsSection, "CostumePieces", 1, SettingsFile::kPlugin},
    {"Rollback", "Enabled", 1, SettingsFile::kRollback},
};
static_assert(std::size(kCostumeSettings) == static_cast<size_t>(CostumeKey::kCount));

constexpr const CostumeSetting& CostumeSettingRow(CostumeKey key) { return kCostumeSettings[static_cast<size_t>(key)]; }

// Settings are followed only when the game's own path looks sane (holds a backslash).
bool ProcessPathUsable();

// The plug-in's settings file (empty when the frame found no usable path).
const char* CostumeSettingsFile();

// The key's integer from the file given; its default when the file has none.
int ReadCostumeSetting(CostumeKey key, const char* path);
// The same from the plug-in's settings file (a key of SettingsFile::kPlugin).
int ReadCostumeSetting(CostumeKey key);

// How often a draw may read the debug values again.
inline constexpr ULONGLONG kDebugReloadMs = 2001;

// [StatefulCostumesDebug]: no form written at all, and up to two node bytes forced.
struct DebugValues {
  bool skipApply = false;
  int forceA = -1;
  int forceAVal = 0;
  int forceB = -1;
  int forceBVal = 0;
};

// From the plug-in's settings file; the defaults when it has none.
DebugValues ReadDebugValues();

// Two words indexed by kind (1 = enabled), loaded once on first use: both 1 unless the
// settings file says otherwise.
class TransitionOptions {
 public:
  static TransitionOptions& Get();

  bool Enabled(bool which) const { return enabled_[which].load() != 0; }
  void Set(bool which, bool on) { enabled_[which].exchange(on ? 1u : 0u); }
  // Both keys are always written; true only when both writes succeeded.
  bool Save() const;

 private:
  TransitionOptions();

  std::atomic<uint32_t> enabled_[2] = {1u, 1u};
  char path_[MAX_PATH] = {};
};

#ifdef VESK_TEST_SEAMS
// In place of the plug-in's settings file (null: the plug-in's own again).
void UseCostumeSettingsFileForTests(const char* path);
#endif

}  // namespace vesk::extra
