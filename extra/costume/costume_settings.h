// The costume state machine's settings: the two transition options, which the costume
// screen's footer can change and save, and the debug values read again while the game
// runs.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace vesk::extra {

inline constexpr char kCostumeSection[] = "StatefulCostumes";
inline constexpr char kDestructionKey[] = "EnableCostumeDestruction";
inline constexpr char kTransformationKey[] = "EnableCostumeTransformation";
inline constexpr char kCostumeDebugSection[] = "StatefulCostumesDebug";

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
