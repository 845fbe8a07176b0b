/*
 * Runs the DangerZone part on its own thread. It reads the profile from the ini file, checks the
 * executable digest, the pack's files and the host image, then waits for the host to fill its
 * controller table. It then plans and commits the memory writes that make the profile's host stage
 * load Danger Zone. PlanDangerZone only reads memory, checks the stock state and records each
 * field's current bytes beside its replacement. CommitDangerZone writes them in one transaction,
 * and the group list kept parallel to the records picks the refusal line for a failing field. Each
 * refusal is logged and ends the part.
 */
#include "maps/danger_zone/danger_zone.h"

#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "common/test_seams.h"
#include "maps/danger_zone/host_entries.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/host_tables.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/payload.h"

namespace TarnMaps::DangerZone {
namespace {

// These lines go to the part's log as written. Every line that stops the part begins with REFUS.
constexpr char kFirstLine[] = "=== Essai Danger Zone : aucune archive du jeu n est modifiee. ===";
constexpr char kDisabled[] = "Desactive par configuration (Profile=0).";
constexpr char kExeDigestSkipped[] =
    "Empreinte de game.exe non enregistree : comparaison sautee, version reconnue par l'image PE et les tables "
    "attendues.";
constexpr char kExeDiffers[] = "REFUS: empreinte de game.exe differente.";
constexpr char kFileDiffers[] = "REFUS: fichier absent ou different -> ";
constexpr char kFilesVerified[] = "Fichiers externes verifies (taille et empreinte).";
constexpr char kImageDiffers[] = "REFUS: image PE differente.";
constexpr char kControllerIncompatible[] = "REFUS: controleur non nul incompatible au demarrage.";
constexpr char kControllersConfirmed[] = "Initialisation des controleurs confirmee avant activation.";
constexpr char kControllersMissing[] = "REFUS: initialisation des controleurs absente apres 25 secondes.";
constexpr char kResourcesDiffer[] = "REFUS: les entrees ASSET/FLAG d origine ne correspondent pas.";
constexpr char kRowsDiffer[] = "REFUS: les lignes de la table des stages ne correspondent pas.";
constexpr char kAssetWriteFailed[] = "REFUS: ecriture ASSET/FLAG impossible.";
constexpr char kRowWriteFailed[] = "REFUS: ecriture de la ligne de stage impossible.";
constexpr char kControllerWriteFailed[] = "REFUS: ecriture de la table des controleurs impossible.";

// Ini profile numbers run 1..8 and map to table indices 0..7. For example, profile 7 is index 6.
constexpr int kFirstProfile = 1;
constexpr int kLastProfile = 8;

using Record = PatchRecord<kCrimsonRecordWidth>;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // snprintf truncates a longer result to 511 characters plus the terminator, so the returned
  // string never exceeds that.
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

// Reads the first 13 words of a stage row; zeros when it cannot be read.
StageRow ReadRow(uintptr_t hostBase, uint32_t stage) {
  StageRow row{};
  // A failed read may have filled part of the row, so the whole row is zeroed. The comparisons
  // then see all zeros rather than mixed bytes.
  if (!ReadHostBytes(hostBase + StageRowAt(stage), row.data(), kRowBytes)) row.fill(0);
  return row;
}

// Returns true only when the resource has a part table row and the host's entry is still free with
// that row's type, stored name and flags. An id with no row refuses.
bool ResourceStock(uintptr_t hostBase, const ResourcePair& pair) {
  const DangerZoneResource* resource = ResourceRow(pair.resourceId);
  if (resource == nullptr) return false;
  HostResource found;
  return ReadResource(hostBase, pair.resourceId, &found) &&
         ResourceIsFree(found, resource->type, resource->storedName, resource->flags);
}

// Records the target's current bytes so the transaction can restore them. The record and its group
// are pushed together, which keeps records and groups the same length, as CommitDangerZone
// requires.
bool AddRecord(DangerZonePlan* plan, WriteGroup group, uintptr_t target, const void* replacement, uint32_t length) {
  Record record;
  if (!RecordOverCurrentBytes(target, replacement, length, &record)) return false;
  plan->records.push_back(record);
  plan->groups.push_back(group);
  return true;
}

// Points the resource's asset entry at the pack file's path and at the shared link text, keeping
// the entry's own type and word, and sets its flag entry to the file's size. Both pointers must
// narrow to host-sized words, or the pair fails. Callers pass only pairs whose fileIndex is not
// kNoFile.
bool AddResourceRecords(uintptr_t hostBase, const ResourcePair& pair, DangerZonePlan* plan) {
  const DangerZoneFile& file = HostData().files[static_cast<size_t>(pair.fileIndex)];
  HostResource entry;
  uint32_t path = 0;
  uint32_t link = 0;
  if (!ReadResource(hostBase, pair.resourceId, &entry) ||
      !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(file.path), &path) ||
      !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(kPayloadLinkText), &link))
    return false;
  const AssetWords asset = {path, entry.asset.type, link, entry.asset.word};
  const FlagWords size = {file.size, 0};
  return AddRecord(plan, WriteGroup::AssetFlag, hostBase + AssetEntryAt(pair.resourceId), &asset, sizeof asset) &&
         AddRecord(plan, WriteGroup::AssetFlag, hostBase + FlagEntryAt(pair.resourceId), &size, sizeof size);
}

// Maps the failing record's group to its refusal line. The trailing return covers values outside
// the enum.
const char* GroupRefusal(WriteGroup group) {
  switch (group) {
    case WriteGroup::AssetFlag:
      return kAssetWriteFailed;
    case WriteGroup::StageRow:
      return kRowWriteFailed;
    case WriteGroup::Controller:
      return kControllerWriteFailed;
  }
  return kAssetWriteFailed;
}

// With no recorded digest, the comparison is skipped and logged, leaving the PE image check in
// RunDangerZone to recognise the version. Otherwise the executable is checked against the digest
// with a size of 0.
bool ExecutableAccepted(const std::string& exePath, const PartLog& log) {
  const char* digest = HostData().supportedExeDigest;
  if (digest == nullptr || digest[0] == '\0') {
    log(kExeDigestSkipped);
    return true;
  }
  if (VerifyPayloadFile(exePath.c_str(), 0, digest)) return true;
  log(kExeDiffers);
  return false;
}

// Checks each file the profile names, in pair order, against its recorded size and digest. It
// stops at the first mismatch and logs that file's full path.
bool FilesAccepted(const std::string& gameFolder, const DangerZoneProfile& profile, const PartLog& log) {
  for (size_t index : ProfileFiles(profile)) {
    const DangerZoneFile& file = HostData().files[index];
    const std::string path = gameFolder + file.path;
    if (!VerifyPayloadFile(path.c_str(), file.size, file.digest)) {
      log((kFileDiffers + path).c_str());
      return false;
    }
  }
  log(kFilesVerified);
  return true;
}

// Reads the controller entries of the profile's host stage and of kDangerZoneStage.
ControllerState ReadControllers(uintptr_t hostBase, const DangerZoneProfile& profile) {
  uint32_t hostEntry = 0;
  uint32_t dangerZoneEntry = 0;
  // An entry that cannot be read counts as not filled yet.
  if (!ReadHostBytes(hostBase + ControllerAt(profile.hostStage), &hostEntry, sizeof hostEntry)) hostEntry = 0;
  if (!ReadHostBytes(hostBase + ControllerAt(kDangerZoneStage), &dangerZoneEntry, sizeof dangerZoneEntry))
    dangerZoneEntry = 0;
  // Each entry is judged against the host value at its stock controller offset.
  return ControllersState(hostEntry, dangerZoneEntry, HostValue(hostBase, profile.controllerOffset),
                          HostValue(hostBase, kDangerZoneController));
}

// Polls every kControllerStepMs until the state leaves Waiting or the scaled bound has passed. The
// last state read is returned, so a timeout yields Waiting.
ControllerState WaitForControllers(uintptr_t hostBase, const DangerZoneProfile& profile) {
  const ULONGLONG start = GetTickCount64();
  const ULONGLONG bound = vesk::ScaledWait(kControllerWaitMs);
  for (;;) {
    const ControllerState state = ReadControllers(hostBase, profile);
    if (state != ControllerState::Waiting || GetTickCount64() - start >= bound) return state;
    vesk::Attendre(kControllerStepMs);
  }
}

bool ControllersAccepted(uintptr_t hostBase, const DangerZoneProfile& profile, const PartLog& log) {
  switch (WaitForControllers(hostBase, profile)) {
    case ControllerState::Ready:
      log(kControllersConfirmed);
      return true;
    case ControllerState::Incompatible:
      log(kControllerIncompatible);
      return false;
    case ControllerState::Waiting:
      break;
  }
  // Reached only on Waiting: the host did not fill both entries within the bound.
  log(kControllersMissing);
  return false;
}

}  // namespace

// For example, 1 gives 0 and 8 gives 7. Values 0, 9 and any negative value give nothing, which
// turns the part off.
std::optional<size_t> ProfileIndex(int profile) {
  if (profile < kFirstProfile || profile > kLastProfile) return std::nullopt;
  return static_cast<size_t>(profile - kFirstProfile);
}

std::vector<size_t> ProfileFiles(const DangerZoneProfile& profile) {
  std::vector<size_t> files;
  for (const ResourcePair& pair : profile.pairs) {
    // A negative fileIndex, or one at or past kFileCount, names no file and is left out.
    if (pair.fileIndex >= 0 && static_cast<size_t>(pair.fileIndex) < kFileCount) files.push_back(pair.fileIndex);
  }
  return files;
}

// Incompatible wins over Ready. For example, with hostEntry 0 and dangerZoneEntry equal to its
// expected value, the result is Waiting. Any non-zero entry that differs from its expected value
// gives Incompatible, whatever the other entry holds.
ControllerState ControllersState(uint32_t hostEntry, uint32_t dangerZoneEntry, uint32_t hostExpected,
                                 uint32_t dangerZoneExpected) {
  if ((hostEntry != 0 && hostEntry != hostExpected) || (dangerZoneEntry != 0 && dangerZoneEntry != dangerZoneExpected))
    return ControllerState::Incompatible;
  if (hostEntry == hostExpected && dangerZoneEntry == dangerZoneExpected) return ControllerState::Ready;
  return ControllerState::Waiting;
}

std::optional<DangerZonePlan> PlanDangerZone(uintptr_t hostBase, size_t profileIndex, const PartLog& log) {
  // An out-of-range index plans nothing and logs nothing.
  if (profileIndex >= kProfileCount) return std::nullopt;
  const DangerZoneProfile& profile = DangerZoneProfiles[profileIndex];
  // Every pair that names a file must still find its resource free before anything is recorded.
  for (const ResourcePair& pair : profile.pairs) {
    if (pair.fileIndex == kNoFile) continue;
    if (!ResourceStock(hostBase, pair)) {
      log(kResourcesDiffer);
      return std::nullopt;
    }
  }
  // The host stage's row and kDangerZoneStage's row must both match their stock rows exactly.
  if (ReadRow(hostBase, profile.hostStage) != profile.stockRow ||
      ReadRow(hostBase, kDangerZoneStage) != kDangerZoneStockRow) {
    log(kRowsDiffer);
    return std::nullopt;
  }
  uint32_t hostEntry = 0;
  uint32_t dangerZoneEntry = 0;
  // Read results are not checked here. The entries start at 0, and the comparison below refuses
  // unless what they hold equals the expected controllers.
  ReadHostBytes(hostBase + ControllerAt(profile.hostStage), &hostEntry, sizeof hostEntry);
  ReadHostBytes(hostBase + ControllerAt(kDangerZoneStage), &dangerZoneEntry, sizeof dangerZoneEntry);
  if (hostEntry != HostValue(hostBase, profile.controllerOffset) ||
      dangerZoneEntry != HostValue(hostBase, kDangerZoneController)) {
    log(Format("REFUS: table des controleurs inattendue (%08lX / %08lX).", static_cast<unsigned long>(hostEntry),
               static_cast<unsigned long>(dangerZoneEntry))
            .c_str());
    return std::nullopt;
  }

  // Records follow write order: each pair's asset entry, then its flag entry, then the host
  // stage's row, then its controller entry.
  DangerZonePlan plan;
  for (const ResourcePair& pair : profile.pairs) {
    if (pair.fileIndex == kNoFile) continue;
    if (!AddResourceRecords(hostBase, pair, &plan)) {
      log(kAssetWriteFailed);
      return std::nullopt;
    }
  }
  if (!AddRecord(&plan, WriteGroup::StageRow, hostBase + StageRowAt(profile.hostStage), profile.writtenRow.data(),
                 kRowBytes)) {
    log(kRowWriteFailed);
    return std::nullopt;
  }
  // dangerZoneEntry was just shown to equal the Danger Zone controller, so the host stage's entry
  // is set to that controller.
  if (!AddRecord(&plan, WriteGroup::Controller, hostBase + ControllerAt(profile.hostStage), &dangerZoneEntry,
                 sizeof dangerZoneEntry)) {
    log(kControllerWriteFailed);
    return std::nullopt;
  }
  return plan;
}

bool CommitDangerZone(const DangerZonePlan& plan, size_t profileIndex, const PartLog& log) {
  // A plan whose two lists differ in length is rejected before any write, because groups is
  // indexed by the failing record's index.
  if (profileIndex >= kProfileCount || plan.records.size() != plan.groups.size()) return false;
  const PatchOutcome outcome = ApplyPatchTransaction<kCrimsonRecordWidth>(plan.records);
  if (!outcome.applied) {
    // A failedIndex outside groups falls back to the asset refusal line.
    log(outcome.failedIndex < plan.groups.size() ? GroupRefusal(plan.groups[outcome.failedIndex]) : kAssetWriteFailed);
    return false;
  }
  // On success, logs each pair that names a file with its resource id, file path and size.
  for (const ResourcePair& pair : DangerZoneProfiles[profileIndex].pairs) {
    if (pair.fileIndex == kNoFile) continue;
    const DangerZoneFile& file = HostData().files[static_cast<size_t>(pair.fileIndex)];
    log(Format("  ressource %u -> %s (%lu o)", static_cast<unsigned>(pair.resourceId), file.path,
               static_cast<unsigned long>(file.size))
            .c_str());
  }
  return true;
}

bool ApplyDangerZone(uintptr_t hostBase, size_t profileIndex, const PartLog& log) {
  const std::optional<DangerZonePlan> plan = PlanDangerZone(hostBase, profileIndex, log);
  return plan && CommitDangerZone(*plan, profileIndex, log);
}

void StartDangerZone() { StartPartThread(&DangerZoneMain); }

DWORD WINAPI DangerZoneMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part.
  try {
    char exePath[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, exePath, MAX_PATH);
    // A result of MAX_PATH means the path was truncated, so the part stops without logging.
    if (length == 0 || length >= MAX_PATH) return 0;
    const std::optional<std::string> folder = GameFolderOf(exePath);
    if (folder) RunDangerZone(*folder, exePath);
  } catch (...) {
  }
  return 0;
}

bool RunDangerZone(const std::string& gameFolder, const std::string& exePath) {
  const PartLog log = PartLog::Open(gameFolder, kDangerZoneLog);
  log(kFirstLine);
  const std::string settings = PartSettingsPath(gameFolder, kDangerZoneIni);
  // kProfileDefault is passed as the value for an absent key. A value outside 1..8 disables the
  // part.
  const std::optional<size_t> index =
      ProfileIndex(IniInt(kProfileSection, kProfileKey, kProfileDefault, settings.c_str()));
  if (!index) {
    log(kDisabled);
    return false;
  }
  const DangerZoneProfile& profile = DangerZoneProfiles[*index];
  // Logs the 1-based profile number; for example, index 6 is logged as profile 7.
  log(Format("Profil %u : %s", static_cast<unsigned>(*index + kFirstProfile), profile.description).c_str());

  // Every file is checked before the host's memory is read.
  if (!ExecutableAccepted(exePath, log) || !FilesAccepted(gameFolder, profile, log)) return false;

  // The host executable's module handle serves as the base that every host offset is added to.
  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  if (!HostImageSupported(hostBase)) {
    log(kImageDiffers);
    return false;
  }
  // The controllers are awaited before planning, because PlanDangerZone refuses unless both
  // entries already hold their stock controllers.
  if (!ControllersAccepted(hostBase, profile, log)) return false;
  if (!ApplyDangerZone(hostBase, *index, log)) return false;
  // The final line names the host stage that now loads Danger Zone.
  log(Format("APPLIQUE. Choisir le stage %u dans le jeu : il chargera Danger Zone.",
             static_cast<unsigned>(profile.hostStage))
          .c_str());
  return true;
}

}  // namespace TarnMaps::DangerZone
