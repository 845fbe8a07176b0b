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
#include "core/options/mod_options.h"
#include "core/options/mod_options_menu.h"
#include "core/options/mod_options_menu_hooks.h"

#if defined(__i386__)
#include "common/memory/low_memory.h"
#include "core/options/mod_options_stubs.h"
#endif

uintptr_t mo_record_suite = 0;
uintptr_t mo_texinfo_suite = 0;
uintptr_t mo_label_suite = 0;
uintptr_t mo_help_suite = 0;
uintptr_t mo_text_suite[kAppelsTexte] = {};
uintptr_t mo_known_suite = 0;
uintptr_t mo_decide_suite = 0;
uintptr_t mo_errsnd_suite = 0;
uintptr_t mo_frame_suite = 0;
uintptr_t mo_anim_suite = 0;
uintptr_t mo_pads_suite = 0;
uintptr_t mo_build_suite = 0;

namespace {

constexpr char kAncien[] = "Tarn-ModOptions.asi";

// Host sites, as offsets from the image base.
constexpr uint32_t GameImageRecord = 0x7D5B90;
constexpr uint32_t GameImageTexinfo = 0x7D5B20;
constexpr uint32_t GameMenuLabelId = 0x6E8CD0;
constexpr uint32_t GameMenuHelpId = 0x6E8A00;
constexpr uint32_t GameTextLookup = 0x745BA0;
constexpr uint32_t kAppelsTexteHote[kAppelsTexte] = {
    0x6EA5D8, 0x6EA5F2, 0x6EA821, 0x6EA83B, 0x6EA881, 0x6EA89B, 0x6EA9C5, 0x6EA9DF, 0x6EB3EA, 0x6EB404,
    0x6EB494, 0x6EB4B2, 0x6EB537, 0x6EB555, 0x6EB821, 0x6EB83B, 0x6EBD83, 0x6EBD9D, 0x6EC1CC, 0x6EC1E6,
    0x6ED02B, 0x6ED045, 0x6ED0D5, 0x6ED0F3, 0x6ED17C, 0x6ED19A, 0x6ED8B3, 0x6ED8CD};
constexpr uint32_t GameMenuListKnown = 0x6E8F90;
constexpr uint32_t kAppelChoix = 0x6F25EA;
constexpr uint32_t GameMenuDecide = 0x7D6B10;
constexpr uint32_t kAppelSon = 0x6F269C;
constexpr uint32_t GameSoundEntry = 0x557C40;
constexpr uint32_t kAppelCadre = 0x6F0A77;
constexpr uint32_t GameMenuFrame = 0x6EB8C0;
constexpr uint32_t kAnimateurEmplacement5 = 0xC21F6C;
constexpr uint32_t kAnimateurStock = 0x7CAC10;
constexpr uint32_t GameInputUpdate = 0x43B7F0;
constexpr uint32_t kAppelMenu = 0x6F0FAE;
constexpr uint32_t GameMenuBuild = 0x6900C0;

// Stock starts.
constexpr uint8_t kDebutImage[7] = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};
constexpr uint8_t kDebutMenu[6] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};
constexpr uint8_t kDebutManettes[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C};

// The wait for the host's input code: 600 x 100 ms, then 1000 ms.
constexpr int kAttentes = 600;
constexpr DWORD kPasAttente = 100;
constexpr DWORD kAttenteFinale = 1000;

struct Entrees {
  uintptr_t record = 0, texinfo = 0, label = 0, help = 0, known = 0;
  uintptr_t texte[kAppelsTexte] = {};
  uintptr_t choix = 0, son = 0, cadre = 0, anim = 0, manettes = 0, menu = 0;
};

template <typename T>
uintptr_t Adresse(T* x) {
  return reinterpret_cast<uintptr_t>(x);
}

#if defined(__i386__)
// GameInputUpdate's caller's return address while the host's update runs: the host
// updates its input on one thread.
uintptr_t g_retourManettes = 0;

constexpr size_t kPlaceEntree = 48;
constexpr size_t kNombreEntrees = 11 + kAppelsTexte;
constexpr size_t kTailleEntrees = kNombreEntrees * kPlaceEntree;

// Every entry in one low block made executable.
bool PreparerEntrees(Entrees* e) {
  auto* bloc = static_cast<uint8_t*>(vesk::AllocateLow(kTailleEntrees, PAGE_READWRITE));
  if (bloc == nullptr) return false;
  size_t rang = 0;
  bool places = true;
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
  placer(&e->choix,
         [&](uintptr_t at) { return ModOptions_EntreeChoix(at, Adresse(&mo_decide_c), Adresse(&mo_decide_suite)); });
  placer(&e->son, [&](uintptr_t at) {
    return ModOptions_EntreeSon(at, Adresse(&mo_errsnd_c), Adresse(&mo_errsnd_suite), kOctetsRetourSon);
  });
  placer(&e->cadre, [&](uintptr_t at) {
    return ModOptions_EntreeCadre(at, Adresse(&mo_frame_key), Adresse(&mo_frame), Adresse(&mo_frame_suite));
  });
  placer(&e->anim,
         [&](uintptr_t at) { return ModOptions_EntreeAnimateur(at, Adresse(&mo_anim_note), Adresse(&mo_anim_suite)); });
  placer(&e->manettes, [&](uintptr_t at) {
    return ModOptions_EntreeManettes(at, Adresse(&mo_tick), Adresse(&g_retourManettes), Adresse(&mo_pads_suite));
  });
  placer(&e->menu,
         [&](uintptr_t at) { return ModOptions_EntreeMenu(at, Adresse(&mo_build_note), Adresse(&mo_build_suite)); });
  return vesk::FinishLowCode(bloc, kTailleEntrees, places);
}
#else
// Test build: the hooks reached with the native convention, each handler in front of
// its continuation as the entries of the 32-bit build put it.
template <typename F>
F Suite(uintptr_t cellule) {
  return reinterpret_cast<F>(cellule);
}

template <int (*H)(uint32_t*), uintptr_t* S>
uint32_t ReponseNatif(uint32_t argument) {
  if (H(&argument)) return argument;
  return Suite<uint32_t (*)(uint32_t)>(*S)(argument);
}

template <int I>
uintptr_t TexteNatif(uintptr_t a, uint32_t id, uintptr_t c) {
  if (const wchar_t* texte = mo_text_c(id)) return reinterpret_cast<uintptr_t>(texte);
  return Suite<uintptr_t (*)(uintptr_t, uint32_t, uintptr_t)>(mo_text_suite[I])(a, id, c);
}

template <int... I>
void Textes(Entrees* e, std::integer_sequence<int, I...>) {
  ((e->texte[I] = reinterpret_cast<uintptr_t>(&TexteNatif<I>)), ...);
}

uint32_t ChoixNatif(uint32_t menu, uint32_t argument) {
  if (mo_decide_c(menu, argument)) return 0xFFFFFFFF;
  return Suite<uint32_t (*)(uint32_t, uint32_t)>(mo_decide_suite)(menu, argument);
}

void SonNatif(uint32_t son, uint32_t zero) {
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

uint32_t ManettesNatif() {
  const uint32_t resultat = Suite<uint32_t (*)()>(mo_pads_suite)();
  mo_tick();
  return resultat;
}

uint32_t MenuNatif(uint32_t objet, uint32_t argument) {
  return Suite<uint32_t (*)(uint32_t, uint32_t)>(mo_build_suite)(objet, mo_build_note(objet, argument));
}

bool PreparerEntrees(Entrees* e) {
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

bool Sauter(uintptr_t base, uint32_t site, const uint8_t* attendus, size_t n, uintptr_t entree, uintptr_t* cellule) {
  return vesk::ChainEntryJump(base, base + site, attendus, n, entree, cellule) != 0;
}

bool Appel(uintptr_t base, uint32_t site, uint32_t cible, uintptr_t entree, uintptr_t* cellule) {
  return vesk::ChainCallSite(base, base + site, base + cible, entree, cellule) == vesk::CallChain::kInstalled;
}

// Slot 5 of GameAnimatorClass: its stock routine or another module's kept as the
// continuation, by a compare-exchange that takes what another module put there meanwhile.
void PoserAnimateur(uintptr_t base, uintptr_t entree, PoseModOptions* pose) {
  auto* emplacement = reinterpret_cast<uint32_t*>(base + kAnimateurEmplacement5);
  uint32_t crochet = 0;
  if (!vesk::ToHostPointer(entree, &crochet)) return;
  const uint32_t taille = vesk::ImageSize(base);
  for (;;) {
    const uint32_t actuelle = vesk::GuardedLoadU32(reinterpret_cast<uintptr_t>(emplacement));
    if (actuelle == crochet) {
      ModOptions_Journal("Animator emplacement 5 : rien fait.");
      return;
    }
    const bool admise = actuelle == static_cast<uint32_t>(base + kAnimateurStock) ||
                        (taille != 0 && vesk::IsCommittedCodeOutside(base, taille, actuelle));
    if (!admise) break;
    __atomic_store_n(&mo_anim_suite, static_cast<uintptr_t>(actuelle), __ATOMIC_SEQ_CST);
    bool echange = false;
    if (!vesk::CompareExchangeSlotU32(emplacement, actuelle, crochet, &echange)) break;
    if (echange) {
      pose->poses |= 1u << kCrochetAnimateur;
      return;
    }
  }
  ModOptions_Journal("Animator emplacement 5 inattendu : pas de resserrement des lignes.");
}

// The hooks after the picture lookups and the label: false when one of them stops it.
bool PoserSuite(uintptr_t base, const Entrees& e, PoseModOptions* pose) {
  const auto mettre = [&](int n, bool ok) {
    if (ok) pose->poses |= 1u << n;
    return ok;
  };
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
  if (g_modOptions.ecran != 0 || g_modOptions.nbOptions > 0) {
    if (!mettre(kCrochetChoix, Appel(base, kAppelChoix, GameMenuDecide, e.choix, &mo_decide_suite)))
      ModOptions_Journal("0xaf25ea : appel inattendu, options inactives.");
    // The sound is silenced only after a choice the module handled.
    else if (!mettre(kCrochetSon, Appel(base, kAppelSon, GameSoundEntry, e.son, &mo_errsnd_suite)))
      ModOptions_Journal("0xaf269c : appel inattendu (son d erreur garde).");
  }
  mo_frame_key = static_cast<int>(kCleEntree);
  if (!mettre(kCrochetCadre, Appel(base, kAppelCadre, GameMenuFrame, e.cadre, &mo_frame_suite)))
    ModOptions_Journal("0xaf0a77 : appel inattendu, pas de cadre.");
  if (g_modOptions.remplacer == 0) PoserAnimateur(base, e.anim, pose);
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

void Pret() {
  const char* nom = g_modOptions.lignes[0].libelle;
  if (g_modOptions.remplacer == 0)
    ModOptions_Journal("Pret : \"%s\" en 10e ligne du menu principal, %d option(s), hors ligne.", nom,
                       g_modOptions.nbOptions);
  else
    ModOptions_Journal("Pret : \"%s\" a la place de la ligne 0x%lx du menu principal, %d option(s), hors ligne.", nom,
                       static_cast<unsigned long>(g_modOptions.remplacer), g_modOptions.nbOptions);
}

bool ManettesVisibles(uintptr_t base) {
  uint8_t premier = 0;
  return vesk::BytesAt(base + GameInputUpdate, kDebutManettes, sizeof kDebutManettes) ||
         (vesk::GuardedRead(&premier, base + GameInputUpdate, 1) && premier == vesk::kOpJump);
}

}  // namespace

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
