// The costume screen's footer: R1 on the costume-selection screen switches both costume
// effects (form changes and piece destruction) together and saves them; the state is
// shown next to the screen's own help line, with a pulsing star by each selected
// costume that has a second form, or, when the help line cannot be used, in a small
// layered window over the game.
//
// The slot hook and the text hook run on the host's threads and only count, note and
// draw through the host's own text routine; the worker applies the counted presses and
// owns the window. They share atomic words only. Host memory is read with
// ReadProcessMemory on the own process: a failed or short read ends the step.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "common/host/host_call.h"
#include "extra/frame/frame.h"

namespace vesk::extra {

class CostumeFooter {
 public:
  // The slot hook on the costume screen's slot 33, then, when the text routine is the
  // stock one, the text hook. True when the slot hook is in place.
  __declspec(dllexport) static bool Install(uint8_t* hostBase);
  // Every 15 ms on the worker: counted presses, the overlay shown or hidden, its messages.
  __declspec(dllexport) static void Poll();
};

// The hooks' bodies, entered from their x86-32 entries once the host's own code has run
// (cdecl, the arguments the host gave).
void VESK_CDECL FooterUpdateHook(uintptr_t object);
void VESK_CDECL FooterTextHook(uintptr_t record, uintptr_t second);
LRESULT CALLBACK FooterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr wchar_t kFooterWindowClass[] = L"Vesk_CostumeFooter";

// Install, for the glue's table.
bool FooterInstallAt(uintptr_t hostBase);

#ifdef VESK_TEST_SEAMS
struct FooterTestSeams {
  uint32_t (*clock)();                            // milliseconds; null: GetTickCount
  HWND (*foreground)();                           // null: GetForegroundWindow
  void (*drawText)(uintptr_t record, uintptr_t second);  // null: the host's routine
};
void UseFooterSeamsForTests(const FooterTestSeams& seams);
// Everything back to before Install (the window destroyed, the seams kept).
void ForgetFooterForTests();
HWND FooterWindowForTests();
uint32_t FooterPendingTogglesForTests();
// What the overlay paints now.
std::wstring_view FooterOverlayTextForTests();
int FooterFontHeightForTests();
uintptr_t FooterUpdateEntryForTests();
uintptr_t FooterTextEntryForTests();
uintptr_t FooterTrampolineForTests();
#endif

}  // namespace vesk::extra
