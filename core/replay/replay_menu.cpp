#include "core/replay/replay_menu.h"

#include <windows.h>

#include <d3d9.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <vector>

#include "common/code/code_bytes.h"
#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/host/host_game.h"
#include "common/test_seams.h"
#include "core/frame/lieux_hote.h"
#include "core/replay/replay_crochets.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_panneau.h"
#include "core/replay/replay_stubs.h"

#if defined(__i386__)
#include "common/memory/low_memory.h"
#endif

uint32_t rm_update_original = 0;
uint32_t rm_watch_original = 0;
uint32_t rm_sound_original = 0;
uint32_t rm_text_original = 0;
uint32_t rm_mute_moves = 0;

// Room for the sound filter's bytes inside this image's code, written once at
// installation: VeskExtra accepts the jump at the host's sound entry only when the filter
// it leads to lies in VeskTools.
extern "C" __attribute__((naked, used)) void ReplayMenu_FiltreSon() { __asm__(".fill 48, 1, 0xCC"); }

namespace {

constexpr char kSection[] = "ReplayMenu";

// Host sites (offsets from the image base).
constexpr uint32_t GameReplayMenuSlotA = 0x99C828;  // the replay-menu update
constexpr uint32_t GameReplayMenuSlotB = 0x99CF20;  // the replay-watch step
constexpr uint32_t kVisionStock = 0x24C5C0;         // what slot B holds in the supported build
constexpr uint8_t kSonStock[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};
constexpr uint8_t kTexteStock[5] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};

// The host-build check: 600 reads 100 ms apart.
constexpr int kLecturesSonde = 600;
constexpr DWORD kPasSonde = 100;

constexpr int kRangeesMin = 1;
constexpr int kRangeesMax = 20;

// The help line of the host's replay list, and the hint put in front of it.
constexpr uint32_t kTexteAideListe = 0x1A0013;
constexpr wchar_t kIndiceDeja[] = L"@[pad:Ru]";
constexpr wchar_t kFormatIndice[] = L"@[pad:Rl]Archive  @[pad:Ru]Delete  %ls";
constexpr size_t kTexteIndice = 300;

using TexteFn = const wchar_t*(VESK_CDECL*)(uintptr_t, uint32_t, uintptr_t);
using CreateDeviceFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD,
                                                   D3DPRESENT_PARAMETERS*, IDirect3DDevice9**);

// Two buffers: the host may still hold the previous hint while the next is written.
wchar_t g_indices[2][kTexteIndice];
LONG g_indiceCourant = 0;

std::atomic<uintptr_t> g_creerDevice{0};

EtatReplayMenu& Etat() { return g_replayMenu; }

// ---- The panel's device hooks ----

HRESULT STDMETHODCALLTYPE ReplayMenu_CreerDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type, HWND fenetre,
                                                 DWORD options, D3DPRESENT_PARAMETERS* parametres,
                                                 IDirect3DDevice9** device) {
  const auto suite = reinterpret_cast<CreateDeviceFn>(g_creerDevice.load(std::memory_order_acquire));
  const HRESULT resultat = suite(direct3d, adaptateur, type, fenetre, options, parametres, device);
  if (resultat >= 0 && device != nullptr && *device != nullptr && type == D3DDEVTYPE_HAL)
    ReplayMenu_SurDevice(*device);
  return resultat;
}

void CrochetCreerDevice() {
  void* table = D3D9_Methodes();
  if (table == nullptr) {
    Journal(kModuleReplay, "d3d9_indisponible", 0, 0, 0);
    return;
  }
  if (!ReplayMenu_PoserCreerDevice(table))
    Journal(kModuleReplay, "d3d9_protection", static_cast<long>(GetLastError()), 0, 0);
  D3D9_SurDevice(&ReplayMenu_SurDevice);
}

// ---- Host check and hooks ----

bool SondeReconnue() {
  uint8_t lus[sizeof vesk::game::kGameReplayMenuProbeBytes] = {};
  return Hote_Lire(Etat().base + vesk::game::GameReplayMenuProbe, lus, sizeof lus) &&
         std::memcmp(lus, vesk::game::kGameReplayMenuProbeBytes, sizeof lus) == 0;
}

bool AttendreHote() {
  for (int lecture = 0; lecture < kLecturesSonde; ++lecture) {
    if (SondeReconnue()) return true;
    vesk::Attendre(kPasSonde);
  }
  return false;
}

// Where the host's update and watch slots and its text lookup lead to.
struct Entrees {
  uintptr_t miseAJour = 0;
  uintptr_t vision = 0;
  uintptr_t texte = 0;
};

#if defined(__i386__)
// The host calls the slots with its record in ECX and the text lookup as a cdecl: small
// x86 entries hand both to the module's C functions, in one low block made executable.
constexpr size_t kTailleEntrees = 128;
constexpr size_t kEntreeVision = 48;
constexpr size_t kEntreeTexte = 80;

bool Placer(uint8_t* bloc, size_t decalage, const std::vector<uint8_t>& octets, size_t place) {
  if (octets.empty() || octets.size() > place) return false;
  std::memcpy(bloc + decalage, octets.data(), octets.size());
  return true;
}

bool PreparerEntrees(Entrees* e) {
  auto* bloc = static_cast<uint8_t*>(vesk::AllocateLow(kTailleEntrees, PAGE_READWRITE));
  if (bloc == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const bool placees =
      Placer(bloc, 0,
             ReplayMenu_OctetsMiseAJour(at, reinterpret_cast<uintptr_t>(&rm_update_before),
                                        reinterpret_cast<uintptr_t>(&rm_update_original),
                                        reinterpret_cast<uintptr_t>(&rm_update_after)),
             kEntreeVision) &&
      Placer(bloc, kEntreeVision,
             ReplayMenu_OctetsVision(at + kEntreeVision, reinterpret_cast<uintptr_t>(&rm_watch_before),
                                     reinterpret_cast<uintptr_t>(&rm_watch_original)),
             kEntreeTexte - kEntreeVision) &&
      Placer(bloc, kEntreeTexte, ReplayMenu_OctetsTexte(at + kEntreeTexte, reinterpret_cast<uintptr_t>(&rm_text_c)),
             kTailleEntrees - kEntreeTexte);
  if (!vesk::FinishLowCode(bloc, kTailleEntrees, placees)) return false;
  *e = {at, at + kEntreeVision, at + kEntreeTexte};
  return true;
}
#else
// Test build: the fake host calls the slots and the text lookup with the native
// convention.
void MiseAJourNatif(uintptr_t menu) {
  rm_update_before(menu);
  vesk::HostFunction<void (*)(uintptr_t)>(vesk::HostPointer(rm_update_original))(menu);
  rm_update_after(menu);
}

void VisionNatif(uintptr_t objet) {
  rm_watch_before(objet);
  vesk::HostFunction<void (*)(uintptr_t)>(vesk::HostPointer(rm_watch_original))(objet);
}

bool PreparerEntrees(Entrees* e) {
  *e = {reinterpret_cast<uintptr_t>(&MiseAJourNatif), reinterpret_cast<uintptr_t>(&VisionNatif),
        reinterpret_cast<uintptr_t>(&rm_text_c)};
  return true;
}
#endif

// A 4-byte host slot written while its page is writable; its value is kept first.
bool RemplacerEmplacement(uint32_t offset, uint32_t* ancienneValeur, uintptr_t entree) {
  uint32_t adresse = 0;
  if (!vesk::ToHostPointer(entree, &adresse)) return false;
  auto* emplacement = reinterpret_cast<volatile uint32_t*>(Etat().base + offset);
  DWORD ancienne = 0;
  if (!VirtualProtect(const_cast<uint32_t*>(emplacement), sizeof(uint32_t), PAGE_READWRITE, &ancienne)) return false;
  *ancienneValeur = *emplacement;
  *emplacement = adresse;
  VirtualProtect(const_cast<uint32_t*>(emplacement), sizeof(uint32_t), ancienne, &ancienne);
  return true;
}

// The filter's bytes, then the jump at the host's sound entry on its stock bytes.
bool PoserFiltreSon() {
  const auto filtre = reinterpret_cast<uintptr_t>(&ReplayMenu_FiltreSon);
  const std::vector<uint8_t> octets = ReplayMenu_OctetsFiltreSon(
      filtre, reinterpret_cast<uintptr_t>(&rm_mute_moves), reinterpret_cast<uintptr_t>(&rm_sound_original));
  if (octets.size() != kFiltreSonOctets ||
      vesk::WriteCodeBytes(filtre, octets.data(), static_cast<uint32_t>(octets.size())) == 0)
    return false;
  return ReplayMenu_PoserSaut(Etat().base + GameSoundEntry, kSonStock, sizeof kSonStock, filtre,
                              &rm_sound_original) != 0;
}

bool PoserVision(uintptr_t entree) {
  const uint32_t stock = static_cast<uint32_t>(Etat().base + kVisionStock);
  return ReplayMenu_LireU32(Etat().base + GameReplayMenuSlotB) == stock &&
         RemplacerEmplacement(GameReplayMenuSlotB, &rm_watch_original, entree);
}

// On the stock bytes behind a trampoline, or in front of another module's jump: the last
// module to hook the text lookup runs first.
bool PoserTexte(uintptr_t entree) {
  const uintptr_t site = Etat().base + GameTextLookup;
  if (ReplayMenu_PoserSaut(site, kTexteStock, sizeof kTexteStock, entree, &rm_text_original) != 0) return true;
  return ReplayMenu_DevantSaut(site, entree, &rm_text_original) != 0;
}

DWORD WINAPI ReplayMenu_Poser(LPVOID) {
  CrochetCreerDevice();
  if (!AttendreHote()) {
    Journal(kModuleReplay, "refus_version_game_exe", 0, 0, 0);
    return 0;
  }
  Entrees entrees;
  if (!PreparerEntrees(&entrees) ||
      !RemplacerEmplacement(GameReplayMenuSlotA, &rm_update_original, entrees.miseAJour)) {
    Journal(kModuleReplay, "accroche_impossible", 0, 0, 0);
    return 0;
  }
  const bool son = PoserFiltreSon();
  const bool vision = PoserVision(entrees.vision);
  const bool texte = PoserTexte(entrees.texte);
  Journal(kModuleReplay, "pret 1.2+menus", son ? 1 : 0, texte ? 1 : 0, vision ? 1 : 0);
  return 0;
}

}  // namespace

// Entry 16 of IDirect3D9's method table is shared with other plug-ins, whose threads
// change the same page's protection: the exchange runs under the process-wide lock they
// all take, and the value replaced is kept before the entry leads to the hook.
bool ReplayMenu_PoserCreerDevice(void* methodes) {
  return vesk::ExchangeMethodSlot(static_cast<uintptr_t*>(methodes) + vesk::kDirect3DCreateDeviceSlot,
                                  reinterpret_cast<uintptr_t>(&ReplayMenu_CreerDevice), &g_creerDevice);
}

#ifdef VESK_TEST_SEAMS
std::atomic<uintptr_t>& ReplayMenu_SuiteCreerDevicePourTest() { return g_creerDevice; }
#endif

ReglagesReplay ReplayMenu_LireReglages(const std::function<int(const char* cle, int defaut)>& lire) {
  const ReglagesReplay d;
  ReglagesReplay r;
  r.x = lire("X", d.x);
  r.y = lire("Y", d.y);
  r.width = lire("Width", d.width);
  r.height = lire("Height", d.height);
  const int rangees = lire("Rows", d.rows);
  r.rows = rangees < kRangeesMin ? kRangeesMin : (rangees > kRangeesMax ? kRangeesMax : rangees);
  r.recycle = lire("Recycle", d.recycle);
  r.startOnFightViewer = lire("StartOnFightViewer", d.startOnFightViewer);
  r.filterCharacterButton = lire("FilterCharacterButton", d.filterCharacterButton);
  r.filterPlayerButton = lire("FilterPlayerButton", d.filterPlayerButton);
  r.filterCharacterKey = lire("FilterCharacterKey", d.filterCharacterKey);
  r.filterPlayerKey = lire("FilterPlayerKey", d.filterPlayerKey);
  r.archiveButton = lire("ArchiveButton", d.archiveButton);
  r.archiveKey = lire("ArchiveKey", d.archiveKey);
  return r;
}

VESK_EXPORT void ReplayMenu_Demarrer() {
  EtatReplayMenu& e = Etat();
  e.base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  InitializeCriticalSection(&e.section);
  e.reglages = ReplayMenu_LireReglages(
      [](const char* cle, int defaut) { return static_cast<int>(Reglage(kSection, cle, defaut)); });
  HANDLE fil = CreateThread(nullptr, 0, ReplayMenu_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

VESK_EXPORT const wchar_t* rm_text_c(uintptr_t a, uint32_t idTexte, uintptr_t c) {
  const uint32_t suite = __atomic_load_n(&rm_text_original, __ATOMIC_ACQUIRE);
  if (suite == 0) return nullptr;
  const wchar_t* texte = vesk::HostFunction<TexteFn>(vesk::HostPointer(suite))(a, idTexte, c);
  const DWORD erreur = GetLastError();
  if (texte == nullptr || idTexte != kTexteAideListe || IsBadReadPtr(texte, sizeof(wchar_t)) ||
      std::wcsstr(texte, kIndiceDeja) != nullptr) {
    SetLastError(erreur);
    return texte;
  }
  wchar_t* indice = g_indices[InterlockedXor(&g_indiceCourant, 1) ^ 1];
  _snwprintf(indice, kTexteIndice, kFormatIndice, texte);
  indice[kTexteIndice - 1] = 0;
  SetLastError(erreur);
  return indice;
}
