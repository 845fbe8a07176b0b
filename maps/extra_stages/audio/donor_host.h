// The host's sound tables as the donor installs read and write them: every read is
// guarded, so a table the host has not built yet reads as missing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "maps/extra_stages/audio/console_audio.h"

namespace TarnMaps::ExtraStages {

// What the per-frame choice changes of the generic donor (the ambience rows), and the
// ambience object's layout while it is known.
GenericDonorState& GenericDonorForUpdate();
std::optional<AmbienceLayout> AmbienceLayoutNow();

namespace donor {

uintptr_t At(uint32_t offset);
uint32_t Word(uintptr_t address);
uint8_t Byte(uintptr_t address);
uint16_t U16(uintptr_t address);
void PutWord(uintptr_t address, uint32_t value);
uint32_t HostWord(const void* address);

uint32_t CurrentStage();
uint32_t StageAudio(uint32_t stageId);
bool BankFree();

struct SoundTables {
  uint32_t cues = 0;
  uint32_t sounds = 0;
  uint32_t rows = 0;
  bool Loaded() const { return cues != 0 && sounds != 0 && rows != 0; }
  uintptr_t CueEntry(uint32_t cue) const { return uintptr_t{cues} + kCueEntryBytes * cue; }
  uintptr_t Row(uint32_t stageId) const { return uintptr_t{rows} + kRowBytes * stageId; }
};
SoundTables ReadSoundTables();

// The cue entry holds data and the donor's size.
bool CueUsable(const SoundTables& tables, uint32_t cue);
// The donor record of sound id, or 0 when it is missing or not a donor record (its own
// id at +26, 144 at +28).
uint32_t DonorRecord(const SoundTables& tables, uint32_t sound);

// The first 38 bytes of a donor record, with a profile sound (32 bytes) laid over them:
// bytes 0..23 to +0, the u16 at 24 to +30, the u32 at 26 to +32, the u16 at 30 to +36.
void FillSoundRecord(uint32_t record, const uint8_t* profileSound);

uint16_t TableU16(std::span<const uint8_t> table, uint32_t index);

}  // namespace donor
}  // namespace TarnMaps::ExtraStages
