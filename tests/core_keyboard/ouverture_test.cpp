// VeskTools on a host with controllers: the device search hidden from an ignored device,
// the controller open chained in front of another module's redirect, the controllers
// already open configured once, and Steam's virtual pad noticed once.
#include <gtest/gtest.h>

// Must be defined before dinput.h so that the header declares the version 8 interfaces.
#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include <array>
#include <deque>

#include "tests/core_keyboard/controller_host.h"
#include "tests/core_keyboard/keyboard_host.h"

namespace vesk::test {
namespace {

constexpr uint32_t kIgnored = 0x00920F0D;  // 0F0D:0092
// These identities are written raw, with the product in the high half as in kIgnored.
constexpr uint32_t kSteamPad = 0x11FF28DE;
constexpr uint32_t kDs4 = 0x05C4054C;
constexpr uint32_t kOther = 0x028E045E;
constexpr int kOpenArguments = 13;
constexpr BOOL kHostCallbackAnswer = 0;  // DIENUM_STOP, apart from the filter's DIENUM_CONTINUE

using OpenRoutine = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                  uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
using EnumRoutine = BOOL (*)(const void*, void*);

// The host's open routine: the records it hands out in turn, and the arguments it got.
std::deque<uintptr_t> g_toOpen;
std::array<uintptr_t, kOpenArguments> g_openArguments{};
int g_hostOpens = 0;
// Hands out the queued records in order and gives 0 once the queue is empty, which stands for a
// failed open.
uintptr_t StandInOpen(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7,
                      uintptr_t a8, uintptr_t a9, uintptr_t a10, uintptr_t a11, uintptr_t a12, uintptr_t a13) {
  ++g_hostOpens;
  g_openArguments = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13};
  const uintptr_t record = g_toOpen.empty() ? 0 : g_toOpen.front();
  if (!g_toOpen.empty()) g_toOpen.pop_front();
  return record;
}

// Another module's redirect of the host's open call, in place before VeskTools: it
// hands every call on to the host's routine.
int g_foreignOpens = 0;
// After SetUpTestSuite the host's open routine jumps to StandInOpen, so every call reaching this
// redirect ends there unchanged.
uintptr_t ForeignOpen(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7,
                      uintptr_t a8, uintptr_t a9, uintptr_t a10, uintptr_t a11, uintptr_t a12, uintptr_t a13) {
  ++g_foreignOpens;
  return reinterpret_cast<OpenRoutine>(HostAt(kGameJoyOpen))(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13);
}

// The host's EnumDevices callback.
int g_hostCallbacks = 0;
uint32_t g_callbackProduct = 0;
void* g_callbackReference = nullptr;
BOOL StandInEnumCallback(const void* instance, void* reference) {
  ++g_hostCallbacks;
  g_callbackProduct = static_cast<const DIDEVICEINSTANCEA*>(instance)->guidProduct.Data1;
  g_callbackReference = reference;
  return kHostCallbackAnswer;
}

// Six axes, 14 buttons and one hat: enough for the Sony routine under the capability rule.
FakeJoyDevice g_ignoredStick = MakeJoyDevice(6, 14, 1);
JoyRecord g_openStick, g_openSteam, g_ds4, g_steamAgain, g_steamThird;

// Restarts one character after each match, so overlapping matches are counted too.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Uses the module's PE header: an address counts as inside when it lies below base + SizeOfImage.
bool InsideModule(HMODULE module, uintptr_t address) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return address >= base && address < base + nt->OptionalHeader.SizeOfImage;
}

class ControllerOpen : public ::testing::Test {
 protected:
  // The host is laid and the call site already leads to ForeignOpen before VeskTools loads, so the
  // module finds another module's redirect in place. 0x68 is push imm32, and the callback's
  // address follows in little-endian order.
  static void SetUpTestSuite() {
    LayGamepadHost();
    WriteHost(kGameJoyEnumCallback, kEnumCallbackCode);
    std::vector<uint8_t> push = {0x68};
    const uint32_t callback = HostLow(kGameJoyEnumCallback);
    for (int i = 0; i < 4; ++i) push.push_back(static_cast<uint8_t>(callback >> (8 * i)));
    WriteHost(kGameJoyEnumPush, push);
    uint8_t call[5];
    ASSERT_TRUE(EncodeRel32(kOpCall, HostAt(kGameJoyOpenCall), reinterpret_cast<uintptr_t>(&ForeignOpen), call));
    WriteHost(kGameJoyOpenCall, {call, call + 5});
    // Open at start: the ignored stick, then Steam's pad.
    FillRecord(g_openSteam, nullptr, kSteamPad, HostLow(kGameJoyReadGeneric));
    // The fifth argument links the stick to the Steam pad's record, so the list head at
    // kGameJoyList reaches both records.
    FillRecord(g_openStick, &g_ignoredStick, kIgnored, HostLow(kGameJoyReadGeneric), Low(&g_openSteam));
    WriteHostU32(kGameJoyList, Low(&g_openStick));

    game_ = new GameFolder;
    plugin_ = LoadVeskTools(*game_, "[VeskTools]\r\nLog=1\r\nLobby=0\r\n" + kSlotModulesOff +
                                        "[Gamepad]\r\nIgnoreDevices=0F0D:0092\r\nSplitTriggers=0\r\n");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(WaitForLog(*game_, R"(Gamepad manettes deja ouvertes 2 0 0\r?\n)")) << VeskToolsLog(*game_);
    // The worker has compared the host's code: its routines can now be stand-ins.
    PlantJump(kGameJoyOpen, reinterpret_cast<const void*>(&StandInOpen));
    PlantJump(kGameJoyEnumCallback, reinterpret_cast<const void*>(&StandInEnumCallback));
  }
  static void TearDownTestSuite() { delete game_; }

  static std::string Log() { return VeskToolsLog(*game_); }
  // The host's open call, through whatever its call site now reaches.
  static uintptr_t HostOpens(uintptr_t record) {
    g_toOpen.push_back(record);
    const auto open = reinterpret_cast<OpenRoutine>(ReadCallTarget(HostAt(kGameJoyOpenCall)));
    return open(101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113);
  }
  // Calls whatever address the push now hands over, the way EnumDevices would, with an instance
  // whose guidProduct.Data1 is the id.
  static BOOL HostSearchFinds(uint32_t id, void* reference) {
    DIDEVICEINSTANCEA instance = {};
    instance.dwSize = sizeof instance;
    instance.guidProduct.Data1 = id;
    const auto filter = reinterpret_cast<EnumRoutine>(static_cast<uintptr_t>(ReadHostU32(kGameJoyEnumPush + 1)));
    return filter(&instance, reference);
  }

  static inline HMODULE plugin_ = nullptr;
  static inline GameFolder* game_ = nullptr;
};

// The search is hooked before the settings line, and the open after the keyboard hook. The push
// opcode and call opcode stay in place, and only their targets move into the module.
TEST_F(ControllerOpen, TheWorkerHooksTheSearchBeforeItsSettingsLineAndTheOpenAfterTheKeyboard) {
  const std::string log = Log();
  const size_t search = log.find("Gamepad appareils ignores : accroche de la recherche des manettes, nombre 1 1 0");
  const size_t settings = log.find("Gamepad reglages (dispositions libres, lecture reconnue, gachettes a part) 0 1 0");
  const size_t keyboard = log.find("Gamepad clavier : accroche");
  const size_t open = log.find("Gamepad accroche ouverture des manettes (listes Xbox, Sony) 1 0 0");
  ASSERT_NE(search, std::string::npos) << log;
  ASSERT_NE(settings, std::string::npos) << log;
  ASSERT_NE(keyboard, std::string::npos) << log;
  ASSERT_NE(open, std::string::npos) << log;
  EXPECT_LT(search, settings);
  EXPECT_LT(keyboard, open);

  EXPECT_EQ(Host(kGameJoyEnumPush)[0], 0x68);
  EXPECT_TRUE(InsideModule(plugin_, ReadHostU32(kGameJoyEnumPush + 1))) << "the push hands over the filter";
  EXPECT_EQ(Host(kGameJoyOpenCall)[0], kOpCall);
  EXPECT_TRUE(InsideModule(plugin_, ReadCallTarget(HostAt(kGameJoyOpenCall)))) << "the call reaches the module";
}

// An ignored device that is already open is still configured, and its capabilities are asked once.
// It is only skipped on the next launch. The Steam pad keeps the generic routine.
TEST_F(ControllerOpen, AnIgnoredDeviceAlreadyOpenIsLoggedAndConfigured) {
  const std::string log = Log();
  EXPECT_NE(log.find("Gamepad appareil ignore deja ouvert : ignore au prochain lancement 0 0 0"), std::string::npos)
      << log;
  EXPECT_EQ(RecordRead(g_openStick), HostLow(kGameJoyReadSony)) << "six axes, 14 buttons, a hat";
  EXPECT_EQ(g_ignoredStick.capabilityCalls, 1);
  EXPECT_NE(log.find("Gamepad manette deja ouverte (0 inchangee, 1 Sony, 2 Xbox, 3 libre ; change) 1 1 0"),
            std::string::npos);
  EXPECT_NE(log.find("Gamepad manette deja ouverte (0 inchangee, 1 Sony, 2 Xbox, 3 libre ; change) 0 0 0"),
            std::string::npos)
      << "Steam's pad keeps the generic routine";
  EXPECT_EQ(RecordRead(g_openSteam), HostLow(kGameJoyReadGeneric));
}

// The open passes through the module, then ForeignOpen, then StandInOpen, with all thirteen
// arguments intact. A returned 0 is handed back and adds no log line.
TEST_F(ControllerOpen, AnOpenedControllerGoesThroughTheOtherModulesRedirectAndIsConfigured) {
  FillRecord(g_ds4, nullptr, kDs4, HostLow(kGameJoyReadGeneric));
  const int foreign = g_foreignOpens;
  EXPECT_EQ(HostOpens(reinterpret_cast<uintptr_t>(&g_ds4)), reinterpret_cast<uintptr_t>(&g_ds4));
  EXPECT_EQ(g_foreignOpens, foreign + 1);
  for (int i = 0; i < kOpenArguments; ++i) EXPECT_EQ(g_openArguments[i], 101u + i) << "argument " << i + 1;
  EXPECT_EQ(RecordRead(g_ds4), HostLow(kGameJoyReadSony));
  EXPECT_TRUE(WaitForLog(*game_, R"(Gamepad manette ouverte \(0 inchangee, 1 Sony, 2 Xbox, 3 libre ; change\) 1 1 0)"))
      << Log();

  const size_t lines = Count(Log(), "Gamepad manette ouverte");
  EXPECT_EQ(HostOpens(0), 0u) << "a failed open is handed back";
  EXPECT_EQ(Count(Log(), "Gamepad manette ouverte"), lines) << "and configures nothing";
}

// Two more Steam pads produce a single notice line and never the shown line, and their records
// stay on the generic routine.
TEST_F(ControllerOpen, SteamsPadOpenedAgainIsNoticedOnceAndNeverShownUnderWine) {
  FillRecord(g_steamAgain, nullptr, kSteamPad, HostLow(kGameJoyReadGeneric));
  FillRecord(g_steamThird, nullptr, kSteamPad, HostLow(kGameJoyReadGeneric));
  HostOpens(reinterpret_cast<uintptr_t>(&g_steamAgain));
  HostOpens(reinterpret_cast<uintptr_t>(&g_steamThird));
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Gamepad Steam Input actif (manette virtuelle de Steam ouverte) ; avis 1 1 0"), 1u) << log;
  EXPECT_EQ(Count(log, "avis Steam Input montre"), 0u);
  EXPECT_EQ(RecordRead(g_steamAgain), HostLow(kGameJoyReadGeneric));
}

// The ignored id gets DIENUM_CONTINUE each time without reaching the host, and is logged once. Any
// other id reaches the host's callback with the same reference, and the host's answer comes back.
TEST_F(ControllerOpen, TheSearchSkipsTheIgnoredDeviceAndHandsTheOthersToTheHostsCallback) {
  int reference = 0;
  const int before = g_hostCallbacks;
  EXPECT_EQ(HostSearchFinds(kIgnored, &reference), DIENUM_CONTINUE);
  EXPECT_EQ(HostSearchFinds(kIgnored, &reference), DIENUM_CONTINUE);
  EXPECT_EQ(g_hostCallbacks, before) << "the host never sees it";
  EXPECT_TRUE(WaitForLog(*game_, R"(Gamepad appareil ignore \(IgnoreDevices\) : saute, le jeu prend le suivant 0 0 0)"));
  EXPECT_EQ(Count(Log(), "saute, le jeu prend le suivant"), 1u) << "logged once";

  EXPECT_EQ(HostSearchFinds(kOther, &reference), kHostCallbackAnswer);
  EXPECT_EQ(g_hostCallbacks, before + 1);
  EXPECT_EQ(g_callbackProduct, kOther);
  EXPECT_EQ(g_callbackReference, &reference);
}

}  // namespace
}  // namespace vesk::test
