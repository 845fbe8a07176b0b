/*
 * Installs and serves the stage-select hooks. Eight naked functions reserve 96-byte places in this
 * image, and EcrireCrochets fills them once with stubs built for their own addresses. Preparer
 * must succeed before any detour or code row is placed. StageSlots_EtapeNiveaux reads the stage
 * entries and hooks the picture and name lookups. StageSlots_EtapeAlias adds the preview, open,
 * cursor-call, confirm and unlock hooks as its tables require. The exported C functions are what
 * the stubs call at run time; they answer from g_tablesNiveaux or fall back on host functions
 * reached through the *_original cells.
 */
#include "core/stages/stage_select_handlers.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "common/code/code_bytes.h"
#include "common/code/x86_code.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "common/test_seams.h"
#include "core/frame/frame.h"
#include "core/lobby/fiche.h"
#include "core/lobby/niveaux_random.h"
#include "core/stages/stage_select_stubs.h"
#include "core/stages/stage_slots_vignettes.h"

// Places for the hooks' code inside this image's code (kPlaceCrochet = 96 bytes each),
// written once by the worker: the host reaches them through rows and jumps that point
// into this plug-in.
VESK_EXPORT __attribute__((naked, used)) void add_entries_hook() { __asm__(".fill 96, 1, 0xCC"); }
VESK_EXPORT __attribute__((naked, used)) void picture_hook() { __asm__(".fill 96, 1, 0xCC"); }
VESK_EXPORT __attribute__((naked, used)) void name_hook() { __asm__(".fill 96, 1, 0xCC"); }
VESK_EXPORT __attribute__((naked, used)) void preview_hook() { __asm__(".fill 96, 1, 0xCC"); }
VESK_EXPORT __attribute__((naked, used)) void open_hook() { __asm__(".fill 96, 1, 0xCC"); }
VESK_EXPORT __attribute__((naked, used)) void select_hook() { __asm__(".fill 96, 1, 0xCC"); }
VESK_EXPORT __attribute__((naked, used)) void unlock_hook() { __asm__(".fill 96, 1, 0xCC"); }
VESK_EXPORT __attribute__((naked, used)) void menu_update_hook() { __asm__(".fill 96, 1, 0xCC"); }

// The stubs are given addresses inside these tables, so the tables must stay where they are for
// the life of the image.
TablesNiveaux g_tablesNiveaux;
// Cells the stubs jump or call through; the handlers read them at run time, and picture_c and
// name_c test them for 0 before falling back.
uintptr_t picture_original = 0;
uintptr_t name_original = 0;
uintptr_t preview_original = 0;
uintptr_t select_original = 0;
uintptr_t unlock_original = 0;
uintptr_t menu_update_original = 0;
uintptr_t fill_tiles_original = 0;
uintptr_t open_skip_addr = 0;
// Reached by the preview and open stubs through Tables(): nopreview_c writes bg_stage, and
// menu_update_before reads and clears open_no_preview.
uint32_t bg_stage = kAucunFond;
uint8_t open_no_preview = 0;

namespace {

constexpr char kModule[] = "StageSlots";

// Expected opening bytes passed to each detour; picture and name share one prologue, while confirm
// and unlock share another.
constexpr uint8_t kEntreeImageNom[6] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};  // push ebp; mov ebp, esp; mov eax, [ebp+8]
constexpr uint8_t kEntreeApercu[5] = {0x55, 0x8B, 0xEC, 0x56, 0x57};         // push ebp; mov ebp, esp; push esi; push edi
constexpr uint8_t kEntreeSeh[5] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};            // push ebp; mov ebp, esp; push -1
// The host bytes at GameStageOpen that row 9 replaces with a five-byte call.
constexpr uint8_t kOuvertureStock[5] = {0x03, 0xF8, 0x89, 0x7D, 0xE4};       // add edi, eax; mov [ebp-0x1C], edi

constexpr uint32_t kOctetListeOccupee = 0x84;
constexpr uint32_t kTypeEntree = 13;
constexpr int32_t kSansValeur = -1;
constexpr uint32_t kGroupeTextes = 0x3FEF;
// Offsets in the stage menu record of the two preview words; only their low byte is compared with
// kOctetAucun.
constexpr uint32_t kApercuA = 0x90;
constexpr uint32_t kApercuB = 0x94;
constexpr uint32_t kApercuDrapeau = 0xF3;
constexpr uint32_t kAnimationsMenu = 0xFC;
constexpr uint32_t kApercuObjetA = 6;
constexpr uint32_t kApercuObjetB = 8;
constexpr uint8_t kOctetAucun = 0xFF;

using AjoutEntree = void(VESK_THISCALL*)(uintptr_t liste, uint32_t type, uint32_t index, int32_t a, int32_t b);
using FonctionCdecl1 = uintptr_t(VESK_CDECL*)(uintptr_t);
using GroupeTexte = uint8_t(VESK_CDECL*)(uint32_t texte, uint32_t groupe);
using RechercheTexte = uintptr_t(VESK_CDECL*)(uint32_t groupe, uint32_t texte, uint32_t groupeTextes);
using ArretAnimation = void(VESK_THISCALL*)(uintptr_t proprietaire, uint32_t animation);
using ArretApercu = void(VESK_THISCALL*)(uintptr_t objet);

// Set by Preparer; every host address here is g_base plus an offset.
uintptr_t g_base = 0;
int32_t g_nombre = 0;
// Latches true once all eight places are written; a failed attempt leaves it false, so the next
// Preparer writes them all again.
bool g_crochetsEcrits = false;
PoolNoms g_pool;
VisiteMenu g_visite;

void Noter(const char* evenement, long a, long b, long c) { Journal(kModule, evenement, a, b, c); }

uintptr_t Place(void (*crochet)()) { return reinterpret_cast<uintptr_t>(crochet); }
uintptr_t Adresse(const void* donnee) { return reinterpret_cast<uintptr_t>(donnee); }
template <typename R, typename... A>
uintptr_t Adresse(R (*fonction)(A...)) {
  return reinterpret_cast<uintptr_t>(fonction);
}

// Built afresh on each call, but always pointing at the same globals.
TablesCrochets Tables() {
  return {Adresse(g_tablesNiveaux.noPreview), Adresse(g_tablesNiveaux.aliasTo), Adresse(&bg_stage),
          Adresse(&open_no_preview)};
}

bool Ecrire(void (*crochet)(), const std::vector<uint8_t>& octets) {
  // An empty result means a builder could not reach an address; the size check keeps a stub inside
  // its own 96 bytes, clear of the next hook.
  return !octets.empty() && octets.size() <= kPlaceCrochet &&
         vesk::WriteCodeBytes(Place(crochet), octets.data(), static_cast<uint32_t>(octets.size())) != 0;
}

// Every hook's code, once: their tables and cells live in this image for good.
bool EcrireCrochets() {
  if (g_crochetsEcrits) return true;
  // The stubs receive the address of a cell, not its value, so a continuation stored later, such
  // as select_original after its detour, is still seen.
  const auto cellule = [](const uintptr_t& c) { return Adresse(&c); };
  // The && chain stops at the first failure, leaving the later places as 0xCC fill and the latch
  // false.
  g_crochetsEcrits =
      Ecrire(add_entries_hook, StageSlots_OctetsEtatComplet(Place(add_entries_hook), Adresse(&add_entries_before),
                                                            cellule(fill_tiles_original))) &&
      Ecrire(menu_update_hook, StageSlots_OctetsEtatComplet(Place(menu_update_hook), Adresse(&menu_update_before),
                                                            cellule(menu_update_original))) &&
      Ecrire(picture_hook, StageSlots_OctetsEcxEdx(Place(picture_hook), Adresse(&picture_c))) &&
      Ecrire(name_hook, StageSlots_OctetsEcxEdx(Place(name_hook), Adresse(&name_c))) &&
      Ecrire(preview_hook, StageSlots_OctetsApercu(Place(preview_hook), Tables(), Adresse(&nopreview_c),
                                                   cellule(preview_original))) &&
      Ecrire(open_hook, StageSlots_OctetsOuverture(Place(open_hook), Tables(), cellule(open_skip_addr))) &&
      Ecrire(select_hook, StageSlots_OctetsConfirmation(Place(select_hook), Adresse(g_tablesNiveaux.aliasTo),
                                                        cellule(select_original))) &&
      Ecrire(unlock_hook, StageSlots_OctetsDeverrouillage(Place(unlock_hook), Adresse(g_tablesNiveaux.forceUnlock),
                                                          cellule(unlock_original)));
  return g_crochetsEcrits;
}

// The host's own behaviour the hooks fall back on, and their code; false (logged) when
// the code could not be written: no hook is placed then.
bool Preparer(uintptr_t base) {
  g_base = base;
  fill_tiles_original = base + GameStageFillTiles;
  menu_update_original = base + GameStageMenuUpdate;
  // Both steps call Preparer; after the first success the latch returns at once.
  if (EcrireCrochets()) return true;
  Noter("crochets_non_ecrits", 0, 0, 0);
  return false;
}

// The continuation goes into its cell before the jump is written.
bool Detour(uint32_t offset, const uint8_t* attendus, size_t longueur, void (*crochet)(), uintptr_t& cellule) {
  // Callers test the cell afterwards rather than this result.
  return StageSlots_DetourA(g_base, offset, attendus, longueur, Place(crochet), Noter, &cellule) != 0;
}

// rel32 counted from `fin` to `cible`, as a row's four bytes.
void Rel32(uint8_t* sortie, uintptr_t fin, uintptr_t cible) {
  // Example: with fin at 0x1000 and cible at 0xF00, the result is 0xFFFFFF00, the two's-complement
  // form of -0x100. The memcpy stores it in the byte order of an x86 displacement.
  const auto rel = static_cast<uint32_t>(cible - fin);
  std::memcpy(sortie, &rel, sizeof rel);
}

void Ajouter(std::vector<StageSlotsCodeRow>& lignes, const StageSlotsCodeRow& ligne) {
  // The comparison uses the stored row's length. Repeating a row with the same offset and bytes
  // adds nothing, so a second PoserApercu adds row 9 only once.
  const bool deja = std::any_of(lignes.begin(), lignes.end(), [&](const StageSlotsCodeRow& l) {
    return l.offset == ligne.offset && std::memcmp(l.nouveaux, ligne.nouveaux, l.longueur) == 0;
  });
  if (!deja) lignes.push_back(ligne);
}

// Row 9: the call into `open_hook` in place of the two host instructions.
StageSlotsCodeRow LigneOuverture() {
  StageSlotsCodeRow ligne;
  ligne.offset = GameStageOpen;
  ligne.longueur = sizeof kOuvertureStock;
  std::memcpy(ligne.stock, kOuvertureStock, sizeof kOuvertureStock);
  ligne.nouveaux[0] = vesk::kOpCall;
  Rel32(ligne.nouveaux + 1, g_base + GameStageOpen + vesk::kRel32Size, Place(open_hook));
  ligne.libelle = "menu open preview";
  return ligne;
}

// Row 10: the cursor call's displacement to `last_stage_c`.
StageSlotsCodeRow LigneDernierNiveau() {
  StageSlotsCodeRow ligne;
  // Only the 4-byte displacement of an existing call is patched, so the opcode stays the host's.
  // Both the stock and the new displacement count from the end of those four bytes.
  ligne.offset = GameStageCursorCall;
  ligne.longueur = sizeof(uint32_t);
  const uintptr_t fin = g_base + GameStageCursorCall + sizeof(uint32_t);
  Rel32(ligne.stock, fin, g_base + GameStageMenuFn);
  Rel32(ligne.nouveaux, fin, Adresse(&last_stage_c));
  ligne.libelle = "last stage call";
  return ligne;
}

// The preview hook, the opening without preview and its row.
bool PoserApercu(std::vector<StageSlotsCodeRow>& lignes) {
  // The detour's result is read back from preview_original on return; row 9 is added whatever the
  // detour did.
  Detour(GameStagePreview, kEntreeApercu, sizeof kEntreeApercu, preview_hook, preview_original);
  // The test build may stand in its own GameStageOpenSkip.
  const uint32_t saut = vesk::TestHostValue("VESK_TEST_STAGE_OPEN_SKIP").value_or(GameStageOpenSkip);
  // A zero skip offset leaves open_skip_addr at 0.
  open_skip_addr = saut != 0 ? g_base + saut : 0;
  Ajouter(lignes, LigneOuverture());
  return preview_original != 0;
}

int32_t HotePret(const LiaisonExtraStages& liaison, uint32_t niveau) {
  // A link without a readiness callback reports every stage as 0.
  return liaison.hotePret != nullptr ? liaison.hotePret(niveau) : 0;
}

template <typename Fn>
Fn Hote(uint32_t offset) {
  return vesk::HostFunction<Fn>(g_base + offset);
}

}  // namespace

void StageSlots_EtapeNiveaux(const ContexteGestionnaires& contexte) {
  // Hook code is written first. Picture and name are detoured only when at least one entry was
  // read, and the image hooks are placed only when some thumbnail loaded.
  if (!Preparer(contexte.base)) return;
  StageSlots_LireFacteurs();
  const OperationsImages images{StageSlots_IndexFond, StageSlots_ChargerVignette};
  const int entrees = StageSlots_LireNiveaux(contexte.lire, images, Noter, g_tablesNiveaux, g_pool);
  StageSlots_DemarrerFonds();
  if (entrees > 0) {
    Detour(GameStagePicture, kEntreeImageNom, sizeof kEntreeImageNom, picture_hook, picture_original);
    Detour(GameStageName, kEntreeImageNom, sizeof kEntreeImageNom, name_hook, name_original);
    Noter("noms_images", picture_original != 0 && name_original != 0 ? 1 : 0, 0, 0);
  }
  if (StageSlots_VignettesChargees() > 0) StageSlots_CrochetsImages();
}

void StageSlots_EtapeAlias(const ContexteGestionnaires& contexte, std::vector<StageSlotsCodeRow>& lignes) {
  if (!Preparer(contexte.base)) return;
  // Kept for add_entries_before, which works out the entries to add from it.
  g_nombre = contexte.nombre;
  TablesNiveaux& tables = g_tablesNiveaux;
  const int alias = StageSlots_LireAlias(contexte.lire, Noter, tables);
  const int sansApercu = StageSlots_LireSansApercu(contexte.lire, tables);
  StageSlots_LireAnimations(contexte.lire, tables);
  // The preview hook is needed for either no-preview or alias entries. Aliases also need the
  // cursor-call row and the confirm detour.
  if (sansApercu != 0 || alias != 0) {
    const bool place = PoserApercu(lignes);
    Noter("apercu_crochet", sansApercu, alias, place ? 1 : 0);
    if (alias != 0) {
      Ajouter(lignes, LigneDernierNiveau());
      Detour(GameStageConfirm, kEntreeSeh, sizeof kEntreeSeh, select_hook, select_original);
      Noter("alias_confirmation", select_original != 0 ? 1 : 0, 0, 0);
    }
  }
  const LiaisonExtraStages liaison = contexte.liaison;
  int forces = StageSlots_LireForces(contexte.lire, tables);
  // The readiness callback copies liaison by value, so it stays usable for the whole read.
  forces += StageSlots_LireExtraStages(
      contexte.lire, [liaison](uint32_t n) { return HotePret(liaison, n); }, Noter, tables);
  // Second chance for the preview hook when only the extra stages call for it.
  if (preview_original == 0 && StageSlots_VerrouSansApercu(tables)) {
    const bool place = PoserApercu(lignes);
    Noter("apercu_crochet_extrastages", place ? 1 : 0, 0, 0);
  }
  StageSlots_ApercusTrouves(contexte.trouves, Noter, tables);
  // Forced unlocks from both sources are summed; any at all places the unlock detour.
  if (forces != 0) {
    Detour(GameStageUnlocked, kEntreeSeh, sizeof kEntreeSeh, unlock_hook, unlock_original);
    Noter("deverrouillage_force", forces, unlock_original != 0 ? 1 : 0, 0);
  }
}

EtapesGestionnaires StageSlots_Gestionnaires() {
  EtapesGestionnaires etapes;
  etapes.entrees = StageSlots_EtapeNiveaux;
  etapes.alias = StageSlots_EtapeAlias;
  // Reports the add-entries hook only after its code is written, so the host is never pointed at
  // 0xCC fill.
  etapes.ajoutEntrees = [] { return g_crochetsEcrits ? Place(add_entries_hook) : uintptr_t{0}; };
  return etapes;
}

// Read atomically with acquire order.
uint32_t StageSlots_DerniereMiseAJour() { return __atomic_load_n(&g_visite.derniereMiseAJour, __ATOMIC_ACQUIRE); }

int StageSlots_CrochetMenu() {
  menu_update_original = g_base + GameStageMenuUpdate;
  if (!g_crochetsEcrits) return 0;
  uint32_t actuel = 0;
  // The plain read first tells apart a slot someone else already holds, which is logged, from one
  // still holding the stock function.
  if (!vesk::GuardedRead(&actuel, g_base + GameStageMenuSlot, sizeof actuel) ||
      actuel != static_cast<uint32_t>(menu_update_original)) {
    Noter("menu_deja_detourne", 0, 0, 0);
    return 0;
  }
  // Another plug-in may swap the slot at the same moment: only the stock value is
  // replaced, never theirs.
  bool echange = false;
  // Returns 1 only when this exchange replaced the stock value.
  return vesk::CompareExchangeSlotU32(reinterpret_cast<uint32_t*>(g_base + GameStageMenuSlot),
                                      static_cast<uint32_t>(menu_update_original),
                                      static_cast<uint32_t>(Place(menu_update_hook)), &echange) &&
                 echange
             ? 1
             : 0;
}

VESK_EXPORT void add_entries_before(uintptr_t liste) {
  uint8_t occupee = 0;
  // A failed guarded read of the list byte adds nothing.
  if (!vesk::GuardedRead(&occupee, liste + kOctetListeOccupee, sizeof occupee)) return;
  const bool enLigne = EnLigne_Decider(EnLigne_Lire(g_base));
  const auto plage = StageSlots_EntreesAjoutees(g_nombre, occupee, enLigne, enLigne && Marque_TousNiveaux() != 0);
  if (!plage) return;
  const auto ajouter = Hote<AjoutEntree>(GameMenuAddEntry);
  // The range is inclusive, and each index is added as type 13 with both trailing values at -1.
  for (uint32_t index = plage->premier; index <= plage->dernier; ++index)
    ajouter(liste, kTypeEntree, index, kSansValeur, kSansValeur);
}

VESK_EXPORT uint32_t picture_c(uint32_t niveau) {
  // The table's image comes first, then the host's own function, then 0 when neither exists.
  if (const auto image = StageSlots_Image(g_tablesNiveaux, niveau)) return *image;
  if (picture_original == 0) return 0;
  return static_cast<uint32_t>(vesk::HostFunction<FonctionCdecl1>(picture_original)(niveau));
}

VESK_EXPORT uintptr_t name_c(uint32_t niveau) {
  // Only stages below kNiveauxTables use the tables: first a direct wide name, then a host text by
  // id. Any miss falls back to the host's original.
  if (niveau < kNiveauxTables) {
    if (const wchar_t* nom = g_tablesNiveaux.noms[niveau]) return Adresse(nom);
    const uint32_t texte = g_tablesNiveaux.nomsTexte[niveau];
    if (texte != 0) {
      // The group function returns a byte, masked to its low eight bits before the lookup.
      const uint32_t groupe = Hote<GroupeTexte>(GameTextGroup)(texte, kGroupeTextes) & 0xFF;
      const uintptr_t nom = Hote<RechercheTexte>(GameTextLookup)(groupe, texte, kGroupeTextes);
      if (nom != 0) return nom;
    }
  }
  if (name_original == 0) return 0;
  return vesk::HostFunction<FonctionCdecl1>(name_original)(niveau);
}

VESK_EXPORT uint32_t last_stage_c(uintptr_t argument) {
  // Replaces the host call at the cursor through row 10; the host's answer is passed through
  // StageSlots_DernierNiveau.
  const auto hote = static_cast<uint32_t>(Hote<FonctionCdecl1>(GameStageMenuFn)(argument));
  return StageSlots_DernierNiveau(g_tablesNiveaux, hote);
}

extern "C" void nopreview_c(uintptr_t menu, uint32_t niveau) {
  // bg_stage is recorded even when no preview is running.
  bg_stage = niveau;
  uint32_t a = 0;
  uint32_t b = 0;
  // A failed read of either preview word stops here, before anything is written.
  if (!vesk::GuardedReadU32(menu + kApercuA, &a) || !vesk::GuardedReadU32(menu + kApercuB, &b)) return;
  // Work is done only when at least one word's low byte is not kOctetAucun. Both preview routines
  // then stop the shared object, both objects and words are marked empty, and the flag byte is
  // cleared.
  if ((a & 0xFF) == kOctetAucun && (b & 0xFF) == kOctetAucun) return;
  const uintptr_t objet = g_base + GamePreviewObject;
  Hote<ArretApercu>(GamePreviewStop1)(objet);
  Hote<ArretApercu>(GamePreviewStop2)(objet);
  vesk::GuardedWrite(objet + kApercuObjetA, &kOctetAucun, 1);
  vesk::GuardedWrite(objet + kApercuObjetB, &kOctetAucun, 1);
  vesk::GuardedStoreU32(menu + kApercuA, kAucunFond);
  vesk::GuardedStoreU32(menu + kApercuB, kAucunFond);
  const uint8_t zero = 0;
  vesk::GuardedWrite(menu + kApercuDrapeau, &zero, 1);
  Noter("apercu_arrete", static_cast<long>(niveau), static_cast<long>(a & 0xFF), 0);
}

VESK_EXPORT void menu_update_before(uintptr_t menu) {
  uint32_t classe = 0;
  // Acts only on a record whose first word is the stage menu's class address.
  if (!vesk::GuardedReadU32(menu, &classe) || classe != static_cast<uint32_t>(g_base + GameStageMenuClass)) return;
  if (StageSlots_Visiter(g_visite, menu, GetTickCount())) StageSlots_NouvelleVisite();
  StageSlots_CrochetsFonds();
  if (open_no_preview != 0) {
    // Cleared before the loop, so one request stops the listed animations only once.
    open_no_preview = 0;
    const TablesNiveaux& tables = g_tablesNiveaux;
    for (uint32_t i = 0; i < tables.nombreAnimations; ++i)
      Hote<ArretAnimation>(GameMenuStopAnim)(menu + kAnimationsMenu, tables.animations[i]);
    Noter("ouverture_sans_apercu", static_cast<long>(tables.nombreAnimations), 0, 0);
  }
  // The image work that follows runs only on updates StageSlots_PeindreEncore allows.
  if (!StageSlots_PeindreEncore(g_visite)) return;
  StageSlots_ImagesVirtuelles();
  StageSlots_PeindreVignettes(g_visite.images);
}
