// The host's list and replay windows seen from the module: the host's list cursor kept on
// the module's selection, the replay window opened from the list, a new list window
// after it closes, and the switch of an opened replay to the fight viewer.
#include <algorithm>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "core/frame/frame.h"
#include "core/frame/lieux_hote.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_menu.h"
#include "core/replay/replay_trame.h"

namespace {

// thiscall(menu record; key, kind) -> window object or null.
constexpr uint32_t GameMenuFindWindow = 0x7D6950;
// thiscall(object; 137, 1) -> record or null: +4 value, +16 flags.
constexpr uint32_t GameMenuWindowQuery = 0x7D78C0;
constexpr uint32_t kRequeteVue = 137;
constexpr uint32_t kRequeteUn = 1;
constexpr uint32_t kValeurVue = 4;
constexpr uint32_t kDrapeauxVue = 16;
// cdecl () -> object whose u32 at +0x5C gives the number of lines (up to 8 are fed).
constexpr uint32_t GameObjectList = 0xD9070;
constexpr uint32_t kNombreObjets = 0x5C;
constexpr uint32_t kLignesMax = 8;
// Method 8 of the watch object's class table: thiscall(object; i).
constexpr uint32_t kMethodeVue = 8;

// A window object: its key first, a pointer to its kind at +4, its data at +12 (the list's
// cursor variable at data + 4, the replay window's value at data + 24).
constexpr uint32_t kTypeFenetre = 4;
constexpr uint32_t kDonneesFenetre = 12;
constexpr uint32_t kCurseurDonnees = 4;
constexpr uint32_t kValeurDonnees = 24;
constexpr uint32_t kFenetresExaminees = 16;
constexpr uint32_t kValeurListe = 4;  // the cached list window's value fed back

// The replay window's choices the module sends once per visit.
constexpr uint32_t kEvenementMin = 153;
constexpr uint32_t kEvenementMax = 157;
constexpr int32_t kAucunEvenement = -1;
constexpr uint32_t kMisesAJourAvantEvenement = 3;

constexpr DWORD kPauseRafale = 500;
constexpr uint32_t kRafaleMax = 9;
constexpr uint32_t kLignesListeActiveMax = 20;
constexpr uint32_t kLignesRetourRefuseMax = 20;

using TrouverFn = uint32_t(VESK_THISCALL*)(uintptr_t, uint32_t, uint32_t);
using RequeteFn = uint32_t(VESK_THISCALL*)(uintptr_t, uint32_t, uint32_t);
using LigneFn = void(VESK_THISCALL*)(uintptr_t, uint32_t, uint32_t);
using ObjetsFn = uint32_t(VESK_CDECL*)();
using MethodeFn = void(VESK_THISCALL*)(uintptr_t, uint32_t);

EtatReplayMenu& Etat() { return g_replayMenu; }

uint32_t Lire(uintptr_t adresse) { return ReplayMenu_LireU32(adresse); }

uintptr_t Hote(uint32_t offset) { return Etat().base + offset; }

uint32_t Cle(uintptr_t menu) { return Lire(menu + kCleFenetre); }

uintptr_t Trouver(uintptr_t menu, int32_t type) {
  return vesk::HostPointer(
      vesk::HostFunction<TrouverFn>(Hote(GameMenuFindWindow))(menu, Cle(menu), static_cast<uint32_t>(type)));
}

bool ListeVide() { return static_cast<int32_t>(Etat().liste.nombre) <= 0; }

uint8_t OctetMenu(uintptr_t menu, uint32_t decalage) {
  return *reinterpret_cast<const volatile uint8_t*>(menu + decalage);
}

// The number of lines the host's object list holds, up to 8.
uint32_t LignesHote() {
  const uint32_t liste = vesk::HostFunction<ObjetsFn>(Hote(GameObjectList))();
  if (liste == 0) return 0;
  return std::min(Lire(vesk::HostPointer(liste) + kNombreObjets), kLignesMax);
}

void AjouterLigne(uintptr_t objet, uint32_t i, uint32_t valeur) {
  vesk::HostFunction<LigneFn>(Hote(GameMenuAddLine))(objet, i, valeur);
}

// The kind of the menu's current window: the first of its first 16 window objects whose
// key is the menu's, or -1.
int32_t TypeFenetre(uintptr_t menu) {
  const uint32_t cle = Cle(menu);
  const uint32_t n = std::min(Lire(menu + kNombreFenetres), kFenetresExaminees);
  const uintptr_t tableau = vesk::HostPointer(Lire(menu + kFenetres));
  if (tableau == 0) return kAucuneFenetre;
  for (uint32_t i = 0; i < n; ++i) {
    const uintptr_t objet = vesk::HostPointer(Lire(tableau + sizeof(uint32_t) * i));
    if (objet == 0 || Lire(objet) != cle) continue;
    const uintptr_t type = vesk::HostPointer(Lire(objet + kTypeFenetre));
    return type == 0 ? kAucuneFenetre : static_cast<int32_t>(Lire(type));
  }
  return kAucuneFenetre;
}

void SuivreType(uintptr_t menu) {
  EtatReplayMenu& e = Etat();
  EtatTrame& t = g_trame;
  const int32_t type = TypeFenetre(menu);
  if (type != t.typePrecedent && t.lignesListeActive < kLignesListeActiveMax) {
    ++t.lignesListeActive;
    Journal(kModuleReplay, "liste_active", t.typePrecedent, type, 0);
  }
  if (t.typePrecedent == kFenetreListe && type == kFenetreReplay) {
    InterlockedExchange(&e.ouvert, e.selection);
    ReplayMenu_NouvelleVersion();
    Journal(kModuleReplay, "fenetre_replay", static_cast<long>(e.selection + 1), 0, 0);
    t.compteOuvert = 1;
  } else if (type != kFenetreReplay) {
    t.compteOuvert = 0;
  }
  t.typePrecedent = type;
}

// A few updates after the replay window opened, its value (a choice of the window) goes
// into the menu's event word once per visit.
void Evenement(uintptr_t menu) {
  EtatTrame& t = g_trame;
  if (t.compteOuvert == 0 || t.evenementFait) return;
  if (OctetMenu(menu, kOctetEvenement) != 0 ||
      static_cast<int32_t>(Lire(menu + kMotEvenement)) != kAucunEvenement)
    return;
  if (t.compteOuvert++ < kMisesAJourAvantEvenement) return;
  t.compteOuvert = 0;
  const uintptr_t fenetre = Trouver(menu, kFenetreReplay);
  const uintptr_t donnees = fenetre != 0 ? vesk::HostPointer(Lire(fenetre + kDonneesFenetre)) : 0;
  const uint32_t valeur = donnees != 0 ? Lire(donnees + kValeurDonnees) : 0;
  Journal(kModuleReplay, "evenement_fenetre", static_cast<long>(valeur), 0, 0);
  if (valeur < kEvenementMin || valeur > kEvenementMax) return;
  t.evenementFait = true;
  *reinterpret_cast<volatile uint32_t*>(menu + kMotEvenement) = valeur;
}

// The host builds a new list window when its replay window closes: it is fed the cached
// window's value for each of its lines so that its cursor comes back.
void FenetreListe(uintptr_t menu) {
  EtatTrame& t = g_trame;
  const uintptr_t fenetre = Trouver(menu, kFenetreListe);
  if (t.fenetreListe == 0) {
    if (fenetre != 0 && Lire(fenetre + kDonneesFenetre) != 0) t.fenetreListe = fenetre;
    return;
  }
  if (fenetre == t.fenetreListe) return;
  ReplayMenu_RendreCurseur();
  const uint32_t valeur = Lire(t.fenetreListe + kValeurListe);
  const uint32_t n = LignesHote();
  for (uint32_t i = 0; i < n; ++i) AjouterLigne(menu, i, valeur);
  if (Trouver(menu, kFenetreListe) != t.fenetreListe && t.lignesRetourRefuse < kLignesRetourRefuseMax) {
    ++t.lignesRetourRefuse;
    Journal(kModuleReplay, "retour_curseur_refuse", 0, 0, 0);
  }
}

}  // namespace

void ReplayMenu_SynchroniserCurseur(uintptr_t menu) {
  EtatReplayMenu& e = Etat();
  const uintptr_t fenetre = Trouver(menu, kFenetreListe);
  const uintptr_t donnees = fenetre != 0 ? vesk::HostPointer(Lire(fenetre + kDonneesFenetre)) : 0;
  const uintptr_t variable = donnees != 0 ? donnees + kCurseurDonnees : 0;
  if (variable != e.curseurHote) {
    ReplayMenu_RendreCurseur();
    if (variable != 0) {
      e.curseurHote = variable;
      e.curseurAvant = Lire(variable);
      e.curseurEcrit = e.curseurAvant;
    }
  }
  if (e.curseurHote == 0 || e.selection < 0) return;
  const auto valeur = static_cast<uint32_t>(e.selection);
  if (vesk::GuardedStoreU32(e.curseurHote, valeur)) e.curseurEcrit = valeur;
}

VESK_EXPORT void rm_update_after(uintptr_t menu) {
  EtatTrame& t = g_trame;
  rm_mute_moves = 0;
  if (t.reconstruction != 0) {
    t.fenetreListe = 0;
    return;
  }
  if (ListeVide() || OctetMenu(menu, kOctetRefresh) != 0) {
    ReplayMenu_SynchroniserCurseur(menu);
    return;
  }
  SuivreType(menu);
  Evenement(menu);
  FenetreListe(menu);
  ReplayMenu_SynchroniserCurseur(menu);
}

VESK_EXPORT void rm_watch_before(uintptr_t objet) {
  EtatTrame& t = g_trame;
  const DWORD maintenant = ReplayMenu_Maintenant();
  if (objet != t.objetVision || maintenant - t.tickVision > kPauseRafale) t.rafale = 0;
  const uint32_t avant = t.rafale++;
  t.objetVision = objet;
  t.tickVision = maintenant;
  if (avant > kRafaleMax || Etat().reglages.startOnFightViewer == 0) return;
  const uintptr_t vue =
      vesk::HostPointer(vesk::HostFunction<RequeteFn>(Hote(GameMenuWindowQuery))(objet, kRequeteVue, kRequeteUn));
  uint8_t drapeaux = 0;
  if (vue == 0 || !Hote_Lire(vue + kDrapeauxVue, &drapeaux, sizeof drapeaux) || (drapeaux & 1) != 0) return;
  const uint32_t valeur = Lire(vue + kValeurVue);
  const uint32_t n = LignesHote();
  const uintptr_t table = vesk::HostPointer(Lire(objet));
  const uintptr_t methode = table != 0 ? vesk::HostPointer(Lire(table + sizeof(uint32_t) * kMethodeVue)) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    AjouterLigne(objet, i, valeur);
    if (methode != 0) vesk::HostFunction<MethodeFn>(methode)(objet, i);
  }
  Journal(kModuleReplay, "spectator_fight_viewer", static_cast<long>(t.rafale), 0, 0);
}
