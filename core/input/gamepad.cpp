// The Gamepad module: its starter and worker. The worker checks the host build, reads
// the controller settings and hides the ignored devices from the host's search, sets up
// the keyboard remap (core/input/keyboard.cpp), then hooks the controller open and
// treats the controllers already open (core/input/controllers.cpp).
#include <windows.h>

#include <vector>

#include "common/code/code_patch.h"
#include "common/controls/controls_windows.h"
#include "common/controls/gamepad_settings.h"
#include "common/host/host_check.h"
#include "common/test_seams.h"
#include "core/frame/frame.h"
#include "core/frame/lieux_hote.h"
#include "core/input/controllers.h"
#include "core/input/keyboard.h"

namespace {

constexpr char kModule[] = "Gamepad";
// The stand-alone plug-in this module replaces; with it loaded the module stays out.
constexpr char kAncienModule[] = "Tarn-Gamepad.asi";

// Host-build check: compares 100 ms apart, about a minute in all.
constexpr DWORD kPasVersion = 100;
constexpr int kComparaisonsMax = 600;

// Host code the controller half relies on: the open routine and the three read routines.
struct CodeAttendu {
  uint32_t offset;
  std::vector<uint8_t> octets;
};

// Inside GameJoyOpen: mov dword [ebx+0x34], imm32 (the generic read routine's address).
constexpr uint32_t GameJoyOpenSetRead = 0x838D9F;
constexpr uint8_t kMovEbx34[] = {0xC7, 0x43, 0x34};
// The record copied to a local, then the read routine called with (state, copy + 0x24).
constexpr uint32_t GameJoyReadCall = 0x83958B;
constexpr uint8_t kGameJoyReadCallBytes[] = {0x8B, 0xF3, 0x8D, 0x7D, 0xC8, 0xF3, 0xA5, 0x8D, 0x4D, 0xEC,
                                             0x51, 0x8D, 0x95, 0xB8, 0xFE, 0xFF, 0xFF, 0x52, 0xFF, 0xD0};

uintptr_t g_base = 0;

std::vector<CodeAttendu> CodeDesManettes(uintptr_t base) {
  const std::vector<uint8_t> prologue = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x20};
  std::vector<uint8_t> lectureGenerique(std::begin(kMovEbx34), std::end(kMovEbx34));
  const auto adresse = static_cast<uint32_t>(base + GameJoyReadGeneric);
  const auto* octets = reinterpret_cast<const uint8_t*>(&adresse);
  lectureGenerique.insert(lectureGenerique.end(), octets, octets + sizeof adresse);
  return {
      {GameJoyOpen, {0x55, 0x8B, 0xEC, 0x53, 0x8B, 0xD9, 0x56, 0x57}},
      {GameJoyReadGeneric, prologue},
      {GameJoyReadSony, prologue},
      {GameJoyReadXbox, prologue},
      {GameJoyOpenSetRead, lectureGenerique},
  };
}

bool HoteAttendu(uintptr_t base) {
  for (int essai = 0; !vesk::HostVersionProbeMatches(base); ++essai) {
    if (essai + 1 >= kComparaisonsMax) return false;
    vesk::Attendre(kPasVersion);
  }
  for (const CodeAttendu& code : CodeDesManettes(base)) {
    if (!vesk::BytesAt(base + code.offset, code.octets.data(), code.octets.size())) return false;
  }
  return true;
}

void LireReglagesManettes(uintptr_t base) {
  vesk::controls::AnsiProfile profil(CheminIni());
  const vesk::controls::GamepadSettings reglages = vesk::controls::ReadGamepad(profil);
  const bool lectureReconnue =
      vesk::BytesAt(base + GameJoyReadCall, kGameJoyReadCallBytes, sizeof kGameJoyReadCallBytes);
  const vesk::controls::LayoutsRead lues = vesk::controls::ReadLayouts(profil);
  for (int rang : lues.refusedRanks) {
    Journal(kModule, "disposition libre refusee (nom de bouton inconnu), rang", rang, 0, 0);
  }
  const long dispositions = static_cast<long>(lues.layouts.size());
  Manettes_Preparer(base, reglages, lues.layouts, lectureReconnue);
  Manettes_PoserRecherche();
  Journal(kModule, "reglages (dispositions libres, lecture reconnue, gachettes a part)", dispositions,
          lectureReconnue ? 1 : 0, reglages.switches.splitTriggers ? 1 : 0);
}

DWORD WINAPI Gamepad_Poser(LPVOID) {
  if (!HoteAttendu(g_base)) {
    Journal(kModule, "refus : version de game.exe inattendue", 0, 0, 0);
    return 0;
  }
  LireReglagesManettes(g_base);
  Clavier_Lire(GetKeyboardLayout(0));
  Clavier_Poser(g_base);
  if (Manettes_PoserOuverture()) Manettes_DejaOuvertes();
  return 0;
}

}  // namespace

VESK_EXPORT void Gamepad_Demarrer() {
  if (GetModuleHandleA(kAncienModule) != nullptr) {
    Journal(kModule, "ancien Tarn-Gamepad.asi charge : module coupe", 0, 0, 0);
    return;
  }
  g_base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  HANDLE fil = CreateThread(nullptr, 0, Gamepad_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
