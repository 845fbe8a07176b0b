// VeskTools loaded into a host whose logo probe, title probe and title-text call are stock,
// with an 800 x 600 framed window: Skip clears the logo flag, ZirizadOredo re-points the
// call and draws the title twice through it, and Borderless makes the window a popup over
// its monitor, back to its frame on the toggle key. Ultrawide, on its stock sites with a
// 2560 x 1080 render size, turns the je at 0x834FFE into a jmp and hooks its six sites.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/code/x86_code.h"
#include "common/host/host_call.h"
#include "common/memory/memory_region.h"
#include "tests/core/vesktools_host.h"
#include "tests/core_screen/ultrawide_sites.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::test {
namespace {

// Absolute host addresses are built as this base plus an offset, so the test relies on the host
// image sitting at 0x400000.
constexpr uint32_t kHostBase = 0x400000;
constexpr uint32_t kLogoProbe = 0x2ECFE0;
constexpr uint32_t kLogosFlag = 0xD01039;
constexpr uint32_t kTitleProbe = 0x241092;
constexpr uint32_t kTitleData = 0x99CAEC;
constexpr uint32_t kTitleCall = 0x2410E5;
constexpr uint32_t kTitleText = 0x7C7E30;
constexpr uint32_t kTextRoutine = 0x7C8810;
// Large enough for the fields read at 0x40, 0x54 and 0x58, whose last byte is at 0x5B.
constexpr size_t kRecordSize = 132;

// One call of the planted title-text routine: the record pointer, the 4-byte text value at
// record+0x40, the x and y floats at +0x54 and +0x58, and the second argument passed through
// unchanged.
struct Drawn {
  uintptr_t record;
  uint32_t text;
  float x, y;
  uintptr_t second;
};
// These are globals because the planted routine is a plain function with no captures. Calls past
// the fourth are dropped, not written out of bounds, and the test expects exactly two.
Drawn g_drawn[4];
int g_draws = 0;

void TitleText(uintptr_t record, uintptr_t second) {
  if (g_draws >= 4) return;
  Drawn& d = g_drawn[g_draws++];
  d.record = record;
  std::memcpy(&d.text, reinterpret_cast<const uint8_t*>(record) + 0x40, 4);
  std::memcpy(&d.x, reinterpret_cast<const uint8_t*>(record) + 0x54, 4);
  std::memcpy(&d.y, reinterpret_cast<const uint8_t*>(record) + 0x58, 4);
  d.second = second;
}

// A fixed width of 301 makes the version text's drawn position the same on every run.
float TextWidth(uintptr_t) { return 301.0f; }

// True only when WS_POPUP is set, the caption is cleared, and the window rectangle equals its
// monitor's full rectangle.
bool Popup(HWND window) {
  const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  if ((style & WS_POPUP) == 0 || (style & WS_CAPTION) != 0) return false;
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
  RECT r = {};
  GetWindowRect(window, &r);
  return EqualRect(&r, &info.rcMonitor) != 0;
}

// The window's thread is this one: it answers the module's window changes only while it
// takes its messages.
bool WaitPumping(const std::function<bool()>& condition) {
  // Each poll first empties this thread's queue, so the module's style and position changes are
  // carried out before the condition is checked.
  return WaitUntil(
      [&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        return condition();
      },
      kGenerousWaitMs);
}

// A press and a release are sent as separate inputs, so the test can keep the key down while it
// waits.
void Key(WORD key, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

TEST(VeskToolsScreen, SkipZirizadOredoAndBorderlessTakeTheirStockPlaces) {
  WriteHost(kLogoProbe, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
  // The flag starts at 1, so Skip clearing it shows up as a 0 later.
  WriteHost(kLogosFlag, {1});
  WriteHost(kTitleProbe, {0xC7, 0x45, 0xAC});
  // The probe's 4-byte operand is the absolute address of the title data.
  WriteHostU32(kTitleProbe + 3, kHostBase + kTitleData);
  rollback::PlantHostFunction(kTitleText, reinterpret_cast<const void*>(&TitleText));
  rollback::PlantHostFunction(kTextRoutine, reinterpret_cast<const void*>(&TextWidth));
  uint8_t call[kRel32Size] = {};
  // A stock rel32 call from the title site to the title-text routine, which is the call the module
  // finds and re-points.
  ASSERT_TRUE(EncodeRel32(kOpCall, kHostBase + kTitleCall, kHostBase + kTitleText, call));
  rollback::WriteHostCode(kTitleCall, {call, call + kRel32Size});
  HWND window = CreateWindowExW(0, L"STATIC", L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 40, 800, 600, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  RECT framed = {};
  // The framed rectangle is kept to compare against after the toggle key.
  GetWindowRect(window, &framed);
  WriteUltrawideStock();

  GameFolder game;
  // Mode=2 asks for borderless from the start, F11 is the toggle, and Ultrawide renders at 2560 x
  // 1080; the slot modules and Lobby are off.
  HMODULE plugin = LoadVeskTools(
      game, "[VeskTools]\r\nLog=1\r\nGamepad=0\r\nUltrawide=1\r\n" + kSlotModulesOff +
                "Lobby=0\r\n[Borderless]\r\nMode=2\r\nToggleKey=F11\r\n[Ultrawide]\r\nWidth=2560\r\nHeight=1080\r\n");
  ASSERT_NE(plugin, nullptr);

  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "Skip logos_drapeau_avant"); }, kGenerousWaitMs)) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ Skip debut 1.0 0 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ Skip logos_drapeau_avant 1 0 0\r?\n)")) << VeskToolsLog(game);
  EXPECT_EQ(*Host(kLogosFlag), 0);

  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "ZirizadOredo pose"); }, kGenerousWaitMs)) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ ZirizadOredo pose 1 0 0\r?\n)")) << VeskToolsLog(game);
  // Fetched only so it can be printed if the target check fails.
  const auto draw = reinterpret_cast<uintptr_t>(GetProcAddress(plugin, "ZirizadOredo_Dessiner"));
  const uintptr_t target = ReadCallTarget(kHostBase + kTitleCall);
  EXPECT_EQ(Host(kTitleCall)[0], kOpCall);
  const auto base = reinterpret_cast<uintptr_t>(plugin);
  // After the module's change the call still starts with E8, but its target now lies inside the
  // plug-in's image.
  EXPECT_TRUE(target >= base && target < base + ImageSize(base)) << std::hex << target << " " << draw;

  alignas(16) static uint8_t record[kRecordSize];
  const float x = 100.0f, y = 400.0f;
  // A marker value that the first draw must pass through unchanged.
  const uint32_t hostText = 0xD00D00;
  std::memcpy(record + 0x40, &hostText, 4);
  std::memcpy(record + 0x54, &x, 4);
  std::memcpy(record + 0x58, &y, 4);
  // The redirected target is called as the host would call it. It must draw twice: first the
  // host's own text from the same record, then the version text.
  HostFunction<void (*)(uintptr_t, uintptr_t)>(target)(reinterpret_cast<uintptr_t>(record), 7);
  ASSERT_EQ(g_draws, 2);
  EXPECT_EQ(g_drawn[0].record, reinterpret_cast<uintptr_t>(record));
  EXPECT_EQ(g_drawn[0].text, hostText);
  EXPECT_EQ(g_drawn[0].second, 7u);
  const auto version = reinterpret_cast<uintptr_t>(GetProcAddress(plugin, "TEXTE_VERSION_VESKTOOLS"));
  ASSERT_NE(version, 0u);
  // The second draw's text is the low 32 bits of the exported string's address. The comparison
  // includes the terminating NUL, since sizeof counts it.
  EXPECT_EQ(g_drawn[1].text, static_cast<uint32_t>(version));
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(version), u"VeskTools 1.6.2", sizeof u"VeskTools 1.6.2"));
  EXPECT_EQ(g_drawn[1].x, 950.0f);
  EXPECT_EQ(g_drawn[1].y, 417.0f);
  EXPECT_EQ(g_drawn[1].second, 7u);

  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "Ultrawide pret"); }, kGenerousWaitMs)) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ Ultrawide pret resolution/hud \(nombre de crochets\) 5 4 0\r?\n)"))
      << VeskToolsLog(game);
  EXPECT_EQ(ReadHost(0x834FFE, 2), (std::vector<uint8_t>{0xEB, 0x0E}));
  const auto end = base + ImageSize(base);
  // Every site except the je must start with E9, have 90 over the rest of its stock bytes, and
  // lead to a block whose call at byte 18 reaches a handler inside the plug-in. The site's bytes
  // are replayed from byte 34, followed by an E9.
  for (const UltrawideSite& site : kUltrawideSites) {
    if (site.offset == 0x834FFE) continue;
    SCOPED_TRACE(testing::Message() << std::hex << site.offset);
    ASSERT_EQ(Host(site.offset)[0], 0xE9);
    for (size_t i = 5; i < site.stock.size(); ++i) EXPECT_EQ(Host(site.offset)[i], 0x90);
    // The block calls a handler of the plug-in, then replays the site's bytes and jumps back.
    const auto* block = reinterpret_cast<const uint8_t*>(JumpTarget(site.offset));
    EXPECT_EQ(block[18], 0xE8);
    int32_t rel = 0;
    std::memcpy(&rel, block + 19, sizeof rel);
    const uintptr_t handler = reinterpret_cast<uintptr_t>(block) + 23 + static_cast<intptr_t>(rel);
    EXPECT_TRUE(handler >= base && handler < end) << std::hex << handler;
    std::vector<uint8_t> replayed = site.stock;
    // The block replays 0x3F5621 with its first two bytes as 90, as ExpectHooked in ultrawide_test
    // also expects.
    if (site.offset == 0x3F5621) replayed[0] = replayed[1] = 0x90;
    // The jnz of 0x7D067B is re-encoded in the block, so its replayed bytes differ from stock;
    // only the jump back after them is checked.
    if (site.offset != 0x7D067B) EXPECT_EQ(std::vector<uint8_t>(block + 34, block + 34 + replayed.size()), replayed);
    EXPECT_EQ(block[34 + replayed.size()], 0xE9);
  }

  // Mode=2 must turn the window into a popup over its monitor once its messages are pumped.
  ASSERT_TRUE(WaitPumping([&] { return Popup(window); }));

  // The toggle key while our window is in front: back to the framed window, Mode=1 stored.
  SetForegroundWindow(window);
  Key(VK_F11, false);
  RECT back = {};
  const bool framedAgain = WaitPumping([&] {
    GetWindowRect(window, &back);
    return (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & WS_CAPTION) == WS_CAPTION &&
           EqualRect(&back, &framed);
  });
  // The key is released only after the wait, whatever the wait's result.
  Key(VK_F11, true);
  EXPECT_TRUE(framedAgain) << back.left << "," << back.top << " " << back.right << "x" << back.bottom;
  // [^\[]* keeps the match inside the [Borderless] section, so a Mode=1 in another section cannot
  // satisfy it.
  EXPECT_TRUE(RegexSearch(game.Read("VeskTools.ini"), R"(\[Borderless\][^\[]*Mode=1)")) << game.Read("VeskTools.ini");
  DestroyWindow(window);
}

}  // namespace
}  // namespace vesk::test
