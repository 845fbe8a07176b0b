// Entry points of the Controls window. The window itself (keyboard tab, controllers tab,
// button wizard) is built on these two functions; until then the button opens nothing
// and no key is captured.
#include "installer/window/controls_window.h"

void OpenControlsWindow(HWND, const wchar_t*, int) {}

int ControlsPreTranslate(MSG*) { return 0; }
