// The judging's rules as tables: the frame step, the back-turned test, the estimate from
// the frame data, and the verdicts' kinds and texts for the windows around their limits.
#include <gtest/gtest.h>

#include <string>

#include "extra/training/vozoro_zudozivu/judging/judging_rules.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

TEST(JudgingRules, FrameStepTakesTheLargerAdvanceAndCutsJumps) {
  struct Case {
    // Counters now and before for side 0 and side 1, and the step FrameStep must return for them.
    uint16_t now0, before0, now1, before1;
    int32_t step;
  };
  // When both sides advance 1, the step is 1. When side 0 goes from 40 to 3, it counts 3, which is
  // more than side 1's 1. Advances of 10 and 2 give 10, but 11 and 15 give 1, so a jump past 10
  // counts as one frame. No advance, or a drop to 0, gives 0. In the last row, side 1's advance of
  // 1 sets the result.
  for (const Case c : {Case{41, 40, 41, 40, 1}, Case{3, 40, 41, 40, 3}, Case{40, 40, 40, 40, 0},
                       Case{50, 40, 42, 40, 10}, Case{51, 40, 42, 40, 1}, Case{55, 40, 40, 40, 1},
                       Case{0, 40, 40, 40, 0}, Case{40, 40, 12, 3, 9}, Case{0, 0xFFFF, 1, 0, 1}}) {
    // The message shows each side as before->now, so a failing row can be found in the list.
    EXPECT_EQ(FrameStep(c.now0, c.before0, c.now1, c.before1), c.step)
        << c.before0 << "->" << c.now0 << " " << c.before1 << "->" << c.now1;
  }
}

TEST(JudgingRules, FreeStatesAndRunningMoves) {
  // States 0, 3 and 7 are the ones the judging scenarios use for neutral, attacking and blocking.
  // Here 0 and 3 pass and 7 does not, so a blocking fighter never reads as free.
  for (uint8_t state : {0, 2, 3, 4, 5, 10, 11, 12, 13, 16}) EXPECT_TRUE(FreeOrActing(state)) << int{state};
  for (uint8_t state : {1, 6, 7, 8, 9, 14, 15, 17}) EXPECT_FALSE(FreeOrActing(state)) << int{state};
  // The first argument is the move's length and the second the frames elapsed. A move runs while
  // elapsed is below length, so 12 of 12 has ended and a zero-length move does not run. A length
  // of -1 keeps the move running.
  EXPECT_TRUE(MoveRunning(-1, 500)) << "unknown length: still running";
  EXPECT_TRUE(MoveRunning(12, 11));
  EXPECT_FALSE(MoveRunning(12, 12));
  EXPECT_FALSE(MoveRunning(0, 0));
}

TEST(JudgingRules, BackTurnedAroundItsLimits) {
  // (half turn for side 0) - base + facing + 0xBFFF, as 16 bits, below 0x7FFF.
  struct Case {
    int side;
    uint16_t base, facing;
    bool turned;
  };
  // The rows fit a half turn of 0x8000 for side 0 and 0 for side 1. With side 0 and base 0, facing
  // 0x3FFF gives 0x8000 + 0x3FFF + 0xBFFF = 0x17FFE, cut to 0x7FFE, so turned. Facing 0x4000 gives
  // 0x7FFF, not below, so not turned. 0xC001 wraps to 0x0000 and 0xC000 to 0xFFFF. A base of
  // 0x1000 moves the range with the facing.
  for (const Case c : {Case{0, 0, 0x8000, false}, Case{0, 0, 0, true}, Case{0, 0, 0x3FFF, true},
                       Case{0, 0, 0x4000, false}, Case{0, 0, 0xC001, true}, Case{0, 0, 0xC000, false},
                       Case{1, 0, 0x8000, true}, Case{1, 0, 0, false}, Case{0, 0x1000, 0x9000, false},
                       Case{0, 0x1000, 0x1000, true}}) {
    EXPECT_EQ(BackTurned(c.side, c.base, c.facing), c.turned) << c.side << " " << c.base << " " << c.facing;
  }
}

TEST(JudgingRules, EstimateFromFrameDataAndAdvantage) {
  // The estimate is the advantage v, lowered only when timing + 2 - the third value is negative.
  // With 2 and 5 that sum is -1, so 4 becomes 3. With 3 and 5 it is 0, so nothing changes.
  EXPECT_EQ(EstimateFromFrameData(4, 10, 5), 4) << "timing leaves room: v";
  EXPECT_EQ(EstimateFromFrameData(4, 2, 5), 3) << "4 + (2 + 2 - 5)";
  EXPECT_EQ(EstimateFromFrameData(4, 3, 5), 4) << "3 + 2 - 5 = 0";
  // A timing of 0 or -1 leaves v untouched, whatever the third value.
  EXPECT_EQ(EstimateFromFrameData(-3, 0, 50), -3) << "no timing word";
  EXPECT_EQ(EstimateFromFrameData(6, -1, 50), 6) << "no timing entry";
  // Values from -1 to -59 pass, while 0 and -60 fail. An advantage word of -60 therefore reads as
  // the opponent not being ahead.
  EXPECT_TRUE(OpponentAhead(-1));
  EXPECT_TRUE(OpponentAhead(-59));
  EXPECT_FALSE(OpponentAhead(-60));
  EXPECT_FALSE(OpponentAhead(0));
  // ToMetres splits a float distance into whole metres and hundredths, the form the banners print
  // as 1.25m or 1.50m.
  EXPECT_EQ(ToMetres(1.5f).whole, 1);
  EXPECT_EQ(ToMetres(1.5f).hundredths, 50);
  EXPECT_EQ(ToMetres(2.0625f).hundredths, 6) << "truncated";
}

// Compares all five fields of a verdict and tags each failure with what, so a table row can be
// told apart from the others.
void ExpectVerdict(const Verdict& v, uint32_t kind, const wchar_t* title, const wchar_t* subtitle, const char* event,
                   bool blockedCorrectly, const char* what) {
  EXPECT_EQ(v.kind, kind) << what;
  EXPECT_EQ(v.title, title) << what;
  EXPECT_EQ(v.subtitle, subtitle) << what;
  EXPECT_EQ(std::string(v.event), event) << what;
  EXPECT_EQ(v.blockedCorrectly, blockedCorrectly) << what;
}

TEST(JudgingRules, BlockEndVerdicts) {
  // The verdict helpers take the player's advantage, so -2 prints as the opponent's +2. For
  // GuardBreakVerdict, -99 and 0 both print a bare +, while -7 prints +7.
  ExpectVerdict(EvenOrTrapVerdict(-2), kBlue, L"FRAME TRAP", L"+2   opponent +2 on block: do not press",
                "non_punissable", true, "trap");
  ExpectVerdict(EvenOrTrapVerdict(0), kGrey, L"EVEN ON BLOCK", L"0   not punishable", "egal", true, "even");
  ExpectVerdict(GuardBreakVerdict(-99), kBlue, L"GUARD BREAK", L"+   opponent keeps the initiative: do not press",
                "garde_cassee", true, "unknown");
  ExpectVerdict(GuardBreakVerdict(-7), kBlue, L"GUARD BREAK", L"+7   opponent +7: do not press", "garde_cassee",
                true, "known");
  ExpectVerdict(GuardBreakVerdict(0), kBlue, L"GUARD BREAK", L"+   opponent keeps the initiative: do not press",
                "garde_cassee", true, "even");
  // With -99, InitiativeVerdict tells the player to block rather than not to press. Both of its
  // forms count as blocked correctly.
  ExpectVerdict(InitiativeVerdict(-99), kBlue, L"FRAME TRAP", L"+   opponent keeps the initiative: block",
                "initiative", true, "initiative unknown");
  ExpectVerdict(InitiativeVerdict(-5), kBlue, L"FRAME TRAP", L"+5   opponent +5 on block: do not press",
                "initiative", true, "initiative known");
  // Here an offensive hold and a hit taken are the two outcomes marked as not blocked correctly.
  // The hold prints its 8 with a minus sign.
  ExpectVerdict(OffensiveHoldVerdict(true, 8), kGrey, L"OFFENSIVE HOLD", L"-8   not a throw: punish with a throw",
                "oh", false, "hold");
  ExpectVerdict(GotHitVerdict(), kRed, L"GOT HIT", L"", "touche", false, "hit");
}

TEST(JudgingRules, NoAnswerVerdicts) {
  struct Case {
    const char* what;
    NoAnswerFacts facts;
    uint32_t kind;
    const wchar_t* title;
    const wchar_t* subtitle;
    const char* event;
    bool blockedCorrectly;
  };
  // Block end at 100; S = 100 means the dummy stood at once, 0 that it never stood.
  auto facts = [](int32_t P, int32_t F, int32_t L, int32_t d, int32_t s, bool back = false, float reachF = 0,
                  float reachP = 0, float distance = 1.0f) {
    // Rows that leave reach at 0 with the default distance of 1.0 are not treated as out of reach,
    // so only the rows that set reach test pushback.
    NoAnswerFacts f;
    f.P = P;
    f.F = F;
    f.L = L;
    f.d = d;
    f.standingFrame = s;
    f.blockEndFrame = 100;
    f.backTurned = back;
    f.reachForward = reachF;
    f.reachStanding = reachP;
    f.distance = distance;
    return f;
  };
  // A throw of speed F or P fits when it is at most d and the dummy stood by 100 + d. So standing
  // on 106 with F = 6 fits and 107 does not. A low throw L fits only a dummy still crouching, and
  // a fitting forward throw is reported before a low one. The text prints the speed less 1, so 6
  // gives i5 and 5 gives i4.
  const Case cases[] = {
      {"forward fits at its limit", facts(0, 6, 0, 6, 106), kRed, L"NO PUNISH",
       L"-6   6P+H (i5) was possible", "aucune", false},
      {"forward one frame too slow", facts(0, 7, 0, 6, 100), kGrey, L"SAFE AGAINST THROWS",
       L"-6   P+H needs 0 F", "sauf", true},
      {"dummy stood too late", facts(0, 6, 0, 6, 107), kGrey, L"SAFE AGAINST THROWS",
       L"-6   crouching: low throw needs 0 F", "sauf", true},
      {"low fits a crouching dummy", facts(0, 0, 5, 6, 0), kRed, L"NO PUNISH",
       L"-6   low throw (i4) was possible", "aucune", false},
      {"low after the dummy stood", facts(0, 0, 5, 6, 105), kGrey, L"SAFE AGAINST THROWS",
       L"-6   P+H needs 0 F", "sauf", true},
      {"forward wins over low", facts(0, 6, 3, 6, 104), kRed, L"NO PUNISH",
       L"-6   6P+H (i5) was possible", "aucune", false},
      {"standing only", facts(5, 7, 0, 6, 100), kGrey, L"ONLY A BREAKABLE PUNISH",
       L"-6   only P+H fits, and it can be broken", "seulement_ph", true},
      {"standing, back turned", facts(5, 7, 0, 6, 100, true), kRed, L"NO PUNISH",
       L"-6   back turned: P+H (i4) was unbreakable", "aucune", false},
      {"forward out of reach", facts(5, 6, 0, 6, 100, false, 1.0f, 0, 1.25f), kGrey, L"ONLY A BREAKABLE PUNISH",
       L"-6   only P+H fits, and it can be broken", "seulement_ph", true},
      {"both out of reach", facts(5, 6, 0, 6, 100, false, 1.0f, 1.0f, 1.25f), kGrey, L"SAFE AGAINST THROWS",
       L"-6   pushback: out of throw range (1.25m)", "sauf", true},
      {"standing too slow", facts(7, 9, 0, 6, 100, false, 1.0f, 1.0f, 1.25f), kGrey, L"SAFE AGAINST THROWS",
       L"-6   P+H needs 7 F", "sauf", true},
      {"no throw known", facts(0, 0, 0, 6, 100), kGrey, L"SAFE AGAINST THROWS", L"-6   P+H needs 0 F", "sauf", true},
  };
  // Out of reach means reach below distance, as 1.0 against 1.25. The forward throw then gives way
  // to the standing one, and with both out of reach the text names the distance. A standing throw
  // slower than d is still reported by its speed.
  for (const Case& c : cases) {
    const Verdict v = NoAnswerVerdict(c.facts);
    ExpectVerdict(v, c.kind, c.title, c.subtitle, c.event, c.blockedCorrectly, c.what);
  }
}

TEST(JudgingRules, ConnectedThrowVerdicts) {
  struct Case {
    const char* what;
    ThrowFacts facts;
    uint32_t kind;
    const wchar_t* title;
    const wchar_t* subtitle;
  };
  auto facts = [](int32_t d, int32_t i, int32_t l, bool breakable = false, int32_t best = 0, int32_t common = 0,
                  bool known = true) {
    ThrowFacts f;
    f.known = known;
    f.d = d;
    f.impact = i;
    f.lateness = l;
    f.breakable = breakable;
    f.best = best;
    f.commonImpact = common;
    return f;
  };
  // A throw is in time when impact + lateness is at most d. Impact above d alone is TOO SLOW, as 5
  // against 3. An impact within d that runs past it with lateness is TOO LATE BY the excess: 5 + 2
  // = 7 against 6 is late by 1. 7 against 7 leaves 0 to spare, and 7 + 2 = 9 against 12 leaves 3.
  const Case cases[] = {
      {"unknown", facts(-1, 5, 0, false, 0, 0, false), kGrey, L"THROW i4",
       L"?   disadvantage not known yet for this move"},
      {"not punishable", facts(0, 5, 0), kRed, L"NOT PUNISHABLE", L"0   you were at 0 on block"},
      {"too slow", facts(3, 5, 0), kRed, L"THROW TOO SLOW", L"-3   throw i4   started 0 F late"},
      {"late by one", facts(6, 5, 2), kRed, L"TOO LATE BY 1 F", L"-6   throw i4   started 2 F late"},
      {"just in time", facts(7, 5, 2), kGreen, L"GUARANTEED PUNISH", L"-7   throw i4   0 F to spare"},
      {"in time, 3 to spare", facts(12, 7, 2), kGreen, L"GUARANTEED PUNISH", L"-12   throw i6   3 F to spare"},
      {"breakable", facts(12, 7, 2, true), kOrange, L"BREAKABLE", L"-12   P+H in time, but it can be broken"},
      {"a better one exists", facts(12, 7, 2, false, 10), kGreen, L"GUARANTEED PUNISH", L"-12   best: i9"},
      {"the best", facts(12, 7, 2, false, 7), kGold, L"BEST PUNISH",
       L"-12   throw i6: the slowest (strongest) that fits"},
      {"the common impact counts", facts(12, 7, 2, false, 9, 9), kGold, L"BEST PUNISH",
       L"-12   throw i6: the slowest (strongest) that fits"},
  };
  // A breakable throw turns orange. A best above the impact is named, 10 as i9. A best equal to
  // the impact is gold, and so is a best equal to the common impact even though the impact is 7.
  for (const Case& c : cases) {
    const Verdict v = ThrowVerdict(c.facts);
    EXPECT_EQ(v.kind, c.kind) << c.what;
    EXPECT_EQ(v.title, c.title) << c.what;
    EXPECT_EQ(v.subtitle, c.subtitle) << c.what;
  }
}

TEST(JudgingRules, MissedThrowVerdicts) {
  struct Case {
    const char* what;
    MissedThrowFacts facts;
    const wchar_t* subtitle;
    bool pushback;
  };
  // Block end at 100, window 6 known unless said.
  auto facts = [](bool low, int32_t s, int32_t c = 0, int32_t l = 0, float reach = 0, float distance = 1.0f,
                  bool entry = true, bool known = true) {
    MissedThrowFacts f;
    f.hasEntry = entry;
    f.commonImpact = c;
    f.lateness = l;
    f.low = low;
    f.reach = reach;
    f.distance = distance;
    f.standingFrame = s;
    f.blockEndFrame = 100;
    f.knownBefore = known;
    f.d = 6;
    f.L = 5;
    return f;
  };
  // Every row ends in THROW MISSED, and only the reason changes. A crouching dummy gets the
  // low-throw hint with L less 1, or -1 with no entry. A low throw on a standing dummy gets the
  // standing text. Reach 1.0 under distance 1.5, or a known impact plus lateness within d (4 + 2 =
  // 6), is pushback and counts as blocked correctly. 5 + 2 = 7 is a plain miss.
  const Case cases[] = {
      {"crouching dummy", facts(false, 0), L"crouching   opponent still crouching: use a low throw (i4)", false},
      {"crouching, no entry", facts(false, 0, 0, 0, 0, 1.0f, false),
       L"crouching   opponent still crouching: use a low throw (i-1)", false},
      {"standing dummy", facts(false, 100), L"-6   the throw did not connect (range?)", false},
      {"standing, window unknown", facts(false, 100, 0, 0, 0, 1.0f, true, false), L"-   the throw did not connect",
       false},
      {"low throw on a standing dummy", facts(true, 100), L"standing   opponent already standing: low throws whiff",
       false},
      {"out of reach", facts(false, 100, 0, 0, 1.0f, 1.5f),
       L"-6   this throw can't connect after this move (pushback)",
       true},
      {"known impact fits", facts(false, 100, 4, 2),
       L"-6   this throw can't connect after this move (pushback)", true},
      {"known impact too slow", facts(false, 100, 5, 2), L"-6   the throw did not connect (range?)", false},
      {"low throw fits a crouching dummy", facts(true, 0, 4),
       L"-6   this throw can't connect after this move (pushback)",
       true},
  };
  for (const Case& c : cases) {
    const Verdict v = MissedThrowVerdict(c.facts);
    EXPECT_EQ(v.kind, kRed) << c.what;
    EXPECT_EQ(v.title, L"THROW MISSED") << c.what;
    EXPECT_EQ(v.subtitle, c.subtitle) << c.what;
    EXPECT_EQ(v.blockedCorrectly, c.pushback) << c.what;
  }
  // A standing dummy out of reach with d = -1 still reports pushback, and the window prints
  // clamped to 0.
  MissedThrowFacts reachOnly = facts(false, 0, 0, 0, 1.0f, 1.5f);
  reachOnly.standingFrame = 100;
  reachOnly.d = -1;
  EXPECT_EQ(MissedThrowVerdict(reachOnly).subtitle, L"-0   this throw can't connect after this move (pushback)")
      << "a negative window prints as 0";
}

TEST(JudgingRules, StrikeVerdicts) {
  auto facts = [](int32_t contact, int32_t outcome, int32_t free, uint32_t stun, int32_t estimate = kEstimateNone) {
    StrikeFacts f;
    f.contactFrame = contact;
    f.outcomeFrame = outcome;
    f.dummyFreeFrame = free;
    f.blockEndFrame = 100;
    f.stunKind = stun;
    f.estimate = estimate;
    return f;
  };
  struct Case {
    const char* what;
    StrikeFacts facts;
    uint32_t kind;
    const wchar_t* title;
    const wchar_t* subtitle;
  };
  // The number printed is the dummy's free frame less the block end (103 - 100 = 3), else the
  // estimate, else a bare -. Lateness runs from the free frame to the contact (107 - 103 = 4), or
  // to the outcome when the contact is 0 (105 - 103 = 2). Contact on the free frame itself is in
  // time.
  const Case cases[] = {
      {"contact after freedom", facts(107, 108, 103, 1), kRed, L"STRIKE TOO LATE", L"-3   4 F too late"},
      {"contact on the free frame", facts(103, 104, 103, 1), kGreen, L"STRIKE PUNISH", L"-3   critical stun"},
      {"outcome only", facts(0, 105, 103, 1), kRed, L"STRIKE TOO LATE", L"-3   2 F too late"},
      {"launch, dummy not free", facts(102, 103, 0, 2, 6), kGreen, L"STRIKE PUNISH", L"-6   launch / knockdown"},
      {"no window known", facts(102, 103, 0, 1), kGreen, L"STRIKE PUNISH", L"-   critical stun"},
      {"no stun", facts(102, 103, 0, 0, 6), kGrey, L"NO STUN", L"-6   hit, but no critical stun: not a punish"},
  };
  for (const Case& c : cases) {
    const Verdict v = StrikeVerdict(c.facts);
    EXPECT_EQ(v.kind, c.kind) << c.what;
    EXPECT_EQ(v.title, c.title) << c.what;
    EXPECT_EQ(v.subtitle, c.subtitle) << c.what;
    EXPECT_EQ(std::string(v.event), "frappe_jugee") << c.what;
  }
  // Being blocked comes first. Reach below distance is pushback and prints both values in metres,
  // while reach equal to distance is a plain miss.
  EXPECT_EQ(StrikeMissedVerdict(true, 1.0f, 1.5f).subtitle, L"-   blocked: too late");
  EXPECT_EQ(StrikeMissedVerdict(false, 1.0f, 1.5f).subtitle, L"1.50m   out of range (reach 1.00m): pushback");
  EXPECT_EQ(StrikeMissedVerdict(false, 1.5f, 1.5f).subtitle, L"-   the strike did not connect");
  EXPECT_EQ(std::string(StrikeMissedVerdict(false, 0, 1).event), "frappe_manquee");
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
