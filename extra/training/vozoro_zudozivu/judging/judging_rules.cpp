/*
 * Turns plain values into the judging's decisions and verdict texts, with no state of its own, so
 * its functions can be called in any order. Two local helpers carry every verdict: Format fills a
 * fixed buffer through vswprintf, and Make packs kind, title, subtitle, event and flag into a
 * Verdict. Each verdict function chooses its colour kind, title and subtitle only from the facts
 * it is passed. Subtitles open with the window, printed as "-d" for the player's disadvantage or
 * "+d" for the opponent's lead, and print impacts as impact minus one.
 */
#include "extra/training/vozoro_zudozivu/judging/judging_rules.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <utility>

namespace vesk::extra::VozoroZudozivu {
namespace {

// A jump this large is a pause or a reload, not frames that were played.
constexpr int32_t kLargestStep = 10;
// Used only by BackTurned, whose arithmetic wraps modulo 65536 in uint16_t.
constexpr uint16_t kHalfTurn = 0x8000;
constexpr uint16_t kBackTurnOffset = 0xBFFF;
constexpr uint16_t kBackTurnLimit = 0x7FFF;
// Lower bound of OpponentAhead's range; -60 and below do not count as the opponent being ahead.
constexpr int32_t kMostAhead = -59;
// The timing entry's word is the move's active end; the estimate allows two frames.
constexpr int32_t kTimingSlack = 2;
// Counted in wide characters, terminator included; text that would not fit makes vswprintf return
// a negative value, so Format yields an empty string.
constexpr size_t kTextCapacity = 128;

std::wstring Format(const wchar_t* format, ...) {
  wchar_t text[kTextCapacity];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vswprintf(text, kTextCapacity, format, arguments);
  va_end(arguments);
  return written < 0 ? std::wstring() : std::wstring(text);
}

Verdict Make(uint32_t kind, std::wstring title, std::wstring subtitle, const char* event, bool blockedCorrectly) {
  Verdict verdict;
  verdict.kind = kind;
  verdict.title = std::move(title);
  verdict.subtitle = std::move(subtitle);
  verdict.event = event;
  verdict.blockedCorrectly = blockedCorrectly;
  return verdict;
}

// Advance of one 16-bit counter: the difference when it rose, 0 when unchanged, and the new value
// when it went down. For example, before 65534 and now 2 gives 2, not the 4 a wrap-around would
// count.
int32_t Advance(uint16_t now, uint16_t before) {
  if (now > before) return now - before;
  return now == before ? 0 : now;
}

// The "out of range" subtitle: the distance and the reach in metres.
std::wstring OutOfRange(float distance, float reach) {
  const Metres d = ToMetres(distance);
  const Metres r = ToMetres(reach);
  return Format(L"%d.%02dm   out of range (reach %d.%02dm): pushback", d.whole, d.hundredths, r.whole, r.hundredths);
}

}  // namespace

// For example, advances of 3 and 12 give 12, which exceeds kLargestStep, so the step is 1;
// advances of 3 and 10 give 10.
int32_t FrameStep(uint16_t now0, uint16_t before0, uint16_t now1, uint16_t before1) {
  const int32_t step = std::max(Advance(now0, before0), Advance(now1, before1));
  return step > kLargestStep ? 1 : step;
}

// Any state not listed, kGuarding (7) and kCriticalStun (8) among them, is not free.
bool FreeOrActing(uint8_t state) {
  switch (state) {
    case 0: case 2: case 3: case 4: case 5: case 10: case 11: case 12: case 13: case 16: return true;
    default: return false;
  }
}

// The cast is reached only for length >= 0. With length 20, progress 19 is still running and
// progress 20 has run out.
bool MoveRunning(int32_t length, uint32_t progress) {
  return length < 0 || static_cast<uint32_t>(length) > progress;
}

bool DummyAttacks(uint8_t state) { return state == kStrikeA || state == kStrikeB || state == kOtherAttack; }

bool IsStrike(uint8_t state) { return state == kStrikeA || state == kStrikeB; }

// The sum is cut to 16 bits, so it wraps; the dummy counts as back-turned only when the wrapped
// value is below kBackTurnLimit.
bool BackTurned(int playerSide, uint16_t baseFacing, uint16_t dummyFacing) {
  const uint16_t half = playerSide == 0 ? kHalfTurn : 0;
  const uint16_t turned = static_cast<uint16_t>(half - baseFacing + dummyFacing + kBackTurnOffset);
  return turned < kBackTurnLimit;
}

bool OpponentAhead(int32_t advantage) { return advantage >= kMostAhead && advantage <= -1; }

// Without a timing entry (w of 0 or -1), v is returned unchanged. Otherwise the estimate only ever
// drops, by the frames played past w + kTimingSlack. For example, v = 12, w = 10 and played = 15
// give 12 + min(0, -3) = 9, while played = 11 leaves 12.
int32_t EstimateFromFrameData(int8_t v, int32_t w, int32_t played) {
  return w > 0 ? v + std::min(0, w + kTimingSlack - played) : v;
}

// Both parts truncate toward zero: 1.237 prints as 1.23.
Metres ToMetres(float metres) {
  Metres result;
  result.whole = static_cast<int>(metres);
  result.hundredths = static_cast<int>((metres - static_cast<float>(result.whole)) * 100.0f);
  return result;
}

// A known negative d is printed as the opponent's lead: d = -5 gives "+5   opponent +5". Both 0 or
// above and kInitiativeUnknown fall back to the generic text.
Verdict GuardBreakVerdict(int32_t d) {
  const std::wstring subtitle = d < 0 && d != kInitiativeUnknown
                                    ? Format(L"+%d   opponent +%d: do not press", -d, -d)
                                    : std::wstring(L"+   opponent keeps the initiative: do not press");
  return Make(kBlue, L"GUARD BREAK", subtitle, "garde_cassee", true);
}

// Precondition: d <= 0. Zero is a grey even result; d = -3 gives a blue frame trap reading "+3".
Verdict EvenOrTrapVerdict(int32_t d) {
  if (d == 0) return Make(kGrey, L"EVEN ON BLOCK", L"0   not punishable", "egal", true);
  return Make(kBlue, L"FRAME TRAP", Format(L"+%d   opponent +%d on block: do not press", -d, -d), "non_punissable",
              true);
}

// The window is printed only once the dummy is free. Otherwise the subtitle keeps a bare "-".
Verdict OffensiveHoldVerdict(bool dummyFree, int32_t d) {
  return Make(kGrey, L"OFFENSIVE HOLD",
              dummyFree ? Format(L"-%d   not a throw: punish with a throw", d)
                        : std::wstring(L"-   not a throw: punish with a throw"),
              "oh", false);
}

Verdict GotHitVerdict() { return Make(kRed, L"GOT HIT", std::wstring(), "touche", false); }

// kInitiativeUnknown selects the text without a number. Any other d is printed negated, as in
// GuardBreakVerdict.
Verdict InitiativeVerdict(int32_t d) {
  return Make(kBlue, L"FRAME TRAP",
              d == kInitiativeUnknown ? std::wstring(L"+   opponent keeps the initiative: block")
                                      : Format(L"+%d   opponent +%d on block: do not press", -d, -d),
              "initiative", true);
}

// s is the number of frames from block end until the dummy was first seen standing. A reach of 0
// or below counts as unknown and is treated as in reach. The forward and standing throws fit only
// if the dummy stood within their impact. The low throw fits only if the dummy had not stood by
// then. For example, d = 10, F = 8, s = 5 and in reach: forwardFits, and the text is "-10   6P+H
// (i7) was possible".
Verdict NoAnswerVerdict(const NoAnswerFacts& f) {
  const int32_t s = f.standingFrame - f.blockEndFrame;
  const bool forwardInReach = f.reachForward <= 0.0f || f.distance <= f.reachForward;
  const bool standingInReach = f.reachStanding <= 0.0f || f.distance <= f.reachStanding;
  const bool stood = f.standingFrame != 0;
  const bool forwardFits = f.F != 0 && f.F <= f.d && stood && s <= f.F && forwardInReach;
  const bool standingFits = f.P != 0 && f.P <= f.d && stood && s <= f.P && standingInReach;
  const bool lowFits = f.L != 0 && f.L <= f.d && (!stood || s > f.L);
  // A standing throw counts against the player only when the dummy is back-turned. The low text is
  // used only when the forward throw does not also fit. The back-turned text remains when neither
  // the forward nor the low throw fits.
  if (forwardFits || lowFits || (f.backTurned && standingFits)) {
    std::wstring subtitle;
    if (lowFits && !forwardFits) {
      subtitle = Format(L"-%d   low throw (i%d) was possible", f.d, f.L - 1);
    } else if (forwardFits || !f.backTurned) {
      subtitle = Format(L"-%d   6P+H (i%d) was possible", f.d, f.F - 1);
    } else {
      subtitle = Format(L"-%d   back turned: P+H (i%d) was unbreakable", f.d, f.P - 1);
    }
    return Make(kRed, L"NO PUNISH", subtitle, "aucune", false);
  }
  // Only the breakable P+H fits on a dummy that is not back-turned, so the block still counts as
  // correct.
  if (standingFits) {
    return Make(kGrey, L"ONLY A BREAKABLE PUNISH", Format(L"-%d   only P+H fits, and it can be broken", f.d),
                "seulement_ph", true);
  }
  // Nothing fits, and the subtitle gives the first reason that applies. If the dummy stayed
  // crouched through the window, the low throw's frames are shown. If both reaches hold, or P is
  // longer than d, the P+H frames are shown. Otherwise the standing throw missed only on distance.
  std::wstring subtitle;
  if (!stood || f.d < s) {
    subtitle = Format(L"-%d   crouching: low throw needs %d F", f.d, f.L);
  } else if ((forwardInReach && standingInReach) || f.d < f.P) {
    subtitle = Format(L"-%d   P+H needs %d F", f.d, f.P);
  } else {
    const Metres m = ToMetres(f.distance);
    subtitle = Format(L"-%d   pushback: out of throw range (%d.%02dm)", f.d, m.whole, m.hundredths);
  }
  return Make(kGrey, L"SAFE AGAINST THROWS", subtitle, "sauf", true);
}

// Checks in order: unknown window, no disadvantage, too late, breakable, best, guaranteed. For
// example, with d = 12 and i = 10, a lateness of 3 gives 13 > 12, so "TOO LATE BY 1 F"; with i =
// 13, the text is "THROW TOO SLOW" whatever the lateness.
Verdict ThrowVerdict(const ThrowFacts& f) {
  const int32_t i = f.impact;
  const int32_t l = f.lateness;
  if (!f.known) {
    return Make(kGrey, Format(L"THROW i%d", i - 1), L"?   disadvantage not known yet for this move", "verdict", false);
  }
  if (f.d < 1) return Make(kRed, L"NOT PUNISHABLE", Format(L"%d   you were at %d on block", f.d, f.d), "verdict", false);
  if (l + i > f.d) {
    return Make(kRed, i > f.d ? std::wstring(L"THROW TOO SLOW") : Format(L"TOO LATE BY %d F", l + i - f.d),
                Format(L"-%d   throw i%d   started %d F late", f.d, i - 1, l), "verdict", false);
  }
  if (f.breakable) {
    return Make(kOrange, L"BREAKABLE", Format(L"-%d   P+H in time, but it can be broken", f.d), "verdict", false);
  }
  // Compared with best is the move's common-throw impact when it has one, otherwise the measured
  // impact. With d = 12, i = 10 and best = 10, the verdict is gold; with best = 11, it is green,
  // "-12   best: i10".
  const int32_t v = f.commonImpact > 0 ? f.commonImpact : i;
  if (f.best != 0 && v >= f.best) {
    return Make(kGold, L"BEST PUNISH", Format(L"-%d   throw i%d: the slowest (strongest) that fits", f.d, i - 1),
                "verdict", false);
  }
  return Make(kGreen, L"GUARANTEED PUNISH",
              f.best != 0 ? Format(L"-%d   best: i%d", f.d, f.best - 1)
                          : Format(L"-%d   throw i%d   %d F to spare", f.d, i - 1, f.d - l - i),
              "verdict", false);
}

// needed is the frame, counted from block end, at which the throw would land: the common impact
// (negative clamped to 0) plus the lateness. standing says the dummy was seen standing by then.
Verdict MissedThrowVerdict(const MissedThrowFacts& f) {
  const int32_t needed = std::max(f.commonImpact, 0) + f.lateness;
  const bool standing = f.standingFrame != 0 && f.standingFrame - f.blockEndFrame <= needed;
  const bool outOfReach = f.reach > 0.0f && f.reach < f.distance;
  std::wstring subtitle;
  // low differing from standing means the stance matched: a low throw on a crouching dummy, or any
  // other throw on a standing one. Then the miss is put down to range. Otherwise the subtitle
  // names the stance mismatch, printing -1 for the low throw when there is no entry.
  if (f.low != standing) {
    if (outOfReach) {
      subtitle = OutOfRange(f.distance, f.reach);
    } else {
      subtitle = f.knownBefore ? Format(L"-%d   the throw did not connect (range?)", f.d)
                               : std::wstring(L"-   the throw did not connect");
    }
  } else if (!f.low) {
    subtitle = Format(L"crouching   opponent still crouching: use a low throw (i%d)", f.hasEntry ? f.L - 1 : -1);
  } else {
    subtitle = L"standing   opponent already standing: low throws whiff";
  }
  // A pushback is recognised in two cases. Either a non-low throw was beyond its learnt reach, or
  // a throw with a known common impact landed inside a positive window on a matching stance and
  // still missed. The flag also becomes the verdict's blocked-correctly value.
  const bool pushback = (!f.low && outOfReach) ||
                        (f.commonImpact > 0 && f.d > 0 && needed <= f.d && (f.low ? !standing : standing));
  if (pushback) subtitle = Format(L"-%d   this throw can't connect after this move (pushback)", std::max(f.d, 0));
  return Make(kRed, L"THROW MISSED", subtitle, "ratee", pushback);
}

// A guarding dummy takes precedence, then a distance beyond a known best reach, then the generic
// text.
Verdict StrikeMissedVerdict(bool dummyGuarding, float bestReach, float distance) {
  std::wstring subtitle;
  if (dummyGuarding) {
    subtitle = L"-   blocked: too late";
  } else if (bestReach > 0.0f && distance > bestReach) {
    subtitle = OutOfRange(distance, bestReach);
  } else {
    subtitle = L"-   the strike did not connect";
  }
  return Make(kRed, L"STRIKE MISSED", subtitle, "frappe_manquee", false);
}

// hit is the earlier of the contact and outcome frames, or the outcome frame alone when no contact
// was seen. The window comes from the measured free frame, else from the estimate, else it is 0,
// and a window of 0 or less prints a bare "-".
Verdict StrikeVerdict(const StrikeFacts& f) {
  const int32_t hit = f.contactFrame != 0 ? std::min(f.contactFrame, f.outcomeFrame) : f.outcomeFrame;
  int32_t window = 0;
  if (f.dummyFreeFrame != 0) {
    window = f.dummyFreeFrame - f.blockEndFrame;
  } else if (f.estimate != kEstimateNone) {
    window = f.estimate;
  }
  const std::wstring prefix = window > 0 ? Format(L"-%d", window) : std::wstring(L"-");
  // For example, free at 50, contact at 53 and outcome at 55 give a hit at 53, so "3 F too late".
  if (f.dummyFreeFrame != 0 && f.dummyFreeFrame < hit) {
    return Make(kRed, L"STRIKE TOO LATE", Format(L"%ls   %d F too late", prefix.c_str(), hit - f.dummyFreeFrame),
                "frappe_jugee", false);
  }
  // Bit 0 selects the critical-stun text; any other non-zero kind prints as a launch or knockdown.
  if (f.stunKind != 0) {
    return Make(kGreen, L"STRIKE PUNISH",
                Format(L"%ls   %ls", prefix.c_str(), (f.stunKind & 1) != 0 ? L"critical stun" : L"launch / knockdown"),
                "frappe_jugee", false);
  }
  return Make(kGrey, L"NO STUN", Format(L"%ls   hit, but no critical stun: not a punish", prefix.c_str()),
              "frappe_jugee", false);
}

}  // namespace vesk::extra::VozoroZudozivu
