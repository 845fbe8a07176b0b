// ConsoleMusic's passes against the fake host: the graph-lookup detour, the nodes, the
// stage rows, the track table and the menu, with the host's bytes read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "extra/music/console_music.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::ConsoleMusic {
namespace {

using test::Host;
using test::ReadHost;
using test::ReadHostU32;
using test::WriteHost;
using test::WriteHostU32;

// The host image's base here; a host offset plus kBase is the address the module logs and stores,
// e.g. the lookup at 0x55F8F0 is 0x95F8F0.
constexpr uint32_t kBase = 0x400000;
// Scratch host memory for the tables the host allocates. The node table is placed so
// that entry 14002 starts a page: its page can be made read-only alone.
constexpr uint32_t kNodeTableOffset = 0x1020000 - 14002 * 8;
// A second node table for the reload test, laid out like the first by LayNodeTable.
constexpr uint32_t kOtherNodeTableOffset = 0x1040000;
// The 64-byte source node; entry 6 of each node table points here.
constexpr uint32_t kSourceNodeOffset = 0x1070000;
// Each row table holds 40 32-bit graph ids; its address sits in 0x2071334 with the count in
// 0x20712E4.
constexpr uint32_t kStageRowsOffset = 0x1071000;
// Pointed at by 0x2071338, with its count in 0x20712E8.
constexpr uint32_t kArrivalRowsOffset = 0x1072000;
// 140 graph ids 7000..7139; its address sits in 0x2071340 and its count in 0x20712F0, both
// replaced when the menu is patched.
constexpr uint32_t kTrackTableOffset = 0x1073000;
constexpr uint32_t kBankOffset = 0x1080000;  // host graph table, 8-byte entries
// Installed entries 14001..14003 must carry this value word copied from entry 6.
constexpr uint32_t kEntryValue = 0x0BADF00D;  // entry 6's second word

// Collect is the logger handed to Reset, so every line the module logs lands here for the tests to
// match.
std::vector<std::string> gLines;
void Collect(const char* line) { gLines.push_back(line); }

// Counts exact matches, so a line logged twice shows as 2 and a line with any other text as 0.
size_t CountLines(const std::string& line) {
  size_t n = 0;
  for (const std::string& l : gLines) n += l == line;
  return n;
}

// The four little-endian bytes of v, e.g. 0x12345678 gives 78 56 34 12, as addresses appear inside
// the host's bytes.
std::vector<uint8_t> U32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// a is taken by value so the result can be built from temporaries and returned without a copy of
// b's side.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The graph lookup as the supported build has it.
std::vector<uint8_t> StockLookup() {
  // Bytes 5 to 8 hold the address of the graph-table word kBase + 0x2070824; 22 bytes in all, the
  // length the detour tests compare.
  return Join(Join({0x55, 0x8B, 0xEC, 0x8B, 0x0D}, U32Bytes(kBase + 0x2070824)),
              {0x85, 0xC9, 0x74, 0x16, 0x66, 0x8B, 0x45, 0x08, 0xBA, 0xAB, 0x1E, 0x00, 0x00});
}

// A menu patch site: its host offset and the bytes it must hold before anything is written.
struct SiteBytes {
  uint32_t offset;
  std::vector<uint8_t> stock;
};
// The music menu's ten sites in the supported build.
std::vector<SiteBytes> StockMenuSites() {
  // 0xD73A90 and 0xD73CE8 inside these bytes are kBase + 0x973A90 and kBase + 0x973CE8, the track
  // text ids and the menu order that SetUp fills.
  return {
      {0xD9B46, {0x3C, 0x8C}},
      {0xD9C1F, {0x80, 0xF9, 0x8C}},
      {0xD9C5B, {0x3C, 0x8C}},
      {0xDA0EA, {0x3C, 0x8C}},
      {0xDA3DE, Join({0x8B, 0x04, 0x85}, U32Bytes(0xD73A90))},
      {0xDA77E, Join({0x8B, 0x04, 0x85}, U32Bytes(0xD73A90))},
      {0xDA3F4, {0xE8, 0xA7, 0xB7, 0x66, 0x00}},
      {0xDA794, {0xE8, 0x07, 0xB4, 0x66, 0x00}},
      {0xDD1D7, Join({0xBB}, U32Bytes(0xD73CE8))},
      {0xDD1E2, {0xC7, 0x45, 0xF8, 0x8C, 0x00, 0x00, 0x00}},
  };
}

// The low 32 bits of a process pointer, as the module stores its own addresses into host words.
uint32_t Word(const void* ours) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ours)); }
// Node-table entries are 8 bytes, a pointer word then a value word, so entry 14002 starts at table
// + 112016.
uint32_t EntryOffset(uint32_t table, uint32_t id) { return table + id * 8; }

// The Danger Zone node: group 222, cue 84, byte +0x20 15, the other bytes distinct.
std::vector<uint8_t> SourceNode() {
  // Distinct filler bytes make a copy that drops or moves a byte show up in the comparisons.
  std::vector<uint8_t> node(64);
  for (size_t i = 0; i < node.size(); ++i) node[i] = static_cast<uint8_t>(0xA0 + i);
  // The words at 0x00 and 0x14 are zero; a nonzero byte at 0x14 is one of the refusal cases.
  for (size_t i = 0; i < 4; ++i) node[0x00 + i] = node[0x14 + i] = 0;
  node[0x1C] = 222;
  node[0x1D] = 0;
  node[0x1E] = 84;
  node[0x1F] = 0;
  node[0x20] = 15;
  return node;
}

// Start installs this, so no test reads game text unless it sets its own lookup.
const void* NoText(uint32_t, uint32_t, uint32_t) { return nullptr; }

class MusicHost : public ::testing::Test {
 protected:
  // Lays the stock state of the supported build; loops in several tests call it again to start
  // each case from scratch.
  void SetUp() override {
    gLines.clear();
    WriteHost(0x55F8F0, StockLookup());
    for (const SiteBytes& site : StockMenuSites()) WriteHost(site.offset, site.stock);
    // Text id 0x390000 + i for track i, and the menu order holding each track at its own position.
    for (uint32_t i = 0; i < 140; ++i) {
      WriteHostU32(0x973A90 + 4 * i, 0x390000 + i);
      Host(0x973CE8)[i] = static_cast<uint8_t>(i);  // track 105 at position 105
    }
    LayNodeTable(kNodeTableOffset);
    WriteHost(kSourceNodeOffset, SourceNode());
    // No host graph table yet: every graph lookup answers 0 until a test points this word at one.
    WriteHostU32(0x2070824, 0);
    // Stage and arrival rows: 40 silent stages; the track table: 140 graphs.
    for (uint32_t i = 0; i < 40; ++i) {
      WriteHostU32(kStageRowsOffset + 4 * i, 0xFFFFFFFF);
      WriteHostU32(kArrivalRowsOffset + 4 * i, 0xFFFFFFFF);
    }
    // Each pointer word holds an address (kBase + offset), each count word a plain count.
    WriteHostU32(0x2071334, kBase + kStageRowsOffset);
    WriteHostU32(0x20712E4, 40);
    WriteHostU32(0x2071338, kBase + kArrivalRowsOffset);
    WriteHostU32(0x20712E8, 40);
    for (uint32_t i = 0; i < 140; ++i) WriteHostU32(kTrackTableOffset + 4 * i, 7000 + i);
    WriteHostU32(0x2071340, kBase + kTrackTableOffset);
    WriteHostU32(0x20712F0, 140);
  }

  // Clears 14010 entries, more than the 14004 an install leaves, points entry 6 at the source node
  // and makes this the host's table with 14001 entries, the count the module expects.
  void LayNodeTable(uint32_t table) {
    std::memset(Host(table), 0, 14010 * 8);
    WriteHostU32(EntryOffset(table, 6), kBase + kSourceNodeOffset);
    WriteHostU32(EntryOffset(table, 6) + 4, kEntryValue);
    WriteHostU32(0x2070828, kBase + table);
    WriteHostU32(0x207082C, 14001);
  }

  // TheModule returns one shared instance, so each test resets it with its own settings and logger
  // instead of relying on what an earlier test left.
  Module& Start(Settings settings = {}) {
    Module& m = TheModule();
    m.Reset(kBase, settings, Collect);
    m.SetTextLookup(NoText);
    return m;
  }

  // Builds Settings with the four switches and every other field at its default.
  static Settings With(bool fireworks, bool azuchi, bool titan, bool menu) {
    Settings s;
    s.fireworks = fireworks;
    s.azuchi = azuchi;
    s.titan = titan;
    s.menu = menu;
    return s;
  }

  // Compares each menu site with its stock bytes, reporting the failing offset in hex.
  void ExpectMenuStock() {
    for (const SiteBytes& site : StockMenuSites()) {
      EXPECT_EQ(ReadHost(site.offset, site.stock.size()), site.stock) << std::hex << site.offset;
    }
  }
};

// The jump's displacement counts from the end of its five bytes, so its target is kBase + 0x55F8F0
// + 5 + rel, i.e. 0x95F8F5 + rel, which must be ConsoleGraphLookup. The 17 bytes after the jump
// stay stock.
TEST_F(MusicHost, TheStockLookupGetsAJumpToTheOwnLookup) {
  Module& m = Start();
  m.Pass(0);
  ASSERT_TRUE(m.DetourInstalled());
  const std::vector<uint8_t> jump = ReadHost(0x55F8F0, 5);
  EXPECT_EQ(jump[0], 0xE9);
  int32_t rel;
  std::memcpy(&rel, jump.data() + 1, 4);
  EXPECT_EQ(kBase + 0x55F8F0 + 5 + rel, Word(reinterpret_cast<const void*>(&ConsoleGraphLookup)));
  const std::vector<uint8_t> stock = StockLookup();
  EXPECT_EQ(ReadHost(0x55F8F0 + 5, 17), std::vector<uint8_t>(stock.begin() + 5, stock.end()));
  EXPECT_EQ(CountLines("Graph lookup detoured: ids 0x1EAB..0x1EAF = console music graphs"), 1u);
}

// A lookup whose first byte is already 0xE9 counts as another module's patch: refused at pass 0
// with one line and never retried, and nothing else is written, neither the menu sites nor the
// node count.
TEST_F(MusicHost, ALookupThatAlreadyJumpsIsRefusedAtOnce) {
  std::vector<uint8_t> foreign = StockLookup();
  foreign[0] = 0xE9;
  WriteHost(0x55F8F0, foreign);
  Module& m = Start();
  m.Pass(0);
  EXPECT_TRUE(m.DetourRefused());
  EXPECT_EQ(gLines, std::vector<std::string>{"Refused: graph lookup 0x95F8F0 already patched by another module"});
  for (unsigned pass = 1; pass < 700; ++pass) m.Pass(pass);
  EXPECT_EQ(gLines.size(), 1u);  // no waiting line either
  EXPECT_EQ(ReadHost(0x55F8F0, 22), foreign);
  ExpectMenuStock();
  EXPECT_EQ(ReadHostU32(0x207082C), 14001u);
}

// Any other difference is not refused: the module keeps waiting and logs one line exactly at pass
// 600, none before or after. While waiting, SleepAfterPass reports 100; once the stock bytes
// appear, the next pass installs the detour.
TEST_F(MusicHost, AnyOtherDifferenceIsWaitedForWithOneLineAtPass600) {
  std::vector<uint8_t> other = StockLookup();
  other[21] = 0x01;  // the last byte of the signature
  WriteHost(0x55F8F0, other);
  Module& m = Start();
  const std::string waiting = "Still waiting for the graph lookup (game.exe not 1.10C ?)";
  for (unsigned pass = 0; pass < 600; ++pass) m.Pass(pass);
  EXPECT_TRUE(gLines.empty());
  m.Pass(600);
  EXPECT_EQ(gLines, std::vector<std::string>{waiting});
  for (unsigned pass = 601; pass < 1300; ++pass) m.Pass(pass);
  EXPECT_EQ(gLines.size(), 1u);
  EXPECT_FALSE(m.DetourRefused());
  EXPECT_EQ(ReadHost(0x55F8F0, 22), other);
  EXPECT_EQ(m.SleepAfterPass(), 100u);
  // The host's code shows up late: the detour goes in then.
  WriteHost(0x55F8F0, StockLookup());
  m.Pass(1300);
  EXPECT_TRUE(m.DetourInstalled());
}

// Until 0x2070824 points at a table every id answers 0. Then a host id answers the first word of
// its 8-byte entry, e.g. 7850 at kBankOffset + 8 * 7850. Ids 7851..7855 answer 0 until pass 0
// installs the nodes, then a pointer to a 12-byte record of the module; 7856, 0xFFFF, and 7850
// from the host are checked after.
TEST_F(MusicHost, TheLookupServesHostIdsFromItsTableAndOwnIdsOnceTheNodesAreIn) {
  Module& m = Start(With(true, true, true, false));
  WriteHostU32(kBankOffset + 8 * 7850, 0x12345678);
  WriteHostU32(kBankOffset + 8 * 7850 + 4, 0x9ABCDEF0);
  WriteHostU32(kBankOffset + 8 * 7, 0x7777);
  EXPECT_EQ(ConsoleGraphLookup(7850), 0u);  // host table of 0
  WriteHostU32(0x2070824, kBase + kBankOffset);
  EXPECT_EQ(ConsoleGraphLookup(7850), 0x12345678u);
  EXPECT_EQ(ConsoleGraphLookup(7), 0x7777u);
  EXPECT_EQ(ConsoleGraphLookup(7851), 0u);  // before the nodes
  EXPECT_EQ(ConsoleGraphLookup(7855), 0u);
  m.Pass(0);
  ASSERT_TRUE(m.NodesInstalled());
  const struct {
    uint16_t id;
    std::vector<uint8_t> record;
  } records[] = {
      {7851, {0x00, 0x36, 0xB1, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {7852, {0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {7853, {0x18, 0x00, 0x01, 0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00}},
      {7854, {0x18, 0x00, 0x02, 0x01, 0x36, 0xB2, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00}},
      {7855, {0x00, 0x36, 0xB3, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& r : records) {
    const uint32_t at = ConsoleGraphLookup(r.id);
    ASSERT_NE(at, 0u) << r.id;
    // The answer is a 32-bit address of the module's own memory; reading it as a pointer works
    // because that memory lies below 4 GiB.
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), r.record) << r.id;
  }
  EXPECT_EQ(ConsoleGraphLookup(7856), 0u);
  EXPECT_EQ(ConsoleGraphLookup(0xFFFF), 0u);
  EXPECT_EQ(ConsoleGraphLookup(7850), 0x12345678u);
}

// Node i is the source with four changes: bytes 0x08..0x0B become 1.0f, its own id goes at 0x1A
// little-endian (14001 is 0x36B1, stored B1 36), cue 91, 79 or 77 at 0x1E, and 0, 1, 0 at 0x21.
// Entry 14001 + i points to it with entry 6's value word; the count goes from 14001 to 14004, the
// source stays as it was, and SleepAfterPass reports 500.
TEST_F(MusicHost, TheNodesAreClonedByteForByteIntoSlots14001To14003) {
  Module& m = Start(With(true, true, true, false));
  m.Pass(0);
  ASSERT_TRUE(m.NodesInstalled());
  EXPECT_EQ(ReadHostU32(0x207082C), 14004u);
  const uint16_t cues[] = {91, 79, 77};
  const uint8_t byte21[] = {0, 1, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> expected = SourceNode();
    expected[0x08] = 0x00;  // 1.0f
    expected[0x09] = 0x00;
    expected[0x0A] = 0x80;
    expected[0x0B] = 0x3F;
    expected[0x1A] = static_cast<uint8_t>((14001 + i) & 0xFF);
    expected[0x1B] = static_cast<uint8_t>((14001 + i) >> 8);
    expected[0x1E] = static_cast<uint8_t>(cues[i]);
    expected[0x1F] = 0;
    expected[0x21] = byte21[i];
    EXPECT_EQ(std::vector<uint8_t>(m.OwnNode(i), m.OwnNode(i) + 64), expected) << i;
    EXPECT_EQ(ReadHostU32(EntryOffset(kNodeTableOffset, 14001 + i)), Word(m.OwnNode(i))) << i;
    EXPECT_EQ(ReadHostU32(EntryOffset(kNodeTableOffset, 14001 + i) + 4), kEntryValue) << i;
  }
  EXPECT_EQ(ReadHost(kSourceNodeOffset, 64), SourceNode());
  EXPECT_EQ(CountLines("Music nodes 14001..14003 installed (cues 91, 79, 77 of group 222)"), 1u);
  EXPECT_EQ(m.SleepAfterPass(), 500u);
  // A table of 14004 whose entry 14001 is ours counts as installed, silently.
  const size_t lines = gLines.size();
  m.Pass(1);
  EXPECT_TRUE(m.NodesInstalled());
  EXPECT_EQ(gLines.size(), lines);
}

// Each case breaks one thing in the stock layout. Over five passes the module logs only the detour
// line and the refusal once, and the count, slots 14001..14003, stage row 18 and id 7851 stay as
// they were.
TEST_F(MusicHost, EachNodeRefusalIsLoggedOnceAndWritesNothing) {
  const struct {
    const char* name;
    void (*lay)();
    const char* line;
  } cases[] = {
      {"foreign 14004",
       [] {
         WriteHostU32(0x207082C, 14004);
         WriteHostU32(EntryOffset(kNodeTableOffset, 14001), 0x1234);
       },
       "Refused: node table has 14004 entries (expected 14001)"},
      {"count 14000", [] { WriteHostU32(0x207082C, 14000); }, "Refused: node table has 14000 entries (expected 14001)"},
      {"slot 14002 taken", [] { WriteHostU32(EntryOffset(kNodeTableOffset, 14002), 0x1234); },
       "Refused: node slot 14002 is not free"},
      {"slot 14003 value word only", [] { WriteHostU32(EntryOffset(kNodeTableOffset, 14003), 1); },
       "Refused: node slot 14003 is not free"},
      {"group 221", [] { Host(kSourceNodeOffset)[0x1C] = 221; },
       "Refused: node 6 is not the Danger Zone music node (group 222, cue 84)"},
      {"cue 85", [] { Host(kSourceNodeOffset)[0x1E] = 85; },
       "Refused: node 6 is not the Danger Zone music node (group 222, cue 84)"},
      {"byte +0x20 14", [] { Host(kSourceNodeOffset)[0x20] = 14; },
       "Refused: node 6 is not the Danger Zone music node (group 222, cue 84)"},
      {"+0x14 not zero", [] { Host(kSourceNodeOffset)[0x14] = 1; },
       "Refused: node 6 is not the Danger Zone music node (group 222, cue 84)"},
      {"no source", [] { WriteHostU32(EntryOffset(kNodeTableOffset, 6), 0); },
       "Refused: node 6 is not the Danger Zone music node (group 222, cue 84)"},
  };
  // SetUp runs again for each case because the loop shares one fixture instance.
  for (const auto& c : cases) {
    SetUp();
    c.lay();
    // The count and the 24 bytes of slots 14001..14003 after the case's change, before the module
    // runs.
    const uint32_t count = ReadHostU32(0x207082C);
    const std::vector<uint8_t> slots = ReadHost(EntryOffset(kNodeTableOffset, 14001), 24);
    Module& m = Start(With(true, true, true, false));
    for (unsigned pass = 0; pass < 5; ++pass) m.Pass(pass);
    EXPECT_FALSE(m.NodesInstalled()) << c.name;
    EXPECT_EQ(CountLines(c.line), 1u) << c.name;
    EXPECT_EQ(gLines.size(), 2u) << c.name;  // the detour line and the refusal
    EXPECT_EQ(ReadHostU32(0x207082C), count) << c.name;
    EXPECT_EQ(ReadHost(EntryOffset(kNodeTableOffset, 14001), 24), slots) << c.name;
    EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0xFFFFFFFFu) << c.name;
    EXPECT_EQ(ConsoleGraphLookup(7851), 0u) << c.name;
  }
}

// kNodeTableOffset puts entry 14002 at 0x1020000, a page start, so only its page goes read-only
// while entry 14001 at 0x101FFF8 stays writable. The module must treat the unwritable slot as
// taken and refuse before storing anything to 14001. The protection goes back before the checks so
// later tests find the page writable.
TEST_F(MusicHost, ASlotThatCannotBeWrittenIsNotFree) {
  DWORD old = 0;
  uint8_t* page = Host(EntryOffset(kNodeTableOffset, 14002));
  ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_READONLY, &old));
  Module& m = Start(With(true, true, true, false));
  m.Pass(0);
  m.Pass(1);
  DWORD ignored = 0;
  VirtualProtect(page, 4096, old, &ignored);
  EXPECT_FALSE(m.NodesInstalled());
  EXPECT_EQ(CountLines("Refused: node slot 14002 is not free"), 1u);
  EXPECT_EQ(ReadHostU32(EntryOffset(kNodeTableOffset, 14001)), 0u);
  EXPECT_EQ(ReadHostU32(0x207082C), 14001u);
}

// One store the node-store callback was asked to make: process address and 32-bit value.
struct Store {
  uintptr_t address;
  uint32_t value;
};
std::vector<Store> gStores;
// The process address whose store fails; compared in StoreFailingAtOneWord.
uintptr_t gFailingStore = 0;  // 0: every store goes through

// Plays a store of the node table that fails at one word; the others are real.
bool StoreFailingAtOneWord(uintptr_t address, uint32_t value) {
  // The failing word returns false with nothing written, leaving the module to undo the stores it
  // already made.
  if (address == gFailingStore) return false;
  // Other stores are recorded and really written, so later reads of the host see them.
  gStores.push_back({address, value});
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
  return true;
}

// The process address of a host offset, the form in which the store callback receives its
// addresses.
uintptr_t HostAddress(uint32_t offset) { return reinterpret_cast<uintptr_t>(Host(offset)); }

// The cases fix the order of the seven stores: for each slot 14001..14003 the value word before
// the pointer word, then the count. Failing at 14002's value word leaves two words stored, at its
// pointer word three, at the count six. Each failure must zero what was stored and keep the count
// at 14001; the next pass stores all seven, the count last.
TEST_F(MusicHost, AFailedNodeStorePutsTheEntriesBackAndTheNextPassInstalls) {
  const uint32_t slot14002 = EntryOffset(kNodeTableOffset, 14002);
  const struct {
    const char* name;
    uint32_t failing;
    size_t written;  // the words stored before the failure
  } cases[] = {
      {"value word of 14002", slot14002 + 4, 2},
      {"pointer word of 14002", slot14002, 3},
      {"the count", 0x207082C, 6},
  };
  for (const auto& c : cases) {
    SetUp();
    gStores.clear();
    gFailingStore = HostAddress(c.failing);
    Module& m = Start(With(true, true, true, false));
    m.SetNodeStore(StoreFailingAtOneWord);
    m.Pass(0);
    EXPECT_FALSE(m.NodesInstalled()) << c.name;
    EXPECT_EQ(ReadHost(EntryOffset(kNodeTableOffset, 14001), 24), std::vector<uint8_t>(24, 0)) << c.name;
    EXPECT_EQ(ReadHostU32(0x207082C), 14001u) << c.name;
    EXPECT_EQ(ConsoleGraphLookup(7851), 0u) << c.name;
    EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0xFFFFFFFFu) << c.name;
    EXPECT_EQ(CountLines("Refused: music nodes could not be written - entries put back, tried again next pass"), 1u)
        << c.name;
    // The words written, then only zeros, over each of them.
    size_t written = 0;
    while (written < gStores.size() && gStores[written].value != 0) ++written;
    EXPECT_EQ(written, c.written) << c.name;
    for (size_t w = 0; w < written; ++w) {
      bool cleared = false;
      // Each written word must be zeroed by some later store at the same address.
      for (size_t z = written; z < gStores.size(); ++z) cleared |= gStores[z].address == gStores[w].address;
      EXPECT_TRUE(cleared) << c.name << " " << w;
    }
    for (size_t z = written; z < gStores.size(); ++z) EXPECT_EQ(gStores[z].value, 0u) << c.name << " " << z;

    gStores.clear();
    gFailingStore = 0;
    m.Pass(1);
    EXPECT_TRUE(m.NodesInstalled()) << c.name;
    EXPECT_EQ(ReadHostU32(0x207082C), 14004u) << c.name;
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadHostU32(EntryOffset(kNodeTableOffset, 14001 + i)), Word(m.OwnNode(i))) << c.name << " " << i;
      EXPECT_EQ(ReadHostU32(EntryOffset(kNodeTableOffset, 14001 + i) + 4), kEntryValue) << c.name << " " << i;
    }
    ASSERT_EQ(gStores.size(), 7u) << c.name;
    EXPECT_EQ(gStores.back().address, HostAddress(0x207082C)) << c.name << ": the count last";
    EXPECT_EQ(CountLines("Music nodes 14001..14003 installed (cues 91, 79, 77 of group 222)"), 1u) << c.name;
    EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0x1EABu) << c.name;
  }
}

// Menu on. A zero in 0x2070828 makes the next pass drop the install, and id 7851 answers 0 at
// once. After a new node table, stage table and track table appear, pass 2 installs into the new
// table and logs the install and track lines with the reload suffix; row 18 is set again in the
// new stage table, so its line now counts twice.
TEST_F(MusicHost, ANewNodeTableAfterAReloadIsInstalledAgainWithTheSuffix) {
  Module& m = Start(With(true, true, true, true));
  m.Pass(0);
  ASSERT_TRUE(m.NodesInstalled());
  WriteHostU32(0x2070828, 0);  // the host drops its tables while it reloads
  m.Pass(1);
  EXPECT_FALSE(m.NodesInstalled());
  EXPECT_EQ(ConsoleGraphLookup(7851), 0u);
  LayNodeTable(kOtherNodeTableOffset);
  // The old stage rows go back to silent as well.
  for (uint32_t i = 0; i < 40; ++i) WriteHostU32(kStageRowsOffset + 4 * i, 0xFFFFFFFF);
  WriteHostU32(0x2071334, kBase + kStageRowsOffset + 0x200);  // a new stage table
  for (uint32_t i = 0; i < 40; ++i) WriteHostU32(kStageRowsOffset + 0x200 + 4 * i, 0xFFFFFFFF);
  WriteHostU32(0x2071340, kBase + kTrackTableOffset);
  WriteHostU32(0x20712F0, 140);
  m.Pass(2);
  EXPECT_TRUE(m.NodesInstalled());
  EXPECT_EQ(ReadHostU32(EntryOffset(kOtherNodeTableOffset, 14001)), Word(m.OwnNode(0)));
  EXPECT_EQ(CountLines("Music nodes 14001..14003 installed (cues 91, 79, 77 of group 222) after a sound script reload"),
            1u);
  EXPECT_EQ(CountLines("Fireworks stage row 18 -> graph 0x1EAB"), 2u);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 0x200 + 4 * 18), 0x1EABu);
  EXPECT_EQ(
      CountLines("Track table extended: 140 -> graph 0x1EAB, 141 -> 0x1EAC, 142 -> 0x1EAF after a sound script reload"),
      1u);
}

// Row 28 already holds 0x1234, so it is kept and its line shows the graph in decimal, 4660. Row 17
// and arrival rows 18 and 28 get nothing; the two Azuchi arrival rows both get 0x1EAD. When the
// host resets row 18, a later pass writes it again with no new line.
TEST_F(MusicHost, SilentRowsGetTheirGraphsAndOthersAreKept) {
  WriteHostU32(kStageRowsOffset + 4 * 28, 0x1234);  // Titan already plays a graph
  WriteHostU32(kStageRowsOffset + 4 * 17, 0xFFFFFFFF);
  Module& m = Start(With(true, true, true, false));
  m.Pass(0);
  const struct {
    uint32_t offset;
    uint32_t row;
    uint32_t graph;
  } rows[] = {
      {kStageRowsOffset, 18, 0x1EAB},   {kStageRowsOffset, 23, 0x1EAC},   {kStageRowsOffset, 32, 0x1EAE},
      {kStageRowsOffset, 28, 0x1234},   {kArrivalRowsOffset, 23, 0x1EAD}, {kArrivalRowsOffset, 32, 0x1EAD},
      {kStageRowsOffset, 17, 0xFFFFFFFF}, {kArrivalRowsOffset, 18, 0xFFFFFFFF}, {kArrivalRowsOffset, 28, 0xFFFFFFFF},
  };
  for (const auto& r : rows) EXPECT_EQ(ReadHostU32(r.offset + 4 * r.row), r.graph) << r.offset << " " << r.row;
  for (const char* line : {"Fireworks stage row 18 -> graph 0x1EAB", "Azuchi 1 stage row 23 -> graph 0x1EAC",
                           "Azuchi 2 stage row 32 -> graph 0x1EAE", "Azuchi 1 arrival row 23 -> graph 0x1EAD",
                           "Azuchi 2 arrival row 32 -> graph 0x1EAD", "Kept: Titan stage row 28 already plays graph 4660"}) {
    EXPECT_EQ(CountLines(line), 1u) << line;
  }
  // The host resets a row: it gets its graph again, with no second line for the table.
  WriteHostU32(kStageRowsOffset + 4 * 18, 0xFFFFFFFF);
  const size_t lines = gLines.size();
  m.Pass(1);
  m.Pass(2);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0x1EABu);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 28), 0x1234u);
  EXPECT_EQ(gLines.size(), lines);
}

// Counts bound the rows: stage count 23 covers rows 0..22, so only Fireworks' row 18 is written,
// and arrival count 33 would reach both Azuchi rows but Azuchi is off. The second module has only
// Azuchi on: rows 18 and 28 stay silent, stage row 23 and arrival row 32 are set.
TEST_F(MusicHost, RowsPastTheCountOrSwitchedOffAreLeftAlone) {
  WriteHostU32(0x20712E4, 23);  // stage rows 0..22: Fireworks only
  WriteHostU32(0x20712E8, 33);  // arrival rows: both
  Module& m = Start(With(true, false, true, false));
  m.Pass(0);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0x1EABu);
  for (uint32_t row : {23u, 28u, 32u}) EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * row), 0xFFFFFFFFu) << row;
  for (uint32_t row : {23u, 32u}) EXPECT_EQ(ReadHostU32(kArrivalRowsOffset + 4 * row), 0xFFFFFFFFu) << row;

  SetUp();
  Module& off = Start(With(false, true, false, false));
  off.Pass(0);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0xFFFFFFFFu);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 28), 0xFFFFFFFFu);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 23), 0x1EACu);
  EXPECT_EQ(ReadHostU32(kArrivalRowsOffset + 4 * 32), 0x1EADu);
}

// Four sites change their last byte from 0x8C to 0x8F, the 140 and 143 of the log line. Two sites
// get the address of the module's text id table and one the address of its menu order; both 0xE8
// sites get a displacement to NamesEntry counted from the end of their five bytes, e.g. from kBase
// + 0xDA3F9 for site 0xDA3F4.
TEST_F(MusicHost, TheMenuGetsThreeTracksAndTheTrackTable143) {
  Module& m = Start();
  m.Pass(0);
  ASSERT_TRUE(m.MenuPatched());
  EXPECT_EQ(CountLines("Menu patched: 143 tracks, console tracks 140..142 at list position 105"), 1u);
  // The sites, read back.
  int32_t rel[2];
  std::memcpy(&rel[0], Host(0xDA3F4 + 1), 4);
  std::memcpy(&rel[1], Host(0xDA794 + 1), 4);
  const std::vector<SiteBytes> written = {
      {0xD9B46, {0x3C, 0x8F}},
      {0xD9C1F, {0x80, 0xF9, 0x8F}},
      {0xD9C5B, {0x3C, 0x8F}},
      {0xDA0EA, {0x3C, 0x8F}},
      {0xDA3DE, Join({0x8B, 0x04, 0x85}, U32Bytes(Word(m.OwnTextIds())))},
      {0xDA77E, Join({0x8B, 0x04, 0x85}, U32Bytes(Word(m.OwnTextIds())))},
      {0xDA3F4, Join({0xE8}, U32Bytes(static_cast<uint32_t>(m.NamesEntry() - (kBase + 0xDA3F9))))},
      {0xDA794, Join({0xE8}, U32Bytes(static_cast<uint32_t>(m.NamesEntry() - (kBase + 0xDA799))))},
      {0xDD1D7, Join({0xBB}, U32Bytes(Word(m.OwnMenuOrder())))},
      {0xDD1E2, {0xC7, 0x45, 0xF8, 0x8F, 0x00, 0x00, 0x00}},
  };
  for (const SiteBytes& site : written) {
    EXPECT_EQ(ReadHost(site.offset, site.stock.size()), site.stock) << std::hex << site.offset;
  }
  // The text ids copy the host's 140 and add 0x7FFF0000..0x7FFF0002. The order puts tracks
  // 140..142 (0x8C..0x8E) at position 105, where track 105 stood, and shifts the rest down by
  // three, so track 105 moves to position 108.
  EXPECT_EQ(m.OwnTextIds()[0], 0x390000u);
  EXPECT_EQ(m.OwnTextIds()[139], 0x390000u + 139);
  EXPECT_EQ(m.OwnTextIds()[140], 0x7FFF0000u);
  EXPECT_EQ(m.OwnTextIds()[142], 0x7FFF0002u);
  EXPECT_EQ(m.OwnMenuOrder()[104], 104);
  EXPECT_EQ(m.OwnMenuOrder()[105], 0x8C);
  EXPECT_EQ(m.OwnMenuOrder()[107], 0x8E);
  EXPECT_EQ(m.OwnMenuOrder()[108], 105);
  // The track table.
  EXPECT_EQ(ReadHostU32(0x2071340), Word(m.OwnTrackTable()));
  EXPECT_EQ(ReadHostU32(0x20712F0), 143u);
  EXPECT_EQ(m.OwnTrackTable()[0], 7000u);
  EXPECT_EQ(m.OwnTrackTable()[139], 7139u);
  EXPECT_EQ(m.OwnTrackTable()[140], 7851u);
  EXPECT_EQ(m.OwnTrackTable()[141], 7852u);
  EXPECT_EQ(m.OwnTrackTable()[142], 7855u);
  EXPECT_EQ(CountLines("Track table extended: 140 -> graph 0x1EAB, 141 -> 0x1EAC, 142 -> 0x1EAF"), 1u);
  // A second pass logs nothing: the menu is patched once.
  const size_t lines = gLines.size();
  m.Pass(1);
  EXPECT_EQ(gLines.size(), lines);
}

// With track 105 missing from the order, the three tracks go at position 140, right after the
// host's 140 entries.
TEST_F(MusicHost, AnOrderWithoutTrack105GetsTheTracksAtTheEnd) {
  Host(0x973CE8)[105] = 0;
  Module& m = Start();
  m.Pass(0);
  EXPECT_EQ(CountLines("Menu patched: 143 tracks, console tracks 140..142 at list position 140"), 1u);
  EXPECT_EQ(m.OwnMenuOrder()[140], 0x8C);
  EXPECT_EQ(m.OwnMenuOrder()[142], 0x8E);
}

// Only a count of 140 is extended; any other count is logged once over four passes and both
// pointer and count stay.
TEST_F(MusicHost, OtherTrackCountsAreLoggedOnceAndLeftAlone) {
  WriteHostU32(0x20712F0, 139);
  Module& m = Start();
  for (unsigned pass = 0; pass < 4; ++pass) m.Pass(pass);
  EXPECT_EQ(CountLines("Menu: track table has 139 entries (expected 140), not extended"), 1u);
  EXPECT_EQ(ReadHostU32(0x2071340), kBase + kTrackTableOffset);
  EXPECT_EQ(ReadHostU32(0x20712F0), 139u);
}

// With the menu off, sites, text ids and track table stay stock while the stage rows are still
// assigned.
TEST_F(MusicHost, MenuOffLeavesSitesTextIdsAndTrackTableButAssignsRows) {
  Module& m = Start(With(true, true, true, false));
  m.Pass(0);
  m.Pass(1);
  EXPECT_FALSE(m.MenuPatched());
  ExpectMenuStock();
  EXPECT_EQ(ReadHostU32(0x973A90), 0x390000u);
  EXPECT_EQ(ReadHostU32(0x2071340), kBase + kTrackTableOffset);
  EXPECT_EQ(ReadHostU32(0x20712F0), 140u);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0x1EABu);
}

// One site's last byte differs: the whole menu is refused, logged with kBase + offset. With that
// site put back every site reads stock, so nothing was written before the check. The track table
// is never extended and row 18 is still assigned.
TEST_F(MusicHost, OneDifferingSiteRefusesTheMenuWithNothingWritten) {
  for (const SiteBytes& site : StockMenuSites()) {
    SetUp();
    std::vector<uint8_t> other = site.stock;
    // Flipping one bit is enough for the site to differ.
    other.back() ^= 0x01;
    WriteHost(site.offset, other);
    Module& m = Start();
    m.Pass(0);
    m.Pass(1);
    EXPECT_TRUE(m.MenuRefused());
    char line[160];
    std::snprintf(line, sizeof line,
                  "Menu refused: 0x%X is not the original code (another module ?) - music list left as is",
                  site.offset + kBase);
    EXPECT_EQ(CountLines(line), 1u) << line;
    WriteHost(site.offset, site.stock);
    ExpectMenuStock();
    EXPECT_EQ(ReadHostU32(0x2071340), kBase + kTrackTableOffset);  // never extended
    EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0x1EABu);  // the rows still are
  }
}

// Made no-access only during pass 0, the page refuses the menu for good: pass 1, with the page
// readable again, does not retry, and no names entry is made.
TEST_F(MusicHost, UnreadableMenuTablesRefuseTheMenuWithNothingWritten) {
  // The menu order and the track text ids share one host page.
  DWORD old = 0;
  // Both tables lie on this page: 0x973A90 and 0x973CE8 are inside 0x973000..0x973FFF.
  uint8_t* page = Host(0x973000);
  ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_NOACCESS, &old));
  Module& m = Start();
  m.Pass(0);
  DWORD ignored = 0;
  VirtualProtect(page, 4096, old, &ignored);
  m.Pass(1);
  EXPECT_TRUE(m.MenuRefused());
  EXPECT_FALSE(m.MenuPatched());
  EXPECT_EQ(CountLines("Menu refused: 0xD73CE8 cannot be read - music list left as is"), 1u);
  EXPECT_EQ(CountLines("Menu patched: 143 tracks, console tracks 140..142 at list position 105"), 0u)
      << "never retried";
  ExpectMenuStock();
  EXPECT_EQ(m.NamesEntry(), 0u);
  EXPECT_EQ(ReadHostU32(0x2071340), kBase + kTrackTableOffset);
  EXPECT_EQ(ReadHostU32(kStageRowsOffset + 4 * 18), 0x1EABu) << "the rows still are";
}

struct WriteCall {
  uintptr_t address;
  std::vector<uint8_t> bytes;
};
// Every write the site writer was asked to make, in order, including the detour's.
std::vector<WriteCall> gWrites;

// Plays VirtualProtect refusing the sixth menu site (the seventh write, after the
// detour's); the writes it allows are real.
bool FailSixth(uintptr_t address, const void* bytes, size_t n) {
  // Each call is recorded before deciding, so the failed write appears in gWrites too.
  const auto* b = static_cast<const uint8_t*>(bytes);
  gWrites.push_back({address, std::vector<uint8_t>(b, b + n)});
  // The seventh call is the detour, five menu sites, then site index 5; ERROR_ACCESS_DENIED is the
  // 5 in the log line.
  if (gWrites.size() == 7) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::memcpy(reinterpret_cast<void*>(address), bytes, n);
  return true;
}

// The log names site 5 at kBase + 0xDA77E. The undo goes newest first: gWrites[7] puts site 4
// back, gWrites[11] site 0, each with its stock bytes. Later passes add no writes and the track
// table is never replaced.
TEST_F(MusicHost, AProtectionFailureAtTheSixthWriteRestoresTheFiveNewestFirst) {
  Module& again = Start();
  gWrites.clear();
  again.SetSiteWriter(FailSixth);
  again.Pass(0);
  EXPECT_TRUE(again.MenuRefused());
  EXPECT_FALSE(again.MenuPatched());
  EXPECT_EQ(CountLines("Menu: VirtualProtect 0x4DA77E failed (5)"), 1u);
  ExpectMenuStock();
  // The detour write, five site writes, the failed sixth, then sites 4 to 0 restored.
  const std::vector<SiteBytes> stock = StockMenuSites();
  ASSERT_EQ(gWrites.size(), 1u + 6u + 5u);
  EXPECT_EQ(gWrites[0].address, kBase + 0x55F8F0);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(gWrites[7 + k].address, kBase + stock[4 - k].offset) << k;
    EXPECT_EQ(gWrites[7 + k].bytes, stock[4 - k].stock) << k;
  }
  for (unsigned pass = 1; pass < 3; ++pass) again.Pass(pass);
  EXPECT_EQ(gWrites.size(), 12u);  // never retried
  EXPECT_EQ(ReadHostU32(0x2071340), kBase + kTrackTableOffset);
}

// 'T', 0, 'r', 0 and a two-byte zero: the UTF-16 little-endian text "Tr".
const uint8_t kWideTrack0[] = {'T', 0, 'r', 0, 0, 0};
const char kNarrowTrack0[] = "Track";
// Every id asked of the game's text lookup, to count the lookups.
std::vector<uint32_t> gLookups;
// Only track 0's id 0x390000 has text, in UTF-16.
const void* WideLookup(uint32_t, uint32_t id, uint32_t) {
  gLookups.push_back(id);
  return id == 0x390000 ? static_cast<const void*>(kWideTrack0) : nullptr;
}
// 8-bit text for track 0 and one probe id, 0x3900A5.
const void* NarrowLookup(uint32_t, uint32_t id, uint32_t) {
  gLookups.push_back(id);
  return id == 0x3900A5 || id == 0x390000 ? kNarrowTrack0 : nullptr;
}

// Empty names 0 and 2 fall back to their defaults. The first TrackName call finds the game's text
// encoding from the lookup's answers and keeps it, so those lookups are made once. UTF-16 mode
// returns wide names; 8-bit mode returns UTF-8, É as C3 89. Other ids go to the host's lookup and
// 0x7FFF0003 gives null; with no text found, 8-bit is assumed.
TEST_F(MusicHost, NamesFollowTheGamesTextEncodingFoundOnce) {
  Settings settings;
  SetName(settings, 0, L"");
  SetName(settings, 1, L"Look \u00C9");
  SetName(settings, 2, L"");
  Module& m = Start(settings);
  m.SetTextLookup(WideLookup);
  gLookups.clear();
  EXPECT_EQ(m.TrackName(3, 0x7FFF0001, 0), static_cast<const void*>(m.TrackName(3, 0x7FFF0001, 0)));
  EXPECT_EQ(m.Encoding(), TextEncoding::Utf16);
  EXPECT_STREQ(static_cast<const wchar_t*>(m.TrackName(3, 0x7FFF0001, 0)), L"Look \u00C9");
  EXPECT_STREQ(static_cast<const wchar_t*>(m.TrackName(3, 0x7FFF0000, 0)), L"Tropical Beat");
  EXPECT_EQ(gLookups.size(), 9u);  // track 0 and the eight probes, once
  EXPECT_EQ(CountLines("Menu names : game text is UTF-16 (language 3)"), 1u);
  // 4 bytes: the logged length stops at the two-byte zero.
  EXPECT_EQ(CountLines("Text track 0 0x390000 : 54 00 72 00 (4 bytes)"), 1u);
  EXPECT_EQ(CountLines("Text probe 0x3900A4 : none"), 1u);
  EXPECT_EQ(CountLines("Text probe 0x3900AC : none"), 1u);
  // Another id goes to the host's lookup.
  EXPECT_EQ(m.TrackName(3, 0x390000, 0), kWideTrack0);
  EXPECT_EQ(m.TrackName(3, 0x7FFF0003, 0), nullptr);

  gLines.clear();
  Module& narrow = Start(settings);
  narrow.SetTextLookup(NarrowLookup);
  EXPECT_STREQ(static_cast<const char*>(narrow.TrackName(0, 0x7FFF0001, 0)), "Look \xC3\x89");
  EXPECT_STREQ(static_cast<const char*>(narrow.TrackName(0, 0x7FFF0002, 0)),
               "Against the mega disastrous blow -Velo mix-");
  EXPECT_EQ(narrow.Encoding(), TextEncoding::EightBit);
  EXPECT_EQ(CountLines("Menu names : game text is 8-bit (language 0)"), 1u);
  EXPECT_EQ(CountLines("Text track 0 0x390000 : 54 72 61 63 6B (5 bytes)"), 1u);
  EXPECT_EQ(CountLines("Text probe 0x3900A5 : 54 72 61 63 6B (5 bytes)"), 1u);

  gLines.clear();
  Module& none = Start(settings);
  none.SetTextLookup(NoText);
  EXPECT_STREQ(static_cast<const char*>(none.TrackName(0, 0x7FFF0000, 0)), "Tropical Beat");
  EXPECT_EQ(CountLines("Text track 0 0x390000 : none"), 1u);
  EXPECT_EQ(CountLines("Menu names : game text is 8-bit (language 0)"), 1u);
}

// Keys missing from the file keep their defaults: logRequests off, fireworks and azuchi on.
// Titan=0 turns off and Menu=2 counts as on. An empty Fireworks name falls back to its default,
// while Azuchi's replaces it, and namesUtf8 holds the names as UTF-8.
TEST_F(MusicHost, SettingsAreReadWithTheirDefaults) {
  test::GameFolder folder;
  folder.Write("VeskExtra.ini",
               "[ConsoleMusic]\r\nTitan=0\r\nMenu=2\r\n[ConsoleMusicNames]\r\nFireworks=\r\nAzuchi=Other\r\n");
  const std::string path = (folder.Path() / "VeskExtra.ini").string();
  const Settings s = ReadSettings(path.c_str());
  EXPECT_FALSE(s.logRequests);
  EXPECT_TRUE(s.fireworks);
  EXPECT_TRUE(s.azuchi);
  EXPECT_FALSE(s.titan);
  EXPECT_TRUE(s.menu);
  EXPECT_STREQ(s.names[0], L"Tropical Beat");
  EXPECT_STREQ(s.names[1], L"Other");
  EXPECT_STREQ(s.namesUtf8[2], "Against the mega disastrous blow -Velo mix-");
}


// The diagnostics: the host's play-graph function and sound request entry.
constexpr uint32_t kPlayGraphOffset = 0x557650;
constexpr uint32_t kSoundEntryOffset = 0x557C40;
// The six stock bytes each diagnostic detour expects at its site, and the six it overwrites.
const std::vector<uint8_t> kPlayStock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x3C};
const std::vector<uint8_t> kSoundStock = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};

// Reads a 32-bit displacement at any alignment through memcpy.
int32_t Rel32At(const uint8_t* bytes) {
  int32_t rel;
  std::memcpy(&rel, bytes, 4);
  return rel;
}

// MusicHost's layout plus both diagnostic sites at stock.
class MusicDiagnostics : public MusicHost {
 protected:
  void SetUp() override {
    MusicHost::SetUp();
    WriteHost(kPlayGraphOffset, kPlayStock);
    WriteHost(kSoundEntryOffset, kSoundStock);
  }
  // logRequests on and the menu off, so no menu site is touched.
  static Settings Logging() {
    Settings s;
    s.logRequests = true;
    s.menu = false;
    return s;
  }
};

// The site gets a jump to hook and a 0x90 that pads to the six stock bytes. The trampoline starts
// with those six bytes and jumps back to site + 6; its jump ends at trampoline + 11, where the
// displacement counts from. For site 0x957650 the return lands at 0x957656. slot receives the
// trampoline, and nothing is logged.
TEST_F(MusicDiagnostics, AStockPrologueGetsItsJumpAndATrampolineBack) {
  Module& m = Start(Logging());
  uintptr_t slot = 0;
  const uintptr_t hook = 0x2800000;
  const uintptr_t trampoline = m.InstallDiagDetour(0x957650, kPlayGraphStock, hook, "play graph", &slot);
  ASSERT_NE(trampoline, 0u);
  EXPECT_EQ(slot, trampoline);
  const uintptr_t site = kBase + kPlayGraphOffset;
  const std::vector<uint8_t> jump = ReadHost(kPlayGraphOffset, 6);
  EXPECT_EQ(jump[0], 0xE9);
  EXPECT_EQ(site + 5 + Rel32At(&jump[1]), hook);
  EXPECT_EQ(jump[5], 0x90);
  const auto* block = reinterpret_cast<const uint8_t*>(trampoline);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 6), kPlayStock);
  EXPECT_EQ(block[6], 0xE9);
  EXPECT_EQ(trampoline + 11 + Rel32At(block + 7), site + 6);
  EXPECT_TRUE(gLines.empty());
}

// A foreign play-graph prologue is not hooked: one line over three passes, no "logged" line, and
// its bytes stay. In the second half the play-graph site is stock, so the sound-request site is
// reached and refused with its own line.
TEST_F(MusicDiagnostics, AnotherPrologueIsLeftAloneWithItsLine) {
  const std::vector<uint8_t> foreign = {0xE9, 0x11, 0x22, 0x33, 0x44, 0x90};
  WriteHost(kPlayGraphOffset, foreign);
  Module& m = Start(Logging());
  for (unsigned pass = 0; pass < 3; ++pass) m.Pass(pass);
  EXPECT_FALSE(m.DiagnosticsOn());
  EXPECT_EQ(CountLines("Diagnostics: play graph 0x957650 already patched, not hooked"), 1u);  // never retried
  EXPECT_EQ(CountLines("Diagnostics: music requests are logged"), 0u);
  EXPECT_EQ(ReadHost(kPlayGraphOffset, 6), foreign);
  EXPECT_EQ(ReadHost(kSoundEntryOffset, 6), kSoundStock);  // only tried after the first

  SetUp();
  WriteHost(kSoundEntryOffset, foreign);
  Module& second = Start(Logging());
  second.Pass(0);
  EXPECT_EQ(CountLines("Diagnostics: sound request 0x957C40 already patched, not hooked"), 1u);
  EXPECT_EQ(ReadHost(kSoundEntryOffset, 6), foreign);
  EXPECT_FALSE(second.DiagnosticsOn());
}

// Pass 0 hooks both sites only when logRequests is set; without it both keep their stock bytes.
TEST_F(MusicDiagnostics, BothHooksOnlyWithLogRequests) {
  Module& m = Start(Logging());
  m.Pass(0);
  EXPECT_TRUE(m.DiagnosticsOn());
  EXPECT_EQ(CountLines("Diagnostics: music requests are logged"), 1u);
  EXPECT_EQ(ReadHost(kPlayGraphOffset, 1)[0], 0xE9);
  EXPECT_EQ(ReadHost(kSoundEntryOffset, 1)[0], 0xE9);

  SetUp();
  Settings quiet = Logging();
  quiet.logRequests = false;
  Module& off = Start(quiet);
  off.Pass(0);
  EXPECT_EQ(ReadHost(kPlayGraphOffset, 6), kPlayStock);
  EXPECT_EQ(ReadHost(kSoundEntryOffset, 6), kSoundStock);
}

// The arguments each FakeSound call received, in order.
std::vector<std::pair<uint32_t, uint32_t>> gRequests;
// Returns graphId + 1, so a test sees the call was passed on unchanged.
uint32_t FakePlay(uint32_t graphId) { return graphId + 1; }
// The host's entry: a music request plays its graph on the way.
uint32_t FakeSound(uint32_t request, uint32_t argument) {
  gRequests.emplace_back(request, argument);
  // request >> 28 == 6 marks a music request, e.g. 0x60000043 >> 28 is 6, while 0x10001 gives 0
  // and 0x7FFFFFFF gives 7, neither logged.
  if (request >> 28 == 6) TheModule().OnPlayGraph(0x1EAB);
  return 77;
}

// stage 7 comes from a chain of host words: 0x2072580 points at the scene, its +0xC at the object,
// whose +8 holds 7. p1 and p2 are the bytes at 0xFD0544 and 0xFD0C0C. For 0x60000043 with an
// argument at kRequest, track is its byte +0x32, 9; 0x60000044 and argument 0 show -1, argument
// 0x10 shows 255. The graph is the one played during the request.
TEST_F(MusicDiagnostics, MusicRequestsAreLoggedWithWhatTheHostHolds) {
  constexpr uint32_t kScene = 0x1090000, kObject = 0x1090100, kRequest = 0x1090200;
  WriteHostU32(0x2072580, kBase + kScene);
  WriteHostU32(kScene + 0xC, kBase + kObject);
  WriteHostU32(kObject + 8, 7);
  Host(0xFD0544)[0] = 3;
  Host(0xFD0C0C)[0] = 4;
  Host(kRequest + 0x32)[0] = 9;
  Module& m = Start(Logging());
  m.SetDiagContinuations(FakePlay, FakeSound);
  gRequests.clear();
  const struct {
    uint32_t request;
    uint32_t argument;
    const char* line;  // null: no line
  } cases[] = {
      {0x60000043, kBase + kRequest,
       "Request 0x60000043 stage=7 bgmMode=255 p1=3(setting 0xFF) p2=4(setting 0xFF) track=9 -> graph 7851"},
      {0x60000044, kBase + kRequest,
       "Request 0x60000044 stage=7 bgmMode=255 p1=3(setting 0xFF) p2=4(setting 0xFF) track=-1 -> graph 7851"},
      {0x60000043, 0, "Request 0x60000043 stage=7 bgmMode=255 p1=3(setting 0xFF) p2=4(setting 0xFF) track=-1 -> graph 7851"},
      {0x60000043, 0x10, "Request 0x60000043 stage=7 bgmMode=255 p1=3(setting 0xFF) p2=4(setting 0xFF) track=255 -> graph 7851"},
      {0x10001, 5, nullptr},
      {0x7FFFFFFF, 5, nullptr},
  };
  for (const auto& c : cases) {
    gLines.clear();
    // Every request reaches the continuation and returns its 77, logged or not.
    EXPECT_EQ(m.OnSoundRequest(c.request, c.argument), 77u);
    EXPECT_EQ(gRequests.back(), std::make_pair(c.request, c.argument));
    if (c.line == nullptr) {
      EXPECT_TRUE(gLines.empty()) << c.request;
    } else {
      EXPECT_EQ(gLines, std::vector<std::string>{c.line});
    }
  }
  // Outside a traced request the play-graph hook only passes on; without a scene the
  // stage is 255.
  EXPECT_EQ(m.OnPlayGraph(0x1234), 0x1235u);
  // With the object pointer cleared the stage can no longer be found.
  WriteHostU32(kScene + 0xC, 0);
  gLines.clear();
  // This continuation plays no graph, so the line shows graph -2.
  m.SetDiagContinuations(FakePlay, [](uint32_t, uint32_t) -> uint32_t { return 1; });
  m.OnSoundRequest(0x60000001, 0);
  EXPECT_EQ(gLines, std::vector<std::string>{
                        "Request 0x60000001 stage=255 bgmMode=255 p1=3(setting 0xFF) p2=4(setting 0xFF) track=-1 -> graph -2"});
}

// With the two places recorded (the test's own), the line shows the BGM mode and each
// player's setting found through the character order; a value the order lacks shows
// 255, and Reset puts the build's places (not recorded) back.
TEST_F(MusicDiagnostics, RecordedPlacesGiveTheBgmModeAndEachPlayersSetting) {
  constexpr uint32_t kBgmMode = 0x1091000, kOrder = 0x1091100;
  Host(kBgmMode)[0] = 2;
  for (uint32_t i = 0; i < 40; ++i) Host(kOrder)[i] = static_cast<uint8_t>(0x40 + i);
  Host(kOrder)[5] = 3;    // player 1's value at position 5: its setting at 0xF74196 + 5
  Host(kOrder)[39] = 4;   // player 2's at position 39: at 0xF7879D + 39
  // Player 1's setting byte: 0xF74196 + 5 is 0xF7419B. Player 2's: 0xF7879D + 39 is 0xF787C4.
  Host(0xF7419B)[0] = 0x11;
  Host(0xF787C4)[0] = 0x22;
  Host(0xFD0544)[0] = 3;
  Host(0xFD0C0C)[0] = 4;
  // No scene, so the stage shows 255 in every line of this test.
  WriteHostU32(0x2072580, 0);
  Module& m = Start(Logging());
  m.SetRequestPlaces({kBgmMode, kOrder});
  m.SetDiagContinuations(FakePlay, FakeSound);
  gLines.clear();
  m.OnSoundRequest(0x60000001, 0);
  EXPECT_EQ(gLines, std::vector<std::string>{
                        "Request 0x60000001 stage=255 bgmMode=2 p1=3(setting 0x11) p2=4(setting 0x22) track=-1 -> graph 7851"});

  // The order holds 0x40..0x67 apart from positions 5 and 39, so 0x3F is found nowhere.
  Host(0xFD0C0C)[0] = 0x3F;  // a value the order lacks
  gLines.clear();
  m.OnSoundRequest(0x60000001, 0);
  EXPECT_EQ(gLines, std::vector<std::string>{
                        "Request 0x60000001 stage=255 bgmMode=2 p1=3(setting 0x11) p2=63(setting 0xFF) track=-1 -> graph 7851"});

  // Start resets the same shared module, which drops the places recorded above.
  Module& build = Start(Logging());
  build.SetDiagContinuations(FakePlay, FakeSound);
  gLines.clear();
  build.OnSoundRequest(0x60000001, 0);
  EXPECT_EQ(gLines, std::vector<std::string>{
                        "Request 0x60000001 stage=255 bgmMode=255 p1=3(setting 0xFF) p2=63(setting 0xFF) track=-1 -> graph 7851"});
}

}  // namespace
}  // namespace vesk::extra::ConsoleMusic
