// The takeover around the host's replay reader and input update: the live pad handed to
// the controlled fighter without the takeover's buttons, the pads hidden from the fight
// and put back, the player choice driven by the pad, and the replay's help line.
#include <gtest/gtest.h>

#include <string>

#include "rollback/takeover/hooks/help_line.h"
#include "tests/rollback_takeover/takeover_fixture.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kPunch = 0x5;

using ReplayInputTest = TakeoverTest;

TEST_F(ReplayInputTest, InControlTheFighterAndItsTagPartnerGetTheLivePadWithoutTheTakeoversButtons) {
  WriteHostU32(GameSlotBlock + 8, 0x9);  // the replay's recorded input
  const uint32_t held = kPunch | Takeover.rewindButton | Takeover.releaseButton | Takeover.exactRewindButton;
  InputImage(held);  // held since before the take: no press
  TakeFighterOne();
  InputImage(held);
  ASSERT_EQ(TakeoverPlayer.load(), 0);
  ReaderAfter();
  EXPECT_EQ(SlotButtons(0), kPunch);
  EXPECT_EQ(SlotButtons(2), kPunch);
  EXPECT_EQ(ReadHostU32(GameSlotBlock), kPunch);  // every button word
  EXPECT_EQ(SlotButtons(1), 0u);
}

TEST_F(ReplayInputTest, TheTakeButtonThatTookDoesNotReachTheFighterUntilReleased) {
  InputImage(Takeover.takeButton | kPunch);
  ASSERT_EQ(TakeoverPlayer.load(), 0);
  ReaderAfter();
  EXPECT_EQ(SlotButtons(0), kPunch);
  InputImage(kPunch);
  InputImage(Takeover.takeButton | kPunch);
  ReaderAfter();
  EXPECT_EQ(SlotButtons(0), Takeover.takeButton | kPunch);
}

TEST_F(ReplayInputTest, ThePadsAreHiddenFromTheFightInControlAndPutBackBeforeTheNextUpdate) {
  TakeFighterOne();
  HoldPad(1, 0x77);
  InputImage(kPunch);
  EXPECT_EQ(ReadHostU32(GamePadWords), 0u);
  EXPECT_EQ(ReadHostU32(GamePadWords + kPadRecordBytes), 0u);
  InputBefore();
  EXPECT_EQ(ReadHostU32(GamePadWords), kPunch);
  EXPECT_EQ(ReadHostU32(GamePadWords + kPadRecordBytes), 0x77u);
  // Given back: the pads reach the replay's host again.
  ReleaseOrCancel("F6");
  CatchUpTarget.store(kNoTarget);
  RestartPending.store(0);
  InputAfter();
  EXPECT_EQ(ReadHostU32(GamePadWords), kPunch);
}

TEST_F(ReplayInputTest, ThePadsButtonsTakeReturnAndGiveBack) {
  InputImage(Takeover.takeButton);
  EXPECT_EQ(TakeoverPlayer.load(), 0);
  SetFrame(150);
  InputImage(0);
  InputImage(Takeover.rewindButton);
  EXPECT_EQ(RestartPending.load(), 1u);
  EXPECT_EQ(CatchUpTarget.load(), 100);
  // The catch-up ends at the take; the release button then gives control back.
  RestartPending.store(0);
  SetFrame(99);
  ReaderAfter();
  SetFrame(100);
  ReaderAfter();
  ASSERT_EQ(TakeoverPlayer.load(), 0);
  InputImage(0);
  InputImage(Takeover.releaseButton);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
  EXPECT_EQ(GiveBackAfterCatchUp.load(), 1u);
}

TEST_F(ReplayInputTest, ATakeButtonHeldAfterOpeningTheChoiceReachesTheFighterOnlyOnceReleased) {
  SetFighters(kPersonFighting, kPersonFighting);
  InputImage(Takeover.takeButton);
  ASSERT_EQ(ChoiceOpen.load(), 1u);
  TakeOrReturn("Entree");  // the keyboard confirms while the take button is held
  ASSERT_EQ(TakeoverPlayer.load(), 0);
  InputImage(Takeover.takeButton | kPunch);
  ReaderAfter();
  EXPECT_EQ(SlotButtons(0), kPunch);
  InputImage(0);
  InputImage(Takeover.takeButton | kPunch);
  ReaderAfter();
  EXPECT_EQ(SlotButtons(0), Takeover.takeButton | kPunch);
}

TEST_F(ReplayInputTest, TheChoiceWaitsForEveryButtonUpThenMovesAndConfirmsByPad) {
  SetFighters(kPersonFighting, kPersonFighting);
  InputImage(Takeover.takeButton);
  ASSERT_EQ(ChoiceOpen.load(), 1u);
  InputImage(Takeover.takeButton | 0x8);  // still held: ignored
  EXPECT_EQ(ChoicePlayer.load(), 0);
  InputImage(0);
  InputImage(0x8);  // right
  EXPECT_EQ(ChoicePlayer.load(), 1);
  InputImage(0);
  InputImage(Takeover.confirmButton | Takeover.takeButton);
  EXPECT_EQ(ChoiceOpen.load(), 0u);
  EXPECT_EQ(TakeoverPlayer.load(), 1);
  EXPECT_EQ(ConfirmHeld.load(), 1u);
  ReaderAfter();
  // The confirm button is withheld while held; the take button, which did not act,
  // reaches the fighter.
  EXPECT_EQ(SlotButtons(1), Takeover.takeButton);
  InputImage(0);
  EXPECT_EQ(ConfirmHeld.load(), 0u);
}

TEST_F(ReplayInputTest, TheCancelButtonClosesTheChoiceAndAStickTurnMovesIt) {
  SetFighters(kPersonFighting, kPersonFighting);
  InputImage(Takeover.takeButton);
  InputImage(0);
  auto stickImage = [](float x) {
    InputBefore();
    std::memcpy(test::Host(GamePadWords + kStickAxisX), &x, sizeof x);
    InputAfter();
  };
  stickImage(1.0f);
  EXPECT_EQ(ChoicePlayer.load(), 1);
  stickImage(1.0f);  // the same direction: no move
  EXPECT_EQ(ChoicePlayer.load(), 1);
  stickImage(-1.0f);
  EXPECT_EQ(ChoicePlayer.load(), 0);
  InputImage(Takeover.cancelButton);
  EXPECT_EQ(ChoiceOpen.load(), 0u);
  EXPECT_EQ(TakeoverPlayer.load(), kNobody);
}

TEST_F(ReplayInputTest, AsleepTheInputUpdateIsLeftAlone) {
  TakeFighterOne();
  WriteHostU32(kAsleepWordA, 1);
  InputImage(Takeover.rewindButton | kPunch);
  EXPECT_EQ(ReadHostU32(GamePadWords), Takeover.rewindButton | kPunch);
  EXPECT_EQ(RestartPending.load(), 0u);
  ReaderAfter();
  EXPECT_EQ(SlotButtons(0), 0u);
}

struct StickCase {
  float x;
  float y;
  int direction;
};

TEST(TakeoverStick, TheFirstAxisWinsAndHalfADeflectionIsNotEnough) {
  const StickCase cases[] = {
      {0.6f, 0.9f, 1}, {-0.6f, 0.9f, -1}, {0.5f, 0.6f, 2}, {0.0f, -0.6f, -2}, {0.5f, -0.5f, 0}, {0.0f, 0.0f, 0},
  };
  for (const StickCase& c : cases) EXPECT_EQ(StickDirection(c.x, c.y), c.direction) << c.x << " " << c.y;
}

TEST(TakeoverPad, TheLastActivePadElseTheFirstSlotsPadUpToTheFourth) {
  EXPECT_EQ(ControllingPad(2, 1), 2u);
  EXPECT_EQ(ControllingPad(-1, 1), 1u);
  EXPECT_EQ(ControllingPad(-1, 3), 3u);
  EXPECT_EQ(ControllingPad(-1, 4), 0u);
  EXPECT_EQ(ControllingPad(-1, 0xFF), 0u);
}

struct LineCase {
  const wchar_t* text;
  std::wstring expected;
};

TEST(TakeoverHelpLine, ThePhotoModeLineGetsTheHintOnce) {
  Takeover.helpLineL2 = 1;
  const std::wstring hinted = L"[pad:R1]Photo mode  @[pad:L2]Take control";
  const LineCase cases[] = {
      {L"[pad:R1]Photo mode", hinted},
      {L"[pad:R1]Rewind", L"[pad:R1]Rewind"},
      {L"[pad:L2]Take control  Photo mode", L"[pad:L2]Take control  Photo mode"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(HelpLineText(c.text), c.expected);
  EXPECT_EQ(HelpLineText(nullptr), nullptr);
  // The two buffers alternate: the text handed out before stays.
  const wchar_t* first = HelpLineText(L"Photo mode A");
  const wchar_t* second = HelpLineText(L"Photo mode B");
  EXPECT_NE(first, second);
  EXPECT_EQ(std::wstring(first), L"Photo mode A  @[pad:L2]Take control");
  // A long line is cut to its buffer.
  const std::wstring longLine = L"Photo mode" + std::wstring(500, L'x');
  const std::wstring cut = HelpLineText(longLine.c_str());
  EXPECT_EQ(cut.size(), kHelpLineChars - 1);
  EXPECT_EQ(cut, longLine.substr(0, kHelpLineChars - 1));
  Takeover.helpLineL2 = 0;
  const wchar_t* untouched = L"Photo mode";
  EXPECT_EQ(HelpLineText(untouched), untouched);
}

}  // namespace
}  // namespace vesk::rollback
