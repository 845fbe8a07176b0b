// The installation of the Replay Takeover, the last step of the plug-in's start-up: its
// settings, the check of its host sites, the checkpoints' allocation table, the three
// host hooks, the display (the indicator's Present hook or its own relay), the prompt
// and help-line hooks, one line, and the keyboard thread.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// The site checks: each true when the site holds what the takeover can hook.
struct TakeoverSites {
  bool reader = false;
  bool input = false;
  bool fightLoop = false;
  bool scene = false;
  // Another module's hook that GameInputUpdate jumps to (0: the stock bytes).
  uintptr_t inputForeign = 0;
  bool AllGood() const { return reader && input && fightLoop && scene; }
};
TakeoverSites CheckTakeoverSites(uintptr_t base, bool sceneHookPlaced);

// Re-points another module's jump over GameInputUpdate to stub with one 8-byte
// compare-exchange of the aligned 8 bytes at the site, only while it still leads to
// foreign.
bool ChainInputHook(uintptr_t site, uintptr_t foreign, uintptr_t stub);

void InstallReplayTakeover(uintptr_t base, const wchar_t* settingsPath);

}  // namespace vesk::rollback
