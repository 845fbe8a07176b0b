/*
 * Builds and drives the replay menu's two filter windows. `ReplayMenu_FenetreFiltre` watches the
 * filter keys and buttons and calls `Ouvrir`, which builds the cells in the scratch array
 * `g_cases` and copies them into `g_replayMenu.fenetre` under its critical section, then writes
 * "held" over the host's input bytes. While a window is open, `ReplayMenu_EntreeFenetre` moves the
 * cursor through `ReplayMenu_CibleFenetre`. On confirm, `Appliquer` sets the character or player
 * filter, lets `SuivreVue` put away or bring out archived copies, refilters the list and closes
 * the window. The scratch arrays `g_cases`, `g_adversaires` and `g_noms` are rebuilt at each
 * opening, with no lock of their own.
 */
#include "core/replay/replay_filtres.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "core/frame/frame.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_archive_noms.h"
#include "core/replay/replay_archives.h"
#include "core/replay/replay_chemins.h"
#include "core/replay/replay_images.h"
#include "core/replay/replay_liste.h"
#include "core/replay/replay_noms.h"
#include "core/replay/replay_saisie.h"
#include "core/replay/replay_trame.h"

namespace {

// Pad bits read as confirm and back inside a window, whatever the settings assign.
constexpr uint32_t kBitConfirmer = 0x10;
constexpr uint32_t kBitRetour = 0x20;
// Windows virtual-key codes for Enter, Escape and the four arrows.
constexpr int kToucheEntree = 0x0D;
constexpr int kToucheEchap = 0x1B;
constexpr int kToucheGauche = 0x25;
constexpr int kToucheHaut = 0x26;
constexpr int kToucheDroite = 0x27;
constexpr int kToucheBas = 0x28;
// The button log lines are counted in `g_trame.lignesBouton`; once 30 are written, no more are.
constexpr uint32_t kLignesBoutonMax = 30;
// Cell 0 is always "all", so the player window holds at most one name fewer than there are cells.
constexpr uint32_t kNomsMax = kCellulesMax - 1;
// Written into every host input byte while a window is open.
constexpr uint8_t kOctetTenu = 1;

// Names a side has without a Steam player: never counted in the player window.
constexpr const wchar_t* kNonJoueurs[] = {L"", L"CPU", L"P1", L"P2"};
// An opponent whose file-safe name is "_" was "?" (Steam had no name for it).
constexpr wchar_t kAdversaireInconnu[] = L"_";
constexpr wchar_t kJoueurInconnu[] = L"?";

#ifdef VESK_TEST_SEAMS
// Null unless a test sets it; `Proteger` then calls `VirtualProtect`.
ProtectionEntree g_protection = nullptr;
#endif

// Built on the host's menu thread only.
CelluleFiltre g_cases[kCellulesMax];
Adversaire g_adversaires[kAdversairesMax];
// One player name of the window; `dansListe` counts it in the list's own replays, `dansArchive` in
// the archive folders.
struct NomCompte {
  wchar_t nom[kNomJoueur];
  uint32_t dansListe;
  uint32_t dansArchive;
};
// Filled from index 0 at each `ReplayMenu_CellulesJoueurs`, which restarts its count at 0.
NomCompte g_noms[kNomsMax];

EtatReplayMenu& Etat() { return g_replayMenu; }

BOOL Proteger(void* adresse, SIZE_T n, DWORD protection, DWORD* ancienne) {
#ifdef VESK_TEST_SEAMS
  if (g_protection != nullptr) return g_protection(adresse, n, protection, ancienne);
#endif
  return VirtualProtect(adresse, n, protection, ancienne);
}

// The list's count clamped to the entry array: a negative or zero count gives 0, one above
// `kReplaysMax` gives `kReplaysMax`.
uint32_t NombreListe() {
  const LONG n = Etat().liste.nombre;
  return n <= 0 ? 0 : (static_cast<uint32_t>(n) < kReplaysMax ? static_cast<uint32_t>(n) : kReplaysMax);
}

bool Egal(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }

// An empty player filter passes every entry; otherwise either side's name must match it exactly.
bool JoueurFiltre(const ReplayEntry& entree) {
  const wchar_t* f = Etat().filtreJoueur;
  return f[0] == 0 || Egal(entree.name1, f) || Egal(entree.name2, f);
}

bool PersonnageFiltre(const ReplayEntry& entree) {
  const uint8_t f = Etat().filtrePersonnage;
  return f == kTousLesPersonnages || entree.char1 == f || entree.char2 == f;
}

// Only the entries that are replays of the player's own folder: an archived copy is
// counted in the archives.
bool Comptee(const ReplayEntry& entree) { return entree.valid != 0 && entree.archived == 0; }

// The "all" cell: every field zeroed, an empty name, and the character that stands for no filter.
void CelluleTous(CelluleFiltre& c) {
  c = CelluleFiltre{};
  c.personnage = kTousLesPersonnages;
}

// ---- Character window ----

// The ids the window offers: the characters the host names (their table names are the
// host's data; see the name tables).
bool Offert(uint32_t id) { return id < kPersonnages && ReplayMenu_EmplacementPersonnage(id); }

// ---- Player window ----

bool NonJoueur(const wchar_t* nom) {
  for (const wchar_t* exclu : kNonJoueurs) {
    if (Egal(nom, exclu)) return true;
  }
  return false;
}

// Linear search of the first n held names; -1 when the name is not held.
int32_t NomTenu(uint32_t n, const wchar_t* nom) {
  for (uint32_t i = 0; i < n; ++i) {
    if (Egal(g_noms[i].nom, nom)) return static_cast<int32_t>(i);
  }
  return -1;
}

// When the table is full the name is dropped and its replays go uncounted.
bool AjouterNom(uint32_t& n, const wchar_t* nom, uint32_t dansListe, uint32_t dansArchive) {
  if (n >= kNomsMax) return false;
  NomCompte& c = g_noms[n++];
  ReplayMenu_Copier(c.nom, nom);
  c.dansListe = dansListe;
  c.dansArchive = dansArchive;
  return true;
}

// A name already held gains one list replay; a new one starts at 1.
void CompterNom(uint32_t& n, const wchar_t* nom) {
  if (NonJoueur(nom)) return;
  const int32_t i = NomTenu(n, nom);
  if (i >= 0) {
    ++g_noms[i].dansListe;
    return;
  }
  AjouterNom(n, nom, 1, 0);
}

// An archive opponent goes to the held name whose file-safe form it is, cut as archived
// names cut it, else it is added.
void FusionnerAdversaire(uint32_t& n, const Adversaire& a) {
  // Held names are compared in the form the archive file names use, so a long name, once cut,
  // still meets its archive counts.
  for (uint32_t i = 0; i < n; ++i) {
    wchar_t sur[kNomJoueurArchive];
    ReplayMenu_NomSur(g_noms[i].nom, kNomJoueurArchive, sur);
    if (Egal(sur, a.nom)) {
      g_noms[i].dansArchive += a.nombre;
      return;
    }
  }
  // The "_" that stands for a nameless opponent is added back as "?".
  AjouterNom(n, Egal(a.nom, kAdversaireInconnu) ? kJoueurInconnu : a.nom, 0, a.nombre);
}

// ---- Opening ----

void Ouvrir(uint8_t mode, uint32_t pad, DWORD maintenant) {
  EtatReplayMenu& e = Etat();
  // The cells are worked out first (the archive folders are read) and copied under the
  // lock, so that the panel never waits on the disk.
  const CellulesFenetre cellules =
      mode == kFenetrePersonnages ? ReplayMenu_CellulesPersonnages(g_cases) : ReplayMenu_CellulesJoueurs(g_cases);
  EnterCriticalSection(&e.section);
  // Only the cells built this time are copied; cells past `cellules.nombre` keep older contents.
  std::memcpy(e.fenetre.cases, g_cases, sizeof(CelluleFiltre) * cellules.nombre);
  e.fenetre.cellules = cellules.nombre;
  e.fenetre.curseur = cellules.curseur;
  e.fenetre.premiere = 0;
  e.fenetre.ouverture = maintenant;
  e.fenetre.mode = mode;
  LeaveCriticalSection(&e.section);
  // Buttons still held from the opening press do not act in the window.
  g_trame.padFenetre = pad;
  ReplayMenu_AbandonnerConfirmation();
  // The host's bytes are saved only when no earlier open is still holding them; a second save
  // would store the held 1s in `entreeSauvee` in place of the host's own bytes.
  if ((e.verrouEntree & kEntreeTenue) == 0) {
    e.verrouEntree = kEntreeTenue;
    uint8_t tenus[kOctetsEntreeHote];
    std::memset(tenus, kOctetTenu, sizeof tenus);
    if (!ReplayMenu_EcrireEntree(tenus, e.entreeSauvee)) {
      // The flag records that the host's bytes were not held.
      e.verrouEntree |= kEntreeNonEcrite;
      Journal(kModuleReplay, "entree_non_tenue", static_cast<long>(GetLastError()), 0, 0);
    }
  }
  ReplayMenu_NouvelleVersion();
  ReplayMenu_Son(kSonCurseur);
  Journal(kModuleReplay, "fenetre_filtre", mode, static_cast<long>(cellules.nombre), 0);
}

// ---- Window input ----

void Fermer(uint32_t son, DWORD maintenant) {
  EtatReplayMenu& e = Etat();
  e.fenetre.mode = kFenetreFermee;
  // The host's input is handed back `kDelaiRenduEntree` (400 ms) after this close.
  e.fenetre.rendu = maintenant + kDelaiRenduEntree;
  ReplayMenu_NouvelleVersion();
  ReplayMenu_Son(son);
}

// The archive button on a character with a local name forces the player filter to that name and
// marks it automatic (`joueurAuto`). Any other choice clears the player filter only if it was set
// this way, so a player the user picked stays.
void ChoisirPersonnage(const CelluleFiltre& c, bool tous, bool parArchive) {
  EtatReplayMenu& e = Etat();
  e.filtrePersonnage = c.personnage;
  if (parArchive && e.nomLocal[0] != 0 && !tous) {
    if (!Egal(e.filtreJoueur, e.nomLocal)) e.joueurAuto = 1;
    ReplayMenu_Copier(e.filtreJoueur, e.nomLocal);
    e.vueArchive = 1;
    return;
  }
  e.vueArchive = 0;
  if (e.joueurAuto == 0) return;
  e.filtreJoueur[0] = 0;
  e.joueurAuto = 0;
}

void ChoisirJoueur(const CelluleFiltre& c, bool tous, bool parArchive) {
  EtatReplayMenu& e = Etat();
  e.joueurAuto = 0;
  if (tous) {
    e.filtreJoueur[0] = 0;
    e.vueArchive = 0;
    return;
  }
  ReplayMenu_Copier(e.filtreJoueur, c.nom);
  // vueArchive 2 only when the archive button chose another player's name; the local name, or a
  // normal confirm, gives 0.
  e.vueArchive = parArchive && !Egal(c.nom, e.nomLocal) ? 2 : 0;
}

// The archived copies shown follow the view: what was brought out goes back first.
void SuivreVue(uintptr_t menu) {
  // Works out the character and the opponent that the archived copies should match, and does
  // nothing when both equal the ones already out. Otherwise the copies are put back
  // (`ReplayMenu_Ranger`), the matching ones are brought out, and the list is rebuilt when either
  // step changed a file.
  EtatReplayMenu& e = Etat();
  const bool local = e.nomLocal[0] != 0;
  const bool propre = local && Egal(e.filtreJoueur, e.nomLocal);
  // The character counts only in view 1 while the player filter is the local name; any other state
  // asks for no character.
  const uint8_t personnage = e.vueArchive == 1 && propre ? e.filtrePersonnage : kTousLesPersonnages;
  // The opponent as the archived names hold it: a longer key would find none of them.
  wchar_t adversaire[kNomJoueurArchive] = {};
  if (e.vueArchive == 2 && local && !propre) ReplayMenu_NomSur(e.filtreJoueur, kNomJoueurArchive, adversaire);
  if (personnage == e.personnageArchive && Egal(adversaire, e.adversaireArchive)) return;
  uint32_t changes = ReplayMenu_Ranger();
  if (personnage != kTousLesPersonnages) {
    changes += ReplayMenu_Sortir(personnage, L"");
  } else if (adversaire[0] != 0) {
    changes += ReplayMenu_Sortir(kTousLesPersonnages, adversaire);
  }
  if (changes != 0) ReplayMenu_Relister(menu);
}

void Appliquer(uintptr_t menu, bool parArchive, DWORD maintenant) {
  EtatReplayMenu& e = Etat();
  const uint32_t curseur = e.fenetre.curseur;
  // A cursor past the cell array falls back to cell 0, the "all" cell.
  const CelluleFiltre& c = e.fenetre.cases[curseur < kCellulesMax ? curseur : 0];
  EnterCriticalSection(&e.section);
  if (e.fenetre.mode == kFenetrePersonnages) {
    ChoisirPersonnage(c, curseur == 0, parArchive);
  } else {
    ChoisirJoueur(c, curseur == 0, parArchive);
  }
  LeaveCriticalSection(&e.section);
  // Like the cell building in `Ouvrir`, the archive file work runs outside the critical section.
  SuivreVue(menu);
  EnterCriticalSection(&e.section);
  ReplayMenu_Filtrer();
  // A selection that the new filter hides moves to the first entry still shown; an empty filtered
  // list leaves it as it is.
  if (e.filtree.nombre > 0 && ReplayMenu_PositionFiltree(e.selection) < 0)
    e.selection = static_cast<int32_t>(e.filtree.indices[0]);
  LeaveCriticalSection(&e.section);
  const long personnage = e.filtrePersonnage == kTousLesPersonnages ? -1 : e.filtrePersonnage;
  Journal(kModuleReplay, "filtre", personnage, e.filtreJoueur[0] != 0 ? 1 : 0, static_cast<long>(e.filtree.nombre));
  Fermer(kSonConfirme, maintenant);
}

// The arrow keys override the pad, and the last one checked wins: with Left and Down both held, d
// is `kPasUn`.
int32_t Navigation(uint32_t pad, DWORD maintenant) {
  int32_t d = ReplayMenu_Pad(pad, maintenant);
  if (ReplayMenu_Touche(kToucheGauche)) d = -kPasPage;
  if (ReplayMenu_Touche(kToucheDroite)) d = kPasPage;
  if (ReplayMenu_Touche(kToucheHaut)) d = -kPasUn;
  if (ReplayMenu_Touche(kToucheBas)) d = kPasUn;
  return d;
}

// A button setting of 0 means unassigned and never counts as pressed.
bool Nouveau(uint32_t nouveaux, int bouton) { return bouton != 0 && (nouveaux & static_cast<uint32_t>(bouton)) != 0; }

}  // namespace

// Counts each offered character over the list's own replays that pass the player filter, counting
// a mirror match once. Archive counts are added only when there is a local name. Cells follow in
// falling count, with equal counts kept in id order, and each face picture is requested.
CellulesFenetre ReplayMenu_CellulesPersonnages(CelluleFiltre (&cases)[kCellulesMax]) {
  const EtatReplayMenu& e = Etat();
  uint32_t dansListe[kPersonnages] = {};
  uint32_t dansArchive[kPersonnages] = {};
  const uint32_t n = NombreListe();
  for (uint32_t i = 0; i < n; ++i) {
    const ReplayEntry& entree = e.liste.entrees[i];
    if (!Comptee(entree) || !JoueurFiltre(entree)) continue;
    if (Offert(entree.char1)) ++dansListe[entree.char1];
    if (entree.char2 != entree.char1 && Offert(entree.char2)) ++dansListe[entree.char2];
  }
  if (e.nomLocal[0] != 0) ReplayMenu_CompterArchives(dansArchive);
  uint8_t ids[kPersonnages];
  uint32_t m = 0;
  for (uint32_t id = 0; id < kPersonnages; ++id) {
    if (Offert(id) && (dansListe[id] != 0 || dansArchive[id] != 0)) ids[m++] = static_cast<uint8_t>(id);
  }
  // The archives weigh in the order only while the window shows the player's own replays.
  const bool archives = e.nomLocal[0] != 0 && Egal(e.filtreJoueur, e.nomLocal);
  // For example, 3 list and 4 archive replays sort as 7 while the filter is the local name, and as
  // 3 otherwise.
  auto cle = [&](uint8_t id) { return dansListe[id] + (archives ? dansArchive[id] : 0); };
  std::stable_sort(ids, ids + m, [&](uint8_t a, uint8_t b) { return cle(a) > cle(b); });
  CellulesFenetre resultat{1, 0};
  CelluleTous(cases[0]);
  // Characters past the last cell are left out.
  for (uint32_t k = 0; k < m && resultat.nombre < kCellulesMax; ++k) {
    CelluleFiltre& c = cases[resultat.nombre];
    c = CelluleFiltre{};
    c.personnage = ids[k];
    c.dansListe = dansListe[ids[k]];
    c.dansArchive = dansArchive[ids[k]];
    ReplayMenu_DemanderVisage(ids[k]);
    ++resultat.nombre;
  }
  // With no cell matching the current filter, the cursor stays on cell 0.
  for (uint32_t k = 0; k < resultat.nombre; ++k) {
    if (cases[k].personnage == e.filtrePersonnage) resultat.curseur = k;
  }
  return resultat;
}

CellulesFenetre ReplayMenu_CellulesJoueurs(CelluleFiltre (&cases)[kCellulesMax]) {
  const EtatReplayMenu& e = Etat();
  const bool local = e.nomLocal[0] != 0;
  uint32_t n = 0;
  // The local name is added with no counts so it is always first, even with no replays; list
  // entries under that name then raise its count.
  if (local) AjouterNom(n, e.nomLocal, 0, 0);
  const uint32_t total = NombreListe();
  for (uint32_t i = 0; i < total; ++i) {
    const ReplayEntry& entree = e.liste.entrees[i];
    if (!Comptee(entree) || !PersonnageFiltre(entree)) continue;
    CompterNom(n, entree.name1);
    if (!Egal(entree.name2, entree.name1)) CompterNom(n, entree.name2);
  }
  const uint32_t adversaires = ReplayMenu_Adversaires(g_adversaires);
  // Reads at most `kAdversairesMax` opponents, whatever count `ReplayMenu_Adversaires` returns.
  for (uint32_t a = 0; a < adversaires && a < kAdversairesMax; ++a) FusionnerAdversaire(n, g_adversaires[a]);
  // The local name stays first; the others by their replays, ties in their order.
  uint8_t ordre[kNomsMax];
  for (uint32_t i = 0; i < n; ++i) ordre[i] = static_cast<uint8_t>(i);
  const uint32_t premier = local ? 1 : 0;
  auto cle = [](uint8_t i) { return g_noms[i].dansListe + g_noms[i].dansArchive; };
  // Only the names after the local one are sorted, so it keeps cell 1.
  if (n > premier) std::stable_sort(ordre + premier, ordre + n, [&](uint8_t a, uint8_t b) { return cle(a) > cle(b); });
  CellulesFenetre resultat{1, 0};
  CelluleTous(cases[0]);
  for (uint32_t k = 0; k < n; ++k) {
    const NomCompte& nom = g_noms[ordre[k]];
    CelluleFiltre& c = cases[resultat.nombre++];
    c = CelluleFiltre{};
    c.personnage = kTousLesPersonnages;
    ReplayMenu_Copier(c.nom, nom.nom);
    c.dansListe = nom.dansListe;
    // The local player's cell shows no archive count, even if an archive opponent merged into it.
    c.dansArchive = local && k == 0 ? 0 : nom.dansArchive;
  }
  for (uint32_t k = 0; k < resultat.nombre; ++k) {
    if (Egal(cases[k].nom, e.filtreJoueur)) resultat.curseur = k;
  }
  return resultat;
}

// For example, on the grid with 25 cells, cursor 3 and d = `kPasUn`, the step is one row of 10,
// giving 13. A page step moves one cell on the grid and 8 in the player window. Leaving the range
// clamps to the first or last cell, except the grid's exact page moves, which wrap: from cell 0, d
// = -`kPasPage` gives 24.
uint32_t ReplayMenu_CibleFenetre(uint8_t mode, uint32_t curseur, uint32_t n, int32_t d) {
  if (d == 0 || n == 0) return curseur;
  const bool grille = mode == kFenetrePersonnages;
  const bool page = d >= kPasPage || d <= -kPasPage;
  const int32_t sens = d > 0 ? 1 : -1;
  int32_t pas = sens;
  if (grille && !page) pas = sens * kColonnesPersonnages;
  if (!grille && page) pas = sens * kPageJoueurs;
  const int64_t q = static_cast<int64_t>(curseur) + pas;
  // On the grid, left from the first cell and right from the last go round.
  if (q < 0) return grille && d == -kPasPage ? n - 1 : 0;
  if (q >= static_cast<int64_t>(n)) return grille && d == kPasPage ? 0 : n - 1;
  return static_cast<uint32_t>(q);
}

void ReplayMenu_FenetreFiltre(bool ouvrir, uint32_t pad, DWORD maintenant) {
  EtatTrame& t = g_trame;
  const ReglagesReplay& r = Etat().reglages;
  // The keys and the held state are read at every call, even when no window may open.
  const bool touchePersonnage = ReplayMenu_Touche(r.filterCharacterKey);
  const bool toucheJoueur = ReplayMenu_Touche(r.filterPlayerKey);
  t.filtresTenus = (pad & static_cast<uint32_t>(r.filterCharacterButton | r.filterPlayerButton)) != 0;
  if (!ouvrir) return;
  const uint32_t nouveaux = pad & ~t.padFenetre;
  t.padFenetre = pad;
  // Walks all 32 bits; the shift past the top bit gives 0 and ends the loop.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((nouveaux & bit) == 0 || (bit & kBitsDirection) != 0 || t.lignesBouton >= kLignesBoutonMax) continue;
    ++t.lignesBouton;
    Journal(kModuleReplay, "bouton", static_cast<long>(bit), 0, 0);
  }
  const bool personnage = touchePersonnage || Nouveau(nouveaux, r.filterCharacterButton);
  const bool joueur = toucheJoueur || Nouveau(nouveaux, r.filterPlayerButton);
  if (!personnage && !joueur) return;
  // When both filters are asked for at once, the character window opens.
  Ouvrir(personnage ? kFenetrePersonnages : kFenetreJoueurs, pad, maintenant);
}

void ReplayMenu_EntreeFenetre(uintptr_t menu, uint32_t pad, DWORD maintenant) {
  EtatReplayMenu& e = Etat();
  EtatTrame& t = g_trame;
  const ReglagesReplay& r = e.reglages;
  const uint32_t nouveaux = pad & ~t.padFenetre;
  t.padFenetre = pad;
  // The cursor moves even during the opening delay; only confirm and back wait for it.
  const int32_t d = Navigation(pad, maintenant);
  // Every key is read at every update, so that a key held through the window counts once.
  const bool entree = ReplayMenu_Touche(kToucheEntree);
  const bool echap = ReplayMenu_Touche(kToucheEchap);
  const bool touchePersonnage = ReplayMenu_Touche(r.filterCharacterKey);
  const bool toucheJoueur = ReplayMenu_Touche(r.filterPlayerKey);
  const bool grille = e.fenetre.mode == kFenetrePersonnages;
  const bool confirmer = (nouveaux & kBitConfirmer) != 0 || entree;
  const bool archive = Nouveau(nouveaux, r.archiveButton);
  // The button or key that opened the current window also closes it.
  const bool retour = (nouveaux & kBitRetour) != 0 || echap ||
                      (grille ? Nouveau(nouveaux, r.filterCharacterButton) || touchePersonnage
                              : Nouveau(nouveaux, r.filterPlayerButton) || toucheJoueur);

  const uint32_t curseur = ReplayMenu_CibleFenetre(e.fenetre.mode, e.fenetre.curseur, e.fenetre.cellules, d);
  if (curseur != e.fenetre.curseur) {
    e.fenetre.curseur = curseur;
    ReplayMenu_NouvelleVersion();
    ReplayMenu_Son(kSonCurseur);
  }
  // DWORD subtraction keeps this right across the tick counter's wrap.
  if (maintenant - e.fenetre.ouverture < kDelaiFenetre) return;
  if (confirmer || archive) {
    Appliquer(menu, archive, maintenant);
  } else if (retour) {
    Fermer(kSonCurseur, maintenant);
  }
}

bool ReplayMenu_EcrireEntree(const uint8_t (&octets)[kOctetsEntreeHote], uint8_t* sauvegarde) {
  // The host's input bytes lie at a fixed offset from the host's base.
  auto* hote = reinterpret_cast<uint8_t*>(Etat().base + GameInputHoldBytes);
  DWORD ancienne = 0;
  if (!Proteger(hote, kOctetsEntreeHote, PAGE_READWRITE, &ancienne)) return false;
  // The host's bytes are saved before the write, so `sauvegarde` keeps what was there.
  if (sauvegarde != nullptr) std::memcpy(sauvegarde, hote, kOctetsEntreeHote);
  std::memcpy(hote, octets, kOctetsEntreeHote);
  // The previous protection is put back, and a failure here is not reported.
  Proteger(hote, kOctetsEntreeHote, ancienne, &ancienne);
  return true;
}

#ifdef VESK_TEST_SEAMS
void ReplayMenu_ProtectionPourTest(ProtectionEntree protection) { g_protection = protection; }
#endif
