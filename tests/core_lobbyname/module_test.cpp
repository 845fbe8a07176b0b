// The LobbyName module's objects linked into the fake host and started once, as the
// frame starts it, with the in-process fake steam_api.dll and real Direct3D 9 devices
// (wine's, under Xvfb). The clock is the test's; the host's room list, room text field,
// pads and the row text function's start are the test's too. The row hook's
// continuation is played by a routine of the test (x86-64 cannot run the host's bytes).
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "common/memory/low_memory.h"
#include "common/steam/steam_access.h"
#include "core/frame/frame.h"
#include "core/lobby/name/lobby_name.h"
#include "core/lobby/name/lobby_name_champ.h"
#include "tests/core_lobbyname/room_names.h"
#include "testsupport/fake_host.h"
#include "testsupport/tests_end.h"

namespace vesk::test::name {
namespace {

// Host sites the module relies on, as offsets from the image base.
constexpr uint32_t kRowText = 0x6FCE40;
constexpr uint32_t kRoomListPtr = 0xF83C60;
constexpr uint32_t kRoomTextPtr = 0xCBF190;
constexpr uint32_t kRoomTextClass = 0x972D04;
constexpr uint32_t kPads = 0x2057928;
constexpr uint32_t kPadStride = 0x2C;
constexpr uint32_t kStart = 0x100;
constexpr size_t kPresentSlot = 17;
constexpr int kSetLobbyData = 20;

// The stock start of the row text function, then two bytes of its body.
const std::vector<uint8_t> kRowStock = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x8B, 0x4D};

uint32_t g_now = 1000001;
uint32_t Now() { return g_now; }

std::string LogPath() { return (std::filesystem::temp_directory_path() / "core_lobbyname_test.log").string(); }
std::string IniPath() { return (std::filesystem::temp_directory_path() / "core_lobbyname_test.ini").string(); }
std::string Log() { return ReadFileText(LogPath()); }
size_t LogCount(const std::string& pattern) {
  const std::string log = Log();
  const std::regex expression(pattern);
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(log.begin(), log.end(), expression), std::sregex_iterator()));
}

uint32_t Narrow(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void* Matchmaking() {
  return reinterpret_cast<void* (*)()>(GetProcAddress(GetModuleHandleA("steam_api.dll"), "SteamMatchmaking"))();
}
void SetData(uint64_t lobby, const std::string& key, const std::string& value) {
  steam::Call<bool>(Matchmaking(), kSetLobbyData, lobby, key.c_str(), value.c_str());
}
// A room name in its ten keys as the host writes them, worked out by hand from the
// units: pair i = unit 2i x 65536 + unit 2i + 1.
void SetName(uint64_t lobby, const std::u16string& name) {
  std::u16string units = name;
  units.resize(20, u'\0');
  for (int i = 0; i < 10; ++i) {
    const uint32_t value = (static_cast<uint32_t>(units[2 * i]) << 16) | units[2 * i + 1];
    SetData(lobby, "NumericalProperty" + std::to_string(14 + i), std::to_string(value));
  }
}

// The host's room list: six rooms, row i showing Steam's lobby i; each row's property
// records (24 bytes: +0 id, +8 kind, +0x10 value) are its key.
constexpr int kRooms = 6;
constexpr uint64_t kLobbies[kRooms] = {0x0186000000010001ull, 0x0186000000010002ull, 0x0186000000010003ull,
                                       0x0186000000010004ull, 0x0186000000010005ull, 0x0186000000010006ull};
alignas(16) uint8_t g_owner[0x40];
alignas(16) uint32_t g_header[4];
alignas(16) uint8_t g_entries[kRooms * 168];
alignas(16) uint8_t g_properties[kRooms][12 * 24];

void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

struct Property {
  uint32_t id;
  uint8_t kind;
  uint32_t value;
};
void SetProperties(int row, const std::vector<Property>& properties) {
  std::memset(g_properties[row], 0, sizeof g_properties[row]);
  for (size_t i = 0; i < properties.size(); ++i) {
    uint8_t* record = g_properties[row] + 24 * i;
    Put32(record, properties[i].id);
    record[8] = properties[i].kind;
    Put32(record + 0x10, properties[i].value);
  }
  Put32(g_entries + 168 * row + 0xC, static_cast<uint32_t>(properties.size()));
}

void LayRoomList() {
  WriteHostU32(kRoomListPtr, Narrow(g_owner));
  Put32(g_owner + 0x3C, Narrow(g_header));
  g_header[0] = Narrow(g_entries);
  g_header[2] = kRooms;
  for (int row = 0; row < kRooms; ++row) {
    Put32(g_entries + 168 * row + 8, Narrow(g_properties[row]));
    SetProperties(row, {});
  }
}

// The host's own row text: what the host writes into the row.
std::u16string g_hostText;
int g_hostCalls = 0;
uint32_t HostRowText(uintptr_t text, uintptr_t) {
  ++g_hostCalls;
  std::memcpy(reinterpret_cast<void*>(text), g_hostText.c_str(), (g_hostText.size() + 1) * 2);
  return 0x5E11;
}

// The host asks for row `row`'s text through its own function, which starts with the jump.
std::u16string RowText(int row, uint32_t* result = nullptr) {
  char16_t text[64];
  std::fill(std::begin(text), std::end(text), u'#');
  const uint32_t key = Narrow(g_properties[row]);
  using Routine = uint32_t (*)(uintptr_t, uintptr_t);
  const uint32_t r =
      reinterpret_cast<Routine>(Host(kRowText))(reinterpret_cast<uintptr_t>(text), reinterpret_cast<uintptr_t>(&key));
  if (result != nullptr) *result = r;
  return text;
}

// The room text field: its stock class table's slots 7 and 11 are the test's routines.
alignas(16) uint8_t g_field[0x40];
int g_slot7Calls = 0;
int g_slot11Calls = 0;
uintptr_t g_slotObject = 0;
uint32_t g_slot11Argument = 0;
uint32_t Slot7(uintptr_t field) {
  ++g_slot7Calls;
  g_slotObject = field;
  return 0x7007;
}
uint32_t Slot11(uintptr_t field, uint32_t x) {
  ++g_slot11Calls;
  g_slotObject = field;
  g_slot11Argument = x;
  return 0x1111;
}
alignas(16) uint8_t g_holder[0x10];
alignas(16) uint32_t g_otherClass[16];

uint32_t FieldClass() {
  uint32_t table = 0;
  std::memcpy(&table, g_field, 4);
  return table;
}
std::u16string FieldText() { return reinterpret_cast<const char16_t*>(g_field + 0xC); }

void LayField() {
  for (uint32_t slot = 0; slot < 16; ++slot) WriteHostU32(kRoomTextClass + 4 * slot, 0x00C0FFEE + slot);
  WriteHostU32(kRoomTextClass + 4 * 7, Narrow(reinterpret_cast<const void*>(&Slot7)));
  WriteHostU32(kRoomTextClass + 4 * 11, Narrow(reinterpret_cast<const void*>(&Slot11)));
  WriteHostU32(kRoomTextPtr, Narrow(g_holder));
  Put32(g_holder + 8, Narrow(g_field));
}

// The host calls a slot of the field's current class table.
uint32_t CallSlot7() {
  const auto* table = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(FieldClass()));
  return reinterpret_cast<uint32_t (*)(uintptr_t)>(static_cast<uintptr_t>(table[7]))(reinterpret_cast<uintptr_t>(g_field));
}
uint32_t CallSlot11(uint32_t x) {
  const auto* table = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(FieldClass()));
  return reinterpret_cast<uint32_t (*)(uintptr_t, uint32_t)>(static_cast<uintptr_t>(table[11]))(
      reinterpret_cast<uintptr_t>(g_field), x);
}

// A Direct3D 9 Present hook placed before the module's: it reads the back buffer it is
// handed, then presents.
test::BackBuffer g_captured;
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
DeviceSlotHooks g_foreign(kPresentSlot, reinterpret_cast<uintptr_t>(&ForeignPresent));
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  ReadBackBuffer(device, &g_captured);
  using Present = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
  return reinterpret_cast<Present>(g_foreign.Previous(device))(device, source, destination, window, dirty);
}

struct Process {
  std::unique_ptr<TestDevice> before;
  std::unique_ptr<TestDevice> after;
};
Process g_process;

// The box's texture holds its device, so it goes first.
const auto* const g_released = AtTheTestsEnd([] {
  LobbyName_LibererTexturePourTest();
  g_process.after.reset();
  g_process.before.reset();
});

void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
    Frame_Preparer();
    ASSERT_TRUE(Journal_Ouvrir(LogPath().c_str()));
    // The settings path the frame's start-up gives the plug-in, here a file of the test.
    std::filesystem::remove(IniPath());
    std::snprintf(const_cast<char*>(CheminIni()), MAX_PATH, "%s", IniPath().c_str());
    WriteHostCode(kRowText, kRowStock);
    LayRoomList();
    ASSERT_NE(LoadLibraryW(WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
    for (uint64_t lobby : kLobbies) {
      reinterpret_cast<void (*)(uint64_t, uint64_t, int)>(
          GetProcAddress(GetModuleHandleA("steam_api.dll"), "FakeSteam_AddLobby"))(lobby, 0x0110000100000077ull, 4);
    }
    g_process.before = std::make_unique<TestDevice>(960, 540);
    ASSERT_NE(g_process.before->device, nullptr);
    ASSERT_EQ(g_foreign.Hook(g_process.before->device), DeviceSlotHooks::Outcome::Placed);

    LobbyName_Horloge(&Now);
    LobbyName_Demarrer();
    ASSERT_TRUE(WaitUntil([] { return LogCount("LobbyName liste") > 0; }, kGenerousWaitMs)) << Log();
    // Made through IDirect3D9::CreateDevice after the module: its Present comes from there.
    g_process.after = std::make_unique<TestDevice>(960, 540);
    ASSERT_NE(g_process.after->device, nullptr);
  });
}

class LobbyNameModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartOnce(); }

  void SetUp() override {
    ASSERT_FALSE(HasFatalFailure());
    g_now += 20000;
    if (LobbyName_Ouverte()) Key(WM_KEYDOWN, VK_ESCAPE);
    SetStart(false);
    LobbyName_Tic();
    g_hostText.clear();
    g_hostCalls = 0;
    lnm_ligne_suite = reinterpret_cast<uintptr_t>(&HostRowText);
    ASSERT_NO_FATAL_FAILURE(TakeNewField());
    g_slot7Calls = g_slot11Calls = 0;
    mark_ = Log().size();
  }

  static uint32_t HostAddress(uint32_t offset) { return Narrow(Host(offset)); }
  // A new stock field, taken over by the watch.
  static void TakeNewField() {
    std::memset(g_field, 0, sizeof g_field);
    LayField();
    Put32(g_field, HostAddress(kRoomTextClass));
    ASSERT_TRUE(WaitUntil([] { return FieldClass() != HostAddress(kRoomTextClass); }, kGenerousWaitMs)) << Log();
  }
  std::string Since() const { return Log().substr(mark_); }
  bool LoggedSince(const std::string& pattern) const { return std::regex_search(Since(), std::regex(pattern)); }

  // A key message taken off the game window's queue; what the game gets (WM_NULL: swallowed).
  static UINT Key(UINT message, WPARAM key, bool repeat = false) {
    MSG m{g_process.after->window, message, key, repeat ? (LPARAM{1} << 30) : 0, 0, {}};
    LobbyName_Clavier(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&m));
    return m.message;
  }
  static void Type(const std::u16string& text) {
    for (char16_t unit : text) Key(WM_CHAR, unit);
  }
  static void SetStart(bool down) {
    const uint32_t word = ReadHostU32(kPads + 3 * kPadStride);
    WriteHostU32(kPads + 3 * kPadStride, down ? (word | kStart) : (word & ~kStart));
  }
  // Start pressed at `now`, held until it settles 150 ms later, released after.
  // The press is stamped odd, as the module stamps it.
  static void PressStart(uint32_t now) {
    SetStart(true);
    g_now = now;
    LobbyName_Tic();
    g_now = (now | 1) + 150;
    LobbyName_Tic();
    SetStart(false);
    LobbyName_Tic();
  }
  // The player activates the field (slot 11 with 1), then the host's slot 7 call opens.
  static void OpenAt(uint32_t now) {
    g_now = now;
    CallSlot11(1);
    CallSlot7();
  }
  static void SaveName(const char* utf8) {
    WritePrivateProfileStringA("LobbyName", "Name", utf8, IniPath().c_str());
  }
  static std::string SavedName() {
    char text[128] = {};
    GetPrivateProfileStringA("LobbyName", "Name", "<absent>", text, sizeof text, IniPath().c_str());
    return text;
  }

  size_t mark_ = 0;
};

TEST_F(LobbyNameModule, StartsAndChainsTheRowHookOnTheStockStart) {
  for (const char* line : {"debut 1\\.0\\.1 0 0 0", "liste \\(1=ok\\) 1 0 0", "affichage 1 0 0"}) {
    EXPECT_EQ(LogCount(std::string(R"(t=\d+ LobbyName )") + line + R"(\r?\n)"), 1u) << line << "\n" << Log();
  }
  const std::vector<uint8_t> site = ReadHost(kRowText, 8);
  EXPECT_EQ(site[0], 0xE9);
  int32_t rel = 0;
  std::memcpy(&rel, site.data() + 1, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Host(kRowText)) + 5 + rel, reinterpret_cast<uintptr_t>(&LobbyName_Ligne));
  EXPECT_EQ(std::vector<uint8_t>(site.begin() + 5, site.end()), std::vector<uint8_t>(kRowStock.begin() + 5, kRowStock.end()))
      << "the 3 bytes after the jump as they were";
  EXPECT_EQ(LogCount("champ_room \\(1=ok\\) 1 0 0"), LogCount("champ_room \\(1=ok\\)")) << Log();
}

TEST_F(LobbyNameModule, TheRowHookRefusesOtherBytesAndItsOwnJumpAndGoesInFrontOfAForeignOne) {
  const std::vector<uint8_t> ours = ReadHost(kRowText, 8);
  EXPECT_EQ(LobbyName_PoserListe(reinterpret_cast<uintptr_t>(Host(0))), 0) << "its own jump";
  EXPECT_EQ(ReadHost(kRowText, 8), ours);

  const std::vector<uint8_t> other = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x0C, 0x8B, 0x4D};
  WriteHostCode(kRowText, other);
  EXPECT_EQ(LobbyName_PoserListe(reinterpret_cast<uintptr_t>(Host(0))), 0) << "other bytes";
  EXPECT_EQ(ReadHost(kRowText, 8), other) << "left as they were";

  // Another module's jump into its own block, which goes on into the host's routine.
  auto* block = static_cast<uint8_t*>(AllocateLow(64, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(block, nullptr);
  const auto routine = reinterpret_cast<uint64_t>(&HostRowText);
  std::vector<uint8_t> code = {0x48, 0xB8};  // mov rax, imm64; jmp rax
  for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(routine >> (8 * i)));
  code.insert(code.end(), {0xFF, 0xE0});
  std::memcpy(block, code.data(), code.size());
  const int64_t distance = reinterpret_cast<int64_t>(block) - (reinterpret_cast<int64_t>(Host(kRowText)) + 5);
  ASSERT_TRUE(distance >= INT32_MIN && distance <= INT32_MAX) << "the block within a jump's reach";
  std::vector<uint8_t> foreign = {0xE9, 0, 0, 0, 0, 0xCC, 0xCC, 0xCC};
  const auto rel = static_cast<int32_t>(distance);
  std::memcpy(foreign.data() + 1, &rel, 4);
  WriteHostCode(kRowText, foreign);
  EXPECT_EQ(LobbyName_PoserListe(reinterpret_cast<uintptr_t>(Host(0))), 1);
  EXPECT_EQ(lnm_ligne_suite, reinterpret_cast<uintptr_t>(block)) << "the other module's code is the continuation";
  const std::vector<uint8_t> site = ReadHost(kRowText, 8);
  EXPECT_EQ(site[0], 0xE9);
  EXPECT_EQ(std::vector<uint8_t>(site.begin() + 5, site.end()), std::vector<uint8_t>(3, 0xCC));
  g_hostText = u"Through";
  EXPECT_EQ(RowText(0), u"Through");
  EXPECT_EQ(g_hostCalls, 1);
  WriteHostCode(kRowText, ours);
}

TEST_F(LobbyNameModule, AnEmptyRowShowsTheNameOfTheLobbyAtItsRank) {
  SetProperties(2, {{3, 1, 77}, {9, 0, 5}});
  SetData(kLobbies[2], "NumericalProperty3", "77");
  SetName(kLobbies[2], u"Ranked \u00E9 \U0001F600");
  uint32_t result = 0;
  EXPECT_EQ(RowText(2, &result), u"Ranked \u00E9 \U0001F600");
  EXPECT_EQ(result, 0x5E11u) << "the host's result";
  EXPECT_EQ(g_hostCalls, 1);
  EXPECT_TRUE(LoggedSince(R"(LobbyName ligne \(rang, trouve 1=rang 2=recherche 0=non, nb proprietes\) 2 1 1\r?\n)"))
      << Since();
}

TEST_F(LobbyNameModule, ARowWhoseLobbyIsElsewhereIsFoundBySearchUnlessTwoMatch) {
  SetProperties(3, {{3, 1, 1234}, {4, 1, 4321}});
  SetData(kLobbies[3], "NumericalProperty3", "99");
  SetData(kLobbies[5], "NumericalProperty3", "1234");
  SetData(kLobbies[5], "NumericalProperty4", "4321");
  SetName(kLobbies[5], u"Found");
  EXPECT_EQ(RowText(3), u"Found");
  EXPECT_TRUE(LoggedSince(R"(ligne \(rang, trouve 1=rang 2=recherche 0=non, nb proprietes\) 3 2 2\r?\n)")) << Since();

  SetProperties(4, {{3, 1, 555}});
  SetData(kLobbies[4], "NumericalProperty3", "1");
  for (int i : {0, 1}) {
    SetData(kLobbies[i], "NumericalProperty3", "555");
    SetName(kLobbies[i], u"Twin");
  }
  EXPECT_EQ(RowText(4), u"") << "two matches away from the rank: no name";
  EXPECT_TRUE(LoggedSince(R"(ligne \(rang, trouve 1=rang 2=recherche 0=non, nb proprietes\) 4 0 1\r?\n)")) << Since();
}

TEST_F(LobbyNameModule, ARowTheHostFilledOrWhoseNameIsAllZeroKeepsTheHostsText) {
  SetProperties(1, {{6, 1, 606}});
  SetData(kLobbies[1], "NumericalProperty6", "606");
  SetName(kLobbies[1], u"Never");
  g_hostText = u"Host's own";
  EXPECT_EQ(RowText(1), u"Host's own");
  EXPECT_FALSE(LoggedSince("ligne")) << Since();

  g_hostText.clear();
  SetName(kLobbies[1], u"");
  EXPECT_EQ(RowText(1), u"") << "all name data 0";
  EXPECT_TRUE(LoggedSince(R"(nb proprietes\) 1 1 1\r?\n)")) << Since();
}

// The name's ten keys are numerical properties of the room like any other: the row holds
// them as the unsigned values they are.
TEST_F(LobbyNameModule, EveryRowFindsItsLobbyAndShowsItsNameWhateverItsUnits) {
  for (const RoomName& c : kRoomNames) {
    SCOPED_TRACE(c.what);
    g_now += 5000;
    std::u16string units = c.name;
    units.resize(20, u'\0');
    std::vector<Property> properties = {{3, 1, 808}};
    for (uint32_t i = 0; i < 10; ++i) {
      properties.push_back({14 + i, 1, (static_cast<uint32_t>(units[2 * i]) << 16) | units[2 * i + 1]});
    }
    SetProperties(5, properties);
    SetData(kLobbies[5], "NumericalProperty3", "808");
    SetName(kLobbies[5], c.name);
    EXPECT_EQ(RowText(5), c.name);
  }
  EXPECT_TRUE(LoggedSince(R"(nb proprietes\) 5 1 11\r?\n)")) << "found at the row's rank\n" << Since();
  EXPECT_FALSE(LoggedSince(R"(nb proprietes\) 5 0 )")) << Since();
}

TEST_F(LobbyNameModule, AnotherPlayersControlUnitsLoneHalvesAndMarkupAreShownAsText) {
  SetProperties(4, {{3, 1, 404}});
  SetData(kLobbies[4], "NumericalProperty3", "404");
  const char16_t high = 0xD83D;
  SetName(kLobbies[4], std::u16string(u"a\tb\n\x1B") + high + u"c@[pad:Ru]");
  EXPECT_EQ(RowText(4), std::u16string(u"a b  ") + char16_t{0xFFFD} + u"c" + char16_t{0xFF20} + u"[pad:Ru]");
  g_now += 5000;
  SetName(kLobbies[4], std::u16string(1, char16_t{0xDE00}) + u"@[color:red]");
  EXPECT_EQ(RowText(4), std::u16string(1, char16_t{0xFFFD}) + char16_t{0xFF20} + u"[color:red]");
  g_now += 1000;
  EXPECT_EQ(RowText(4), std::u16string(1, char16_t{0xFFFD}) + char16_t{0xFF20} + u"[color:red]") << "from the cache";
}

// DEL, a C1 control and the bidirectional controls would reorder or hide the rest of the
// host's row: each is shown as a blank in its place, the other units as they came.
TEST_F(LobbyNameModule, AnotherPlayersDelC1AndBidirectionalControlsAreShownAsBlanks) {
  SetProperties(3, {{3, 1, 303}});
  SetData(kLobbies[3], "NumericalProperty3", "303");
  SetName(kLobbies[3], u"Ab\u007Fc\u0085d\u202Eef\u2066gh\u2069");
  EXPECT_EQ(RowText(3), u"Ab c d ef gh ");
}

TEST_F(LobbyNameModule, TheNameIsCachedFor3SecondsThenAskedAgain) {
  SetProperties(0, {{7, 1, 707}});
  SetData(kLobbies[0], "NumericalProperty7", "707");
  SetName(kLobbies[0], u"Alpha");
  const uint32_t stored = g_now;
  EXPECT_EQ(RowText(0), u"Alpha");
  SetName(kLobbies[0], u"Beta");
  g_now = stored + 2999;
  EXPECT_EQ(RowText(0), u"Alpha") << "2999 ms: from the cache";
  g_now = stored + 3000;
  EXPECT_EQ(RowText(0), u"Beta") << "3000 ms: asked again";
}

TEST_F(LobbyNameModule, WithoutASavedNameTheBoxOpensOnTheDefaultAndValidatingWritesAndSavesIt) {
  SaveName(nullptr);
  const uint32_t opened = g_now;
  EXPECT_EQ(CallSlot11(1), 0x1111u);
  EXPECT_EQ(g_slot11Argument, 1u);
  EXPECT_FALSE(LobbyName_Ouverte()) << "armed only";
  EXPECT_EQ(CallSlot7(), 0x7007u);
  EXPECT_EQ(g_slotObject, reinterpret_cast<uintptr_t>(g_field));
  ASSERT_TRUE(LobbyName_Ouverte());
  EXPECT_TRUE(LoggedSince(R"(LobbyName saisie_ouverte 1 0 0\r?\n)")) << Since();
  g_now = opened + 300;
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  EXPECT_TRUE(LobbyName_Ouverte()) << "300 ms: too early";
  g_now = opened + 301;
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_FALSE(LobbyName_Ouverte());
  EXPECT_EQ(FieldText(), u"Fighting Online!");
  EXPECT_EQ(g_field[4], 1);
  EXPECT_EQ(SavedName(), "Fighting Online!");
  EXPECT_TRUE(LoggedSince(R"(saisie_fermee \(1=annulee,2=validee\) 2 0 0\r?\n)")) << Since();
  EXPECT_EQ(g_slot7Calls, 1);
  EXPECT_EQ(g_slot11Calls, 1);
}

TEST_F(LobbyNameModule, OnlySlot11WithOneArmsTheNextSlot7) {
  SaveName("Armed");
  CallSlot11(2);
  CallSlot7();
  EXPECT_FALSE(LobbyName_Ouverte()) << "2 arms nothing";
  CallSlot11(1);
  CallSlot11(0);
  CallSlot7();
  EXPECT_FALSE(LobbyName_Ouverte()) << "0 disarms";
  CallSlot11(1);
  CallSlot7();
  EXPECT_TRUE(LobbyName_Ouverte());
  Key(WM_KEYDOWN, VK_ESCAPE);
  CallSlot7();
  EXPECT_FALSE(LobbyName_Ouverte()) << "one opening per arming";
  EXPECT_EQ(g_slot7Calls, 4) << "the host's slot runs every time";
}

TEST_F(LobbyNameModule, ALongSavedNameOpensCutTo20UnitsAndEscapeRestoresIt) {
  SaveName("ABCDEFGHIJKLMNOPQRSTUVWXY");
  OpenAt(g_now);
  ASSERT_TRUE(LobbyName_Ouverte());
  Type(u"Z");  // no room: the name already holds 20 units
  Key(WM_KEYDOWN, VK_BACK);
  Type(u"xy");
  Key(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(LobbyName_Ouverte());
  EXPECT_EQ(FieldText(), u"ABCDEFGHIJKLMNOPQRST") << "the initial text, cut";
  EXPECT_EQ(SavedName(), "ABCDEFGHIJKLMNOPQRSTUVWXY") << "a cancel saves nothing";
  EXPECT_TRUE(LoggedSince(R"(saisie_fermee \(1=annulee,2=validee\) 1 0 0\r?\n)")) << Since();

  // A pair across units 20 and 21 of the file stays out whole.
  SaveName("ABCDEFGHIJKLMNOPQRS\xF0\x9F\x98\x80");
  OpenAt(g_now + 1000);
  Key(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_EQ(FieldText(), u"ABCDEFGHIJKLMNOPQRS");
}

TEST_F(LobbyNameModule, EnterOnAnEmptiedBoxWritesAndSavesTheInitialTextATypedNameReplacesIt) {
  SaveName("Caf\xC3\xA9");
  const uint32_t opened = g_now;
  OpenAt(opened);
  for (int i = 0; i < 6; ++i) Key(WM_KEYDOWN, VK_BACK);
  g_now = opened + 400;
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_EQ(FieldText(), u"Caf\u00E9");
  EXPECT_EQ(SavedName(), "Caf\xC3\xA9");

  OpenAt(g_now + 1000);
  Key(WM_KEYDOWN, VK_BACK);
  Type(u"e \u20AC");
  g_now += 400;
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_EQ(FieldText(), u"Cafe \u20AC");
  EXPECT_EQ(SavedName(), "Cafe \xE2\x82\xAC");

  // The player's own name goes into the field as typed, whatever other players' rows show.
  OpenAt(g_now + 1000);
  Type(u"\u202E\u0085\u2066");
  g_now += 400;
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_EQ(FieldText(), u"Cafe \u20AC\u202E\u0085\u2066");
  EXPECT_EQ(SavedName(), "Cafe \xE2\x82\xAC\xE2\x80\xAE\xC2\x85\xE2\x81\xA6");
}

TEST_F(LobbyNameModule, StartCancelsAfter501MsButNotWithin600MsOfAnEnter) {
  SaveName("Pad");
  // Presses at odd times settle 150 ms later: 500 ms after an odd opening, 501 after an
  // even one.
  const uint32_t odd = g_now | 1;
  OpenAt(odd);
  PressStart(odd + 350);
  EXPECT_TRUE(LobbyName_Ouverte()) << "500 ms";
  Key(WM_KEYDOWN, VK_ESCAPE);
  const uint32_t even = (odd + 1000) & ~1u;
  OpenAt(even);
  std::memset(g_field + 0xC, 0, 42);
  PressStart(even + 351);
  EXPECT_FALSE(LobbyName_Ouverte()) << "501 ms: cancelled";
  EXPECT_EQ(FieldText(), u"Pad");
  EXPECT_TRUE(LoggedSince(R"(saisie_fermee \(1=annulee,2=validee\) 1 0 0\r?\n)")) << Since();

  OpenAt((g_now + 1000) | 1);
  const uint32_t enter = g_now + 100;  // too early to validate, noted all the same
  g_now = enter;
  Key(WM_KEYDOWN, VK_RETURN);
  ASSERT_TRUE(LobbyName_Ouverte());
  PressStart(enter + 598);
  EXPECT_TRUE(LobbyName_Ouverte()) << "598 ms after Enter: nothing";
  PressStart(enter + 600);
  EXPECT_FALSE(LobbyName_Ouverte()) << "600 ms after Enter: cancelled";
  EXPECT_EQ(SavedName(), "Pad");
}

TEST_F(LobbyNameModule, AClosedBoxLetsEveryKeyThrough) {
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(Key(WM_CHAR, 'a'), static_cast<UINT>(WM_CHAR));
  EXPECT_FALSE(LobbyName_Ouverte()) << "Enter never opens the name box";
  PressStart(g_now + 1000);
  EXPECT_FALSE(LobbyName_Ouverte()) << "nor Start";
}

// The host left the creation page while the box was open, freed the field and reused
// its memory: its pointer now leads to another field object (under the same holder or
// another one) before the box closes by Escape, Enter or Start. The reused memory and the
// other object stay as they are. (The other object carries the plug-in's class table, so
// the field watch leaves it as it is.)
TEST_F(LobbyNameModule, ClosingAfterTheFieldWasFreedAndReusedWritesNothingThere) {
  alignas(16) static uint8_t otherField[0x40];
  alignas(16) static uint8_t otherHolder[0x10];
  enum class Close { kEscape, kEnter, kStart };
  const struct {
    const char* what;
    bool newHolder;
    Close close;
  } rows[] = {{"another field under the holder, Escape", false, Close::kEscape},
              {"another holder and field, Enter", true, Close::kEnter},
              {"another field under the holder, Start", false, Close::kStart}};
  SaveName("Kept");
  for (const auto& row : rows) {
    const size_t from = Log().size();
    const uint32_t opened = (g_now + 10000) | 1;
    OpenAt(opened);
    ASSERT_TRUE(LobbyName_Ouverte()) << row.what;
    std::memset(otherField, 0, sizeof otherField);
    Put32(otherField, FieldClass());
    const std::vector<uint8_t> otherBefore(std::begin(otherField), std::end(otherField));
    if (row.newHolder) {
      Put32(otherHolder + 8, Narrow(otherField));
      WriteHostU32(kRoomTextPtr, Narrow(otherHolder));
    } else {
      Put32(g_holder + 8, Narrow(otherField));
    }
    std::memset(g_field, 0x5A, sizeof g_field);
    const std::vector<uint8_t> reused(std::begin(g_field), std::end(g_field));
    switch (row.close) {
      case Close::kEscape:
        Key(WM_KEYDOWN, VK_ESCAPE);
        break;
      case Close::kEnter:
        g_now = opened + 400;
        Key(WM_KEYDOWN, VK_RETURN);
        break;
      case Close::kStart:
        PressStart(opened + 600);
        break;
    }
    EXPECT_FALSE(LobbyName_Ouverte()) << row.what;
    EXPECT_EQ(std::vector<uint8_t>(std::begin(g_field), std::end(g_field)), reused) << row.what;
    EXPECT_EQ(std::vector<uint8_t>(std::begin(otherField), std::end(otherField)), otherBefore) << row.what;
    EXPECT_NE(Log().find("LobbyName champ_room (0=disparu, rien ecrit) 0 0 0", from), std::string::npos)
        << row.what << "\n" << Log().substr(from);
    ASSERT_NO_FATAL_FAILURE(TakeNewField());
  }
}

uint32_t PixelAt(const test::BackBuffer& back, UINT x, UINT y) { return back.pixels[y * back.width + x] & 0xFFFFFF; }

TEST_F(LobbyNameModule, TheOpenBoxIsDrawnAt405By722OfTheScaledFrame) {
  constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
  constexpr uint32_t kBackground = 0x140C0E;  // RGB(20, 12, 14)
  constexpr uint32_t kBars = 0xAA2830;        // RGB(170, 40, 48)
  const auto present = [&] {
    g_captured = {};
    g_process.after->device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    g_process.after->device->Present(nullptr, nullptr, nullptr, nullptr);
    return g_captured;
  };
  // 960 x 540 is half the frame: the box is 477 x 28 from (202, 361).
  const test::BackBuffer closed = present();
  ASSERT_FALSE(closed.pixels.empty());
  EXPECT_EQ(PixelAt(closed, 502, 364), 0x000040u) << "closed: untouched";
  SaveName(nullptr);
  OpenAt(g_now);
  const test::BackBuffer open = present();
  ASSERT_FALSE(open.pixels.empty());
  EXPECT_EQ(PixelAt(open, 502, 364), kBackground);
  EXPECT_EQ(PixelAt(open, 203, 375), kBars) << "left bar";
  EXPECT_EQ(PixelAt(open, 502, 388), kBars) << "bottom bar";
  EXPECT_EQ(PixelAt(open, 678, 364), kBackground) << "right end";
  EXPECT_EQ(PixelAt(open, 679, 364), 0x000040u) << "right of the box";
  EXPECT_EQ(PixelAt(open, 502, 389), 0x000040u) << "below the box";
  EXPECT_EQ(PixelAt(open, 201, 375), 0x000040u) << "left of the box";
  EXPECT_EQ(PixelAt(open, 502, 360), 0x000040u) << "above the box";
}

// Last: it leaves the watch's unexpected-table line written.
TEST_F(LobbyNameModule, ZZAFieldWithAnotherClassTableIsLeftAloneAndLoggedOnce) {
  for (int round = 0; round < 2; ++round) {
    Put32(g_field, Narrow(g_otherClass));
    ASSERT_TRUE(WaitUntil([] { return LogCount(R"(champ_room \(0=moteur inattendu\) 0 0 0)") == 1; }, kGenerousWaitMs))
        << Log();
    // A stock field after it, taken over: the watch went on looking meanwhile.
    const size_t taken = LogCount(R"(champ_room \(1=ok\) 1)");
    Put32(g_field, HostAddress(kRoomTextClass));
    ASSERT_TRUE(WaitUntil([taken] { return LogCount(R"(champ_room \(1=ok\) 1)") > taken; }, kGenerousWaitMs)) << Log();
  }
  EXPECT_EQ(LogCount(R"(champ_room \(0=moteur inattendu\))"), 1u) << Log();
  EXPECT_EQ(LogCount("en attente du moteur"), 0u) << "a field was there before 60 s";
}

}  // namespace
}  // namespace vesk::test::name
