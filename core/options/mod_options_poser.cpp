/*
 * Installs the ModOptions hooks into the host image once the host's input code is visible.
 * PreparerEntrees builds one entry per hooked site, each calling its mo_* handler and going on to
 * the host through the matching *_suite cell. On 32-bit these entries are small code stubs in one
 * low block; in the test build they are native functions of the same shapes. ModOptions_Installer
 * puts in the image record, texinfo and label hooks first, any refusal among them stopping
 * everything, then PoserSuite does the rest, including PoserEcran for the options screen when that
 * screen is chosen. Each hook that goes in sets its bit in PoseModOptions, and arret names the
 * hook a stop came at.
 */
#include "core/options/mod_options_poser.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/code/call_chain.h"
#include "common/code/code_patch.h"
#include "common/code/entry_chain.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"
#include "common/test_seams.h"
#include "core/frame/lieux_hote.h"
#include "core/options/mod_options.h"
#include "core/options/mod_options_ecran.h"
#include "core/options/mod_options_menu.h"
#include "core/options/mod_options_menu_hooks.h"

#if defined(__i386__)
#include "common/memory/low_memory.h"
#include "core/options/mod_options_stubs.h"
#endif

// Continuation cells: each hook's installer stores there what the hooked site led to before, and
// the entry calls through the cell to run the host's code.
uintptr_t mo_record_suite = 0;
uintptr_t mo_texinfo_suite = 0;
uintptr_t mo_label_suite = 0;
uintptr_t mo_help_suite = 0;
// One cell per hooked text-lookup call site, in the order of kAppelsTexteHote.
uintptr_t mo_text_suite[kAppelsTexte] = {};
uintptr_t mo_known_suite = 0;
uintptr_t mo_decide_suite = 0;
uintptr_t mo_errsnd_suite = 0;
uintptr_t mo_frame_suite = 0;
uintptr_t mo_anim_suite = 0;
uintptr_t mo_pads_suite = 0;
uintptr_t mo_build_suite = 0;
uintptr_t mo_play_suite = 0;
uintptr_t mo_start_suite = 0;
uintptr_t mo_start2_suite = 0;
uintptr_t mo_curs_suite[kAppelsCurseurListe] = {};
uintptr_t mo_rfname_suite[kAppelsNoms] = {};
uintptr_t mo_rfhelp_suite = 0;
uintptr_t mo_rfsave_suite = 0;
uintptr_t mo_rflast_suite[kAppelsDoubles] = {};
uintptr_t mo_rfhide_suite[kAppelsDoubles] = {};
uintptr_t mo_rflayout_suite = 0;
uintptr_t mo_rfdef_suite = 0;

namespace {

// When a module of this file name is loaded, this thread installs nothing.
constexpr char kAncien[] = "Tarn-ModOptions.asi";

// Host sites, as offsets from the image base.
constexpr uint32_t GameMenuLabelId = 0x6E8CD0;
constexpr uint32_t GameMenuHelpId = 0x6E8A00;
// The GameTextLookup call sites PoserSuite redirects to mo_text_c. Each that goes in counts in
// pose->textes.
constexpr uint32_t kAppelsTexteHote[kAppelsTexte] = {
    0x6EA5D8, 0x6EA5F2, 0x6EA821, 0x6EA83B, 0x6EA881, 0x6EA89B, 0x6EA9C5, 0x6EA9DF, 0x6EB3EA, 0x6EB404,
    0x6EB494, 0x6EB4B2, 0x6EB537, 0x6EB555, 0x6EB821, 0x6EB83B, 0x6EBD83, 0x6EBD9D, 0x6EC1CC, 0x6EC1E6,
    0x6ED02B, 0x6ED045, 0x6ED0D5, 0x6ED0F3, 0x6ED17C, 0x6ED19A, 0x6ED8B3, 0x6ED8CD};
constexpr uint32_t GameMenuListKnown = 0x6E8F90;
constexpr uint32_t kAppelChoix = 0x6F25EA;
constexpr uint32_t GameMenuDecide = 0x7D6B10;
constexpr uint32_t kAppelSon = 0x6F269C;
constexpr uint32_t kAppelCadre = 0x6F0A77;
constexpr uint32_t GameMenuFrame = 0x6EB8C0;
constexpr uint32_t kAnimateurEmplacement5 = 0xC21F6C;
constexpr uint32_t kAnimateurStock = 0x7CAC10;
constexpr uint32_t kAppelMenu = 0x6F0FAE;
constexpr uint32_t GameMenuBuild = 0x6900C0;
// The options screen's.
constexpr uint32_t kAnimateurEmplacement2 = 0xC21F60;
constexpr uint32_t kAnimateurStock2 = 0x7CA000;
constexpr uint32_t GameMenuSetCursor = 0x7D77C0;
constexpr uint32_t kAppelCurseur = 0x6ECF33, kAppelCurseur2 = 0x6F2F84;
constexpr uint32_t kAppelsCurseurListeHote[kAppelsCurseurListe] = {0x6F2F01, 0x6F2F0B, 0x6F2F15, 0x6F2F1F};
// The names' calls: the first six show set A, the last four set B.
constexpr uint32_t kAppelsNomsHote[kAppelsNoms] = {0x2325BD, 0x2325DB, 0x233131, 0x233154, 0x233671,
                                                   0x23368C, 0x232F33, 0x232F56, 0x2334F0, 0x23350B};
constexpr int kNomsJeuA = 6;
constexpr uint32_t kAppelAideFiltre = 0x23265B;
constexpr uint32_t kAppelSauvegarde = 0x232A9F, GameRandomFilterSave = 0x231990;
constexpr uint32_t kAppelsDerniere[kAppelsDoubles] = {0x232B32, 0x232BBE};
constexpr uint32_t GameRandomFilterLastCheck = 0x230EF0;
constexpr uint32_t kAppelsCachees[kAppelsDoubles] = {0x232152, 0x232E3B};  // modes 0 and 1
constexpr uint32_t GameRandomFilterHide = 0x231D30;
constexpr uint32_t kAppelDisposition = 0x232CB4, GameRandomFilterLayout = 0x232320;
constexpr uint32_t kAppelDefaut = 0x233CD7, GameRandomFilterDefaults = 0x2326F0;
// The Random Filter calls are this-call with one stack argument; the defaults none.
constexpr uint16_t kOctetsRetourFiltre = 4, kOctetsRetourDefaut = 0;
// What a decision entry gives the host in place of the host call once its handler took it: 1 for
// save, hide and defaults, 0 for the last check.
constexpr uint32_t kReponseTraitee = 1, kReponseDerniere = 0;

// Stock starts.
constexpr uint8_t kDebutImage[7] = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};
constexpr uint8_t kDebutMenu[6] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};
constexpr uint8_t kDebutManettes[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C};

// The wait for the host's input code: 600 x 100 ms, then 1000 ms.
constexpr int kAttentes = 600;
constexpr DWORD kPasAttente = 100;
constexpr DWORD kAttenteFinale = 1000;

// The entry address of every hook, filled by PreparerEntrees and read by the installers.
struct Entrees {
  uintptr_t record = 0, texinfo = 0, label = 0, help = 0, known = 0;
  uintptr_t texte[kAppelsTexte] = {};
  uintptr_t choix = 0, son = 0, cadre = 0, anim = 0, manettes = 0, menu = 0;
  uintptr_t jeu = 0, curseur = 0, curseur2 = 0, aideFiltre = 0, sauvegarde = 0, disposition = 0, defaut = 0;
  uintptr_t curseurListe[kAppelsCurseurListe] = {};
  uintptr_t noms[kAppelsNoms] = {};
  uintptr_t derniere[kAppelsDoubles] = {};
  uintptr_t cachees[kAppelsDoubles] = {};
};

template <typename T>
uintptr_t Adresse(T* x) {
  return reinterpret_cast<uintptr_t>(x);
}

#if defined(__i386__)
// GameInputUpdate's caller's return address while the host's update runs: the host
// updates its input on one thread.
uintptr_t g_retourManettes = 0;

// Each entry gets a fixed 48-byte place; a longer one fails the whole preparation.
constexpr size_t kPlaceEntree = 48;
// 11 single entries (record, texinfo, label, help, known, choice, sound, frame, animator, input,
// menu) and 7 for the screen (play, two cursors, filter help, save, layout, defaults), plus the
// per-site arrays.
constexpr size_t kNombreEntrees = 11 + kAppelsTexte + 7 + kAppelsCurseurListe + kAppelsNoms + 2 * kAppelsDoubles;
constexpr size_t kTailleEntrees = kNombreEntrees * kPlaceEntree;

// Every entry in one low block made executable.
bool PreparerEntrees(Entrees* e) {
  // Written while read-write, then handed to FinishLowCode together with whether every entry
  // fitted.
  auto* bloc = static_cast<uint8_t*>(vesk::AllocateLow(kTailleEntrees, PAGE_READWRITE));
  if (bloc == nullptr) return false;
  size_t rang = 0;
  bool places = true;
  // Entry k sits at bloc + k * 48, for example the third at bloc + 96. rang advances even when
  // building fails, so later entries keep their places. An empty or oversized result clears places
  // and leaves *entree unset.
  const auto placer = [&](uintptr_t* entree, auto construire) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(bloc) + rang * kPlaceEntree;
    const std::vector<uint8_t> octets = construire(at);
    ++rang;
    if (octets.empty() || octets.size() > kPlaceEntree) {
      places = false;
      return;
    }
    std::memcpy(reinterpret_cast<void*>(at), octets.data(), octets.size());
    *entree = at;
  };
  // Entries for handlers that answer through a pointer, under the header's 1 / 0 convention.
  const auto reponse = [&](uintptr_t* entree, int (*h)(uint32_t*), uintptr_t* cellule) {
    placer(entree, [&](uintptr_t at) {
      return ModOptions_EntreeReponse(at, Adresse(h), Adresse(cellule), kOctetsRetourRecherche);
    });
  };
  reponse(&e->record, &mo_record_c, &mo_record_suite);
  reponse(&e->texinfo, &mo_texinfo_c, &mo_texinfo_suite);
  reponse(&e->label, &mo_label_c, &mo_label_suite);
  reponse(&e->help, &mo_help_c, &mo_help_suite);
  reponse(&e->known, &mo_known_c, &mo_known_suite);
  for (int i = 0; i < kAppelsTexte; ++i)
    placer(&e->texte[i], [&](uintptr_t at) {
      return ModOptions_EntreeTexte(at, Adresse(&mo_text_c), Adresse(&mo_text_suite[i]), kOctetsRetourRecherche);
    });
  // The choice entry passes no return-byte count, unlike the lookup and sound entries.
  placer(&e->choix,
         [&](uintptr_t at) { return ModOptions_EntreeChoix(at, Adresse(&mo_decide_c), Adresse(&mo_decide_suite)); });
  placer(&e->son, [&](uintptr_t at) {
    return ModOptions_EntreeSon(at, Adresse(&mo_errsnd_c), Adresse(&mo_errsnd_suite), kOctetsRetourSon);
  });
  // The frame entry is given the key cell and mo_frame rather than a handler: CadreNatif shows the
  // swap it stands for.
  placer(&e->cadre, [&](uintptr_t at) {
    return ModOptions_EntreeCadre(at, Adresse(&mo_frame_key), Adresse(&mo_frame), Adresse(&mo_frame_suite));
  });
  placer(&e->anim,
         [&](uintptr_t at) { return ModOptions_EntreeAnimateur(at, Adresse(&mo_anim_note), Adresse(&mo_anim_suite)); });
  // The input entry also gets g_retourManettes, where the caller's return address is kept while
  // the host's update runs.
  placer(&e->manettes, [&](uintptr_t at) {
    return ModOptions_EntreeManettes(at, Adresse(&mo_tick), Adresse(&g_retourManettes), Adresse(&mo_pads_suite));
  });
  placer(&e->menu,
         [&](uintptr_t at) { return ModOptions_EntreeMenu(at, Adresse(&mo_build_note), Adresse(&mo_build_suite)); });
  placer(&e->jeu, [&](uintptr_t at) { return ModOptions_EntreeJeu(at, Adresse(&mo_play_note), Adresse(&mo_play_suite)); });
  // Cursor entries take g_ecranMod.retour and kCleEntree rather than a handler: as CurseurNatif
  // shows, a set retour makes the line argument kCleEntree.
  const auto curseur = [&](uintptr_t* entree, uintptr_t* cellule) {
    placer(entree, [&](uintptr_t at) {
      return ModOptions_EntreeCurseur(at, Adresse(&g_ecranMod.retour), kCleEntree, Adresse(cellule));
    });
  };
  curseur(&e->curseur, &mo_start_suite);
  curseur(&e->curseur2, &mo_start2_suite);
  for (int i = 0; i < kAppelsCurseurListe; ++i) curseur(&e->curseurListe[i], &mo_curs_suite[i]);
  for (int i = 0; i < kAppelsNoms; ++i)
    placer(&e->noms[i], [&](uintptr_t at) {
      // The first kNomsJeuA name calls use set 0 and the rest set 1, matching kAppelsNomsHote.
      return ModOptions_EntreeNom(at, Adresse(&mo_rfname_c), Adresse(&mo_rfname_suite[i]), i < kNomsJeuA ? 0 : 1,
                                  kOctetsRetourRecherche);
    });
  placer(&e->aideFiltre, [&](uintptr_t at) {
    return ModOptions_EntreeTexte(at, Adresse(&mo_rfhelp_c), Adresse(&mo_rfhelp_suite), kOctetsRetourRecherche);
  });
  // Each decision entry carries its handler, a constant passed to it, the answer given when it
  // handles the call, and the bytes popped on return.
  const auto decision = [&](uintptr_t* entree, auto h, uintptr_t* cellule, uint32_t constante, uint32_t reponse,
                            uint16_t retour) {
    placer(entree, [&](uintptr_t at) {
      return ModOptions_EntreeDecision(at, Adresse(h), Adresse(cellule), constante, reponse, retour);
    });
  };
  decision(&e->sauvegarde, &mo_rfsave_c, &mo_rfsave_suite, 0, kReponseTraitee, kOctetsRetourFiltre);
  for (int i = 0; i < kAppelsDoubles; ++i) {
    decision(&e->derniere[i], &mo_rflast_c, &mo_rflast_suite[i], 0, kReponseDerniere, kOctetsRetourFiltre);
    // The two hide sites pass their index as the mode, 0 and 1.
    decision(&e->cachees[i], &mo_rfhide_c, &mo_rfhide_suite[i], static_cast<uint32_t>(i), kReponseTraitee,
             kOctetsRetourFiltre);
  }
  // The layout reuses the animator entry shape: the handler is noted, then the continuation runs.
  placer(&e->disposition, [&](uintptr_t at) {
    return ModOptions_EntreeAnimateur(at, Adresse(&mo_rflayout_c), Adresse(&mo_rflayout_suite));
  });
  decision(&e->defaut, &mo_rfdef_c, &mo_rfdef_suite, 0, kReponseTraitee, kOctetsRetourDefaut);
  return vesk::FinishLowCode(bloc, kTailleEntrees, places);
}
#else
// Test build: the hooks reached with the native convention, each handler in front of
// its continuation as the entries of the 32-bit build put it.
template <typename F>
F Suite(uintptr_t cellule) {
  return reinterpret_cast<F>(cellule);
}

// A handled call returns the argument the handler wrote. Otherwise the continuation runs with the
// argument as the handler left it, which may be changed.
template <int (*H)(uint32_t*), uintptr_t* S>
uint32_t ReponseNatif(uint32_t argument) {
  if (H(&argument)) return argument;
  return Suite<uint32_t (*)(uint32_t)>(*S)(argument);
}

// A non-null text from mo_text_c is returned as the host's lookup result; null falls through to
// that site's continuation.
template <int I>
uintptr_t TexteNatif(uintptr_t a, uint32_t id, uintptr_t c) {
  if (const wchar_t* texte = mo_text_c(id)) return reinterpret_cast<uintptr_t>(texte);
  return Suite<uintptr_t (*)(uintptr_t, uint32_t, uintptr_t)>(mo_text_suite[I])(a, id, c);
}

// Expands into one assignment per index, giving each text site its own TexteNatif<I> and so its
// own cell.
template <int... I>
void Textes(Entrees* e, std::integer_sequence<int, I...>) {
  ((e->texte[I] = reinterpret_cast<uintptr_t>(&TexteNatif<I>)), ...);
}

uint32_t ChoixNatif(uint32_t menu, uint32_t argument) {
  // A handled choice returns all bits set instead of running the host's decision.
  if (mo_decide_c(menu, argument)) return 0xFFFFFFFF;
  return Suite<uint32_t (*)(uint32_t, uint32_t)>(mo_decide_suite)(menu, argument);
}

void SonNatif(uint32_t son, uint32_t zero) {
  // A set skip flag drops this one sound; mo_errsnd_c has already cleared it.
  if (mo_errsnd_c()) return;
  Suite<void (*)(uint32_t, uint32_t)>(mo_errsnd_suite)(son, zero);
}

uint32_t CadreNatif(uint32_t menu, uint32_t cle) {
  if (static_cast<int>(cle) == mo_frame_key) cle = static_cast<uint32_t>(mo_frame);
  return Suite<uint32_t (*)(uint32_t, uint32_t)>(mo_frame_suite)(menu, cle);
}

void AnimNatif(uint32_t animateur) {
  mo_anim_note(animateur);
  Suite<void (*)(uint32_t)>(mo_anim_suite)(animateur);
}

// The host's input update runs first and the tick after it, as the header says of mo_tick.
uint32_t ManettesNatif() {
  const uint32_t resultat = Suite<uint32_t (*)()>(mo_pads_suite)();
  mo_tick();
  return resultat;
}

// mo_build_note may swap the argument for the address of g_blocMoinsD before the host builds.
uint32_t MenuNatif(uint32_t objet, uint32_t argument) {
  return Suite<uint32_t (*)(uint32_t, uint32_t)>(mo_build_suite)(objet, mo_build_note(objet, argument));
}

// The play note runs after the host's animation call, unlike the animator note, which runs before.
void JeuNatif(uint32_t animateur, uint32_t animation) {
  Suite<void (*)(uint32_t, uint32_t)>(mo_play_suite)(animateur, animation);
  mo_play_note(animateur, animation);
}

template <uintptr_t* S>
uint32_t CurseurNatif(uint32_t menu, uint32_t premier, uint32_t ligne) {
  if (g_ecranMod.retour) ligne = kCleEntree;
  return Suite<uint32_t (*)(uint32_t, uint32_t, uint32_t)>(*S)(menu, premier, ligne);
}

template <int I>
uint32_t CurseurListeNatif(uint32_t menu, uint32_t premier, uint32_t ligne) {
  return CurseurNatif<&mo_curs_suite[I]>(menu, premier, ligne);
}

template <int I>
uintptr_t NomNatif(uintptr_t a, uint32_t id, uintptr_t c) {
  if (const wchar_t* texte = mo_rfname_c(I < kNomsJeuA ? 0 : 1, id)) return reinterpret_cast<uintptr_t>(texte);
  return Suite<uintptr_t (*)(uintptr_t, uint32_t, uintptr_t)>(mo_rfname_suite[I])(a, id, c);
}

uintptr_t AideFiltreNatif(uintptr_t a, uint32_t id, uintptr_t c) {
  if (const wchar_t* texte = mo_rfhelp_c(id)) return reinterpret_cast<uintptr_t>(texte);
  return Suite<uintptr_t (*)(uintptr_t, uint32_t, uintptr_t)>(mo_rfhelp_suite)(a, id, c);
}

using Filtre = uint32_t (*)(uint32_t r, uint32_t argument);

uint32_t SauvegardeNatif(uint32_t r, uint32_t argument) {
  if (mo_rfsave_c(r)) return kReponseTraitee;
  return Suite<Filtre>(mo_rfsave_suite)(r, argument);
}

template <int I>
uint32_t DerniereNatif(uint32_t r, uint32_t argument) {
  if (mo_rflast_c(r)) return kReponseDerniere;
  return Suite<Filtre>(mo_rflast_suite[I])(r, argument);
}

template <int I>
uint32_t CacheesNatif(uint32_t r, uint32_t drapeau) {
  if (mo_rfhide_c(r, drapeau, I)) return kReponseTraitee;
  return Suite<Filtre>(mo_rfhide_suite[I])(r, drapeau);
}

uint32_t DispositionNatif(uint32_t r) {
  mo_rflayout_c(r);
  return Suite<uint32_t (*)(uint32_t)>(mo_rflayout_suite)(r);
}

uint32_t DefautNatif(uint32_t r) {
  if (mo_rfdef_c(r)) return kReponseTraitee;
  return Suite<uint32_t (*)(uint32_t)>(mo_rfdef_suite)(r);
}

template <int... I>
void Noms(Entrees* e, std::integer_sequence<int, I...>) {
  ((e->noms[I] = reinterpret_cast<uintptr_t>(&NomNatif<I>)), ...);
}

// Fills the same fields as the 32-bit build with native functions; it cannot fail.
bool PreparerEntrees(Entrees* e) {
  e->jeu = Adresse(&JeuNatif);
  e->curseur = Adresse(&CurseurNatif<&mo_start_suite>);
  e->curseur2 = Adresse(&CurseurNatif<&mo_start2_suite>);
  e->curseurListe[0] = Adresse(&CurseurListeNatif<0>);
  e->curseurListe[1] = Adresse(&CurseurListeNatif<1>);
  e->curseurListe[2] = Adresse(&CurseurListeNatif<2>);
  e->curseurListe[3] = Adresse(&CurseurListeNatif<3>);
  Noms(e, std::make_integer_sequence<int, kAppelsNoms>());
  e->aideFiltre = Adresse(&AideFiltreNatif);
  e->sauvegarde = Adresse(&SauvegardeNatif);
  e->derniere[0] = Adresse(&DerniereNatif<0>);
  e->derniere[1] = Adresse(&DerniereNatif<1>);
  e->cachees[0] = Adresse(&CacheesNatif<0>);
  e->cachees[1] = Adresse(&CacheesNatif<1>);
  e->disposition = Adresse(&DispositionNatif);
  e->defaut = Adresse(&DefautNatif);
  e->record = Adresse(&ReponseNatif<&mo_record_c, &mo_record_suite>);
  e->texinfo = Adresse(&ReponseNatif<&mo_texinfo_c, &mo_texinfo_suite>);
  e->label = Adresse(&ReponseNatif<&mo_label_c, &mo_label_suite>);
  e->help = Adresse(&ReponseNatif<&mo_help_c, &mo_help_suite>);
  e->known = Adresse(&ReponseNatif<&mo_known_c, &mo_known_suite>);
  Textes(e, std::make_integer_sequence<int, kAppelsTexte>());
  e->choix = Adresse(&ChoixNatif);
  e->son = Adresse(&SonNatif);
  e->cadre = Adresse(&CadreNatif);
  e->anim = Adresse(&AnimNatif);
  e->manettes = Adresse(&ManettesNatif);
  e->menu = Adresse(&MenuNatif);
  return true;
}
#endif

// Any non-zero result of ChainEntryJump counts as installed; the expected start bytes go along to
// it.
bool Sauter(uintptr_t base, uint32_t site, const uint8_t* attendus, size_t n, uintptr_t entree, uintptr_t* cellule) {
  return vesk::ChainEntryJump(base, base + site, attendus, n, entree, cellule) != 0;
}

// Both the call site and its expected target are offsets from base, and only kInstalled counts.
bool Appel(uintptr_t base, uint32_t site, uint32_t cible, uintptr_t entree, uintptr_t* cellule) {
  return vesk::ChainCallSite(base, base + site, base + cible, entree, cellule) == vesk::CallChain::kInstalled;
}

// A slot of GameAnimatorClass: its stock routine or another module's kept as the
// continuation, by a compare-exchange that takes what another module put there
// meanwhile.
enum class Prise { kPrise, kDejaLa, kRefusee };
// The slot's offset, its stock routine's offset, and the number the log shows.
struct EmplacementAnimateur {
  uint32_t emplacement, stock;
  int numero;
};
constexpr EmplacementAnimateur kEmplacement5 = {kAnimateurEmplacement5, kAnimateurStock, 5};
constexpr EmplacementAnimateur kEmplacement2 = {kAnimateurEmplacement2, kAnimateurStock2, 2};

// The entry must convert to a 32-bit host pointer, or the slot is refused. An entry already in the
// slot gives kDejaLa. The stock routine, or committed code outside the image, is accepted as the
// continuation. A lost compare-exchange loops, re-reading and re-checking whatever the slot now
// holds.
Prise PoserAnimateur(uintptr_t base, const EmplacementAnimateur& slot, uintptr_t entree, uintptr_t* cellule) {
  auto* emplacement = reinterpret_cast<uint32_t*>(base + slot.emplacement);
  uint32_t crochet = 0;
  if (!vesk::ToHostPointer(entree, &crochet)) return Prise::kRefusee;
  const uint32_t taille = vesk::ImageSize(base);
  for (;;) {
    const uint32_t actuelle = vesk::GuardedLoadU32(reinterpret_cast<uintptr_t>(emplacement));
    if (actuelle == crochet) {
      ModOptions_Journal("Animator emplacement %d : rien fait.", slot.numero);
      return Prise::kDejaLa;
    }
    const bool admise = actuelle == static_cast<uint32_t>(base + slot.stock) ||
                        (taille != 0 && vesk::IsCommittedCodeOutside(base, taille, actuelle));
    if (!admise) return Prise::kRefusee;
    // Stored before the exchange: once the slot points at the entry, the host may call it at once,
    // and the cell must already hold its continuation.
    __atomic_store_n(cellule, static_cast<uintptr_t>(actuelle), __ATOMIC_SEQ_CST);
    bool echange = false;
    if (!vesk::CompareExchangeSlotU32(emplacement, actuelle, crochet, &echange)) return Prise::kRefusee;
    if (echange) return Prise::kPrise;
  }
}

// Hook 11: the options screen inside the host's Random Filter screen. Each failure
// leaves one feature out; without the save's redirect mods mode never starts, so the
// host's random settings cannot be overwritten by the module's boxes.
void PoserEcran(uintptr_t base, const Entrees& e, PoseModOptions* pose) {
  // Sets the feature's bit in pose->ecran and returns ok, so a failure can be logged in the same
  // condition.
  const auto mettre = [&](int n, bool ok) {
    if (ok) pose->ecran |= 1u << n;
    return ok;
  };
  // Turns an offset into its preferred address for the log lines.
  const auto site = [](uint32_t offset) { return static_cast<unsigned long>(vesk::PreferredFromOffset(offset)); };
  // kDejaLa sets no bit; PoserAnimateur has already logged it.
  const Prise jeu = PoserAnimateur(base, kEmplacement2, e.jeu, &mo_play_suite);
  mettre(kEcranJeu, jeu == Prise::kPrise);
  if (jeu == Prise::kRefusee) ModOptions_Journal("Animator emplacement 2 inattendu : entree rejouee au retour.");
  if (!mettre(kEcranCurseur, Appel(base, kAppelCurseur, GameMenuSetCursor, e.curseur, &mo_start_suite)))
    ModOptions_Journal("0xaecf33 : appel inattendu (curseur au retour).");
  if (!mettre(kEcranCurseur2, Appel(base, kAppelCurseur2, GameMenuSetCursor, e.curseur2, &mo_start2_suite)))
    ModOptions_Journal("0xaf2f84 : appel inattendu (curseur au retour).");
  int n = 0;
  for (int i = 0; i < kAppelsCurseurListe; ++i) {
    if (Appel(base, kAppelsCurseurListeHote[i], GameMenuAddLine, e.curseurListe[i], &mo_curs_suite[i]))
      ++n;
    else
      ModOptions_Journal("0x%lx : appel inattendu (curseur de la liste au retour).", site(kAppelsCurseurListeHote[i]));
  }
  // The list-cursor bit needs all four sites; the ones that went in stay in place when another
  // fails.
  mettre(kEcranCurseurListe, n == kAppelsCurseurListe);
  n = 0;
  for (int i = 0; i < kAppelsNoms; ++i) {
    if (Appel(base, kAppelsNomsHote[i], GameTextLookup, e.noms[i], &mo_rfname_suite[i]))
      ++n;
    else
      ModOptions_Journal("0x%lx : appel inattendu (noms).", site(kAppelsNomsHote[i]));
  }
  mettre(kEcranNoms, n == kAppelsNoms);
  if (!mettre(kEcranAide, Appel(base, kAppelAideFiltre, GameTextLookup, e.aideFiltre, &mo_rfhelp_suite)))
    ModOptions_Journal("0x63265b : appel inattendu (aide).");
  // Without the save redirect, the last-check, hide, layout and defaults sites are never tried and
  // their bits stay clear.
  if (!mettre(kEcranSauvegarde,
              Appel(base, kAppelSauvegarde, GameRandomFilterSave, e.sauvegarde, &mo_rfsave_suite))) {
    ModOptions_Journal("0x632a9f : appel inattendu : PAS de mode mods (les reglages du random seraient ecrases).");
    return;
  }
  // A second site only after the first: the pair works together.
  const auto paire = [&](const uint32_t (&sites)[kAppelsDoubles], uint32_t cible, const uintptr_t (&entrees)[kAppelsDoubles],
                         uintptr_t (&cellules)[kAppelsDoubles]) {
    // The && tries the second site only when the first went in; a failed second leaves the first
    // installed.
    return Appel(base, sites[0], cible, entrees[0], &cellules[0]) &&
           Appel(base, sites[1], cible, entrees[1], &cellules[1]);
  };
  if (!mettre(kEcranDerniere, paire(kAppelsDerniere, GameRandomFilterLastCheck, e.derniere, mo_rflast_suite)))
    ModOptions_Journal("Derniere coche : appel inattendu.");
  if (!mettre(kEcranCachees, paire(kAppelsCachees, GameRandomFilterHide, e.cachees, mo_rfhide_suite)))
    ModOptions_Journal("Cases cachees : appel inattendu.");
  if (!mettre(kEcranDisposition,
              Appel(base, kAppelDisposition, GameRandomFilterLayout, e.disposition, &mo_rflayout_suite)))
    ModOptions_Journal("0x632cb4 : appel inattendu, pas de mode mods.");
  if (!mettre(kEcranDefaut, Appel(base, kAppelDefaut, GameRandomFilterDefaults, e.defaut, &mo_rfdef_suite)))
    ModOptions_Journal("0x633cd7 : appel inattendu : Y (Defaut) ecrirait les reglages du random.");
  // kCrochetEcran is set only when every screen bit from 0 to kEcranTout - 1 is set.
  if (pose->ecran == (1u << kEcranTout) - 1) pose->poses |= 1u << kCrochetEcran;
}

// The hooks after the picture lookups and the label: false when one of them stops it.
bool PoserSuite(uintptr_t base, const Entrees& e, PoseModOptions* pose) {
  // This mettre works on pose->poses, unlike PoserEcran's, which works on pose->ecran.
  const auto mettre = [&](int n, bool ok) {
    if (ok) pose->poses |= 1u << n;
    return ok;
  };
  // Refusals from here to the frame hook only leave a feature out; only the input and menu hooks
  // below stop the install.
  if (!mettre(kCrochetAide, Sauter(base, GameMenuHelpId, kDebutMenu, sizeof kDebutMenu, e.help, &mo_help_suite)))
    ModOptions_Journal("0xae8a00 : debut inattendu, pas d aides.");
  for (int i = 0; i < kAppelsTexte; ++i)
    if (Appel(base, kAppelsTexteHote[i], GameTextLookup, e.texte[i], &mo_text_suite[i])) ++pose->textes;
  mettre(kCrochetTextes, pose->textes == kAppelsTexte);
  if (pose->textes < kAppelsTexte)
    ModOptions_Journal("Aides : %d appel(s) accroche(s) sur %d.", pose->textes, kAppelsTexte);
  if (!mettre(kCrochetConnue,
              Sauter(base, GameMenuListKnown, kDebutMenu, sizeof kDebutMenu, e.known, &mo_known_suite)))
    ModOptions_Journal("0xae8f90 : debut inattendu, le retour ne fermera pas la fenetre.");
  // The choice and sound hooks go in only when the module has a screen or options to act on, and
  // the sound hook only after the choice hook.
  if (g_modOptions.ecran != 0 || g_modOptions.nbOptions > 0) {
    if (!mettre(kCrochetChoix, Appel(base, kAppelChoix, GameMenuDecide, e.choix, &mo_decide_suite)))
      ModOptions_Journal("0xaf25ea : appel inattendu, options inactives.");
    // The sound is silenced only after a choice the module handled.
    else if (!mettre(kCrochetSon, Appel(base, kAppelSon, GameSoundEntry, e.son, &mo_errsnd_suite)))
      ModOptions_Journal("0xaf269c : appel inattendu (son d erreur garde).");
  }
  // Set again before the frame hook goes in, so the key matches the entry line.
  mo_frame_key = static_cast<int>(kCleEntree);
  if (!mettre(kCrochetCadre, Appel(base, kAppelCadre, GameMenuFrame, e.cadre, &mo_frame_suite)))
    ModOptions_Journal("0xaf0a77 : appel inattendu, pas de cadre.");
  // The animator slot is taken only when the entry line is added, the only case in which
  // mo_anim_note narrows the lines.
  if (g_modOptions.remplacer == 0) {
    const Prise prise = PoserAnimateur(base, kEmplacement5, e.anim, &mo_anim_suite);
    mettre(kCrochetAnimateur, prise == Prise::kPrise);
    if (prise == Prise::kRefusee) ModOptions_Journal("Animator emplacement 5 inattendu : pas de resserrement des lignes.");
  }
  if (g_modOptions.ecran == kEcranOptions) PoserEcran(base, e, pose);
  // The input-update hook and the menu-build hook stop the install when refused: false is
  // returned, Pret is not logged, and the hooks placed before stay in place.
  if (!mettre(kCrochetManettes,
              Sauter(base, GameInputUpdate, kDebutManettes, sizeof kDebutManettes, e.manettes, &mo_pads_suite))) {
    ModOptions_Journal("0x83b7f0 : debut inattendu, rien fait.");
    pose->arret = kCrochetManettes;
    return false;
  }
  if (!mettre(kCrochetMenu, Appel(base, kAppelMenu, GameMenuBuild, e.menu, &mo_build_suite))) {
    ModOptions_Journal("0xaf0fae : appel inattendu, rien fait.");
    pose->arret = kCrochetMenu;
    return false;
  }
  return true;
}

// Logs the ready line with the entry line's label and whether it is added or replaces a host line.
void Pret() {
  const char* nom = g_modOptions.lignes[0].libelle;
  if (g_modOptions.remplacer == 0)
    ModOptions_Journal("Pret : \"%s\" en 10e ligne du menu principal, %d option(s), hors ligne.", nom,
                       g_modOptions.nbOptions);
  else
    ModOptions_Journal("Pret : \"%s\" a la place de la ligne 0x%lx du menu principal, %d option(s), hors ligne.", nom,
                       static_cast<unsigned long>(g_modOptions.remplacer), g_modOptions.nbOptions);
}

// True once the input update begins with its expected bytes or already begins with a jump.
bool ManettesVisibles(uintptr_t base) {
  uint8_t premier = 0;
  return vesk::BytesAt(base + GameInputUpdate, kDebutManettes, sizeof kDebutManettes) ||
         (vesk::GuardedRead(&premier, base + GameInputUpdate, 1) && premier == vesk::kOpJump);
}

}  // namespace

// An empty pose comes back when the entries cannot be prepared. The texinfo hook is tried only
// after the image record, and arret tells which of the two refused.
PoseModOptions ModOptions_Installer(uintptr_t base) {
  PoseModOptions pose;
  Entrees e;
  if (!PreparerEntrees(&e)) return pose;
  const bool image = Sauter(base, GameImageRecord, kDebutImage, sizeof kDebutImage, e.record, &mo_record_suite);
  if (image) pose.poses |= 1u << kCrochetImage;
  if (!image || !Sauter(base, GameImageTexinfo, kDebutImage, sizeof kDebutImage, e.texinfo, &mo_texinfo_suite)) {
    ModOptions_Journal("Recherche d images (0xbd5b90 / 0xbd5b20) : debut inattendu, rien fait.");
    pose.arret = image ? kCrochetTexinfo : kCrochetImage;
    return pose;
  }
  pose.poses |= 1u << kCrochetTexinfo;
  if (!Sauter(base, GameMenuLabelId, kDebutMenu, sizeof kDebutMenu, e.label, &mo_label_suite)) {
    ModOptions_Journal("0xae8cd0 : debut inattendu, rien fait.");
    pose.arret = kCrochetEtiquette;
    return pose;
  }
  pose.poses |= 1u << kCrochetEtiquette;
  if (PoserSuite(base, e, &pose)) Pret();
  return pose;
}

// Polls the host's input code every 100 ms, at most 600 times (60 s), then waits 1 s more whether
// or not it appeared, before checking for the separate module and installing.
DWORD WINAPI ModOptions_Poser(LPVOID) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  for (int attente = 0; attente < kAttentes && !ManettesVisibles(base); ++attente) vesk::Attendre(kPasAttente);
  vesk::Attendre(kAttenteFinale);
  if (GetModuleHandleA(kAncien) != nullptr) {
    ModOptions_Journal("module_separe_present inactif");
    return 0;
  }
  ModOptions_Installer(base);
  return 0;
}
