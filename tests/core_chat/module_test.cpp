// The LobbyChat module's objects linked into the fake host and started once, as the
// frame starts it, with the in-process fake steam_api.dll, the system's dinput8.dll and
// real Direct3D 9 devices (wine's, under Xvfb). The clock is the test's; the host's
// lobby screen, lobby object, pads, input bytes and message list are the test's too.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>
#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "core/frame/frame.h"
#include "core/lobby/chat/lobby_chat.h"
#include "testsupport/fake_host.h"
#include "testsupport/tests_end.h"

namespace vesk::test::chat {
namespace {

// Host sites the module relies on, as offsets from the image base.
constexpr uint32_t kChatListSlot = 0xC0F640;
// PrepareHost points each slot at its stock address and plants a jump there to the test's routine,
// so a call through an unchanged slot lands in StockList or StockScreen.
constexpr uint32_t kChatListStock = 0x6F68F0;
constexpr uint32_t kLobbyScreenSlot = 0xC0F9F0;
constexpr uint32_t kLobbyScreenStock = 0x706F80;
// PrepareHost writes a push imm32 (0x68) here whose operand is kHostLineFormat's address; the
// first test reads that operand at kLineFormat + 1.
constexpr uint32_t kLineFormat = 0x6F6D64;
constexpr uint32_t kHostLineFormat = 0xC0F554;
constexpr uint32_t kMessageList = 0xF81AD8;
constexpr uint32_t kMessageListAdd = 0x5571A0;
// Eight host input bytes that read 0x01 while the box is open and until 400 ms after it closes,
// then return to kHeldBefore.
constexpr uint32_t kInputHold = 0xF8A840;
// Start is bit 0x100 of pad 2's word at kPads + 2 * kPadStride.
constexpr uint32_t kPads = 0x2057928;
constexpr uint32_t kPadStride = 0x2C;
constexpr uint32_t kStart = 0x100;
// Holds g_lobby's address; EnterLobby writes the lobby id at its offset 0xB0, and a zero id there
// drops a typed line.
constexpr uint32_t kLobbyPtr = 0x20924BC;
// The callback id dispatched to the fake Steam, and the slot ChatEntry calls in the matchmaking
// interface's method table.
constexpr int kLobbyChatMessage = 507;
constexpr int kGetLobbyChatEntry = 27;
// Slot indices in the COM method tables of IDirect3DDevice9 (Present) and IDirectInputDevice8W
// (GetDeviceState).
constexpr size_t kPresentSlot = 17;
constexpr size_t kGetDeviceStateSlot = 9;

// kSender owns every lobby added here and is the member named Ann in one test; kStranger has no
// persona and is shown as "?".
constexpr uint64_t kSender = 0x0110000100000077ull;
constexpr uint64_t kStranger = 0x0110000100000078ull;
// Distinct bytes, so the host's own values are told apart from the 0x01 hold after it ends.
const std::vector<uint8_t> kHeldBefore = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// The module reads time only through Now, registered in StartOnce, so each test sets the clock
// itself.
uint32_t g_now = 1000001;
uint32_t Now() { return g_now; }

// The lobby screen object handed to the screen routine; SetUp zeroes it, and its byte 0x90 must be
// 0 for Enter to open the box.
alignas(16) uint8_t g_screen[0x3A20];
alignas(16) uint8_t g_lobby[0xC0];

// The journal is opened once in StartOnce; tests search it with regexes, and Since limits that to
// lines written during the current test.
std::string LogPath() { return (std::filesystem::temp_directory_path() / "core_chat_test.log").string(); }
std::string Log() { return ReadFileText(LogPath()); }
bool Logged(const std::string& pattern) { return std::regex_search(Log(), std::regex(pattern)); }

template <typename F>
F SteamControl(const char* name) {
  // GetProcAddress on the loaded fake steam_api.dll gives null for an export it lacks.
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA("steam_api.dll"), name));
}
void* Matchmaking() { return SteamControl<void* (*)()>("SteamMatchmaking")(); }

// What reached the host's routines behind the slots, and its message list.
struct HostSeen {
  int listCalls = 0;
  int screenCalls = 0;
  uintptr_t screenObject = 0;
  int adds = 0;
  uintptr_t list = 0;
  std::vector<uint8_t> record;
  std::u16string line;
};
HostSeen g_host;

uintptr_t StockList(uintptr_t) { return ++g_host.listCalls; }
uintptr_t StockScreen(uintptr_t screen) {
  g_host.screenObject = screen;
  return ++g_host.screenCalls;
}
bool PlantedAdd(uintptr_t list, uintptr_t record, uintptr_t line) {
  ++g_host.adds;
  g_host.list = list;
  // Copies 36 bytes of the record and the zero-terminated UTF-16 line, so both pointers must be
  // valid during the call.
  g_host.record.assign(reinterpret_cast<const uint8_t*>(record), reinterpret_cast<const uint8_t*>(record) + 36);
  g_host.line = reinterpret_cast<const char16_t*>(line);
  return true;
}

// mov rax, imm64; jmp rax
void PlantJump(uint32_t offset, const void* target) {
  // 0x48 0xB8, then the 8 address bytes low first, then 0xFF 0xE0: 12 bytes written at the offset.
  std::vector<uint8_t> code = {0x48, 0xB8};
  const auto address = reinterpret_cast<uint64_t>(target);
  for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(address >> (8 * i)));
  code.insert(code.end(), {0xFF, 0xE0});
  WriteHostCode(offset, code);
}

// The host slots hold 32-bit addresses, so the pointer is cut to its low 32 bits.
uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Host(offset))); }

// The host's frame on the lobby screen: both class-table slots called, as the host calls
// them while the screen shows its message list.
void LobbyFrame() {
  using Routine = uintptr_t (*)(uintptr_t);
  // Each slot is read at call time, so whatever the module put there runs: the screen routine gets
  // g_screen and the list routine 0.
  reinterpret_cast<Routine>(static_cast<uintptr_t>(ReadHostU32(kLobbyScreenSlot)))(reinterpret_cast<uintptr_t>(g_screen));
  reinterpret_cast<Routine>(static_cast<uintptr_t>(ReadHostU32(kChatListSlot)))(0);
}

void SetStart(bool down) {
  // Only the Start bit changes; the other bits in the word are kept.
  const uint32_t word = ReadHostU32(kPads + 2 * kPadStride);
  WriteHostU32(kPads + 2 * kPadStride, down ? (word | kStart) : (word & ~kStart));
}

void TickAt(uint32_t now) {
  // The tick runs with the clock at now, since LobbyChat_Tic reads it through Now.
  g_now = now;
  LobbyChat_Tic();
}

// A Direct3D 9 Present hook placed before the module's: it reads the back buffer it is
// handed, then presents.
test::BackBuffer g_captured;
// Declared first so that g_foreign can take its address.
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
DeviceSlotHooks g_foreign(kPresentSlot, reinterpret_cast<uintptr_t>(&ForeignPresent));
HRESULT STDMETHODCALLTYPE ForeignPresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  // The tests find the open box in this capture, so it already holds what the module drew before
  // this hook ran.
  ReadBackBuffer(device, &g_captured);
  using Present = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
  // Previous gives the slot's earlier method for this device's table, so the real Present still
  // runs.
  return reinterpret_cast<Present>(g_foreign.Previous(device))(device, source, destination, window, dirty);
}

// A method placed in slot 9 of the keyboard class before the module: the state reads 0xAA.
HRESULT STDMETHODCALLTYPE ForeignState(IDirectInputDevice8W*, DWORD size, void* data) {
  // Fills whatever size the caller asks with 0xAA, so a read that reaches this method is told
  // apart from the zeros the module gives.
  std::memset(data, 0xAA, size);
  return DI_OK;
}

// The window the game types into, with its own procedure: what reaches it.
std::vector<UINT> g_received;
LRESULT CALLBACK GameWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
  // Only key and character messages are recorded and eaten; the rest go to DefWindowProcW so the
  // window can be created and run.
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_CHAR) {
    g_received.push_back(message);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// Devices, the keyboard and the window live for the whole run and are released by g_released at
// the tests' end.
struct Process {
  std::unique_ptr<TestDevice> first;
  std::unique_ptr<TestDevice> second;
  IDirectInput8W* directInput = nullptr;
  IDirectInputDevice8W* keyboard = nullptr;
  HWND window = nullptr;
};
Process g_process;

// The box's texture holds its device, so it goes first.
const auto* const g_released = AtTheTestsEnd([] {
  LobbyChat_LibererTexturePourTest();
  g_process.second.reset();
  g_process.first.reset();
});

void PrepareKeyboard() {
  ASSERT_TRUE(SUCCEEDED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                           reinterpret_cast<void**>(&g_process.directInput), nullptr)));
  ASSERT_TRUE(SUCCEEDED(g_process.directInput->CreateDevice(GUID_SysKeyboard, &g_process.keyboard, nullptr)));
  // A COM object's first pointer-sized word is its method table, so writing slot 9 changes
  // GetDeviceState for every object sharing that table.
  auto* table = *reinterpret_cast<uintptr_t**>(g_process.keyboard);
  DWORD old = 0;
  // Method tables are usually read-only; protection is lifted for the one write and then restored.
  ASSERT_TRUE(VirtualProtect(&table[kGetDeviceStateSlot], sizeof *table, PAGE_EXECUTE_READWRITE, &old));
  table[kGetDeviceStateSlot] = reinterpret_cast<uintptr_t>(&ForeignState);
  VirtualProtect(&table[kGetDeviceStateSlot], sizeof *table, old, &old);
}

void PrepareHost() {
  // The slots start at their stock addresses, so the first test can see that the module replaced
  // them and saved these as lc_chat_original and lc_lobby_original.
  WriteHostU32(kChatListSlot, HostAddress(kChatListStock));
  WriteHostU32(kLobbyScreenSlot, HostAddress(kLobbyScreenStock));
  PlantJump(kChatListStock, reinterpret_cast<const void*>(&StockList));
  PlantJump(kLobbyScreenStock, reinterpret_cast<const void*>(&StockScreen));
  PlantJump(kMessageListAdd, reinterpret_cast<const void*>(&PlantedAdd));
  // push imm32 with kHostLineFormat's address, the instruction whose operand the first test reads
  // back as "%ls%ls".
  std::vector<uint8_t> push = {0x68};
  const uint32_t format = HostAddress(kHostLineFormat);
  for (int i = 0; i < 4; ++i) push.push_back(static_cast<uint8_t>(format >> (8 * i)));
  WriteHostCode(kLineFormat, push);
  WriteHost(kInputHold, kHeldBefore);
  WriteHostU32(kLobbyPtr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_lobby)));
}

void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
    Frame_Preparer();
    ASSERT_TRUE(Journal_Ouvrir(LogPath().c_str()));
    PrepareHost();
    // The fake Steam, the keyboard patch and the foreign Present hook are all in place before
    // LobbyChat_Demarrer, so the module starts over them.
    ASSERT_NE(LoadLibraryW(WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
    PrepareKeyboard();
    g_process.first = std::make_unique<TestDevice>(960, 540);
    ASSERT_NE(g_process.first->device, nullptr);
    ASSERT_EQ(g_foreign.Hook(g_process.first->device), DeviceSlotHooks::Outcome::Placed);

    LobbyChat_Horloge(&Now);
    LobbyChat_Demarrer();
    // The keyboard step's journal line can appear after the call returns, so the test waits for it
    // with a generous limit.
    ASSERT_TRUE(WaitUntil([] { return Logged("LobbyChat clavier_directinput"); }, kGenerousWaitMs)) << Log();

    const WNDCLASSW windowClass{0, &GameWindow, 0, 0, GetModuleHandleW(nullptr), nullptr, nullptr, nullptr, nullptr,
                                L"ChatGameWindow"};
    RegisterClassW(&windowClass);
    // An 8 by 8 popup whose procedure, GameWindow, records what reaches the game.
    g_process.window = CreateWindowExW(0, L"ChatGameWindow", L"game", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    // Made through IDirect3D9::CreateDevice after the module: its Present and the
    // message hook on this thread come from there.
    g_process.second = std::make_unique<TestDevice>(1280, 540);
    ASSERT_NE(g_process.second->device, nullptr);
  });
}

class LobbyChatModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartOnce(); }

  void SetUp() override {
    ASSERT_FALSE(HasFatalFailure());
    // The clock moves on, an open box is closed with Escape and Start is released; ticks 20 s
    // later then 1 ms later let the hold and reopen delays run out before the screen, host record
    // and journal mark are reset.
    g_now += 20000;
    if (LobbyChat_Ouverte()) Key(WM_KEYDOWN, VK_ESCAPE);
    SetStart(false);
    TickAt(g_now + 20000);
    TickAt(g_now + 1);
    std::memset(g_screen, 0, sizeof g_screen);
    g_host = {};
    mark_ = Log().size();
  }

  std::string Since() const { return Log().substr(mark_); }
  bool LoggedSince(const std::string& pattern) const { return std::regex_search(Since(), std::regex(pattern)); }

  // A key message taken off the game window's queue; what the game gets (WM_NULL: swallowed).
  static UINT Key(UINT message, WPARAM key, bool repeat = false) {
    // Bit 30 of lParam is the previous key state, set here for a repeat.
    MSG m{g_process.window, message, key, repeat ? (LPARAM{1} << 30) : 0, 0, {}};
    // The module's message hook is called directly, as for a message being removed from the queue;
    // a message it swallows comes back as WM_NULL.
    LobbyChat_Clavier(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&m));
    return m.message;
  }
  static void Type(const std::u16string& text) {
    // Each UTF-16 unit goes as its own WM_CHAR.
    for (char16_t unit : text) Key(WM_CHAR, unit);
  }

  // At `now`, on the lobby screen.
  static void InLobbyAt(uint32_t now) {
    g_now = now;
    // Running the lobby frame records the lobby screen as seen at now.
    LobbyFrame();
  }

  // Start pressed at `now`, then held until it settles 150 ms later (ticks on the lobby
  // screen); released after.
  static void PressStart(uint32_t now) {
    // Pressed at now and still held at now + 149; the tick at now + 150 is when the press settles,
    // then Start is released and ticked once more.
    InLobbyAt(now);
    SetStart(true);
    TickAt(now);
    InLobbyAt(now + 149);
    TickAt(now + 149);
    InLobbyAt(now + 150);
    TickAt(now + 150);
    SetStart(false);
    TickAt(now + 150);
  }

  static uint64_t EnterLobby(uint64_t lobby) {
    // Registers the lobby with kSender at the fake Steam and writes its id into the host lobby
    // object at 0xB0.
    SteamControl<void (*)(uint64_t, uint64_t, int)>("FakeSteam_AddLobby")(lobby, kSender, 4);
    std::memcpy(g_lobby + 0xB0, &lobby, sizeof lobby);
    return lobby;
  }

  static std::string ChatEntry(uint64_t lobby, int index) {
    using Get = int (*)(void*, uint64_t, int, uint64_t*, void*, int, int*);
    char body[4096] = {};
    uint64_t user = 0;
    int type = 0;
    // Calls slot 27 of the matchmaking interface; a result of 0 or less gives an empty string, and
    // a positive length includes the body's trailing zero byte.
    const int n = reinterpret_cast<Get>((*static_cast<void***>(Matchmaking()))[kGetLobbyChatEntry])(
        Matchmaking(), lobby, index, &user, body, sizeof body, &type);
    return std::string(body, n > 0 ? n : 0);
  }

  size_t mark_ = 0;
};

TEST_F(LobbyChatModule, StartsAndTakesBothSlotsTheLineFormatSteamAndTheKeyboard) {
  for (const char* line : {"debut 1\\.1 0 0 0", "menus \\(1=ok, 0=deja pris ou game\\.exe inattendu\\) 1 0 0",
                           "format_lignes 1 0 0", "reception_steam 1 0 0", "clavier_directinput \\(vtables\\) [12] 0 0",
                           "affichage 1 0 0", "clavier_fenetre 1 0 0"}) {
    // Each step is logged as a name and three numbers after "t=<digits> LobbyChat "; the keyboard
    // step accepts 1 or 2.
    EXPECT_TRUE(Logged(std::string(R"(t=\d+ LobbyChat )") + line + R"(\r?\n)")) << line << "\n" << Log();
  }
  EXPECT_NE(ReadHostU32(kChatListSlot), HostAddress(kChatListStock));
  EXPECT_NE(ReadHostU32(kLobbyScreenSlot), HostAddress(kLobbyScreenStock));
  EXPECT_EQ(lc_chat_original, HostAddress(kChatListStock));
  EXPECT_EQ(lc_lobby_original, HostAddress(kLobbyScreenStock));
  // The push operand no longer points at the host's format; it points at a wide "%ls%ls".
  EXPECT_NE(ReadHostU32(kLineFormat + 1), HostAddress(kHostLineFormat));
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(ReadHostU32(kLineFormat + 1))), L"%ls%ls");
  LobbyFrame();
  EXPECT_EQ(g_host.listCalls, 1) << "the entries go on into the host's routines";
  EXPECT_EQ(g_host.screenCalls, 1);
  EXPECT_EQ(g_host.screenObject, reinterpret_cast<uintptr_t>(g_screen));
}

TEST_F(LobbyChatModule, EnterOpensAndIsSwallowedOnlyOnTheLobbyScreenWithItsFieldsAtZero) {
  InLobbyAt(g_now);
  // A nonzero field at 0x90 of the screen keeps Enter passing through to the game.
  g_screen[0x90] = 1;
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_KEYDOWN)) << "a field not at zero";
  EXPECT_FALSE(LobbyChat_Ouverte());
  g_screen[0x90] = 0;
  InLobbyAt(g_now + 1000);
  // The screen was last seen at +1000; 301 ms after that, Enter is no longer taken.
  g_now += 301;
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_KEYDOWN)) << "the lobby screen seen 301 ms ago";
  InLobbyAt(g_now);
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN, true), static_cast<UINT>(WM_KEYDOWN)) << "a repeat";
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  EXPECT_TRUE(LobbyChat_Ouverte());
  EXPECT_TRUE(LoggedSince(R"(LobbyChat saisie_ouverte \(1=entree,2=start\) 1 0 0)")) << Since();
  // The hold bytes read 0x01 at once, without waiting for a tick.
  EXPECT_EQ(ReadHost(kInputHold, 8), std::vector<uint8_t>(8, 0x01)) << "held at once";
}

TEST_F(LobbyChatModule, StartWithin600MsOfEnterNeitherOpensNorCancels) {
  // Both times are stamped odd, so the press is measured 598 or 600 ms from Enter.
  g_now |= 1;
  // Enter while the box cannot open (the screen not seen lately) is noted all the same.
  const uint32_t enter = g_now;
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_KEYDOWN));
  PressStart(enter + 598);
  EXPECT_FALSE(LobbyChat_Ouverte()) << "598 ms: does not open";
  PressStart(enter + 600);
  EXPECT_TRUE(LobbyChat_Ouverte()) << "600 ms: opens";
  EXPECT_TRUE(LoggedSince(R"(saisie_ouverte \(1=entree,2=start\) 2 0 0)")) << Since();

  Key(WM_KEYDOWN, VK_ESCAPE);
  // Reopening needs 500 ms after a close, so the next opening is at least 501 ms later, with an
  // odd stamp.
  InLobbyAt((g_now + 501) | 1);
  const uint32_t opened = g_now;
  ASSERT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  PressStart(opened + 598);  // settles with the box open 748 ms and empty
  EXPECT_TRUE(LobbyChat_Ouverte()) << "598 ms: does not cancel";
  PressStart(opened + 600);
  EXPECT_FALSE(LobbyChat_Ouverte()) << "600 ms: cancels the empty box";
  EXPECT_TRUE(LoggedSince(R"(saisie_fermee \(1=annulee,3=fenetre_partie\) 1 0 0)")) << Since();
}

TEST_F(LobbyChatModule, StartClosesAnEmptyBoxOpenedAtLeast301MsAgoNeverOneWithText) {
  PressStart(g_now);
  ASSERT_TRUE(LobbyChat_Ouverte());
  const uint32_t opened = g_now;  // the tick that opened it
  PressStart(opened + 150);        // settles 300 ms after opening
  EXPECT_TRUE(LobbyChat_Ouverte());
  // One more millisecond puts the settle 301 ms after opening, and the empty box closes.
  PressStart(opened + 151);
  EXPECT_FALSE(LobbyChat_Ouverte());

  InLobbyAt(g_now + 1000);
  PressStart(g_now);
  ASSERT_TRUE(LobbyChat_Ouverte());
  Type(u"x");
  // With text in it, Start leaves the box open even 2000 ms later.
  PressStart(g_now + 2000);
  EXPECT_TRUE(LobbyChat_Ouverte()) << "a line with text stays";
}

TEST_F(LobbyChatModule, EnterSendsOnlyFrom301MsAfterOpeningAndAnEmptyLineClosesWithoutSending) {
  const uint64_t lobby = EnterLobby(0x0186000000005151ull);
  InLobbyAt(g_now);
  const uint32_t opened = g_now;
  ASSERT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  g_now = opened + 300;
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  EXPECT_TRUE(LobbyChat_Ouverte()) << "300 ms: nothing";
  g_now = opened + 301;
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  EXPECT_FALSE(LobbyChat_Ouverte()) << "301 ms on an empty line: closed";
  // A tick runs anything queued to send; nothing is.
  TickAt(g_now);
  EXPECT_EQ(ChatEntry(lobby, 0), "") << "nothing sent";
  EXPECT_FALSE(LoggedSince("envoi")) << Since();
  EXPECT_TRUE(LoggedSince(R"(saisie_fermee \(1=annulee,3=fenetre_partie\) 1 0 0)")) << Since();
}

TEST_F(LobbyChatModule, ATypedLineIsSentAsPrefixUtf8AndAZeroOnTheNextTickAndNotAddedLocally) {
  const uint64_t lobby = EnterLobby(0x0186000000006161ull);
  InLobbyAt(g_now);
  ASSERT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  Type(u"h\u00E9");
  InLobbyAt(g_now + 301);
  Key(WM_KEYDOWN, VK_RETURN);
  EXPECT_EQ(ChatEntry(lobby, 0), "") << "sent on the tick, not from the window's thread";
  TickAt(g_now);
  // 9 prefix bytes, 'h' as 1 byte, U+00E9 as 2 and a trailing zero: 13 bytes.
  EXPECT_EQ(ChatEntry(lobby, 0), std::string("VeskCHAT3h\xC3\xA9\0", 13));
  EXPECT_TRUE(LoggedSince(R"(LobbyChat envoi \(1=ok\) 1 0 0)")) << Since();

  InLobbyAt(g_now + 1000);
  ASSERT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  // 121 euro signs typed; 120 are kept, each 3 bytes in UTF-8, so 9 + 360 + 1 = 370 bytes.
  Type(std::u16string(121, u'\u20AC'));
  InLobbyAt(g_now + 301);
  Key(WM_KEYDOWN, VK_RETURN);
  TickAt(g_now);
  std::string euros;
  for (int i = 0; i < 120; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(ChatEntry(lobby, 1), "VeskCHAT3" + euros + std::string(1, '\0')) << "120 units: 370 bytes";
  EXPECT_EQ(ChatEntry(lobby, 1).size(), 370u);
  // The module does not put its own sent line into the host's message list.
  EXPECT_EQ(g_host.adds, 0);
}

TEST_F(LobbyChatModule, NotInALobbyTheLineIsDropped) {
  // A zero lobby id: the typed line is dropped and the send is logged with 0.
  std::memset(g_lobby + 0xB0, 0, 8);
  InLobbyAt(g_now);
  ASSERT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  Type(u"x");
  InLobbyAt(g_now + 301);
  Key(WM_KEYDOWN, VK_RETURN);
  TickAt(g_now);
  EXPECT_TRUE(LoggedSince(R"(LobbyChat envoi \(1=ok\) 0 0 0)")) << Since();
}

TEST_F(LobbyChatModule, LeavingTheLobbyScreenClosesAfter500MsAndTheHoldEnds400MsLater) {
  InLobbyAt(g_now);
  const uint32_t lastShown = g_now;
  ASSERT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  Type(u"text");
  // 500 ms after the screen was last seen the box stays; at 501 it closes with reason 3.
  TickAt(lastShown + 500);
  EXPECT_TRUE(LobbyChat_Ouverte());
  TickAt(lastShown + 501);
  EXPECT_FALSE(LobbyChat_Ouverte());
  EXPECT_TRUE(LoggedSince(R"(saisie_fermee \(1=annulee,3=fenetre_partie\) 3 0 0)")) << Since();
  // The close is counted from lastShown + 501 with bit 0 set, as the other close stamps are.
  const uint32_t closed = (lastShown + 501) | 1;
  TickAt(closed + 399);
  EXPECT_EQ(ReadHost(kInputHold, 8), std::vector<uint8_t>(8, 0x01));
  TickAt(closed + 400);
  EXPECT_EQ(ReadHost(kInputHold, 8), kHeldBefore) << "the host's bytes come back";

  // Reopening needs 500 ms since the close.
  InLobbyAt(closed + 499);
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_KEYDOWN));
  InLobbyAt(closed + 500);
  EXPECT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  EXPECT_TRUE(LobbyChat_Ouverte());
}

// Callback 507's payload as Steam lays it out.
struct ChatMessage {
  uint64_t lobby;
  uint64_t sender;
  uint8_t type;
  uint8_t pad[3];
  uint32_t entry;
};
static_assert(sizeof(ChatMessage) == 24);

TEST_F(LobbyChatModule, ReceivedEntriesReachTheHostsMessageListAsNameColonText) {
  const uint64_t lobby = EnterLobby(0x0186000000007171ull);
  const uint64_t other = 0x0186000000007272ull;
  SteamControl<void (*)(uint64_t, uint64_t, int)>("FakeSteam_AddLobby")(other, kSender, 4);
  SteamControl<void (*)(uint64_t, uint64_t, const char*)>("FakeSteam_AddMember")(lobby, kSender, "Ann");
  const auto addChat = SteamControl<void (*)(uint64_t, uint64_t, const void*, int)>("FakeSteam_AddChat");
  const auto dispatch = SteamControl<int (*)(int, const void*)>("FakeSteam_Dispatch");
  struct Case {
    const char* what;
    uint64_t lobby;
    uint64_t sender;
    std::string body;
    std::u16string shown;  // empty: not shown
  };
  // Only a body starting with the prefix, received in the entered lobby, is shown; a sender
  // without a persona is shown as "?".
  const std::vector<Case> cases = {
      {"a member's line", lobby, kSender, std::string("VeskCHAT3hello\0", 15), u"Ann: hello"},
      {"without a persona", lobby, kStranger, std::string("VeskCHAT3yo\0", 12), u"?: yo"},
      {"another lobby", other, kSender, std::string("VeskCHAT3hello\0", 15), u""},
      {"no prefix", lobby, kSender, "hello there", u""},
      {"an empty entry", lobby, kSender, "", u""},
  };
  int entries[2] = {0, 0};
  for (const Case& c : cases) {
    g_host = {};
    // Entry indices count separately per lobby, so the payload names the entry just added to its
    // lobby.
    const int index = entries[c.lobby == other ? 1 : 0]++;
    addChat(c.lobby, c.sender, c.body.data(), static_cast<int>(c.body.size()));
    const ChatMessage payload{c.lobby, c.sender, 1, {}, static_cast<uint32_t>(index)};
    ASSERT_EQ(dispatch(kLobbyChatMessage, &payload), 1) << c.what;
    if (c.shown.empty()) {
      EXPECT_EQ(g_host.adds, 0) << c.what;
      continue;
    }
    EXPECT_EQ(g_host.adds, 1) << c.what;
    EXPECT_EQ(g_host.line, c.shown) << c.what;
    EXPECT_EQ(g_host.list, reinterpret_cast<uintptr_t>(Host(kMessageList))) << c.what;
    // The record handed to the add routine is 36 zero bytes.
    EXPECT_EQ(g_host.record, std::vector<uint8_t>(36, 0)) << c.what;
  }
  EXPECT_TRUE(LoggedSince(R"(LobbyChat recu ajoute 1 0 0)")) << Since();
  EXPECT_EQ(SteamControl<int (*)()>("FakeSteam_WrongSlotCalls")(), 0);
}

// Posts to the game window and runs its message loop until the queue is empty.
void PostAndPump(UINT message, WPARAM w, LPARAM l = 0) {
  // Posted then pumped, so the message passes through the module's hook on this thread before
  // GameWindow.
  PostMessageW(g_process.window, message, w, l);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

TEST_F(LobbyChatModule, AWindowsMessageLoopTypesIntoTheBoxAndAltF4StillReachesTheGame) {
  const uint64_t lobby = EnterLobby(0x0186000000008181ull);
  InLobbyAt(g_now);
  g_received.clear();
  PostAndPump(WM_KEYDOWN, VK_RETURN);
  ASSERT_TRUE(LobbyChat_Ouverte());
  // 119 'a's, then 0x7F and 0x01, which are not kept; 'b' is the 120th kept unit and 'c' does not
  // fit.
  for (int i = 0; i < 119; ++i) PostAndPump(WM_CHAR, 'a');
  PostAndPump(WM_CHAR, 0x7F);
  PostAndPump(WM_CHAR, 0x01);
  PostAndPump(WM_CHAR, 'b');
  PostAndPump(WM_CHAR, 'c');  // the 121st
  // Bit 29 of lParam marks Alt held; Alt+F4 still reaches the game.
  PostAndPump(WM_SYSKEYDOWN, VK_F4, LPARAM{1} << 29);
  EXPECT_EQ(g_received, std::vector<UINT>{WM_SYSKEYDOWN}) << "only Alt+F4 reached the game";
  InLobbyAt(g_now + 301);
  PostAndPump(WM_KEYDOWN, VK_RETURN);
  TickAt(g_now);
  EXPECT_EQ(ChatEntry(lobby, 0), "VeskCHAT3" + std::string(119, 'a') + "b" + std::string(1, '\0'));
}

TEST_F(LobbyChatModule, TheDirectInputKeyboardReadsZerosWhileOpenAnd400MsAfter) {
  uint8_t state[256] = {};
  const auto read = [&state] {
    std::memset(state, 0x55, sizeof state);
    EXPECT_EQ(g_process.keyboard->GetDeviceState(sizeof state, state), DI_OK);
    return std::vector<uint8_t>(state, state + sizeof state);
  };
  // With the box closed, reads reach ForeignState and read 0xAA.
  EXPECT_EQ(read(), std::vector<uint8_t>(256, 0xAA)) << "closed: the method before the module's";
  InLobbyAt(g_now);
  ASSERT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  EXPECT_EQ(read(), std::vector<uint8_t>(256, 0));
  g_now += 301;
  Key(WM_KEYDOWN, VK_ESCAPE);
  // The close is stamped odd; reads still give zeros 399 ms later and reach ForeignState again at
  // 400 ms.
  const uint32_t closed = g_now | 1;
  g_now = closed + 399;
  EXPECT_EQ(read(), std::vector<uint8_t>(256, 0));
  g_now = closed + 400;
  EXPECT_EQ(read(), std::vector<uint8_t>(256, 0xAA));
}

// Rows are width pixels apart; the top byte is masked off to leave RGB.
uint32_t PixelAt(const test::BackBuffer& back, UINT x, UINT y) { return back.pixels[y * back.width + x] & 0xFFFFFF; }

TEST_F(LobbyChatModule, TheOpenBoxIsDrawnInItsPlaceOnEveryBackBufferShape) {
  constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 64);
  constexpr uint32_t kBackground = 0x140C0E;  // RGB(20, 12, 14)
  constexpr uint32_t kBars = 0xAA2830;        // RGB(170, 40, 48)
  // Clears to dark blue and presents; ForeignPresent fills g_captured with the back buffer.
  const auto present = [&](TestDevice& device) {
    g_captured = {};
    device.device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    device.device->Present(nullptr, nullptr, nullptr, nullptr);
    return g_captured;
  };
  for (TestDevice* device : {g_process.first.get(), g_process.second.get()}) {
    const test::BackBuffer closed = present(*device);
    ASSERT_FALSE(closed.pixels.empty());
    // The box at 960 x 540: 860 x 28 from (50, 445); 160 pixels right at 1280 x 540.
    const UINT left = closed.width == 1280 ? 210 : 50;
    EXPECT_EQ(PixelAt(closed, left + 300, 455), 0x000040u) << "closed: untouched";
  }
  InLobbyAt(g_now);
  ASSERT_EQ(Key(WM_KEYDOWN, VK_RETURN), static_cast<UINT>(WM_NULL));
  for (TestDevice* device : {g_process.first.get(), g_process.second.get()}) {
    const test::BackBuffer open = present(*device);
    ASSERT_FALSE(open.pixels.empty());
    const UINT left = open.width == 1280 ? 210 : 50;
    // The box spans rows 445 to 472: row 450 is background, x = left + 1 is the left bar and row
    // 472 the bottom bar, while row 473, row 444 and x = left - 1 stay the clear colour.
    EXPECT_EQ(PixelAt(open, left + 300, 450), kBackground) << open.width;
    EXPECT_EQ(PixelAt(open, left + 1, 455), kBars) << "left bar " << open.width;
    EXPECT_EQ(PixelAt(open, left + 300, 472), kBars) << "bottom bar " << open.width;
    EXPECT_EQ(PixelAt(open, left + 300, 473), 0x000040u) << "below the box " << open.width;
    EXPECT_EQ(PixelAt(open, left - 1, 455), 0x000040u) << "left of the box " << open.width;
    EXPECT_EQ(PixelAt(open, left + 300, 444), 0x000040u) << "above the box " << open.width;
  }
}

}  // namespace
}  // namespace vesk::test::chat
