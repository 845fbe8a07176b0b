/*
 * Starts three independent screen options, each on its own thread. Borderless reads its mode and
 * toggle key from the tool's settings file, may write SCREEN_TYPE into the host's settings file
 * under the player's documents folder, then loops forever: it finds the game window, keeps it a
 * monitor-sized popup while the mode is borderless, and samples the toggle key in 125 ms steps.
 * The key's toggle, Borderless_Basculer, runs on that same thread through Pas, which reads and
 * writes the Borderless globals. Skip waits for known host code, then clears the logo flag if it
 * is set. ZirizadOredo waits until the title call site and its data hold the expected bytes, then
 * redirects that call to its own drawing routine.
 */
#include "core/display/ecran.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/foreground.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/test_seams.h"
#include "core/display/ecran_regles.h"
#include "core/display/zirizad_dessin.h"

namespace {

constexpr char kModuleSkip[] = "Skip";
constexpr char kModuleZirizad[] = "ZirizadOredo";
constexpr char kRefus[] = "refus_version_game_exe";

// Host sites (offsets from the image base).
constexpr uint32_t GameLogoProbe = 0x2ECFE0;
constexpr uint8_t kLogoProbeStock[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
constexpr uint32_t GameLogosFlag = 0xD01039;
// Skip writes kLogosSautes only when it reads kLogosJoues; any other value is left alone and only
// logged.
constexpr uint8_t kLogosJoues = 1;
constexpr uint8_t kLogosSautes = 0;
// mov dword [ebp-0x54], imm32: the host address of its title data.
constexpr uint32_t GameTitleProbe = 0x241092;
constexpr uint8_t kTitleProbeStock[] = {0xC7, 0x45, 0xAC};
constexpr uint32_t GameTitleData = 0x99CAEC;
constexpr uint32_t GameTitleTextCall = 0x2410E5;
constexpr uint32_t GameTitleText = 0x7C7E30;
constexpr uint32_t GameTextRoutine = 0x7C8810;

// Skip: 3000 checks 10 ms apart; ZirizadOredo: 600 checks 100 ms apart.
constexpr int kEssaisSkip = 3000;
constexpr DWORD kPasSkip = 10;
constexpr int kEssaisZirizad = 600;
constexpr DWORD kPasZirizad = 100;

// Borderless.
constexpr wchar_t kSection[] = L"Borderless";
constexpr wchar_t kCleMode[] = L"Mode";
constexpr wchar_t kCleTouche[] = L"ToggleKey";
constexpr wchar_t kToucheParDefaut[] = L"F11";
constexpr wchar_t kFichierHote[] = L"\\Sorvik\\Tarn\\Tarn.ini";
constexpr wchar_t kSuffixeTemporaire[] = L".vesktmp";
constexpr char kFenetre[] = "WINDOW";
constexpr char kPleinEcran[] = "FULLSCREEN";
constexpr DWORD kPasFil = 125;
// The thread looks for the window again after 8 steps (1 s) once one is known, and after 2 steps
// (250 ms) while none is.
constexpr int kPasAvecFenetre = 8;
constexpr int kPasSansFenetre = 2;
constexpr DWORD kEcartBips = 120;
constexpr LONG kClientLargeurMin = 320;
constexpr LONG kClientHauteurMin = 240;
// The high bit of GetAsyncKeyState's result: the key is down at the moment of the call.
constexpr SHORT kToucheBas = static_cast<SHORT>(0x8000);
// Frame, caption, boxes and edges the popup loses; what it keeps of both styles.
constexpr DWORD kStyleCadre = 0xC70000;
constexpr DWORD kStyleGarde = 0x6F38FFFF;
constexpr DWORD kStylePopup = 0x90000000;  // WS_POPUP | WS_VISIBLE
constexpr DWORD kStyleEtenduCadre = 0x20301;
constexpr UINT kPlacement = 0x234;  // no z-order, no activation, frame changed, no owner z-order

// Filled the first time Borderless_Appliquer strips a frame, and never reset, so later passes over
// the popup cannot overwrite the framed state that Restaurer puts back.
struct FenetreSauvee {
  bool sauvee;
  LONG style;
  LONG styleEtendu;
  RECT rect;
};

std::wstring g_cheminIni;
std::wstring g_cheminHote;
int g_mode = kModeSansBordure;
// 0 means no key: Pas then only sleeps.
uint32_t g_touche = 0;
HWND g_fenetre = nullptr;
// The key state at the previous sample, so a key that is held down toggles only once.
bool g_toucheAvant = false;
FenetreSauvee g_sauvee = {};

uintptr_t Base() { return reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)); }

template <typename F>
bool Attendre(int essais, DWORD pas, F present) {
  for (int essai = 0; essai < essais; ++essai) {
    if (present()) return true;
    vesk::Attendre(pas);
  }
  return present();
}

std::wstring Large(const char* texte) {
  const int n = MultiByteToWideChar(CP_ACP, 0, texte, -1, nullptr, 0);
  // n counts the terminator, so an empty text or a failed conversion (0) both give an empty
  // string; the resize below drops the terminator.
  if (n <= 1) return {};
  std::wstring large(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, texte, -1, large.data(), n);
  large.resize(static_cast<size_t>(n - 1));
  return large;
}

std::wstring CheminHote() {
  wchar_t documents[MAX_PATH] = {};
  // An empty path turns off every later write to the host file.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents))) return {};
  return std::wstring(documents) + kFichierHote;
}

bool LireFichier(const wchar_t* chemin, std::vector<uint8_t>* octets) {
  // Write sharing lets the file be read while another process holds it open for writing; a file
  // above kFichierEcranMax is refused before any allocation, an empty file succeeds without
  // ReadFile, and a short read fails.
  HANDLE fichier = CreateFileW(chemin, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER taille = {};
  bool lu = GetFileSizeEx(fichier, &taille) && taille.QuadPart <= static_cast<LONGLONG>(kFichierEcranMax);
  if (lu) {
    octets->resize(static_cast<size_t>(taille.QuadPart));
    DWORD n = 0;
    lu = octets->empty() || (ReadFile(fichier, octets->data(), static_cast<DWORD>(octets->size()), &n, nullptr) &&
                             n == octets->size());
  }
  CloseHandle(fichier);
  return lu;
}

bool EcrireTemporaire(const std::wstring& chemin, const std::vector<uint8_t>& octets) {
  // CREATE_ALWAYS truncates a leftover temporary; success needs every byte written and flushed, so
  // only a complete file is moved over the original.
  HANDLE fichier = CreateFileW(chemin.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool ecrit = WriteFile(fichier, octets.data(), static_cast<DWORD>(octets.size()), &n, nullptr) &&
                     n == octets.size() && FlushFileBuffers(fichier);
  CloseHandle(fichier);
  return ecrit;
}

void EcrireMode(int mode) {
  // Nothing is stored while the tool's settings path is unknown.
  if (g_cheminIni.empty()) return;
  const std::wstring texte = std::to_wstring(mode);
  WritePrivateProfileStringW(kSection, kCleMode, texte.c_str(), g_cheminIni.c_str());
}

BOOL CALLBACK Examiner(HWND fenetre, LPARAM resultat) {
  DWORD processus = 0;
  GetWindowThreadProcessId(fenetre, &processus);
  if (processus != GetCurrentProcessId() || !IsWindowVisible(fenetre) || GetParent(fenetre) != nullptr) return TRUE;
  if ((GetWindowLongW(fenetre, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) return TRUE;
  RECT client = {};
  if (!GetClientRect(fenetre, &client)) return TRUE;
  if (client.right - client.left < kClientLargeurMin || client.bottom - client.top < kClientHauteurMin) return TRUE;
  *reinterpret_cast<HWND*>(resultat) = fenetre;
  // FALSE stops EnumWindows, so the first match in its order wins.
  return FALSE;
}

void Restaurer(HWND fenetre) {
  if (!g_sauvee.sauvee) return;
  // WS_VISIBLE is forced on so the restored window stays shown whatever the saved style held.
  SetWindowLongW(fenetre, GWL_STYLE, g_sauvee.style | static_cast<LONG>(WS_VISIBLE));
  SetWindowLongW(fenetre, GWL_EXSTYLE, g_sauvee.styleEtendu);
  const RECT& r = g_sauvee.rect;
  SetWindowPos(fenetre, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, kPlacement);
}

// The count tells the new mode: 1 borderless, 2 window, 3 full screen, 120 ms apart.
void Biper(int fois) {
  for (int i = 0; i < fois; ++i) {
    if (i > 0) vesk::Attendre(kEcartBips);
    MessageBeep(0);
  }
}

// One 125 ms step: the key's press edge, only while our window is in front.
void Pas() {
  vesk::Attendre(kPasFil);
  if (g_touche == 0) return;
  const bool bas = (GetAsyncKeyState(static_cast<int>(g_touche)) & kToucheBas) != 0;
  // A press counts only when the key is down now and was up at the previous sample, 125 ms
  // earlier.
  const bool appui = bas && !g_toucheAvant;
  g_toucheAvant = bas;
  if (appui && vesk::OurWindowInFront()) Borderless_Basculer(g_fenetre);
}

DWORD WINAPI Borderless_Fil(LPVOID) {
  for (;;) {
    // IsWindow catches a handle whose window was destroyed, so a recreated game window is found
    // again.
    if (g_fenetre == nullptr || !IsWindow(g_fenetre)) g_fenetre = Borderless_Trouver();
    // Applied on every round, so a window that gets its frame back is stripped again within about
    // a second.
    if (g_fenetre != nullptr && g_mode == kModeSansBordure) Borderless_Appliquer(g_fenetre);
    const int pas = g_fenetre != nullptr ? kPasAvecFenetre : kPasSansFenetre;
    for (int i = 0; i < pas; ++i) Pas();
  }
}

DWORD WINAPI Skip_Poser(LPVOID) {
  const uintptr_t sonde = Base() + GameLogoProbe;
  // Up to about 30 s for the probe bytes; without them, or with an unreadable flag, only the
  // refusal is logged.
  if (!Attendre(kEssaisSkip, kPasSkip, [&] { return vesk::BytesAt(sonde, kLogoProbeStock, sizeof kLogoProbeStock); })) {
    Journal(kModuleSkip, kRefus, 0, 0, 0);
    return 0;
  }
  const uintptr_t drapeau = Base() + GameLogosFlag;
  uint8_t avant = 0;
  if (!vesk::GuardedRead(&avant, drapeau, 1)) {
    Journal(kModuleSkip, kRefus, 0, 0, 0);
    return 0;
  }
  if (avant == kLogosJoues) vesk::GuardedWrite(drapeau, &kLogosSautes, 1);
  // The value read before any write is logged, whether or not it was changed.
  Journal(kModuleSkip, "logos_drapeau_avant", avant, 0, 0);
  return 0;
}

bool TitreStock() {
  const uintptr_t base = Base();
  uint32_t donnees = 0;
  if (!vesk::ToHostPointer(base + GameTitleData, &donnees)) return false;
  // Three opcode bytes followed by the four-byte host pointer to GameTitleData; a failed
  // conversion makes the check false.
  uint8_t attendus[sizeof kTitleProbeStock + sizeof donnees];
  std::memcpy(attendus, kTitleProbeStock, sizeof kTitleProbeStock);
  std::memcpy(attendus + sizeof kTitleProbeStock, &donnees, sizeof donnees);
  return vesk::BytesAt(base + GameTitleProbe, attendus, sizeof attendus) &&
         vesk::ReadCallTarget(base + GameTitleTextCall) == base + GameTitleText;
}

DWORD WINAPI ZirizadOredo_Poser(LPVOID) {
  // Up to 600 checks 100 ms apart, about 60 s.
  if (!Attendre(kEssaisZirizad, kPasZirizad, TitreStock)) {
    Journal(kModuleZirizad, kRefus, 0, 0, 0);
    return 0;
  }
  const uintptr_t base = Base();
  const uintptr_t site = base + GameTitleTextCall;
  // The original targets are handed over before the call is redirected, so the drawing routine has
  // them as soon as the call reaches it.
  ZirizadOredo_Cibles(base + GameTitleText, base + GameTextRoutine);
  int32_t actuel = 0;
  int32_t nouveau = 0;
  // Both displacements must be computable from the site; WriteRel32 gets the one it expects to
  // find as well as the new one.
  const bool joignable = vesk::Rel32For(site, base + GameTitleText, &actuel) &&
                         vesk::Rel32For(site, reinterpret_cast<uintptr_t>(&ZirizadOredo_Dessiner), &nouveau);
  if (!joignable || !vesk::WriteRel32(site, actuel, nouveau)) {
    Journal(kModuleZirizad, "protection_refusee", 0, 0, 0);
    return 0;
  }
  Journal(kModuleZirizad, "pose", 1, 0, 0);
  return 0;
}

void Lancer(LPTHREAD_START_ROUTINE fil) {
  HANDLE handle = CreateThread(nullptr, 0, fil, nullptr, 0, nullptr);
  // The handle is closed at once; the thread keeps running, and a failed CreateThread starts
  // nothing.
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace

bool Borderless_EcrireEcran(const wchar_t* chemin, const char* valeur) {
  if (chemin == nullptr || chemin[0] == L'\0') return false;
  std::vector<uint8_t> octets;
  if (!LireFichier(chemin, &octets)) return false;
  const std::optional<std::vector<uint8_t>> nouveau = Borderless_Reecrire(octets.data(), octets.size(), valeur);
  // Also false when SCREEN_TYPE already holds valeur, since Borderless_Reecrire then gives nothing
  // and no write happens.
  if (!nouveau) return false;
  // The player's file is replaced only by a complete copy: a failed or cut write leaves it.
  const std::wstring temporaire = std::wstring(chemin) + kSuffixeTemporaire;
  if (!EcrireTemporaire(temporaire, *nouveau) ||
      !MoveFileExW(temporaire.c_str(), chemin, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Removed after either failure so no temporary file stays beside the player's file.
    DeleteFileW(temporaire.c_str());
    return false;
  }
  return true;
}

HWND Borderless_Trouver() {
  HWND trouvee = nullptr;
  EnumWindows(Examiner, reinterpret_cast<LPARAM>(&trouvee));
  return trouvee;
}

void Borderless_Appliquer(HWND fenetre) {
  const auto style = static_cast<DWORD>(GetWindowLongW(fenetre, GWL_STYLE));
  const auto etendu = static_cast<DWORD>(GetWindowLongW(fenetre, GWL_EXSTYLE));
  MONITORINFO moniteur = {};
  moniteur.cbSize = sizeof moniteur;
  RECT rect = {};
  // Nothing changes when the monitor or the window rectangle cannot be read.
  if (!GetMonitorInfoW(MonitorFromWindow(fenetre, MONITOR_DEFAULTTOPRIMARY), &moniteur) || !GetWindowRect(fenetre, &rect))
    return;
  const RECT& ecran = moniteur.rcMonitor;
  if ((etendu & kStyleEtenduCadre) != 0 || (style & kStyleCadre) != 0) {
    // Saved only when the normal style has frame bits; a window with only extended frame bits is
    // stripped without saving.
    if (!g_sauvee.sauvee && (style & kStyleCadre) != 0)
      g_sauvee = {true, static_cast<LONG>(style), static_cast<LONG>(etendu), rect};
    SetWindowLongW(fenetre, GWL_STYLE, static_cast<LONG>((style & kStyleGarde) | kStylePopup));
    SetWindowLongW(fenetre, GWL_EXSTYLE, static_cast<LONG>(etendu & ~kStyleEtenduCadre));
  } else if (EqualRect(&rect, &ecran)) {
    return;
  }
  SetWindowPos(fenetre, nullptr, ecran.left, ecran.top, ecran.right - ecran.left, ecran.bottom - ecran.top, kPlacement);
}

int Borderless_Basculer(HWND fenetre) {
  const int ancien = g_mode;
  g_mode = Borderless_Suivant(ancien);
  EcrireMode(g_mode);
  // The host file gets FULLSCREEN for full screen and WINDOW for both other modes.
  if (!g_cheminHote.empty()) Borderless_EcrireEcran(g_cheminHote.c_str(), g_mode == kModePleinEcran ? kPleinEcran : kFenetre);
  if (fenetre != nullptr) {
    // Leaving borderless or window restores the saved frame; e.g. window → full screen restores it
    // again and applies nothing, while full screen → borderless skips the restore and applies the
    // popup.
    if (ancien == kModeSansBordure || ancien == kModeFenetre) Restaurer(fenetre);
    if (g_mode == kModeSansBordure) Borderless_Appliquer(fenetre);
  }
  Biper(g_mode == kModeSansBordure ? 1 : g_mode == kModeFenetre ? 2 : 3);
  return g_mode;
}

VESK_EXPORT void Borderless_Demarrer() {
  g_cheminIni = Large(CheminIni());
  // Borderless_Mode maps any stored value above 2 to borderless.
  g_mode = Borderless_Mode(GetPrivateProfileIntW(kSection, kCleMode, kModeSansBordure, g_cheminIni.c_str()));
  wchar_t touche[kToucheCaracteresMax + 1] = {};
  // Room for kToucheCaracteresMax characters plus the terminator; a missing key gives F11.
  GetPrivateProfileStringW(kSection, kCleTouche, kToucheParDefaut, touche, kToucheCaracteresMax + 1, g_cheminIni.c_str());
  g_touche = Borderless_Touche(touche);
  g_cheminHote = CheminHote();
  // At start the host file gets WINDOW only for the window and borderless modes, and only with a
  // known path.
  if (Borderless_EcrireAuDebut(g_mode, !g_cheminHote.empty())) Borderless_EcrireEcran(g_cheminHote.c_str(), kFenetre);
  Lancer(Borderless_Fil);
}

VESK_EXPORT void Skip_Demarrer() {
  Journal(kModuleSkip, "debut 1.0", 0, 0, 0);
  Lancer(Skip_Poser);
}

VESK_EXPORT void ZirizadOredo_Demarrer() { Lancer(ZirizadOredo_Poser); }
