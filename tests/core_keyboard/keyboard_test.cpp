// The keyboard remap's rules as tables: the remap table, key changes, and the hook's
// decision for each key event.
#include <gtest/gtest.h>

#include <vector>

#include "core/input/keyboard.h"

namespace {

using vesk::controls::ActionKeys;

// DirectInput key codes. Throw and Kick are the codes the confirm and cancel menu keys are sent
// as.
constexpr uint32_t W = 0x11, S = 0x1F, A = 0x1E, I = 0x17, F1 = 0x3B, F2 = 0x3C, Enter = 0x1C, Escape = 0x01;
constexpr uint32_t Backspace = 0x0E, Throw = 0x32, Kick = 0x26;

ActionKeys Stock() { return vesk::controls::StockActionKeys(); }

// Overwrites the listed actions on a copy of the stock keys without swapping anything, unlike
// Clavier_Echanger.
ActionKeys With(std::initializer_list<std::pair<int, uint32_t>> changes) {
  ActionKeys keys = Stock();
  for (auto [action, code] : changes) keys[action] = code;
  return keys;
}

// With stock keys, every code from 0 to kCodes - 1 maps to itself.
TEST(RemapTable, StockKeysGiveEveryCodeUnchanged) {
  KeyRemapTable table{};
  ASSERT_TRUE(Clavier_Construire(Stock(), &table));
  for (int c = 0; c < kCodes; ++c) EXPECT_EQ(table.code[c], c);
}

// When W and S swap, both codes stay in use and nothing is swallowed. Moving Up alone to F1 makes
// F1 send W and leaves W unused, so W is swallowed, while unrelated A still maps to itself.
TEST(RemapTable, SwappedKeysSwallowNothingAndAFreedStockKeyIsSwallowed) {
  KeyRemapTable table{};
  ASSERT_TRUE(Clavier_Construire(With({{0, S}, {1, W}}), &table));
  EXPECT_EQ(table.code[W], S);
  EXPECT_EQ(table.code[S], W);
  for (int c = 0; c < kCodes; ++c) EXPECT_NE(table.code[c], kAvaler) << c;

  ASSERT_TRUE(Clavier_Construire(With({{0, F1}}), &table));
  EXPECT_EQ(table.code[F1], W);
  EXPECT_EQ(table.code[W], kAvaler);
  EXPECT_EQ(table.code[A], A);

  EXPECT_FALSE(Clavier_Construire(With({{0, I}}), &table)) << "HPK keeps I";
}

// The state starts with the stock keys and marked as installed. Its mode address points at the
// fixture's `mode`, so a test switches to an online match by assigning to `mode`.
struct Fixture : ::testing::Test {
  EtatClavier etat;
  uint32_t mode = 0;

  void SetUp() override {
    const ActionKeys stock = Stock();
    for (int i = 0; i < vesk::controls::kActionCount; ++i) etat.touches[i] = stock[i];
    etat.installe = true;
    etat.adresseMode = reinterpret_cast<uintptr_t>(&mode);
  }
  // Copies the keys in and rebuilds the table. Menu below only sets the two menu keys and builds
  // nothing.
  void Keys(const ActionKeys& keys) {
    for (int i = 0; i < vesk::controls::kActionCount; ++i) etat.touches[i] = keys[i];
    ASSERT_TRUE(Clavier_Activer(etat));
  }
  void Menu(uint32_t confirm, uint32_t cancel) {
    etat.touches[vesk::controls::kConfirm] = confirm;
    etat.touches[vesk::controls::kCancel] = cancel;
  }
};

using Activation = Fixture;

// The two tables alternate. Stock keys publish none, the first change publishes tables[0] and the
// next publishes tables[1], so the table the hook may be reading is never rewritten. A refused key
// set keeps the last published table and builds nothing.
TEST_F(Activation, PublishesTheIdleBufferOrNoneWhenNothingMoved) {
  ASSERT_TRUE(Clavier_Activer(etat));
  EXPECT_EQ(etat.active.load(), nullptr);
  Keys(With({{0, F1}}));
  const KeyRemapTable* first = etat.active.load();
  EXPECT_EQ(first, &etat.tables[0]);
  Keys(With({{0, F2}}));
  EXPECT_EQ(etat.active.load(), &etat.tables[1]);
  EXPECT_EQ(first->code[F1], W) << "the table the hook may still read is left whole";
  Keys(With({{0, F1}}));
  EXPECT_EQ(etat.active.load(), &etat.tables[0]);

  etat.touches[0] = I;
  EXPECT_FALSE(Clavier_Activer(etat));
  EXPECT_EQ(etat.active.load(), &etat.tables[0]);
  EXPECT_EQ(etat.tables[1].code[F2], W) << "nothing built on a refusal";
}

using Definition = Fixture;

// Action 1 held S, so it takes action 0's old W. Clavier_Echanger works the same on a plain copy:
// 0x25 belonged to action 5, which receives 0x24. F1 belonged to no action, so only action 4
// changes.
TEST_F(Definition, AnActionTakesTheCodeAndTheActionOnItTakesTheOldKey) {
  ASSERT_EQ(Clavier_DefinirDans(etat, 0, S), 1);
  EXPECT_EQ(etat.touches[0].load(), S);
  EXPECT_EQ(etat.touches[1].load(), W) << "Up and Down swap";
  ASSERT_NE(etat.active.load(), nullptr);
  EXPECT_EQ(etat.active.load()->code[W], S);

  EXPECT_EQ(Clavier_Echanger(Stock(), 4, 0x25), With({{4, 0x25}, {5, 0x24}}));
  EXPECT_EQ(Clavier_Echanger(Stock(), 4, F1), With({{4, F1}}));
}

// Actions 0 to 14 take codes 1 to 255, while the menu keys 15 and 16 also take 0. Actions below 0
// or above 16 are refused. Each case uses a fresh state, so an accepted case cannot shift a later
// one. When the state is not installed, everything is refused and nothing changes.
TEST_F(Definition, CodesAndActionsOnBothSidesOfTheirRanges) {
  struct Case {
    int action;
    int code;
    int result;
  };
  const Case cases[] = {
      {0, 0, 0},   {0, 1, 1},   {0, 255, 1},  {0, 256, 0},  {14, F1, 1}, {-1, F1, 0},
      {17, F1, 0}, {15, -1, 0}, {15, 256, 0}, {15, 255, 1}, {16, 0, 1},  {16, -5, 0},
  };
  for (const Case& c : cases) {
    EtatClavier fresh;
    fresh.installe = true;
    const ActionKeys stock = Stock();
    for (int i = 0; i < vesk::controls::kActionCount; ++i) fresh.touches[i] = stock[i];
    EXPECT_EQ(Clavier_DefinirDans(fresh, c.action, c.code), c.result) << c.action << " " << c.code;
  }
  etat.installe = false;
  EXPECT_EQ(Clavier_DefinirDans(etat, 0, F1), 0);
  EXPECT_EQ(Clavier_DefinirDans(etat, 15, Enter), 0);
  EXPECT_EQ(etat.touches[0].load(), W);
}

// Confirm takes Backspace from cancel, and cancel takes Enter. Setting cancel to 0 swaps with
// nothing. Resetting restores the stock keys, clears the menu keys and withdraws the published
// table.
TEST_F(Definition, AMenuKeyOnTheOtherOnesCodeSwapsWithIt) {
  Menu(Enter, Backspace);
  ASSERT_EQ(Clavier_DefinirDans(etat, 15, Backspace), 1);
  EXPECT_EQ(etat.touches[15].load(), Backspace);
  EXPECT_EQ(etat.touches[16].load(), Enter);
  ASSERT_EQ(Clavier_DefinirDans(etat, 16, 0), 1);
  EXPECT_EQ(etat.touches[16].load(), 0u);
  EXPECT_EQ(etat.touches[15].load(), Backspace);

  Clavier_RemettreDans(etat);
  EXPECT_EQ(Clavier_Actions(etat), Stock());
  EXPECT_EQ(etat.touches[15].load(), 0u);
  EXPECT_EQ(etat.active.load(), nullptr);
}

// Only actions 0 to 16 start a capture, and -1 and 17 leave kSansCapture. When the state is not
// installed, even the capture for 3 that was already set is cleared.
TEST_F(Definition, CaptureNeedsTheHookAndAnActionOrMenuKey) {
  const std::pair<int, int> cases[] = {{0, 0}, {16, 16}, {17, kSansCapture}, {-1, kSansCapture}};
  for (auto [action, expected] : cases) {
    Clavier_CapturerDans(etat, action);
    EXPECT_EQ(etat.capture.load(), expected) << action;
  }
  Clavier_CapturerDans(etat, 3);
  etat.installe = false;
  Clavier_CapturerDans(etat, 3);
  EXPECT_EQ(etat.capture.load(), kSansCapture);
}

// One key event and what the hook should do with it.
struct Step {
  uint32_t code;
  bool down;
  Suite suite;
  // Checked only when the expected suite is kEnvoyer.
  uint16_t sent = 0;
};
constexpr bool Down = true, Up = false;

using Hook = Fixture;

void Play(EtatClavier& etat, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const Decision decision = Clavier_Decider(etat, step.code, step.down);
    EXPECT_EQ(decision.suite, step.suite) << "step " << i;
    if (step.suite == Suite::kEnvoyer) {
      EXPECT_EQ(decision.code, step.sent) << "step " << i;
    }
  }
}

// Before any table is published, every key passes. With Up on F1, F1 sends W on press and on
// release, W itself is swallowed both ways, and A passes.
TEST_F(Hook, RemapSendsSwallowsOrPassesOnBothWays) {
  Play(etat, {{W, Down, Suite::kTransmettre}, {F1, Up, Suite::kTransmettre}});
  Keys(With({{0, F1}}));
  Play(etat, {{F1, Down, Suite::kEnvoyer, W},
              {F1, Up, Suite::kEnvoyer, W},
              {W, Down, Suite::kAvaler},
              {W, Up, Suite::kAvaler},
              {A, Down, Suite::kTransmettre}});
}

// The decision only reports the captured action and code and does not change the table, so F1
// still sends W. Only the one release that matches the captured press is swallowed; a second
// release of F2 passes.
TEST_F(Hook, CaptureGivesTheNextPressedKeyAndSwallowsBothItsEvents) {
  Keys(With({{0, F1}}));
  etat.capture = 3;
  const Decision decision = Clavier_Decider(etat, F2, Down);
  EXPECT_EQ(decision.suite, Suite::kAvaler);
  EXPECT_EQ(decision.definirAction, 3);
  EXPECT_EQ(decision.definirCode, F2);
  EXPECT_EQ(etat.capture.load(), kSansCapture);
  Play(etat, {{F1, Up, Suite::kEnvoyer, W}, {F2, Up, Suite::kAvaler}, {F2, Up, Suite::kTransmettre}});

  // A release without a capture before it is not taken.
  etat.capture = 2;
  // A release does not end a capture, so the capture for 2 is still waiting afterwards.
  Play(etat, {{A, Up, Suite::kTransmettre}});
  EXPECT_EQ(etat.capture.load(), 2);
  // Escape cancels: swallowed both ways, no key given.
  const Decision escape = Clavier_Decider(etat, Escape, Down);
  EXPECT_EQ(escape.suite, Suite::kAvaler);
  EXPECT_EQ(escape.definirAction, kSansCapture);
  Play(etat, {{Escape, Up, Suite::kAvaler}});
}

// Outside a match, confirm sends Throw and cancel sends Kick. In an online match, Enter follows
// the table, where Pause moved away, so it is swallowed, while Backspace passes.
TEST_F(Hook, MenuKeysConfirmAndCancelOutsideAnOnlineMatch) {
  Menu(Enter, Backspace);
  Keys(With({{13, F1}}));  // Pause leaves Enter: a plain key would now be swallowed
  Play(etat, {{Enter, Down, Suite::kEnvoyer, Throw},
              {Enter, Up, Suite::kEnvoyer, Throw},
              {Backspace, Down, Suite::kEnvoyer, Kick},
              {Backspace, Up, Suite::kEnvoyer, Kick}});
  mode = kModeEnLigne;
  Play(etat, {{Enter, Down, Suite::kAvaler}, {Enter, Up, Suite::kAvaler}, {Backspace, Down, Suite::kTransmettre}});
}

// A release repeats whatever its press did, even after the mode or the menu keys changed in
// between. Only the next press sees the new rules.
TEST_F(Hook, AReleaseSendsWhatItsPressSent) {
  Menu(Enter, 0);
  Play(etat, {{Enter, Down, Suite::kEnvoyer, Throw}});
  mode = kModeEnLigne;
  Play(etat, {{Enter, Up, Suite::kEnvoyer, Throw}});
  // Pressed in a match, released after it: the release of the plain key.
  Play(etat, {{Enter, Down, Suite::kTransmettre}});
  mode = 0;
  Play(etat, {{Enter, Up, Suite::kTransmettre}});
  // Pressed as a menu key, then no longer one: released as pressed, pressed again as a plain key.
  Play(etat, {{Enter, Down, Suite::kEnvoyer, Throw}});
  Menu(0, 0);
  Play(etat, {{Enter, Up, Suite::kEnvoyer, Throw}, {Enter, Down, Suite::kTransmettre}, {Enter, Up, Suite::kTransmettre}});
  Menu(Enter, 0);
  Play(etat, {{Enter, Down, Suite::kEnvoyer, Throw}});
  Menu(0, 0);
  Play(etat, {{Enter, Down, Suite::kTransmettre}, {Enter, Up, Suite::kTransmettre}});
}

// With Enter as both menu keys, cancel wins: Kick is sent and menu is 2. Counting the first press,
// the logged presses stop at kJournauxMenuMax, and online presses are logged with validation
// false.
TEST_F(Hook, CancelWinsOverConfirmAndOnlySixPressesAreLogged) {
  Menu(Enter, Enter);
  Decision decision = Clavier_Decider(etat, Enter, Down);
  EXPECT_EQ(decision.code, Kick);
  EXPECT_TRUE(decision.journalMenu);
  EXPECT_EQ(decision.menu, 2);
  EXPECT_TRUE(decision.validation);
  mode = kModeEnLigne;
  int logged = 1;
  for (int i = 0; i < 8; ++i) {
    decision = Clavier_Decider(etat, Enter, Down);
    if (decision.journalMenu) {
      ++logged;
      EXPECT_EQ(decision.mode, kModeEnLigne);
      EXPECT_FALSE(decision.validation);
    }
  }
  EXPECT_EQ(logged, kJournauxMenuMax);
  EXPECT_FALSE(Clavier_Decider(etat, Enter, Up).journalMenu) << "releases are not logged";
}

}  // namespace
