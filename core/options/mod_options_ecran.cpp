/*
 * Runs the host's Random Filter screen in a "mods mode" where its two sets of 40 check boxes show
 * the module's options, one page at a time over kPages pages. The host's hooks call the mo_rf*_c
 * handlers. Layout enters the mode when a request is pending, name and help return option texts,
 * hide turns pages and hides unused boxes, and default and save reset or write options before save
 * closes the mode. ModOptions_EtapeEcran runs each frame for titles, help, load retries and the
 * return to the main menu, where line animations recorded by mo_play_note are replayed. All shared
 * state is in g_ecranMod, whose demande goes 0, then 1 (requested), then 2 (open), then back to 0.
 */
#include "core/options/mod_options_ecran.h"

#include <windows.h>

#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "core/frame/lieux_hote.h"
#include "core/options/mod_options.h"
#include "core/options/mod_options_etiquettes.h"
#include "core/options/mod_options_menu_hooks.h"
#include "core/options/mod_options_poser.h"

// Zero-initialised: no request, not in mods mode, page 0, no recorded animations, no saved help.
EtatEcran g_ecranMod = {};

// Row jeu gives the host text id of each box position in that set. A 0 marks a position with no
// name, and ModOptions_CaseDuTexte rejects id 0 so these entries never match.
const uint32_t RandomFilterBoxTexts[kJeux][kCasesJeu] = {
    {0x20063, 0x20064, 0x20065, 0x20066, 0x20067, 0x20076, 0x20068, 0x20069, 0x2006A, 0x2006B,
     0x2006C, 0x2006D, 0x2006E, 0x2006F, 0x2008D, 0x20070, 0x20071, 0x20072, 0x20073, 0x20074,
     0x20075, 0x2008B, 0x2008C, 0x2008E, 0x10101, 0x10102, 0x10103, 0x10104, 0x10105, 0x10126,
     0x10127, 0x10128, 0x10129, 0x1012A, 0x10130, 0x10131, 0,       0,       0,       0},
    {0x2014C, 0x2014D, 0x2014E, 0x2014F, 0x20150, 0x20151, 0x20152, 0x20153, 0x20154, 0x20155,
     0x20156, 0x20157, 0x20158, 0x20159, 0x2015A, 0x2015B, 0x2015C, 0x2015D, 0x2015E, 0x2015F,
     0x20160, 0x20161, 0x10106, 0x10107, 0x10108, 0x10109, 0x1010A, 0x10117, 0x10116, 0x1012B,
     0x1012C, 0,       0,       0,       0,       0,       0,       0,       0,       0}};

uint32_t ModOptions_Widget(int caseEcran) {
  // Boxes 0..29 map to widgets 1331..1360. From box 30 the ids jump by 20, so box 30 is 1381 and
  // box 39 is 1390.
  constexpr int kPremiers = 30;
  constexpr uint32_t kWidget = 1331, kWidgetApres = 1351;
  const uint32_t i = static_cast<uint32_t>(caseEcran);
  return caseEcran < kPremiers ? kWidget + i : kWidgetApres + i;
}

int ModOptions_CaseDuTexte(uint32_t jeu, uint32_t id) {
  // Unused table positions hold 0, so id 0 must be refused before the search or it would match
  // them.
  if (id == 0) return -1;
  // The & 1 keeps the row index within the two sets whatever value the host passes; if an id
  // appears twice, the first position wins.
  const uint32_t *textes = RandomFilterBoxTexts[jeu & 1];
  for (int i = 0; i < kCasesJeu; ++i)
    if (textes[i] == id) return i;
  return -1;
}

// Adding kPages - 1 instead of subtracting 1 keeps the sum non-negative for the modulo. With 3
// pages, page 0 going down gives (0 + 2) % 3 = 2, and page 2 going up gives 3 % 3 = 0. page must
// not be negative.
int ModOptions_PageApres(int page, bool monte) { return (page + (monte ? 1 : kPages - 1)) % kPages; }

bool ModOptions_SensMonte(Fleche precedente, Fleche suivante, const uint32_t boutons[kManettes], bool *devine) {
  constexpr uint32_t kJoue = 2;
  *devine = false;
  // The next arrow is tested first, so if both arrows are playing the turn goes up. An arrow
  // counts only while its word holds its own animation and its phase is below 2.
  if (suivante.animation == kFlecheSuivante && suivante.phase < kJoue) return true;
  if (precedente.animation == kFlechePrecedente && precedente.phase < kJoue) return false;
  *devine = true;
  // Pads are scanned from index 4 down to 0 and the first pad holding up or down decides. A pad
  // holding both goes up because up is tested first.
  for (int p = kManettes - 1; p >= 0; --p) {
    if (boutons[p] & kBoutonMonte) return true;
    if (boutons[p] & kBoutonDescend) return false;
  }
  // With no arrow and no button held, the turn goes up and devine stays true.
  return true;
}

int ModOptions_EtapeIntro(int etape) {
  // The steps that show a line's entrance again, each skipped to the step after it.
  constexpr struct {
    int premiere, derniere, suite;
  } kSauts[] = {{INT32_MIN, 36, 37}, {39, 43, 44}, {46, 58, 59}};
  // Ranges are inclusive. Any step up to 36, negatives included, becomes 37; 39..43 become 44;
  // 46..58 become 59. Steps 37, 38, 44, 45 and 59 onward are left unchanged.
  for (const auto &s : kSauts)
    if (etape >= s.premiere && etape <= s.derniere) return s.suite;
  return etape;
}

Chargement ModOptions_Chargement(bool objet, bool ouvert, uint32_t ecouleMs) {
  // The tests run in priority order. An open screen wins even if the object also exists. An object
  // without an open screen means reopen, asked again each frame. With neither, the code waits
  // until 8001 ms have passed: 8000 still waits and 8001 abandons.
  if (ouvert) return Chargement::kOuvert;
  if (objet) return Chargement::kRouvrir;
  return ecouleMs >= kAbandonChargementMs ? Chargement::kAbandon : Chargement::kAttendre;
}

namespace {

// The Random Filter object.
constexpr uint32_t kJeuMontre = 0x20F0C;
// For each set, the start of 40 one-byte flags indexed by box number: kCoches for checked,
// kCachees for hidden.
constexpr uint32_t kCoches[kJeux] = {0x20F11, 0x20F39};
constexpr uint32_t kCachees[kJeux] = {0x20F61, 0x20F89};
constexpr uint32_t kCaseCurseur = 0x20F00;
// Box i's animator lies at kAnimateurs + 240 * i in the screen object.
constexpr uint32_t kAnimateurs = 0x2E80, kTailleAnimateur = 240;
constexpr uint32_t kTitre = 0x530, kTitrePrecedent = 0x628;
constexpr uint32_t kAideMontree = 0x1F7F4, kAideEtat = 0x1F7CD;
// When the help pointer changes, the help state byte is ANDed with this, keeping only its low four
// bits.
constexpr uint8_t kAideEtatGarde = 0x0F;
constexpr uint32_t kFlechePrec = 0x328, kFlecheSuiv = 0x418;
// An animator.
constexpr uint32_t GameAnimatorClass = 0xC21F58;
constexpr uint32_t kAnimArret = 0xE7, kAnimActif = 0xC4, kAnimFige = 0xE5;
constexpr uint32_t kJoueCoche = 0x1C30006, kJoueDecoche = 0x1C30007;
constexpr uint32_t kAuBout = 0x7FFFFFFF;
// The main menu.
constexpr uint32_t kTaillePad = 44;
constexpr uint32_t kImageEtiquette = 0x2607F0;
// Offsets from the main menu object. mo_play_note records only animators between kLignesDebut and
// kLignesFin, and during the return it acts on any animator up to kMenuFin.
constexpr uint32_t kLignesDebut = 0x71C, kLignesFin = 0x238B, kMenuFin = 0x2B07;
constexpr uint32_t kAnimationsLigne[] = {0x250003, 0x250038, 0x250005};
constexpr uint32_t kAnimationFinRetour = 0x250022;
// Each help slot holds 160 wide characters including the terminator, so longer texts are cut at
// 159.
constexpr size_t kAideMax = 160;

// Returned by mo_rfhelp_c, and the help Aide falls back to when the box under the cursor has no
// help of its own.
const wchar_t kAideFiltre[] = L"Check an option to turn it on, uncheck it to turn it off. Back: save and return.";
// Returned as the name of any box with no option, so the box shows no text.
const wchar_t kVide[] = L"";

using FonctionOuvrir = void(VESK_THISCALL *)(uint32_t manager, uint32_t ecran);
using FonctionCase = void(VESK_THISCALL *)(uint32_t r, uint32_t widget, uint32_t un);
using FonctionAnimateur = void(VESK_THISCALL *)(uint32_t animateur, uint32_t valeur);

// The host executable's load address; every host offset used here is relative to it.
uintptr_t Base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }
uint32_t Mot(uintptr_t adresse) { return vesk::GuardedLoadU32(adresse); }
uint8_t Octet(uintptr_t adresse) {
  // valeur starts at 0, which is what comes back if the read fills nothing.
  uint8_t valeur = 0;
  vesk::GuardedRead(&valeur, adresse, 1);
  return valeur;
}
void EcrireOctet(uintptr_t adresse, uint8_t valeur) { vesk::GuardedWrite(adresse, &valeur, 1); }
// The host's current screen number, compared with kEcranFiltre (72) and kEcranMenuPrincipal (9).
uint32_t EtatMenu() { return Mot(Base() + GameMenuState); }

template <typename F>
F Hote(uint32_t offset) {
  // Callers check that the offset is nonzero before calling through the result.
  return reinterpret_cast<F>(Base() + offset);
}

OptionMod *Options() { return g_modOptions.options; }
// Only options without a main-menu line (ligneMenu < 0) belong to the screen; options with a line
// are never shown, read or saved here.
bool SurLaPage(const OptionMod &o, int page) { return o.ligneMenu < 0 && o.page == page; }

// The option of the current page with box i, null when none.
OptionMod *OptionDeCase(int i) {
  // The first matching option in array order wins if two options share a page and box.
  for (int k = 0; k < g_modOptions.nbOptions; ++k)
    if (SurLaPage(Options()[k], g_ecranMod.page) && Options()[k].caseEcran == i) return &Options()[k];
  return nullptr;
}

// The low bit of this byte picks which of the two box sets is on screen.
int JeuMontre(uint32_t r) { return Octet(r + kJeuMontre) & 1; }

// A set cleared (every box unchecked and hidden), then given the options of a page.
void Remplir(uint32_t r, int jeu, int page) {
  // Every box is first hidden and unchecked, so boxes without an option on this page stay blank.
  // Example: an active option on the page at box 5 gets hidden byte 0 and checked byte 1 at offset
  // 5.
  for (int i = 0; i < kCasesJeu; ++i) {
    EcrireOctet(r + kCoches[jeu] + i, 0);
    EcrireOctet(r + kCachees[jeu] + i, 1);
  }
  for (int k = 0; k < g_modOptions.nbOptions; ++k) {
    const OptionMod &o = Options()[k];
    if (!SurLaPage(o, page)) continue;
    EcrireOctet(r + kCachees[jeu] + o.caseEcran, 0);
    EcrireOctet(r + kCoches[jeu] + o.caseEcran, o.actif ? 1 : 0);
  }
}

// The switches of the current page take the state of their boxes in a set.
void LireInterrupteurs(uint32_t r, int jeu) {
  for (int k = 0; k < g_modOptions.nbOptions; ++k) {
    OptionMod &o = Options()[k];
    // Only switches (nbValeurs == 0) are read back from their boxes; multi-value options change
    // through Cliques instead.
    if (SurLaPage(o, g_ecranMod.page) && o.nbValeurs == 0) o.actif = Octet(r + kCoches[jeu] + o.caseEcran) != 0;
  }
}

int OptionsDeLaPage(int page) {
  int n = 0;
  // Used only for the count in mo_rfdef_c's log.
  for (int k = 0; k < g_modOptions.nbOptions; ++k) n += SurLaPage(Options()[k], page) ? 1 : 0;
  return n;
}

// Before any play or finish call, this checks that the object's first word is the host's animator
// class address.
bool EstAnimateur(uint32_t a) { return Mot(a) == static_cast<uint32_t>(Base()) + GameAnimatorClass; }

void Jouer(uint32_t animateur, uint32_t animation) {
  // Does nothing while mo_play_suite is 0.
  if (mo_play_suite != 0) reinterpret_cast<FonctionAnimateur>(mo_play_suite)(animateur, animation);
}

void AuBout(uint32_t animateur) {
  if (g_lieuxModOptions.animatorFinish != 0)
    Hote<FonctionAnimateur>(g_lieuxModOptions.animatorFinish)(animateur, kAuBout);
}

// The box of an option plays its checked or unchecked animation.
void JouerCase(uint32_t r, const OptionMod &o, bool coche) {
  // Example: box 3's animator is at r + kAnimateurs + 720.
  const uint32_t a = r + kAnimateurs + kTailleAnimateur * static_cast<uint32_t>(o.caseEcran);
  if (!EstAnimateur(a)) return;
  EcrireOctet(a + kAnimArret, 0);
  Jouer(a, coche ? kJoueCoche : kJoueDecoche);
  // Only the unchecked animation is pushed straight to its end.
  if (!coche) AuBout(a);
}

// The host keeps the help it shows as a 32-bit pointer: the texts are copied low.
const wchar_t *AideBasse(int option, const wchar_t *texte) {
  // Allocated on first use and kept for the process, with (kOptionsMax + 1) slots: slot 0 for the
  // screen help (option -1) and slot k + 1 for option k. If the allocation fails, the function
  // returns null and retries on the next call.
  static wchar_t *bloc = nullptr;
  if (bloc == nullptr) {
    bloc = static_cast<wchar_t *>(vesk::AllocateLow((kOptionsMax + 1) * kAideMax * sizeof(wchar_t), PAGE_READWRITE));
    if (bloc == nullptr) return nullptr;
  }
  // Example: option -1 writes at offset 0, and option 2 writes at offset 3 * 160 = 480 characters.
  wchar_t *place = bloc + static_cast<size_t>(option + 1) * kAideMax;
  const size_t n = wcsnlen(texte, kAideMax - 1);
  std::memcpy(place, texte, n * sizeof(wchar_t));
  place[n] = L'\0';
  return place;
}

uint32_t R() {
  // Returns 0 when the class offset is unknown; callers treat 0 as no screen object.
  if (g_lieuxModOptions.randomFilterClass == 0) return 0;
  uint32_t nombre = 0;
  return ModOptions_ObjetEcran(kEcranFiltre, static_cast<uint32_t>(Base()) + g_lieuxModOptions.randomFilterClass,
                               &nombre);
}

bool TitresComposes() {
  // Titles are used only when the label set holds kPages title labels from baseTitres on.
  return g_etiquettes.baseTitres != 0 && g_etiquettes.nbEtiquettes >= g_etiquettes.baseTitres + kPages;
}

// A multi-value box the player clicked steps to the next value.
void Cliques(uint32_t r) {
  // A click flips a box's check byte, while a multi-value box is kept showing valeurCourante != 0,
  // so a mismatch marks a click. The option then steps to its next value, wrapping: with 3 values,
  // 2 goes to 0. The byte is then rewritten from actif, and the animation plays only when the
  // shown state changes.
  const int jeu = JeuMontre(r);
  for (int k = 0; k < g_modOptions.nbOptions; ++k) {
    OptionMod &o = Options()[k];
    if (!SurLaPage(o, g_ecranMod.page) || o.nbValeurs == 0) continue;
    const uintptr_t coche = r + kCoches[jeu] + o.caseEcran;
    const bool laisse = Octet(coche) != 0;
    if (laisse == (o.valeurCourante != 0)) continue;
    ModOptions_ChoisirValeur(k, (o.valeurCourante + 1) % o.nbValeurs);
    EcrireOctet(coche, o.actif ? 1 : 0);
    if ((o.actif != 0) != laisse) JouerCase(r, o, o.actif != 0);
    ModOptions_Appliquer(k);
  }
}

void Aide(uint32_t r) {
  // The cursor word holds the box number, compared with caseEcran.
  const uint32_t curseur = Mot(r + kCaseCurseur);
  const wchar_t *aide = AideBasse(-1, kAideFiltre);
  for (int k = 0; k < g_modOptions.nbOptions; ++k) {
    const OptionMod &o = Options()[k];
    if (SurLaPage(o, g_ecranMod.page) && static_cast<uint32_t>(o.caseEcran) == curseur && o.aide[0] != L'\0') {
      aide = AideBasse(k, o.aide);
      break;
    }
  }
  uint32_t adresse = 0;
  // The host stores a 32-bit pointer, so nothing is written when the slot is missing or cannot be
  // expressed as one.
  if (aide == nullptr || !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(aide), &adresse)) return;
  // Writing only on change leaves the state byte alone while the same help stays shown.
  if (Mot(r + kAideMontree) == adresse) return;
  vesk::GuardedStoreU32(r + kAideMontree, adresse);
  EcrireOctet(r + kAideEtat, Octet(r + kAideEtat) & kAideEtatGarde);
}

void EtapeFiltre() {
  if (!g_ecranMod.modeMods || EtatMenu() != kEcranFiltre) return;
  const uint32_t r = R();
  if (r == 0) return;
  if (TitresComposes()) {
    // Example: with baseTitres 10 on page 1, the title word gets kImageEtiquette + 11 and the
    // previous title gets the image of pagePrecedente.
    const uint32_t base = kImageEtiquette + static_cast<uint32_t>(g_etiquettes.baseTitres);
    vesk::GuardedStoreU32(r + kTitre, base + static_cast<uint32_t>(g_ecranMod.page));
    vesk::GuardedStoreU32(r + kTitrePrecedent, base + static_cast<uint32_t>(g_ecranMod.pagePrecedente));
  }
  // Clicks are handled before the help, which reads the cursor afterwards.
  Cliques(r);
  Aide(r);
}

// Line 0's help is muted while the screen runs (the first unit of both texts) and put
// back after.
void AideLigne0() {
  LigneMod &l = g_modOptions.lignes[0];
  if (g_ecranMod.modeMods && l.aide[0] != L'\0') {
    if (!g_ecranMod.aideSauvee) {
      g_ecranMod.aide0 = l.aide[0];
      g_ecranMod.aideOff0 = l.aideOff[0];
      g_ecranMod.aideSauvee = 1;
    }
    l.aide[0] = L'\0';
    l.aideOff[0] = L'\0';
  } else if (!g_ecranMod.modeMods && g_ecranMod.aideSauvee) {
    l.aide[0] = g_ecranMod.aide0;
    l.aideOff[0] = g_ecranMod.aideOff0;
    g_ecranMod.aideSauvee = 0;
  }
}

void Rejouer() {
  const uint32_t m = ModOptions_MenuPrincipal();
  int n = 0;
  // n counts every recorded entry, including those skipped because their address no longer holds
  // an animator. The list is not cleared.
  if (m != 0) {
    n = g_ecranMod.nbEnregistres;
    for (int i = 0; i < g_ecranMod.nbEnregistres; ++i) {
      const uint32_t a = m + g_ecranMod.enregistres[i].ecart;
      if (!EstAnimateur(a)) continue;
      Jouer(a, g_ecranMod.enregistres[i].animation);
      AuBout(a);
    }
  }
  ModOptions_Journal("Retour au menu principal : %d ligne(s) remises en place aussitot.", n);
}

void EtapeRetour() {
  // Runs only after Fermer set retour and once the main menu is showing.
  if (!g_ecranMod.retour || EtatMenu() != kEcranMenuPrincipal) return;
  const uint32_t maintenant = GetTickCount();
  if (!g_ecranMod.retourNote) {
    // The 2501 ms window is counted from the first frame on the main menu, not from Fermer's own
    // timestamp.
    g_ecranMod.debutRetour = maintenant;
    g_ecranMod.retourNote = 1;
  }
  // retourFait makes the replay happen once per return.
  if (!g_ecranMod.retourFait) {
    g_ecranMod.retourFait = 1;
    Rejouer();
  }
  if (g_lieuxModOptions.mainMenuIntroStep != 0) {
    const uintptr_t etape = Base() + g_lieuxModOptions.mainMenuIntroStep;
    const int avant = static_cast<int>(Mot(etape));
    const int apres = ModOptions_EtapeIntro(avant);
    if (apres != avant) vesk::GuardedStoreU32(etape, static_cast<uint32_t>(apres));
  }
  // The unsigned subtraction stays correct when the tick count wraps. mo_play_note can also end
  // the return earlier.
  if (maintenant - g_ecranMod.debutRetour >= kDureeRetourMs) g_ecranMod.retour = 0;
}

// Mods mode ends; the cursor goes back to the entry line while the main menu returns.
void Fermer() {
  // Called from mo_rfsave_c. The cleared flags make EtapeRetour start over on the next main-menu
  // frame.
  g_ecranMod.modeMods = 0;
  g_ecranMod.demande = 0;
  g_ecranMod.retour = 1;
  g_ecranMod.retourNote = 0;
  g_ecranMod.retourFait = 0;
  g_ecranMod.debutRetour = GetTickCount();
  ModOptions_Journal("Random Filter (mode mods) ferme : reglages du random non touches.");
}

// The screen left without our save (a host path): mods mode ends too, or the host's
// own Random Filter would show option names and its save would be replaced by ours.
void EtapeSansSauvegarde() {
  // demande is still 2 on the main menu only when the screen was left without mo_rfsave_c running
  // Fermer.
  if (g_ecranMod.demande != 2 || EtatMenu() != kEcranMenuPrincipal) return;
  g_ecranMod.demande = 0;
  g_ecranMod.modeMods = 0;
  AideLigne0();
  ModOptions_Journal("Retour au menu principal.");
}

void EtapeChargement() {
  if (!g_ecranMod.chargement) return;
  const uint32_t maintenant = GetTickCount();
  // The load clock starts on the first frame after the request, since ModOptions_EcranDemande
  // clears chargementNote.
  if (!g_ecranMod.chargementNote) {
    g_ecranMod.debutChargement = maintenant;
    g_ecranMod.chargementNote = 1;
  }
  uint32_t nombre = 0;
  const bool objet = ModOptions_ObjetEcran(kEcranFiltre, 0, &nombre) != 0;
  switch (ModOptions_Chargement(objet, EtatMenu() == kEcranFiltre, maintenant - g_ecranMod.debutChargement)) {
    case Chargement::kAttendre:
      return;
    case Chargement::kRouvrir:
      if (g_lieuxModOptions.screenOpen != 0)
        Hote<FonctionOuvrir>(g_lieuxModOptions.screenOpen)(Mot(Base() + g_lieuxModOptions.screenManager), kEcranFiltre);
      return;
    case Chargement::kOuvert:
      g_ecranMod.chargement = 0;
      g_ecranMod.chargementNote = 0;
      ModOptions_Journal("Ecran 72 ouvert (%lu ms).", static_cast<unsigned long>(maintenant));
      return;
    case Chargement::kAbandon:
      g_ecranMod.chargement = 0;
      g_ecranMod.chargementNote = 0;
      // Dropping the request keeps mo_rflayout_c from entering mods mode if the screen opens
      // later.
      g_ecranMod.demande = 0;
      g_ecranMod.debutChargement = 0;
      ModOptions_Journal("Ecran 72 toujours absent apres 8 s : abandon.");
      return;
  }
}

}  // namespace

void ModOptions_EcranDemande(bool charger) {
  // demande is set even when no load is needed, because mo_rflayout_c waits for it.
  g_ecranMod.demande = 1;
  if (!charger) return;
  g_ecranMod.chargement = 1;
  g_ecranMod.chargementNote = 0;
}

void ModOptions_EtapeEcran() {
  EtapeFiltre();
  AideLigne0();
  EtapeRetour();
  EtapeSansSauvegarde();
  EtapeChargement();
}

void mo_rflayout_c(uint32_t r) {
  // Acts only on a pending request (demande 1).
  if (g_ecranMod.demande != 1 || !ModOptions_HorsLigne()) return;
  g_ecranMod.demande = 2;
  g_ecranMod.modeMods = 1;
  g_ecranMod.page = 0;
  // Page 0's previous page wraps to the last page. Set 0 gets page 0 and set 1 gets page 1.
  g_ecranMod.pagePrecedente = kPages - 1;
  Remplir(r, 0, 0);
  Remplir(r, 1, 1);
  ModOptions_Journal("Random Filter en mode mods : %d option(s), 3 pages.", g_modOptions.nbOptions);
}

const wchar_t *mo_rfname_c(uint32_t jeu, uint32_t id) {
  // Returning null outside mods mode leaves the host its own text.
  if (!g_ecranMod.modeMods) return nullptr;
  if (id == kAucunTexte) return kVide;
  const int i = ModOptions_CaseDuTexte(jeu, id);
  // The box is looked up on the current page whatever set jeu names.
  const OptionMod *o = i < 0 ? nullptr : OptionDeCase(i);
  if (o == nullptr) return kVide;
  // Multi-value options show libelleAffiche, switches their plain libelle.
  return o->nbValeurs > 0 ? o->libelleAffiche : o->libelle;
}

const wchar_t *mo_rfhelp_c(uint32_t id) {
  return g_ecranMod.modeMods && id == kTexteAideFiltre ? kAideFiltre : nullptr;
}

int mo_rfhide_c(uint32_t r, uint32_t drapeau, uint32_t mode) {
  // Outside mods mode with no pending request, or when ModOptions_HorsLigne is false, this returns
  // 0 and changes nothing.
  if (!(g_ecranMod.modeMods || g_ecranMod.demande != 0) || !ModOptions_HorsLigne()) return 0;
  const int entre = drapeau != 0 ? 0 : 1;  // the set entered, then shown
  // mode 1 in mods mode is a page turn. The switches of the set being left (1 - entre) are read
  // back before the entered set is refilled with the new page.
  if (mode == 1 && g_ecranMod.modeMods) {
    LireInterrupteurs(r, 1 - entre);
    // Each arrow is two consecutive words: animation, then phase.
    const Fleche precedente = {Mot(r + kFlechePrec), Mot(r + kFlechePrec + 4)};
    const Fleche suivante = {Mot(r + kFlecheSuiv), Mot(r + kFlecheSuiv + 4)};
    uint32_t boutons[kManettes] = {};
    // Pad button words start at GamePadWords, 44 bytes apart.
    for (int p = 0; p < kManettes; ++p) boutons[p] = Mot(Base() + GamePadWords + kTaillePad * p);
    bool devine = false;
    const bool monte = ModOptions_SensMonte(precedente, suivante, boutons, &devine);
    if (devine) ModOptions_Journal("Sens de la page devine par la manette.");
    g_ecranMod.pagePrecedente = g_ecranMod.page;
    g_ecranMod.page = ModOptions_PageApres(g_ecranMod.page, monte);
    Remplir(r, entre, g_ecranMod.page);
    ModOptions_Journal("Page %d -> page %d.", g_ecranMod.pagePrecedente + 1, g_ecranMod.page + 1);
  }
  const LieuxModOptions &l = g_lieuxModOptions;
  // Every box is shown first, then each box without an option on the current page is flagged
  // hidden and hidden. Boxes left hidden by the previous page thus come back.
  for (int i = 0; i < kCasesJeu; ++i)
    if (l.boxShow != 0) Hote<FonctionCase>(l.boxShow)(r, ModOptions_Widget(i), 1);
  for (int i = 0; i < kCasesJeu; ++i) {
    const bool cachee = OptionDeCase(i) == nullptr;
    EcrireOctet(r + kCachees[entre] + i, cachee ? 1 : 0);
    if (cachee && l.boxHide != 0) Hote<FonctionCase>(l.boxHide)(r, ModOptions_Widget(i), 1);
  }
  return 1;
}

int mo_rfdef_c(uint32_t r) {
  if (!g_ecranMod.modeMods) return 0;
  const int page = g_ecranMod.page;
  for (int k = 0; k < g_modOptions.nbOptions; ++k) {
    OptionMod &o = Options()[k];
    if (!SurLaPage(o, page)) continue;
    // Switches take defaut directly. Multi-value options go through ModOptions_ChoisirValeur and
    // ModOptions_Appliquer only when their value differs.
    if (o.nbValeurs == 0) {
      o.actif = o.defaut;
    } else if (o.valeurCourante != o.defaut) {
      ModOptions_ChoisirValeur(k, o.defaut);
      ModOptions_Appliquer(k);
    }
  }
  // The shown set is refilled so its boxes match the reset values, then each box on the page plays
  // its checked or unchecked animation.
  Remplir(r, JeuMontre(r), page);
  for (int k = 0; k < g_modOptions.nbOptions; ++k)
    if (SurLaPage(Options()[k], page)) JouerCase(r, Options()[k], Options()[k].actif != 0);
  ModOptions_Journal("Defaut : page %d, %d option(s) remise(s) a leur valeur par defaut.", page + 1,
                     OptionsDeLaPage(page));
  return 1;
}

int mo_rfsave_c(uint32_t r) {
  if (!g_ecranMod.modeMods) return 0;
  // Switches are read from the set on screen before anything is written.
  LireInterrupteurs(r, JeuMontre(r));
  for (int k = 0; k < g_modOptions.nbOptions; ++k) {
    const OptionMod &o = Options()[k];
    // An option is logged only when ModOptions_EcrireSiChange returns true.
    if (o.ligneMenu >= 0 || !ModOptions_EcrireSiChange(k)) continue;
    // The log shows the part of chemin after its last backslash, or the whole path if it has none.
    const char *nom = std::strrchr(o.chemin, '\\');
    const char *valeur = o.nbValeurs > 0 ? o.valeurs[o.valeurCourante] : (o.actif ? "ON" : "OFF");
    ModOptions_Journal("Option page %d case %d : %s (%s).", o.page + 1, o.caseEcran + 1, valeur,
                       nom ? nom + 1 : o.chemin);
  }
  Fermer();
  return 1;
}

int mo_rflast_c(uint32_t) { return g_ecranMod.modeMods; }

void mo_play_note(uint32_t a, uint32_t animation) {
  if (!ModOptions_HorsLigne()) return;
  if (g_ecranMod.retour) {
    const uint32_t m = ModOptions_MenuPrincipal();
    // During the return, only animators inside the main menu object, from m to m + kMenuFin, are
    // touched.
    if (m == 0 || a < m || a > m + kMenuFin) return;
    if (animation == kAnimationFinRetour) {
      g_ecranMod.retour = 0;
    } else if (Mot(a + kAnimActif) != 0 && Octet(a + kAnimFige) == 0) {
      AuBout(a);
    }
    return;
  }
  // While the screen is in mods mode nothing is recorded.
  if (g_ecranMod.modeMods) return;
  bool ligne = false;
  for (uint32_t x : kAnimationsLigne) ligne = ligne || x == animation;
  if (!ligne) return;
  const uint32_t m = ModOptions_MenuPrincipal();
  if (m == 0 || a < m + kLignesDebut || a > m + kLignesFin) return;
  const uint32_t ecart = a - m;
  // Each animator offset is stored once, and later animations replace its entry. Once 32 offsets
  // are recorded, new ones are dropped.
  for (int i = 0; i < g_ecranMod.nbEnregistres; ++i) {
    if (g_ecranMod.enregistres[i].ecart == ecart) {
      g_ecranMod.enregistres[i].animation = animation;
      return;
    }
  }
  if (g_ecranMod.nbEnregistres < kEnregistrementsMax) g_ecranMod.enregistres[g_ecranMod.nbEnregistres++] = {ecart, animation};
}
