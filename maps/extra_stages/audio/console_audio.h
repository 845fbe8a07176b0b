// Console-stage sounds through the host's one set of borrowed sound slots: the slots
// the Crimson stages use (bank record, cues from 6415, sounds from 12123) are pointed at
// a console stage's own bank and filled with its cues and sounds while it plays, and
// put back byte for byte when another stage plays or the host is torn down.
//
// Three owners can hold the slots, never two at once (the owner byte): the TITAN donor,
// the AZUCHI2 sound set and the generic console donor. Everything here runs on the
// host's game thread, without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/host/host_places.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"

namespace TarnMaps::ExtraStages {

// ---- host sound data and functions (host offsets)

inline constexpr uint32_t GameSoundBankRecord = 0xEB68F0;  // 3 x u32 {0, bank, bank}
inline constexpr uint32_t GameSoundBankPtr = 0x2070824;    // cue table: {data pointer, u32 size} per cue id
inline constexpr uint32_t GameSoundTablePtr = 0x2070828;   // sound table: {record pointer, u32} per sound id
inline constexpr uint32_t GameStageCueRowsPtr = 0x2071214;  // 128 u32 cue ids per stage id
inline constexpr uint32_t GameAmbiencePtr = 0x206FE4C;     // the host's ambience object
inline constexpr uint32_t GameCurrentStage = 0x5964E0;     // cdecl () -> stage id
inline constexpr uint32_t GameAmbienceRestart = 0x55FD70;  // cdecl (0, 0, 0, 18)
inline constexpr uint32_t GameAmbienceQuery = 0x558460;    // cdecl () -> bool
inline constexpr uint32_t GameNodeSound = 0x63C860;        // cdecl (event, node, 1, 0)
// cdecl (event, node, pointer to x, y, z, w, u8, u8): the event played at that position.
inline constexpr uint32_t GameNodeSoundAt = 0x63C7C0;
// The host's shared fall-row function (replaced by SharedFallRowHook) reads
// GameWallSoundIndex and GameFallRowEntries (installer/plan/host_sites.h).
// Slot 96 of the stage-interface table, which holds kCommonNative natively, and the host
// function a console copy takes instead.
inline constexpr uint32_t kContainerSlot = 96;
inline constexpr uint32_t kContainerConsole = 0x25C0A0;

// ---- the donor slots

inline constexpr uint32_t kFreeBank = 22741;  // the Crimson bank the free slots name
inline constexpr uint32_t kNoBank = 65535;
inline constexpr uint32_t kFirstDonorCue = 6415;
inline constexpr uint32_t kFirstDonorSound = 12123;
inline constexpr uint32_t kDonorCueSize = 84;
inline constexpr uint32_t kDonorSoundMark = 144;  // u16 at +28 of a donor sound record
inline constexpr uint32_t kSoundIdAt = 26;        // a donor record's own id, u16
inline constexpr uint32_t kSoundMarkAt = 28;
inline constexpr uint32_t kSavedSoundBytes = 38;  // every byte a donor install writes lies here
inline constexpr uint32_t kCueEntryBytes = 8;
inline constexpr uint32_t kSoundEntryBytes = 8;
inline constexpr uint32_t kRowWords = 128;
inline constexpr uint32_t kRowBytes = 4 * kRowWords;
inline constexpr uint32_t kNoCue = 0xFFFFFFFF;
inline constexpr uint32_t kBankWords = 3;

// GameNodeSoundAt's one typed call; position is the host address of four floats.
void PlayNodeSoundAt(uint32_t event, uintptr_t node, uint32_t position, uint8_t a, uint8_t b);

enum class DonorOwner : uint8_t { Free = 0, Titan = 1, Azuchi2 = 2, Generic = 3 };
DonorOwner DonorOwnerNow();
void SetDonorOwner(DonorOwner owner);

// The free donor's bank record and the record naming bank.
struct BankRecord {
  uint32_t words[kBankWords];
};
// Writes the 12 bytes under a writable protection and puts the page's own back; false
// when the protection cannot be changed (nothing written).
bool WriteBankRecord(const BankRecord& record);
BankRecord ReadBankRecord();

// ---- console audio profiles (index order)

enum class AudioProfile : uint8_t { Titan, Azuchi1, Fireworks, Azuchi2 };
inline constexpr size_t kAudioProfiles = 4;

inline constexpr uint32_t kProfileSoundBytes = 32;
inline constexpr uint32_t kPositionRecordBytes = 100;
inline constexpr uint32_t kPositionPointsMax = 8;

struct ConsoleAudioProfile {
  const char* name;
  uint32_t donorStage;  // the console bank's own stage number
  uint32_t stageId;     // the host stage id it plays on
  uint32_t soundCount;
  uint32_t cueCount;
  uint32_t rowCount;
  StageTable sounds;  // 32 bytes per sound
  StageTable blob;
  uint32_t blobSize;
  StageTable offsets;  // u16 per cue into the blob
  StageTable row;      // u8 cue number per row word
  std::optional<StageTable> positions;
  uint32_t positionCount;
  EsKey soundSwitch;
};
const ConsoleAudioProfile& ProfileOf(AudioProfile profile);
// 28 TITAN, 23 AZUCHI1, 18 FIREWORKS, 32 AZUCHI2.
std::optional<AudioProfile> ProfileForStage(uint32_t stageId);
// The profile's sound switch as the install read it, unless the interface check turned
// it off for the kind.
bool ProfileSoundsOn(AudioProfile profile);

// ---- the TITAN donor (owner 1)

inline constexpr uint32_t kTitanSounds = 44;
inline constexpr uint32_t kTitanCues = 28;
inline constexpr uint32_t kTitanRowWords = 23;
inline constexpr uint32_t kTitanBlobBytes = 506;

struct TitanDonorState {
  bool installed;
  uint32_t host;     // the TITAN host that owns the chain
  uint32_t pending;  // a TITAN host refused while the AZUCHI2 sounds held the slots
  uint32_t stage;    // the stage whose row and audio resource were taken
  uint32_t rowAddress;
  uint32_t cueTable;
  BankRecord bank;
  uint32_t row[kTitanRowWords];
  uint32_t cues[kTitanCues];
  uint32_t records[kTitanSounds];  // the sound records' host addresses
  uint8_t sounds[kTitanSounds][kSavedSoundBytes];
  uint8_t blob[kTitanBlobBytes];
};
TitanDonorState& TitanDonor();

// Null, or the refusal text. Every refusal leaves the host's tables untouched.
const char* InstallSoundDonor(uint32_t stage);
void RestoreTitanSoundSlots();
// Run by the per-frame driver (stage id: the current one) while a TITAN host waits for
// the slots; titanHost is the live TITAN host.
void InstallTitanSoundsDelayed(uint32_t stageId, uint32_t titanHost);

// ---- the AZUCHI2 sound set (owner 2), filled by the AZUCHI2 per-frame code

inline constexpr uint32_t kAzuchi2Events = 12;
inline constexpr uint32_t kAzuchi2Cues = 17;
inline constexpr uint32_t kAzuchi2Sounds = 24;
inline constexpr uint32_t kAzuchi2BlobBytes = 367;

struct SavedWord {
  uint32_t address;
  uint32_t value;
};
struct SavedSound {
  uint32_t address;
  uint8_t bytes[kSavedSoundBytes];
};
struct Azuchi2SoundSet {
  bool installed;
  uint32_t host;
  BankRecord bank;
  SavedWord events[kAzuchi2Events];
  SavedWord cues[kAzuchi2Cues];
  SavedSound sounds[kAzuchi2Sounds];
  uint8_t blob[kAzuchi2BlobBytes];
};
Azuchi2SoundSet& Azuchi2Sounds();
void RestoreAzuchi2SoundSlots();

// ---- the generic console donor (owner 3)

inline constexpr uint32_t kMaxProfileSounds = 62;
inline constexpr uint32_t kMaxProfileCues = 36;
inline constexpr uint32_t kMaxProfileBlob = 844;
inline constexpr uint32_t kPositionBlocks = 64;
inline constexpr uint32_t kPositionBlockFloats = 48;  // eight points of {x, y, z, 0, 0, 0}
inline constexpr uint32_t kSharedRowsMax = 2;
inline constexpr uint32_t kSharedFallStage = 37;
inline constexpr uint32_t kSharedFallWord = 1;
inline constexpr uint32_t kSharedFallSound = 37;
inline constexpr uint32_t kAzuchi1FallCue = 6423;
inline constexpr uint32_t kAzuchi2FallCue = 6432;
inline constexpr uint32_t kAmbienceRowBytes = 28;
inline constexpr uint32_t kAmbienceRowsMin = 19;
inline constexpr uint32_t kAmbienceRowsMax = 74;

struct AmbienceState {
  bool installed;
  uint32_t object;
  uint32_t savedRows;
  uint8_t rows[kAmbienceRowsMax * kAmbienceRowBytes];
  uint32_t pair[2];  // {FireworksAmbientSoundRows, 10}
};

struct GenericDonorState {
  bool installed;
  uint32_t host;
  AudioProfile profile;
  uint32_t rowAddress;
  uint32_t cueTable;
  BankRecord bank;
  uint32_t row[kRowWords];
  uint32_t cues[kMaxProfileCues];
  uint32_t records[kMaxProfileSounds];
  uint8_t sounds[kMaxProfileSounds][kSavedSoundBytes];
  uint8_t blob[kMaxProfileBlob];
  SavedWord sharedRows[kSharedRowsMax];
  uint32_t sharedRowCount;
  float positions[kPositionBlocks][kPositionBlockFloats];
  AmbienceState ambience;
};
const GenericDonorState& GenericDonor();
// True while the generic donor holds the slots for host with that profile: the one
// condition under which a console stage plays its own sounds.
bool ConsoleChainActive(uint32_t host, AudioProfile profile);
// A new host of the installed profile's stage takes the chain over.
void AdoptConsoleChain(AudioProfile profile, uint32_t host);

const char* InstallDonorSounds(AudioProfile profile, uint32_t host);
void RestoreDonorSounds(uint32_t host);

// ---- the per-frame choice

// The live host of each kind, set by the host initialisers while console audio is on.
void SetConsoleAudioHost(AudioProfile profile, uint32_t host);
uint32_t ConsoleAudioHost(AudioProfile profile);
// A host being torn down: every kind's host word and the pending TITAN host naming it
// are cleared.
void ForgetConsoleAudioHost(uint32_t host);

void SelectConsoleAudio();
void InstallFireworksAmbience(uint32_t host);
void StartAzuchi2Ambience(uint32_t host);

// Where the host's ambience object (GameAmbiencePtr's) keeps its row pointer and its
// row count, as in-object offsets. Not recorded for the supported build (empty): until
// it is, the FIREWORKS ambience rows are never put in and the object stays the host's.
struct AmbienceLayout {
  uint32_t rowsAt;
  uint32_t countAt;
};
inline constexpr std::optional<AmbienceLayout> kRecordedAmbienceLayout = std::nullopt;
// The test's own layout for its fake object (empty: the recorded one).
void SetAmbienceLayoutForTest(std::optional<AmbienceLayout> layout);

// ---- the hook points

// cdecl, in place of the host's function at 0x434F30: while the AZUCHI1 or AZUCHI2
// chain has redirected the shared fall row, sound 37 belongs to it; otherwise the
// host's own answer.
bool SharedFallRowHook(uint16_t sound);
// The host's own answer, from its tables.
bool HostFallRowAnswer(uint16_t sound);

// For each kind's interface copy (kind 0 TITAN, 1 AZUCHI1, 2 FIREWORKS): slot 96 takes
// the console container function, or the kind's console sounds are turned off.
void ConsoleAudioSlotCheck(StageInterfaceCopy& copy, uint32_t nativeTable, uint32_t slotCount, uint32_t kind);

// Back to nothing installed, every host word cleared (tests).
void ResetConsoleAudioForTest();

}  // namespace TarnMaps::ExtraStages
