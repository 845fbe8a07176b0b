// The host as the online trial reads it, in the fake host: the lobby and online flags,
// the game state, and an input recorder whose frame counter the test moves; the trial's
// switches as the costume worker hands them over; a clock the test moves; the lines the
// costume runtime pushed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extra/costume/events/online/online_trial.h"

namespace vesk::test {

inline constexpr uint32_t kOnlineBase = 0x400000;
// Where the tests' recorders lie (host offsets).
inline constexpr uint32_t kRecorderA = 0x1F00000;
inline constexpr uint32_t kRecorderB = 0x1F00100;

struct TrialSwitches {
  bool optIn = true;
  bool rollbackCostumes = false;
  bool rollbackDisabled = false;
};

class OnlineHost {
 public:
  // Bases set, offline, no recorder, lobby session state, the trial's state forgotten.
  static void Lay();
  static void Forget();
  static void SetSwitches(const TrialSwitches& switches);
  static void SetOnline(bool online);
  static void SetLobbyFlags(uint32_t flags);
  static void SetGameState(uint32_t state);
  // The host's recorder pointer to the recorder at the offset (0: none).
  static void UseRecorder(uint32_t offset);
  static void SetFrame(uint32_t frame);
  static void Advance(uint64_t ms);
  static uint64_t Now();
  // The lines pushed since the last call.
  static std::vector<std::string> Pushed();
  static size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix);
};

// The "ONLINE TRIAL" line for the fields given in its order.
std::string TrialLine(const char* mode, bool admitted, const std::string& fields);

}  // namespace vesk::test
