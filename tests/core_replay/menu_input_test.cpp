// The replay menu's per-frame logic with an injected clock: the pad's timing and the
// navigation as tables, then through the update hooks in the fake host over real folders
// (visits and rebuilds, the two-press actions, the host names they refuse) and the
// host's list and replay windows as the host lays them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_filtres.h"
#include "core/replay/replay_liste.h"
#include "core/replay/replay_menu.h"
#include "core/replay/replay_saisie.h"
#include "core/replay/replay_trame.h"
#include "tests/core_replay/replay_builder.h"
#include "tests/core_replay/replay_disk.h"
#include "tests/core_replay/replay_host.h"
#include "tests/rollback_loop/host_code.h"
#include "testsupport/fake_host.h"

namespace replay_test {
namespace {

// Pad bits of the host's pad words.
constexpr uint32_t kUp = 0x1;
constexpr uint32_t kDown = 0x2;
constexpr uint32_t kLeft = 0x4;
constexpr uint32_t kRight = 0x8;
// kDownToo and kLeftToo are second bits for down and left: the pad table expects kLeftToo alone to
// page left like kLeft, and kUp with kDownToo to move down.
constexpr uint32_t kDownToo = 0x20000;
constexpr uint32_t kLeftToo = 0x40000;
// Buttons of the two-press actions: in these tests a first press only asks, and a second press of
// the same action within 2500 ms acts on the entry.
constexpr uint32_t kDelete = 0x80;
constexpr uint32_t kArchive = 0x40;

// Sound ids the menu passes to rm_sound_original, which SetUp points at RecordSound: a move, a
// first press or a window opening records kCursorSound, and a finished action records kDoneSound.
constexpr uint32_t kCursorSound = 0x10001;
constexpr uint32_t kDoneSound = 0x10000;

// Host sites of the windows and input.
constexpr uint32_t kPadWords = 0x2057928;
// Sites where SetUp plants the fake host functions below; kPadWords is the base of pad rows 0x2C
// bytes apart, and Update writes only row 2.
constexpr uint32_t kFindWindow = 0x7D6950;
constexpr uint32_t kWindowQuery = 0x7D78C0;
constexpr uint32_t kAddLine = 0x7D6790;
constexpr uint32_t kObjectList = 0xD9070;
constexpr uint32_t kInputHold = 0xF8A840;

// Menu record offsets.
constexpr size_t kWindowCount = 0x54;
// Offsets into HostMenu::Record(): the window count and array feed the replay window test,
// kEventWord starts as 0xFFFFFFFF so an untouched word is recognisable, and kWindowKey must hold
// kKey or FindWindow answers 0.
constexpr size_t kWindowArray = 0x5C;
constexpr size_t kEventWord = 0x17A0;
constexpr size_t kRefresh = 0x17A4;
constexpr size_t kWindowKey = 0x186C;
constexpr uint32_t kKey = 0x4D3A;

// Host objects laid out by the tests in a free stretch of the host image.
constexpr uint32_t kArea = 0x2150000;
// Each object gets its own 0x100-byte slot from kArea, so writes to one never reach the next.
constexpr uint32_t kListWindow = kArea;
constexpr uint32_t kListData = kArea + 0x100;
constexpr uint32_t kKinds = kArea + 0x200;  // u32 141 at +0, 142 at +4
constexpr uint32_t kReplayWindow = kArea + 0x300;
constexpr uint32_t kReplayData = kArea + 0x400;
constexpr uint32_t kArray = kArea + 0x500;
constexpr uint32_t kObjects = kArea + 0x600;
constexpr uint32_t kWatchObject = kArea + 0x700;
constexpr uint32_t kWatchTable = kArea + 0x800;
constexpr uint32_t kView = kArea + 0x900;
constexpr uint32_t kNewListWindow = kArea + 0xA00;

// Clock injected through ReplayMenu_HorlogePourTest; every Update advances g_now, so the tests
// steer all timing through this one value.
DWORD g_now = 0;
DWORD Now() { return g_now; }
// NoKey is the keyboard installed by SetUp; tests that need a key switch to HeldKey, which reports
// only the code in g_heldKey as down.
bool NoKey(int) { return false; }
int g_heldKey = 0;
bool HeldKey(int vk) { return vk == g_heldKey; }

std::vector<uint32_t> g_sounds;
// Planted through its host pointer as rm_sound_original; it ignores the second argument and
// returns 0.
uint32_t RecordSound(uint32_t sound, uint32_t) {
  g_sounds.push_back(sound);
  return 0;
}

// What FindWindow answers for kinds 141 and 142 (host addresses, 0 = none).
uint32_t g_found[2] = {};
// Any key other than kKey, or any kind outside 141..142, answers 0; index 0 stands for the list
// window and index 1 for the replay window in the tests below.
uint32_t FindWindow(uintptr_t, uint32_t key, uint32_t kind) {
  if (key != kKey || kind < 141 || kind > 142) return 0;
  return g_found[kind - 141];
}

// One AddLine call; equality compares all three fields so whole vectors of calls can be checked
// with EXPECT_EQ.
struct Line {
  uintptr_t object;
  uint32_t i;
  uint32_t value;
  bool operator==(const Line& o) const { return object == o.object && i == o.i && value == o.value; }
};
std::vector<Line> g_lines;
// Indices passed to Method8, which the watch test plants in slot 8 of a host method table.
std::vector<uint32_t> g_method8;
void AddLine(uintptr_t object, uint32_t i, uint32_t value) { g_lines.push_back({object, i, value}); }
void Method8(uintptr_t, uint32_t i) { g_method8.push_back(i); }
// The object list is always kObjects; tests put the line count at kObjects + 0x5C.
uint32_t ObjectList() { return HostAddress(kObjects); }
uint32_t g_viewAnswer = 0;
// Only the query (137, 1) answers g_viewAnswer; with g_viewAnswer left at 0 the watch hook sees no
// view.
uint32_t WindowQuery(uintptr_t, uint32_t a, uint32_t b) { return a == 137 && b == 1 ? g_viewAnswer : 0; }
// Cue stubs answering 0, so no cue is ever active.
uint32_t CueActive(uint32_t) { return 0; }
uint32_t Cue(uint32_t, uint32_t, uint32_t) { return 0; }

// ---- Tables ----

TEST(ReplayPad, HeldDirectionMovesAtOnceAfter380MsThenEvery70Ms) {
  // One pad call: its tick (offset by 1000000 when passed), the pad word, the expected move and
  // whether it counts as a repeat.
  struct Step {
    DWORD at;
    uint32_t pad;
    int32_t value;
    bool repeat;
  };
  // A held down moves at once, then gives 0 until 380 ms, repeats at 380, 450 and 520 (70 ms
  // apart) and gives 0 at 449 and 521; a release resets it, kUp gives -1, kUp with kRight gives
  // the page value 1000, and 0x10 alone gives 0.
  const Step steps[] = {
      {0, kDown, 1, false},     {100, kDown, 0, false},   {379, kDown, 0, false},  {380, kDown, 1, true},
      {449, kDown, 0, false},   {450, kDown, 1, true},    {520, kDown, 1, true},   {521, kDown, 0, false},
      {530, 0, 0, false},       {540, kUp, -1, false},    {550, kUp | kRight, 1000, false},
      {560, 0, 0, false},       {570, kLeftToo, -1000, false}, {580, 0, 0, false},
      {590, kUp | kDownToo, 1, false},  // down is the first pair that fits
      {600, 0x10, 0, false},            // not a direction
  };
  // A single EtatPad is carried through all steps, so each step's held time and repetition flag
  // feed the next one.
  EtatPad pad{};
  for (const Step& s : steps) {
    EXPECT_EQ(ReplayMenu_PasPad(pad, s.pad, 1000000 + s.at), s.value) << "at " << s.at;
    EXPECT_EQ(pad.repetition, s.repeat) << "at " << s.at;
  }
}

TEST(ReplayNavigation, SinglePressesWrapRepeatsAndPagesStopAtTheEnds) {
  struct Case {
    // Position p among n entries, move d, repeat flag, expected target q.
    int32_t p, n, d;
    bool repeat;
    int32_t q;
  };
  // Single ±1 moves wrap (0 up in 5 gives 4, 4 down gives 0); repeats clamp (0 stays 0, 4 stays
  // 4); pages of ±1000 move ten and clamp: 3 gives 13, 15 gives 24, 11 gives 1, 9 gives 0; with
  // one entry every move stays at 0.
  const Case cases[] = {
      {0, 5, -1, false, 4},     {4, 5, 1, false, 0},      {0, 5, -1, true, 0},    {4, 5, 1, true, 4},
      {2, 5, 1, true, 3},       {3, 25, 1000, false, 13}, {15, 25, 1000, false, 24}, {14, 25, 1000, false, 24},
      {24, 25, 1000, false, 24}, {10, 25, -1000, false, 0}, {9, 25, -1000, false, 0}, {11, 25, -1000, false, 1},
      {0, 1, 1, false, 0},      {0, 1, -1, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplayMenu_Cible(c.p, c.n, c.d, c.repeat), c.q) << c.p << " " << c.n << " " << c.d << " " << c.repeat;
}

// ---- Through the hooks ----

class ReplayMenuFrames : public ::testing::Test {
 protected:
  // StartOnce runs a single time for the whole suite, before any SetUp.
  static void SetUpTestSuite() { StartOnce(); }

  void SetUp() override {
    // The serial plus the process id gives each test its own temporary folder, so neither
    // consecutive tests nor parallel processes share files.
    static std::atomic<int> serial{0};
    folders_ = Folders(fs::temp_directory_path() /
                       ("core_replay_frames_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++)));
    // Leftovers from an earlier run with the same id are removed before the save folder is
    // created.
    fs::remove_all(folders_.documents);
    fs::create_directories(folders_.save);
    // The module's documents folder, clock and keyboard are redirected before any hook runs;
    // TearDown resets all three to nullptr.
    ReplayMenu_DocumentsPourTest(folders_.documents.wstring().c_str());
    ReplayMenu_HorlogePourTest(&Now);
    ReplayMenu_ClavierPourTest(&NoKey);
    g_heldKey = 0;
    // The clock starts far from 0 so every offset subtracted in the tests stays positive.
    g_now = 5000000;
    // The real sound pointer is kept so TearDown can restore it.
    sound_ = rm_sound_original;
    uint32_t recorder = 0;
    // The assertion stops the test if RecordSound has no host pointer, since the menu could not
    // call it.
    ASSERT_TRUE(vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&RecordSound), &recorder));
    rm_sound_original = recorder;
    using vesk::rollback::PlantHostFunction;
    PlantHostFunction(kFindWindow, reinterpret_cast<const void*>(&FindWindow));
    PlantHostFunction(kAddLine, reinterpret_cast<const void*>(&AddLine));
    PlantHostFunction(kObjectList, reinterpret_cast<const void*>(&ObjectList));
    PlantHostFunction(kWindowQuery, reinterpret_cast<const void*>(&WindowQuery));
    PlantHostFunction(kCueActive, reinterpret_cast<const void*>(&CueActive));
    PlantHostFunction(kCue, reinterpret_cast<const void*>(&Cue));
    // Recorded calls and answers persist across tests as globals, so each is reset here.
    g_sounds.clear();
    g_found[0] = g_found[1] = 0;
    g_lines.clear();
    g_method8.clear();
    g_viewAnswer = 0;
    // All five pad rows are cleared so no direction is held when the test begins.
    for (uint32_t r = 0; r < 5; ++r) vesk::test::WriteHostU32(kPadWords + 0x2C * r, 0);
    // kKinds holds the two kinds, and the window tests point kListWindow + 4 at either word to
    // switch which kind the window reports.
    vesk::test::WriteHostU32(kKinds, 141);
    vesk::test::WriteHostU32(kKinds + 4, 142);
    SetRecord(kWindowKey, kKey);
    // All ones marks the event word as not yet written; the replay window test waits for it to
    // change.
    SetRecord(kEventWord, 0xFFFFFFFF);
    // With recycle on, a delete moves the file to folders_.recycle, as the delete test checks.
    g_replayMenu.reglages.recycle = 1;
    g_replayMenu.reglages.startOnFightViewer = 1;
    // Baselines so tests compare rescans and log lines added by themselves only.
    rescans_ = Calls().rescans;
    logFrom_ = Log().size();
  }

  void TearDown() override {
    rm_sound_original = sound_;
    ReplayMenu_HorlogePourTest(nullptr);
    ReplayMenu_ClavierPourTest(nullptr);
    ReplayMenu_DocumentsPourTest(nullptr);
    // The global menu state outlives the test, so counters set during it are cleared.
    g_replayMenu.miniaturesDemandees = 0;
    // The next test's record is a new menu visit.
    g_now += 100000;
    // The error code keeps a failed removal from throwing during teardown.
    std::error_code ignored;
    fs::remove_all(folders_.documents, ignored);
  }

  void SetRecord(size_t offset, uint32_t value) {
    // memcpy writes the four bytes at any offset without casting the record to a uint32_t pointer.
    std::memcpy(reinterpret_cast<uint8_t*>(host_.Record()) + offset, &value, sizeof value);
  }
  uint32_t RecordWord(size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(host_.Record()) + offset, sizeof value);
    return value;
  }

  // Writes n replays with the same header (stage 3, characters 1 and 2, player1 kSelf, length 600)
  // named REPLY00_00.bin upwards; %02d keeps the names two digits wide.
  void SaveReplays(int n) {
    for (int i = 0; i < n; ++i) {
      Header h;
      h.stage = 3;
      h.char1 = 1;
      h.char2 = 2;
      h.player1 = kSelf;
      h.length = 600;
      char name[32];
      std::snprintf(name, sizeof name, "REPLY00_%02d.bin", i);
      WriteBytes(folders_.save / name, ReplayFile(h));
    }
  }

  // One host menu update at tick now + step, with the host's pad word.
  void Update(DWORD step, uint32_t pad = 0) {
    // The pad goes to row 2 before both hooks run on the same record, as one host update would.
    g_now += step;
    vesk::test::WriteHostU32(kPadWords + 0x2C * 2, pad);
    rm_update_before(host_.Record());
    rm_update_after(host_.Record());
  }

  // A visit: the host lists its folder, then three updates build the list.
  void Enter() {
    // The list is built on the third update of a visit, as the 501 ms pause test shows, so Enter
    // runs exactly three and checks the count against the host's names.
    host_.List(folders_.save);
    for (int i = 0; i < 3; ++i) Update(16);
    ASSERT_EQ(g_replayMenu.liste.nombre, static_cast<LONG>(host_.Names().size()));
  }

  // A press and release.
  void Press(uint32_t bit, DWORD step = 16) {
    // The release update matters: single moves and two-press actions count a press only when it is
    // new.
    Update(step, bit);
    Update(16, 0);
  }

  bool Logged(const std::string& pattern) const {
    // Only log text since logFrom_ is searched, and the pattern must fill a whole "ReplayMenu"
    // line with an optional carriage return.
    return std::regex_search(LogSince(logFrom_), std::regex("ReplayMenu " + pattern + "\r?\n"));
  }
  size_t Count(const std::string& pattern) const {
    // Counts matching lines in this test's log, for checks that an event happened an exact number
    // of times.
    const std::string text = LogSince(logFrom_);
    const std::regex re("ReplayMenu " + pattern + "\r?\n");
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
  }

  // Starts with an empty path; SetUp replaces it with the test's folder.
  Folders folders_{fs::path()};
  HostMenu host_;
  uint32_t sound_ = 0;
  int rescans_ = 0;
  size_t logFrom_ = 0;
};

TEST_F(ReplayMenuFrames, HeldDownMovesAt0_380_450_520MsAndItsRepeatsNeverWrap) {
  SaveReplays(5);
  Enter();
  ASSERT_EQ(g_replayMenu.selection, 0);
  std::vector<int32_t> seen;
  // Each update lands exactly at start + at: the step is that tick minus the current g_now.
  const DWORD start = g_now + 16;
  // The repeats at 590 and 660 find the cursor on the last of five entries, where repeats clamp
  // instead of wrapping.
  for (DWORD at : {0u, 100u, 200u, 300u, 379u, 380u, 449u, 450u, 519u, 520u, 590u, 660u}) {
    Update(start + at - g_now, kDown);
    seen.push_back(g_replayMenu.selection);
  }
  // Moves at 0, 380, 450 and 520; after that the repeats stop on the last entry.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4}));
  // Four sounds for four real moves: the clamped repeats play nothing.
  EXPECT_EQ(g_sounds, std::vector<uint32_t>(4, kCursorSound));
  // The host's own cursor sounds are muted during its update while a direction is held.
  g_now += 16;
  // The pad word still holds kDown from the last update, so the before hook sees a held direction.
  rm_update_before(host_.Record());
  EXPECT_EQ(rm_mute_moves, 1u);
  rm_update_after(host_.Record());
  EXPECT_EQ(rm_mute_moves, 0u);
  Update(16, 0);
  // From 4, a fresh single press wraps to 0, and up from 0 wraps back to 4.
  Press(kDown);  // a single press wraps
  EXPECT_EQ(g_replayMenu.selection, 0);
  Press(kUp);
  EXPECT_EQ(g_replayMenu.selection, 4);
  EXPECT_EQ(g_replayMenu.selectionPubliee, 4);
  EXPECT_EQ(g_replayMenu.panneau, 1);
}

TEST_F(ReplayMenuFrames, PageMovesTenAndStopsAtBothEnds) {
  // With 25 entries pages go 10, 20, then clamp at 24, and back 14, 4, then clamp at 0.
  SaveReplays(25);
  Enter();
  std::vector<int32_t> seen;
  for (uint32_t bit : {kRight, kRight, kRight, kRight, kLeft, kLeft, kLeft, kLeft}) {
    Press(bit);
    seen.push_back(g_replayMenu.selection);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 24, 24, 14, 4, 0, 0}));
}

TEST_F(ReplayMenuFrames, DeleteAsksThenDeletesOnASecondPressWithin2500Ms) {
  SaveReplays(3);
  Enter();
  Update(16, 0);
  // The tick at which the first delete press will land, 16 ms after now.
  const DWORD first = g_now + 16;
  Press(kDelete);
  // The first press only records entry 0 as pending; the file is still there.
  EXPECT_EQ(g_replayMenu.confirmation, 0);
  EXPECT_EQ(g_sounds, std::vector<uint32_t>{kCursorSound});
  EXPECT_TRUE(fs::exists(folders_.save / "REPLY00_00.bin"));
  // Keep the visit alive until exactly 2500 ms after the first press.
  while (g_now + 400 < first + 2500) Update(400);
  // The second press lands exactly 2500 ms after the first: the file moves to the recycle folder,
  // the done sound plays, the pending entry goes back to -1 and one rescan is asked.
  Press(kDelete, first + 2500 - g_now);
  EXPECT_FALSE(fs::exists(folders_.save / "REPLY00_00.bin"));
  EXPECT_TRUE(fs::exists(folders_.recycle / "REPLY00_00.bin"));
  EXPECT_EQ(g_sounds, (std::vector<uint32_t>{kCursorSound, kDoneSound}));
  EXPECT_EQ(g_replayMenu.confirmation, -1);
  EXPECT_EQ(Calls().rescans - rescans_, 1);
}

TEST_F(ReplayMenuFrames, ASecondPressAfter2500MsAsksAgain) {
  SaveReplays(3);
  Enter();
  Update(16, 0);
  // Same as above, but the second press lands 2501 ms after the first.
  const DWORD first = g_now + 16;
  Press(kDelete);
  while (g_now + 400 < first + 2501) Update(400);
  Press(kDelete, first + 2501 - g_now);
  // Too late: the second press is a new first press, so a second cursor sound, entry 0 pending
  // again and the tick moved to the new press.
  EXPECT_EQ(g_sounds, (std::vector<uint32_t>{kCursorSound, kCursorSound}));
  EXPECT_EQ(g_replayMenu.confirmation, 0);
  EXPECT_EQ(g_replayMenu.confirmationTick, first + 2501);
  EXPECT_TRUE(fs::exists(folders_.save / "REPLY00_00.bin"));
  EXPECT_EQ(Calls().rescans - rescans_, 0);
}

TEST_F(ReplayMenuFrames, AMoveDropsThePendingConfirmation) {
  SaveReplays(3);
  Enter();
  // Pending delete on entry 0; the move down clears it to -1 before the later presses.
  Press(kDelete);
  Press(kDown);
  EXPECT_EQ(g_replayMenu.confirmation, -1);
  Press(kUp);
  Press(kDelete);  // asks again, on entry 0
  EXPECT_EQ(g_replayMenu.confirmation, 0);
  EXPECT_TRUE(fs::exists(folders_.save / "REPLY00_00.bin"));
  // Four cursor sounds: the first delete, down, up and the second delete, which only asks.
  EXPECT_EQ(g_sounds, std::vector<uint32_t>(4, kCursorSound));
}

TEST_F(ReplayMenuFrames, AHeldKeyCountsOnceAndDeleteWinsOverArchive) {
  SaveReplays(2);
  Enter();
  ReplayMenu_ClavierPourTest(&HeldKey);
  // A key held over four updates counts as one press: one sound and one pending archive, type 2.
  g_heldKey = 0x2D;  // Insert: archive
  for (int i = 0; i < 4; ++i) Update(16);
  EXPECT_EQ(g_replayMenu.confirmation, 0);
  EXPECT_EQ(g_replayMenu.confirmationType, 2u);
  EXPECT_EQ(g_sounds, std::vector<uint32_t>{kCursorSound});
  g_heldKey = 0;
  Update(16);
  // Delete (key and pad at once with the archive button): a new first press, of delete.
  g_heldKey = 0x2E;
  Update(16, kArchive | kDelete);
  EXPECT_EQ(g_replayMenu.confirmationType, 1u);
  EXPECT_EQ(g_sounds, std::vector<uint32_t>(2, kCursorSound));
  // Held through the next update, the keys and buttons add nothing.
  Update(16, kArchive | kDelete);  // still held: nothing more
  EXPECT_EQ(g_sounds, std::vector<uint32_t>(2, kCursorSound));
  // A release, then delete again, is the second press: the file goes and the done sound plays.
  g_heldKey = 0;
  Update(16);
  g_heldKey = 0x2E;
  Update(16);
  EXPECT_FALSE(fs::exists(folders_.save / "REPLY00_00.bin"));
  EXPECT_EQ(g_sounds, (std::vector<uint32_t>{kCursorSound, kCursorSound, kDoneSound}));
}

TEST_F(ReplayMenuFrames, ANewRecordOrA501MsPauseStartsAVisit) {
  SaveReplays(2);
  Enter();
  // A 500 ms gap keeps the visit; 501 ms starts a new one and empties the list until its third
  // update.
  Update(500);
  EXPECT_EQ(g_replayMenu.liste.nombre, 2);
  Update(501);
  EXPECT_EQ(g_replayMenu.liste.nombre, 0);
  Update(16);
  EXPECT_EQ(g_replayMenu.liste.nombre, 0);
  Update(16);  // the third update of this visit builds
  EXPECT_EQ(g_replayMenu.liste.nombre, 2);

  // A different record is a new visit at once: the before hook already empties the list.
  HostMenu other;
  other.List(folders_.save);
  g_now += 16;
  rm_update_before(other.Record());
  EXPECT_EQ(g_replayMenu.liste.nombre, 0);
}

TEST_F(ReplayMenuFrames, RefreshAfterARelistGivesTheCursorBackAndTheListIsRebuiltOnceItClears) {
  SaveReplays(3);
  // The list window's word 12 points at kListData, whose word 4 holds the host's value 7 for the
  // cursor.
  vesk::test::WriteHostU32(kListWindow + 12, HostAddress(kListData));
  vesk::test::WriteHostU32(kListData + 4, 7);
  g_found[0] = HostAddress(kListWindow);
  Enter();
  // The visit took the cursor word over and wrote the selection, 0.
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), 0u);
  Press(kDelete);
  Press(kDelete);  // deleted: the host is asked to list its folder
  // After the delete the host's refresh byte is 1, one rescan is asked and the cursor word gets 7
  // back.
  ASSERT_EQ(host_.RefreshByte(), 1);
  ASSERT_EQ(Calls().rescans - rescans_, 1);
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), 7u);
  for (int i = 0; i < 5; ++i) Update(16);  // still listing: nothing is built
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), 7u);
  // Until the host relists, no list is built, but the deleted entry is already gone from the old
  // one.
  EXPECT_EQ(g_replayMenu.liste.nombre, 2);  // the entry was taken out of the old list
  const size_t from = Log().size();
  // The relisting starts a new build that, as on entry, finishes on the third update and writes
  // the selection into the cursor word.
  host_.List(folders_.save);
  Update(16);
  Update(16);
  EXPECT_EQ(LogSince(from).find("liste_prete"), std::string::npos);
  Update(16);
  EXPECT_TRUE(std::regex_search(LogSince(from), std::regex("ReplayMenu liste_prete 2 [0-9]+ 0")));
  EXPECT_EQ(g_replayMenu.liste.nombre, 2);
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), static_cast<uint32_t>(g_replayMenu.selection));
}

TEST_F(ReplayMenuFrames, AHostNameNotStartingWithReplyIsNeverMovedNorDeleted) {
  SaveReplays(1);
  Header h;
  h.stage = 3;
  h.player1 = kSelf;
  WriteBytes(folders_.save / "OTHER00_a.bin", ReplayFile(h));
  host_.List(folders_.save);
  // The host's row 0 names a file that is not one of its replays.
  vesk::test::WriteHost(0xF915DC, HostName("OTHER00_a.bin"));
  for (int i = 0; i < 3; ++i) Update(16);
  ASSERT_EQ(g_replayMenu.liste.nombre, 1);
  ASSERT_EQ(g_replayMenu.liste.entrees[0].valid, 1u);
  const auto before = FilesUnder(folders_.documents);
  // Each action is pressed twice, so both reach their second press, and both are refused.
  for (uint32_t action : {kDelete, kArchive}) {
    Press(action);
    Press(action);
  }
  // No file under the documents folder is moved, copied or removed, and no rescan is asked.
  EXPECT_EQ(FilesUnder(folders_.documents), before);
  EXPECT_EQ(Count("nom_hote_refuse 1 0 0"), 2u) << LogSince(logFrom_);
  EXPECT_EQ(Calls().rescans - rescans_, 0);
}

TEST_F(ReplayMenuFrames, TheHostCursorFollowsTheSelectionAndGetsItsValueBackOnlyWhileItHoldsOurs) {
  SaveReplays(3);
  // Same cursor word as the refresh test: the host holds 7 before the visit.
  vesk::test::WriteHostU32(kListWindow + 12, HostAddress(kListData));
  vesk::test::WriteHostU32(kListData + 4, 7);
  g_found[0] = HostAddress(kListWindow);
  Enter();
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), 0u);
  Press(kDown);
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), 1u);
  // The list window goes: the variable is given back.
  g_found[0] = 0;
  Update(16);
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), 7u);
  // Taken again; the host then writes its own value: it keeps it.
  g_found[0] = HostAddress(kListWindow);
  // Found again, the cursor word holds the selection, 1.
  Update(16);
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), 1u);
  g_found[0] = 0;
  // The host writes 9 while the window is gone; since the word no longer holds 1, the update
  // leaves it alone.
  vesk::test::WriteHostU32(kListData + 4, 9);
  Update(16);
  EXPECT_EQ(vesk::test::ReadHostU32(kListData + 4), 9u);
}

TEST_F(ReplayMenuFrames, ReplayWindowFromTheListOpensTheReplayAndWritesOneEventValuePerVisit) {
  SaveReplays(3);
  // The list window carries the key at word 0 and the kind pointer at word 4, starting on kind
  // 141.
  vesk::test::WriteHostU32(kListWindow, kKey);
  vesk::test::WriteHostU32(kListWindow + 4, HostAddress(kKinds));
  vesk::test::WriteHostU32(kReplayWindow + 12, HostAddress(kReplayData));
  vesk::test::WriteHostU32(kReplayData + 24, 155);
  // A two-slot window array whose second slot is the list window; the record's window count and
  // array point at it.
  vesk::test::WriteHostU32(kArray, 0);
  vesk::test::WriteHostU32(kArray + 4, HostAddress(kListWindow));
  SetRecord(kWindowCount, 2);
  SetRecord(kWindowArray, HostAddress(kArray));
  // The replay window's data word 24 holds 155, the value expected in the event word.
  g_found[1] = HostAddress(kReplayWindow);
  Enter();
  Press(kDown);
  // After a move the selection is 1, but nothing is open while the list window reports kind 141.
  EXPECT_EQ(g_replayMenu.ouvert, -1);
  vesk::test::WriteHostU32(kListWindow + 4, HostAddress(kKinds + 4));  // the host opens its replay window
  Update(16);
  // Switching the kind to 142 opens entry 1, logged with the window's slot 2.
  EXPECT_EQ(g_replayMenu.ouvert, 1);
  EXPECT_TRUE(Logged("fenetre_replay 2 0 0"));
  EXPECT_TRUE(Logged("liste_active 141 142 0"));
  Update(16);
  // The event word stays untouched one update after opening and gets 155 on the one after.
  EXPECT_EQ(RecordWord(kEventWord), 0xFFFFFFFFu);
  Update(16);
  EXPECT_EQ(RecordWord(kEventWord), 155u);
  EXPECT_TRUE(Logged("evenement_fenetre 155 0 0"));
  // The host took the choice; the window opens again in the same visit: no second value.
  SetRecord(kEventWord, 0xFFFFFFFF);
  vesk::test::WriteHostU32(kListWindow + 4, HostAddress(kKinds));
  Update(16);
  vesk::test::WriteHostU32(kListWindow + 4, HostAddress(kKinds + 4));
  for (int i = 0; i < 5; ++i) Update(16);
  EXPECT_EQ(RecordWord(kEventWord), 0xFFFFFFFFu);
  EXPECT_EQ(Count("evenement_fenetre [0-9]+ 0 0"), 1u);
  // While the replay is open the list ignores the pad: the selection stays 1.
  Press(kDown);  // the list input waits while the replay is open
  EXPECT_EQ(g_replayMenu.selection, 1);
}

TEST_F(ReplayMenuFrames, ANewListWindowIsFedMinOfNAnd8Lines) {
  SaveReplays(3);
  // The cached list window carries 0x2B at word 4, the value each new line gets.
  vesk::test::WriteHostU32(kListWindow + 4, 0x2B);  // the cached window's value
  vesk::test::WriteHostU32(kListWindow + 12, HostAddress(kListData));
  // The new window has no data pointer, so the cursor cannot be handed to it, and that refusal is
  // logged on each of the two updates.
  vesk::test::WriteHostU32(kNewListWindow + 12, 0);
  g_found[0] = HostAddress(kListWindow);
  Enter();
  for (uint32_t n : {12u, 3u}) {
    g_lines.clear();
    vesk::test::WriteHostU32(kObjects + 0x5C, n);
    g_found[0] = HostAddress(kNewListWindow);
    Update(16);
    std::vector<Line> expected;
    for (uint32_t i = 0; i < std::min(n, 8u); ++i) expected.push_back({host_.Record(), i, 0x2B});
    EXPECT_EQ(g_lines, expected) << n;
  }
  EXPECT_EQ(Count("retour_curseur_refuse 0 0 0"), 2u);
  g_lines.clear();
  // Back on the cached window, nothing more is fed.
  g_found[0] = HostAddress(kListWindow);  // the host took the window back
  Update(16);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(ReplayMenuFrames, TheEleventhWatchCallOfABurstDoesNothing) {
  uint32_t method = 0;
  // Method8 goes in slot 8 of a table that the watch object's first word points at.
  ASSERT_TRUE(vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&Method8), &method));
  vesk::test::WriteHostU32(kWatchObject, HostAddress(kWatchTable));
  vesk::test::WriteHostU32(kWatchTable + 4 * 8, method);
  // The view answered by WindowQuery has 0x77 at word 4 for the lines and a clear flag at word 16;
  // the object list reports 2 lines.
  vesk::test::WriteHostU32(kView + 4, 0x77);
  vesk::test::WriteHostU32(kView + 16, 0);
  vesk::test::WriteHostU32(kObjects + 0x5C, 2);
  g_viewAnswer = HostAddress(kView);
  const uintptr_t object = vesk::HostPointer(HostAddress(kWatchObject));
  // Eleven calls 100 ms apart form one burst: each of the first ten adds two lines and two Method8
  // calls, the eleventh adds nothing.
  for (int call = 0; call < 11; ++call) {
    g_now += 100;
    rm_watch_before(object);
  }
  const std::vector<Line> two = {{object, 0, 0x77}, {object, 1, 0x77}};
  std::vector<Line> ten;
  for (int k = 0; k < 10; ++k) ten.insert(ten.end(), two.begin(), two.end());
  EXPECT_EQ(g_lines, ten);
  EXPECT_EQ(g_method8.size(), 20u);
  EXPECT_TRUE(Logged("spectator_fight_viewer 10 0 0"));
  EXPECT_FALSE(Logged("spectator_fight_viewer 11 0 0"));
  // A pause ends the burst; with the viewer off, calls only count.
  g_lines.clear();
  // A 501 ms pause ends the burst; with the viewer setting off the call adds no lines but still
  // counts, and the next call 100 ms later feeds two lines again.
  g_now += 501;
  g_replayMenu.reglages.startOnFightViewer = 0;
  rm_watch_before(object);
  EXPECT_TRUE(g_lines.empty());
  g_replayMenu.reglages.startOnFightViewer = 1;
  g_now += 100;
  rm_watch_before(object);
  EXPECT_EQ(g_lines, two);
  // A flagged view is left alone.
  g_lines.clear();
  g_now += 1000;
  // With the view's flag word set the call adds no lines.
  vesk::test::WriteHostU32(kView + 16, 1);
  rm_watch_before(object);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(ReplayMenuFrames, HeldHostInputIsGivenBackOnceItsTimeHasPassed) {
  SaveReplays(1);
  Enter();
  // The module's saved copy differs from the bytes held at kInputHold, so the give-back is
  // visible.
  const std::vector<uint8_t> own = {1, 2, 3, 4, 5, 6, 7, 8};
  vesk::test::WriteHost(kInputHold, std::vector<uint8_t>(8, 1));
  std::memcpy(g_replayMenu.entreeSauvee, own.data(), own.size());
  g_replayMenu.verrouEntree = 1;
  // The hold is due to end 400 ms from now: 399 ms leaves the held bytes, the 400th restores the
  // saved ones and clears the lock.
  g_replayMenu.fenetre.rendu = g_now + 400;
  Update(399);
  EXPECT_EQ(vesk::test::ReadHost(kInputHold, 8), std::vector<uint8_t>(8, 1));
  Update(1);
  EXPECT_EQ(vesk::test::ReadHost(kInputHold, 8), own);
  EXPECT_EQ(g_replayMenu.verrouEntree, 0);
}

// ---- Filter windows ----

constexpr uint32_t kConfirm = 0x10;
// Pad bits of the filter windows, and the virtual key codes the tests hold through HeldKey.
constexpr uint32_t kBack = 0x20;
constexpr uint32_t kCharacterFilter = 0x1000;
constexpr int kEnterKey = 0x0D;
constexpr int kEscapeKey = 0x1B;
constexpr int kPlayerFilterKey = 0x75;  // F6
// Player ids given names through SetPersona; the replays and archives below refer to them.
constexpr uint64_t kFoe = 0x0110000100000201ull;
constexpr uint64_t kOther = 0x0110000100000202ull;
constexpr uint64_t kRival = 0x0110000100000203ull;
constexpr uint64_t kLongName = 0x0110000100000204ull;

// The host's input bytes before the module holds them.
const std::vector<uint8_t> kHostInput = {1, 2, 3, 4, 5, 6, 7, 8};
// kHostInput is written at kInputHold before each filter test; kHeld is what stands there while a
// window holds the input.
const std::vector<uint8_t> kHeld(8, 1);

// Fake protection change with VirtualProtect's parameter list that fails with ERROR_ACCESS_DENIED.
BOOL FailProtection(LPVOID, SIZE_T, DWORD, PDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

class ReplayFilterWindows : public ReplayMenuFrames {
 protected:
  void SetUp() override {
    ReplayMenuFrames::SetUp();
    // The filter tests use keys, so the keyboard follows g_heldKey from the start.
    ReplayMenu_ClavierPourTest(&HeldKey);
    vesk::test::WriteHost(kInputHold, kHostInput);
    SetPersona(kFoe, "Foe");
    SetPersona(kOther, "Other");
    SetPersona(kRival, "Rival");
  }
  void TearDown() override {
    // g_replayMenu is global, so the window, filters and protection fake are reset before the base
    // teardown.
    ReplayMenu_ProtectionPourTest(nullptr);
    // The next test's clock starts again: a hold left from this one would outlive it.
    g_replayMenu.verrouEntree = 0;
    g_replayMenu.fenetre.mode = 0;
    g_replayMenu.filtrePersonnage = 255;
    g_replayMenu.filtreJoueur[0] = 0;
    ReplayMenuFrames::TearDown();
  }

  // An update at `at` ms after the window opened.
  void AfterOpening(DWORD at, uint32_t pad = 0) { Update(g_replayMenu.fenetre.ouverture + at - g_now, pad); }

  // Replays where the opponent is player2; player1 keeps the header's default.
  void Save(const std::string& name, uint8_t char1, uint8_t char2, uint64_t player2) {
    Header h;
    h.stage = 3;
    h.char1 = char1;
    h.char2 = char2;
    h.player2 = player2;  // the local player records as player 1 without an id
    h.length = 600;
    WriteBytes(folders_.save / name, ReplayFile(h));
  }
  // Archive files under folders_.archive/folder with both players set and length 900.
  void Archive(const std::string& folder, const std::string& name, uint8_t char1, uint64_t player1, uint64_t player2) {
    Header h;
    h.stage = 3;
    h.char1 = char1;
    h.char2 = 1;
    h.player1 = player1;
    h.player2 = player2;
    h.length = 900;
    WriteBytes(folders_.archive / folder / name, ReplayFile(h));
  }

  // The host lists its folder again after the module asked it to; the list is rebuilt.
  void Relisted() {
    // The refresh byte must show the module asked for a relist; one update passes, then the host
    // lists and three updates rebuild, as on entry.
    ASSERT_EQ(host_.RefreshByte(), 1);
    Update(16);
    host_.List(folders_.save);
    for (int i = 0; i < 3; ++i) Update(16);
  }

  std::vector<std::string> Shown() {
    std::vector<std::string> names;
    // Maps the filtered indices back to the host's names so tests can compare file names.
    for (LONG i = 0; i < g_replayMenu.filtree.nombre; ++i) names.push_back(host_.Names()[g_replayMenu.filtree.indices[i]]);
    return names;
  }
};

TEST_F(ReplayFilterWindows, CharacterWindowOpensHoldsTheHostInputAndTakesConfirmAt250MsNot249) {
  SaveReplays(3);  // characters 1 and 2
  Enter();
  // The filter button opens the character window: three cells are logged, the cursor starts on 0,
  // the cursor sound plays and the host's input bytes are held.
  Update(16, kCharacterFilter);
  ASSERT_EQ(g_replayMenu.fenetre.mode, 1);
  EXPECT_TRUE(Logged("fenetre_filtre 1 3 0"));
  EXPECT_EQ(g_replayMenu.fenetre.curseur, 0u);
  EXPECT_EQ(g_sounds, std::vector<uint32_t>{kCursorSound});
  EXPECT_EQ(vesk::test::ReadHost(kInputHold, 8), kHeld);
  // The window has the input: a direction moves its cursor, not the list's.
  Press(kRight);
  EXPECT_EQ(g_replayMenu.fenetre.curseur, 1u);
  EXPECT_EQ(g_replayMenu.selection, 0);
  // Before 250 ms after opening, neither confirm at 249 nor escape at 249 is taken, and no filter
  // is logged.
  AfterOpening(249, kConfirm);
  g_heldKey = kEscapeKey;
  AfterOpening(249);
  EXPECT_EQ(g_replayMenu.fenetre.mode, 1);
  EXPECT_FALSE(Logged("filtre .*"));
  g_heldKey = kEnterKey;
  // Enter at 250 ms applies the cell under the cursor, character 1, and plays the done sound.
  AfterOpening(250);
  EXPECT_EQ(g_replayMenu.fenetre.mode, 0);
  EXPECT_EQ(g_replayMenu.filtrePersonnage, 1);
  EXPECT_TRUE(Logged("filtre 1 0 3"));
  EXPECT_EQ(g_sounds, (std::vector<uint32_t>{kCursorSound, kCursorSound, kDoneSound}));
  // The host's input comes back 400 ms after the window closed, not before.
  g_heldKey = 0;
  // The host's input stays held 399 ms after closing and comes back at 400.
  Update(399);
  EXPECT_EQ(vesk::test::ReadHost(kInputHold, 8), kHeld);
  Update(1);
  EXPECT_EQ(vesk::test::ReadHost(kInputHold, 8), kHostInput);
  EXPECT_EQ(g_replayMenu.verrouEntree, 0);
}

TEST_F(ReplayFilterWindows, PlayerWindowOpensOnItsKeyBackIsTakenAt250MsAndConfirmSetsThePlayer) {
  Save("REPLY00_00.bin", 1, 2, kFoe);
  Save("REPLY00_01.bin", 1, 2, 0);
  Save("REPLY00_02.bin", 1, 2, kFoe);
  Enter();
  g_heldKey = kPlayerFilterKey;
  Update(16);
  g_heldKey = 0;
  ASSERT_EQ(g_replayMenu.fenetre.mode, 2);
  // Three cells; cell 2 counts two list replays against kFoe.
  EXPECT_TRUE(Logged("fenetre_filtre 2 3 0"));  // all, Me, Foe (CPU is no player)
  EXPECT_EQ(g_replayMenu.fenetre.cases[2].dansListe, 2u);
  // The update at 116 ms releases down, so the down at 132 is a new press and the cursor reaches
  // 2.
  AfterOpening(100, kDown);
  AfterOpening(116);
  AfterOpening(132, kDown);
  EXPECT_EQ(g_replayMenu.fenetre.curseur, 2u);
  // Back at 249 ms is ignored; escape at 250 closes the window without a filter and plays the
  // cursor sound.
  AfterOpening(249, kBack);
  EXPECT_EQ(g_replayMenu.fenetre.mode, 2);
  g_heldKey = kEscapeKey;
  AfterOpening(250);
  EXPECT_EQ(g_replayMenu.fenetre.mode, 0);
  EXPECT_FALSE(Logged("filtre .*"));
  EXPECT_EQ(g_sounds.back(), kCursorSound);
  // A new window waits until the host's input is back, 400 ms after closing.
  Update(400);  // the list input waits for the host's input to come back
  g_heldKey = kPlayerFilterKey;
  Update(16);
  g_heldKey = 0;
  ASSERT_EQ(g_replayMenu.fenetre.mode, 2);
  AfterOpening(100, kDown);
  AfterOpening(116);
  AfterOpening(132, kDown);
  // Confirm at 300 ms sets the player filter to Foe, outside the archive view, and only the two
  // replays against kFoe are shown.
  AfterOpening(300, kConfirm);
  EXPECT_EQ(g_replayMenu.fenetre.mode, 0);
  EXPECT_STREQ(g_replayMenu.filtreJoueur, L"Foe");
  EXPECT_EQ(g_replayMenu.vueArchive, 0);
  EXPECT_TRUE(Logged("filtre -1 1 2"));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"REPLY00_00.bin", "REPLY00_02.bin"}));
}

TEST_F(ReplayFilterWindows, AHoldWhoseProtectionChangeFailsWritesNothingAndIsStillClearedLater) {
  SaveReplays(2);
  Enter();
  // With the protection change failing, opening leaves the host's input bytes as they were but
  // still sets the lock bit.
  ReplayMenu_ProtectionPourTest(&FailProtection);
  Update(16, kCharacterFilter);
  ASSERT_EQ(g_replayMenu.fenetre.mode, 1);
  EXPECT_EQ(vesk::test::ReadHost(kInputHold, 8), kHostInput);
  EXPECT_EQ(g_replayMenu.verrouEntree & 1, 1);
  EXPECT_TRUE(Logged("entree_non_tenue 5 0 0"));
  // The list input stays blocked while the lock is set, even once the protection works.
  ReplayMenu_ProtectionPourTest(nullptr);
  const std::vector<uint8_t> host = {9, 9, 9, 9, 9, 9, 9, 9};
  vesk::test::WriteHost(kInputHold, host);
  // The window closes at 250 ms; the lock lasts until 400 ms after that even though nothing was
  // held.
  AfterOpening(250, kBack);
  EXPECT_EQ(g_replayMenu.fenetre.mode, 0);
  Update(399);
  EXPECT_EQ(g_replayMenu.verrouEntree & 1, 1);
  Update(1);
  EXPECT_EQ(g_replayMenu.verrouEntree, 0);
  // No bytes were saved, so the host's later 9s are not overwritten.
  EXPECT_EQ(vesk::test::ReadHost(kInputHold, 8), host);  // nothing saved, nothing written back
}

TEST_F(ReplayFilterWindows, TheArchiveButtonShowsTheLocalPlayersArchivesOfACharacterOrOfAnOpponent) {
  // Two list replays, three archives under #05 (two with the local player, one between two others)
  // and one under #02.
  Save("REPLY00_00.bin", 5, 1, kFoe);
  Save("REPLY00_01.bin", 2, 1, 0);
  Archive("#05", "Me_vs_Foe_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_a.bin", 5, 0, kFoe);
  Archive("#05", "Me_vs_Rival_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_b.bin", 5, 0, kRival);
  Archive("#05", "Other_vs_Foe_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_c.bin", 5, kOther, kFoe);
  Archive("#02", "Me_vs_CPU_#02_vs_#01_Dojo_2024-03-09_21h05__REPLY00_d.bin", 2, 0, 0);
  Enter();
  // Character 5 with the archive button: its cells are all, 1, 2, 5 (2 and 5 tie).
  Update(16, kCharacterFilter);
  ASSERT_EQ(g_replayMenu.fenetre.cellules, 4u);
  AfterOpening(100, kDown);  // a row down: the last cell
  ASSERT_EQ(g_replayMenu.fenetre.cases[g_replayMenu.fenetre.curseur].personnage, 5);
  // The archive button opens the local player's archive view of character 5: the player filter
  // becomes Me, marked as set automatically.
  AfterOpening(250, kArchive);
  EXPECT_EQ(g_replayMenu.fenetre.mode, 0);
  EXPECT_EQ(g_replayMenu.vueArchive, 1);
  EXPECT_STREQ(g_replayMenu.filtreJoueur, L"Me");
  EXPECT_EQ(g_replayMenu.joueurAuto, 1);
  EXPECT_EQ(g_replayMenu.personnageArchive, 5);
  // Every #05 archive is copied into the save folder and the #02 one is not; one rescan is asked.
  for (const char* copy : {"REPLY00_a.bin", "REPLY00_b.bin", "REPLY00_c.bin"})
    EXPECT_TRUE(fs::exists(folders_.save / copy)) << copy;
  EXPECT_FALSE(fs::exists(folders_.save / "REPLY00_d.bin"));
  EXPECT_EQ(Calls().rescans - rescans_, 1);
  Relisted();
  // Only the copies with the local player as player1 are shown.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"REPLY00_a.bin", "REPLY00_b.bin"}));

  // Another character with the confirm button: the player filter and the copies go.
  Update(400);
  Update(16, kCharacterFilter);
  ASSERT_EQ(g_replayMenu.fenetre.mode, 1);
  EXPECT_EQ(g_replayMenu.fenetre.curseur, 1u);  // 5 first: the local player's archives count
  AfterOpening(100, kRight);
  ASSERT_EQ(g_replayMenu.fenetre.cases[g_replayMenu.fenetre.curseur].personnage, 1);
  // Confirming another character leaves the archive view, clears the automatic player filter and
  // removes the copies; the archive folder keeps its four files.
  AfterOpening(250, kConfirm);
  EXPECT_EQ(g_replayMenu.vueArchive, 0);
  EXPECT_EQ(g_replayMenu.filtreJoueur[0], 0);
  EXPECT_EQ(g_replayMenu.joueurAuto, 0);
  for (const char* copy : {"REPLY00_a.bin", "REPLY00_b.bin", "REPLY00_c.bin"})
    EXPECT_FALSE(fs::exists(folders_.save / copy)) << copy;
  EXPECT_EQ(FilesUnder(folders_.archive).size(), 4u);
  EXPECT_EQ(Calls().rescans - rescans_, 2);
  Relisted();
  // After the second rescan the two original replays are shown again.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"REPLY00_00.bin", "REPLY00_01.bin"}));

  // The player window with the archive button on another player: that opponent's archives.
  Update(400);
  g_heldKey = kPlayerFilterKey;
  Update(16);
  g_heldKey = 0;
  ASSERT_EQ(g_replayMenu.fenetre.mode, 2);
  // Four cells: Foe counts one list replay and one archive, Rival none and one.
  ASSERT_EQ(g_replayMenu.fenetre.cellules, 4u);  // all, Me, Foe 1 + 1, Rival 0 + 1
  EXPECT_STREQ(g_replayMenu.fenetre.cases[2].nom, L"Foe");
  EXPECT_EQ(g_replayMenu.fenetre.cases[2].dansArchive, 1u);
  AfterOpening(100, kDown);
  AfterOpening(116);
  AfterOpening(132, kDown);
  // The archive button on Foe opens that opponent's view: only the archive with the local player
  // against Foe is copied and shown.
  AfterOpening(250, kArchive);
  EXPECT_EQ(g_replayMenu.vueArchive, 2);
  EXPECT_STREQ(g_replayMenu.filtreJoueur, L"Foe");
  EXPECT_STREQ(g_replayMenu.adversaireArchive, L"Foe");
  EXPECT_TRUE(fs::exists(folders_.save / "REPLY00_a.bin"));
  EXPECT_FALSE(fs::exists(folders_.save / "REPLY00_b.bin"));
  Relisted();
  EXPECT_EQ(Shown(), std::vector<std::string>{"REPLY00_a.bin"});
}

TEST_F(ReplayFilterWindows, AnOpponentOfMoreThanTwentyThreeCharactersIsShownTheArchivesFiledUnderItsCutName) {
  // 26 characters: the archived names hold the first 23.
  SetPersona(kLongName, "Abcdefghijklmnopqrstuvwxyz");
  Save("REPLY00_00.bin", 5, 1, kLongName);
  // Both archives are filed under the name cut to its first 23 characters, one under #05 and one
  // under #00.
  Archive("#05", "Me_vs_Abcdefghijklmnopqrstuvw_#05_vs_#01_Dojo_2024-03-09_21h05__REPLY00_a.bin", 5, 0, kLongName);
  Archive("#00", "Me_vs_Abcdefghijklmnopqrstuvw_#00_vs_#01_Dojo_2024-03-09_21h05__REPLY00_b.bin", 0, 0, kLongName);
  Enter();
  g_heldKey = kPlayerFilterKey;
  Update(16);
  g_heldKey = 0;
  ASSERT_EQ(g_replayMenu.fenetre.mode, 2);
  // The opponent's cell keeps the full name but counts one list replay and both archives.
  ASSERT_EQ(g_replayMenu.fenetre.cellules, 3u);  // all, Me, the opponent 1 + 2
  EXPECT_STREQ(g_replayMenu.fenetre.cases[2].nom, L"Abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(g_replayMenu.fenetre.cases[2].dansListe, 1u);
  EXPECT_EQ(g_replayMenu.fenetre.cases[2].dansArchive, 2u);
  AfterOpening(100, kDown);
  AfterOpening(116);
  AfterOpening(132, kDown);
  AfterOpening(250, kArchive);
  EXPECT_EQ(g_replayMenu.vueArchive, 2);
  EXPECT_STREQ(g_replayMenu.filtreJoueur, L"Abcdefghijklmnopqrstuvwxyz");
  // The player filter keeps the full name while the archive opponent is the cut one, and both
  // archives are copied.
  EXPECT_STREQ(g_replayMenu.adversaireArchive, L"Abcdefghijklmnopqrstuvw");
  for (const char* copy : {"REPLY00_a.bin", "REPLY00_b.bin"}) EXPECT_TRUE(fs::exists(folders_.save / copy)) << copy;
  Relisted();
  std::vector<std::string> shown = Shown();
  // Sorted first, since only which copies are shown is checked, not their order.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"REPLY00_a.bin", "REPLY00_b.bin"}));
}

}  // namespace
}  // namespace replay_test
