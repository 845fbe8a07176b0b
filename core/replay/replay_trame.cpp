/*
 * Runs the replay menu's per-frame logic from rm_update_before, which is called with the host's
 * menu record before each host update. Each call first decides whether a new visit has begun and,
 * if so, resets the visit's state. It then counts the list rebuild down, follows the host's
 * relists and gives held input back. Next it routes the pad to the filter window, to list
 * navigation and two-press actions, or to nothing. State lives in g_trame and the shared
 * g_replayMenu record, and the frame ends by publishing the selection and the panel flag with
 * interlocked writes.
 */
#include "core/replay/replay_trame.h"

#include <cstring>
#include <cwchar>

#include "core/frame/frame.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_archives.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_filtres.h"
#include "core/replay/replay_images.h"
#include "core/replay/replay_liste.h"
#include "core/replay/replay_menu.h"

EtatTrame g_trame;

namespace {

constexpr int kToucheSupprimer = 0x2E;  // Delete

// A visit begins again after this pause in menu updates, unless a relist is recent.
constexpr DWORD kPauseVisite = 500;
// A relist younger than this keeps the current visit alive even after a long pause in updates, so
// the break a relist causes does not reset the menu.
constexpr DWORD kRelistRecent = 15000;
// The list is built at the third update of the countdown.
constexpr uint32_t kMisesAJourAvantListe = 3;
// Step used by ReplayMenu_Cible once the pad step reaches kPasPage or beyond in either direction.
constexpr int32_t kPage = 10;

EtatReplayMenu& Etat() { return g_replayMenu; }

// Counts are read as signed values, so zero or a negative count both mean an empty list.
int32_t Nombre(const volatile LONG& n) { return static_cast<int32_t>(n); }

// Volatile read of one byte of the host record, so each frame sees the host's current value.
uint8_t OctetMenu(uintptr_t menu, uint32_t decalage) {
  return *reinterpret_cast<const volatile uint8_t*>(menu + decalage);
}

bool ListeVide() { return Nombre(Etat().liste.nombre) <= 0; }

int32_t PositionFiltree(int32_t selection) { return ReplayMenu_PositionFiltree(selection); }

void AbandonnerConfirmation() { ReplayMenu_AbandonnerConfirmation(); }

// The close time in fenetre.rendu is what RendreEntree waits on before handing the host its input
// bytes back.
void FermerFenetre(DWORD maintenant) {
  Etat().fenetre.mode = 0;
  Etat().fenetre.rendu = maintenant;
}

// ---- Menu visit and rebuild ----

bool NouvelleVisite(uintptr_t menu, DWORD maintenant) {
  const EtatTrame& t = g_trame;
  // A different record is always a new visit. Example for the same record: 600 ms since the last
  // call with dernierRelist 0 is a new visit, while the same gap with a relist 4 s ago is not.
  // Unsigned subtraction keeps both gaps right across a tick wrap.
  if (menu != t.menu) return true;
  const DWORD relist = Etat().dernierRelist;
  return maintenant - t.dernierAppel > kPauseVisite && (relist == 0 || maintenant - relist >= kRelistRecent);
}

void CommencerVisite(uintptr_t menu, DWORD maintenant) {
  // Clears everything the previous visit left. The rebuild countdown is armed at 1, and the cached
  // list window and event are forgotten. The list counts and archive filters are cleared inside
  // e.section together with the new version. A player filter equal to the local name is dropped,
  // while one naming someone else stays.
  EtatReplayMenu& e = Etat();
  EtatTrame& t = g_trame;
  if (e.fenetre.mode != 0) FermerFenetre(maintenant);
  t.menu = menu;
  t.reconstruction = 1;
  t.fenetreListe = 0;
  t.evenementFait = false;
  t.typePrecedent = kAucuneFenetre;
  t.compteOuvert = 0;
  e.selection = -1;
  e.curseurHote = 0;
  InterlockedExchange(&e.ouvert, -1);
  InterlockedExchange(&e.confirmation, -1);
  EnterCriticalSection(&e.section);
  InterlockedExchange(&e.liste.nombre, 0);
  InterlockedExchange(&e.filtree.nombre, 0);
  if (e.nomLocal[0] != 0 && std::wcscmp(e.filtreJoueur, e.nomLocal) == 0) e.filtreJoueur[0] = 0;
  e.nombreEnregistrements = 0;
  e.personnageArchive = kTousLesPersonnages;
  e.adversaireArchive[0] = 0;
  e.vueArchive = 0;
  e.joueurAuto = 0;
  ReplayMenu_NouvelleVersion();
  LeaveCriticalSection(&e.section);
  e.balayageArme = true;
}

// After a build the selection stays on the list and, when the filters hide it, moves to
// the first entry they show.
void ApresConstruction(uintptr_t menu) {
  EtatReplayMenu& e = Etat();
  const int32_t n = Nombre(e.liste.nombre);
  // Clamp example: with n = 5, a selection of -1 becomes 0 and a selection of 7 becomes 4.
  if (n > 0) e.selection = e.selection < 0 ? 0 : (e.selection >= n ? n - 1 : e.selection);
  // When the filters show entries but hide the selection, it jumps to the first shown entry.
  if (Nombre(e.filtree.nombre) > 0 && PositionFiltree(e.selection) < 0)
    e.selection = static_cast<int32_t>(e.filtree.indices[0]);
  ReplayMenu_Balayer(menu);
}

void Reconstruire(uintptr_t menu) {
  EtatTrame& t = g_trame;
  // Frames with the refresh byte set do not advance the count. Starting from 1, the first two
  // clear frames only count up, and the third sees 3, resets the countdown to 0 and builds the
  // list.
  if (t.reconstruction == 0 || OctetMenu(menu, kOctetRefresh) != 0) return;
  if (t.reconstruction++ < kMisesAJourAvantListe) return;
  t.reconstruction = 0;
  Etat().dernierRelist = 0;
  ReplayMenu_ConstruireListe(menu);
  ApresConstruction(menu);
}

// The host lists its folder again after a relist: its list cursor is its own until the
// list is built again, once the refresh byte is clear.
void SuivreRelist(uintptr_t menu) {
  EtatTrame& t = g_trame;
  // While a rebuild is pending nothing is followed. When the host starts listing again, the
  // countdown is re-armed, the cursor is handed back and the cached list window is dropped.
  if (t.reconstruction != 0) return;
  if (OctetMenu(menu, kOctetRefresh) != 0) {
    t.reconstruction = 1;
    ReplayMenu_RendreCurseur();
    t.fenetreListe = 0;
    return;
  }
  if (!ListeVide()) ReplayMenu_Miniatures();
}

// The host's input bytes go back as they were once the give-back time has passed.
void RendreEntree(DWORD maintenant) {
  EtatReplayMenu& e = Etat();
  // The signed cast of the difference treats a give-back time still ahead as not yet reached, even
  // across a tick wrap.
  if (e.fenetre.mode != 0 || (e.verrouEntree & kEntreeTenue) == 0 || static_cast<LONG>(maintenant - e.fenetre.rendu) < 0)
    return;
  // Only bytes the module wrote over are written back: a hold whose protection change
  // failed saved nothing.
  if ((e.verrouEntree & kEntreeNonEcrite) == 0) ReplayMenu_EcrireEntree(e.entreeSauvee, nullptr);
  e.verrouEntree = 0;
}

// ---- Input ----

void Naviguer(int32_t d) {
  EtatReplayMenu& e = Etat();
  // Works in filtered positions: a hidden selection counts as position 0, and the new position
  // maps back to a list index through filtree.indices. The sound plays only when the index really
  // changes.
  const int32_t n = Nombre(e.filtree.nombre);
  if (d == 0 || n <= 0) return;
  const int32_t p = PositionFiltree(e.selection);
  const int32_t q = ReplayMenu_Cible(p < 0 ? 0 : p, n, d, g_trame.pad.repetition);
  const auto cible = static_cast<int32_t>(e.filtree.indices[q]);
  if (cible == e.selection) return;
  e.selection = cible;
  ReplayMenu_Son(kSonCurseur);
}

uint32_t Demande(uint32_t pad) {
  EtatTrame& t = g_trame;
  const ReglagesReplay& r = Etat().reglages;
  // Only bits that were not down at the previous call count, so a held button acts once. A delete
  // request wins over archive when both come in the same frame. An archiveButton of 0 leaves only
  // the key.
  const uint32_t nouveaux = pad & ~t.padActions;
  t.padActions = pad;
  const bool supprimer = (nouveaux & kBitSupprimer) != 0;
  const bool toucheSupprimer = ReplayMenu_Touche(kToucheSupprimer);
  const bool toucheArchiver = ReplayMenu_Touche(r.archiveKey);
  const bool archiver = toucheArchiver || (r.archiveButton != 0 && (nouveaux & static_cast<uint32_t>(r.archiveButton)) != 0);
  if (supprimer || toucheSupprimer) return kActionSupprimer;
  return archiver ? kActionArchiver : 0;
}

// The first press of an action only asks; the second, on the same entry within 2.5 s,
// acts.
void Agir(uintptr_t menu, uint32_t action, DWORD maintenant) {
  EtatReplayMenu& e = Etat();
  // Example: a first delete press on entry 3 stores 3, the action and the tick; a second delete on
  // 3 within 2500 ms deletes it. Moving to entry 4, or waiting longer, drops the pending press
  // first, so the next press asks again. An archive press on entry 3 while a delete is pending
  // restarts the ask.
  const LONG attente = e.confirmation;
  if (attente != -1 && (attente != e.selection || maintenant - e.confirmationTick > kDelaiConfirmation))
    AbandonnerConfirmation();
  if (action == 0 || e.selection < 0 || e.selection >= Nombre(e.liste.nombre)) return;
  if (e.confirmation != e.selection || e.confirmationType != action) {
    e.confirmationType = action;
    e.confirmationTick = maintenant;
    InterlockedExchange(&e.confirmation, e.selection);
    ReplayMenu_NouvelleVersion();
    ReplayMenu_Son(kSonCurseur);
    return;
  }
  AbandonnerConfirmation();
  if (action == kActionSupprimer) {
    ReplayMenu_Supprimer(menu);
  } else {
    ReplayMenu_Archivage(menu);
  }
}

void EntreeListe(uintptr_t menu, uint32_t pad, DWORD maintenant) {
  EtatReplayMenu& e = Etat();
  // The list is free only with no host sub-window, no opened replay and the low input-lock bit
  // clear.
  const bool libre = ReplayMenu_LireU32(menu + kSousFenetre) == 0 && e.ouvert == -1 && (e.verrouEntree & 1) == 0;
  // The pad is stepped on every frame before the branch, so ReplayMenu_PasPad sees each pad word
  // whether the list is free or not.
  const int32_t d = ReplayMenu_Pad(pad, maintenant);
  if (!libre) {
    ReplayMenu_FenetreFiltre(false, pad, maintenant);
    AbandonnerConfirmation();
    return;
  }
  Naviguer(d);
  ReplayMenu_FenetreFiltre(true, pad, maintenant);
  Agir(menu, Demande(pad), maintenant);
}

}  // namespace

int32_t ReplayMenu_PositionFiltree(int32_t selection) {
  const EtatReplayMenu& e = Etat();
  const int32_t n = Nombre(e.filtree.nombre);
  // Bounded by both the count and kReplaysMax; returns -1 for an empty list or a hidden index.
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(kReplaysMax); ++i) {
    if (static_cast<int32_t>(e.filtree.indices[i]) == selection) return i;
  }
  return -1;
}

void ReplayMenu_AbandonnerConfirmation() {
  // One exchange both clears and tests the confirmation, so a new version is announced only when a
  // press was really pending.
  if (InterlockedExchange(&Etat().confirmation, -1) != -1) ReplayMenu_NouvelleVersion();
}

int32_t ReplayMenu_Pad(uint32_t pad, DWORD maintenant) { return ReplayMenu_PasPad(g_trame.pad, pad, maintenant); }

int32_t ReplayMenu_Cible(int32_t p, int32_t n, int32_t d, bool repetition) {
  // Examples: p = 8, n = 12 and a page forward give q = 18, clamped to 11. A single press back
  // from p = 0 wraps to 11, while a held repeat stops at 0.
  const bool un = d == kPasUn || d == -kPasUn;
  const int32_t pas = d >= kPasPage ? kPage : (d <= -kPasPage ? -kPage : d);
  int32_t q = p + pas;
  if (un && !repetition) {
    if (q < 0) q = n - 1;
    if (q >= n) q = 0;
  }
  return q < 0 ? 0 : (q >= n ? n - 1 : q);
}

VESK_EXPORT void rm_update_before(uintptr_t menu) {
  EtatReplayMenu& e = Etat();
  EtatTrame& t = g_trame;
  const DWORD maintenant = ReplayMenu_Maintenant();
  // The visit test must run before dernierAppel is updated, since it measures the pause since the
  // previous call.
  if (NouvelleVisite(menu, maintenant)) CommencerVisite(menu, maintenant);
  t.dernierAppel = maintenant;
  e.tickMenu = maintenant;

  Reconstruire(menu);
  SuivreRelist(menu);
  RendreEntree(maintenant);
  const bool sousFenetre = ReplayMenu_LireU32(menu + kSousFenetre) != 0;
  // The filter window is closed before input is routed, so a window over an empty list, a pending
  // rebuild or a host sub-window never takes the pad.
  if (e.fenetre.mode != 0 && (ListeVide() || t.reconstruction != 0 || sousFenetre)) FermerFenetre(maintenant);

  const uint32_t pad = ReplayMenu_LirePad();
  const bool liste = !ListeVide() && t.reconstruction == 0;
  // An open filter window takes the pad and the keys for itself.
  if (e.fenetre.mode != 0) {
    ReplayMenu_EntreeFenetre(menu, pad, maintenant);
  } else if (liste) {
    EntreeListe(menu, pad, maintenant);
  } else {
    // With no list, the pad is still stepped, and the filter window is told it has no input.
    ReplayMenu_Pad(pad, maintenant);
    ReplayMenu_FenetreFiltre(false, pad, maintenant);
    AbandonnerConfirmation();
  }

  if (liste) {
    ReplayMenu_SynchroniserCurseur(menu);
    // This file only ever sets rm_mute_moves, and only while a direction or filter button is held.
    if ((t.pad.tenus & kBitsDirection) != 0 || t.filtresTenus) rm_mute_moves = 1;
  }
  InterlockedExchange(&e.selectionPubliee, e.selection);
  // The panel flag is 1 only when the list has entries and no host sub-window is open.
  InterlockedExchange(&e.panneau, !sousFenetre && !ListeVide() ? 1 : 0);
}
