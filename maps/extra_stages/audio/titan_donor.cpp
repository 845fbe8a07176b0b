// The TITAN donor and the AZUCHI2 sound set's restore: the two owners that borrow the
// slots while console audio is off.
#include <cstring>
#include <span>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/audio/donor_host.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/installer/install_hooks.h"

namespace TarnMaps::ExtraStages {
namespace {

using namespace donor;

// One state per owner. The AZUCHI2 set is filled elsewhere and only undone here.
TitanDonorState g_titan = {};
Azuchi2SoundSet g_azuchi2 = {};

// The checks that read the host's tables, in their order; the records of the 44 donor
// sounds are kept for the writes.
const char* CheckTitanSlots(uint32_t stage, const SoundTables& tables, uint32_t (&records)[kTitanSounds]) {
  const uint32_t audio = StageAudio(stage);
  if (!BankFree() || audio == kFreeBank || audio == kNoBank) return "bank/resource differ";
  if (!tables.Loaded()) return "sound tables not loaded";
  for (uint32_t k = 0; k < kTitanCues; ++k) {
    if (!CueUsable(tables, kFirstDonorCue + k)) return "donor cues differ";
  }
  for (uint32_t i = 0; i < kTitanSounds; ++i) {
    records[i] = DonorRecord(tables, kFirstDonorSound + i);
    if (records[i] == 0) return "donor sounds differ";
  }
  for (uint32_t k = 0; k < kTitanRowWords; ++k) {
    // Only the first 23 words of the target row are checked. The TITAN donor takes a row only when
    // it holds no cues there, and saves and writes just those 23 words.
    if (Word(tables.Row(stage) + 4 * k) != kNoCue) return "stage row not empty";
  }
  return nullptr;
}

// The stage pack's offsets and row entries index the blob and the cues.
const char* CheckTitanPack() {
  const std::span<const uint8_t> offsets = TableBytes(StageTable::AoTCueOff);
  for (uint32_t k = 0; k < kTitanCues; ++k) {
    if (TableU16(offsets, k) >= kTitanBlobBytes) return "cue guard";
  }
  const std::span<const uint8_t> row = TableBytes(StageTable::AoTRow);
  for (uint32_t k = 0; k < kTitanRowWords; ++k) {
    // Each row byte becomes cue 6415 + n, so it must be below 28. For example, byte 27 maps to cue
    // 6442, the last donor cue.
    if (row[k] >= kTitanCues) return "row guard";
  }
  return nullptr;
}

void SaveTitanSlots(uint32_t stage, const SoundTables& tables, const uint32_t (&records)[kTitanSounds]) {
  g_titan.stage = stage;
  g_titan.rowAddress = static_cast<uint32_t>(tables.Row(stage));
  g_titan.cueTable = tables.cues;
  g_titan.bank = ReadBankRecord();
  vesk::GuardedRead(g_titan.row, g_titan.rowAddress, sizeof g_titan.row);
  for (uint32_t k = 0; k < kTitanCues; ++k) g_titan.cues[k] = Word(tables.CueEntry(kFirstDonorCue + k));
  for (uint32_t i = 0; i < kTitanSounds; ++i) {
    g_titan.records[i] = records[i];
    vesk::GuardedRead(g_titan.sounds[i], vesk::HostPointer(records[i]), kSavedSoundBytes);
  }
}

void WriteTitanSlots(const SoundTables& tables) {
  const uint8_t* sounds = TableBytes(StageTable::AoTSounds).data();
  for (uint32_t i = 0; i < kTitanSounds; ++i) FillSoundRecord(g_titan.records[i], sounds + kProfileSoundBytes * i);
  const std::span<const uint8_t> offsets = TableBytes(StageTable::AoTCueOff);
  for (uint32_t k = 0; k < kTitanCues; ++k) {
    PutWord(tables.CueEntry(kFirstDonorCue + k), HostWord(g_titan.blob + TableU16(offsets, k)));
  }
  const std::span<const uint8_t> row = TableBytes(StageTable::AoTRow);
  // For example, row byte 5 writes cue 6420. Words 23..127 of the row are not touched.
  for (uint32_t k = 0; k < kTitanRowWords; ++k) PutWord(g_titan.rowAddress + 4 * k, kFirstDonorCue + row[k]);
}

}  // namespace

TitanDonorState& TitanDonor() { return g_titan; }
Azuchi2SoundSet& Azuchi2Sounds() { return g_azuchi2; }

const char* InstallSoundDonor(uint32_t stage) {
  // Free (0) and Titan (1) pass this test. AZUCHI2 (2) and generic (3) refuse, and the refusal
  // leaves the host's tables as they are.
  if (static_cast<uint8_t>(DonorOwnerNow()) > static_cast<uint8_t>(DonorOwner::Titan)) {
    return "donor in use by another stage";
  }
  if (g_titan.installed) return "already on";
  const SoundTables tables = ReadSoundTables();
  uint32_t records[kTitanSounds] = {};
  if (const char* refusal = CheckTitanSlots(stage, tables, records)) return refusal;
  if (const char* refusal = CheckTitanPack()) return refusal;

  const std::span<const uint8_t> blob = TableBytes(StageTable::AoTCueBlob);
  // A fixed 506 bytes are copied. The pack check has already bounded every cue offset by this
  // size.
  std::memcpy(g_titan.blob, blob.data(), sizeof g_titan.blob);
  SaveTitanSlots(stage, tables, records);
  const uint32_t audio = StageAudio(stage);
  // If the bank write fails, only our saved copy exists. No host table has been written and
  // installed stays false. The host word is not set here; the caller sets it.
  if (!WriteBankRecord({{g_titan.bank.words[0], audio, audio}})) return "bank record not writable";
  WriteTitanSlots(tables);
  g_titan.installed = true;
  SetDonorOwner(DonorOwner::Titan);
  return nullptr;
}

// There is no owner check: this runs only when the TITAN state says installed. The pending and
// stage words are kept.
void RestoreTitanSoundSlots() {
  if (!g_titan.installed) return;
  vesk::GuardedWrite(g_titan.rowAddress, g_titan.row, sizeof g_titan.row);
  for (uint32_t k = 0; k < kTitanCues; ++k) {
    PutWord(uintptr_t{g_titan.cueTable} + kCueEntryBytes * (kFirstDonorCue + k), g_titan.cues[k]);
  }
  for (uint32_t i = 0; i < kTitanSounds; ++i) {
    vesk::GuardedWrite(vesk::HostPointer(g_titan.records[i]), g_titan.sounds[i], kSavedSoundBytes);
  }
  WriteBankRecord(g_titan.bank);
  g_titan.installed = false;
  g_titan.host = 0;
  SetDonorOwner(DonorOwner::Free);
  EsLog("TITAN sounds: Crimson slots restored.");
}

void InstallTitanSoundsDelayed(uint32_t stageId, uint32_t titanHost) {
  // This runs only with console audio off and TITAN sounds on. The generic donor handles the
  // console case.
  if (GimmickSwitch(EsKey::Gimmicks_Console_Audio) || !GimmickSwitch(EsKey::Gimmicks_TITAN_Sounds)) return;
  // The waiting host must still be the live TITAN host, and the TITAN stage must be playing now.
  if (g_titan.pending == 0 || g_titan.pending != titanHost || stageId != StageIdOf(ConsoleStage::Titan)) return;
  // AZUCHI2 gives the slots up first, so the install below finds the owner free.
  if (DonorOwnerNow() == DonorOwner::Azuchi2) RestoreAzuchi2SoundSlots();
  const bool installed = DonorOwnerNow() == DonorOwner::Free && InstallSoundDonor(TitanSoundBank()) == nullptr;
  if (installed) {
    g_titan.host = g_titan.pending;
    EsLog("TITAN sounds: installed after Azuchi 2 handover.");
  } else {
    EsLog("TITAN sounds: delayed install refused.");
  }
  // The pending host is cleared whether or not the install worked, so each wait gets one try.
  g_titan.pending = 0;
}

void RestoreAzuchi2SoundSlots() {
  if (!g_azuchi2.installed) return;
  // Every saved entry is written back, including all 12 event words and all 17 cue words, without
  // a count. The sound records follow, and the bank goes last.
  for (const SavedWord& word : g_azuchi2.events) PutWord(word.address, word.value);
  for (const SavedWord& word : g_azuchi2.cues) PutWord(word.address, word.value);
  for (const SavedSound& sound : g_azuchi2.sounds) {
    vesk::GuardedWrite(vesk::HostPointer(sound.address), sound.bytes, kSavedSoundBytes);
  }
  WriteBankRecord(g_azuchi2.bank);
  g_azuchi2.installed = false;
  g_azuchi2.host = 0;
  SetDonorOwner(DonorOwner::Free);
  EsLog("AZUCHI2 sounds: Crimson slots restored.");
}

}  // namespace TarnMaps::ExtraStages
