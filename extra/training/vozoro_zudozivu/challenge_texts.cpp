/*
 * Builds the strings the challenge elements show, from a challenge's fields. Short wide texts are
 * formatted into a fixed buffer, the host's fixed-size char fields are read without relying on a
 * NUL, and statuses are chosen from kind, learned delay and best punish, in that order. Texts that
 * contain a move are returned as NotationText, so the renderer can draw the notation as glyphs
 * between the plain pieces.
 */
#include "extra/training/vozoro_zudozivu/challenge_texts.h"

#include <cwchar>
#include <utility>

#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// Formatted texts must fit in 64 wide characters, terminator included.
constexpr size_t kTextCapacity = 64;

template <typename... Values>
std::wstring Format(const wchar_t* format, Values... values) {
  wchar_t text[kTextCapacity];
  std::swprintf(text, kTextCapacity, format, values...);
  return text;
}

// A host text field holds its NUL only when the text is shorter than the field.
std::string_view Field(const char* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != '\0') ++length;
  return {field, length};
}

NotationText Plain(std::wstring text) { return {std::move(text), {}, {}}; }

// "-12   2N   i9": the frames the throw has, the throw, its impact frame.
NotationText ThrowLine(const PunishChallenge& challenge, int32_t value) {
  // The impact frame is bestPunish minus one, so bestPunish 10 shows i9.
  return {Format(L"-%d   ", value), BestPunishNotation(challenge), Format(L"   i%d", challenge.bestPunish - 1)};
}

}  // namespace

std::string_view ChallengeNotation(const PunishChallenge& challenge) {
  const std::vector<Candidate>& candidates = Candidates();
  // A candidate index past the table gives an empty notation, which draws nothing.
  if (challenge.candidate >= candidates.size()) return {};
  return Field(candidates[challenge.candidate].notation, kNotationBytes);
}

std::string_view BestPunishNotation(const PunishChallenge& challenge) {
  return Field(challenge.bestPunishData, kBestPunishBytes);
}

std::wstring ListTitle(bool listOpen, int32_t current, int32_t count) {
  if (listOpen) return L"PUNISH CHALLENGE";
  // current is zero-based: 0 of 5 shows CHALLENGE 1/5.
  return Format(L"CHALLENGE %d/%d", current + 1, count);
}

std::wstring ListClearedCount(long cleared, int32_t count) { return Format(L"%ld/%d cleared", cleared, count); }

std::wstring_view ListFooter(bool listOpen) {
  return listOpen ? L"Cross/A: start   Circle/B: back   Triangle/Y: stop" : L"F8: list";
}

NotationText ListStatus(const PunishChallenge& challenge) {
  // Kind is checked first (unplayable, then any other non-normal kind) before any frame text is
  // built.
  if (challenge.kind == kKindUnplayable) return Plain(L"can't be played");
  if (challenge.kind != kKindNormal) return Plain(L"unblockable");
  const int32_t delay = challenge.learnedDelay;
  // The -99 sentinel is tested before delay < 0, which would otherwise print +99.
  if (delay == kDelayUnknownAdvantage) return Plain(L"+   frame trap: block");
  // An unknown delay falls back to the block value: with a best punish it leads a throw line,
  // otherwise it is shown on its own.
  if (delay == kDelayUnknown) {
    if (challenge.bestPunish > 0) return ThrowLine(challenge, challenge.blockValue);
    return Plain(Format(L"-%d", challenge.blockValue));
  }
  // A negative delay is an advantage: -3 shows "+3   frame trap: block".
  if (delay < 0) return Plain(Format(L"+%d   frame trap: block", -delay));
  if (challenge.bestPunish == 0) {
    if (delay == 0) return Plain(L"0   safe: block");
    return Plain(Format(L"-%d   no guaranteed throw: block", delay));
  }
  // A negative bestPunish shows only the frames.
  if (challenge.bestPunish < 0) return Plain(Format(L"-%d", delay));
  return ThrowLine(challenge, delay);
}

std::wstring StripCounter(int32_t current, int32_t count) { return Format(L"   (%d/%d)", current + 1, count); }

std::wstring_view StripMessage(const PunishChallenge& challenge, bool highlight) {
  if (highlight) return L"CLEARED!";
  // Any nonzero bestPunish, negative included, or an unknown delay asks for the punish.
  if (challenge.learnedDelay == kDelayUnknown || challenge.bestPunish != 0) return L"PUNISH IT WITH THE BEST THROW!";
  return L"BLOCK IT, DON'T PRESS!";
}

std::wstring BoxDelay(int32_t learnedDelay) {
  // Sentinels are checked first, then the sign: 5 shows -5 and -3 shows +3.
  if (learnedDelay == kDelayUnknown) return L"?";
  if (learnedDelay == kDelayUnknownAdvantage) return L"+";
  if (learnedDelay < 0) return Format(L"+%d", -learnedDelay);
  if (learnedDelay == 0) return L"0";
  return Format(L"-%d", learnedDelay);
}

BoxSecondLine ExerciseBoxSecondLine(const PunishChallenge& challenge) {
  BoxSecondLine line;
  // A negative bestPunish hides the whole line.
  if (challenge.bestPunish < 0) return line;
  line.shown = true;
  const std::string_view notation = BestPunishNotation(challenge);
  if (challenge.bestPunish != 0) {
    // A best punish with no notation leaves the line shown but empty.
    if (notation.empty()) return line;
    line.left = {L"PUNISH ", notation, {}};
    line.right = Format(L"i%d", challenge.bestPunish - 1);
    return line;
  }
  const int32_t delay = challenge.learnedDelay;
  // An unknown delay counts as safe here.
  if (delay == 0 || delay == kDelayUnknown) {
    line.left.before = L"SAFE: DON'T PRESS";
  } else if (delay < 0) {
    line.left.before = L"FRAME TRAP: DON'T PRESS";
  } else {
    line.left.before = L"NO GUARANTEED THROW: DON'T PRESS";
  }
  return line;
}

}  // namespace vesk::extra::VozoroZudozivu
