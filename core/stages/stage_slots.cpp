/*
 * Adds entries to the host's stage select by starting a detached worker from StageSlots_Demarrer.
 * The worker waits for the host's replay-menu probe bytes, for each stage module found on disk to
 * load, for the stage count those modules set and for Tarn-LabDestroyed's state. It then hashes
 * the host's stock list and variant tables and reads the stage-select menu. From these it builds
 * the tile list (g_cases) and the code rows (g_lignes), kept in this file's globals, and loops
 * forever. Each tick applies rows and offline tables when unrestricted and reverts them when
 * online and Marque_TousNiveaux reports 0. g_base must be set before the thread starts, and
 * PrendreMenu must fill g_trouves before the cases and rows are built.
 */
#include "core/stages/stage_slots.h"

#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "common/data/hash.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/host/host_game.h"
#include "common/test_seams.h"
#include "core/frame/frame.h"
#include "core/frame/lecture_hote.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/fiche.h"
#include "core/lobby/liaison_niveaux.h"
#include "core/lobby/niveaux_random.h"
#include "core/stages/stage_select_handlers.h"
#include "core/stages/stage_slots_cases.h"
#include "core/stages/stage_slots_etat.h"
#include "core/stages/stage_slots_table.h"
#include "core/stages/stage_slots_vignettes.h"

namespace {

constexpr char kModule[] = "StageSlots";

// GameMenuState value during which the agreement loop leaves both code rows and tables untouched
// for that tick.
constexpr uint32_t kMenuFige = 5;

// Waits of the worker, in milliseconds and counts.
constexpr DWORD kPasSonde = 100;
// 1200 probes 100 ms apart give the host about two minutes to show the expected bytes before the
// worker gives up.
constexpr int kSondesMax = 1200;
constexpr DWORD kPas = 250;
// 120 waits of 250 ms: about 30 seconds per module; the same step gives 150 s for the binding
// state, 300 s for the stage count and 60 s for LabDestroyed.
constexpr int kAttentesModuleMax = 120;
constexpr int kAttentesEtatMax = 600;
constexpr int kAttentesNombreMax = 1200;
// A fixed pause after the stage count is reached or its wait times out, before the count is
// logged.
constexpr DWORD kApresNombre = 1500;
constexpr int kAttentesLabMax = 240;

constexpr size_t kChemin = MAX_PATH;
constexpr size_t kGroupes = 256;
// Stage counts the host shows once the added stages are in: 26 with Danger Zone alone, 27 with
// Crimson.
constexpr uint8_t kNombreDangerZone = 26;
constexpr uint8_t kNombreCrimson = 27;
// With 28 or more entries, ConstruireLignes logs how many lie past this count; 30 entries log 3.
constexpr int32_t kNombreEnPlus = 27;

// Looked for both in the game folder's scripts subfolder and beside the executable; their index in
// this array is what gets logged.
constexpr const wchar_t* kModulesNiveaux[] = {L"Tarn-Crimson.asi", L"Tarn-DNZ-Complete.asi", L"Tarn-ExtraStages.asi",
                                              L"Tarn-Maps.asi"};

using EtatLabDestroyed = int(VESK_CDECL*)();

// Base of the host executable's image, set before the worker starts; every host offset below is
// added to it.
uintptr_t g_base = 0;
LiaisonExtraStages g_liaison;
// GameStageCount as PrendreMenu found it; it is the stock side of the count rows and gates the
// added stages.
uint8_t g_trouves = 0;
// Nonzero when the carousel's list pointer already pointed at another module's list, which then
// becomes that row's stock value.
uint32_t g_listeAdoptee = 0;
// Filled by VerifierTables and never changed afterwards: the source of the stock tiles and of the
// restore in Restreindre.
uint32_t g_listeStock[kCasesStock] = {};
uint8_t g_variantesStock[kCasesStock] = {};
// The entry list and variant table the host reads through the rows: in this module's
// image, so their addresses fit the host's 4-byte operands.
CasesStageSlots g_cases;
// Fixed capacity; rows past kLignesMax are dropped when copied in.
StageSlotsCodeRow g_lignes[kLignesMax];
size_t g_nombreLignes = 0;
// Track what is currently written, so each loop tick writes only on a change of state.
bool g_lignesAppliquees = false;
bool g_tablesAppliquees = false;

// Has the JournalCode signature, so it can be passed wherever a logger is taken.
void Noter(const char* evenement, long a, long b, long c) { Journal(kModule, evenement, a, b, c); }

// The host writes these bytes in code: the direct reads the stage-select state takes.
uint8_t OctetCode(uint32_t offset) { return *reinterpret_cast<const volatile uint8_t*>(g_base + offset); }

bool Charge(const wchar_t* nom) { return GetModuleHandleW(nom) != nullptr; }

// ---- worker steps

bool SondeReconnue() {
  // False on a failed read as well as on a mismatch.
  uint8_t octets[sizeof vesk::game::kGameReplayMenuProbeBytes];
  return Hote_Lire(g_base + vesk::game::GameReplayMenuProbe, octets, sizeof octets) &&
         std::memcmp(octets, vesk::game::kGameReplayMenuProbeBytes, sizeof octets) == 0;
}

// The first probe runs without a wait; at most 1200 probes and 1199 pauses happen before it
// reports false.
bool AttendreSonde() {
  for (int lecture = 1; !SondeReconnue(); ++lecture) {
    if (lecture >= kSondesMax) return false;
    vesk::Attendre(kPasSonde);
  }
  return true;
}

// The game folder: where the host's executable lies, with its trailing backslash.
bool DossierJeu(wchar_t (&dossier)[kChemin]) {
  // A result equal to the buffer size means the path was cut, so it is refused.
  const DWORD n = GetModuleFileNameW(nullptr, dossier, kChemin);
  if (n == 0 || n >= kChemin) return false;
  wchar_t* barre = std::wcsrchr(dossier, L'\\');
  if (barre == nullptr) return false;
  // Cutting right after the last backslash keeps the folder with its trailing separator, for
  // example a path ending in \game.exe becomes the folder ending in \.
  barre[1] = L'\0';
  return true;
}

bool FichierExiste(const wchar_t* chemin) { return GetFileAttributesW(chemin) != INVALID_FILE_ATTRIBUTES; }

// A stage module on disk that is not yet loaded: the ASI loader is still loading it.
void AttendreModulesNiveaux() {
  wchar_t dossier[kChemin];
  if (!DossierJeu(dossier)) return;
  for (int i = 0; i < static_cast<int>(std::size(kModulesNiveaux)); ++i) {
    const wchar_t* nom = kModulesNiveaux[i];
    wchar_t scripts[kChemin];
    wchar_t racine[kChemin];
    std::swprintf(scripts, kChemin, L"%lsscripts\\%ls", dossier, nom);
    std::swprintf(racine, kChemin, L"%ls%ls", dossier, nom);
    // A module absent from both places is neither awaited nor logged.
    if (!FichierExiste(scripts) && !FichierExiste(racine)) continue;
    int attentes = 0;
    while (!Charge(nom)) {
      // Setting 121 lets the log tell a timeout apart from a module that loaded right on the 120th
      // wait, which leaves 120.
      if (attentes == kAttentesModuleMax) {
        attentes = kAttentesModuleMax + 1;
        break;
      }
      vesk::Attendre(kPas);
      ++attentes;
    }
    Noter("module_maps_charge", i, Charge(nom) ? 1 : 0, attentes);
  }
}

void LierExtraStages() {
  // Binding is tried only when one of the two named modules is loaded.
  const bool present =
      GetModuleHandleA(kModulesStageSlots[0]) != nullptr || GetModuleHandleA(kModulesStageSlots[1]) != nullptr;
  if (!present) return;
  g_liaison = ExtraStages_Lier(kModulesStageSlots);
  // A binding without the expected exports is logged and left unbound; later code checks Liee() or
  // the null exports.
  if (!g_liaison.Liee()) {
    Noter("extrastages_ancien", 0, 0, 0);
    return;
  }
  int32_t etat = g_liaison.etat();
  // Polls while the state reads 0, up to 600 times, and logs whatever value it ended on.
  for (int attente = 0; etat == 0 && attente < kAttentesEtatMax; ++attente) {
    vesk::Attendre(kPas);
    etat = g_liaison.etat();
  }
  Noter("extrastages", etat, 0, 0);
}

void AttendreNombre() {
  // Crimson or Maps expect 27 entries, Danger Zone alone 26; with none of them loaded there is
  // nothing to wait for.
  const bool crimson = Charge(L"Tarn-Crimson.asi") || Charge(L"Tarn-Maps.asi");
  if (!crimson && !Charge(L"Tarn-DNZ-Complete.asi")) return;
  const uint8_t attendu = crimson ? kNombreCrimson : kNombreDangerZone;
  for (int attente = 0; OctetCode(GameStageCount) != attendu && attente < kAttentesNombreMax; ++attente)
    vesk::Attendre(kPas);
  // This pause runs even after a timeout, and the logged count may then differ from the expected
  // one.
  vesk::Attendre(kApresNombre);
  Noter("modules_maps_cases", OctetCode(GameStageCount), 0, 0);
}

void AttendreLabDestroyed() {
  const HMODULE module = GetModuleHandleW(L"Tarn-LabDestroyed.asi");
  if (module == nullptr) return;
  // No module or no export means no wait.
  const auto etat = reinterpret_cast<EtatLabDestroyed>(GetProcAddress(module, "LabDestroyedState"));
  if (etat == nullptr) return;
  for (int attente = 0; etat() == 0 && attente < kAttentesLabMax; ++attente) vesk::Attendre(kPas);
}

// The recorded digests; the test build may stand in its own.
EmpreintesVariantes EmpreintesAttendues() {
  // The test seam overrides each digest separately; an empty value keeps the recorded one.
  const auto stock = vesk::TestHostValue("VESK_TEST_STAGE_VARIANTS_DIGEST");
  const auto lab = vesk::TestHostValue("VESK_TEST_STAGE_VARIANTS_LAB_DIGEST");
  return {stock ? stock : kEmpreintesVariantes.stock, lab ? lab : kEmpreintesVariantes.labDestroyed};
}

bool VerifierTables() {
  std::optional<uint32_t> liste;
  std::optional<uint32_t> variantes;
  // A failed read leaves the digest empty, and the verdict function decides what that means; only
  // Inattendues stops the worker.
  if (Hote_Lire(g_base + GameStageList, g_listeStock, sizeof g_listeStock))
    liste = vesk::Fnv1a32(g_listeStock, sizeof g_listeStock);
  if (Hote_Lire(g_base + GameStageVariants, g_variantesStock, sizeof g_variantesStock))
    variantes = vesk::Fnv1a32(g_variantesStock, sizeof g_variantesStock);
  const VerdictTables verdict = StageSlots_VerifierTables(liste, variantes, EmpreintesAttendues());
  if (verdict == VerdictTables::Inattendues) {
    Noter("tables_inattendues", 0, 0, 0);
    return false;
  }
  if (verdict == VerdictTables::LabDestroyed) Noter("labdestroyed_garde", 0, 0, 0);
  return true;
}

bool PrendreMenu() {
  // One snapshot of count, both limits and the carousel list pointer, so the verdict works on
  // consistent values.
  const OctetsMenu octets{OctetCode(GameStageCount), OctetCode(GameStageTileLimitB), OctetCode(GameStageTileLimitA),
                          *reinterpret_cast<const volatile uint32_t*>(g_base + GameStageListPtr)};
  // Room for 27 entries, the largest stock count this module expects.
  uint32_t liste[kNombreCrimson] = {};
  const uint32_t aLire = StageSlots_NiveauxALire(octets);
  std::optional<std::span<const uint32_t>> lue;
  // The list is read only when the verdict function asks for entries, and only that many.
  if (aLire != 0 && Hote_Lire(vesk::HostPointer(octets.liste), liste, aLire * sizeof(uint32_t)))
    lue = std::span<const uint32_t>(liste, aLire);
  const LectureMenu lecture =
      StageSlots_LireMenu(octets, static_cast<uint32_t>(g_base + GameStageList), lue, std::span(g_listeStock));
  // A menu another module already changed stops the worker before any tile or row is built.
  if (lecture.etat == EtatMenu::DejaModifie) {
    Noter("menu_deja_modifie", octets.nombre, 0, 0);
    return false;
  }
  g_trouves = lecture.trouves;
  g_listeAdoptee = lecture.listeAdoptee;
  if (lecture.etat == EtatMenu::Adopte) Noter("menu_modules_maps_adopte", octets.nombre, 0, 0);
  return true;
}

void ConstruireCases() {
  wchar_t groupes[kGroupes];
  // Comma-separated group names, empty by default, so no tile is hidden.
  StageSlots_Lire(L"General", L"HideGroups", L"", groupes, kGroupes);
  const EntreeCases entree{TableStageSlots,
                           groupes,
                           g_listeStock,
                           g_variantesStock,
                           g_trouves,
                           g_liaison,
                           Reglage("StageSlots", "PS4Order", 1) != 0};
  g_cases = StageSlots_Cases(entree, Noter);
}

// Called before ConstruireCases too, when g_cases.nombre still holds its default of 0.
ContexteGestionnaires Contexte() {
  ContexteGestionnaires contexte;
  contexte.base = g_base;
  contexte.trouves = g_trouves;
  contexte.nombre = g_cases.nombre;
  contexte.liaison = g_liaison;
  contexte.lire = StageSlots_Lire;
  return contexte;
}

void ConstruireLignes(const EtapesGestionnaires& gestionnaires) {
  // A handler returning 0 keeps the host's own fill routine, so the fill call row's new
  // displacement equals its stock one.
  const uintptr_t ajout = gestionnaires.ajoutEntrees != nullptr ? gestionnaires.ajoutEntrees() : 0;
  const uint32_t remplissage =
      ajout != 0 ? static_cast<uint32_t>(ajout) : static_cast<uint32_t>(g_base + GameStageFillTiles);
  std::vector<StageSlotsCodeRow> lignes =
      StageSlots_ConstruireLignes({static_cast<uint32_t>(g_base), g_trouves, g_cases.nombre, g_listeAdoptee,
                                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_cases.liste)),
                                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_cases.variantes)), remplissage});
  if (g_cases.nombre >= kNombreEnPlus + 1) Noter("cases_en_plus", g_cases.nombre - kNombreEnPlus, g_cases.nombre, 0);
  // The alias handler may edit the rows before they are stored.
  if (gestionnaires.alias != nullptr) gestionnaires.alias(Contexte(), lignes);
  g_nombreLignes = std::min(lignes.size(), kLignesMax);
  std::copy_n(lignes.begin(), g_nombreLignes, g_lignes);
}

// ---- agreement loop

// One line for the first of a run of refusals that the loop tries again.
class Refus {
 public:
  JournalCode Consigner() {
    // Captures this, so it must not outlive the Refus in BoucleAccord, which lives for the whole
    // loop.
    return [this](const char* evenement, long a, long b, long c) {
      if (!signale_) Noter(evenement, a, b, c);
      signale_ = true;
    };
  }
  // Called after a success so the next run of refusals is logged again.
  void Retomber() { signale_ = false; }
  void Reessai() {
    if (!signale_) Noter("code_reessai", 0, 0, 0);
    signale_ = true;
  }

 private:
  bool signale_ = false;
};

// Applies or reverts every row as one transaction; see StageSlots_AppliquerLignes.
ResultatCode Lignes(bool appliquer, const JournalCode& journal) {
  return StageSlots_AppliquerLignes(g_base, {g_lignes, g_nombreLignes}, appliquer, journal);
}

void Restreindre(Refus& refus) {
  // The host's tables go back to the stock copies first, then the rows are reverted if applied.
  if (g_tablesAppliquees && StageSlots_EcrireTables(g_listeStock, g_variantesStock) != 0) {
    g_tablesAppliquees = false;
    Noter("en_ligne_cases_restaurees", 0, 0, 0);
  }
  if (!g_lignesAppliquees) return;
  const ResultatCode resultat = Lignes(false, refus.Consigner());
  if (resultat == ResultatCode::Fait) {
    g_lignesAppliquees = false;
    refus.Retomber();
    Noter("en_ligne_carrousel_restaure", 0, 0, 0);
  } else if (resultat == ResultatCode::Reessayer) {
    refus.Reessai();
  }
}

void Etendre(Refus& refus) {
  // Offline tables are written only when a tile replaced a stock slot, and only once until
  // restored.
  if (g_cases.remplacees > 0 && !g_tablesAppliquees &&
      StageSlots_EcrireTables(g_cases.listeHorsLigne, g_cases.variantesHorsLigne) != 0) {
    g_tablesAppliquees = true;
    Noter("cases_hors_ligne", 0, 0, 0);
  }
  // Rows are applied only while the module is marked running and not already applied.
  if (!StageSlots_EnMarche() || g_lignesAppliquees) return;
  const ResultatCode resultat = Lignes(true, Noter);
  if (resultat == ResultatCode::Fait) {
    g_lignesAppliquees = true;
    refus.Retomber();
    Noter("cases_console", g_cases.nombre, 0, 0);
  } else if (resultat == ResultatCode::Inattendu) {
    // Someone else's bytes at a row: the stage select stays stock for good.
    StageSlots_SignalerMarche(false);
  } else {
    refus.Reessai();
  }
}

// Ticks every 250 ms; a failed read of the menu state counts as 0, meaning not frozen.
[[noreturn]] void BoucleAccord() {
  Refus refus;
  for (;;) {
    const bool restreint = StageSlots_EnLigne() != 0 && Marque_TousNiveaux() == 0;
    if (Hote_Valeur<uint32_t>(g_base + GameMenuState).value_or(0) != kMenuFige) {
      if (restreint) {
        Restreindre(refus);
      } else {
        Etendre(refus);
      }
    }
    vesk::Attendre(kPas);
  }
}

DWORD WINAPI Travailleur(LPVOID) {
  // A host without the expected probe bytes stops the worker before anything is changed.
  if (!AttendreSonde()) {
    Noter("refus_version_game_exe", 0, 0, 0);
    return 0;
  }
  Noter("debut 1.3", 0, 0, 0);
  AttendreModulesNiveaux();
  LierExtraStages();
  AttendreNombre();
  AttendreLabDestroyed();
  // Each step depends on the one before: the stock tables are read before the menu, the menu sets
  // g_trouves before the cases are built, and the module is marked running before the rows are
  // built and applied.
  if (!VerifierTables()) return 0;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (!PrendreMenu()) return 0;
  const EtapesGestionnaires gestionnaires = StageSlots_Gestionnaires();
  if (gestionnaires.entrees != nullptr) gestionnaires.entrees(Contexte());
  ConstruireCases();
  StageSlots_SignalerMarche(true);
  ConstruireLignes(gestionnaires);
  BoucleAccord();
}

}  // namespace

// Reads a setting from the compiled table, with or without the extra tiles as
// StageSlots_TuilesExtra says.
size_t StageSlots_Lire(const wchar_t* section, const wchar_t* cle, const wchar_t* defaut, wchar_t* sortie,
                       size_t taille) {
  return StageSlots_LireDans(TableStageSlots, StageSlots_TuilesExtra(), section, cle, defaut, sortie, taille);
}

int StageSlots_EnLigne() { return EnLigne_Decider(EnLigne_Lire(g_base)) ? 1 : 0; }

// 1 only when every row was written; a refusal and unexpected bytes both give 0.
int StageSlots_AppliquerCode(int appliquer) { return Lignes(appliquer != 0, Noter) == ResultatCode::Fait ? 1 : 0; }

int StageSlots_EcrireTables(const uint32_t* liste, const uint8_t* variantes) {
  return StageSlots_EcrireTablesA(g_base, liste, variantes) ? 1 : 0;
}

uintptr_t StageSlots_Detour(uint32_t offset, const uint8_t* attendus, size_t longueur, uintptr_t crochet) {
  return StageSlots_DetourA(g_base, offset, attendus, longueur, crochet, Noter);
}

// The thread handle is closed at once and the worker runs detached; if the INI path cannot be
// converted or has no folder, nothing starts.
VESK_EXPORT void StageSlots_Demarrer() {
  if (GetModuleHandleW(L"Tarn-StageSlots.asi") != nullptr) {
    // The older stand-alone plug-in keeps the stage select.
    Noter("module_separe_present", 0, 0, 0);
    return;
  }
  g_base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  wchar_t dossier[kChemin];
  if (MultiByteToWideChar(CP_ACP, 0, CheminIni(), -1, dossier, kChemin) == 0) return;
  wchar_t* barre = std::wcsrchr(dossier, L'\\');
  if (barre == nullptr) return;
  barre[1] = L'\0';
  wchar_t vignettes[kChemin];
  // Thumbnails are looked for in a Tarn-StageSlots subfolder beside the INI file.
  std::swprintf(vignettes, kChemin, L"%lsTarn-StageSlots\\", dossier);
  StageSlots_DossierVignettes(vignettes);
  const HANDLE fil = CreateThread(nullptr, 0, Travailleur, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

VESK_EXPORT uint32_t StageSlots_Packs() {
  // Mask built by StageSlots_PacksDe from the running state, extra tiles, stage count and binding.
  return StageSlots_PacksDe(StageSlots_EnMarche(), StageSlots_TuilesExtra(), g_trouves, g_liaison);
}

VESK_EXPORT int StageSlots_MapsActives() { return StageSlots_Packs() != 0 ? 1 : 0; }
