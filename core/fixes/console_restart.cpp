/*
 * Redirects the host's restart-position function so that, on a console stage with compiled points
 * and no points of the host's own, the restart point comes from the compiled table.
 * ConsoleRestart_Demarrer records the image base, registers the per-frame tick and starts a worker
 * thread. The worker polls until the function's start bytes match, stands aside if the older
 * separate module is loaded, checks two more host sites, then chains a jump to
 * ConsoleRestart_Point. Each call goes through Decider, which can hand the call on through
 * cr_restart_suite. The tick and Decider share g_question, so the online question is asked once
 * per match.
 */
#include "core/fixes/console_restart.h"

#include <cstring>

#include "common/code/entry_chain.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/test_seams.h"
#include "core/fixes/aot_regles.h"
#include "core/fixes/console_restart_points.h"
#include "core/fixes/correctifs_en_ligne.h"
#include "core/frame/frame.h"
#include "core/frame/garde_erreur.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/fiche.h"

namespace {

constexpr char kModule[] = "ConsoleRestart";
// A loaded module of this file name makes this module withdraw, whether or not the host bytes
// match.
constexpr char kAncien[] = "Tarn-ConsoleRestart.asi";

// Host sites, as offsets from the image base.
constexpr uint32_t GameRestartPos = 0x59E460;
constexpr uint32_t GameRestartTable = 0xEB7EA8;
constexpr uint32_t GameRandomRange = 0x3F72D0;
constexpr uint32_t GameRestartTag = 0xBE7F90;
constexpr uint32_t GameStageZoneA = 0xF8E638;

// GameRestartPos: 16 bytes, then the address of GameRestartTable; the jump replaces the
// first 6 (push ebp; mov ebp, esp; sub esp, 16).
constexpr uint8_t kRestartDebut[16] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0x53, 0x56,
                                       0xE8, 0x73, 0x80, 0xFF, 0xFF, 0x8B, 0x1C, 0xC5};
// The 16 stock bytes plus the 4-byte absolute address of GameRestartTable that follows them;
// RestartStock compares all 20.
constexpr size_t kRestartStock = 20;
// Count of leading bytes handed to ChainEntryJump as the ones its jump overwrites.
constexpr size_t kRestartRemplaces = 6;
// Expected start of GameRandomRange, checked by HoteReconnu before Decider ever calls that
// function.
constexpr uint8_t kHasardStock[14] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08, 0x56,
                                      0x8B, 0x75, 0x0C, 0x57, 0x8B, 0x7D, 0x08};
// Expected text at GameRestartTag, including its terminating NUL because sizeof counts it; its
// address is also the random call's third argument.
constexpr char kEtiquette[] = "Stage::get_player_restart_pos";

// GameRestartTable: {u32 pointer to the host's points, i32 count} per stage id.
constexpr uint32_t kEntreeTable = 8;

// The stage scene's object list, and the zone answer's class-table slot.
constexpr uint32_t kSceneListe = 0xC;
// Byte offsets inside the object list for the first and past-the-end element pointers; kSlotZone
// is a method index, scaled by 4 in Zone.
constexpr uint32_t kListePremier = 0x10;
constexpr uint32_t kListeFin = 0x14;
constexpr uint32_t kSlotZone = 6;

// The worker makes at most 600 checks, 100 ms apart, so it gives up after about a minute.
constexpr int kAttentes = 600;
constexpr DWORD kPasAttente = 100;
// Cap on restart log lines, enforced through Compte_Journaliser on g_lignes.
constexpr LONG kLignesMax = 100;

using Restart = uint32_t(VESK_CDECL*)(float*, float*, int32_t*, uint32_t);
using Hasard = int(VESK_CDECL*)(int, int, uintptr_t);
using SansArgument = uint32_t(VESK_CDECL*)();
using Methode = uint32_t(VESK_THISCALL*)(uintptr_t);

uintptr_t g_base = 0;
// Shared by the tick, which clears it between matches, and Decider, which asks through it.
QuestionMatch g_question;
volatile LONG g_lignes = 0;

}  // namespace

// Filled through the pointer given to ChainEntryJump; Suite calls whatever it holds.
uintptr_t cr_restart_suite = 0;

namespace {

// Builds the expected 20 bytes from the stock bytes and the table's absolute address, truncated to
// 32 bits. For example, base 0x400000 gives 0x12B7EA8. A failed read or any differing byte returns
// false.
bool RestartStock() {
  uint8_t attendus[kRestartStock];
  std::memcpy(attendus, kRestartDebut, sizeof kRestartDebut);
  const auto table = static_cast<uint32_t>(g_base + GameRestartTable);
  std::memcpy(attendus + sizeof kRestartDebut, &table, sizeof table);
  uint8_t lus[kRestartStock];
  return vesk::GuardedRead(lus, g_base + GameRestartPos, sizeof lus) && std::memcmp(lus, attendus, sizeof lus) == 0;
}

// Both checks must pass, and the label is only read after the random function's bytes match.
bool HoteReconnu() {
  uint8_t hasard[sizeof kHasardStock];
  char etiquette[sizeof kEtiquette];
  return vesk::GuardedRead(hasard, g_base + GameRandomRange, sizeof hasard) &&
         std::memcmp(hasard, kHasardStock, sizeof hasard) == 0 &&
         vesk::GuardedRead(etiquette, g_base + GameRestartTag, sizeof etiquette) &&
         std::memcmp(etiquette, kEtiquette, sizeof etiquette) == 0;
}

bool AncienCharge() { return GetModuleHandleA(kAncien) != nullptr; }

// Fiche_Correctifs is the starter the frame's plan calls with 1 when both fixes are on; here it is
// called with 0.
void SeRetirer() {
  Fiche_Correctifs(0);
  Journal(kModule, "module_separe_present inactif", 0, 0, 0);
}

// The host's own points for the stage.
bool PointsHote(uint32_t niveau) {
  // Each entry is 8 bytes, so stage 18 reads at table offset 144. A failed read counts as the host
  // having no points.
  uint32_t entree[2] = {};
  if (!vesk::GuardedRead(entree, g_base + GameRestartTable + niveau * kEntreeTable, sizeof entree)) return false;
  // Only a non-null pointer with a positive count counts as host points; Decider then leaves the
  // call to the host.
  return entree[0] != 0 && static_cast<int32_t>(entree[1]) > 0;
}

// The zone the player is in, from the object at GameStageZoneA of the stage scene's
// object list; kZoneInconnue when there is none.
int32_t Zone() {
  // Each pointer in the chain is tested before the next read that depends on it; a null at any
  // step gives kZoneInconnue.
  const uintptr_t scene = vesk::HostPointer(vesk::LoadHostU32(g_base + GameStageScenePtr));
  if (scene == 0) return kZoneInconnue;
  const uintptr_t liste = vesk::HostPointer(vesk::GuardedLoadU32(scene + kSceneListe));
  if (liste == 0) return kZoneInconnue;
  const uintptr_t premier = vesk::HostPointer(vesk::GuardedLoadU32(liste + kListePremier));
  const uintptr_t fin = vesk::HostPointer(vesk::GuardedLoadU32(liste + kListeFin));
  const uint32_t index = vesk::LoadHostU32(g_base + GameStageZoneA);
  // The index must fall inside the list. With premier 0x1000 and fin 0x1010 there are 4 slots, so
  // index 4 is refused.
  if (premier == 0 || fin <= premier || index >= (fin - premier) / sizeof(uint32_t)) return kZoneInconnue;
  const uintptr_t objet = vesk::HostPointer(vesk::GuardedLoadU32(premier + index * sizeof(uint32_t)));
  if (objet == 0) return kZoneInconnue;
  const uintptr_t classe = vesk::HostPointer(vesk::GuardedLoadU32(objet));
  const uintptr_t methode = vesk::HostPointer(vesk::GuardedLoadU32(classe + kSlotZone * sizeof(uint32_t)));
  if (classe == 0 || methode == 0) return kZoneInconnue;
  // Calls the object's class-table method at slot 6 on the object itself; its result is taken as
  // the zone.
  return static_cast<int32_t>(vesk::HostFunction<Methode>(methode)(objet));
}

uint32_t Suite(float* x, float* y, int32_t* angle, uint32_t transmis) {
  return vesk::HostFunction<Restart>(cr_restart_suite)(x, y, angle, transmis);
}

}  // namespace

// The host function may not be ready at start, so this runs on its own thread and polls
// RestartStock.
DWORD WINAPI ConsoleRestart_Poser(LPVOID) {
  bool stock = RestartStock();
  for (int attente = 1; !stock && attente < kAttentes; ++attente) {
    vesk::Attendre(kPasAttente);
    stock = RestartStock();
  }
  // On timeout, the older module's presence decides between withdrawing quietly and logging a
  // version refusal.
  if (!stock) {
    if (AncienCharge()) {
      SeRetirer();
    } else {
      Journal(kModule, "refus_version_game_exe", 0, 0, 0);
    }
    return 0;
  }
  // Checked again after a match, since the older module may have loaded during the wait.
  if (AncienCharge()) {
    SeRetirer();
    return 0;
  }
  if (!HoteReconnu()) {
    Journal(kModule, "refus_version_game_exe", 0, 0, 0);
    return 0;
  }
  const uintptr_t point = reinterpret_cast<uintptr_t>(&ConsoleRestart_Point);
  const uintptr_t suite =
      vesk::ChainEntryJump(g_base, g_base + GameRestartPos, kRestartDebut, kRestartRemplaces, point, &cr_restart_suite);
  // Logs 1 when ChainEntryJump returned a non-zero address, else 0.
  Journal(kModule, "pose", suite != 0 ? 1 : 0, 0, 0);
  return 0;
}

// Runs every frame and resets the online question once no stage is loaded.
void ConsoleRestart_Tic() { Correctifs_FinDeMatch(g_base, g_question); }

namespace {

// kHote hands the call to the host, kZero answers 0, and kPoint answers 1 with the point written.
enum class Reponse { kHote, kZero, kPoint };

// The decision, with the host's last error put back before anything of the host runs.
Reponse Decider(float* x, float* y, int32_t* angle) {
  const GardeErreur garde;
  const uint32_t niveau = vesk::HostFunction<SansArgument>(g_base + GameCurrentStage)();
  const NiveauReprise* points = ConsoleRestart_Niveau(niveau);
  // Correctifs_Avis is tested last, so the online question is only asked on stages this module
  // would answer itself.
  if (points == nullptr || PointsHote(niveau) || !Correctifs_Avis(g_base, g_question, kModule).permis)
    return Reponse::kHote;
  const int32_t zone = Zone();
  uint32_t choisi = 0;
  // Nearest mode measures from the position the host passed in through x and y.
  if (points->plusProche != 0) {
    choisi = ConsoleRestart_PlusProche(*points, zone, *x, *y);
  } else {
    const uint32_t n = ConsoleRestart_NombreQualifies(*points, zone);
    // With no qualifying point the module answers 0 itself and does not hand on to the host. For
    // example, stage 32 has only zone-1 and zone-2 points, so an unknown zone qualifies none.
    if (n == 0) {
      Journal(kModule, "aucun_point hote/zone", static_cast<long>(niveau), zone, 0);
      return Reponse::kZero;
    }
    // Passes 0 and n-1 as the bounds. ConsoleRestart_Kieme turns the draw into a table index and
    // falls back to point 0 if the draw lies outside.
    const int k =
        vesk::HostFunction<Hasard>(g_base + GameRandomRange)(0, static_cast<int>(n - 1), g_base + GameRestartTag);
    choisi = ConsoleRestart_Kieme(*points, zone, k);
  }
  const PointReprise& p = points->points[choisi];
  *x = p.x;
  *y = p.y;
  *angle = p.angle;
  // Logged only while Compte_Journaliser allows, with kLignesMax as its limit.
  if (Compte_Journaliser(&g_lignes, kLignesMax))
    Journal(kModule, "reprise hote/zone/point", static_cast<long>(niveau), zone, static_cast<long>(choisi));
  return Reponse::kPoint;
}

}  // namespace

// Maps the decision to the host's return values: 0 for no point, 1 for a point written, otherwise
// the chained function's own answer.
uint32_t VESK_CDECL ConsoleRestart_Point(float* x, float* y, int32_t* angle, uint32_t transmis) {
  switch (Decider(x, y, angle)) {
    case Reponse::kZero:
      return 0;
    case Reponse::kPoint:
      return 1;
    case Reponse::kHote:
      break;
  }
  return Suite(x, y, angle, transmis);
}

// g_base is set before the tick and the worker exist, and both read it. The thread handle is
// closed at once while the thread runs on.
VESK_EXPORT void ConsoleRestart_Demarrer() {
  g_base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  AjouterTic(&ConsoleRestart_Tic);
  HANDLE fil = CreateThread(nullptr, 0, ConsoleRestart_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
