#include "core/display/boite_clavier.h"

namespace {

constexpr LPARAM kBitRepetition = LPARAM{1} << 30;
constexpr char16_t kPremierImprimable = 0x20;

// The character of a WM_CHAR: the UTF-16 unit, or for a window that is not Unicode its
// low byte from the ANSI code page.
char16_t Caractere(const MSG& m) {
  if (IsWindowUnicode(m.hwnd)) return static_cast<char16_t>(m.wParam);
  const char octet = static_cast<char>(m.wParam & 0xFF);
  wchar_t large = 0;
  return MultiByteToWideChar(CP_ACP, 0, &octet, 1, &large, 1) == 1 ? static_cast<char16_t>(large) : 0;
}

}  // namespace

bool Clavier_Repetition(const MSG& m) { return (m.lParam & kBitRepetition) != 0; }

bool Clavier_AutreTouche(MSG& m) {
  if (m.wParam == VK_F4 && m.message == WM_SYSKEYDOWN) return true;
  TranslateMessage(&m);
  return false;
}

bool Clavier_MessageBoiteOuverte(MSG& m, const ClavierBoite& boite) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return boite.touche(m, Clavier_Repetition(m));
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (m.wParam == VK_F4) return true;
      TranslateMessage(&m);
      return false;
    case WM_CHAR:
    case WM_SYSCHAR: {
      const char16_t unite = Caractere(m);
      if (unite >= kPremierImprimable) boite.taper(unite);
      return false;
    }
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
      return false;
    default:
      return true;
  }
}
