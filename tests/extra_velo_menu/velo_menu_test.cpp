// The Velo choice in the breast-physics option: the enlarged layout as a table of host
// layouts, and the switch between the host's modes and Velo.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "extra/physics/velo/velo_access.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_menu.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume/costume_builder.h"

namespace vesk::test {
namespace {

using Record = std::array<uint32_t, 6>;

// Drives the Velo menu hooks against a fake host. FakeLoad stands in for the host's layout loader
// and reads the header, cell and item tables that Write puts in a low data block, while RowKind,
// AddLine and SetMode record what the hooks pass to the host. VeloMenu_Build either hands the host
// a rebuilt copy of a four-by-one or one-by-four physics layout with a fifth Velo choice, or
// passes the original reference on. The confirm, setter, getter, refresh and label hooks then
// switch VeloFlag, the host mode and the ini setting. SetUp resets all of this shared state and is
// called again inside looping tests.
constexpr uint32_t kHeaderAt = 0x100, kCellsAt = 0x200, kItemsAt = 0x1000, kRefAt = 0x40;

// Every log line the Velo code emits, counted by Lines.
std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.emplace_back(line); }

// What the host function was given: the reference and the layout behind it.
struct Loaded {
  // The reference the hook passed on: Ref() when the layout went through untouched, another
  // address when a rebuilt copy was substituted.
  uintptr_t ref = 0;
  // The 14 header words as FakeLoad found them; words 0 to 3 are the cell count, cell table
  // offset, item count and item table offset.
  std::vector<uint32_t> header;
  std::vector<Record> cells, items;
  // Lets a test check that the host loader ran exactly once per build.
  int calls = 0;
};
Loaded g_loaded;
// Data block address; SetUp also stores it in the menu at kMenuDataBase, where the hooks read it.
uintptr_t g_base = 0;
bool g_readLayout = true;  // off while the test's own layout cannot be read

// The host adds offsets to its data base in 32 bits: a copy below the base has a
// wrapped offset.
uintptr_t At(uint32_t offset) { return static_cast<uint32_t>(g_base) + offset; }

// Copies count six-word records from the data area at the given offset, using the counts and
// offsets the header holds.
std::vector<Record> ReadRecords(uint32_t offset, uint32_t count) {
  std::vector<Record> out(count);
  std::memcpy(out.data(), reinterpret_cast<const void*>(At(offset)), count * sizeof(Record));
  return out;
}

// The reference points at a 32-bit header offset, so this follows it to the header and then to
// both tables. It always returns 0x77 so a test can see the hook hand back the host's result.
uint32_t FakeLoad(uintptr_t, uintptr_t ref) {
  ++g_loaded.calls;
  g_loaded.ref = ref;
  if (!g_readLayout) return 0x77;
  const uint32_t* header = reinterpret_cast<const uint32_t*>(At(*reinterpret_cast<const uint32_t*>(ref)));
  // The header is 14 words; words 4 to 13 must come through a rebuild unchanged.
  g_loaded.header.assign(header, header + 14);
  g_loaded.cells = ReadRecords(header[1], header[0]);
  g_loaded.items = ReadRecords(header[3], header[2]);
  return 0x77;
}

// width and height size the physics cell; cells and items are raw six-word records in the order
// Write stores them.
struct Layout {
  uint32_t width = 4, height = 1;
  std::vector<Record> cells;
  std::vector<Record> items;
};

// Another option's cell and items around the physics cell (kind 215) and its four
// choices, laid out along the long side.
Layout Physics(uint32_t width, uint32_t height) {
  Layout l{width, height, {}, {}};
  l.cells = {{9, 0, 0, 2, 1, 0}, {215, 0, 0, width, height, 0}, {12, 0, 0, 1, 1, 0}};
  l.items.push_back({9, 100, 0, 0, 0, 0});
  // Choices 1327 to 1330 take position i in word 2 when the cell is 4 wide and in word 3
  // otherwise, so a 1 x 4 cell stacks them.
  for (uint32_t i = 0; i < 4; ++i)
    l.items.push_back(width == 4 ? Record{215, 1327 + i, i, 0, 0, 0} : Record{215, 1327 + i, 0, i, 0, 0});
  l.items.push_back({12, 101, 0, 0, 0, 0});
  return l;
}

class VeloMenuTest : public ::testing::Test {
 protected:
  // Called again at the top of loop iterations, so it resets every global, the hook table, the
  // built flag, the ini file and both static recorders.
  void SetUp() override {
    g_base = data_.Address();
    // The hooks resolve offsets against the base stored in the menu object, so it must be set
    // before any build.
    std::memcpy(menu_.Bytes() + extra::kMenuDataBase, &g_base, 4);
    g_loaded = {};
    g_lines.clear();
    extra::CaptureVeloLogForTests(Capture);
    // Routes the hooks' host calls to this fixture's recorders.
    extra::SetVeloMenuHostForTests({FakeLoad, RowKind, AddLine, SetMode});
    // Otherwise a layout built in an earlier iteration would still count as built for
    // VeloLayoutBuilt and the refresh hook.
    extra::ResetVeloLayoutBuiltForTests();
    // An ini holding only the section line, so a test can see whether a Velo= line was written.
    game_.Write("VeskExtra.ini", "[SoftEngineVelo]\r\n");
    extra::SetEngineIniPath((game_.Path() / "VeskExtra.ini").string().c_str());
    VeloFlag = 0;
    s_modes.clear();
    s_lines.clear();
  }
  void TearDown() override {
    // VeloFlag is global, so it is cleared to keep the next test from starting with Velo on.
    VeloFlag = 0;
    extra::CaptureVeloLogForTests(nullptr);
  }

  // Writes the layout into the data area; the header keeps its other 40 bytes marked.
  void Write(const Layout& l, uint32_t cellTable = kCellsAt, uint32_t itemTable = kItemsAt) {
    // Words 4 to 13 are marked 0xA000 + index so a test can tell whether the rebuild copied them.
    uint32_t header[14];
    for (uint32_t i = 0; i < 14; ++i) header[i] = 0xA000 + i;
    header[0] = static_cast<uint32_t>(l.cells.size());
    header[1] = cellTable;
    header[2] = static_cast<uint32_t>(l.items.size());
    header[3] = itemTable;
    std::memcpy(data_.Bytes() + kHeaderAt, header, sizeof header);
    std::memcpy(data_.Bytes() + kCellsAt, l.cells.data(), l.cells.size() * sizeof(Record));
    std::memcpy(data_.Bytes() + kItemsAt, l.items.data(), l.items.size() * sizeof(Record));
    // The reference slot holds the header's offset, not its address; the data base is added when
    // it is followed.
    const uint32_t ref = kHeaderAt;
    std::memcpy(data_.Bytes() + kRefAt, &ref, 4);
  }
  // Overwrites header word 2, the item count, without touching the tables.
  void SetItemCount(uint32_t count) { std::memcpy(data_.Bytes() + kHeaderAt + 8, &count, 4); }
  uintptr_t Ref() const { return data_.Address() + kRefAt; }
  uintptr_t Menu() const { return menu_.Address(); }
  uint32_t Selected() const {
    uint32_t v;
    std::memcpy(&v, menu_.Bytes() + extra::kMenuSelected, 4);
    return v;
  }
  std::string Ini() const { return game_.Read("VeskExtra.ini"); }
  int Lines(const std::string& line) const { return static_cast<int>(std::count(g_lines.begin(), g_lines.end(), line)); }

  // Returns the entry value itself as the row kind, so a test passes 215 or 214 directly as the
  // row.
  static uint32_t RowKind(uintptr_t, uintptr_t entry) { return static_cast<uint32_t>(entry); }
  static void AddLine(uintptr_t menu, uint32_t index, uint32_t choice) { s_lines.push_back({menu, index, choice}); }
  static void SetMode(uint32_t mode) { s_modes.push_back(mode); }
  static inline std::vector<uint32_t> s_modes;
  static inline std::vector<std::array<uintptr_t, 3>> s_lines;

  // 0x40000 bytes, so a table at 0x3F000 lies on the block's last page, which one test makes
  // unreadable.
  LowBlock data_{0x40000};
  LowBlock menu_{0x6000};
  GameFolder game_;
};

TEST_F(VeloMenuTest, TheLongSideTakesVeloFourthAndMovesTheLastChoiceFifth) {
  // Both orientations of the long side: 4 x 1 places choices by word 2 and 1 x 4 by word 3.
  for (const auto& [width, height] : {std::pair{4u, 1u}, std::pair{1u, 4u}}) {
    SetUp();
    const Layout l = Physics(width, height);
    Write(l);
    EXPECT_EQ(VeloMenu_Build(Menu(), Ref()), 0x77u);
    ASSERT_EQ(g_loaded.calls, 1);
    // A rebuilt layout reaches the host through a reference other than the one given.
    EXPECT_NE(g_loaded.ref, Ref());
    const int place = width == 4 ? 2 : 3;
    std::vector<Record> items = l.items;
    // Expected items: a copy of 1330 renamed 32766 inserted at index 4 keeps position 3, and 1330
    // moves to position 4, giving 9, 1327, 1328, 1329, Velo, 1330, 12.
    Record velo = items[4];
    velo[1] = 32766;
    items[4][place] = 4;
    items.insert(items.begin() + 4, velo);
    EXPECT_EQ(g_loaded.items, items) << width;
    std::vector<Record> cells = l.cells;
    // The physics cell grows from 4 to 5 along its long side: word 3 when it is wide, word 4 when
    // it is tall.
    cells[1][width == 4 ? 3 : 4] = 5;
    EXPECT_EQ(g_loaded.cells, cells) << width;
    // Six items plus Velo make 7.
    EXPECT_EQ(g_loaded.header[2], 7u);
    for (uint32_t i = 4; i < 14; ++i) EXPECT_EQ(g_loaded.header[i], 0xA000 + i);
    EXPECT_TRUE(extra::VeloLayoutBuilt());
    EXPECT_EQ(Lines("Building Velo menu with complete navigation header"), 1);
    EXPECT_EQ(Lines("Menu Velo created: native choices + Velo; OMG unlock preserved"), 1);
  }
}

TEST_F(VeloMenuTest, AnyOtherLayoutReachesTheHostAsItWasGiven) {
  struct Case {
    const char* name;
    void (*change)(Layout&);
  };
  // Each case breaks one condition the rebuild needs. In every case the host must receive the
  // original reference and nothing may be marked built.
  const Case cases[] = {
      {"2 x 2", [](Layout& l) { l = Physics(2, 2); }},
      {"4 x 2", [](Layout& l) { l = Physics(4, 2); }},
      {"1328 missing", [](Layout& l) { l.items.erase(l.items.begin() + 2); }},
      {"already Velo", [](Layout& l) { l.items[5][1] = 32766; }},
      {"Velo of another kind", [](Layout& l) { l.items[0][1] = 32766; }},
      {"kind 215 with 1326", [](Layout& l) { l.items.push_back({215, 1326, 0, 0, 0, 0}); }},
      {"kind 215 with 1331", [](Layout& l) { l.items.push_back({215, 1331, 0, 0, 0, 0}); }},
      {"two cells of kind 215", [](Layout& l) { l.cells[2][0] = 215; }},
      {"no cell of kind 215", [](Layout& l) { l.cells[1][0] = 216; }},
      {"1330 not last", [](Layout& l) { std::swap(l.items[3][2], l.items[4][2]); }},
  };
  for (const Case& c : cases) {
    SetUp();
    Layout l = Physics(4, 1);
    c.change(l);
    Write(l);
    VeloMenu_Build(Menu(), Ref());
    EXPECT_EQ(g_loaded.ref, Ref()) << c.name;
    EXPECT_FALSE(extra::VeloLayoutBuilt()) << c.name;
  }
  // Only the dimension rejection is checked for its log line, which names both sizes.
  SetUp();
  Write(Physics(2, 2));
  VeloMenu_Build(Menu(), Ref());
  EXPECT_EQ(Lines("Velo menu rejected dimensions 2 x 2"), 1);
}

TEST_F(VeloMenuTest, BadCountsOffsetsAndTablesPassThrough) {
  Write(Physics(4, 1));
  // One item past 4096; such a count must make the hook pass the original reference on.
  SetItemCount(4096 + 1);
  VeloMenu_Build(Menu(), Ref());
  EXPECT_EQ(g_loaded.ref, Ref()) << "item count 4097";
  // A zero offset for either table is refused in turn.
  for (const auto& [cells, items] : {std::pair{0u, kItemsAt}, std::pair{kCellsAt, 0u}}) {
    SetUp();
    Write(Physics(4, 1), cells, items);
    VeloMenu_Build(Menu(), Ref());
    EXPECT_EQ(g_loaded.ref, Ref()) << "offset 0";
  }
  SetUp();
  // Item table at 0x3F000, on the last page, which is then made unreadable.
  Write(Physics(4, 1), kCellsAt, 0x3F000);
  DWORD old = 0;
  VirtualProtect(data_.Bytes() + 0x3F000, 0x1000, PAGE_NOACCESS, &old);
  extra::ReadableCache fresh{};  // the thread's answers of this millisecond predate the change
  // Installed around this one build and swapped back right after, so later tests keep their own
  // cache.
  extra::ReadableCache* previous = extra::SwapCurrentReadableCache(&fresh);
  // FakeLoad must not read either, since the table it would reach is now protected.
  g_readLayout = false;
  VeloMenu_Build(Menu(), Ref());
  g_readLayout = true;
  extra::SwapCurrentReadableCache(previous);
  VirtualProtect(data_.Bytes() + 0x3F000, 0x1000, PAGE_READWRITE, &old);
  EXPECT_EQ(g_loaded.ref, Ref()) << "unreadable table";
  EXPECT_FALSE(extra::VeloLayoutBuilt());
  // A reference holding 0 is passed on untouched (the host function is not ours to read for).
  SetUp();
  const uint32_t zero = 0;
  std::memcpy(data_.Bytes() + kRefAt, &zero, 4);
  // Null both when the slot holds offset 0 and when the reference itself is 0.
  EXPECT_EQ(extra::BuildVeloLayout(Menu(), Ref()), nullptr);
  EXPECT_EQ(extra::BuildVeloLayout(Menu(), 0), nullptr);
}

TEST_F(VeloMenuTest, TheHostsSetterTurnsVeloOffOnce) {
  VeloFlag = 1;
  // With Velo on, the host's own setter turns it off and writes Velo=0.
  VeloMenu_SetterCalled();
  EXPECT_EQ(VeloFlag, 0);
  EXPECT_NE(Ini().find("Velo=0"), std::string::npos);
  // With Velo already off, a second call logs nothing more, so the count stays at one.
  VeloMenu_SetterCalled();
  EXPECT_EQ(Lines("Mode native PC"), 1);
}

TEST_F(VeloMenuTest, ConfirmingVeloSetsModeTwoAndWritesTheSettingOnlyWhenItChanges) {
  const uint32_t velo = 32766;
  // kMenuSelected holds the chosen item's id; 32766 is the id the rebuild gives the Velo item.
  std::memcpy(menu_.Bytes() + extra::kMenuSelected, &velo, 4);
  EXPECT_EQ(VeloMenu_Confirm(Menu(), 215), 1u);
  EXPECT_EQ(VeloFlag, 1);
  // Confirming Velo asks the host for mode 2 through SetMode.
  EXPECT_EQ(s_modes, std::vector<uint32_t>{2});
  EXPECT_NE(Ini().find("Velo=1"), std::string::npos);
  // Resetting the ini shows whether the second confirm writes again.
  game_.Write("VeskExtra.ini", "[SoftEngineVelo]\r\n");
  EXPECT_EQ(VeloMenu_Confirm(Menu(), 215), 1u);
  EXPECT_EQ(Ini().find("Velo="), std::string::npos) << "on already: nothing written";
  // Still one log line, although the second confirm also requested mode 2.
  EXPECT_EQ(Lines("Mode Velo"), 1);
  // Another row, or another choice of the row, is the host's.
  EXPECT_EQ(VeloMenu_Confirm(Menu(), 214), 0u);
  const uint32_t native = 1328;
  std::memcpy(menu_.Bytes() + extra::kMenuSelected, &native, 4);
  EXPECT_EQ(VeloMenu_Confirm(Menu(), 215), 0u);
  // Both refused confirms left s_modes alone; its two entries come from the two Velo confirms.
  EXPECT_EQ(s_modes.size(), 2u);
}

TEST_F(VeloMenuTest, TheGetterAnswersTwoWhileVeloIsOn) {
  // With Velo off the host's value passes through unchanged; with it on, 2 replaces the host's
  // value.
  EXPECT_EQ(VeloMenu_ModeAnswer(1), 1u);
  EXPECT_EQ(VeloMenu_ModeAnswer(3), 3u);
  VeloFlag = 1;
  EXPECT_EQ(VeloMenu_ModeAnswer(1), 2u);
}

TEST_F(VeloMenuTest, TheRefreshAddsTheVeloLineOnlyOnceTheLayoutWasBuiltAndVeloIsOn) {
  // List index 7 must reach AddLine as the line index.
  menu_.Bytes()[extra::kMenuListIndex] = 7;
  VeloFlag = 1;
  VeloMenu_AfterRefresh(Menu());
  EXPECT_TRUE(s_lines.empty()) << "layout not built";
  Write(Physics(4, 1));
  VeloMenu_Build(Menu(), Ref());
  VeloFlag = 0;
  VeloMenu_AfterRefresh(Menu());
  EXPECT_TRUE(s_lines.empty()) << "Velo off";
  VeloFlag = 1;
  VeloMenu_AfterRefresh(Menu());
  ASSERT_EQ(s_lines.size(), 1u);
  // The added line carries the menu, its list index and the Velo id, and the selection is moved
  // onto Velo.
  EXPECT_EQ(s_lines[0], (std::array<uintptr_t, 3>{Menu(), 7, 32766}));
  EXPECT_EQ(Selected(), 32766u);
}

TEST_F(VeloMenuTest, TheLabelIsVeloForTheVeloItemOnly) {
  // Word 1 is the item's id; only 32766 gets the label, and a null item gives null.
  Record item{215, 32766, 3, 0, 0, 0};
  EXPECT_STREQ(VeloMenu_Label(reinterpret_cast<uintptr_t>(item.data())), L"Velo");
  item[1] = 1330;
  EXPECT_EQ(VeloMenu_Label(reinterpret_cast<uintptr_t>(item.data())), nullptr);
  EXPECT_EQ(VeloMenu_Label(0), nullptr);
}

}  // namespace
}  // namespace vesk::test
