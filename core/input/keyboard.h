// The keyboard remap of the Gamepad module: the game's keyboard actions on other keys
// and two keys that confirm and cancel in menus, through a hook on the host's
// keyboard-event routine, and the exports through which an options screen shows,
// captures and changes the keys.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/controls/keyboard_settings.h"
#include "core/frame/frame.h"

// One buffered keyboard event as the 32-bit host hands it over: DirectInput's
// DIDEVICEOBJECTDATA of a 32-bit process. The platform's own record ends with a
// pointer-sized field and is 24 bytes in a 64-bit build, so the host's is defined here.
struct EvenementClavier {
  uint32_t dwOfs;  // scan code
  uint32_t dwData;
  uint32_t dwTimeStamp;
  uint32_t dwSequence;
  uint32_t uAppData;
};
static_assert(sizeof(EvenementClavier) == 20);
static_assert(offsetof(EvenementClavier, dwOfs) == 0);
static_assert(offsetof(EvenementClavier, dwData) == 4);
static_assert(offsetof(EvenementClavier, dwTimeStamp) == 8);
static_assert(offsetof(EvenementClavier, dwSequence) == 12);
static_assert(offsetof(EvenementClavier, uAppData) == 16);

inline constexpr uint32_t kToucheEnfoncee = 0x80;  // in dwData
inline constexpr int kCodes = 256;
// A remap entry that swallows the event.
inline constexpr uint16_t kAvaler = 256;
// What the host itself confirms and cancels menus with: the Throw and Kick keys.
inline constexpr uint16_t kCodeValider = 0x32;
inline constexpr uint16_t kCodeAnnuler = 0x26;
// GameMode while an online match runs: menu keys then act as plain keys.
inline constexpr uint32_t kModeEnLigne = 4;
inline constexpr int kJournauxMenuMax = 6;
inline constexpr int kSansCapture = -1;

// For each scan code, the code handed to the host, or kAvaler.
struct KeyRemapTable {
  std::array<uint16_t, kCodes> code;
};

struct EtatClavier {
  // The 15 action keys, then Confirm and Cancel (0 = unset); all 0 until read.
  std::array<std::atomic<uint32_t>, vesk::controls::kKeyCount> touches{};
  std::atomic<int32_t> capture{kSansCapture};
  int32_t derniereCapturee = kSansCapture;  // its release is still to be swallowed
  std::atomic<bool> installe{false};
  // A table is built in the one the hook is not reading, then published.
  KeyRemapTable tables[2]{};
  std::atomic<const KeyRemapTable*> active{nullptr};
  // The code a menu-key press sent, to be sent again for its release.
  std::array<uint16_t, kCodes> menuTenue{};
  std::atomic<int> journauxMenu{0};
  uintptr_t adresseMode = 0;  // the host's GameMode
};

enum class Suite : uint8_t { kTransmettre, kAvaler, kEnvoyer };

// What the hook does with one key event, and what it has to do besides.
struct Decision {
  Suite suite = Suite::kTransmettre;
  uint16_t code = 0;  // sent in place of the event's (kEnvoyer)
  // A capture ended on a key other than Escape: this action takes the code.
  int definirAction = kSansCapture;
  uint32_t definirCode = 0;
  // A menu-key press to log: 1 Confirm or 2 Cancel, the game mode, whether it confirms or cancels.
  bool journalMenu = false;
  int menu = 0;
  uint32_t mode = 0;
  bool validation = false;
};

vesk::controls::ActionKeys Clavier_Actions(const EtatClavier& etat);

// The remap table of 15 action keys; false when two actions share a key.
bool Clavier_Construire(const vesk::controls::ActionKeys& touches, KeyRemapTable* table);

// Builds the table of the state's keys in the idle buffer and publishes it (none when
// every action is on its stock key); false, and nothing changed, when it cannot be built.
bool Clavier_Activer(EtatClavier& etat);

// The action takes the code; every other action on that code takes the action's old key.
vesk::controls::ActionKeys Clavier_Echanger(vesk::controls::ActionKeys touches, int action, uint32_t code);

// The decision of the hook for a scan code 0..255 going down or up.
Decision Clavier_Decider(EtatClavier& etat, uint32_t code, bool enfoncee);

// The state changes of Clavier_Capturer, Clavier_Definir (1 done, 0 refused) and
// Clavier_ParDefaut; the exports add the settings file and the log.
void Clavier_CapturerDans(EtatClavier& etat, int action);
int Clavier_DefinirDans(EtatClavier& etat, int action, int code);
void Clavier_RemettreDans(EtatClavier& etat);

// Worker steps: the keyboard layout and the keys from the settings, then the hook.
void Clavier_Lire(HKL disposition);
void Clavier_Poser(uintptr_t base);

VESK_EXPORT int Clavier_NbActions();
VESK_EXPORT const char* Clavier_Action(int action);
VESK_EXPORT int Clavier_Touche(int action);
VESK_EXPORT int Clavier_EnCapture();
VESK_EXPORT void Clavier_Capturer(int action);
VESK_EXPORT void Clavier_NomTouche(int code, char* texte, int taille);
VESK_EXPORT int Clavier_Definir(int action, int code);
VESK_EXPORT void Clavier_ParDefaut();
