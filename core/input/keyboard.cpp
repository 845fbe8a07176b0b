/*
 * Remaps the host's keyboard by scan code: the settings give a key to each game action and two
 * optional menu keys, a 256-entry table sends each scan code to the code the host should see or
 * marks it to be swallowed, and a hook chained into the host's keyboard-event call decides per
 * event whether to pass, swallow or send a replacement. Clavier_Lire must run before
 * Clavier_Poser, which builds the first table from the keys just read and then installs the hook.
 * The exports read labels and keys, start a capture, set one key or restore the stock keys; each
 * change rebuilds the table through Clavier_Activer and writes the settings file. A menu-key press
 * outside an online match sends the host's confirm or cancel code, and its release sends that same
 * code, remembered in menuTenue.
 */
#include "core/input/keyboard.h"

#include <cstdio>

#include "common/code/call_chain.h"
#include "common/code/code_patch.h"
#include "common/controls/controls_windows.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "core/frame/lieux_hote.h"

using vesk::controls::ActionKeys;
using vesk::controls::kActionCount;
using vesk::controls::kCancel;
using vesk::controls::kConfirm;
using vesk::controls::kKeyboardActions;
using vesk::controls::kKeyCount;
using vesk::controls::kLastScanCode;

namespace {

// Same module name as gamepad.cpp, so the keyboard log lines are grouped with the controller ones.
constexpr char kModule[] = "Gamepad";

// The host routine for one buffered keyboard event (stdcall, the event record), and
// the call in the host's keyboard read that reaches it.
constexpr uint32_t GameKeyEvent = 0x8A26A0;
// Clavier_Poser compares these bytes at GameKeyEvent before hooking; any mismatch refuses the
// whole remap.
constexpr uint8_t kGameKeyEventBytes[] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x56, 0x8B, 0x70, 0x04, 0x8B, 0x00};
// The call site that ChainCallSite redirects to Clavier_Crochet; it must currently reach
// GameKeyEvent.
constexpr uint32_t GameKeyEventCall = 0x8A30F3;

using RoutineClavier = uint32_t(VESK_STDCALL*)(const EvenementClavier*);

// The one state shared by the hook, which runs on the host's input thread, and the exports; its
// atomic members carry the parts both sides touch.
EtatClavier g_clavier;
// Set by Clavier_Lire; key names read from and written to the settings go through this layout.
HKL g_disposition = nullptr;
// The routine the hook hands events to: the host's own, or another plug-in's in front of it.
uintptr_t g_chaine = 0;
// Actions off their stock key after reading the settings; -1 when the remap was refused.
int g_deplacees = -1;

// Wraps whatever layout Clavier_Lire stored, fresh on each call.
vesk::controls::WindowsKeyboardLayout Disposition() { return vesk::controls::WindowsKeyboardLayout(g_disposition); }

// Opens the settings file anew on each call, so every read or write sees the file as it is now.
vesk::controls::AnsiProfile Reglages() { return vesk::controls::AnsiProfile(CheminIni()); }

// Writes all kKeyCount keys, the actions followed by Confirm and Cancel, loaded one by one from
// the shared state.
void Clavier_Ecrire() {
  vesk::controls::KeyboardKeys touches{};
  for (int i = 0; i < kKeyCount; ++i) touches[i] = g_clavier.touches[i].load();
  auto reglages = Reglages();
  vesk::controls::WriteKeyboard(reglages, touches, Disposition());
}

// Only the first kActionCount entries change; Confirm and Cancel keep their keys.
void RemplacerActions(EtatClavier& etat, const ActionKeys& touches) {
  for (int i = 0; i < kActionCount; ++i) etat.touches[i] = touches[i];
}

// 1 for Confirm, 2 for Cancel, 0 otherwise. An unset menu key is 0 and never matches, and Cancel
// is tested first, so it wins if both hold the same code.
int ToucheDeMenu(const EtatClavier& etat, uint32_t code) {
  const uint32_t valider = etat.touches[kConfirm].load();
  const uint32_t annuler = etat.touches[kCancel].load();
  if (annuler != 0 && annuler == code) return 2;
  if (valider != 0 && valider == code) return 1;
  return 0;
}

Decision Suivre(Suite suite, uint16_t code = 0) {
  Decision decision;
  decision.suite = suite;
  decision.code = code;
  return decision;
}

// With no published table the code maps to itself and the decision passes through unchanged. If
// the table sends, say, scan code 30 to 16, the result becomes kEnvoyer with code 16; kAvaler
// swallows. The incoming decision's other fields, such as MenuEnfonce's log flags, are kept.
Decision Remapper(const EtatClavier& etat, uint32_t code, Decision decision) {
  const KeyRemapTable* table = etat.active.load();
  const uint16_t vers = table ? table->code[code] : static_cast<uint16_t>(code);
  if (vers == kAvaler) {
    decision.suite = Suite::kAvaler;
  } else if (vers != code) {
    decision.suite = Suite::kEnvoyer;
    decision.code = vers;
  }
  return decision;
}

// A menu key going down: what it sends outside an online match, logged a few times.
Decision MenuEnfonce(EtatClavier& etat, uint32_t code, int menu) {
  Decision decision;
  const uint32_t mode = vesk::LoadHostU32(etat.adresseMode);
  const uint16_t envoye = mode == kModeEnLigne ? 0 : (menu == 1 ? kCodeValider : kCodeAnnuler);
  etat.menuTenue[code] = envoye;
  if (etat.journauxMenu.load() < kJournauxMenuMax) {
    ++etat.journauxMenu;
    decision.journalMenu = true;
    decision.menu = menu;
    decision.mode = mode;
    decision.validation = envoye != 0;
  }
  if (envoye == 0) return Remapper(etat, code, decision);
  decision.suite = Suite::kEnvoyer;
  decision.code = envoye;
  return decision;
}

// A key going up that was a menu key when pressed: the release of what the press sent.
Decision MenuRelache(EtatClavier& etat, uint32_t code) {
  const uint16_t envoye = etat.menuTenue[code];
  etat.menuTenue[code] = 0;
  if (envoye == 0) return Remapper(etat, code, Decision{});
  return Suivre(Suite::kEnvoyer, envoye);
}

// Hands the untouched event to the next routine in the chain that ChainCallSite stored in
// g_chaine.
uint32_t Transmettre(const EvenementClavier* evenement) {
  return reinterpret_cast<RoutineClavier>(g_chaine)(evenement);
}

// Only the scan code changes in the copy; the pressed bit in dwData, the timestamp and the
// sequence stay as delivered.
uint32_t Envoyer(const EvenementClavier* evenement, uint16_t code) {
  EvenementClavier copie = *evenement;
  copie.dwOfs = code;
  return reinterpret_cast<RoutineClavier>(g_chaine)(&copie);
}

// Side effects live here so Clavier_Decider only changes state. A capture that ended calls the
// exported Clavier_Definir, which writes the settings file and the log.
void Executer(const Decision& decision) {
  if (decision.definirAction != kSansCapture) {
    Clavier_Definir(decision.definirAction, static_cast<int>(decision.definirCode));
  }
  if (decision.journalMenu) {
    Journal(kModule, "clavier : touche de menu (1 Confirm, 2 Cancel ; etat du jeu ; 1 = validation / annulation)",
            decision.menu, static_cast<long>(decision.mode), decision.validation ? 1 : 0);
  }
}

// In place of GameKeyEvent. What the hook does itself (the settings file, the log)
// must not change the last error the host's routine sees.
uint32_t VESK_STDCALL Clavier_Crochet(const EvenementClavier* evenement) {
  // A null event or a scan code past kLastScanCode goes straight on, since every table here holds
  // kCodes entries.
  if (evenement == nullptr || evenement->dwOfs > kLastScanCode) return Transmettre(evenement);
  // Executer can write the settings file and the log; saving the error here and restoring it after
  // keeps the host's routine seeing its own last error.
  const DWORD erreur = GetLastError();
  const Decision decision =
      Clavier_Decider(g_clavier, evenement->dwOfs, (evenement->dwData & kToucheEnfoncee) != 0);
  Executer(decision);
  SetLastError(erreur);
  switch (decision.suite) {
    case Suite::kAvaler:
      // The host's routine is not called at all, so the event never reaches the game.
      return 0;
    case Suite::kEnvoyer:
      return Envoyer(evenement, decision.code);
    case Suite::kTransmettre:
      break;
  }
  return Transmettre(evenement);
}

// How many of the two menu keys are set, 0 to 2, for Clavier_Poser's log.
int TouchesDeMenu() {
  return (g_clavier.touches[kConfirm].load() != 0 ? 1 : 0) + (g_clavier.touches[kCancel].load() != 0 ? 1 : 0);
}

// The keys ReadActionKeys returns are stored whatever the status; g_deplacees counts moved actions
// only when the status is kTaken and is -1 otherwise.
void LireActions(vesk::controls::Profile& reglages) {
  const auto lues = vesk::controls::ReadActionKeys(reglages, Disposition(), vesk::controls::HashNumber::kAnyBase);
  if (lues.status == vesk::controls::ActionKeysRead::kUnknownKey) {
    Journal(kModule, "clavier refuse : touche inconnue pour l'action", lues.unknownAction + 1, 0, 0);
  } else if (lues.status == vesk::controls::ActionKeysRead::kTwoOnOneKey) {
    Journal(kModule, "clavier refuse : deux actions sur la meme touche", 0, 0, 0);
  }
  RemplacerActions(g_clavier, lues.keys);
  g_deplacees = lues.status == vesk::controls::ActionKeysRead::kTaken ? vesk::controls::ActionsMoved(lues.keys) : -1;
}

// Unknown or conflicting menu keys are only logged; the values returned are stored as given.
void LireMenus(vesk::controls::Profile& reglages) {
  const auto lues = vesk::controls::ReadMenuKeys(reglages, Disposition(), vesk::controls::HashNumber::kAnyBase);
  constexpr char kInconnue[] = "clavier : touche de menu inconnue, ignoree (1 Confirm, 2 Cancel)";
  if (lues.confirmUnknown) Journal(kModule, kInconnue, 1, 0, 0);
  if (lues.cancelUnknown) Journal(kModule, kInconnue, 2, 0, 0);
  if (lues.cancelOnConfirm) Journal(kModule, "clavier : Cancel sur la touche de Confirm, ignoree", 0, 0, 0);
  g_clavier.touches[kConfirm] = lues.confirm;
  g_clavier.touches[kCancel] = lues.cancel;
}

}  // namespace

// Each key is loaded on its own, so a change made meanwhile from another thread can show up
// part-way.
ActionKeys Clavier_Actions(const EtatClavier& etat) {
  ActionKeys touches{};
  for (int i = 0; i < kActionCount; ++i) touches[i] = etat.touches[i].load();
  return touches;
}

// The three passes must run in this order: identity, then every stock key swallowed, then each
// chosen key sent to its action's stock key. An action moved from stock key 17 to 32 gives
// code[17] = kAvaler and code[32] = 17; an action left on its stock key maps back to itself in the
// last pass. Duplicates are refused before anything is written.
bool Clavier_Construire(const ActionKeys& touches, KeyRemapTable* table) {
  if (vesk::controls::TwoActionsOnOneKey(touches)) return false;
  for (int c = 0; c < kCodes; ++c) table->code[c] = static_cast<uint16_t>(c);
  for (int i = 0; i < kActionCount; ++i) table->code[kKeyboardActions[i].stock] = kAvaler;
  for (int i = 0; i < kActionCount; ++i) table->code[touches[i]] = kKeyboardActions[i].stock;
  return true;
}

// The table is built in the buffer the hook is not reading, then published in one exchange. When
// no action is moved, nullptr is published and Remapper skips the lookup; on failure the published
// table stays.
bool Clavier_Activer(EtatClavier& etat) {
  KeyRemapTable* libre = etat.active.load() == &etat.tables[0] ? &etat.tables[1] : &etat.tables[0];
  const ActionKeys touches = Clavier_Actions(etat);
  if (!Clavier_Construire(touches, libre)) return false;
  etat.active.exchange(vesk::controls::ActionsMoved(touches) == 0 ? nullptr : libre);
  return true;
}

// A swap: with action 2 on key 32 and action 5 on key 48, giving action 2 key 48 moves action 5 to
// key 32.
ActionKeys Clavier_Echanger(ActionKeys touches, int action, uint32_t code) {
  const uint32_t ancienne = touches[action];
  for (uint32_t& touche : touches) {
    if (touche == code) touche = ancienne;
  }
  touches[action] = code;
  return touches;
}

// Order matters: a running capture takes the next press before anything else, and the exchange
// lets one event only end it. Escape ends the capture without assigning. The captured key's
// release is swallowed too, then menu keys, then the releases of keys whose press was a menu key.
Decision Clavier_Decider(EtatClavier& etat, uint32_t code, bool enfoncee) {
  if (enfoncee && etat.capture.load() != kSansCapture) {
    const int action = etat.capture.exchange(kSansCapture);
    if (action != kSansCapture) {
      etat.derniereCapturee = static_cast<int32_t>(code);
      Decision decision = Suivre(Suite::kAvaler);
      if (code != vesk::controls::kEscape) {
        decision.definirAction = action;
        decision.definirCode = code;
      }
      return decision;
    }
  }
  if (!enfoncee && static_cast<int32_t>(code) == etat.derniereCapturee) {
    etat.derniereCapturee = kSansCapture;
    return Suivre(Suite::kAvaler);
  }
  const int menu = ToucheDeMenu(etat, code);
  if (menu != 0 && enfoncee) return MenuEnfonce(etat, code, menu);
  if ((menu != 0 || etat.menuTenue[code] != 0) && !enfoncee) return MenuRelache(etat, code);
  // Pressed again after it stopped being a menu key: a plain key from now on.
  etat.menuTenue[code] = 0;
  return Remapper(etat, code, Decision{});
}

// Only with the hook installed; the range covers Confirm and Cancel as well. An invalid action
// cancels any capture in progress.
void Clavier_CapturerDans(EtatClavier& etat, int action) {
  const bool valide = etat.installe.load() && action >= 0 && action < kKeyCount;
  etat.capture.exchange(valide ? action : kSansCapture);
}

// Refused when the hook is not installed or the code is outside 0..kLastScanCode. A menu key may
// take 0, which unsets it, and swaps with the other menu key if that one already holds the code;
// the table does not change, since menu keys are not in it. An action key needs a nonzero code, is
// swapped on a copy, and is refused if two actions would share a key, before anything is stored.
int Clavier_DefinirDans(EtatClavier& etat, int action, int code) {
  if (!etat.installe.load() || code < 0 || code > kLastScanCode) return 0;
  if (action == kConfirm || action == kCancel) {
    auto& autre = etat.touches[action == kConfirm ? kCancel : kConfirm];
    const uint32_t ancienne = etat.touches[action].load();
    if (code != 0 && autre.load() == static_cast<uint32_t>(code)) autre.exchange(ancienne);
    etat.touches[action].exchange(static_cast<uint32_t>(code));
    return 1;
  }
  if (action < 0 || action >= kActionCount || code == 0) return 0;
  const ActionKeys copie = Clavier_Echanger(Clavier_Actions(etat), action, static_cast<uint32_t>(code));
  if (vesk::controls::TwoActionsOnOneKey(copie)) return 0;
  RemplacerActions(etat, copie);
  Clavier_Activer(etat);
  return 1;
}

// Stock action keys, both menu keys unset, then a rebuilt table.
void Clavier_RemettreDans(EtatClavier& etat) {
  RemplacerActions(etat, vesk::controls::StockActionKeys());
  etat.touches[kConfirm].exchange(0);
  etat.touches[kCancel].exchange(0);
  Clavier_Activer(etat);
}

// Must run before Clavier_Poser; until then every key in g_clavier is 0.
void Clavier_Lire(HKL disposition) {
  g_disposition = disposition;
  auto reglages = Reglages();
  LireActions(reglages);
  LireMenus(reglages);
}

// The mode address and the first table are set before the hook goes in, so the first event already
// sees both. If chaining fails, the table is withdrawn and installe stays false, so the capture
// and define exports refuse.
void Clavier_Poser(uintptr_t base) {
  if (!vesk::BytesAt(base + GameKeyEvent, kGameKeyEventBytes, sizeof kGameKeyEventBytes)) {
    Journal(kModule, "clavier : refus, version inattendue", 0, 0, 0);
    return;
  }
  g_clavier.adresseMode = base + GameMode;
  Clavier_Activer(g_clavier);
  const auto crochet = reinterpret_cast<uintptr_t>(&Clavier_Crochet);
  const bool installe = vesk::ChainCallSite(base, base + GameKeyEventCall, base + GameKeyEvent, crochet,
                                            &g_chaine) == vesk::CallChain::kInstalled;
  g_clavier.installe = installe;
  if (!installe) g_clavier.active = nullptr;
  Journal(kModule, "clavier : accroche, actions deplacees, touches de menu", installe ? 1 : 0, g_deplacees,
          TouchesDeMenu());
}

VESK_EXPORT int Clavier_NbActions() { return kKeyCount; }

VESK_EXPORT const char* Clavier_Action(int action) {
  // Out of range gives an empty label.
  return action >= 0 && action < kKeyCount ? kKeyboardActions[action].label : "";
}

VESK_EXPORT int Clavier_Touche(int action) {
  return action >= 0 && action < kKeyCount ? static_cast<int>(g_clavier.touches[action].load()) : 0;
}

// kSansCapture when no capture is running.
VESK_EXPORT int Clavier_EnCapture() { return g_clavier.capture.load(); }

VESK_EXPORT void Clavier_Capturer(int action) { Clavier_CapturerDans(g_clavier, action); }

VESK_EXPORT void Clavier_NomTouche(int code, char* texte, int taille) {
  // Nothing is written for a null buffer or one smaller than 2; otherwise snprintf cuts the name
  // to taille - 1 characters and ends it.
  if (texte == nullptr || taille < 2) return;
  std::snprintf(texte, static_cast<size_t>(taille), "%s", vesk::controls::KeyDisplayName(code, Disposition()).c_str());
}

VESK_EXPORT int Clavier_Definir(int action, int code) {
  if (!Clavier_DefinirDans(g_clavier, action, code)) return 0;
  Clavier_Ecrire();
  // With Confirm and Cancel stored right after the actions, as the state's layout has them, the
  // logged number is 1 for Confirm and 2 for Cancel.
  if (action >= kActionCount) {
    Journal(kModule, "clavier : touche de menu changee depuis le menu (1 Confirm, 2 Cancel ; touche)",
            action - (kActionCount - 1), code, 0);
  } else {
    Journal(kModule, "clavier : touche changee depuis le menu (action, actions deplacees)", action + 1,
            vesk::controls::ActionsMoved(Clavier_Actions(g_clavier)), 0);
  }
  return 1;
}

VESK_EXPORT void Clavier_ParDefaut() {
  Clavier_RemettreDans(g_clavier);
  Clavier_Ecrire();
  Journal(kModule, "clavier : touches du jeu remises depuis le menu", 0, 0, 0);
}
