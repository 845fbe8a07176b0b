/*
 * Adds an effects toggle to the host's costume selection screen. A slot hook reads the screen and
 * seat 0's R1, a text hook rewrites the help line and draws star marks, and Poll applies toggles
 * and manages a layered overlay window. FooterUpdateHook runs from the host's update slot and
 * publishes the sides, screen activity, slot tick and R1 toggle count in atomics. FooterTextHook
 * uses those only while the slot tick is fresh and the menu is the costume menu, then draws
 * through the trampoline to the stock text routine. Poll drains the toggles, saves the options,
 * and creates, places or hides the overlay as ShowOverlay decides. Install must patch the update
 * slot first; the text hook is optional.
 */
#include "extra/costume/footer/costume_footer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "common/code/x86_code.h"
#include "extra/costume/footer/footer_entries.h"
#include "extra/costume/footer/footer_paint.h"
#include "extra/costume/footer/footer_rules.h"
#include "extra/costume/glue/costume_stubs.h"
#include "extra/kit/code_block.h"
#include "extra/costume/startup/costume_journal.h"
#include "extra/costume/state_costumes.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

using namespace Footer;

// The text routine must start with these bytes. They are replayed by the trampoline, and their
// place at the site is overwritten by the jump.
constexpr std::array<uint8_t, 5> kStockTextPrologue = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
constexpr size_t kTrampolineBlockSize = 16;
constexpr int kStartFontHeight = 22;
constexpr bool kDestruction = false;
constexpr bool kTransformation = true;

constexpr wchar_t kStar[] = L"\u2605";
constexpr float kStarScale = 0.88f;
constexpr std::array<float, 3> kStarColour = {0.95f, 0.08f, 0.12f};

// Per side, the last character-and-costume value the cursor showed and the tick it changed at. The
// star delay and fade are timed from that tick.
struct Marker {
  uint32_t value = kNoMarker;
  uint32_t changed = 0;
};

// Shared between the host's threads and the worker: atomic words only.
std::atomic<uintptr_t> g_base{0};
// Zero until the text hook is installed. Poll passes it to ShowOverlay as whether the hook exists.
std::atomic<uintptr_t> g_trampoline{0};
// R1 presses counted by the slot hook and taken all at once by ApplyToggles, so presses between
// two polls are not lost.
std::atomic<uint32_t> g_toggles{0};
std::atomic<uint32_t> g_screenActive{0};
std::atomic<uint32_t> g_lastSlotTick{0};
std::atomic<uint32_t> g_lastLineTick{0};
// Bit n is set for each side n (0 or 1) that has a costume selection entry on the screen.
std::atomic<uint32_t> g_sides{0};
std::atomic<bool> g_installed{false};
uintptr_t g_updateEntry = 0;  // kept for the tests
uintptr_t g_textEntry = 0;

// The slot hook's alone.
uint8_t g_latch = 0;
// The text hook's alone.
std::array<Marker, 2> g_markers{};
// The worker's alone.
uint8_t g_saveFailed = 0;
HWND g_window = nullptr;
int g_fontHeight = kStartFontHeight;

// Test seams. They are null outside tests, and then GetTickCount, GetForegroundWindow and the
// trampoline are used instead.
uint32_t (*g_clock)() = nullptr;
HWND (*g_foreground)() = nullptr;
void (*g_drawText)(uintptr_t, uintptr_t) = nullptr;

uint32_t Now() { return g_clock != nullptr ? g_clock() : GetTickCount(); }

HWND Foreground() { return g_foreground != nullptr ? g_foreground() : GetForegroundWindow(); }

// True only for a window owned by this process, so R1 and the overlay stay inactive while another
// program is in front.
bool OursInFront(HWND window) {
  DWORD process = 0;
  return window != nullptr && GetWindowThreadProcessId(window, &process) != 0 &&
         process == GetCurrentProcessId();
}

void HostDrawText(uintptr_t record, uintptr_t second) {
  if (g_drawText != nullptr) return g_drawText(record, second);
  HostFunction<HostCdecl2>(g_trampoline.load())(record, second);
}

// Reads through ReadProcessMemory on our own process instead of a plain dereference, so an
// unmapped address fails the read instead of faulting. Address 0 fails early.
bool ReadOwn(uintptr_t address, void* out, size_t size) {
  SIZE_T read = 0;
  return address != 0 &&
         ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), out, size, &read) &&
         read == size;
}

template <typename T>
bool ReadOwn(uintptr_t address, T& out) {
  return ReadOwn(address, &out, sizeof out);
}

// Up to kMaxTextCharacters characters of a wide text, page by page so that a text that
// ends just before an unreadable page is still read.
bool ReadWideText(uintptr_t address, std::wstring& text) {
  constexpr size_t kPage = 0x1000;
  text.clear();
  // A text longer than kMaxTextCharacters is cut at that length and still counts as read.
  while (text.size() < kMaxTextCharacters) {
    // Reads only the characters left before the next page boundary, at least one. For an address 6
    // bytes before a boundary, (0x1000 - 0xFFA) / 2 = 3 characters are read, so a failure on the
    // next page only loses later text.
    const size_t toPage = (kPage - address % kPage) / sizeof(wchar_t);
    const size_t count = std::min(std::max<size_t>(toPage, 1), kMaxTextCharacters - text.size());
    wchar_t chunk[kMaxTextCharacters];
    // A failed read keeps what was already read, so only a text with no readable character fails.
    if (!ReadOwn(address, chunk, count * sizeof(wchar_t))) return !text.empty();
    for (size_t i = 0; i < count; ++i) {
      if (chunk[i] == L'\0') return true;
      text.push_back(chunk[i]);
    }
    address += count * sizeof(wchar_t);
  }
  return true;
}

State CurrentState() {
  return StateOf(StateCostumes::IsTransitionEnabled(kDestruction),
                 StateCostumes::IsTransitionEnabled(kTransformation));
}

uint32_t LowAddress(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

void PutU32(uint8_t* record, size_t offset, uint32_t value) { std::memcpy(record + offset, &value, 4); }
void PutFloat(uint8_t* record, size_t offset, float value) { std::memcpy(record + offset, &value, 4); }
float GetFloat(const uint8_t* record, size_t offset) {
  float value = 0;
  std::memcpy(&value, record + offset, 4);
  return value;
}

// --- slot hook ------------------------------------------------------------------------

struct Screen {
  bool active = false;
  uint32_t sides = 0;
};

// The screen counts only when the menu state is the costume menu, the object's first word is the
// costume select vtable and the entry count is at most kMaxEntries. Then active means at least one
// entry has a kind in the selection range, and sides collects the side values 0 and 1 of those
// entries.
Screen ReadScreen(uintptr_t base, uintptr_t object) {
  Screen screen;
  uint32_t menu = 0, table = 0, count = 0, entries = 0, word = 0;
  if (!ReadOwn(base + GameMenuState, menu) || menu != kCostumeMenuState) return screen;
  if (!ReadOwn(object, table) || table != base + GameCostumeSelectVtbl) return screen;
  if (!ReadOwn(object + kEntryCountOffset, count) || count > kMaxEntries) return screen;
  if (!ReadOwn(object + kEntryArrayOffset, entries) || !ReadOwn(base + kScreenWord, word)) return screen;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entry = 0, side = 0, kindPointer = 0, kind = 0;
    // Null or unreadable entries are skipped instead of ending the scan.
    if (!ReadOwn(uintptr_t{entries} + 4 * i, entry) || entry == 0) continue;
    if (!ReadOwn(entry, side) || !ReadOwn(uintptr_t{entry} + 4, kindPointer) || !ReadOwn(kindPointer, kind)) continue;
    if (kind < kFirstSelectionKind || kind > kLastSelectionKind) continue;
    screen.active = true;
    if (side < 2) screen.sides |= 1u << side;
  }
  return screen;
}

// R1 of seat 0's pad: read is false when the pad index or its word could not be read.
bool ReadR1(uintptr_t base, bool& held) {
  uint8_t pad = 0;
  uint32_t buttons = 0;
  // The pad index is checked against kPadCount before it scales into the pad word array.
  if (!ReadOwn(base + GamePlayerSlots, pad) || pad >= kPadCount) return false;
  if (!ReadOwn(base + GamePadWords + uintptr_t{pad} * kPadWordStride, buttons)) return false;
  held = (buttons & kR1) != 0;
  return true;
}

// --- text hook ------------------------------------------------------------------------

void DrawStars(uintptr_t base, uint8_t* copy, float recordX, uintptr_t copyAddress, uintptr_t second) {
  // Sides come from the last slot hook, so a side without a live selection entry gets no star.
  const uint32_t sides = g_sides.load();
  const uint32_t now = Now();
  for (uint32_t i = 0; i < kCursorCount; ++i) {
    uint8_t cursor[8] = {};
    if (!ReadOwn(base + GameSelectCursors + i * kCursorRecordSize, cursor, sizeof cursor)) continue;
    // Bytes 2, 3 and 7 of each cursor record hold the character, the side and the costume.
    const uint32_t character = cursor[2], side = cursor[3], costume = cursor[7];
    if (character == kNoCursorValue || costume == kNoCursorValue || side > 1 || (sides & (1u << side)) == 0) continue;
    Marker& marker = g_markers[side];
    const uint32_t value = character << 8 | costume;
    // A new character or costume restarts the marker's clock. The star therefore waits
    // kStarDelayMs after the cursor settles and then takes its alpha from StarAlpha.
    if (value != marker.value) marker = {value, now};
    const uint32_t elapsed = now - marker.changed;
    if (elapsed < kStarDelayMs) continue;
    const char* name = CharacterName(character);
    uint8_t first = 0;
    uint32_t second32 = 0, state = 0;
    if (name == nullptr || !ReadOwn(base + kCostumeBaseBytes + kCostumeBaseBytesStride * character, first) ||
        !ReadOwn(base + kCostumeBaseWords + 4 * character, second32) || !ReadOwn(base + GameState, state))
      continue;
    // The zero-based costume number is the cursor value minus the character's base byte and base
    // word. For example, cursor 12 with bases 3 and 4 gives 5, which is classified as costume 6.
    const int64_t number = int64_t{costume} - first - second32;
    if (number < 0 || number > kMaxCostumeNumber) continue;
    const int kind = StateCostumes::ClassifyCostume(name, static_cast<unsigned>(number) + 1);
    // Kind 0 means no transition costume. Kind 2 checks the transformation option, and any other
    // kind checks the destruction option.
    if (kind == 0 || !StateCostumes::IsTransitionEnabled(kind == 2)) continue;
    const StarPlace place = StarPosition(side, state == kOnlineGameState, recordX);
    // The help line's copy is reused for each star: text, colour, alpha, scale and position are
    // overwritten before each draw, and every other field stays as the line was drawn.
    PutU32(copy, kRecordText, LowAddress(kStar));
    for (size_t c = 0; c < kStarColour.size(); ++c) PutFloat(copy, kRecordColour + 4 * c, kStarColour[c]);
    PutFloat(copy, kRecordColour + 12, StarAlpha(elapsed));
    PutFloat(copy, kRecordScaleX, kStarScale);
    PutFloat(copy, kRecordScaleY, kStarScale);
    PutFloat(copy, kRecordX, place.x);
    PutFloat(copy, kRecordY, place.y);
    HostDrawText(copyAddress, second);
  }
}

// --- overlay --------------------------------------------------------------------------

bool CreateOverlay(HWND owner) {
  // Registers the window class only when GetClassInfoW does not already find it, so a second
  // overlay reuses the class.
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW type{};
  if (!GetClassInfoW(instance, kFooterWindowClass, &type)) {
    type.lpfnWndProc = FooterWndProc;
    type.hInstance = instance;
    type.lpszClassName = kFooterWindowClass;
    if (RegisterClassW(&type) == 0) return false;
  }
  // A tool window that takes no clicks and no focus.
  constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_NOACTIVATE;
  g_window = CreateWindowExW(kExStyle, kFooterWindowClass, L"", WS_POPUP, 0, 0, 1, 1, owner, nullptr, instance,
                             nullptr);
  if (g_window == nullptr) return false;
  // Black is the colour key, so black areas show the game through the overlay.
  SetLayeredWindowAttributes(g_window, RGB(0, 0, 0), 255, LWA_COLORKEY);
  return true;
}

void PlaceOverlay(HWND game) {
  RECT client{};
  POINT origin{0, 0};
  if (!GetClientRect(game, &client) || !ClientToScreen(game, &origin)) return;
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // A new font height repaints the window. Otherwise each poll only moves and resizes it over the
  // game's client area.
  const int font = FontHeight(height);
  if (font != g_fontHeight) {
    g_fontHeight = font;
    InvalidateRect(g_window, nullptr, TRUE);
  }
  const RECT r = OverlayRect(origin, width, height);
  SetWindowPos(g_window, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void Pump() {
  // Drains queued messages without waiting. While g_window is null, PeekMessageW takes messages
  // for every window of this thread.
  MSG message;
  while (PeekMessageW(&message, g_window, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void ApplyToggles() {
  // exchange(0) takes every press counted since the last poll in one step. ToggleFor decides from
  // that count and the two current options.
  const Toggle toggle = ToggleFor(g_toggles.exchange(0), StateCostumes::IsTransitionEnabled(kDestruction),
                                  StateCostumes::IsTransitionEnabled(kTransformation));
  if (!toggle.apply) return;
  // Both options are set to the same value, so R1 switches the two effects together.
  StateCostumes::SetTransitionEnabled(kDestruction, toggle.on);
  StateCostumes::SetTransitionEnabled(kTransformation, toggle.on);
  const bool saved = StateCostumes::SaveTransitionOptions();
  // A failed save keeps the change in memory and marks the overlay text.
  g_saveFailed = saved ? 0 : 1;
  JournalCostumesF("Costume footer: effects %s by R1; %s.", toggle.on ? "ON" : "OFF",
                   saved ? "saved" : "save failed, kept in memory");
  if (g_window != nullptr) InvalidateRect(g_window, nullptr, TRUE);
}

bool InstallTextHook(uintptr_t base) {
  const uintptr_t site = base + GameTitleText;
  std::array<uint8_t, kStockTextPrologue.size()> found{};
  // Nothing is written unless the routine still starts with the stock bytes.
  if (!ReadOwn(site, found.data(), found.size()) || found != kStockTextPrologue) return false;
  // The trampoline replays the copied prologue and jumps back past it, so calling it runs the
  // stock routine.
  const uintptr_t trampoline = PlaceCode(kTrampolineBlockSize, PAGE_EXECUTE_READ, [&](uintptr_t at) {
    return CostumeStubs::Trampoline(at, kStockTextPrologue, site + kStockTextPrologue.size());
  });
  if (trampoline == 0) return false;
  const uintptr_t entry = PlaceCode(kEntryBlockSize, PAGE_EXECUTE_READ, [&](uintptr_t at) {
    return BuildFooterTextEntry(at, trampoline, reinterpret_cast<uintptr_t>(&FooterTextHook));
  });
  const CostumeStubs::Bytes jump = CostumeStubs::JumpPatch(site, entry, kRel32Size);
  DWORD old = 0;
  // On any failure both code blocks are freed and the routine is left unpatched.
  if (entry == 0 || jump.empty() ||
      !VirtualProtect(reinterpret_cast<void*>(site), jump.size(), PAGE_EXECUTE_READWRITE, &old)) {
    if (entry != 0) FreeCodeBlock(reinterpret_cast<void*>(entry));
    FreeCodeBlock(reinterpret_cast<void*>(trampoline));
    return false;
  }
  // The trampoline is set before the jump: the host may draw at once.
  g_trampoline.store(trampoline);
  std::memcpy(reinterpret_cast<void*>(site), jump.data(), jump.size());
  // Restores the old protection and flushes the instruction cache, so the patched bytes run at
  // once.
  VirtualProtect(reinterpret_cast<void*>(site), jump.size(), old, &old);
  FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(site), jump.size());
  g_textEntry = entry;
  return true;
}

}  // namespace

// Runs from the patched update slot and publishes state for the text hook and Poll. The latch sees
// R1 only while the screen is active and this process is in front.
void VESK_CDECL FooterUpdateHook(uintptr_t object) {
  const uintptr_t base = g_base.load();
  const Screen screen = ReadScreen(base, object);
  g_sides.exchange(screen.sides);
  const bool visible = screen.active && OursInFront(Foreground());
  bool held = false;
  const bool read = ReadR1(base, held);
  const LatchStep step = StepR1Latch(g_latch, visible, read, held);
  g_latch = step.latch;
  // Each latched press adds one pending toggle for Poll.
  if (step.toggle) g_toggles.fetch_add(1);
  g_screenActive.exchange(screen.active ? 1 : 0);
  // The slot tick lets the text hook and Poll tell a live costume screen from a stale flag.
  g_lastSlotTick.exchange(Now());
}

void VESK_CDECL FooterTextHook(uintptr_t record, uintptr_t second) {
  const uintptr_t base = g_base.load();
  uint32_t menu = 0;
  // Returns early unless the slot hook saw an active screen, the menu is still the costume menu,
  // and the last slot tick is under kFreshMs old.
  if (g_screenActive.load() == 0 || !ReadOwn(base + GameMenuState, menu) || menu != kCostumeMenuState) return;
  if (Now() - g_lastSlotTick.load() >= kFreshMs) return;
  // Works on a local copy of the record, so the host's own record is never changed; the copy's
  // address is what the stock routine receives.
  uint8_t copy[kTextRecordSize];
  uint32_t text = 0;
  std::wstring line;
  if (!ReadOwn(record, copy, sizeof copy)) return;
  std::memcpy(&text, copy + kRecordText, 4);
  const float x = GetFloat(copy, kRecordX);
  // Only the help line, recognised by its y position and text, is replaced.
  if (text == 0 || !ReadWideText(text, line) || !IsHelpLine(GetFloat(copy, kRecordY), line)) return;
  const uintptr_t copyAddress = reinterpret_cast<uintptr_t>(copy);
  // The replacement text goes into the record as the low 32 bits of our string's address.
  PutU32(copy, kRecordText, LowAddress(FooterLineText(CurrentState())));
  PutFloat(copy, kRecordX, x - kFooterLineShift);
  std::memset(copy + kRecordCleared, 0, kRecordClearedSize);
  HostDrawText(copyAddress, second);
  // Poll passes the line tick to ShowOverlay.
  g_lastLineTick.exchange(Now());
  // The stars reuse the same copy and take the line's x from before the shift.
  DrawStars(base, copy, x, copyAddress, second);
}

LRESULT CALLBACK FooterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // No background erase, no activation, and hit tests fall through, so clicks reach the game.
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      RECT client{};
      GetClientRect(window, &client);
      PaintFooter(dc, client, g_fontHeight, OverlayText(CurrentState(), g_saveFailed != 0));
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool CostumeFooter::Install(uint8_t* hostBase) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(hostBase);
  const uintptr_t slot = base + kUpdateSlot;
  uint32_t stock = 0;
  // Install proceeds only while the slot still holds the stock update routine's address.
  if (!ReadOwn(slot, stock) || stock != base + kStockUpdate) return false;
  // Stored before the slot is patched, because the hook reads g_base on its first call.
  g_base.store(base);
  const uintptr_t entry = PlaceCode(kEntryBlockSize, PAGE_EXECUTE_READ, [&](uintptr_t at) {
    return BuildFooterUpdateEntry(at, stock, reinterpret_cast<uintptr_t>(&FooterUpdateHook));
  });
  // The slot holds 32-bit words, so an entry above UINT32_MAX cannot be stored.
  if (entry == 0 || entry > UINT32_MAX) {
    if (entry != 0) FreeCodeBlock(reinterpret_cast<void*>(entry));
    return false;
  }
  // The exchange succeeds only if the slot still holds stock. Otherwise the entry is freed and
  // nothing is patched.
  if (ProtectedPointer::Exchange(slot, static_cast<uint32_t>(entry), stock).exchanged == 0) {
    FreeCodeBlock(reinterpret_cast<void*>(entry));
    return false;
  }
  g_updateEntry = entry;
  // A missing text hook does not fail the install, because the overlay shows the state instead.
  if (InstallTextHook(base)) {
    JournalCostumes("Native text hook installed; scoped to costume selection and the confirm-button tag.");
  } else {
    JournalCostumes("Native text hook not installed: the text routine is not the expected one; the overlay shows "
                    "the costume effects.");
  }
  // Set last, so Poll does nothing until the slot patch and the text hook attempt are done.
  g_installed.store(true);
  return true;
}

void CostumeFooter::Poll() {
  if (!g_installed.load()) return;
  ApplyToggles();
  const HWND front = Foreground();
  const bool show = ShowOverlay({g_screenActive.load() != 0, OursInFront(front), Now(), g_lastSlotTick.load(),
                                 g_trampoline.load() != 0, g_lastLineTick.load()});
  // The overlay is created at the first poll that wants it, owned by the window in front at that
  // moment.
  if (show && g_window == nullptr) CreateOverlay(front);
  if (g_window != nullptr) {
    if (show) {
      PlaceOverlay(front);
    } else {
      ShowWindow(g_window, SW_HIDE);
    }
  }
  // Runs on every poll, even when the overlay is hidden.
  Pump();
}

bool FooterInstallAt(uintptr_t hostBase) { return CostumeFooter::Install(reinterpret_cast<uint8_t*>(hostBase)); }

#ifdef VESK_TEST_SEAMS
void UseFooterSeamsForTests(const FooterTestSeams& seams) {
  g_clock = seams.clock;
  g_foreground = seams.foreground;
  g_drawText = seams.drawText;
}

// Resets every global to its start value. The slot and text patches in host code stay in place.
void ForgetFooterForTests() {
  if (g_window != nullptr) DestroyWindow(g_window);
  g_window = nullptr;
  g_installed.store(false);
  g_base.store(0);
  g_trampoline.store(0);
  g_toggles.store(0);
  g_screenActive.store(0);
  g_lastSlotTick.store(0);
  g_lastLineTick.store(0);
  g_sides.store(0);
  g_updateEntry = 0;
  g_textEntry = 0;
  g_latch = 0;
  g_markers = {};
  g_saveFailed = 0;
  g_fontHeight = kStartFontHeight;
}

HWND FooterWindowForTests() { return g_window; }
uint32_t FooterPendingTogglesForTests() { return g_toggles.load(); }
std::wstring_view FooterOverlayTextForTests() { return OverlayText(CurrentState(), g_saveFailed != 0); }
int FooterFontHeightForTests() { return g_fontHeight; }
uintptr_t FooterUpdateEntryForTests() { return g_updateEntry; }
uintptr_t FooterTextEntryForTests() { return g_textEntry; }
uintptr_t FooterTrampolineForTests() { return g_trampoline.load(); }
#endif

}  // namespace vesk::extra
