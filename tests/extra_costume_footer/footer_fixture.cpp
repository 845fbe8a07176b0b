/*
 * Provides the FooterTest fixture for the costume footer tests. It lays a fake costume-select
 * screen in host memory, writes a settings file, installs CostumeFooter and routes the footer's
 * clock, foreground window and text drawing through seams to file-local globals. Record copies
 * each text record the footer draws into g_drawn. Text plants a help string and a record and calls
 * FooterTextHook, returning only what that call drew, while Slot calls the update hook on the
 * screen object. SetUp runs settings, switches, clock, window, forget, seams, screen, pad and then
 * install, so Install sees a complete screen.
 */
#include "tests/extra_costume_footer/footer_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "extra/costume/footer/costume_footer.h"
#include "extra/costume/footer/footer_rules.h"
#include "extra/costume/state_costumes.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;
using namespace vesk::extra::Footer;

// The entry array, the entries and their kind words are laid in host memory just after the screen
// object.
constexpr uint32_t kEntryArray = kScreenObject + 0x100;
constexpr uint32_t kEntries = kScreenObject + 0x200;
constexpr uint32_t kKinds = kScreenObject + 0x300;
// Passed as the second argument of FooterTextHook and kept in each Drawn record.
constexpr uint32_t kSecond = 0x5EC0;
constexpr int kGameWidth = 640;
constexpr int kGameHeight = 480;

// The fake clock starts nonzero and is reset by every SetUp; Advance moves it.
uint32_t g_now = 100000;
HWND g_front = nullptr;
std::vector<Drawn> g_drawn;

uint32_t Clock() { return g_now; }
HWND Front() { return g_front; }

template <typename T>
T Field(uintptr_t record, size_t offset) {
  T value{};
  // memcpy reads the field whatever the record's alignment.
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + offset, sizeof value);
  return value;
}

void Record(uintptr_t record, uintptr_t second) {
  Drawn d{};
  // The record holds the text as a 32-bit address, widened here to a pointer.
  d.text = reinterpret_cast<const wchar_t*>(uintptr_t{Field<uint32_t>(record, kRecordText)});
  d.x = Field<float>(record, kRecordX);
  d.y = Field<float>(record, kRecordY);
  d.scaleX = Field<float>(record, kRecordScaleX);
  d.scaleY = Field<float>(record, kRecordScaleY);
  d.colour = Field<std::array<float, 4>>(record, kRecordColour);
  d.cleared = Field<std::array<uint8_t, 8>>(record, kRecordCleared);
  d.second = second;
  g_drawn.push_back(d);
}

LRESULT CALLBACK GameProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

HWND MakeGameWindow() {
  WNDCLASSW type{};
  type.lpfnWndProc = GameProc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"FooterTestGame";
  RegisterClassW(&type);
  // A 640x480 popup at (100,50), made foreground so Front can report it. GameWindow creates it
  // once.
  HWND window = CreateWindowExW(0, type.lpszClassName, L"game", WS_POPUP | WS_VISIBLE, 100, 50, kGameWidth,
                                kGameHeight, nullptr, nullptr, type.hInstance, nullptr);
  SetForegroundWindow(window);
  return window;
}

void LayScreen() {
  // Points the update slot at the stock update and writes the title text's first bytes.
  WriteHostU32(kUpdateSlot, kBase + kStockUpdate);
  WriteHost(GameTitleText, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
  WriteHostU32(GameMenuState, kCostumeMenuState);
  WriteHostU32(kScreenObject, kBase + GameCostumeSelectVtbl);
  WriteHostU32(kScreenObject + kEntryCountOffset, 2);
  WriteHostU32(kScreenObject + kEntryArrayOffset, kBase + kEntryArray);
  // Two entries: each holds its side number and points to its own kind word. Side 0 gets the first
  // selection kind and side 1 the last.
  for (uint32_t side = 0; side < 2; ++side) {
    WriteHostU32(kEntryArray + 4 * side, kBase + kEntries + 8 * side);
    WriteHostU32(kEntries + 8 * side, side);
    WriteHostU32(kEntries + 8 * side + 4, kBase + kKinds + 4 * side);
  }
  WriteHostU32(kKinds, kFirstSelectionKind);
  WriteHostU32(kKinds + 4, kLastSelectionKind);
  // Fills the first 8 bytes of every cursor record with 0xFF.
  for (uint32_t i = 0; i < kCursorCount; ++i) WriteHost(GameSelectCursors + i * kCursorRecordSize, std::vector<uint8_t>(8, 0xFF));
  WriteHostU32(GameState, 0);
}

}  // namespace

void FooterTest::SetUp() {
  // Static, so the path is computed once for all tests.
  static const std::string path = SettingsPath();
  // Writes both options as 1, with CRLF line ends.
  std::ofstream(path) << "[StatefulCostumes]\r\nEnableCostumeDestruction=1\r\nEnableCostumeTransformation=1\r\n";
  StateCostumes::UseSettingsFileForTests(path.c_str());
  Switches(true, true);
  g_now = 100000;
  g_drawn.clear();
  // Starts with the game window in front.
  g_front = GameWindow();
  ForgetFooterForTests();
  UseFooterSeamsForTests({Clock, Front, Record});
  LayScreen();
  SetPad(0, false);
  // Installs against kBase as the image base. A refused install fails SetUp.
  ASSERT_TRUE(CostumeFooter::Install(reinterpret_cast<uint8_t*>(uintptr_t{kBase})));
}

void FooterTest::TearDown() {
  ForgetFooterForTests();
}

void FooterTest::Advance(uint32_t ms) { g_now += ms; }
void FooterTest::SetFront(HWND window) { g_front = window; }

HWND FooterTest::GameWindow() {
  static const HWND window = MakeGameWindow();
  return window;
}

void FooterTest::SetMenuState(uint32_t state) { WriteHostU32(GameMenuState, state); }

void FooterTest::SetPad(uint8_t index, bool r1) {
  WriteHost(GamePlayerSlots, {index});
  // Writes the player slot index, then R1 (or 0) into every pad word.
  for (uint32_t pad = 0; pad < kPadCount; ++pad) WriteHostU32(GamePadWords + pad * kPadWordStride, r1 ? kR1 : 0);
}

void FooterTest::SetCursor(uint32_t index, uint8_t character, uint8_t side, uint8_t costume) {
  // Byte 2 holds the character, byte 3 the side and byte 7 the costume; the other bytes are
  // zeroed.
  WriteHost(GameSelectCursors + index * kCursorRecordSize, {0, 0, character, side, 0, 0, 0, costume});
}

void FooterTest::SetCostumeBase(uint8_t character, uint8_t first, uint32_t second) {
  WriteHost(kCostumeBaseBytes + kCostumeBaseBytesStride * character, {first});
  WriteHostU32(kCostumeBaseWords + 4 * character, second);
}

void FooterTest::SetGameState(uint32_t state) { WriteHostU32(GameState, state); }

void FooterTest::Slot() { FooterUpdateHook(kBase + kScreenObject); }

std::vector<Drawn> FooterTest::Text(const std::wstring& text, float x, float y) {
  // One extra zeroed wchar_t terminates the string in host memory.
  std::vector<uint8_t> chars((text.size() + 1) * sizeof(wchar_t), 0);
  std::memcpy(chars.data(), text.c_str(), text.size() * sizeof(wchar_t));
  WriteHost(kHelpText, chars);
  uint8_t record[kTextRecordSize];
  // Fields the test does not set are filled with 0x11.
  std::memset(record, 0x11, sizeof record);
  const uint32_t textAddress = kBase + kHelpText;
  std::memcpy(record + kRecordText, &textAddress, 4);
  std::memcpy(record + kRecordX, &x, 4);
  std::memcpy(record + kRecordY, &y, 4);
  // Cleared first so only this call's drawing is returned.
  g_drawn.clear();
  FooterTextHook(reinterpret_cast<uintptr_t>(record), kSecond);
  return g_drawn;
}

std::string FooterTest::SettingsPath() {
  return (std::filesystem::temp_directory_path() / "vesk_footer_test.ini").string();
}

int FooterTest::SavedOption(const char* key) {
  // Returns -1 when the key is absent from the file.
  return static_cast<int>(GetPrivateProfileIntA("StatefulCostumes", key, -1, SettingsPath().c_str()));
}

void FooterTest::Switches(bool destruction, bool transformation) {
  // The false argument sets destruction and the true argument sets transformation.
  StateCostumes::SetTransitionEnabled(false, destruction);
  StateCostumes::SetTransitionEnabled(true, transformation);
}

}  // namespace vesk::test
