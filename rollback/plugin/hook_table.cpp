/*
 * Installs or checks each numbered row of host hooks and decides what happens when one fails.
 * kBuilt pairs row numbers with installers, and kHookTable gives each row its failure rule and log
 * lines. RunHookTable runs the installers in order, and DecideRow turns each result into an
 * outcome and a line. A refusal ends the run, while SkipNext drops only the following row.
 * CheckCheckpointSites and CheckZoneSites compare the host's bytes at fixed offsets against
 * expected sequences.
 */
#include "rollback/plugin/hook_table.h"

#include <cstring>
#include <vector>

#include "common/code/code_patch.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/hooks/loop_rows.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/maths/maths_rows.h"
#include "rollback/net/online/pad_stubs.h"
#include "rollback/net/stream/stream_stubs.h"
#include "rollback/objects/hooks/object_rows.h"
#include "rollback/scene/scene_rows.h"

namespace vesk::rollback {

namespace {

// The failure line shared by rows 1 to 7.
constexpr const char* kCheckpointsRefused = "REFUS : points de controle impossibles (code different).";

// The zone sites read this host variable through an absolute 32-bit address.

struct ExpectedBytes {
  // Offset from the host's image base.
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

// Appends the address as four bytes, low byte first, after truncating it to 32 bits.
void AppendAddress(std::vector<uint8_t>& bytes, uintptr_t address) {
  const auto value = static_cast<uint32_t>(address);
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Stops at the first site whose bytes differ.
bool AllAt(uintptr_t base, const std::vector<ExpectedBytes>& sites) {
  for (const ExpectedBytes& site : sites) {
    if (!BytesAt(base + site.offset, site.bytes.data(), site.bytes.size())) return false;
  }
  return true;
}

// Runs in this order, and each row number indexes kHookTable, so the checks of row 1 come before
// the hooks that rely on them.
constexpr RowInstaller kBuilt[] = {
    {1, CheckCheckpointSites},
    {2, ReserveAllocationTracking},
    {3, InstallAllocationHook},
    {4, InstallObjectTrackHook},
    {5, InstallStreamedHookA},
    {6, InstallStreamedHookB},
    {7, InstallFightStepCallStub},
    {8, InstallStepCountStub},
    {9, InstallFightStepGate},
    {10, CheckZoneSites},
    {11, InstallSceneUpdateHook},
    {12, InstallPadCopyStub},
    {13, InstallPadFiberStub},
    {14, ReplaceD3dxImports},
    {15, InstallMathsSites},
    {16, InstallObjectEventHooks},
    {17, InstallKoBlocker},
    {18, InstallSoundEntryWrapper},
    {19, InstallSceneCommands},
    {20, InstallZoneSwitchHook},
    {21, InstallUpperFlowStubs},
    {22, InstallRenderStackRemove},
    {23, InstallCourtBreakGuard},
    {24, InstallSequenceLaunchHook},
    {25, InstallCinematicRequestHook},
    {26, InstallSequenceEndHook},
    {27, InstallHeapFreeHook},
    {28, InstallNetcodeCall},
    {29, InstallSpectatorZoneReceived},
    {30, InstallSpectatorStageZoneSend},
    {31, InstallSpectatorStreamWrite},
    {32, InstallSpectatorStreamStep},
};

}  // namespace

// Entry row - 1 must hold row number row, because FindHookRow indexes the table by position.
const HookRow kHookTable[kHookRows] = {
    {1, "points de controle", OnFailure::Refuse, nullptr, kCheckpointsRefused},
    {2, "memoire des allocations", OnFailure::Refuse, nullptr, kCheckpointsRefused},
    {3, "0x7CBB80", OnFailure::Refuse, nullptr, kCheckpointsRefused},
    {4, "0xC64D0", OnFailure::Refuse, nullptr, kCheckpointsRefused},
    {5, "0x59EC00", OnFailure::Refuse, nullptr, kCheckpointsRefused},
    {6, "0x59ED20", OnFailure::Refuse, nullptr, kCheckpointsRefused},
    {7, "0x3F6857", OnFailure::Refuse, nullptr, kCheckpointsRefused},
    {8, "0x423420", OnFailure::Refuse, nullptr, "REFUS : pas par image (0x423420) : code different."},
    {9, "0x3F6810", OnFailure::GoesOn, "Pas du combat (0x3F6810) accroche.",
     "Pas du combat (0x3F6810) : accroche impossible (pas de coupure apres un evenement de scene predit)."},
    {10, "zones", OnFailure::Silent, nullptr, nullptr},
    {11, "0x3F4C35", OnFailure::Refuse, nullptr, "REFUS : mise a jour de la scene (0x3F4C35) : code different."},
    {12, "0x3F6829", OnFailure::Refuse, nullptr, "REFUS : recopie des manettes (0x3F6829) : code different."},
    {13, "0x3F4B1A", OnFailure::Refuse, nullptr, "REFUS : fibres des manettes (0x3F4B1A) : code different."},
    {14, "d3dx9_43.dll", OnFailure::Silent, nullptr, nullptr},
    {15, "maths", OnFailure::Silent, nullptr, nullptr},
    // Row 16 logs its own lines, site by site.
    {16, "thunks des objets", OnFailure::Silent, nullptr, nullptr},
    {17, "K.O.", OnFailure::GoesOn, "K.O. : bloqueur installe (coup mortel ramene a vie-1 dans les images predites).",
     "REFUS : bloqueur de K.O. (code different)."},
    {18, "0x557C40", OnFailure::GoesOn, "Son : effets sonores des recalculs dedoublonnes.",
     "Son : REFUS de l accroche 0x557C40."},
    {19, "table des commandes", OnFailure::Silent, nullptr, nullptr},
    {20, "0x597AF0", OnFailure::GoesOn, "Zones : bascules de zone notees (0x997AF0).",
     "Zones : REFUS du releve 0x597AF0."},
    // Row 21 logs its own success line: both sites placed, or only the first.
    {21, "0x5FF597", OnFailure::GoesOn, nullptr, "Flow haut : REFUS de l'accroche 0x9FF597."},
    {22, "0x7F1690", OnFailure::GoesOn, "Rendu : retrait robuste de la pile des objets de rendu (0xBF1690).",
     "Rendu : REFUS du relais 0xBF1690 (octets differents)."},
    {23, "0x5FBEDD", OnFailure::GoesOn,
     "Home (cour) : casses en attente verifiees (objet dans le tableau de la scene, 0x9FBEDD).",
     "Home (cour) : REFUS de l'accroche 0x9FBEDD."},
    {24, "0x323960", OnFailure::GoesOn, "Sequences : lancements notes (0x723960).",
     "Sequences : REFUS du releve 0x323960."},
    {25, "0x366100", OnFailure::GoesOn,
     "Demandes : traitement des demandes de cinematique differe dans les images predites (Fuel).",
     "Demandes : REFUS de l accroche 0x366100."},
    {26, "0x3241B3", OnFailure::GoesOn,
     "Sequences : fin de script differee dans les images provisoires (0x7241B3, PredictionSequences).",
     "Sequences : REFUS de l accroche 0x3241B3."},
    {27, "0x7667C0", OnFailure::GoesOn, "Tas : doubles liberations ignorees (allocateur 0xB667C0).",
     "Tas : REFUS de l accroche 0x7667C0."},
    {28, "0x3F7E97", OnFailure::Refuse, nullptr, "REFUS : appel du netcode (0x3F7E97) : code different."},
    {29, "0x528594", OnFailure::GoesOn,
     "Spectateurs : bascule de zone recue corrigee si le spectateur a deja change de zone.",
     "Spectateurs : REFUS de l'accroche 0x528594 (zone recue)."},
    {30, "0x52612F", OnFailure::GoesOn, "Spectateurs : zone du stage envoyee seulement sur image confirmee.",
     "Spectateurs : REFUS de l'accroche 0x52612F (zone du stage)."},
    {31, "0x30D4E6", OnFailure::SkipNext, nullptr,
     "Spectateurs : REFUS de l'accroche 0x30D4E6 (ecriture du flux des spectateurs) : flux du jeu garde."},
    {32, "0x3F4D48", OnFailure::GoesOn,
     "Spectateurs : flux envoye depuis les images confirmees, dans l'ordre (lab173b).",
     "Spectateurs : REFUS de l'accroche 0x3F4D48 (flux des spectateurs)."},
};

const HookRow* FindHookRow(uint8_t row) {
  // Rows are numbered from 1; row 0 or any row past kHookRows has no entry.
  if (row == 0 || row > kHookRows) return nullptr;
  return &kHookTable[row - 1];
}

RowDecision DecideRow(const HookRow& row, bool installed) {
  // The success line may be null for rows that log their own lines.
  if (installed) return {RowOutcome::Next, row.successLine};
  switch (row.onFailure) {
    case OnFailure::Refuse:
      return {RowOutcome::Refuse, row.failureLine};
    case OnFailure::SkipNext:
      return {RowOutcome::SkipNext, row.failureLine};
    case OnFailure::Silent:
      return {RowOutcome::Next, nullptr};
    case OnFailure::GoesOn:
      break;
  }
  // GoesOn rows continue after logging their failure line.
  return {RowOutcome::Next, row.failureLine};
}

std::span<const RowInstaller> BuiltRows() { return kBuilt; }

bool RunHookTable(std::span<const RowInstaller> installers, uintptr_t base) {
  uint8_t skipped = 0;
  for (const RowInstaller& installer : installers) {
    // Set after a SkipNext, skipped holds only the next row number. If row 31 fails, row 32's
    // installer never runs and logs nothing.
    if (installer.row == skipped) continue;
    const HookRow* row = FindHookRow(installer.row);
    // A row without an entry is passed over without running its installer.
    if (row == nullptr) continue;
    const RowDecision decision = DecideRow(*row, installer.install(base));
    if (decision.line != nullptr) LogLine(decision.line, false);
    // A refusal returns at once; rows installed earlier stay in place and later rows are not run.
    if (decision.outcome == RowOutcome::Refuse) return false;
    if (decision.outcome == RowOutcome::SkipNext) skipped = static_cast<uint8_t>(installer.row + 1);
  }
  return true;
}

bool CheckCheckpointSites(uintptr_t base) {
  // Built once, on the first call.
  static const std::vector<ExpectedBytes> kSites = {
      {0x337A10, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}},
      {0x3F6857, {0xE8, 0xB4, 0x11, 0xF4, 0xFF}},
      {0xC64D0, {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1}},
      {0x59EC00, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68}},
      {0x59ED20, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68}},
      {0x7CBB80, {0x55, 0x8B, 0xEC, 0x83, 0xC1, 0x04, 0x8B, 0x01, 0x8B, 0x40, 0x14, 0x5D, 0xFF, 0xE0}},
  };
  return AllAt(base, kSites);
}

bool CheckZoneSites(uintptr_t base) {
  // The zone variable's absolute address in the running image; it is spliced into the expected
  // bytes, so they only match at this base.
  const uintptr_t zone = base + kGameStageScenePtr;
  std::vector<ExpectedBytes> sites = {
      {0x5964C0, {0xA1}},                                            // mov eax, [zone]; mov eax, [eax+0C]
      {0x597AF0, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x8B, 0x0D}},  // ...; mov ecx, [zone]; push eax
      {0x597B10, {0x8B, 0x0D}},                                      // mov ecx, [zone]; jmp
      {0x597940, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x83, 0xEC, 0x10, 0x56, 0x8B, 0xF1}},
  };
  // The address goes after the first opcode byte, followed by the site's remaining bytes.
  AppendAddress(sites[0].bytes, zone);
  sites[0].bytes.insert(sites[0].bytes.end(), {0x8B, 0x40, 0x0C});
  AppendAddress(sites[1].bytes, zone);
  sites[1].bytes.push_back(0x50);
  AppendAddress(sites[2].bytes, zone);
  sites[2].bytes.push_back(0xE9);
  // Published as 1 or 0 for other code to read.
  ZoneSitesKnown = AllAt(base, sites) ? 1 : 0;
  return ZoneSitesKnown != 0;
}

}  // namespace vesk::rollback
