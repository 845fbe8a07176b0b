/*
 * Grafts the module's entry line, and a sub-menu of its lines, into the host's main menu, answers
 * the host's label, help and text lookups for those lines, and acts when one is chosen.
 * mo_build_note copies the host's menu tables into a low block, rewrites them through
 * ModOptions_Reecrire and hands the host the address of g_blocMoinsD, so the host builds from the
 * copy. The lookups and mo_decide_c only act offline (ModOptions_HorsLigne) and on ids inside the
 * module's range. After playing its own choice sound, the module sets g_sauterSon, and mo_errsnd_c
 * hands that flag to the sound hook and clears it. mo_anim_note moves the main menu's animators,
 * but only after a build that added a line rather than replacing one.
 */
#include "core/options/mod_options_menu_hooks.h"

#include <windows.h>

#include <cstring>

#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "core/frame/lieux_hote.h"
#include "core/options/mod_options.h"
#include "core/options/mod_options_ecran.h"
#include "core/options/mod_options_etiquettes.h"
#include "core/options/mod_options_menu.h"

// Zero-initialised: each field left at 0 keeps out whatever rests on it (the menuItem check, the
// screenList check, LieuxEcranConnus).
LieuxModOptions g_lieuxModOptions = {};
volatile int g_moEtiquettesPretes = 0;
// The key the frame hook swaps for mo_frame; PoserSuite sets it again just before that hook goes
// in.
int mo_frame_key = static_cast<int>(kCleEntree);

namespace {

constexpr uint32_t kObjetMenu = 0x60;  // the calling object's word: d
constexpr uint32_t kImageEtiquette = 0x2607F0;
constexpr uint32_t kAideLigne = 0xC0FF0;
constexpr uint32_t kSonChoix = 0x1001A;
// Caps the walk over the screen list, so a count word read as garbage cannot send it past 512
// entries.
constexpr uint32_t kObjetsEcranMax = 512;
constexpr uint32_t kGenreMenu = 9;
constexpr uint32_t kObjetMenuPrincipal = 0xA0;
constexpr uint32_t kRangSelection = 0x1C;
// Animator addresses, as offsets from the main-menu object, inside which mo_anim_note acts at all.
constexpr uint32_t kPremierAnimateur = 0x618, kDernierAnimateur = 0x238C;
constexpr uint32_t kXAnimateur = 0x34, kYAnimateur = 0x38;
// The main-menu object is looked up again at most every 250 ms; animator calls in between reuse
// the cached one.
constexpr DWORD kRelectureMs = 250;

// Reserved on the first build that gets this far, then reused by every later build.
uint8_t *g_bloc = nullptr;
// The word whose address mo_build_note returns: the host reads it as h and reaches h + d. Example:
// with d 0x1000 and the block at 0x5000, the word is 0x4000, and 0x4000 + 0x1000 lands on the
// block.
uint32_t g_blocMoinsD = 0;
// Set to 1 after the module plays its own choice sound; mo_errsnd_c takes it and clears it in one
// exchange.
volatile LONG g_sauterSon = 0;
// True only after a successful build that added a tenth line (remplacer 0); mo_anim_note does
// nothing otherwise.
bool g_resserrer = false;
// Together with g_itemJournal, makes each refusal reason in mo_build_note log once, not on every
// build.
bool g_langueJournal = false;
bool g_itemJournal = false;

// The last adjustment of each slot, so a y set once is not moved again.
struct Ajuste {
  uint32_t animateur;
  float y;
};
// Indexed by the slot ModOptions_Emplacement returns for an animator.
Ajuste g_ajustes[kEmplacements] = {};
uint32_t g_menuPrincipal = 0;
DWORD g_menuLu = 0;
bool g_menuConnu = false;

// The host executable's image base; every offset in this file is relative to it.
uintptr_t Base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }
uint32_t Mot(uintptr_t adresse) { return vesk::GuardedLoadU32(adresse); }
bool HorsLigne() { return ModOptions_HorsLigne(); }
int NbLignes() { return g_modOptions.nbLignes; }
bool DesLignes(uint32_t id) { return id >= kCleEntree && id < kCleEntree + static_cast<uint32_t>(NbLignes()); }

// Reads 11 words from each of the kPlanches sheet-table entries and skips unreadable ones. The
// first entry whose word 1 is kPlancheAnglaise decides, through its word 0 and the words from 2
// on. When no entry matches, the result is true.
bool Anglais() {
  for (int i = 0; i < kPlanches; ++i) {
    uint32_t entree[11] = {};
    if (!vesk::GuardedRead(entree, Base() + GameSheetTable + i * kTaillePlanche, sizeof entree)) continue;
    if (entree[1] == kPlancheAnglaise) return ModOptions_PlancheAnglaise(entree[0], entree + 2);
  }
  return true;
}

// The option a line toggles, or null.
OptionMod *OptionDeLigne(int ligne) {
  // Linear scan: the first option bound to the line wins.
  for (int i = 0; i < g_modOptions.nbOptions; ++i)
    if (g_modOptions.options[i].ligneMenu == ligne) return &g_modOptions.options[i];
  return nullptr;
}

uint32_t ObjetEcran(uint32_t genre, uint32_t classe, uint32_t *nombre) {
  return ModOptions_ObjetEcran(genre, classe, nombre);
}

using FonctionItem = uint32_t(VESK_THISCALL *)(uint32_t menu, uint32_t argument);
using FonctionOuvrir = void(VESK_THISCALL *)(uint32_t manager, uint32_t ecran);
using FonctionCharger = void(VESK_THISCALL *)(uint32_t manager, uint32_t ecran, uint32_t un);
using FonctionSon = void (*)(uint32_t son, uint32_t zero);

// The callable at image base + offset; an offset of 0 would point at the image base itself, hence
// the place checks before each call.
template <typename F>
F Fonction(uint32_t offset) {
  return reinterpret_cast<F>(Base() + offset);
}

void Son() { Fonction<FonctionSon>(GameSoundEntry)(kSonChoix, 0); }

// Every host place the entry line uses is known: an unknown one is 0, and calling or
// reading at the image base would crash the game.
bool LieuxEcranConnus() {
  const LieuxModOptions &l = g_lieuxModOptions;
  return l.screenList != 0 && l.screenManager != 0 && l.screenOpen != 0 && l.screenLoad != 0;
}

// Returns 0 when the manager word is 0, so the host handles the choice. Otherwise the screen
// object is loaded first if it is absent from the screen list, so that the open finds it. The
// screen is then opened, the choice sound played and 1 returned to mark the choice as handled.
int OuvrirEcran() {
  const LieuxModOptions &l = g_lieuxModOptions;
  const uint32_t manager = Mot(Base() + l.screenManager);
  if (manager == 0) return 0;
  const uint32_t ecran = static_cast<uint32_t>(g_modOptions.ecran);
  uint32_t nombre = 0;
  const bool present = ObjetEcran(ecran, 0, &nombre) != 0;
  ModOptions_Journal("Ecran %lu demande dans la scene 9 : objet %s (%lu objets d ecran)%s.",
                     static_cast<unsigned long>(ecran), present ? "present" : "absent",
                     static_cast<unsigned long>(nombre), present ? "" : " : chargement demande");
  if (!present) Fonction<FonctionCharger>(l.screenLoad)(manager, ecran, 1);
  Fonction<FonctionOuvrir>(l.screenOpen)(manager, ecran);
  // Tells the filter screen code whether this open had to load the object.
  if (ecran == kEcranFiltre) ModOptions_EcranDemande(!present);
  Son();
  // The sound hook then skips the host's next sound, since the module already played one.
  InterlockedExchange(&g_sauterSon, 1);
  return 1;
}

}  // namespace

uint8_t *ModOptions_Bloc() { return g_bloc; }

// Offline means both session words read 0.
bool ModOptions_HorsLigne() {
  return Mot(Base() + GameTrainingWordA) == 0 && Mot(Base() + GameTrainingWordB) == 0;
}

// The list is a count word followed by that many object pointers, and null pointers are skipped.
// An object matches when its word at +4 equals genre and, if classe is not 0, its first word
// equals classe. nombre gets the raw count even when it exceeds the 512 cap.
uint32_t ModOptions_ObjetEcran(uint32_t genre, uint32_t classe, uint32_t *nombre) {
  *nombre = 0;
  if (g_lieuxModOptions.screenList == 0) return 0;
  const uintptr_t liste = Base() + g_lieuxModOptions.screenList;
  const uint32_t n = Mot(liste);
  *nombre = n;
  for (uint32_t i = 0; i < n && i < kObjetsEcranMax; ++i) {
    const uint32_t objet = Mot(liste + 4 + 4 * i);
    if (objet == 0) continue;
    constexpr uint32_t kGenreObjet = 4;
    if (Mot(objet + kGenreObjet) == genre && (classe == 0 || Mot(objet) == classe)) return objet;
  }
  return 0;
}

// mainMenuClass is an offset, so the base is added before comparing it with objects' first word.
uint32_t ModOptions_MenuPrincipal() {
  if (g_lieuxModOptions.mainMenuClass == 0) return 0;
  uint32_t nombre = 0;
  const uint32_t objet =
      ModOptions_ObjetEcran(kGenreMenu, static_cast<uint32_t>(Base()) + g_lieuxModOptions.mainMenuClass, &nombre);
  return objet ? Mot(objet + kObjetMenuPrincipal) : 0;
}

// Called on each main-menu build. Every refusal returns the argument untouched, so the host builds
// its own menu. Success returns the address of g_blocMoinsD in its place.
uint32_t mo_build_note(uint32_t objet, uint32_t argument) {
  if (argument == 0 || objet == 0) return argument;
  const uint32_t h = Mot(argument), d = Mot(objet + kObjetMenu);
  if (h == 0 || d == 0 || !HorsLigne()) return argument;
  if (g_lieuxModOptions.menuItem == 0) {
    // Without it no choice could be handled: a line would lead nowhere.
    if (!g_itemJournal) ModOptions_Journal("Menu principal : GameMenuItem inconnu, ligne non ajoutee.");
    g_itemJournal = true;
    return argument;
  }
  if (!Anglais()) {
    if (!g_langueJournal)
      ModOptions_Journal("Menu principal : jeu pas en anglais (planche 0x%x non chargee), ligne non ajoutee.",
                         kPlancheAnglaise);
    g_langueJournal = true;
    return argument;
  }
  // The header lies at h + d; its tables' offsets count from d.
  EnteteMenu hote = {};
  // The header must both read back and pass ModOptions_EnteteAdmise before anything is copied.
  if (!vesk::GuardedRead(&hote, h + d, sizeof hote) || !ModOptions_EnteteAdmise(hote)) return argument;
  if (g_bloc == nullptr) {
    // Low: the host adds d to a 32-bit word to reach it.
    g_bloc = static_cast<uint8_t *>(vesk::AllocateLow(kTailleBloc, PAGE_READWRITE));
    if (g_bloc == nullptr) return argument;
  }
  const int lignes = NbLignes();
  const Disposition place = ModOptions_Disposition(hote, lignes);
  // The three tables go into the places the layout chose. If any of them cannot be read, the block
  // is left as it is and the host keeps its menu.
  if (!vesk::GuardedRead(g_bloc + place.listes, d + hote.listes, hote.nbListes * kTailleEntree) ||
      !vesk::GuardedRead(g_bloc + place.lignes, d + hote.lignes, hote.nbLignes * kTailleEntree) ||
      !vesk::GuardedRead(g_bloc + place.liens, d + hote.liens, hote.nbLiens * kTailleLien))
    return argument;
  const int remplacer = g_modOptions.remplacer;
  // Truncating to 32 bits keeps the address, since the block is reserved low.
  const uint32_t blocMoinsD = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_bloc)) - d;
  const Reecriture r = ModOptions_Reecrire(g_bloc, blocMoinsD, hote, remplacer, g_modOptions.position, lignes);
  switch (r.issue) {
    case IssueMenu::kRangs:
      ModOptions_Journal("Menu principal : %lu rangs (9 attendus), rien change.", static_cast<unsigned long>(r.valeur));
      return argument;
    case IssueMenu::kIntrouvable:
      ModOptions_Journal("Menu principal : ligne 0x%lx introuvable, rien change.", static_cast<unsigned long>(r.valeur));
      return argument;
    case IssueMenu::kSansListe11:
      ModOptions_Journal("Liste 0x11 introuvable, rien change.");
      return argument;
    case IssueMenu::kFaite:
      break;
  }
  // Only a rewrite that succeeded publishes the word the host will read and arms the narrowing.
  g_blocMoinsD = blocMoinsD;
  g_resserrer = remplacer == 0;
  if (remplacer == 0)
    ModOptions_Journal(
        "Menu principal : 10e ligne (cle 0x%x) au rang %lu, qui ouvre notre sous-menu de %lu ligne(s) ; pas des "
        "lignes 37 -> 33.",
        kCleEntree, static_cast<unsigned long>(g_modOptions.position), static_cast<unsigned long>(lignes - 1));
  else
    ModOptions_Journal("Menu principal : la ligne 0x%lx (cle 0x%x) ouvre notre sous-menu de %lu ligne(s).",
                       static_cast<unsigned long>(remplacer), kCleEntree, static_cast<unsigned long>(lignes - 1));
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_blocMoinsD));
}

// Runs the composition step before the screen step, on each input update, offline only.
void mo_tick() {
  if (!HorsLigne()) return;
  ModOptions_EtapeComposition();
  ModOptions_EtapeEcran();
}

// Once the labels are composed, line n's id becomes kImageEtiquette + n and is answered (1).
// Before then, the id is changed to the remplacer line and 0 returned, so the host looks up that
// line's label instead.
int mo_label_c(uint32_t *id) {
  if (!DesLignes(*id) || !HorsLigne()) return 0;
  if (g_moEtiquettesPretes) {
    *id = kImageEtiquette + (*id - kCleEntree);
    return 1;
  }
  *id = static_cast<uint32_t>(g_modOptions.remplacer);
  return 0;
}

// Line n's help id becomes kAideLigne + n; mo_text_c then answers that id.
int mo_help_c(uint32_t *id) {
  if (!DesLignes(*id) || !HorsLigne()) return 0;
  *id = kAideLigne + (*id - kCleEntree);
  return 1;
}

const wchar_t *mo_text_c(uint32_t id) {
  if (id < kAideLigne || id >= kAideLigne + static_cast<uint32_t>(NbLignes()) || !HorsLigne()) return nullptr;
  const int ligne = static_cast<int>(id - kAideLigne);
  const OptionMod *o = OptionDeLigne(ligne);
  const LigneMod &l = g_modOptions.lignes[ligne];
  return o != nullptr && !o->actif ? l.aideOff : l.aide;
}

// The module's sub-list id is answered as list 1; any other list goes to the host unchanged.
int mo_known_c(uint32_t *liste) {
  if (*liste != kSousListe) return 0;
  *liste = 1;
  return 1;
}

// Returns 1 when the module handled the choice. It asks the host for the chosen item and reads its
// id at +4. The entry line opens the module's screen when one is set and its host places are
// known. Any other module line toggles its option.
int mo_decide_c(uint32_t menu, uint32_t argument) {
  if (!HorsLigne() || !g_moEtiquettesPretes || g_lieuxModOptions.menuItem == 0) return 0;
  const uint32_t item = Fonction<FonctionItem>(g_lieuxModOptions.menuItem)(menu, argument);
  if (item == 0) return 0;
  constexpr uint32_t kIdItem = 4;
  const uint32_t id = Mot(item + kIdItem);
  if (id == kCleEntree) return g_modOptions.ecran != 0 && LieuxEcranConnus() ? OuvrirEcran() : 0;
  // The subtraction is used only after DesLignes below has accepted the id.
  const int ligne = static_cast<int>(id - kCleEntree);
  if (!DesLignes(id)) return 0;
  OptionMod *o = OptionDeLigne(ligne);
  if (o == nullptr) {
    // A line without an option returns 0, so the host's own handling runs.
    ModOptions_Journal("Ligne \"%s\" choisie (rien a faire).", g_modOptions.lignes[ligne].libelle);
    return 0;
  }
  // The label is updated and the option saved by its index before the sound, which also arms the
  // skip of the host's next sound.
  o->actif = !o->actif;
  ModOptions_EtatEtiquette(ligne, o->actif != 0);
  ModOptions_Ecrire(static_cast<int>(o - g_modOptions.options));
  Son();
  InterlockedExchange(&g_sauterSon, 1);
  // The log shows only the part of the path after the last backslash, or the whole path when there
  // is none.
  const char *nom = std::strrchr(o->chemin, '\\');
  ModOptions_Journal("Option \"%s\" : %s (%s).", g_modOptions.lignes[ligne].libelleOff, o->actif ? "ON" : "OFF",
                     nom ? nom + 1 : o->chemin);
  return 1;
}

int mo_errsnd_c() { return static_cast<int>(InterlockedExchange(&g_sauterSon, 0)); }

// Only animators inside the cached main-menu object and mapped to a slot are touched. Slots 1 to
// 10, the menu lines, get a narrowed x. Every slot gets a narrowed y, remembered in g_ajustes.
void mo_anim_note(uint32_t a) {
  if (!g_resserrer || !HorsLigne() || g_lieuxModOptions.screenList == 0) return;
  const DWORD maintenant = GetTickCount();
  if (!g_menuConnu || maintenant - g_menuLu > kRelectureMs) {
    uint32_t nombre = 0;
    const uint32_t objet = ObjetEcran(kGenreMenu, static_cast<uint32_t>(Base()) + g_lieuxModOptions.mainMenuClass, &nombre);
    g_menuPrincipal = objet ? Mot(objet + kObjetMenuPrincipal) : 0;
    g_menuLu = maintenant;
    g_menuConnu = true;
  }
  const uint32_t m = g_menuPrincipal;
  if (m == 0 || a < m + kPremierAnimateur || a > m + kDernierAnimateur) return;
  const int slot = ModOptions_Emplacement(a - m);
  if (slot < 0) return;
  float x, y;
  if (!vesk::GuardedRead(&x, a + kXAnimateur, 4) || !vesk::GuardedRead(&y, a + kYAnimateur, 4)) return;
  constexpr int kPremiereLigne = 1, kLignesMenu = 10;
  if (slot >= kPremiereLigne && slot < kPremiereLigne + kLignesMenu) {
    const float nx = ModOptions_XResserre(slot - kPremiereLigne, g_modOptions.position, x);
    if (nx != x) vesk::GuardedWrite(a + kXAnimateur, &nx, 4);
  }
  Ajuste &dernier = g_ajustes[slot];
  // The same animator still holding the y written last time was already moved, and applying
  // YResserre again would shift it twice.
  if (dernier.animateur == a && dernier.y == y) return;
  uint32_t rang = 0;
  if (slot == 0) {
    rang = Mot(m + kRangSelection);
    // Slot 0 follows the selection rank; ranks 0 to 9 cover the ten lines. Anything beyond clears
    // the memory of the slot and leaves the animator alone.
    if (rang > 9) {
      dernier = {};
      return;
    }
  }
  const float ny = ModOptions_YResserre(slot, rang, y);
  if (ny != y) vesk::GuardedWrite(a + kYAnimateur, &ny, 4);
  dernier = {a, ny};
}
