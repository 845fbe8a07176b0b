// The words and numbers the challenge elements show: the list's header, row statuses
// and footer, the strip's counter and message, and the exercise box's two lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extra/training/vozoro_zudozivu/logic/challenge_list.h"

namespace vesk::extra::VozoroZudozivu {

inline constexpr int32_t kDelayUnknownAdvantage = -99;
inline constexpr size_t kBestPunishBytes = sizeof PunishChallenge::bestPunishData;

// A text that may hold a move command between two plain pieces, drawn in that order.
struct NotationText {
  std::wstring before;
  std::string_view notation;
  std::wstring after;

  bool Empty() const { return before.empty() && notation.empty() && after.empty(); }
};

// The challenge's move as the host's command list writes it (at most its 24 bytes),
// empty when its candidate is not in the table.
std::string_view ChallengeNotation(const PunishChallenge& challenge);
// The best throw's notation (at most its 8 bytes).
std::string_view BestPunishNotation(const PunishChallenge& challenge);

// The list.
std::wstring ListTitle(bool listOpen, int32_t current, int32_t count);
std::wstring ListClearedCount(long cleared, int32_t count);
std::wstring_view ListFooter(bool listOpen);
NotationText ListStatus(const PunishChallenge& challenge);

// The strip.
std::wstring StripCounter(int32_t current, int32_t count);
std::wstring_view StripMessage(const PunishChallenge& challenge, bool highlight);

// The exercise box: line 1 blocks the move and says by how much it leaves the dummy
// behind; line 2, only for a known best punish, says how to punish it or not to press.
inline constexpr std::wstring_view kBoxBlock = L"BLOCK ";
std::wstring BoxDelay(int32_t learnedDelay);
struct BoxSecondLine {
  bool shown = false;
  NotationText left;  // from the line's text column
  std::wstring right;  // ending at the box's right margin
};
BoxSecondLine ExerciseBoxSecondLine(const PunishChallenge& challenge);

}  // namespace vesk::extra::VozoroZudozivu
