// The JoinFix module's objects linked into the fake host, started once as the frame
// starts it, with the in-process fake steam_api.dll: entry 20 of its ISteamMatchmaking
// holds another plug-in's hook before the module starts, so the module's hook goes in
// front of it. The host's session object is the test's; the clock, the copy-link key,
// the window in front and the beeps are the test's too.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "core/frame/frame.h"
#include "core/lobby/joinfix/join_fix.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_steam_slots.h"

namespace vesk::test::joinfix {
namespace {

constexpr uint32_t kSessionPtr = 0x20924B8;
constexpr uint32_t kSeedAt = 0x1C;
constexpr uint32_t kSigAt = 0x2C;
constexpr int kSetLobbyData = 20;
constexpr int kGetLobbyData = 19;
constexpr int kCopyLinkKey = 118;  // F7, the default
constexpr uint32_t kAppId = 480;  // what the running Steam says the game is, in the links below

constexpr uint64_t kOwner = 0x0110000100000042ull;
constexpr uint64_t kMember = 0x0110000100000043ull;

// The position bytes every copy of the plug-in shares: "VeskJoinFixSeed!".
constexpr uint8_t kRepair[16] = {0x56, 0x65, 0x73, 0x6B, 0x4A, 0x6F, 0x69, 0x6E,
                                 0x46, 0x69, 0x78, 0x53, 0x65, 0x65, 0x64, 0x21};

uint32_t g_now = 1000000;
bool g_pressed = false;
HWND g_front = nullptr;
std::vector<UINT> g_beeps;
uint32_t Now() { return g_now; }
bool Pressed(int key) { return key == kCopyLinkKey && g_pressed; }
HWND Front() { return g_front; }
void Beep(UINT type) { g_beeps.push_back(type); }

// The host's network session object.
alignas(16) uint8_t g_session[0x40];

using SetLobbyDataFn = bool (*)(void*, uint64_t, const char*, const char*);
using GetLobbyDataFn = const char* (*)(void*, uint64_t, const char*);

// Another plug-in's hook, in entry 20 before the module started: what reached it, then
// on to Steam.
struct Previous {
  int calls = 0;
  void* self = nullptr;
  uint64_t lobby = 0;
  const char* key = nullptr;
  const char* value = nullptr;
  std::string valueBytes;  // the value's text as it arrived
};
Previous g_previous;
SetLobbyDataFn g_steamSetLobbyData = nullptr;

bool PreviousHook(void* self, uint64_t lobby, const char* key, const char* value) {
  ++g_previous.calls;
  g_previous = {g_previous.calls, self, lobby, key, value, value ? std::string(value) : std::string()};
  return g_steamSetLobbyData(self, lobby, key, value);
}

std::string LogPath() { return (std::filesystem::temp_directory_path() / "core_joinfix_test.log").string(); }
std::string Log() { return ReadFileText(LogPath()); }
bool Logged(const std::string& pattern) { return std::regex_search(Log(), std::regex(pattern)); }
size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

template <typename F>
F SteamControl(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA("steam_api.dll"), name));
}
void* Matchmaking() { return SteamControl<void* (*)()>("SteamMatchmaking")(); }
void** Table() { return *static_cast<void***>(Matchmaking()); }
void AddLobby(uint64_t lobby) { SteamControl<void (*)(uint64_t, uint64_t, int)>("FakeSteam_AddLobby")(lobby, kOwner, 4); }
void AddMember(uint64_t lobby, uint64_t member) {
  SteamControl<void (*)(uint64_t, uint64_t, const char*)>("FakeSteam_AddMember")(lobby, member, "Friend");
}
int Dispatch(int id, const void* payload) {
  return SteamControl<int (*)(int, const void*)>("FakeSteam_Dispatch")(id, payload);
}
// The application id the running Steam answers (0: none).
void SteamAppId(uint32_t id) { SteamControl<void (*)(uint32_t)>("FakeSteam_SetAppId")(id); }

// The host's call: through entry 20 of the interface, as the host reaches Steam.
bool HostSetLobbyData(uint64_t lobby, const char* key, const char* value) {
  return reinterpret_cast<SetLobbyDataFn>(Table()[kSetLobbyData])(Matchmaking(), lobby, key, value);
}
std::string SteamLobbyData(uint64_t lobby, const char* key) {
  return reinterpret_cast<GetLobbyDataFn>(Table()[kGetLobbyData])(Matchmaking(), lobby, key);
}

// A text whose zero byte is the last byte before a page that cannot be touched.
class TextBeforeNoAccess {
 public:
  explicit TextBeforeNoAccess(const std::vector<uint8_t>& bytes) {
    block_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(block_ + kPage, kPage, PAGE_NOACCESS, &old);
    text_ = reinterpret_cast<char*>(block_ + kPage - bytes.size() - 1);
    std::memcpy(text_, bytes.data(), bytes.size());
    text_[bytes.size()] = 0;
  }
  ~TextBeforeNoAccess() { VirtualFree(block_, 0, MEM_RELEASE); }
  const char* Text() const { return text_; }

 private:
  static constexpr size_t kPage = 4096;
  uint8_t* block_ = nullptr;
  char* text_ = nullptr;
};

using Bytes = std::vector<uint8_t>;

Bytes SessionBytes(uint32_t at, size_t n) { return Bytes(g_session + at, g_session + at + n); }
void SetSession(uint32_t at, const Bytes& bytes) { std::memcpy(g_session + at, bytes.data(), bytes.size()); }

// Callback payloads as Steam lays them out.
struct JoinRequested {
  uint64_t lobby;
  uint64_t friendId;
};
struct LobbyEnter {
  uint64_t lobby;
  uint32_t permissions;
  uint32_t blocked;
  uint32_t response;
  uint32_t pad;
};
struct LobbyDataUpdate {
  uint64_t lobby;
  uint64_t member;
  uint8_t success;
  uint8_t pad[7];
};
struct LobbyCreated {
  uint32_t result;
  uint32_t pad;
  uint64_t lobby;
};
static_assert(sizeof(JoinRequested) == 16 && sizeof(LobbyEnter) == 24 && sizeof(LobbyDataUpdate) == 24 &&
              sizeof(LobbyCreated) == 16);

void* g_stockEntry = nullptr;

void StartJoinFix() {
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
  Frame_Preparer();
  ASSERT_TRUE(Journal_Ouvrir(LogPath().c_str()));
  WriteStockIdentity();
  WriteHostU32(kSessionPtr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_session)));
  ASSERT_NE(LoadLibraryW(WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
  g_stockEntry = Table()[kSetLobbyData];
  g_steamSetLobbyData = reinterpret_cast<SetLobbyDataFn>(g_stockEntry);
  Table()[kSetLobbyData] = reinterpret_cast<void*>(&PreviousHook);
  JoinFix_Sources({&Now, &Pressed, &Front, &Beep});
  JoinFix_Demarrer();
  ASSERT_TRUE(WaitUntil([] { return Logged("JoinFix reglages inviteretry/copykey"); }, kGenerousWaitMs)) << Log();
}

class JoinFixModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartJoinFix();
    window_ = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  }

  void SetUp() override {
    g_now += 1000000;
    g_pressed = false;
    g_front = window_;
    g_beeps.clear();
    g_previous = {};
    std::memset(g_session, 0, sizeof g_session);
    mark_ = Log().size();
  }

  // The log lines written since the test began.
  std::string Since() const { return Log().substr(mark_); }

  // Steps the clock and runs the tick.
  static void TickAt(uint32_t now) {
    g_now = now;
    JoinFix_Tic();
  }

  static HWND window_;
  size_t mark_ = 0;
};
HWND JoinFixModule::window_ = nullptr;

TEST_F(JoinFixModule, EntryTwentyIsHookedInFrontOfThePreviousEntry) {
  for (const char* line : {"debut 1\\.0 0 0 0", "pret keyfix 1 0 0", "reglages inviteretry/copykey 1 118 0"}) {
    EXPECT_TRUE(Logged(std::string(R"(t=\d+ JoinFix )") + line + R"(\r?\n)")) << line << "\n" << Log();
  }
  EXPECT_EQ(Table()[kSetLobbyData], reinterpret_cast<void*>(&JoinFix_SetLobbyData));
  constexpr uint64_t kLobby = 0x0186000000002020ull;
  AddLobby(kLobby);
  const char* value = "Room";
  EXPECT_TRUE(HostSetLobbyData(kLobby, "name", value));
  EXPECT_EQ(g_previous.calls, 1);
  EXPECT_EQ(g_previous.self, Matchmaking());
  EXPECT_EQ(g_previous.lobby, kLobby);
  EXPECT_STREQ(g_previous.key, "name");
  EXPECT_EQ(g_previous.value, value) << "another key's value goes on as the host gave it";
  EXPECT_EQ(SteamLobbyData(kLobby, "name"), "Room");
  EXPECT_EQ(SteamControl<int (*)()>("FakeSteam_WrongSlotCalls")(), 0);
}

TEST_F(JoinFixModule, ASeedStoppingAtAZeroBeforeANoAccessPageIsRepairedInTheSessionAndInWhatSteamStores) {
  constexpr uint64_t kLobby = 0x0186000000003030ull;
  AddLobby(kLobby);
  const Bytes seed = {0x11, 0x22, 0, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0};
  Bytes repaired = seed;
  for (size_t i : {2, 9, 15}) repaired[i] = kRepair[i];
  SetSession(kSeedAt, seed);
  const Bytes sig = {1, 2, 3, 4, 5, 6, 7, 8};
  SetSession(kSigAt, sig);
  const TextBeforeNoAccess host({0x11, 0x22});
  EXPECT_TRUE(HostSetLobbyData(kLobby, "cryptSeed", host.Text()));
  EXPECT_EQ(SessionBytes(kSeedAt, 16), repaired);
  EXPECT_EQ(SessionBytes(kSigAt, 8), sig) << "the other field is left alone";
  EXPECT_NE(g_previous.value, host.Text());
  EXPECT_EQ(g_previous.valueBytes, std::string(repaired.begin(), repaired.end()));
  EXPECT_EQ(SteamLobbyData(kLobby, "cryptSeed"), std::string(repaired.begin(), repaired.end()));
  EXPECT_EQ(std::string(host.Text()), "\x11\x22") << "the host's text is not written";
  EXPECT_TRUE(std::regex_search(Since(), std::regex(R"(JoinFix keyfix_corrige cle\(1=seed,2=sig\)/octets 1 3 0\r?\n)")))
      << Since();
}

TEST_F(JoinFixModule, KeyValuesPassOnUnchangedUnlessTheyAgreeWithAFieldHoldingZeros) {
  constexpr uint64_t kLobby = 0x0186000000004040ull;
  AddLobby(kLobby);
  const Bytes noZero = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Bytes zeros = {0x11, 0x22, 0, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const Bytes sig = {0x51, 0, 0x52, 0x53, 0x54, 0x55, 0x56, 0};
  Bytes sigRepaired = sig;
  sigRepaired[1] = kRepair[1];
  sigRepaired[7] = kRepair[7];
  struct Case {
    const char* name;
    const char* key;
    Bytes seed;
    Bytes sig;
    Bytes value;
    bool nullValue;
    bool nullSession;
    bool repaired;
    std::string line;  // the one line it logs, empty for none
  };
  const Case cases[] = {
      {"seed without zero bytes", "cryptSeed", noZero, sig, noZero, false, false, false, ""},
      {"value differing from the seed", "cryptSeed", zeros, sig, {0x11, 0x99}, false, false, false,
       "keyfix_valeur_differente cle(1=seed,2=sig) 1 0 0"},
      {"eight-byte key stopping at its zero", "sigKey", zeros, sig, {0x51}, false, false, true,
       "keyfix_corrige cle(1=seed,2=sig)/octets 2 2 0"},
      {"value differing from the key", "sigKey", zeros, sig, {0x52}, false, false, false,
       "keyfix_valeur_differente cle(1=seed,2=sig) 2 0 0"},
      {"null key", nullptr, zeros, sig, {0x11, 0x22}, false, false, false, ""},
      {"null value", "cryptSeed", zeros, sig, {}, true, false, false, ""},
      {"null session", "cryptSeed", zeros, sig, {0x11, 0x22}, false, true, false, ""},
      {"another key", "cryptSeedX", zeros, sig, {0x11, 0x22}, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSession(kSeedAt, c.seed);
    SetSession(kSigAt, c.sig);
    WriteHostU32(kSessionPtr, c.nullSession ? 0 : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_session)));
    const TextBeforeNoAccess host(c.value);
    const char* value = c.nullValue ? nullptr : host.Text();
    const size_t before = Log().size();
    g_previous = {};
    HostSetLobbyData(kLobby, c.key, value);
    const std::string lines = Log().substr(before);
    EXPECT_EQ(g_previous.calls, 1);
    EXPECT_EQ(g_previous.key, c.key);
    EXPECT_EQ(g_previous.value == value, !c.repaired);
    if (c.repaired) {
      EXPECT_EQ(g_previous.valueBytes, std::string(sigRepaired.begin(), sigRepaired.end()));
    }
    EXPECT_EQ(SessionBytes(kSeedAt, 16), c.seed);
    EXPECT_EQ(SessionBytes(kSigAt, 8), c.repaired ? sigRepaired : c.sig);
    EXPECT_EQ(Count(lines, "JoinFix "), c.line.empty() ? 0u : 1u) << lines;
    if (!c.line.empty()) {
      EXPECT_NE(lines.find("JoinFix " + c.line), std::string::npos) << lines;
    }
  }
  WriteHostU32(kSessionPtr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_session)));
}

TEST_F(JoinFixModule, AnUnansweredInvitationIsAskedForAt3To15SecondsAndGivenUpAt18) {
  constexpr uint64_t kLobby = 0x0186000000005050ull;
  AddLobby(kLobby);
  const uint32_t invited = g_now;
  const JoinRequested request{kLobby, kOwner};
  ASSERT_EQ(Dispatch(333, &request), 1);
  std::vector<uint32_t> requests;
  std::vector<uint32_t> abandons;
  for (uint32_t elapsed = 0; elapsed <= 24000; elapsed += 250) {
    const size_t before = Log().size();
    TickAt(invited + elapsed);
    const std::string lines = Log().substr(before);
    if (lines.find("JoinFix invitation_relance n/ok") != std::string::npos) requests.push_back(elapsed);
    if (lines.find("JoinFix invitation_abandon relances 5 0 0") != std::string::npos) abandons.push_back(elapsed);
  }
  EXPECT_EQ(requests, (std::vector<uint32_t>{3000, 6000, 9000, 12000, 15000}));
  EXPECT_EQ(abandons, std::vector<uint32_t>{18000});
  const std::string lines = Since();
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(Count(lines, "invitation_relance n/ok " + std::to_string(n) + " 1 0"), 1u) << n << "\n" << lines;
  }
}

TEST_F(JoinFixModule, DataForTheInvitationDropsItWithItsLineAndASuccessfulEnterDropsItSilently) {
  constexpr uint64_t kLobby = 0x0186000000006060ull;
  AddLobby(kLobby);
  const JoinRequested request{kLobby, kOwner};
  Dispatch(333, &request);
  const uint32_t invited = g_now;
  TickAt(invited + 3000);
  TickAt(invited + 6000);
  const LobbyDataUpdate other{0x0186000000006061ull, 0, 1, {}};
  Dispatch(505, &other);
  const LobbyDataUpdate own{kLobby, kLobby, 1, {}};
  Dispatch(505, &own);
  TickAt(invited + 9000);
  TickAt(invited + 12000);
  std::string lines = Since();
  EXPECT_EQ(Count(lines, "invitation_relance"), 2u) << lines;
  EXPECT_EQ(Count(lines, "JoinFix invitation_donnees_recues relances 2 0 0"), 1u) << lines;

  Dispatch(333, &request);
  const uint32_t again = g_now;
  const LobbyEnter entered{kLobby, 0, 0, 1, 0};
  const size_t before = Log().size();
  Dispatch(504, &entered);
  TickAt(again + 3000);
  Dispatch(505, &own);
  EXPECT_EQ(Log().substr(before), "") << "dropped without a line";
}

// A failed update brought no data: the invitation keeps waiting, its requests go on at
// 6, 9 s, and the data that comes then drops it with its count.
TEST_F(JoinFixModule, AFailedDataUpdateForTheInvitationKeepsItWaitingAndAskedFor) {
  constexpr uint64_t kLobby = 0x0186000000006161ull;
  AddLobby(kLobby);
  const JoinRequested request{kLobby, kOwner};
  Dispatch(333, &request);
  const uint32_t invited = g_now;
  TickAt(invited + 3000);
  const LobbyDataUpdate failed{kLobby, kLobby, 0, {}};
  Dispatch(505, &failed);
  EXPECT_EQ(Count(Since(), "JoinFix invitation_donnees_echouees relances 1 0 0"), 1u) << Since();
  TickAt(invited + 6000);
  TickAt(invited + 9000);
  const LobbyDataUpdate own{kLobby, kLobby, 1, {}};
  Dispatch(505, &own);
  TickAt(invited + 12000);
  const std::string lines = Since();
  EXPECT_EQ(Count(lines, "invitation_relance"), 3u) << lines;
  EXPECT_EQ(Count(lines, "JoinFix invitation_donnees_recues relances 3 0 0"), 1u) << lines;
  EXPECT_EQ(Count(lines, "invitation_donnees_echouees"), 1u) << lines;
}

TEST_F(JoinFixModule, ASecondJoinRequestReplacesTheWaitingOne) {
  constexpr uint64_t kKnown = 0x0186000000007070ull;
  constexpr uint64_t kUnknown = 0x0186000000007071ull;  // Steam answers false for it
  AddLobby(kKnown);
  const JoinRequested first{kKnown, kOwner};
  Dispatch(333, &first);
  const uint32_t invited = g_now;
  TickAt(invited + 3000);
  TickAt(invited + 4000);
  const JoinRequested second{kUnknown, kOwner};
  Dispatch(333, &second);
  TickAt(invited + 6000);
  TickAt(invited + 7000);
  const std::string lines = Since();
  EXPECT_NE(lines.find("invitation_relance n/ok 1 1 0"), std::string::npos) << lines;
  EXPECT_NE(lines.find("invitation_relance n/ok 1 0 0"), std::string::npos) << "counted anew for the second" << lines;
  EXPECT_EQ(Count(lines, "invitation_relance"), 2u) << lines;
  const LobbyDataUpdate own{kUnknown, kUnknown, 1, {}};
  Dispatch(505, &own);
  EXPECT_NE(Since().find("invitation_donnees_recues relances 1 0 0"), std::string::npos) << Since();
}

class JoinFixLink : public JoinFixModule {
 protected:
  static constexpr uint64_t kLobby = 0x0186000000008080ull;

  void SetUp() override {
    JoinFixModule::SetUp();
    if (!lobbyReady_) {
      AddLobby(kLobby);
      AddMember(kLobby, kMember);
      lobbyReady_ = true;
    }
    const LobbyCreated created{1, 0, kLobby};
    Dispatch(513, &created);
    ClearClipboard();
    SteamAppId(0);
    JoinFix_Tic();  // the key seen released: the next press is an edge
  }
  void TearDown() override { SteamAppId(0); }

  static void ClearClipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
  static std::wstring ClipboardText() {
    if (!OpenClipboard(nullptr)) return L"<not opened>";
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
        text = wide;
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    return text;
  }
  // A press of the key, then its release, each seen by a tick.
  static void PressAndRelease() {
    g_pressed = true;
    JoinFix_Tic();
    g_pressed = false;
    JoinFix_Tic();
  }

  static inline bool lobbyReady_ = false;
};

TEST_F(JoinFixLink, WithTheApplicationNumberSteamGivesThePressPutsTheLinkOnTheClipboard) {
  SteamAppId(kAppId);
  g_pressed = true;
  JoinFix_Tic();
  EXPECT_EQ(ClipboardText(), L"steam://joinlobby/480/109775240917188736/76561197960265794");
  EXPECT_EQ(g_beeps, std::vector<UINT>{0x40});
  ClearClipboard();
  JoinFix_Tic();  // held: no new press
  EXPECT_EQ(ClipboardText(), L"");
  g_pressed = false;
  JoinFix_Tic();
  g_pressed = true;
  JoinFix_Tic();
  EXPECT_EQ(ClipboardText(), L"steam://joinlobby/480/109775240917188736/76561197960265794");
  EXPECT_EQ(g_beeps, (std::vector<UINT>{0x40, 0x40}));
  EXPECT_EQ(Count(Since(), "JoinFix lien_copie ok 1 0 0"), 2u) << Since();
}

// ISteamUtils' GetAppID in the running Steam's table, counting the questions and
// answering what the running Steam says.
int g_appIdQuestions = 0;
uint32_t VESK_THISCALL CountedAppId(void*) { return ++g_appIdQuestions, kAppId; }

TEST_F(JoinFixLink, ARecordedApplicationNumberIsTheLinksWithoutAskingSteam) {
  SteamAppId(kAppId);
  void** utils = *static_cast<void***>(SteamControl<void* (*)()>("SteamUtils")());
  void* const stock = utils[fake_steam::slot::kGetAppID];
  utils[fake_steam::slot::kGetAppID] = reinterpret_cast<void*>(&CountedAppId);
  g_appIdQuestions = 0;
  SetEnvironmentVariableA("VESK_TEST_STEAM_APP_ID", "2D9F4");  // 186868
  PressAndRelease();
  SetEnvironmentVariableA("VESK_TEST_STEAM_APP_ID", nullptr);
  utils[fake_steam::slot::kGetAppID] = stock;
  EXPECT_EQ(ClipboardText(), L"steam://joinlobby/186868/109775240917188736/76561197960265794");
  EXPECT_EQ(g_appIdQuestions, 0);
  EXPECT_EQ(g_beeps, std::vector<UINT>{0x40});
  EXPECT_EQ(Count(Since(), "JoinFix lien_copie ok 1 0 0"), 1u) << Since();
}

TEST_F(JoinFixLink, WithNoApplicationNumberFromTheBuildOrSteamThePressOnlyBeeps) {
  PressAndRelease();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(g_beeps, std::vector<UINT>{0x10});
  EXPECT_EQ(Count(Since(), "JoinFix lien_copie ok 0 0 0"), 1u) << Since();
}

TEST_F(JoinFixLink, AnotherWindowInFrontGetsNothing) {
  SteamAppId(kAppId);
  g_front = GetDesktopWindow();
  DWORD process = 0;
  GetWindowThreadProcessId(g_front, &process);
  ASSERT_NE(process, GetCurrentProcessId()) << "the desktop window stands for another program's";
  PressAndRelease();
  g_front = nullptr;
  PressAndRelease();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(g_beeps.empty());
  EXPECT_EQ(Count(Since(), "JoinFix lien"), 0u) << Since();
}

TEST_F(JoinFixLink, ALobbyWithoutMembersHasNoLink) {
  SteamAppId(kAppId);
  constexpr uint64_t kEmpty = 0x0186000000009090ull;
  AddLobby(kEmpty);
  const LobbyEnter entered{kEmpty, 0, 0, 1, 0};
  Dispatch(504, &entered);
  PressAndRelease();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(g_beeps, std::vector<UINT>{0x10});
  EXPECT_EQ(Count(Since(), "JoinFix lien_pas_de_salon 0 0 0"), 1u) << Since();
}

}  // namespace
}  // namespace vesk::test::joinfix
