// The per-frame choice of the console audio, the ambience steps it starts, and the two
// hook points the install fills: the shared fall-row function and the interface check.
#include "maps/extra_stages/audio/console_audio.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/audio/donor_host.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

using namespace donor;
using QueryFn = bool(VESK_CDECL*)();
using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t a, uintptr_t b);
// The two flag bytes travel as the stack words cdecl gives them.
using NodeSoundAtFn = void(VESK_CDECL*)(uint32_t event, uint32_t node, uint32_t position, uint32_t a, uint32_t b);

// Entry i is AudioProfile i: ProfileOf and ProfileForStage convert between index and enum, so the
// order must follow the enum.
constexpr ConsoleAudioProfile kProfiles[kAudioProfiles] = {
    {"Titan", 49, 28, 44, 28, 23, StageTable::ConsoleTitanSounds, StageTable::ConsoleTitanBlob, 506,
     StageTable::ConsoleTitanOffsets, StageTable::ConsoleTitanRow, StageTable::ConsoleTitanPositions, 10,
     EsKey::Gimmicks_TITAN_Sounds},
    {"Azuchi1", 47, 23, 13, 9, 7, StageTable::ConsoleAzuchi1Sounds, StageTable::ConsoleAzuchi1Blob, 141,
     StageTable::ConsoleAzuchi1Offsets, StageTable::ConsoleAzuchi1Row, std::nullopt, 0, EsKey::Gimmicks_AZUCHI1_Sounds},
    {"Fireworks", 46, 18, 62, 36, 21, StageTable::ConsoleFireworksSounds, StageTable::ConsoleFireworksBlob, 844,
     StageTable::ConsoleFireworksOffsets, StageTable::ConsoleFireworksRow, StageTable::ConsoleFireworksPositions, 15,
     EsKey::Gimmicks_FIREWORKS_Sounds},
    {"Azuchi2", 48, 32, 25, 18, 12, StageTable::ConsoleAzuchi2Sounds, StageTable::ConsoleAzuchi2Blob, 373,
     StageTable::ConsoleAzuchi2Offsets, StageTable::ConsoleAzuchi2Row, StageTable::ConsoleAzuchi2Positions, 2,
     EsKey::Gimmicks_AZUCHI2_Sounds},
};

// The fixed rows fit the tables they name and the donor state that holds them.
constexpr bool ProfilesFit() {
  // Run by the static_assert below, so a table whose size disagrees with its profile's counts
  // stops the build; for example, the offsets table must hold two bytes per cue.
  for (const ConsoleAudioProfile& profile : kProfiles) {
    const auto size = [](StageTable table) { return kExtraStagesTables[static_cast<size_t>(table)].size; };
    if (size(profile.sounds) != kProfileSoundBytes * profile.soundCount || size(profile.blob) != profile.blobSize ||
        size(profile.offsets) != 2 * profile.cueCount || size(profile.row) != profile.rowCount ||
        profile.soundCount > kMaxProfileSounds || profile.cueCount > kMaxProfileCues ||
        profile.blobSize > kMaxProfileBlob || profile.rowCount > kRowWords) {
      return false;
    }
    // Only profiles with a positions table check it; Azuchi1 has none and a count of 0.
    if (profile.positions && size(*profile.positions) != kPositionRecordBytes * profile.positionCount) return false;
  }
  return true;
}
static_assert(ProfilesFit());

constexpr uint32_t kFireworksAmbientRows = 10;
constexpr uint32_t kAmbienceFlagAt = 508;  // u32 of row 18 that must be 0
constexpr uint32_t kAmbiencePairAt = 528;  // the last word of row 18
constexpr uint32_t kAmbienceCurrentAt = 16;
constexpr uint32_t kAmbienceNoRowWord = 0xFFFFFFFF;

// The AZUCHI2 roof host's words (Ps4Host +0x170 .. +0x17C): its level, and the bits of
// what it started once.
constexpr uint32_t kAzuchi2LevelAt = 0x170;
constexpr uint32_t kAzuchi2Roof = 1;
constexpr uint32_t kAzuchi2StartedAt = 0x17C;
constexpr uint8_t kAmbienceStarted = 1u << 1;
// A resource stage byte of 0xFF means there is no audio group, and the AZUCHI2 ambience is not
// started.
constexpr uint8_t kNoAudioGroup = 0xFF;
constexpr uint32_t kTorchFireEvent = 0x40200001;
constexpr uint32_t kTorchFireNodes[] = {326, 336, 346, 356, 366, 367, 368, 369};

// Entries lie 88 bytes apart and the index byte runs 0 to 7; index 3, for example, reads the entry
// 264 bytes into the table.
constexpr uint32_t kFallRowEntryBytes = 88;
constexpr uint32_t kFallRowIndexMax = 7;
constexpr uint32_t kFallRowKindA = 2;
constexpr uint32_t kFallRowKindB = 0x42;
constexpr uint8_t kFallRowKind = 6;
constexpr uint32_t kFallRowSoundAt = 0x40;
constexpr uint16_t kNoSound = 65535;

// One host per profile, set by SetConsoleAudioHost and cleared by ForgetConsoleAudioHost; zero
// means none.
uint32_t g_hosts[kAudioProfiles] = {};
// ConsoleAudioSlotCheck sets a flag to 1 to keep that profile's sounds off; in this file only
// ResetConsoleAudioForTest clears it.
uint8_t g_kindOff[kAudioProfiles] = {};
// Holds the stage last seen, so the candidate line is logged once per stage change.
uint32_t g_lastStage = kNoStageId;
std::optional<AmbienceLayout> g_ambienceLayout = kRecordedAmbienceLayout;

bool Tagged(uint32_t host) {
  return host != 0 && Word(vesk::HostPointer(host) + offsetof(Ps4Host, tag)) == kPs4HostTag;
}

// Gives back the slots held by the Azuchi2 or Titan owner before the generic donor takes over.
void GiveBackOtherOwners() {
  if (DonorOwnerNow() == DonorOwner::Azuchi2) {
    RestoreAzuchi2SoundSlots();
  } else if (DonorOwnerNow() == DonorOwner::Titan) {
    RestoreTitanSoundSlots();
  }
}

}  // namespace

void PlayNodeSoundAt(uint32_t event, uintptr_t node, uint32_t position, uint8_t a, uint8_t b) {
  vesk::HostFunction<NodeSoundAtFn>(At(GameNodeSoundAt))(event, static_cast<uint32_t>(node), position, a, b);
}

const ConsoleAudioProfile& ProfileOf(AudioProfile profile) { return kProfiles[static_cast<size_t>(profile)]; }

std::optional<AudioProfile> ProfileForStage(uint32_t stageId) {
  for (size_t i = 0; i < kAudioProfiles; ++i) {
    if (kProfiles[i].stageId == stageId) return static_cast<AudioProfile>(i);
  }
  return std::nullopt;
}

bool ProfileSoundsOn(AudioProfile profile) {
  // False when the slot check disabled the profile for the map or when its gimmick switch is off.
  return g_kindOff[static_cast<size_t>(profile)] == 0 && GimmickSwitch(ProfileOf(profile).soundSwitch);
}

void SetConsoleAudioHost(AudioProfile profile, uint32_t host) { g_hosts[static_cast<size_t>(profile)] = host; }
uint32_t ConsoleAudioHost(AudioProfile profile) { return g_hosts[static_cast<size_t>(profile)]; }

void ForgetConsoleAudioHost(uint32_t host) {
  // Every profile slot holding host is cleared, and a Titan donor still pending on that host is
  // dropped.
  if (host == 0) return;
  for (uint32_t& word : g_hosts) {
    if (word == host) word = 0;
  }
  if (TitanDonor().pending == host) TitanDonor().pending = 0;
}

void SelectConsoleAudio() {
  if (!GimmickSwitch(EsKey::Gimmicks_Console_Audio)) return;
  const uint32_t stage = CurrentStage();
  const std::optional<AudioProfile> profile = ProfileForStage(stage);
  const GenericDonorState& generic = GenericDonor();
  // The generic donor is given back when this stage has no profile, when the donor's profile has
  // its sounds off, or when the donor serves another profile.
  if (generic.installed && (!profile || !ProfileSoundsOn(generic.profile) || generic.profile != *profile)) {
    RestoreDonorSounds(generic.host);
  }
  if (!profile || !ProfileSoundsOn(*profile)) {
    // Recording the stage here means that a later return to a profiled stage logs again.
    g_lastStage = stage;
    return;
  }
  const uint32_t host = ConsoleAudioHost(*profile);
  // Returning before g_lastStage changes keeps the log line due until the host is tagged.
  if (!Tagged(host)) return;
  GiveBackOtherOwners();
  if (!generic.installed) {
    // A null refusal means the install went through. After a refusal the next call tries again,
    // but the line is logged only when the stage differs from the last one.
    const char* refusal = InstallDonorSounds(*profile, host);
    if (stage != g_lastStage) {
      EsLogf("%s audio candidate: %s.", ProfileOf(*profile).name,
             refusal != nullptr ? refusal : "original stage sound chain active");
    }
    g_lastStage = stage;
    if (refusal != nullptr) return;
  }
  // Runs on every call once the donor is installed; each ambience step checks its own installed or
  // started state and does nothing the second time.
  BindConsoleRecords(host, static_cast<uint32_t>(*profile));
  if (*profile == AudioProfile::Fireworks) InstallFireworksAmbience(host);
  if (*profile == AudioProfile::Azuchi2) StartAzuchi2Ambience(host);
}

void InstallFireworksAmbience(uint32_t host) {
  AmbienceState& ambience = GenericDonorForUpdate().ambience;
  if (!ConsoleChainActive(host, AudioProfile::Fireworks) || ambience.installed || !g_ambienceLayout) return;
  const uint32_t object = Word(At(GameAmbiencePtr));
  if (object == 0) return;
  const uintptr_t objectAt = vesk::HostPointer(object);
  const uint32_t rows = Word(objectAt + g_ambienceLayout->rowsAt);
  const uint32_t count = Word(objectAt + g_ambienceLayout->countAt);
  // A null rows pointer, or a row count outside kAmbienceRowsMin..kAmbienceRowsMax, leaves the
  // host as it is.
  if (rows == 0 || count < kAmbienceRowsMin || count > kAmbienceRowsMax) return;
  if (Word(vesk::HostPointer(rows) + kAmbienceFlagAt) != 0) return;
  // A failed copy returns before any host word is written, so nothing needs undoing.
  if (!vesk::GuardedRead(ambience.rows, rows, kAmbienceRowBytes * count)) return;
  ambience.pair[0] = HostWord(TableBytes(StageTable::FireworksAmbientSoundRows).data());
  ambience.pair[1] = kFireworksAmbientRows;
  const uint32_t pair = HostWord(ambience.pair);
  // A pointer to the pair {FIREWORKS table address, 10} goes into byte 528 of the copy only; the
  // host's own rows stay unchanged.
  std::memcpy(ambience.rows + kAmbiencePairAt, &pair, sizeof pair);
  ambience.object = object;
  ambience.savedRows = rows;
  PutWord(objectAt + g_ambienceLayout->rowsAt, HostWord(ambience.rows));
  // The object now points at the copy, and its current row word is set to all ones, meaning no
  // row.
  PutWord(objectAt + kAmbienceCurrentAt, kAmbienceNoRowWord);
  // Set last, so an early return leaves it false and a later call tries again.
  ambience.installed = true;
  EsLog("FIREWORKS ambience: ten original PS4 cue/gain rows installed.");
}

void StartAzuchi2Ambience(uint32_t host) {
  const Azuchi2SoundSet& soundSet = Azuchi2Sounds();
  // With console audio on, the console chain test decides; otherwise the AZUCHI2 sound set must be
  // installed for this very host.
  const bool chain = GimmickSwitch(EsKey::Gimmicks_Console_Audio)
                         ? ConsoleChainActive(host, AudioProfile::Azuchi2)
                         : soundSet.installed && host != 0 && soundSet.host == host;
  if (!chain) return;
  const uintptr_t at = vesk::HostPointer(host);
  const uint8_t started = Byte(at + kAzuchi2StartedAt);
  // Starts only at the roof level, once per host, and only when an audio group is set.
  if (Word(at + kAzuchi2LevelAt) != kAzuchi2Roof || (started & kAmbienceStarted) != 0 ||
      Byte(at + offsetof(Ps4Host, resourceStageId)) == kNoAudioGroup) {
    return;
  }
  // The host's ambience query must answer true before any torch sound starts.
  if (!vesk::HostFunction<QueryFn>(At(GameAmbienceQuery))()) return;
  for (uint32_t index : kTorchFireNodes) {
    if (const uintptr_t node = NodeAt(at, index); node != 0) {
      vesk::HostFunction<NodeSoundFn>(At(GameNodeSound))(kTorchFireEvent, node, 1, 0);
    }
  }
  const uint8_t now = started | kAmbienceStarted;
  // The started bit is added to the byte read above and its other bits are kept, so the next call
  // returns early.
  vesk::GuardedWrite(at + kAzuchi2StartedAt, &now, sizeof now);
}

std::optional<AmbienceLayout> AmbienceLayoutNow() { return g_ambienceLayout; }
void SetAmbienceLayoutForTest(std::optional<AmbienceLayout> layout) {
  // An empty argument restores the recorded layout instead of clearing it.
  g_ambienceLayout = layout ? layout : kRecordedAmbienceLayout;
}

bool HostFallRowAnswer(uint16_t sound) {
  // Answers from the host's fall-row table. An index above 7 gives false. An entry with neither
  // kind byte (+2, +0x42) equal to 6 matches only 65535. Otherwise the sound must equal the u16 at
  // +0x40. Index 2 reads table+176.
  const uint8_t index = Byte(At(GameWallSoundIndex));
  if (index > kFallRowIndexMax) return false;
  const uintptr_t entry = At(GameFallRowEntries) + kFallRowEntryBytes * index;
  if (Byte(entry + kFallRowKindA) != kFallRowKind && Byte(entry + kFallRowKindB) != kFallRowKind) {
    return sound == kNoSound;
  }
  return sound == U16(entry + kFallRowSoundAt);
}

bool SharedFallRowHook(uint16_t sound) {
  const GenericDonorState& generic = GenericDonor();
  const bool azuchi = generic.profile == AudioProfile::Azuchi1 || generic.profile == AudioProfile::Azuchi2;
  // While an AZUCHI donor with shared rows is installed, kSharedFallSound is answered true before
  // the host table is asked.
  if (generic.installed && generic.sharedRowCount != 0 && azuchi && sound == kSharedFallSound) return true;
  return HostFallRowAnswer(sound);
}

void ConsoleAudioSlotCheck(StageInterfaceCopy& copy, uint32_t nativeTable, uint32_t slotCount, uint32_t kind) {
  // Kinds from Azuchi2's value upward are left alone; kind is used directly as the profile index.
  if (kind >= static_cast<uint32_t>(AudioProfile::Azuchi2)) return;
  const auto profile = static_cast<AudioProfile>(kind);
  if (!GimmickSwitch(EsKey::Gimmicks_Console_Audio) || !ProfileSoundsOn(profile)) return;
  uint32_t native = 0;
  // The copy's slot is pointed at the console container only when the native table has the
  // container slot and that slot holds the common native.
  if (slotCount > kContainerSlot &&
      vesk::GuardedReadU32(vesk::HostPointer(nativeTable) + 4 * kContainerSlot, &native) &&
      native == static_cast<uint32_t>(At(kCommonNative))) {
    copy.slots[kContainerSlot] = static_cast<uint32_t>(At(kContainerConsole));
    return;
  }
  // Otherwise the profile's switch is turned off and its g_kindOff flag is set, so ProfileSoundsOn
  // stays false for that profile.
  TurnGimmickSwitchOff(ProfileOf(profile).soundSwitch);
  g_kindOff[kind] = 1;
  EsLog("Console audio candidate disabled for one map: native container interface differs.");
}

void ResetConsoleAudioForTest() {
  // Clears every per-profile host and off flag, and returns the donor states and the owner to
  // their empty start.
  std::fill(std::begin(g_hosts), std::end(g_hosts), 0u);
  std::fill(std::begin(g_kindOff), std::end(g_kindOff), uint8_t{0});
  g_lastStage = kNoStageId;
  TitanDonor() = {};
  Azuchi2Sounds() = {};
  GenericDonorForUpdate() = {};
  SetDonorOwner(DonorOwner::Free);
}

}  // namespace TarnMaps::ExtraStages
