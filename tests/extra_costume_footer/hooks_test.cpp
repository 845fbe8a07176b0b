// The footer's install, its slot hook (the R1 latch), the toggle applied by the poll,
// when the overlay shows, and the text hook's footer line and star marks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "extra/costume/footer/costume_footer.h"
#include "extra/costume/footer/footer_entries.h"
#include "extra/costume/footer/footer_rules.h"
#include "extra/costume/startup/costume_journal.h"
#include "extra/costume/startup/costume_worker.h"
#include "extra/costume/startup/startup_state.h"
#include "extra/costume/state_costumes.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume_footer/footer_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;
using namespace vesk::extra::Footer;

// Collects every line the costume journal sends while the Install fixture has it captured; SetUp
// clears it, so each test sees only the lines its own install wrote.
std::vector<std::string> g_journal;
void Journal(const char* line) { g_journal.emplace_back(line); }

// The first five bytes of the text routine on the stock host; the install only hooks the routine
// when these are found, and the trampoline must carry exactly these bytes.
const std::vector<uint8_t> kStockText = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};

// --- install ------------------------------------------------------------------------

class Install : public FooterTest {
 protected:
  void SetUp() override {
    FooterTest::SetUp();
    // The base fixture leaves the footer installed, so it is forgotten and the stock slot word and
    // text bytes are laid again; each test then runs the install itself on a stock host.
    ForgetFooterForTests();
    WriteHostU32(kUpdateSlot, kBase + kStockUpdate);
    WriteHost(GameTitleText, kStockText);
    g_journal.clear();
    CaptureCostumeJournalForTests(Journal);
  }
  void TearDown() override {
    // The capture is dropped before the base teardown so no later test writes into g_journal.
    CaptureCostumeJournalForTests(nullptr);
    FooterTest::TearDown();
  }
  // kBase is passed as the host image base; the install's result is whether the slot hook stood.
  static bool Run() { return CostumeFooter::Install(reinterpret_cast<uint8_t*>(uintptr_t{kBase})); }
};

TEST_F(Install, BothHooksStandOnTheStockHostWithTheirCodeReadBack) {
  ASSERT_TRUE(Run());
  const uintptr_t entry = FooterUpdateEntryForTests();
  EXPECT_EQ(ReadHostU32(kUpdateSlot), entry);
  // The entry is rebuilt from its own address, the stock update address and the hook, and must
  // match the installed bytes exactly.
  const std::vector<uint8_t> built =
      BuildFooterUpdateEntry(entry, kBase + kStockUpdate, reinterpret_cast<uintptr_t>(&FooterUpdateHook));
  ASSERT_EQ(built.size(), kUpdateEntrySize);
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(entry), built.data(), built.size()));
  // The site jumps to the text entry; the trampoline runs the five stock bytes and goes on after them.
  const std::vector<uint8_t> site = ReadHost(GameTitleText, kRel32Size);
  EXPECT_EQ(site[0], kOpJump);
  // The rel32 jump written over the routine's start targets the text entry.
  EXPECT_EQ(DecodeRel32Target(kBase + GameTitleText, site.data()), FooterTextEntryForTests());
  const auto* trampoline = reinterpret_cast<const uint8_t*>(FooterTrampolineForTests());
  EXPECT_EQ(std::vector<uint8_t>(trampoline, trampoline + 5), kStockText);
  EXPECT_EQ(trampoline[5], kOpJump);
  // The trampoline's jump lands on GameTitleText + 5, right after the five stock bytes the site's
  // jump replaced.
  EXPECT_EQ(DecodeRel32Target(FooterTrampolineForTests() + 5, trampoline + 5), kBase + GameTitleText + 5);
  EXPECT_EQ(g_journal, (std::vector<std::string>{
                           "Native text hook installed; scoped to costume selection and the confirm-button tag."}));
}

TEST_F(Install, ASlotHoldingAnotherValueIsRefusedAndLeftAlone) {
  // Null, the stock address off by one, and the stock offset without the base are all refused, and
  // neither the slot nor the text bytes change.
  for (uint32_t other : {0u, kBase + kStockUpdate + 1, kStockUpdate}) {
    WriteHostU32(kUpdateSlot, other);
    EXPECT_FALSE(Run()) << std::hex << other;
    EXPECT_EQ(ReadHostU32(kUpdateSlot), other);
    EXPECT_EQ(ReadHost(GameTitleText, 5), kStockText);
  }
  // Poll before any successful install creates no window.
  CostumeFooter::Poll();  // nothing before an install
  EXPECT_EQ(FooterWindowForTests(), nullptr);
}

TEST_F(Install, AnotherTextRoutineLeavesTheSlotHookAloneAndTheOverlayCarriesTheState) {
  // Only the last byte differs from kStockText, which is enough to leave the text routine
  // unhooked.
  const std::vector<uint8_t> other = {0x55, 0x8B, 0xEC, 0x6A, 0xFE};
  WriteHost(GameTitleText, other);
  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadHost(GameTitleText, 5), other);
  EXPECT_EQ(FooterTrampolineForTests(), 0u);
  EXPECT_EQ(g_journal.size(), 1u);
  // With no text hook the footer line is never drawn, so a slot call and a poll are enough to show
  // the overlay.
  Slot();
  CostumeFooter::Poll();
  ASSERT_NE(FooterWindowForTests(), nullptr);
  EXPECT_TRUE(IsWindowVisible(FooterWindowForTests()));
}

TEST_F(Install, TheWorkerLogsTheFooterArmed) {
  // The worker path: the startup record must be taken first, and the footer's install then adds
  // its armed line to the journal.
  ASSERT_TRUE(RecordCostumeStartup());
  EXPECT_TRUE(InstallCostumeFooter());
  EXPECT_EQ(g_journal.back(), "Costume footer hook: armed");
}

// --- R1 latch -----------------------------------------------------------------------

struct Frame {
  // Whether the costume menu state is set for this frame.
  bool screen;
  // Whether the game window is the foreground window.
  bool front;
  // The pad index the fixture sets the R1 state on.
  uint8_t pad;
  bool held;
};
// A frame on the visible screen with the game in front and R1 on pad 0.
constexpr Frame Seen(bool held) { return {true, true, 0, held}; }

struct LatchCase {
  const char* name;
  std::vector<Frame> frames;
  uint32_t toggles;
};

// The latch needs R1 seen released on the visible screen before a hold counts; a hold counts once,
// however many frames it lasts. Losing the screen or the front clears the latch, and per these
// cases pad index 3 still counts while index 4 does not.
TEST_F(FooterTest, R1CountsOnlyAfterItWasSeenReleasedOnTheVisibleScreen) {
  const std::vector<LatchCase> cases = {
      {"held", {Seen(false), Seen(true), Seen(true), Seen(true)}, 1},
      {"pressed twice", {Seen(false), Seen(true), Seen(false), Seen(true), Seen(true)}, 2},
      {"held as the screen appears", {{false, true, 0, true}, Seen(true), Seen(true)}, 0},
      {"then released and pressed", {{false, true, 0, true}, Seen(true), Seen(false), Seen(true)}, 1},
      {"another window in front", {{true, false, 0, false}, {true, false, 0, true}}, 0},
      {"front lost while held", {Seen(false), {true, false, 0, true}, Seen(true)}, 0},
      {"pad index 4", {{true, true, 4, false}, {true, true, 4, true}}, 0},
      {"pad index 3", {{true, true, 3, false}, {true, true, 3, true}}, 1},
  };
  for (const LatchCase& c : cases) {
    // Each case installs afresh, so the latch and the pending count start at zero.
    ForgetFooterForTests();
    WriteHostU32(kUpdateSlot, kBase + kStockUpdate);
    WriteHost(GameTitleText, kStockText);
    ASSERT_TRUE(CostumeFooter::Install(reinterpret_cast<uint8_t*>(uintptr_t{kBase}))) << c.name;
    for (const Frame& f : c.frames) {
      SetMenuState(f.screen ? kCostumeMenuState : 0);
      SetFront(f.front ? GameWindow() : nullptr);
      SetPad(f.pad, f.held);
      Slot();
    }
    // The count of presses the slot hook saw that no poll has applied yet.
    EXPECT_EQ(FooterPendingTogglesForTests(), c.toggles) << c.name;
  }
}

// --- toggle -------------------------------------------------------------------------

void Press() {
  // The release arms the latch and the hold counts one toggle; the hook is called directly with
  // the screen object's address, as the host's slot would.
  FooterTest::SetPad(0, false);
  FooterUpdateHook(kBase + kScreenObject);
  FooterTest::SetPad(0, true);
  FooterUpdateHook(kBase + kScreenObject);
}

// The fixture starts with both effects on, so one press turns both off and writes 0 for both keys
// to the settings file.
TEST_F(FooterTest, OnePressTurnsBothOnSwitchesOffAndSavesThem) {
  Press();
  CostumeFooter::Poll();
  EXPECT_FALSE(StateCostumes::IsTransitionEnabled(false));
  EXPECT_FALSE(StateCostumes::IsTransitionEnabled(true));
  EXPECT_EQ(SavedOption("EnableCostumeDestruction"), 0);
  EXPECT_EQ(SavedOption("EnableCostumeTransformation"), 0);
  EXPECT_EQ(FooterOverlayTextForTests(), L"Costume effects: OFF");
}

// With the switches mixed, one press turns both on, not off; the second pass starts from the
// opposite mix.
TEST_F(FooterTest, OnePressWithOneSwitchOnTurnsBothOn) {
  for (bool destruction : {false, true}) {
    Switches(destruction, !destruction);
    EXPECT_EQ(FooterOverlayTextForTests(), L"Costume effects: MIXED");
    Press();
    CostumeFooter::Poll();
    EXPECT_TRUE(StateCostumes::IsTransitionEnabled(false));
    EXPECT_TRUE(StateCostumes::IsTransitionEnabled(true));
    EXPECT_EQ(SavedOption("EnableCostumeDestruction"), 1);
    EXPECT_EQ(FooterOverlayTextForTests(), L"Costume effects: ON");
  }
}

// Two pending presses cancel at the poll: nothing is applied and the pending count is cleared.
TEST_F(FooterTest, TwoPressesBetweenPollsChangeNothing) {
  Press();
  Press();
  CostumeFooter::Poll();
  EXPECT_TRUE(StateCostumes::IsTransitionEnabled(false));
  EXPECT_TRUE(StateCostumes::IsTransitionEnabled(true));
  EXPECT_EQ(FooterPendingTogglesForTests(), 0u);
}

TEST_F(FooterTest, AFailedSaveKeepsTheNewValuesAndShowsSaveFailedUntilASaveSucceeds) {
  // The settings file held open without sharing: it cannot be written (a read-only
  // attribute does not stop a privileged test user).
  HANDLE held = CreateFileA(SettingsPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Press();
  CostumeFooter::Poll();
  // The new values take effect in memory even though the save failed.
  EXPECT_FALSE(StateCostumes::IsTransitionEnabled(false));
  EXPECT_FALSE(StateCostumes::IsTransitionEnabled(true));
  EXPECT_EQ(FooterOverlayTextForTests(), L"Save failed");
  CloseHandle(held);
  // The file still holds the old 1, since the save while the handle was held did not happen.
  EXPECT_EQ(SavedOption("EnableCostumeDestruction"), 1);
  // This press turns both back on and its save succeeds, which clears the save-failed text.
  Press();
  CostumeFooter::Poll();
  EXPECT_EQ(FooterOverlayTextForTests(), L"Costume effects: ON");
}

// --- show rule ----------------------------------------------------------------------

bool Shown() { return FooterWindowForTests() != nullptr && IsWindowVisible(FooterWindowForTests()); }

TEST_F(FooterTest, TheOverlayStaysHiddenWhileTheTextHookDrawsTheLine) {
  Slot();
  // The help line at y 600 makes the text hook draw the footer line, and that draw keeps the
  // overlay hidden.
  ASSERT_EQ(Text(L"@[pad:Decide] Confirm", 900, 600).size(), 1u);
  CostumeFooter::Poll();
  EXPECT_FALSE(Shown());
  Advance(199);
  Slot();
  CostumeFooter::Poll();
  EXPECT_FALSE(Shown());
  // The line counts as drawn for under 200 ms; at exactly 200 ms it is gone and the overlay shows.
  Advance(1);  // 200 ms without the line
  Slot();
  CostumeFooter::Poll();
  EXPECT_TRUE(Shown());
  Advance(199);
  CostumeFooter::Poll();
  EXPECT_TRUE(Shown());
  // The slot call at 199 ms ago keeps the overlay; at 200 ms with no slot call it hides.
  Advance(1);  // the slot hook silent for 200 ms
  CostumeFooter::Poll();
  EXPECT_FALSE(Shown());
}

TEST_F(FooterTest, TheOverlayNeedsTheScreenAndTheGameInFront) {
  // Far past the last help line, so only the screen and the front decide.
  Advance(1000);
  SetMenuState(0);
  Slot();
  CostumeFooter::Poll();
  EXPECT_FALSE(Shown());
  SetMenuState(kCostumeMenuState);
  SetFront(nullptr);
  Slot();
  CostumeFooter::Poll();
  EXPECT_FALSE(Shown());
  // No slot call between: the foreground window is read again at the poll, and the earlier slot
  // call still counts as recent.
  SetFront(GameWindow());
  CostumeFooter::Poll();
  EXPECT_TRUE(Shown());
}

// --- text hook ----------------------------------------------------------------------

TEST_F(FooterTest, TheHelpLineGetsTheFooterLineDrawnOnACopy270ToItsLeft) {
  Slot();
  // The footer line goes 270 to the left of the help line: 900.5 − 270 is 630.5, at the same y.
  const std::vector<Drawn> drawn = Text(L"@[pad:Decide] Confirm  @[pad:Cancel] Back", 900.5f, 600);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, L"@[pad:R1] Costume effects: ON");
  EXPECT_FLOAT_EQ(drawn[0].x, 630.5f);
  EXPECT_FLOAT_EQ(drawn[0].y, 600);
  EXPECT_EQ(drawn[0].cleared, (std::array<uint8_t, 8>{}));
  EXPECT_EQ(drawn[0].second, 0x5EC0u);
  Switches(false, true);
  // Both y 501 and y 759 still draw the line, and its text follows the switches' state.
  EXPECT_EQ(Text(L"@[pad:Decide]", 900, 501)[0].text, L"@[pad:R1] Costume effects: MIXED");
  Switches(false, false);
  EXPECT_EQ(Text(L"@[pad:Decide]", 900, 759)[0].text, L"@[pad:R1] Costume effects: OFF");
}

TEST_F(FooterTest, OtherTextsAndPlacesGetNothing) {
  Slot();
  // Beside 501 and 759 above, y 500 and y 760 get nothing: the line is drawn only for y from 501
  // to 759 in these cases.
  EXPECT_TRUE(Text(L"@[pad:Decide] Confirm", 900, 500).empty());
  EXPECT_TRUE(Text(L"@[pad:Decide] Confirm", 900, 760).empty());
  EXPECT_TRUE(Text(L"@[pad:Cancel] Back", 900, 600).empty());
  // The tag after 255 other characters is not found.
  EXPECT_TRUE(Text(std::wstring(255, L'x') + L"@[pad:Decide]", 900, 600).empty());  // past 255 characters
  SetMenuState(3);
  EXPECT_TRUE(Text(L"@[pad:Decide] Confirm", 900, 600).empty());
  SetMenuState(kCostumeMenuState);
  // The slot hook counts as current for under 200 ms, as with the overlay.
  Advance(200);  // the slot hook no longer current
  EXPECT_TRUE(Text(L"@[pad:Decide] Confirm", 900, 600).empty());
}

// HELENA (7) wears her costume 25, a destruction costume: index 39 = 24 + 10 + 5.
constexpr uint8_t kHelena = 7;
// SetCostumeBase gives HELENA the words 10 and 5, so her costume 25 counts as 24 + 10 + 5.
constexpr uint8_t kHelenaIndex = 39;
// NYOTENGU (44) wears her costume 28, a transformation costume.
constexpr uint8_t kNyotengu = 44;
// NYOTENGU's words are 3 and 0, so her costume 28 counts as 27 + 3.
constexpr uint8_t kNyotenguIndex = 27 + 3;

class Stars : public FooterTest {
 protected:
  void SetUp() override {
    FooterTest::SetUp();
    SetCostumeBase(kHelena, 10, 5);
    SetCostumeBase(kNyotengu, 3, 0);
  }
  // The star marks drawn for the help line now, after a slot call.
  static std::vector<Drawn> Marks() {
    // The slot call makes the hook current; the first draw for the help line is the footer line,
    // so it is removed and only star marks are left.
    Slot();
    std::vector<Drawn> drawn = Text(L"@[pad:Decide]", 900, 600);
    EXPECT_FALSE(drawn.empty());
    if (!drawn.empty()) drawn.erase(drawn.begin());
    return drawn;
  }
};

TEST_F(Stars, AChangedCursorShowsNoStarFor150MsThenAPulsingOne) {
  SetCursor(0, kHelena, 0, kHelenaIndex);
  EXPECT_TRUE(Marks().empty());
  Advance(149);
  EXPECT_TRUE(Marks().empty());
  Advance(1);
  std::vector<Drawn> marks = Marks();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].text, L"\u2605");
  EXPECT_FLOAT_EQ(marks[0].x, 203.75f);
  EXPECT_FLOAT_EQ(marks[0].y, 338.75f);
  EXPECT_FLOAT_EQ(marks[0].scaleX, 0.88f);
  EXPECT_FLOAT_EQ(marks[0].scaleY, 0.88f);
  EXPECT_FLOAT_EQ(marks[0].colour[0], 0.95f);
  EXPECT_FLOAT_EQ(marks[0].colour[1], 0.08f);
  EXPECT_FLOAT_EQ(marks[0].colour[2], 0.12f);
  // The pulse counts from the cursor's change, not from the star's first showing: 150 + 450 is 600
  // ms, where the alpha is 0.45.
  Advance(450);  // 600 ms after the change: the trough
  EXPECT_NEAR(Marks()[0].colour[3], 0.45f, 1e-5);
  Advance(600);  // 1200 ms: the crest again
  EXPECT_NEAR(Marks()[0].colour[3], 1.0f, 1e-5);
  SetCursor(0, kHelena, 0, kHelenaIndex + 1);  // another costume restarts the wait
  EXPECT_TRUE(Marks().empty());
}

TEST_F(Stars, NoStarForAnEmptyNameSlotAPlainCostumeOrASwitchedOffKind) {
  // Character 17 has no name, so its cursor gets no star.
  SetCursor(0, 17, 0, kHelenaIndex);  // an empty name slot
  SetCursor(1, kNyotengu, 1, kNyotenguIndex + 1);  // costume 29: not a stateful costume
  Advance(200);
  // The first look records the cursors and starts their wait; 200 ms later there is still no star.
  Marks();
  Advance(200);
  EXPECT_TRUE(Marks().empty());
  SetCursor(0, kHelena, 0, kHelenaIndex);
  Switches(false, true);  // destruction off
  Marks();
  Advance(200);
  EXPECT_TRUE(Marks().empty());
  // The cursor has not changed and its wait has passed, so the star shows at once when destruction
  // is on again.
  Switches(true, false);
  EXPECT_EQ(Marks().size(), 1u);
}

TEST_F(Stars, OnlineTheMarksTakeTheOnlinePlaces) {
  // Online, cursors 2 and 3 supply the two sides' marks.
  SetGameState(kOnlineGameState);
  SetCursor(2, kHelena, 0, kHelenaIndex);
  SetCursor(3, kNyotengu, 1, kNyotenguIndex);
  Marks();
  Advance(300);
  const std::vector<Drawn> marks = Marks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_FLOAT_EQ(marks[0].x, 201.75f);
  // In these cases side 1's mark sits left of the help line's x of 900: 88.25 online, 85.75
  // offline.
  EXPECT_FLOAT_EQ(marks[1].x, 900 - 88.25f);
  EXPECT_FLOAT_EQ(marks[1].y, 321.75f);
  SetGameState(0);
  EXPECT_FLOAT_EQ(Marks()[1].x, 900 - 85.75f);
}

TEST_F(Stars, ASideNotSelectingGetsNoStar) {
  // An entry count of 1 leaves side 1 not selecting, so its cursor gets no star.
  WriteHostU32(kScreenObject + kEntryCountOffset, 1);  // only side 0 selects
  SetCursor(0, kNyotengu, 1, kNyotenguIndex);
  Marks();
  Advance(300);
  EXPECT_TRUE(Marks().empty());
}

}  // namespace
}  // namespace vesk::test
