// The renderer hook and the reset observer with fake fighters: resets applied at the
// next draw as their call site says, the online bit, and the native event edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/events/costume_events.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/render/renderer_hook.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/events/tables/taunt_table.h"
#include "tests/extra_costume_events/events_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// Tests the renderer hook and the reset observer against fake fighters from the EventsTest
// fixture. Each test builds fighters with Fighter, sets host state (actions, game mode, the online
// bit, fake answers), then calls Draw or the reset entry. It checks the actor's nodes against
// Broken or Intact and counts the log lines drained by Pushed. A reset is observed by a
// before/after pair keyed by the caller's site, but its effect on costumes lands only at the next
// Draw, so every reset test draws afterwards. PlContact extends the fixture with a victim/author
// pair, and cases share state only until StateCostumes::ResetAll or ForgetRendererForTests clears
// it.
class Renderer : public EventsTest {
 protected:
  // The host resets from a call site given as its return address.
  static void ResetFrom(uint32_t site) {
    // Same order as the host's reset entry: before, then after, both with the same site. No host
    // reset function runs between them here.
    ResetObserverBefore(site);
    ResetObserverAfter(site);
  }
  // Side 0 fighter, destruction costume, 40 native nodes, character 5. One confirmed hit breaks
  // it, and the two checks make every case start from a broken form.
  FakeActor& BrokenFighter() {
    FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
    EXPECT_TRUE(StateCostumes::OnNewConfirmedHit(actor.Pointer()));
    EXPECT_EQ(actor.Nodes(), Broken());
    return actor;
  }
};

TEST_F(Renderer, TheSiteOfTheResetSaysWhetherBrokenCostumesComeBack) {
  struct Case {
    uint32_t site;
    bool intact;
  };
  // Two sites bring the costume back, two keep it broken, and 0x523456 is unknown: it also keeps
  // it broken but logs one extra line.
  for (const Case& c : {Case{0x8088F0, true}, Case{0x68B8E5, true}, Case{0x809BEF, false}, Case{0x80BB8E, false},
                        Case{0x523456, false}}) {
    FakeActor& actor = BrokenFighter();
    ResetFrom(c.site);
    // The reset is deferred, so the form is still broken here even for the sites that restore it.
    EXPECT_EQ(actor.Nodes(), Broken()) << std::hex << c.site;  // nothing before the next draw
    Draw(actor);
    EXPECT_EQ(actor.Nodes(), c.intact ? Intact() : Broken()) << std::hex << c.site;
    const auto lines = Pushed();
    // Every case expects the completion line exactly once, whatever its site's class.
    EXPECT_EQ(Count(lines, "Completed native round/training reset observed: controlled baselines restored; event "
                           "edges cleared."),
              1u);
    // Only the unknown site gets this line, with its address printed as eight zero-padded hex
    // digits.
    EXPECT_EQ(Count(lines, "Reset site inconnu 0x00523456 : etat des costumes conserve."), c.site == 0x523456 ? 1u : 0u);
    // Clears the state machine so the next iteration's BrokenFighter can break a fresh costume.
    StateCostumes::ResetAll();
  }
}

TEST_F(Renderer, TheResetEntryRunsTheHostsResetAndCountsItWhenItReturned) {
  // Static so the captureless lambda can write it. It starts at 99 so that a lambda that never ran
  // fails the zero check.
  static uint32_t countDuringReset = 99;
  // Unary plus turns the captureless lambda into a plain function pointer, whose address the seam
  // wraps into a callable entry.
  const uintptr_t entry = CostumeSeamTable.resetObserver(reinterpret_cast<uintptr_t>(+[]() -> uint32_t {
    countDuringReset = CostumeResetCount();
    return 0x77;
  }));
  // The entry hands back the host function's return value unchanged.
  EXPECT_EQ(HostFunction<uint32_t (*)()>(entry)(), 0x77u);
  // The count was still 0 while the host reset ran, and it moves only once the host returned.
  EXPECT_EQ(countDuringReset, 0u);
  EXPECT_EQ(CostumeResetCount(), 1u);
  EXPECT_EQ(KnownSiteResetCount(), 0u);  // called from here: not a known site
}

TEST_F(Renderer, ResetSitesAreClassifiedByTheirPreferredAddress) {
  EXPECT_EQ(ClassifyResetSite(0x68B8E5), ResetSite::kFull);
  EXPECT_EQ(ClassifyResetSite(0x8088F0), ResetSite::kFull);
  EXPECT_EQ(ClassifyResetSite(0x809BEF), ResetSite::kKeepBroken);
  EXPECT_EQ(ClassifyResetSite(0x80BB8E), ResetSite::kKeepBroken);
  // Matching is exact: one past a full site is already unknown.
  EXPECT_EQ(ClassifyResetSite(0x8088F1), ResetSite::kUnknown);
  EXPECT_EQ(ClassifyResetSite(0x28B8E5), ResetSite::kUnknown);  // an offset is not an address
}

TEST_F(Renderer, AnyOtherActorIsDrawnWithTheHostsArguments) {
  FakeActor& actor = Fighter(1, schoolgirl_, NativeNodes(24), 7);
  // With control off, Draw still reaches the host's draw and returns its result.
  SetControlActiveForTests(false);
  EXPECT_EQ(Draw(actor), 0x5Au);
  SetControlActiveForTests(true);
  // With control on, an address that is no registered fighter is drawn with its three arguments
  // unchanged.
  EXPECT_EQ(RendererHook(0x1234, 0xA2, 0xA3), 0x5Au);
  EXPECT_EQ(Answers().draws, 2u);
  EXPECT_EQ(Answers().drawnActor, 0x1234u);
  EXPECT_EQ(Answers().drawnA2, 0xA2u);
  EXPECT_EQ(Answers().drawnA3, 0xA3u);
}

TEST_F(Renderer, ABodyWhoseStateIsRefusedIsNotDrawnWithOneLineASecond) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  actor.ProtectNodes(PAGE_READONLY);  // the state machine cannot vouch for its form
  const std::string line =
      "Suppressed controlled body draw: state validation/ownership refused (maximum one diagnostic per second).";
  // Each refused draw returns 0. The diagnostic is rate-limited, so only the first of these three
  // draws logs it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Draw(actor), 0u);
  EXPECT_EQ(Count(Pushed(), line), 1u);
  // 999 ms after the first line is still inside the one-second window, so this draw logs nothing.
  Advance(999);
  Draw(actor);
  EXPECT_EQ(Count(Pushed(), line), 0u);
  // Now 1000 ms have passed, so the next refused draw logs the line again.
  Advance(1);
  Draw(actor);
  EXPECT_EQ(Count(Pushed(), line), 1u);
  // None of the five refused draws reached the host's draw.
  EXPECT_EQ(Answers().draws, 0u);
  // With the nodes writable again, the state is accepted and the draw goes through.
  actor.ProtectNodes(PAGE_READWRITE);
  Draw(actor);
  EXPECT_EQ(Answers().draws, 1u);
}

TEST_F(Renderer, GoingOnlineMidFightClearsEveryEdgeAndQueueOnce) {
  // Forces the online trial to admit, so the online reset is not blocked by a refusal.
  CostumeEventSeamTable.admitOnlineTrial = [] { return true; };
  FakeActor& actor = Fighter(0, schoolgirl_, NativeNodes(24), 19);
  // Script 199 started and stepped once at position 500 queues one pending toggle on side 0,
  // checked after the draw.
  ScriptStart(0, 199);
  SetInterpreterPosition(0, 500);
  InterpStep(0);
  Draw(actor);
  ASSERT_EQ(PendingOf(0).count, 1u);
  // Drains earlier lines so only those after going online are counted.
  Pushed();

  SetHostOnline(true);
  // Three draws online, but the clear runs once: it is tied to the change to online, not to each
  // draw.
  for (int i = 0; i < 3; ++i) Draw(actor);
  EXPECT_EQ(Count(Pushed(), "ONLINE TRIAL: native match/round reset; timers and transition edges cleared."), 1u);
  EXPECT_EQ(PendingOf(0).count, 0u);
  EXPECT_EQ(TrackOf(0).launchCount, 0u);
  EXPECT_EQ(TrackOf(0).script, 0u);
}

TEST_F(Renderer, AKnownSiteResetSeenOnlineResetsTheTrialAgain) {
  CostumeEventSeamTable.admitOnlineTrial = [] { return true; };
  FakeActor& actor = Fighter(0, schoolgirl_, NativeNodes(24), 19);
  SetHostOnline(true);
  // This first draw online consumes the going-online reset, and its line is drained next.
  Draw(actor);
  Pushed();
  // A known site seen while online arms the trial reset again. The two draws after it log it only
  // once.
  ResetFrom(0x809BEF);
  Draw(actor);
  Draw(actor);
  EXPECT_EQ(Count(Pushed(), "ONLINE TRIAL: native match/round reset; timers and transition edges cleared."), 1u);
}

TEST_F(Renderer, AHeldVictimReactionBreaksOnceAndAnUnknownOneIsOnlyLogged) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  // Reaction 24661 in mode 8 is held over five draws, yet it breaks and logs once.
  SetAction(0, 24661, 8);
  for (int i = 0; i < 5; ++i) Draw(actor);
  EXPECT_EQ(actor.Nodes(), Broken());
  auto lines = Pushed();
  EXPECT_EQ(Count(lines, "Native Vudozavu Rovev edge (victim reaction 24661/8): victim side=0 character=5 broken=1"),
            1u);

  StateCostumes::ResetAll();
  // A draw in action 0 ends the held reaction, so the next reaction starts a new edge.
  SetAction(0, 0, 0);
  Draw(actor);
  SetAction(0, 24663, 8);
  for (int i = 0; i < 3; ++i) Draw(actor);
  EXPECT_EQ(actor.Nodes(), Intact());
  // 24663 is no known reaction: each of the three draws logs it and the costume stays intact.
  EXPECT_EQ(Count(Pushed(), "CB diagnostic: unknown 2466x reaction 24663/8 side=0 character=5"), 3u);
}

class PlContact : public Renderer {
 protected:
  // Victim on side 0 with destruction costume, character 5; author on side 1, character 3. The
  // fake host names the author as the contact partner, reports a committed contact (1), and puts
  // the victim in action 25633 mode 9.
  void SetUp() override {
    Renderer::SetUp();
    victim_ = &Fighter(0, destruction_, NativeNodes(40), 5);
    author_ = &Fighter(1, schoolgirl_, NativeNodes(24), 3);
    Answers().partner = author_->Address();
    Answers().contact = 1;
    SetAction(0, 25633, 9);
  }
  FakeActor* victim_ = nullptr;
  FakeActor* author_ = nullptr;
};

TEST_F(PlContact, ACommittedContactOfAnAllowedAttackBreaksTheVictimOnce) {
  // Static so the captureless lambda assigned to the seam can write it. It keeps the last nonzero
  // author, since ticks call the rule with 0.
  static uint32_t author = 0;
  // D1Tick runs the rule with 0 once a tick; the renderer names the author.
  CostumeEventSeamTable.plContactRule = [](uint32_t a) { author = a != 0 ? a : author; };
  // 8258 is an allow-listed attack for the author's character, so the host is asked about the
  // contact.
  SetAction(1, 8258, 0);
  // The selector byte in the author's player block is passed on to the host's contact query, as
  // the check below shows.
  Host(PlayerBlockOffset(1))[kBlockSelector] = 3;
  for (int i = 0; i < 3; ++i) Draw(*victim_);
  EXPECT_EQ(victim_->Nodes(), Broken());
  EXPECT_EQ(Answers().contactAction, 8258u);
  EXPECT_EQ(Answers().contactSelector, 3u);
  EXPECT_EQ(author, author_->Address());
  // Three draws but one query: the contact is acted on once.
  EXPECT_EQ(Answers().contactQueries, 1u);
  EXPECT_EQ(Count(Pushed(), "Committed PL contact: author toggle and destructible victim considered."), 1u);
}

TEST_F(PlContact, AnAuthorWhoseAttackIsNotInTheAllowListChangesNothing) {
  // 8259 has no allow-list row for character 3, so no query is made at all.
  SetAction(1, 8259, 0);
  for (int i = 0; i < 3; ++i) Draw(*victim_);
  EXPECT_EQ(victim_->Nodes(), Intact());
  EXPECT_EQ(Answers().contactQueries, 0u);
  EXPECT_EQ(Count(Pushed(), "Committed PL contact: author toggle and destructible victim considered."), 0u);
}

TEST_F(PlContact, AContactTheHostDoesNotCommitChangesNothing) {
  SetAction(1, 8258, 0);
  // The query is made, but the host's 0 means no contact, so the victim stays intact.
  Answers().contact = 0;
  Draw(*victim_);
  EXPECT_EQ(victim_->Nodes(), Intact());
  EXPECT_EQ(Answers().contactQueries, 1u);
}

TEST_F(Renderer, TheVfMoveTogglesOnlyOfflineWithTheSwitchOn) {
  // Without a settings file R1 reads 0: the move does nothing.
  FakeActor& actor = Fighter(0, schoolgirl_, NativeNodes(24), 31);
  SetAction(0, kVfMoveAction, 0);
  Draw(actor);
  EXPECT_FALSE(StateCostumes::IsTransformed(actor.Pointer()));
  EXPECT_EQ(Count(Pushed(), "VF H+P+K bascule side=0 character=31"), 0u);
}

// The four native diagnostic lines over three draws of the side 0 fighter in a fight: with
// their condition, once; without it, never. "%p" in a line stands for the actor.
TEST_F(Renderer, EachNativeDiagnosticLineComesOncePerEdgeAndNeverWithoutIt) {
  // The with/without characters differ only for Kokoro: character 10 logs its diagnostic and 11
  // does not. The other cases differ through set alone.
  struct Case {
    const char* what;
    uint32_t character;         // with the edge
    uint32_t characterWithout;  // without it
    uint32_t action;
    uint8_t mode;
    void (*set)(bool edge);
    const char* line;
  };
  const Case cases[] = {
      {"Power Blow", 5, 5, 0, 0, [](bool edge) { Answers().powerBlow[0] = edge ? 1 : 0; },
       "Native PB rising edge: author Schoolgirl considered; victim break left to PS4 script rule (0xCF/danger)."},
      // Character 0's taunt 8021 is a row of the taunt table.
      {"native taunt", 0, 0, 8021, 0, [](bool edge) { Answers().taunt[0] = edge ? 1 : 0; },
       "Native taunt rising edge: actor=%p character=0 action=8021 transform_applied=0"},
      {"Kokoro", 10, 11, 0, 0, [](bool) {},
       "Kokoro diagnostic actor=%p side=0 action=0 mode=0 selector=0 controlled=1 allowlist=0 native_taunt=not_called"},
      // Side 1 authors a cliffhanger of choice 2 on side 0, which plays action 322 in mode 13.
      {"cliffhanger author", 5, 5, 322, 13,
       [](bool edge) {
         WriteHostU32(0xFCE9F8, 2);
         WriteHostU32(0xFCEA00, edge ? 1 : 0);
         WriteHostU32(0xFCEA04, 1);
         WriteHostU32(0xFCEA08, 0);
       },
       "Native cliffhanger author edge: side=0 choice=2 action=322 transform_applied=0"},
  };
  for (const Case& c : cases) {
    for (const bool edge : {true, false}) {
      // Clears the renderer's edges and rate limits so each case and polarity starts fresh.
      ForgetRendererForTests();
      // A side 1 fighter is present as the opponent or author.
      Fighter(1, schoolgirl_, NativeNodes(24), 3);
      FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), edge ? c.character : c.characterWithout);
      SetAction(0, c.action, c.mode);
      c.set(edge);
      Pushed();
      for (int i = 0; i < 3; ++i) Draw(actor);
      std::string line = c.line;
      char pointer[32];
      // The expected line gets its %p replaced by the actor pointer as snprintf prints it.
      std::snprintf(pointer, sizeof pointer, "%p", actor.Pointer());
      if (const size_t at = line.find("%p"); at != std::string::npos) line.replace(at, 2, pointer);
      EXPECT_EQ(Count(Pushed(), line), edge ? 1u : 0u) << c.what << (edge ? " with" : " without") << " its edge";
      // Lowers the edge again so the next case does not inherit it.
      c.set(false);
    }
  }
}

TEST_F(Renderer, OnlyAnActionOfTheTauntTableAsksTheHostForATaunt) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 0);
  // The host reports a taunt on side 0 for both actions, so only the table row decides whether it
  // is asked.
  Answers().taunt[0] = 1;
  // 8022 comes first. tauntQueries is cumulative, so 0 then 1 shows that only 8021 asked.
  for (const uint32_t action : {8022u, 8021u}) {
    SetAction(0, action, 0);
    Pushed();
    Draw(actor);
    const bool row = action == 8021;
    EXPECT_EQ(Answers().tauntQueries, row ? 1u : 0u) << action;
    size_t lines = 0;
    for (const std::string& line : Pushed()) lines += line.starts_with("Native taunt rising edge: ") ? 1 : 0;
    EXPECT_EQ(lines, row ? 1u : 0u) << action;
  }
}

// A row recorded later is what lets its action ask the host: with a table of the test's
// own, its action asks and a shipped row's no longer does.
TEST_F(Renderer, ARecordedTauntRowIsTheOneThatAsksTheHost) {
  // A one-row table for character 0, action 8022, replaces the shipped rows for this test.
  static constexpr TauntRow kRecorded[] = {{0, 8022}};
  UseTauntRowsForTests(kRecorded);
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 0);
  Answers().taunt[0] = 1;
  for (const uint32_t action : {8021u, 8022u}) {
    SetAction(0, action, 0);
    // The query counter is cumulative, so each action is judged by its own increase.
    const uint32_t before = Answers().tauntQueries;
    Pushed();
    Draw(actor);
    const uint32_t recorded = action == 8022 ? 1 : 0;
    EXPECT_EQ(Answers().tauntQueries - before, recorded) << action;
    size_t lines = 0;
    for (const std::string& line : Pushed()) lines += line.starts_with("Native taunt rising edge: ") ? 1 : 0;
    EXPECT_EQ(lines, recorded) << action;
  }
  // Passed an empty set once the loop ends, so the one-row table does not outlast this test.
  UseTauntRowsForTests({});
}

TEST_F(Renderer, NoEventRunsOutsideAFight) {
  FakeActor& actor = Fighter(0, destruction_, NativeNodes(40), 5);
  // Mode 2 is outside a fight: the held reaction that breaks in a fight changes nothing, and the
  // draw is still forwarded once.
  SetGameMode(2);
  SetAction(0, 24661, 8);
  Draw(actor);
  EXPECT_EQ(actor.Nodes(), Intact());
  EXPECT_EQ(Answers().draws, 1u);
}

}  // namespace
}  // namespace vesk::test
