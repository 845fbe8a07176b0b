// The generic console donor: any of the four profiles on the borrowed slots while
// console audio is on, with its sound positions, the shared fall row of the AZUCHI
// stages and the FIREWORKS ambience rows.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/audio/donor_host.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/installer/install_state.h"

namespace TarnMaps::ExtraStages {
namespace {

using namespace donor;
using AmbienceRestartFn = void(VESK_CDECL*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

constexpr uint32_t kAmbienceCurrentAt = 16;  // u32 -1 while our rows are in; its byte back to 0xFF after
constexpr uint8_t kAmbienceNoRow = 0xFF;
constexpr uint32_t kAmbienceRestartKind = 18;

// The single generic donor. Its installed flag and host word decide whether a restore runs at all.
GenericDonorState g_generic = {};

struct ProfileTables {
  std::span<const uint8_t> sounds, blob, offsets, row;
};

ProfileTables TablesOf(const ConsoleAudioProfile& profile) {
  return {TableBytes(profile.sounds), TableBytes(profile.blob), TableBytes(profile.offsets), TableBytes(profile.row)};
}

// Every check only reads, so a refusal returns before any host table is touched. A partly filled
// records array is thrown away by the caller. Unlike the TITAN check, the stage's row is not
// required to be empty, because the whole 128-word row is saved and put back.
const char* CheckGenericSlots(const ConsoleAudioProfile& profile, const ProfileTables& pack, const SoundTables& tables,
                              uint32_t (&records)[kMaxProfileSounds]) {
  const uint32_t audio = StageAudio(profile.stageId);
  // The donor bank must be free and the stage must have a bank of its own, one that is neither the
  // free Crimson bank nor 65535.
  if (!BankFree() || audio == kFreeBank || audio == kNoBank) return "donor/resource differs";
  if (!tables.Loaded()) return "missing tables";
  for (uint32_t k = 0; k < profile.cueCount; ++k) {
    // Each cue's offset must land inside the profile blob, since the cue entry will point at blob
    // + offset.
    if (!CueUsable(tables, kFirstDonorCue + k) || TableU16(pack.offsets, k) >= profile.blobSize) return "cue guard";
  }
  for (uint32_t i = 0; i < profile.soundCount; ++i) {
    records[i] = DonorRecord(tables, kFirstDonorSound + i);
    if (records[i] == 0) return "sound guard";
  }
  for (uint32_t k = 0; k < profile.rowCount; ++k) {
    // Each row byte becomes cue 6415 + n, so it must name one of this profile's cues.
    if (pack.row[k] >= profile.cueCount) return "row guard";
  }
  return nullptr;
}

void SaveGenericSlots(const ConsoleAudioProfile& profile, const SoundTables& tables,
                      const uint32_t (&records)[kMaxProfileSounds]) {
  // The full 128-word row is saved, and only the first word of each cue entry (the data pointer),
  // since only that word is changed.
  g_generic.rowAddress = static_cast<uint32_t>(tables.Row(profile.stageId));
  g_generic.cueTable = tables.cues;
  g_generic.bank = ReadBankRecord();
  vesk::GuardedRead(g_generic.row, g_generic.rowAddress, sizeof g_generic.row);
  for (uint32_t k = 0; k < profile.cueCount; ++k) g_generic.cues[k] = Word(tables.CueEntry(kFirstDonorCue + k));
  for (uint32_t i = 0; i < profile.soundCount; ++i) {
    g_generic.records[i] = records[i];
    vesk::GuardedRead(g_generic.sounds[i], vesk::HostPointer(records[i]), kSavedSoundBytes);
  }
  // Reset here so that a restore replays only the fall-row word this install redirects.
  g_generic.sharedRowCount = 0;
}

// A position record: u8 sound number, u8 point count, two bytes, then the points.
void PlacePositions(const ConsoleAudioProfile& profile) {
  if (!profile.positions || !GimmickSwitch(EsKey::Gimmicks_CONSOLE_SoundPositions)) return;
  const std::span<const uint8_t> records = TableBytes(*profile.positions);
  // At most 64 records are used, one position block each. Block r belongs to record r, and a
  // record that fails the check below leaves its block unused.
  const uint32_t count = std::min(profile.positionCount, kPositionBlocks);
  for (uint32_t r = 0; r < count; ++r) {
    const uint8_t* record = records.data() + kPositionRecordBytes * r;
    const uint32_t sound = record[0];
    const uint32_t points = record[1];
    if (sound >= profile.soundCount || points == 0 || points > kPositionPointsMax) continue;
    float* block = g_generic.positions[r];
    std::fill(block, block + kPositionBlockFloats, 0.0f);
    // The x, y, z of each point (12 bytes from record offset 4 + 12p) go to the start of its
    // six-float slot, and the rest stays zero. For example, point 2 comes from bytes 28..39 into
    // floats 12..14.
    for (uint32_t p = 0; p < points; ++p) std::memcpy(block + 6 * p, record + 4 + 12 * p, 12);
    // The sound record's first word is replaced by the block's host address. This must come after
    // FillSoundRecord, which copies profile bytes 0..23 over that word. If two records name the
    // same sound, the later one wins. The saved 38 bytes undo it on restore.
    PutWord(vesk::HostPointer(g_generic.records[sound]), HostWord(block));
  }
}

void RedirectSharedFallRow(AudioProfile profile, const SoundTables& tables) {
  if (profile != AudioProfile::Azuchi1 && profile != AudioProfile::Azuchi2) return;
  // Stage 37's row starts at rows + 512 * 37, and word 1 is 4 bytes further. Its old value is
  // saved before the write, so RestoreDonorSounds can put it back.
  const uintptr_t word = tables.Row(kSharedFallStage) + 4 * kSharedFallWord;
  g_generic.sharedRows[0] = {static_cast<uint32_t>(word), Word(word)};
  g_generic.sharedRowCount = 1;
  // AZUCHI1 points the word at cue 6423 (donor cue 8), and AZUCHI2 points it at 6432 (donor cue
  // 17).
  PutWord(word, profile == AudioProfile::Azuchi1 ? kAzuchi1FallCue : kAzuchi2FallCue);
}

void WriteGenericSlots(AudioProfile profile, const ProfileTables& pack, const SoundTables& tables) {
  const ConsoleAudioProfile& row = ProfileOf(profile);
  for (uint32_t i = 0; i < row.soundCount; ++i) {
    FillSoundRecord(g_generic.records[i], pack.sounds.data() + kProfileSoundBytes * i);
  }
  // AZUCHI1 never gets positions, even when its profile has them.
  if (profile != AudioProfile::Azuchi1) PlacePositions(row);
  for (uint32_t k = 0; k < row.cueCount; ++k) {
    // Cue data pointers now aim into g_generic.blob, so the blob copy must be in place before this
    // runs. The size word stays 84.
    PutWord(tables.CueEntry(kFirstDonorCue + k), HostWord(g_generic.blob + TableU16(pack.offsets, k)));
  }
  uint32_t cues[kRowWords];
  std::fill(std::begin(cues), std::end(cues), kNoCue);
  // For example, a row byte of 3 becomes cue 6418. Words past rowCount stay kNoCue, so all 128
  // words are overwritten.
  for (uint32_t k = 0; k < row.rowCount; ++k) cues[k] = kFirstDonorCue + pack.row[k];
  vesk::GuardedWrite(g_generic.rowAddress, cues, sizeof cues);
  RedirectSharedFallRow(profile, tables);
}

// Our rows go back only while the host still has the object we changed pointing at them.
void RestoreAmbience() {
  AmbienceState& ambience = g_generic.ambience;
  if (!ambience.installed) return;
  const std::optional<AmbienceLayout> layout = AmbienceLayoutNow();
  // The live object is compared with the one we changed and with its current row pointer. A new
  // ambience object, or one already pointed elsewhere, is left alone. Without a recorded layout,
  // nothing is written.
  const uint32_t object = Word(At(GameAmbiencePtr));
  if (layout && object != 0 && object == ambience.object &&
      Word(vesk::HostPointer(object) + layout->rowsAt) == HostWord(ambience.rows)) {
    PutWord(vesk::HostPointer(object) + layout->rowsAt, ambience.savedRows);
    const uint8_t noRow = kAmbienceNoRow;
    vesk::GuardedWrite(vesk::HostPointer(object) + kAmbienceCurrentAt, &noRow, sizeof noRow);
    // The current-row byte is set to 0xFF before the host restarts ambience with kind 18, so the
    // restart does not continue from one of our rows.
    vesk::HostFunction<AmbienceRestartFn>(At(GameAmbienceRestart))(0, 0, 0, kAmbienceRestartKind);
  }
  // The state is cleared even when nothing was written, so a second restore does nothing.
  ambience = {};
}

}  // namespace

const GenericDonorState& GenericDonor() { return g_generic; }
GenericDonorState& GenericDonorForUpdate() { return g_generic; }

bool ConsoleChainActive(uint32_t host, AudioProfile profile) {
  // Host 0 never matches, even if the stored host word is 0.
  return g_generic.installed && host != 0 && g_generic.host == host && g_generic.profile == profile;
}

void AdoptConsoleChain(AudioProfile profile, uint32_t host) {
  // Only the host word changes, and no table is touched. A host of a different profile is ignored.
  if (g_generic.installed && g_generic.profile == profile) g_generic.host = host;
}

const char* InstallDonorSounds(AudioProfile profile, uint32_t host) {
  if (g_generic.installed || DonorOwnerNow() != DonorOwner::Free) return "donor busy";
  const ConsoleAudioProfile& row = ProfileOf(profile);
  // Installs only for the stage that is playing now, since the row and cues are filled for that
  // stage.
  if (CurrentStage() != row.stageId) return "not active stage";
  const ProfileTables pack = TablesOf(row);
  const SoundTables tables = ReadSoundTables();
  uint32_t records[kMaxProfileSounds] = {};
  if (const char* refusal = CheckGenericSlots(row, pack, tables, records)) return refusal;

  SaveGenericSlots(row, tables, records);
  // The copy is exactly blobSize bytes, the bound the cue-offset check used.
  std::memcpy(g_generic.blob, pack.blob.data(), row.blobSize);
  const uint32_t audio = StageAudio(row.stageId);
  // Word 0 is kept and both bank words are set to the stage's own audio bank. If this fails, only
  // our saved copy exists, no host table has been written, and installed stays false.
  if (!WriteBankRecord({{g_generic.bank.words[0], audio, audio}})) return "bank record not writable";
  g_generic.host = host;
  g_generic.profile = profile;
  WriteGenericSlots(profile, pack, tables);
  // The owner and the installed flag are set last, after every write.
  SetDonorOwner(DonorOwner::Generic);
  g_generic.installed = true;
  return nullptr;
}

void RestoreDonorSounds(uint32_t host) {
  // Only the host that owns the chain can undo it. Other hosts' teardown leaves the slots alone.
  if (!g_generic.installed || g_generic.host != host) return;
  // The ambience goes first, then the row, the fall-row word, the cue pointers, the sound records
  // and lastly the bank, which is the record BankFree tests.
  RestoreAmbience();
  const ConsoleAudioProfile& row = ProfileOf(g_generic.profile);
  vesk::GuardedWrite(g_generic.rowAddress, g_generic.row, sizeof g_generic.row);
  for (uint32_t i = 0; i < g_generic.sharedRowCount; ++i) {
    PutWord(g_generic.sharedRows[i].address, g_generic.sharedRows[i].value);
  }
  for (uint32_t k = 0; k < row.cueCount; ++k) {
    PutWord(uintptr_t{g_generic.cueTable} + kCueEntryBytes * (kFirstDonorCue + k), g_generic.cues[k]);
  }
  for (uint32_t i = 0; i < row.soundCount; ++i) {
    vesk::GuardedWrite(vesk::HostPointer(g_generic.records[i]), g_generic.sounds[i], kSavedSoundBytes);
  }
  WriteBankRecord(g_generic.bank);
  g_generic.installed = false;
  g_generic.host = 0;
  // The profile goes back to its zero value. It matters only while installed is true.
  g_generic.profile = AudioProfile::Titan;
  g_generic.sharedRowCount = 0;
  SetDonorOwner(DonorOwner::Free);
}

}  // namespace TarnMaps::ExtraStages
