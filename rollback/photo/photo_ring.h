// The ring of 32 photos: one block of 32 slots of the photo layout's slot size, a tag
// per slot naming the frame whose photo it holds, and the row copies in and out of a
// slot. Every copy goes through the guarded copy, one per run of rows that follow each
// other in the host and in the slot (see PhotoRun).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/photo/photo_tables.h"

namespace vesk::rollback {

inline constexpr uint32_t kRingSlots = 32;
inline constexpr uint32_t kRingSlotMask = kRingSlots - 1;
inline constexpr uint32_t kEmptyRingTag = 0xFFFFFFFF;
inline constexpr uint32_t kUnreadableRangeHash = 0xDEADDEAD;

// Copies every row of a layout into a slot, in table order; false at the first run
// that cannot be read whole (the rows before it are copied).
bool CopyRowsOut(LayoutSide side, uint8_t* slot);
// Writes every row (but the excluded ones) back from a slot. Every page of every row is
// proven writable before the first byte is written; false when one is not, or when a
// copy faults midway (the host is then partly restored).
bool CopyRowsIn(LayoutSide side, const uint8_t* slot);

bool SnapshotRanges(uint8_t* slot);
bool RestoreRanges(const uint8_t* slot);
bool SnapshotCheckpointRanges(uint8_t* destination);
bool RestoreCheckpointRanges(const uint8_t* source);

// Keeps the ring block when it holds 32 slots of the layout's slot size, else
// allocates it again; empties every tag. On failure the photo layout is reset.
bool PreparePhotoRing();
// Every slot empty.
void ClearRingTags();
// The slot of frame holds the photo of frame (RingTag[frame & 31] == frame).
bool RingHoldsFrame(uint32_t frame);
// Takes the photo of frame into its slot; the slot is tagged only when every row was
// copied (a partial photo leaves the slot empty).
bool CapturePhoto(uint32_t frame);
// Writes the photo of frame back; refused (nothing written) when the slot does not
// hold that frame or a row is not writable.
bool RestorePhoto(uint32_t frame);

uint32_t RingTag(uint32_t slot);
// Slot size the block was made for (0 before the first preparation).
uint32_t RingCapacity();
const uint8_t* RingSlot(uint32_t slot);

// h = 0x9E3779B9; per whole 32-bit word: h ^= w, rotate left 5, h *= 0x01000193.
// Trailing bytes are ignored; kUnreadableRangeHash when the range cannot be read.
uint32_t RangeHash(uintptr_t address, uint32_t size);

}  // namespace vesk::rollback
