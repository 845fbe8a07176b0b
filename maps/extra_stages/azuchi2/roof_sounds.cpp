/*
 * Lends the AZUCHI2 stage the host's donor cue and sound slots, rewriting them from the stage
 * pack's tables. Each frame Azuchi2SoundStep checks the stage and the host's +0x17C word. On the
 * first frame of a stay it runs InstallAzuchi2Sounds, which checks host and pack, saves the old
 * slot words and sound bytes, then writes the bank record and slots. Leaving the stage while
 * installed restores the slots. The shared Azuchi2Sounds() set carries the saved values and the
 * installed flag.
 */
#include "maps/extra_stages/azuchi2/roof_sounds.h"

#include <cstddef>
#include <cstring>
#include <span>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/audio/donor_host.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"

namespace TarnMaps::ExtraStages {
namespace {

using namespace donor;

// This bit in +0x17C marks the stay's one install try; a refusal is not retried until the word
// returns to 0 off the stage.
constexpr uint32_t kStayStarted = 1;  // +0x17C: the install was tried during this stay
// A resourceStageId of 0xFF makes the log say ambient waits for binding.
constexpr uint8_t kNoAudioGroup = 0xFF;

// The host's tables, in the order of their checks; the donor records are kept for the
// writes.
const char* CheckHostSlots(const SoundTables& tables, uint32_t (&records)[kAzuchi2Sounds]) {
  // Checks run in this order and the first failure's text is returned; nullptr means every check
  // passed.
  if (DonorOwnerNow() != DonorOwner::Free) return "donor in use by another stage";
  const uint32_t audio = StageAudio(kAzuchi2StageId);
  if (!BankFree() || audio == kFreeBank || audio == kNoBank) return "bank/resource differ";
  if (!tables.Loaded()) return "owner/tables not loaded";
  for (uint32_t k = 0; k < kAzuchi2Cues; ++k) {
    if (!CueUsable(tables, kFirstDonorCue + k)) return "donor cues differ";
  }
  for (uint32_t i = 0; i < kAzuchi2Sounds; ++i) {
    records[i] = DonorRecord(tables, kFirstDonorSound + i);
    // A zero record means that donor sound is absent; records already filled stay unused.
    if (records[i] == 0) return "donor sounds differ";
  }
  for (uint32_t k = 0; k < kAzuchi2Events; ++k) {
    // Every event word of the stage's row must still be kNoCue, so WriteSlots overwrites no live
    // event.
    if (Word(tables.Row(kAzuchi2StageId) + 4 * k) != kNoCue) return "stage row not empty";
  }
  return nullptr;
}

// The user's stage pack names blob offsets and cue numbers: each must stay inside the
// private blob and the 17 cues before it steers a pointer or an event word.
const char* CheckPack() {
  // Each cue offset must fall inside the blob and each row byte must index one of the kAzuchi2Cues
  // cues.
  const std::span<const uint8_t> offsets = TableBytes(StageTable::Az2CueOff);
  for (uint32_t k = 0; k < kAzuchi2Cues; ++k) {
    if (TableU16(offsets, k) >= kAzuchi2BlobBytes) return "cue guard";
  }
  const std::span<const uint8_t> row = TableBytes(StageTable::Az2SoundRow);
  for (uint32_t k = 0; k < kAzuchi2Events; ++k) {
    if (row[k] >= kAzuchi2Cues) return "row guard";
  }
  return nullptr;
}

void SaveSlots(Azuchi2SoundSet& set, const SoundTables& tables, const uint32_t (&records)[kAzuchi2Sounds]) {
  // Saves each slot's address and current word, plus kSavedSoundBytes of every sound record, for
  // the restore; it runs before any write.
  set.bank = ReadBankRecord();
  for (uint32_t k = 0; k < kAzuchi2Events; ++k) {
    const auto address = static_cast<uint32_t>(tables.Row(kAzuchi2StageId) + 4 * k);
    set.events[k] = {address, Word(address)};
  }
  for (uint32_t k = 0; k < kAzuchi2Cues; ++k) {
    const auto address = static_cast<uint32_t>(tables.CueEntry(kFirstDonorCue + k));
    set.cues[k] = {address, Word(address)};
  }
  for (uint32_t i = 0; i < kAzuchi2Sounds; ++i) {
    set.sounds[i].address = records[i];
    vesk::GuardedRead(set.sounds[i].bytes, vesk::HostPointer(records[i]), kSavedSoundBytes);
  }
}

void WriteSlots(Azuchi2SoundSet& set) {
  const uint8_t* sounds = TableBytes(StageTable::Az2Sounds).data();
  // Sound i is filled from the pack at i times kProfileSoundBytes; a row byte of 3 makes that
  // event word kFirstDonorCue + 3.
  for (uint32_t i = 0; i < kAzuchi2Sounds; ++i) FillSoundRecord(set.sounds[i].address, sounds + kProfileSoundBytes * i);
  const std::span<const uint8_t> offsets = TableBytes(StageTable::Az2CueOff);
  for (uint32_t k = 0; k < kAzuchi2Cues; ++k) PutWord(set.cues[k].address, HostWord(set.blob + TableU16(offsets, k)));
  const std::span<const uint8_t> row = TableBytes(StageTable::Az2SoundRow);
  for (uint32_t k = 0; k < kAzuchi2Events; ++k) PutWord(set.events[k].address, kFirstDonorCue + row[k]);
}

void TryInstall(uintptr_t host) {
  // Logs the refusal or kAzuchi2SoundsInstalled with the host's resourceStageId byte.
  const char* reason = InstallAzuchi2Sounds(host);
  const uint8_t group = Byte(host + offsetof(Ps4Host, resourceStageId));
  EsLogf("AZUCHI2 sounds: %s; native audio group=%02X%s.", reason, group,
         group == kNoAudioGroup ? " (ambient waits for binding)" : "");
}

}  // namespace

const char* InstallAzuchi2Sounds(uintptr_t host) {
  const SoundTables tables = ReadSoundTables();
  uint32_t records[kAzuchi2Sounds] = {};
  // Both checks finish before anything is copied or written, so a refusal leaves host tables
  // untouched.
  if (const char* refusal = CheckHostSlots(tables, records)) return refusal;
  if (const char* refusal = CheckPack()) return refusal;

  Azuchi2SoundSet& set = Azuchi2Sounds();
  // The blob goes into the set first, so cue entries written later point into this copy.
  std::memcpy(set.blob, TableBytes(StageTable::Az2CueBlob).data(), kAzuchi2BlobBytes);
  SaveSlots(set, tables, records);
  const uint32_t audio = StageAudio(kAzuchi2StageId);
  // Keeps the bank record's first word and puts the stage's audio in the next two; on failure
  // installed stays false and no slot is written.
  if (!WriteBankRecord({{set.bank.words[0], audio, audio}})) return "bank record not writable";
  WriteSlots(set);
  set.host = static_cast<uint32_t>(host);
  set.installed = true;
  SetDonorOwner(DonorOwner::Azuchi2);
  return kAzuchi2SoundsInstalled;
}

void Azuchi2SoundStep(uintptr_t host) {
  // Skipped for untagged hosts, with console audio on, or with AZUCHI2 sounds off.
  if (!HostTagged(host) || GimmickSwitch(EsKey::Gimmicks_Console_Audio) ||
      !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Sounds)) {
    return;
  }
  const bool onStage = CurrentStage() == kAzuchi2StageId;
  const uintptr_t state = host + kRoofState;
  Azuchi2SoundSet& set = Azuchi2Sounds();
  if (set.installed) {
    if (!onStage) {
      RestoreAzuchi2SoundSlots();
      return;
    }
    // While installed, the first frame of a stay marks it and moves ownership to this host.
    if ((Word(state) & kStayStarted) == 0) {
      PutWord(state, kStayStarted);
      set.host = static_cast<uint32_t>(host);
    }
  } else if (!onStage) {
    // Off the stage and not installed, the word clears so the next stay tries again.
    PutWord(state, 0);
    return;
  } else if (Word(state) == 0) {
    PutWord(state, kStayStarted);
    TryInstall(host);
  }
  // Reached on every on-stage frame, installed or not.
  StartAzuchi2Ambience(static_cast<uint32_t>(host));
}

}  // namespace TarnMaps::ExtraStages
