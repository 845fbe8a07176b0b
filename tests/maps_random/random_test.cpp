// The RandomStages part on the fake host. The hooks run as plain functions with host
// stand-ins for the functions they go on to; the install is read back from the host's
// bytes; the part thread runs whole against a host the Danger Zone and Crimson parts
// have left ready.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/random_stages/random_stages.h"
#include "testsupport/fake_host.h"

namespace TarnMaps::RandomStages {
namespace {

using vesk::test::ReadHost;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;
using Bytes = std::vector<uint8_t>;

// The seven ids in log order, for reading the tables below.
constexpr uint32_t kIds[7] = {43, 44, 45, 23, 32, 18, 28};

// ---- stand-ins for VeskTools and the extra-stage part
int g_lobbyAnswer = 1;
// These are the answers the bound exports give; tests set the globals, and SetUp puts them back to
// 1, 1 and an empty ready set.
int32_t g_extraState = 1;
std::set<uint32_t> g_ready;
int LobbyAnswer() { return g_lobbyAnswer; }
int32_t ExtraState() { return g_extraState; }
// Answers 1 only for ids placed in g_ready, so readiness is decided id by id.
int32_t HostReady(uint32_t id) { return g_ready.count(id) ? 1 : 0; }

// ---- stand-ins for the host functions
std::array<uint8_t, 7> g_seenAtPick{};
// Records, in kIds order, the allowed byte the host holds for each of the seven at the moment of
// the pick, so a test can see what RandomPickHook wrote before calling on. The fixed return checks
// that the hook hands the pick's result back unchanged.
uint32_t PickStandIn() {
  for (size_t k = 0; k < 7; ++k) g_seenAtPick[k] = *reinterpret_cast<uint8_t*>(vesk::HostAt(GameRandomAllowed + kIds[k]));
  return 0x2B;
}
uint32_t g_allStages = 0;
std::set<uint32_t> g_userTicks;
uint32_t g_tickedWord = 0;
// The value is truncated to uint8_t on return, so 0x100 reads as 0.
uint8_t AllStagesStandIn() { return static_cast<uint8_t>(g_allStages); }
// Keeps the word it was passed and answers ticked only for stages in g_userTicks.
uint8_t TickedStandIn(uint32_t word, uint32_t stage) {
  g_tickedWord = word;
  return g_userTicks.count(stage) ? 1 : 0;
}

// The stock bytes of every site the install checks.
struct Site {
  // The offset is relative to the host base; stock holds the bytes that must be there before the
  // install.
  uint32_t offset;
  Bytes stock;
};
// The install compares every site against these bytes, including the last one, 0x72A205, which the
// install test shows is left stock.
const Site kSites[] = {
    {0x2314A0, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}},
    {0x2317D0, {0x55, 0x8B, 0xEC, 0x8B, 0x55, 0x08}},
    {0x230F70, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}},
    {0x745BA0, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}},
    {0x67DDD0, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}},
    {0x231DF6, {0xE8, 0x75, 0x48, 0x45, 0x00}},
    {0x729B6F, {0x83, 0x7D, 0xEC, 0x00, 0x0F, 0x85, 0xC2, 0x00, 0x00, 0x00}},
    {0x72A205, {0xE8, 0x06, 0xF6, 0xFF, 0xFF}},
};

// A free stretch of the fake host for the texts and the stage list the parts left.
constexpr uint32_t kScratch = 0x2180000;
// The NO_LINK text starts the scratch area. Offset 0x20 serves as each resource's first pointer,
// and 0x40 onward holds the 27-word stage list (108 bytes).
constexpr uint32_t kNoLinkText = kScratch;
constexpr uint32_t kStageList = kScratch + 0x40;

// Turns a host offset into the absolute 32-bit address that the host's pointers and displacements
// use.
uint32_t Abs(uint32_t offset) { return static_cast<uint32_t>(vesk::HostAt(offset)); }

// Reads the 4-byte little-endian displacement after the first byte and adds it to the end of the
// 5-byte instruction. For example, displacement 0x10 at address A gives A + 5 + 0x10.
uint32_t Rel32Target(uint32_t offset) {
  uint32_t rel = 0;
  std::memcpy(&rel, ReadHost(offset + 1, 4).data(), 4);
  return Abs(offset) + 5 + rel;
}

// Reads straight from an absolute address, for the thunk page, which ReadHost's host offsets do
// not reach.
Bytes ReadAt(uintptr_t address, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(address);
  return Bytes(p, p + n);
}

// Little-endian bytes of v: 0x11223344 gives 44 33 22 11.
Bytes LE(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Concatenates every site's current bytes in kSites order, so one comparison tells whether any
// site was written.
Bytes SnapshotSites() {
  Bytes all;
  for (const Site& site : kSites) {
    const Bytes bytes = ReadHost(site.offset, site.stock.size());
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

// Each test starts from stock site bytes, the NO_LINK resources and stage list in place, all three
// exports bound, and the host's pick and filter functions pointing at the functions above. It also
// gets a fresh hook log, and the logged mask is reset so the next mask computed is logged.
class RandomHost : public ::testing::Test {
 protected:
  void SetUp() override {
    vesk::test::WriteStockIdentity();
    for (const Site& site : kSites) WriteHost(site.offset, site.stock);
    WriteDangerZoneAndCrimsonReady();
    g_lobbyAnswer = 1;
    g_extraState = 1;
    g_ready.clear();
    Bind(true, true, true);
    Host().randomPick = &PickStandIn;
    Host().filterAllStages = &AllStagesStandIn;
    Host().filterTicked = &TickedStandIn;
    // The hook log lives in this test's game folder, so HookLines reads only this test's lines.
    log = PartLog(game.Path().string() + "\\hooks.log");
    SetHookLog(log);
    ResetLoggedMask();
  }

  // Each flag chooses between an answer function and nullptr, so a test can model an export that
  // is absent; the host base goes in as the fourth member.
  static void Bind(bool lobby, bool state, bool ready) {
    BoundExports() = {lobby ? &LobbyAnswer : nullptr, state ? &ExtraState : nullptr, ready ? &HostReady : nullptr,
                      vesk::HostBase()};
  }

  // Resources 22738, 22710 and 22724 marked "NO_LINK", the list of 27 with 43 and 44.
  static void WriteDangerZoneAndCrimsonReady() {
    WriteHost(kNoLinkText, {'N', 'O', '_', 'L', 'I', 'N', 'K', 0});
    // Each entry is 16 bytes at 0xDDACF0 + 16 * id: a pointer, the type word (43 for 22738, 27 for
    // the other two), the NO_LINK text pointer and 0xFFFFFFFF. StagesReady reads the type word,
    // and setting 22724's to 26 makes it fail.
    for (auto [id, type] : {std::pair<uint32_t, uint32_t>{22738, 43}, {22710, 27}, {22724, 27}}) {
      const uint32_t entry = 0xDDACF0 + 16 * id;
      WriteHostU32(entry, Abs(kScratch + 0x20));
      WriteHostU32(entry + 4, type);
      WriteHostU32(entry + 8, Abs(kNoLinkText));
      WriteHostU32(entry + 12, 0xFFFFFFFF);
    }
    // Indices 0 to 24 hold their own index; 25 and 26 hold 18 + 25 = 43 and 18 + 26 = 44.
    for (uint32_t i = 0; i < 27; ++i) WriteHostU32(kStageList + 4 * i, i < 25 ? i : 18 + i);  // ..., 43, 44
    // The list is found through the pointer at 0x7280C9, and its count is taken from the byte at
    // 0x7280C3.
    WriteHostU32(0x7280C9, Abs(kStageList));
    WriteHost(0x7280C3, {27});
  }

  // Splits the file's text at each newline; the newline characters are not kept.
  std::vector<std::string> Lines(const std::string& path) const {
    std::vector<std::string> lines;
    std::istringstream in(vesk::test::ReadFileText(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> HookLines() const { return Lines(log.Path()); }

  // game gives each test its own folder, and log writes into it.
  vesk::test::GameFolder game;
  PartLog log;
};

// ---- the allowed rule

TEST_F(RandomHost, TheAllowedRuleAsATable) {
  // Each row binds or unbinds the three exports, sets their answers and gives the expected mask,
  // bit k standing for kIds[k]. For example, {18} with state 1 sets bits 0, 1, 2 and 5, which is
  // 0b0100111.
  struct Row {
    bool lobbyBound;
    int lobby;
    bool stateBound;
    int32_t state;
    bool readyBound;
    std::set<uint32_t> ready;
    uint32_t mask;  // bit k: kIds[k]
  };
  const std::set<uint32_t> all = {18, 23, 28, 32};
  // Read together: no lobby export, or a zero answer, clears all bits. 43 and 44 need only a
  // non-zero lobby answer. 45 needs the state export answering 1. Each console stage needs the
  // ready export and its own id ready.
  const Row rows[] = {
      {false, 1, true, 1, true, all, 0b0000000},   // VeskTools absent
      {true, 0, true, 1, true, all, 0b0000000},    // VeskTools answering 0
      {true, 1, true, 2, true, {}, 0b0000011},     // extra stages refused: 45 out, 43 and 44 in
      {true, 1, true, 0, true, {}, 0b0000011},     // still starting
      {true, 1, true, 1, true, {}, 0b0000111},     // applied: 45 in
      {true, 1, true, 1, true, {18}, 0b0100111},   // Fireworks
      {true, 1, true, 1, true, {23}, 0b0001111},   // Azuchi 1
      {true, 1, true, 1, true, {32}, 0b0010111},   // Azuchi 2
      {true, 1, true, 1, true, {28}, 0b1000111},   // Titan
      {true, 1, true, 1, false, all, 0b0000111},   // no host-ready answer: no console stage
      {true, 1, false, 1, true, {}, 0b0000011},    // no state answer: 45 out
      {true, 7, true, 1, true, all, 0b1111111},    // any non-zero lobby answer
  };
  for (const Row& row : rows) {
    Bind(row.lobbyBound, row.stateBound, row.readyBound);
    g_lobbyAnswer = row.lobby;
    g_extraState = row.state;
    g_ready = row.ready;
    EXPECT_EQ(AllowedMask(), row.mask) << "lobby " << row.lobby << " state " << row.state;
  }
}

// Availability answers 1 for 43, 44 and 45 without asking the lobby or the state. For the console
// ids it follows the ready export, and any other id goes to the host's function, here 42 + 0x100.
TEST_F(RandomHost, AvailabilityAnswersTheAddedStagesAndLeavesTheRestToTheHost) {
  Host().stageAvailable = [](uint32_t stage) { return stage + 0x100; };
  g_ready = {23};
  g_lobbyAnswer = 0;  // availability does not ask the lobby
  EXPECT_EQ(StageAvailableHook(43), 1u);
  EXPECT_EQ(StageAvailableHook(44), 1u);
  EXPECT_EQ(StageAvailableHook(45), 1u);
  EXPECT_EQ(StageAvailableHook(23), 1u);
  EXPECT_EQ(StageAvailableHook(18), 0u);
  EXPECT_EQ(StageAvailableHook(42), 42u + 0x100);
  // With the ready export unbound, 23 is unavailable even though g_ready still holds it.
  Bind(true, true, false);
  EXPECT_EQ(StageAvailableHook(23), 0u);
}

TEST_F(RandomHost, TheTranslationsAnswerTheSevenAndPassTheRestOn) {
  // Each host function adds its own offset, so a call passed on is told apart from one answered
  // here.
  Host().filterStageOf = [](uint32_t v) { return v + 0x100; };
  Host().filterValueOf = [](uint32_t s) { return s + 0x200; };
  Host().filterTextId = [](uint32_t v, uint32_t f) { return v * 2 + f; };
  Host().textLookup = [](uint32_t, uint32_t id, uint32_t) { return static_cast<uintptr_t>(id + 0x300); };
  // The filter values of the seven are in kIds order: 1360, then 1381 to 1386. The filter code of
  // kIds[k] is 0x7F430000 + k, and its row gives the stage's name.
  const uint32_t values[7] = {1360, 1381, 1382, 1383, 1384, 1385, 1386};
  const wchar_t* names[7] = {L"DANGER ZONE", L"THE CRIMSON", L"THE CRIMSON", L"AZUCHI", L"AZUCHI", L"FIREWORKS", L"TITAN"};
  for (size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(FilterValueToStage(values[k]), kIds[k]);
    EXPECT_EQ(StageToFilterValue(kIds[k]), values[k]);
    EXPECT_EQ(FilterCodeFor(values[k], 0), 0x7F430000u + k);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(FilterRowFor(1, 0x7F430000u + static_cast<uint32_t>(k), 2)), names[k]);
  }
  // 1370 lies between the listed values and 1359 lies below them; both go to the host.
  EXPECT_EQ(FilterValueToStage(1370), 1370u + 0x100);
  EXPECT_EQ(FilterValueToStage(1359), 1359u + 0x100);
  EXPECT_EQ(StageToFilterValue(27), 27u + 0x200);
  // A non-zero second argument passes even a listed value on, here 2 * 1381 + 1.
  EXPECT_EQ(FilterCodeFor(1381, 1), 2u * 1381 + 1);
  // The codes just below 0x7F430000 and just past 0x7F430006 go on to the host's text lookup.
  EXPECT_EQ(FilterRowFor(1, 0x7F42FFFF, 2), 0x7F42FFFFu + 0x300);
  EXPECT_EQ(FilterRowFor(1, 0x7F430007, 2), 0x7F430007u + 0x300);
}

// ---- the pick and the mask line

TEST_F(RandomHost, APickHoldsRefusedStagesOutAndPutsTheTicksBack) {
  // State 2 keeps 45 out and only 23 is ready. So of the ticked 43, 45, 23, 32 and 28, only 43 and
  // 23 stay set at the pick, giving {1,0,0,1,0,0,0}.
  const Bytes ticks = {1, 0, 1, 1, 1, 0, 1};
  for (size_t k = 0; k < 7; ++k) WriteHost(GameRandomAllowed + kIds[k], {ticks[k]});
  WriteHost(GameRandomAllowed + 10, {1});
  g_extraState = 2;
  g_ready = {23};
  EXPECT_EQ(RandomPickHook(), 0x2Bu);
  EXPECT_EQ(Bytes(g_seenAtPick.begin(), g_seenAtPick.end()), (Bytes{1, 0, 0, 1, 0, 0, 0}));
  // After the pick each byte holds the user's tick again, and byte 10, which is not one of the
  // seven, keeps its value.
  for (size_t k = 0; k < 7; ++k) EXPECT_EQ(ReadHost(GameRandomAllowed + kIds[k], 1)[0], ticks[k]) << kIds[k];
  EXPECT_EQ(ReadHost(GameRandomAllowed + 10, 1)[0], 1);

  g_lobbyAnswer = 0;  // a lobby member lacks the stages
  EXPECT_EQ(RandomPickHook(), 0x2Bu);
  // A zero lobby answer clears all seven for the pick, and the ticks are still put back
  // afterwards.
  EXPECT_EQ(Bytes(g_seenAtPick.begin(), g_seenAtPick.end()), Bytes(7, 0));
  for (size_t k = 0; k < 7; ++k) EXPECT_EQ(ReadHost(GameRandomAllowed + kIds[k], 1)[0], ticks[k]) << kIds[k];
}

// State 2 gives the 43/44 mask, and the second pick repeats it without a new line. Lobby 0 logs
// the empty mask, and lobby 1 logs the first mask again, so there are three lines.
TEST_F(RandomHost, TheMaskLineComesOncePerChange) {
  g_extraState = 2;
  RandomPickHook();
  RandomPickHook();
  g_lobbyAnswer = 0;
  RandomPickHook();
  LogAllowedMask();
  g_lobbyAnswer = 1;
  LogAllowedMask();
  EXPECT_EQ(HookLines(),
            (std::vector<std::string>{
                "Random: allowed DZ 1 / Crimson 1 / Crimson 2 0 / Azuchi 1 0 / Azuchi 2 0 / Fireworks 0 / Titan 0.",
                "Random: allowed DZ 0 / Crimson 0 / Crimson 2 0 / Azuchi 1 0 / Azuchi 2 0 / Fireworks 0 / Titan 0.",
                "Random: allowed DZ 1 / Crimson 1 / Crimson 2 0 / Azuchi 1 0 / Azuchi 2 0 / Fireworks 0 / Titan 0."}));
}

// After ResetLoggedMask the first mask is logged even with all seven bits set, so the all-ones
// mask is not treated as already logged.
TEST_F(RandomHost, TheFirstComputationIsLoggedEvenWhenEverythingIsAllowed) {
  g_ready = {18, 23, 28, 32};
  LogAllowedMask();
  EXPECT_EQ(HookLines(), (std::vector<std::string>{"Random: allowed DZ 1 / Crimson 1 / Crimson 2 1 / Azuchi 1 1 / "
                                                   "Azuchi 2 1 / Fireworks 1 / Titan 1."}));
}

// ---- the filter list

TEST_F(RandomHost, TheFilterListCountsTheAllowedTicks) {
  // The object holds the word for the ticked query at 0x80 and a byte at 0x84. The allowed ids
  // here are 43, 44, 45, 23 and 18.
  alignas(8) uint8_t object[0x100] = {};
  const uint32_t word = 0x1234ABCD;
  std::memcpy(object + 0x80, &word, 4);
  g_ready = {18, 23};  // allowed: 43, 44, 45, 23, 18
  g_userTicks = {43, 45, 18, 28, 32};
  const auto bytes = [] {
    Bytes b;
    for (uint32_t id : kIds) b.push_back(ReadHost(GameRandomAllowed + id, 1)[0]);
    return b;
  };
  for (uint32_t id : kIds) WriteHost(GameRandomAllowed + id, {7});

  // A non-zero all-stages answer counts every allowed id, five in all. The bytes become 1 for
  // allowed ids and 0 for 32 and 28.
  g_allStages = 1;
  EXPECT_EQ(FilterListHook(reinterpret_cast<uintptr_t>(object)), 5u);
  EXPECT_EQ(bytes(), (Bytes{1, 1, 1, 1, 0, 1, 0}));
  // Each allowed id now takes its tick: 43, 45 and 18 are both allowed and ticked, giving 3. 28
  // and 32 are ticked but not allowed.
  g_allStages = 0x100;  // only the byte counts
  EXPECT_EQ(FilterListHook(reinterpret_cast<uintptr_t>(object)), 3u);
  EXPECT_EQ(bytes(), (Bytes{1, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(g_tickedWord, word);

  // With the lobby answering 0, nothing is allowed: the count is 0 and all seven bytes are
  // cleared.
  g_lobbyAnswer = 0;
  EXPECT_EQ(FilterListHook(reinterpret_cast<uintptr_t>(object)), 0u);
  EXPECT_EQ(bytes(), Bytes(7, 0));

  for (uint32_t id : kIds) WriteHost(GameRandomAllowed + id, {7});
  g_lobbyAnswer = 1;
  // A null object, or a non-zero byte at 0x84, returns 0 and leaves the seven bytes at the 7
  // written above.
  EXPECT_EQ(FilterListHook(0), 0u);
  object[0x84] = 1;
  EXPECT_EQ(FilterListHook(reinterpret_cast<uintptr_t>(object)), 0u);
  EXPECT_EQ(bytes(), Bytes(7, 7));
}

// ---- the install

TEST_F(RandomHost, TheInstallWritesTheSevenRowsOverTheStockSites) {
  // The thunk page is the first site's jump target minus kThunkBase, and it must end up with
  // execute-and-read protection.
  ASSERT_TRUE(InstallFilterHooks(log));
  EXPECT_EQ(HookLines().back(),
            "Applied v2.4: native filter slots 29/30/31/32/33 = Danger Zone / The Crimson / The Crimson (2nd tile) / "
            "Azuchi / Azuchi (2nd tile). Native preferences and Random linked; Tag unchanged.");
  const uint32_t stageThunk = Rel32Target(0x2314A0);
  const uintptr_t page = stageThunk - kThunkBase;
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(page), &info, sizeof info), 0u);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));

  // Each row gives the opcode written at the site, where its displacement leads on the page, and
  // how many 0x90 bytes fill the rest of the replaced stock. 6-byte sites get 1, 5-byte sites get
  // 0 and the 10-byte site gets 5.
  struct Row {
    uint32_t site;
    uint8_t opcode;
    uintptr_t target;
    size_t nops;
  };
  const Row rows[] = {{0x2314A0, 0xE9, page + 512, 1},     {0x2317D0, 0xE9, page + 576, 1},
                      {0x230F70, 0xE9, page + 640, 1},     {0x745BA0, 0xE9, page + 704, 0},
                      {0x67DDD0, 0xE9, page + 832, 0},     {0x231DF6, 0xE8, page + 768, 0},
                      {0x729B6F, 0xE9, page + 256, 5}};
  for (const Row& row : rows) {
    EXPECT_EQ(ReadHost(row.site, 1)[0], row.opcode) << std::hex << row.site;
    EXPECT_EQ(Rel32Target(row.site), row.target) << std::hex << row.site;
    EXPECT_EQ(ReadHost(row.site + 5, row.nops), Bytes(row.nops, 0x90)) << std::hex << row.site;
  }
  // The eighth site is compared during the install but never written.
  EXPECT_EQ(ReadHost(0x72A205, 5), kSites[7].stock);

  const auto hook = [](auto* f) { return LE(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f))); };
  // back(slot, to) gives the displacement of a 5-byte jump whose first byte sits at page + slot.
  // For example, the first trampoline copies 6 stock bytes, so its jump sits at 6 and returns to
  // 0x2314A6, just past the replaced bytes.
  const auto back = [page](size_t slot, uint32_t to) {
    return LE(static_cast<uint32_t>(Abs(to) - (page + slot + 5)));
  };
  // Trampolines: the stock bytes, then back behind them.
  EXPECT_EQ(ReadAt(page + 0, 11), Cat({kSites[0].stock, {0xE9}, back(6, 0x2314A6)}));
  EXPECT_EQ(ReadAt(page + 64, 11), Cat({kSites[1].stock, {0xE9}, back(64 + 6, 0x2317D6)}));
  EXPECT_EQ(ReadAt(page + 128, 11), Cat({kSites[2].stock, {0xE9}, back(128 + 6, 0x230F76)}));
  EXPECT_EQ(ReadAt(page + 192, 10), Cat({kSites[3].stock, {0xE9}, back(192 + 5, 0x745BA5)}));
  EXPECT_EQ(ReadAt(page + 320, 10), Cat({kSites[4].stock, {0xE9}, back(320 + 5, 0x67DDD5)}));
  // Thunks of one, two and three arguments, the picker stub and the list stub.
  EXPECT_EQ(ReadAt(page + 512, 19),
            Cat({{0x51, 0x52, 0xFF, 0x74, 0x24, 0x0C, 0xB8}, hook(&FilterValueToStage),
                 {0xFF, 0xD0, 0x83, 0xC4, 0x04, 0x5A, 0x59, 0xC3}}));
  EXPECT_EQ(ReadAt(page + 640, 23),
            Cat({{0x51, 0x52, 0xFF, 0x74, 0x24, 0x10, 0xFF, 0x74, 0x24, 0x10, 0xB8}, hook(&FilterCodeFor),
                 {0xFF, 0xD0, 0x83, 0xC4, 0x08, 0x5A, 0x59, 0xC3}}));
  EXPECT_EQ(ReadAt(page + 704, 27),
            Cat({{0x51, 0x52, 0xFF, 0x74, 0x24, 0x14, 0xFF, 0x74, 0x24, 0x14, 0xFF, 0x74, 0x24, 0x14, 0xB8},
                 hook(&FilterRowFor), {0xFF, 0xD0, 0x83, 0xC4, 0x0C, 0x5A, 0x59, 0xC3}}));
  EXPECT_EQ(ReadAt(page + 832, 15),
            Cat({{0x51, 0x52, 0xB8}, hook(&RandomPickHook), {0xFF, 0xD0, 0x83, 0xC4, 0x00, 0x5A, 0x59, 0xC3}}));
  // The stub's tail holds two displacements: one to 0x729C3B, and one to 0x729B79, the first byte
  // after the ten replaced bytes at 0x729B6F.
  EXPECT_EQ(ReadAt(page + 256, 33),
            Cat({{0x9C, 0x60, 0x56, 0xB8}, hook(&FilterListHook),
                 {0xFF, 0xD0, 0x83, 0xC4, 0x04, 0x01, 0x45, 0xEC, 0x61, 0x9D, 0x83, 0x7D, 0xEC, 0x00, 0x0F, 0x85},
                 back(256 + 23, 0x729C3B), {0xE9}, back(256 + 28, 0x729B79)}));
  // The host's own function pointers now lead to the trampolines, so a call passed on runs the
  // copied stock bytes and then the rest of the host function. filterStageOf leads to the one at
  // 0, and randomPick to the one at 320.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Host().filterStageOf), page);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Host().randomPick), page + 320);
}

// A site already holding a jump elsewhere is accepted in place of its stock bytes. The hook takes
// the site, and the trampoline at 192 becomes a jump to the same foreign target, its displacement
// recomputed from its new place.
TEST_F(RandomHost, AForeignJumpAtTheTextLookupIsChainedBehindTheHook) {
  const uint32_t foreign = Abs(kScratch + 0x400);
  const Bytes jump = Cat({{0xE9}, LE(foreign - Abs(0x745BA0 + 5))});
  WriteHost(0x745BA0, jump);
  ASSERT_TRUE(InstallFilterHooks(log));
  const uintptr_t page = Rel32Target(0x2314A0) - kThunkBase;
  EXPECT_EQ(Rel32Target(0x745BA0), page + 704);
  EXPECT_EQ(ReadAt(page + 192, 5), Cat({{0xE9}, LE(static_cast<uint32_t>(foreign - (page + 192 + 5)))}));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Host().textLookup), page + 192);
  // Every other text id goes on to that plug-in; the seven names are answered here.
  Host().textLookup = [](uint32_t, uint32_t id, uint32_t) { return static_cast<uintptr_t>(id + 1); };
  // Ids outside the seven codes go to the chained lookup, here 0x1234 + 1. Code 0x7F430005 is
  // index 5 and gets kIds[5]'s name.
  EXPECT_EQ(FilterRowFor(0, 0x1234, 0), 0x1235u);
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(FilterRowFor(0, 0x7F430005, 0)), L"FIREWORKS");
}

// Site by site, SetUp restores every site and one bit of that site's last byte is flipped. The
// install must refuse and leave every site byte for byte as it was.
TEST_F(RandomHost, OneSiteDifferingWritesNothing) {
  for (const Site& site : kSites) {
    SetUp();
    Bytes changed = site.stock;
    changed.back() ^= 0x01;
    WriteHost(site.offset, changed);
    const Bytes before = SnapshotSites();
    EXPECT_FALSE(InstallFilterHooks(log)) << std::hex << site.offset;
    EXPECT_EQ(SnapshotSites(), before) << std::hex << site.offset;
  }
  // None of the eight refusals writes a log line, so the hook log file is never created.
  EXPECT_FALSE(std::filesystem::exists(log.Path()));
}

// ---- the part thread

TEST_F(RandomHost, ThePartRefusesWhenDangerZoneOrCrimsonIsNotReady) {
  // Replacing the NO_LINK text makes the marked resources fail the readiness check. The part then
  // writes only its startup and refusal lines and no site bytes.
  vesk::test::WriteHostMachineWord();
  WriteHost(kNoLinkText, {'d', 'u', 'm', 'm', 'y', 0});
  const Bytes before = SnapshotSites();
  EXPECT_FALSE(RunRandomStages(game.Path().string() + "\\"));
  const std::vector<std::string> lines = Lines(game.Path().string() + "\\Tarn-Logs\\Tarn-RandomStages.log");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Startup v2.4 (Ostrel): native Random filter integration; new stages decided by VeskTools.",
                       "Refused: DNZ/Crimson did not finish initialization."}));
  EXPECT_EQ(SnapshotSites(), before);
}

TEST_F(RandomHost, StagesReadyNeedsTheCountAndBothStagesInTheList) {
  // Counts 27 and 40 pass while 26 and 41 fail. With the count back at 27, either replacing the
  // last list entry 44 with 45, or setting the second Crimson resource's type word to 26, makes it
  // fail.
  EXPECT_TRUE(StagesReady(vesk::HostBase()));
  for (uint8_t count : {26, 41}) {
    WriteHost(0x7280C3, {count});
    EXPECT_FALSE(StagesReady(vesk::HostBase())) << int(count);
  }
  WriteHost(0x7280C3, {40});
  EXPECT_TRUE(StagesReady(vesk::HostBase()));
  WriteHost(0x7280C3, {27});
  WriteHostU32(kStageList + 4 * 26, 45);  // 44 gone
  EXPECT_FALSE(StagesReady(vesk::HostBase()));
  WriteHostU32(kStageList + 4 * 26, 44);
  WriteHostU32(0xDDACF0 + 16 * 22724 + 4, 26);  // the second Crimson resource unmarked
  EXPECT_FALSE(StagesReady(vesk::HostBase()));
}

// Last in this file: it loads the stand-in, then sets the host's machine word.
TEST_F(RandomHost, ThePartInstallsAndSaysWhetherVeskToolsAnswers) {
  // Loading the DLL exposes VeskTools_NiveauxRandom for RunRandomStages to bind; StandIn_SetAnswer
  // then changes what that bound export answers.
  const HMODULE standIn = LoadLibraryW(vesk::test::WindowsPath(VESKTOOLS_STANDIN).c_str());
  ASSERT_NE(standIn, nullptr);
  const auto setAnswer = reinterpret_cast<void (*)(int)>(GetProcAddress(standIn, "StandIn_SetAnswer"));
  vesk::test::WriteHostMachineWord();
  const std::string folder = game.Path().string() + "\\";
  const std::string partLog = folder + "Tarn-Logs\\Tarn-RandomStages.log";
  const std::string first = "Startup v2.4 (Ostrel): native Random filter integration; new stages decided by VeskTools.";
  const std::string applied =
      "Applied v2.4: native filter slots 29/30/31/32/33 = Danger Zone / The Crimson / The Crimson (2nd tile) / Azuchi / "
      "Azuchi (2nd tile). Native preferences and Random linked; Tag unchanged.";
  const std::string ready = "Ready: reopen Random Filter to see the five checkboxes.";
  // With the export present, a full run writes four lines: startup, applied, ready and found.
  ASSERT_TRUE(RunRandomStages(folder));
  EXPECT_EQ(Lines(partLog), (std::vector<std::string>{first, applied, ready,
                                                      "VeskTools 1.3 found: online Random uses the new stages when "
                                                      "every player has them."}));
  // The stand-in's lobby answer of 0 holds all seven out; 1 lets Danger Zone and The
  // Crimson in (this host has no extra-stage part running).
  Host().randomPick = &PickStandIn;
  // All seven are ticked, so what reaches the pick shows only the allowed mask.
  for (uint32_t id : kIds) WriteHost(GameRandomAllowed + id, {1});
  setAnswer(0);
  RandomPickHook();
  EXPECT_EQ(Bytes(g_seenAtPick.begin(), g_seenAtPick.end()), Bytes(7, 0));
  setAnswer(1);
  RandomPickHook();
  EXPECT_EQ(g_seenAtPick[0], 1);
  EXPECT_EQ(g_seenAtPick[1], 1);

  // After unloading, SetUp restores the host and the second run appends to the same part log, so
  // only its last four lines are checked. Without the export, niveauxRandom stays null and the
  // mask is 0.
  ASSERT_TRUE(FreeLibrary(standIn));
  SetUp();
  ASSERT_TRUE(RunRandomStages(folder));
  const std::vector<std::string> lines = Lines(partLog);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end() - 1), (std::vector<std::string>{first, applied, ready}));
  EXPECT_EQ(lines.back(), "VeskTools 1.3 not found: the new stages never come up in Random.");
  EXPECT_EQ(BoundExports().niveauxRandom, nullptr);
  EXPECT_EQ(AllowedMask(), 0u);
}

}  // namespace
}  // namespace TarnMaps::RandomStages
