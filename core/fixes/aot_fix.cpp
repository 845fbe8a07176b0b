/*
 * AoTFix_Demarrer reads the Wall and KOOnHand settings, registers the per-frame tick and starts
 * the AoTFix_Poser worker, which polls for the follow-up scene number and stands down when the
 * older separate module is loaded. AoTFix_Installer then writes four entry stubs and chains them
 * onto host sites whose bytes match, and swaps AoTFix_Coup into the host's hit-routine slot. Each
 * hook keeps the target it displaced in a continuation cell, which it jumps to or calls
 * afterwards. The handlers run on host threads and share g_base, g_suite and the settings without
 * locks. g_suite is stored only after installation, so until then every handler sees 0 and returns
 * without acting.
 */
#include "core/fixes/aot_fix.h"

#include <cstring>
#include <optional>

#include "common/code/call_chain.h"
#include "common/code/code_patch.h"
#include "common/code/entry_chain.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"
#include "common/test_seams.h"
#include "core/fixes/aot_regles.h"
#include "core/fixes/correctifs_en_ligne.h"
#include "core/frame/frame.h"
#include "core/frame/garde_erreur.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/fiche.h"

#if defined(__i386__)
#include "common/memory/low_memory.h"
#include "core/fixes/aot_stubs.h"
#endif

namespace {

constexpr char kModule[] = "AoTFix";
// The older separate module whose presence makes this one stand down.
constexpr char kAncien[] = "Tarn-AoTPowerBlowFix.asi";

// Host sites, as offsets from the image base.
constexpr uint32_t GameScriptDispatch = 0x32AFF0;
// The table read's 32-bit operand: the three opcode bytes of kLectureTable start at 0x32AFF0, so
// the address sits at 0x32AFF0 + 3.
constexpr uint32_t kOperandeTable = 0x32AFF3;
constexpr uint32_t GameScriptOpcodes = 0x9B948C;
constexpr uint32_t GameFollowUpCall = 0x40D235;
// The return address of the 5-byte call at GameFollowUpCall (0x40D235 + 5); AoT_RefuserSaut acts
// only when it is called from there.
constexpr uint32_t kRetourSuite = 0x40D23A;
constexpr uint32_t GameSceneSkip = 0x3654A0;
constexpr uint32_t GameCinematicUpdate = 0x335870;
// The cinematic update's first instruction reads this absolute address, so its expected bytes are
// built at install time from base + offset.
constexpr uint32_t kVerrouCinematique = 0xFCE5E8;
constexpr uint32_t GameStageStep = 0x3662E0;
constexpr uint32_t GamePlayerStateA = 0x2B3730;
constexpr uint32_t GamePlayerStateB = 0x2B3870;
constexpr uint32_t GamePlayerStateC = 0x2B3700;
constexpr uint32_t GameCharacterQuery = 0x63E280;
constexpr uint32_t GameHitSlot = 0xD0E51C;
// PoserDegats swaps the slot only while it still holds base + this routine.
constexpr uint32_t kRoutineCoupStock = 0x32F050;
constexpr uint32_t GameHitCall = 0x31D6B9;
constexpr uint32_t kCibleCoupStock = 0x31B820;
constexpr uint32_t GameDamageTable = 0xD0EAC0;
constexpr uint32_t GameDamageEntry = 0x134BC0;
constexpr uint32_t GameSequenceQuery = 0x3244D0;
constexpr uint32_t GameStageObjPtr = 0xF8E63C;
constexpr uint32_t GameRenderLockWord = 0xFCE5F8;
constexpr uint32_t GameSequenceTable = 0xF9CB54;
constexpr uint32_t GamePlayerBlocks[2] = {0xFD0540, 0xFD0C08};

// GamePlayerBlock fields.
constexpr uint32_t kVie = 0x2C;
// The pending damage, a u16 that AoT_Appliquer caps.
constexpr uint32_t kDegatsEnAttente = 0x5A;

// Stock bytes.
constexpr uint8_t kAppelSuiteStock[5] = {0xE8, 0x66, 0x82, 0xF5, 0xFF};
constexpr uint8_t kSautStock[5] = {0x55, 0x8B, 0xEC, 0x51, 0x53};
constexpr uint8_t kPasStock[8] = {0x55, 0x8B, 0xEC, 0xF3, 0x0F, 0x10, 0x45, 0x08};
constexpr uint8_t kPrologue[3] = {0x55, 0x8B, 0xEC};
constexpr uint8_t kLectureTable[3] = {0x8B, 0x34, 0x8D};
constexpr uint8_t kLectureVerrou[2] = {0x8B, 0x0D};
// Two opcode bytes plus the 4-byte lock address.
constexpr size_t kTailleArret = 6;

// The stages plug-in's scene table: 16 u32, entry 15 the follow-up scene.
constexpr size_t kTailleTable = 64;
// Entry 15 × 4 bytes, which lies inside the 64 bytes checked for readability.
constexpr uint32_t kEntreeSuite = 0x3C;
// A console scene is any value whose bits above the low nine equal 0x400, which gives 0x400 to
// 0x5FF: 0x4F3 passes, while 0x600 and 0x3FF do not.
constexpr uint32_t kMasqueSceneConsole = 0xFFFFFE00;
constexpr uint32_t kSceneConsole = 0x400;

// Waits: the scene table 6000 x 100 ms.
constexpr int kAttentesTable = 6000;
// 6000 × 100 ms, so the worker gives up after about ten minutes.
constexpr DWORD kPasAttente = 100;

constexpr uint32_t kSceneCombat = 4;
// The render lock word holds this when no scene plays.
constexpr uint32_t kAucuneScene = 0xFFFFFFFF;
// An inclusive range of render-lock scenes in which AoT_Appliquer caps pending damage.
constexpr uint32_t kPowerBlowPremiere = 1267;
constexpr uint32_t kPowerBlowDerniere = 1302;
constexpr uint32_t kNiveauTitan = 28;

// Hit objects and the damage table.
constexpr uint32_t kCoupRecord = 0x28;
constexpr uint32_t kRecordGenre = 4;
constexpr uint32_t kGenreSuite = 0x66;
constexpr uint32_t kSequenceJoueur = 8;
constexpr uint32_t kDegats = 4;
constexpr uint32_t kJoueurs = 2;

// The TITAN stage object and its nodes.
constexpr uint32_t kTailleTitan = 0x150;
constexpr uint32_t kMarqueTitan = 0x54495441;
constexpr uint32_t kPlaceMarque = 0x14C;
// List entries point this far into the TITAN object: the search subtracts it, and the node query
// is given titan + 0x130.
constexpr uint32_t kDecalageObjet = 0x130;
constexpr uint32_t kSceneListe = 0xC;
constexpr uint32_t kListePremier = 0x10;
constexpr uint32_t kListeFin = 0x14;
// At most 1024 bytes of list, so at most 256 entries.
constexpr uint32_t kListeOctetsMax = 1024;
constexpr uint32_t kNoeuds = 0x2C;
constexpr uint32_t kNombreNoeuds = 0x30;
constexpr uint32_t kNoeudsMax = 1024;
constexpr uint32_t kNoeudGarde = 58;
constexpr uint32_t kNoeudMur = 66;
constexpr uint32_t kNoeudPrise = 0x20;
constexpr uint32_t kPriseOccupee = 0xC0;

// The number of lines each log counter lets through.
constexpr LONG kLignesMax = 50;

using SansArgument = uint32_t(VESK_CDECL*)();
using EtatJoueur = bool(VESK_CDECL*)(uintptr_t joueur);
using RequeteNoeud = void(VESK_CDECL*)(uintptr_t objet, uintptr_t noeud, uintptr_t un);
using MethodeSansArgument = uint32_t(VESK_THISCALL*)(uintptr_t objet);
using MethodeUnArgument = uint32_t(VESK_THISCALL*)(uintptr_t objet, uintptr_t argument);

uintptr_t g_base = 0;
// Both settings start on, and AoTFix_Regler overrides them from the settings.
bool g_mur = true;
bool g_koSurLaMain = true;
// Set once by the worker after installation; 0 keeps every handler inert.
volatile uint32_t g_suite = 0;
QuestionMatch g_question;
// Cached TITAN object; it is rechecked on each use.
uintptr_t g_titan = 0;
// 1 while the wall node was held on the last frame, so its release is logged once per hold.
volatile LONG g_tenu = 0;
volatile LONG g_lignesMur = 0;
volatile LONG g_lignesPlafond = 0;
// Lets the missing-TITAN line be logged only once.
volatile LONG g_titanAbsent = 0;

}  // namespace

// Continuation cells; each one receives the displaced target when its hook is chained.
uintptr_t aot_saut_suite = 0;
uintptr_t aot_arret_suite = 0;
uintptr_t aot_mur_suite = 0;
uintptr_t aot_plafond_suite = 0;
uint32_t aot_coup_suite = 0;

namespace {

// Reads a u32 at an offset from the image base.
uint32_t Lire(uint32_t offset) { return vesk::LoadHostU32(g_base + offset); }

// memcpy permits an unaligned read of the host's field.
uint16_t LireU16(uintptr_t adresse) {
  uint16_t valeur;
  std::memcpy(&valeur, reinterpret_cast<const void*>(adresse), sizeof valeur);
  return valeur;
}

void EcrireU16(uintptr_t adresse, uint16_t valeur) {
  std::memcpy(reinterpret_cast<void*>(adresse), &valeur, sizeof valeur);
}

bool Permis() { return Correctifs_Avis(g_base, g_question, kModule).permis; }

template <typename F>
F Hote(uint32_t offset) {
  return vesk::HostFunction<F>(g_base + offset);
}

// An object counts as TITAN when it is non-null, its 0x150 bytes are readable and the marker at
// 0x14C matches.
bool EstTitan(uintptr_t objet) {
  return objet != 0 && vesk::RangeReadable(objet, kTailleTitan) &&
         vesk::GuardedLoadU32(objet + kPlaceMarque) == kMarqueTitan;
}

// The search of the TITAN stage object in the stage scene's object list.
uintptr_t ChercherTitan(uintptr_t scene) {
  // The list lies between the first and end pointers held by the scene's list holder. For example,
  // premier 0x1000 and fin 0x1010 give four entries.
  const uintptr_t porteur = vesk::HostPointer(vesk::GuardedLoadU32(scene + kSceneListe));
  if (porteur == 0) return 0;
  const uintptr_t premier = vesk::HostPointer(vesk::GuardedLoadU32(porteur + kListePremier));
  const uintptr_t fin = vesk::HostPointer(vesk::GuardedLoadU32(porteur + kListeFin));
  // A reversed or oversized span is rejected before anything is counted or read.
  if (premier == 0 || fin < premier || fin - premier > kListeOctetsMax) return 0;
  const size_t nombre = (fin - premier) / sizeof(uint32_t);
  // An empty list skips the range check and falls through to the holder test.
  if (nombre != 0 && !vesk::RangeReadable(premier, nombre * sizeof(uint32_t))) return 0;
  // Tried first: the entry at the index held at GameStageObjPtr, moved back by 0x130. After it
  // come the holder itself, then each entry as it stands.
  const uint32_t index = Lire(GameStageObjPtr);
  if (index < nombre) {
    const uintptr_t entree = vesk::HostPointer(vesk::GuardedLoadU32(premier + index * sizeof(uint32_t)));
    if (entree >= kDecalageObjet && EstTitan(entree - kDecalageObjet)) return entree - kDecalageObjet;
  }
  if (EstTitan(porteur)) return porteur;
  for (size_t i = 0; i < nombre; ++i) {
    const uintptr_t entree = vesk::HostPointer(vesk::GuardedLoadU32(premier + i * sizeof(uint32_t)));
    if (EstTitan(entree)) return entree;
  }
  return 0;
}

uintptr_t Titan(uintptr_t scene) {
  // The cached object is reused while it still passes the check; otherwise the search runs again
  // and may cache 0.
  if (EstTitan(g_titan)) return g_titan;
  g_titan = ChercherTitan(scene);
  return g_titan;
}

uintptr_t Noeud(uintptr_t objet, uint32_t i) {
  const uintptr_t noeuds = vesk::HostPointer(vesk::GuardedLoadU32(objet + kNoeuds));
  const uint32_t nombre = vesk::GuardedLoadU32(objet + kNombreNoeuds);
  // A count of 1024 or more is treated as invalid; any index out of range gives 0.
  if (noeuds == 0 || nombre >= kNoeudsMax || i >= nombre) return 0;
  return vesk::HostPointer(vesk::GuardedLoadU32(noeuds + i * sizeof(uint32_t)));
}

bool JoueurOccupe() {
  // Asks each of the three host state routines about players 0 and 1, at most six calls; the first
  // true answer means busy.
  for (const uint32_t etat : {GamePlayerStateA, GamePlayerStateB, GamePlayerStateC}) {
    for (uintptr_t joueur = 0; joueur < kJoueurs; ++joueur) {
      if (Hote<EtatJoueur>(etat)(joueur)) return true;
    }
  }
  return false;
}

// The wall node is held: its guard node or grip is missing or taken, a scene plays, or
// a player is busy.
bool MurTenu(uintptr_t objet) {
  const uintptr_t garde = Noeud(objet, kNoeudGarde);
  if (garde == 0) return true;
  const uintptr_t prise = vesk::HostPointer(vesk::GuardedLoadU32(garde + kNoeudPrise));
  if (prise == 0 || vesk::GuardedLoadU32(prise + kPriseOccupee) != 0) return true;
  // Any scene in the render lock, not only the follow-up, holds the node.
  if (Lire(GameRenderLockWord) != kAucuneScene) return true;
  return JoueurOccupe();
}

// ancien is restored after the hit, nouveau is written for its duration, and vie is kept for the
// log line.
struct CoupPlafonne {
  uintptr_t degats;  // the i16 damage of the damage record
  int16_t ancien;
  int nouveau;
  int vie;
};

// Every condition of the follow-up hit cap, in order; the damage to write when all hold.
std::optional<CoupPlafonne> PlafondSuite(uintptr_t objet) {
  // The follow-up scene must be the one in the render lock; the cheap checks run before any host
  // call.
  if (objet == 0 || !g_koSurLaMain || g_suite == 0 || !Permis() || Lire(GameRenderLockWord) != g_suite)
    return std::nullopt;
  const uintptr_t record = vesk::HostPointer(vesk::GuardedLoadU32(objet + kCoupRecord));
  // Only hit records of kind 0x66 are capped.
  if (record == 0 || vesk::GuardedLoadU32(record + kRecordGenre) != kGenreSuite) return std::nullopt;
  const uintptr_t table = vesk::HostPointer(Lire(GameDamageTable));
  if (table == 0) return std::nullopt;
  const uintptr_t sequence = vesk::HostPointer(Hote<MethodeSansArgument>(GameSequenceQuery)(objet));
  if (sequence == 0) return std::nullopt;
  const uint32_t joueur = vesk::GuardedLoadU32(sequence + kSequenceJoueur);
  if (joueur >= kJoueurs) return std::nullopt;
  // The damage-table entry for kind 0x66 is looked up by the host. Because the entry is shared,
  // AoTFix_Coup restores it after the hit.
  const uintptr_t entree = vesk::HostPointer(Hote<MethodeUnArgument>(GameDamageEntry)(table, kGenreSuite));
  if (entree == 0) return std::nullopt;
  int16_t degats = 0;
  if (!vesk::GuardedRead(&degats, entree + kDegats, sizeof degats)) return std::nullopt;
  // joueur was checked against 2 above, so it can index GamePlayerBlocks.
  const int vie = LireU16(g_base + GamePlayerBlocks[joueur] + kVie);
  // With vie 40 and degats 55, the cap is 39; with degats 30, nothing changes.
  const std::optional<int> plafond = AoT_Plafond(vie, degats);
  if (!plafond) return std::nullopt;
  return CoupPlafonne{entree + kDegats, degats, *plafond, vie};
}

void EcrireDegats(uintptr_t adresse, int16_t valeur) { vesk::GuardedWrite(adresse, &valeur, sizeof valeur); }

struct Entrees {
  uintptr_t saut = 0, arret = 0, mur = 0, plafond = 0;
};

#if defined(__i386__)
// The four entries in one low block made executable.
constexpr size_t kPlaceEntree = 48;
constexpr size_t kTailleEntrees = 4 * kPlaceEntree;

// An empty vector or one larger than its slot fails, which stops the whole preparation.
bool Placer(uint8_t* bloc, size_t rang, const std::vector<uint8_t>& octets) {
  if (octets.empty() || octets.size() > kPlaceEntree) return false;
  std::memcpy(bloc + rang * kPlaceEntree, octets.data(), octets.size());
  return true;
}

bool PreparerEntrees(Entrees* e) {
  auto* bloc = static_cast<uint8_t*>(vesk::AllocateLow(kTailleEntrees, PAGE_READWRITE));
  if (bloc == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const auto adresse = [](auto* x) { return reinterpret_cast<uintptr_t>(x); };
  // The && chain stops at the first entry that fails; the result tells FinishLowCode whether all
  // four were placed.
  const bool places =
      Placer(bloc, 0, AoTFix_Saut(at, adresse(&AoT_RefuserSaut), adresse(&aot_saut_suite))) &&
      Placer(bloc, 1, AoTFix_Arret(at + kPlaceEntree, adresse(&AoT_Arret), adresse(&aot_arret_suite))) &&
      Placer(bloc, 2, AoTFix_Mur(at + 2 * kPlaceEntree, adresse(&AoT_Image), adresse(&aot_mur_suite))) &&
      Placer(bloc, 3, AoTFix_Plafond(at + 3 * kPlaceEntree, adresse(&AoT_Appliquer), adresse(&aot_plafond_suite)));
  if (!vesk::FinishLowCode(bloc, kTailleEntrees, places)) return false;
  *e = {at, at + kPlaceEntree, at + 2 * kPlaceEntree, at + 3 * kPlaceEntree};
  return true;
}
#else
// Test build: the hooks reached with the native convention.
uint32_t SautNatif() {
  // Gives the body the caller's return address, as the x86 entry does from the saved stack.
  const auto retour = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  // A refusal returns 0 without running the continuation, like the x86 entry's early return.
  if (AoT_RefuserSaut(static_cast<uint32_t>(retour)) != 0) return 0;
  return vesk::HostFunction<uint32_t (*)()>(aot_saut_suite)();
}

void ArretNatif() {
  AoT_Arret();
  vesk::HostFunction<void (*)()>(aot_arret_suite)();
}

void MurNatif(float x) {
  uint32_t bits = 0;
  // The float is passed as its raw bits, which is how the x86 entry hands over the stack dword.
  std::memcpy(&bits, &x, sizeof bits);
  AoT_Image(bits);
  vesk::HostFunction<void (*)(float)>(aot_mur_suite)(x);
}

void PlafondNatif() {
  AoT_Appliquer();
  vesk::HostFunction<void (*)()>(aot_plafond_suite)();
}

bool PreparerEntrees(Entrees* e) {
  *e = {reinterpret_cast<uintptr_t>(&SautNatif), reinterpret_cast<uintptr_t>(&ArretNatif),
        reinterpret_cast<uintptr_t>(&MurNatif), reinterpret_cast<uintptr_t>(&PlafondNatif)};
  return true;
}
#endif

// The wall hook calls all four routines, so it is installed only when each one starts with the
// 3-byte prologue.
bool Prologues() {
  for (const uint32_t offset : {GamePlayerStateA, GamePlayerStateB, GamePlayerStateC, GameCharacterQuery}) {
    if (!vesk::BytesAt(g_base + offset, kPrologue, sizeof kPrologue)) return false;
  }
  return true;
}

// GameHitSlot: its stock routine kept as the continuation, AoTFix_Coup put in, by a
// compare-exchange that takes whatever another module put there meanwhile.
bool PoserDegats() {
  auto* emplacement = reinterpret_cast<uint32_t*>(g_base + GameHitSlot);
  uint32_t coup = 0;
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&AoTFix_Coup), &coup)) return false;
  uint32_t actuelle = vesk::GuardedLoadU32(reinterpret_cast<uintptr_t>(emplacement));
  // Only the first read must hold the stock routine. After a lost exchange, whatever another
  // module put there becomes the continuation.
  if (actuelle != static_cast<uint32_t>(g_base + kRoutineCoupStock)) return false;
  for (;;) {
    // A slot already holding AoTFix_Coup is left alone, so the hook never chains onto itself.
    if (actuelle == coup) return false;
    // The continuation is stored before the swap, so AoTFix_Coup never sees a stale cell once the
    // slot points to it.
    __atomic_store_n(&aot_coup_suite, actuelle, __ATOMIC_SEQ_CST);
    bool echange = false;
    if (!vesk::CompareExchangeSlotU32(emplacement, actuelle, coup, &echange)) return false;
    if (echange) return true;
    actuelle = vesk::GuardedLoadU32(reinterpret_cast<uintptr_t>(emplacement));
  }
}

bool AncienCharge() { return GetModuleHandleA(kAncien) != nullptr; }

// Reports zero fixes and logs that this module stays inactive.
void SeRetirer() {
  Fiche_Correctifs(0);
  Journal(kModule, "module_separe_present inactif", 0, 0, 0);
}

}  // namespace

void AoTFix_Regler(bool mur, bool koSurLaMain) {
  g_mur = mur;
  g_koSurLaMain = koSurLaMain;
}

uint32_t AoT_SceneDeSuite(uintptr_t base) {
  if (!vesk::BytesAt(base + GameScriptDispatch, kLectureTable, sizeof kLectureTable)) return 0;
  const uintptr_t table = vesk::HostPointer(vesk::GuardedLoadU32(base + kOperandeTable));
  // The table is refused while it still holds the GameScriptOpcodes address or its 64 bytes are
  // unreadable.
  if (table == 0 || table == base + GameScriptOpcodes || !vesk::RangeReadable(table, kTailleTable)) return 0;
  const uint32_t suite = vesk::GuardedLoadU32(table + kEntreeSuite);
  return (suite & kMasqueSceneConsole) == kSceneConsole ? suite : 0;
}

uintptr_t AoTFix_Accrocher(uintptr_t site, const uint8_t* attendus, size_t n, uintptr_t stub, uintptr_t* cellule) {
  return vesk::ChainEntryJump(g_base, site, attendus, n, stub, cellule);
}

// When the entries cannot be prepared, every flag stays false and no site is touched.
PoseAoT AoTFix_Installer(uintptr_t base) {
  g_base = base;
  PoseAoT pose{};
  Entrees e;
  if (!PreparerEntrees(&e)) return pose;
  // The skip hook keys its refusal on this call's return address, so it is installed only while
  // the call's bytes are stock.
  if (vesk::BytesAt(base + GameFollowUpCall, kAppelSuiteStock, sizeof kAppelSuiteStock))
    pose.saut = AoTFix_Accrocher(base + GameSceneSkip, kSautStock, sizeof kSautStock, e.saut, &aot_saut_suite) != 0;
  uint8_t arret[kTailleArret];
  std::memcpy(arret, kLectureVerrou, sizeof kLectureVerrou);
  const auto verrou = static_cast<uint32_t>(base + kVerrouCinematique);
  std::memcpy(arret + sizeof kLectureVerrou, &verrou, sizeof verrou);
  pose.arret = AoTFix_Accrocher(base + GameCinematicUpdate, arret, sizeof arret, e.arret, &aot_arret_suite) != 0;
  // The wall hook needs the Wall setting and the four prologues.
  if (g_mur && Prologues())
    pose.mur = AoTFix_Accrocher(base + GameStageStep, kPasStock, sizeof kPasStock, e.mur, &aot_mur_suite) != 0;
  // Both damage hooks are installed only when KOOnHand is on.
  if (g_koSurLaMain) {
    pose.degats = PoserDegats();
    pose.coup = vesk::ChainCallSite(base, base + GameHitCall, base + kCibleCoupStock, e.plafond, &aot_plafond_suite) ==
                vesk::CallChain::kInstalled;
  }
  return pose;
}

DWORD WINAPI AoTFix_Poser(LPVOID) {
  uint32_t suite = 0;
  for (int attente = 0; attente < kAttentesTable; ++attente) {
    suite = AoT_SceneDeSuite(g_base);
    if (suite != 0) break;
    vesk::Attendre(kPasAttente);
  }
  // On timeout, the worker stands down quietly if the older module is loaded, and otherwise logs
  // that the stage is absent.
  if (suite == 0) {
    if (AncienCharge()) {
      SeRetirer();
    } else {
      Journal(kModule, "pas_de_scene_de_suite (stage AoT absent)", 0, 0, 0);
    }
    return 0;
  }
  // The older module is checked again in case it loaded while the worker was polling.
  if (AncienCharge()) {
    SeRetirer();
    return 0;
  }
  const PoseAoT pose = AoTFix_Installer(g_base);
  // Stored after installation, so the handlers stay inert while hooks are being written.
  g_suite = suite;
  Journal(kModule, "pose suite/saut/arret", static_cast<long>(suite), pose.saut ? 1 : 0, pose.arret ? 1 : 0);
  Journal(kModule, "pose mur/degats/coup", pose.mur ? 1 : 0, pose.degats ? 1 : 0, pose.coup ? 1 : 0);
  return 0;
}

void AoTFix_Tic() { Correctifs_FinDeMatch(g_base, g_question); }

VESK_EXPORT void AoTFix_Demarrer() {
  // The base is the process's main module.
  g_base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  AoTFix_Regler(Reglage(kModule, "Wall", 1) != 0, Reglage(kModule, "KOOnHand", 1) != 0);
  AjouterTic(&AoTFix_Tic);
  // The handle is closed at once; the worker runs on by itself.
  HANDLE fil = CreateThread(nullptr, 0, AoTFix_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

// Acts only when called from the follow-up call, with the follow-up scene in the render lock and
// scene kind 4. Otherwise it returns 0 and the host skips.
VESK_EXPORT int AoT_RefuserSaut(uint32_t retour) {
  const GardeErreur garde;
  const uint32_t suite = g_suite;
  if (retour != static_cast<uint32_t>(g_base + kRetourSuite) || suite == 0 || Lire(GameRenderLockWord) != suite ||
      Lire(GameSceneKind) != kSceneCombat)
    return 0;
  const AvisCorrectifs avis = Correctifs_Avis(g_base, g_question, kModule);
  const DecisionSaut decision = AoT_DeciderSaut(avis.enLigne, avis.permis, g_koSurLaMain);
  Journal(kModule, decision.evenement, static_cast<long>(suite), 0, 0);
  return decision.reponse;
}

VESK_EXPORT void AoT_Arret() {
  const GardeErreur garde;
  const uint32_t suite = g_suite;
  // The word at GameSequenceTable is cleared only while the follow-up scene renders and the fixes
  // are permitted.
  if (suite == 0 || !Permis() || Lire(GameRenderLockWord) != suite) return;
  const uint32_t verrou = Lire(GameSequenceTable);
  if (verrou == 0) return;
  Journal(kModule, "suite_coupee verrou_rendu", static_cast<long>(verrou), 0, 0);
  *reinterpret_cast<volatile uint32_t*>(g_base + GameSequenceTable) = 0;
}

// x is the host's float argument, received as raw bits; a value of 0 is ignored.
VESK_EXPORT void AoT_Image(uint32_t x) {
  const GardeErreur garde;
  float valeur = 0.0f;
  std::memcpy(&valeur, &x, sizeof valeur);
  if (valeur == 0.0f || !g_mur || g_suite == 0 || !Permis()) return;
  const uintptr_t scene = vesk::HostPointer(Lire(GameStageScenePtr));
  if (scene == 0) return;
  // Any stage other than 28 resets the held flag.
  if (Hote<SansArgument>(GameCurrentStage)() != kNiveauTitan) {
    g_tenu = 0;
    return;
  }
  const uintptr_t titan = Titan(scene);
  if (titan == 0) {
    if (InterlockedExchange(&g_titanAbsent, 1) == 0) Journal(kModule, "mur hote_titan_absent", 0, 0, 0);
    return;
  }
  if (MurTenu(titan)) {
    g_tenu = 1;
    return;
  }
  // The release after a hold is logged, up to 50 times.
  if (g_tenu != 0 && Compte_Journaliser(&g_lignesMur, kLignesMax)) Journal(kModule, "mur noeud66_remis", 0, 0, 0);
  g_tenu = 0;
  const uintptr_t mur = Noeud(titan, kNoeudMur);
  if (mur != 0) Hote<RequeteNoeud>(GameCharacterQuery)(titan + kDecalageObjet, mur, 1);
}

// While the render lock holds a scene from 1267 to 1302, each player's pending damage is capped.
// For example, with vie 12 and attente 20, 11 is written.
VESK_EXPORT void AoT_Appliquer() {
  const GardeErreur garde;
  if (!g_koSurLaMain || g_suite == 0 || !Permis()) return;
  const uint32_t scene = Lire(GameRenderLockWord);
  if (scene < kPowerBlowPremiere || scene > kPowerBlowDerniere) return;
  for (uint32_t joueur = 0; joueur < kJoueurs; ++joueur) {
    const uintptr_t bloc = g_base + GamePlayerBlocks[joueur];
    const uint16_t vie = LireU16(bloc + kVie);
    const uint16_t attente = LireU16(bloc + kDegatsEnAttente);
    const std::optional<int> plafond = AoT_Plafond(vie, attente);
    if (!plafond) continue;
    EcrireU16(bloc + kDegatsEnAttente, static_cast<uint16_t>(*plafond));
    if (Compte_Journaliser(&g_lignesPlafond, kLignesMax))
      Journal(kModule, "power_blow coup_plafonne joueur/degats/pv", static_cast<long>(joueur + 1), attente, vie);
  }
}

// The continuation is read before anything else. The shared damage entry is patched only around
// the continuation call and then restored, so other hits of that kind keep the stock damage. For
// example, ancien 60 and vie 25 give 24 during the hit and 60 afterwards.
uint32_t VESK_THISCALL AoTFix_Coup(uintptr_t objet) {
  const auto suite = vesk::HostFunction<MethodeSansArgument>(vesk::HostPointer(aot_coup_suite));
  std::optional<CoupPlafonne> plafond;
  {
    const GardeErreur garde;
    plafond = PlafondSuite(objet);
    if (plafond) EcrireDegats(plafond->degats, static_cast<int16_t>(plafond->nouveau));
  }
  // The error guard's scope closes before the continuation runs, so the host's own routine is
  // called outside any guard.
  if (!plafond) return suite(objet);
  const uint32_t resultat = suite(objet);
  const GardeErreur garde;
  EcrireDegats(plafond->degats, plafond->ancien);
  if (Compte_Journaliser(&g_lignesPlafond, kLignesMax))
    Journal(kModule, "suite impact_plafonne degats/pv", plafond->ancien, plafond->vie, 0);
  return resultat;
}
