/*
 * Writes host words back after an instant return, in five passes. The passes cover steady heap
 * objects and state pages, the raw copies of changed stage objects, scene flag words, objects the
 * host recreated, and tank node flags. Every write goes through WriteBackWords or a direct
 * WriteHostWord after a guarded read, and a word whose read fails is skipped. WriteBackWords
 * compares each saved word with the live one and asks a keep rule whether to leave it alone.
 * Pointer-like words and small table indices are left as they are, so addresses and indices that
 * are valid after the return are not replaced by old ones.
 */
#include "rollback/takeover/checkpoints/return_repairs.h"

#include <cstring>

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/heap_scan.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "rollback/takeover/checkpoints/checkpoint_capture.h"
#include "rollback/takeover/checkpoints/return_checks.h"
#include "rollback/takeover/checkpoints/return_sites.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kWord = 4;
// The index rule expects a table pointer 8 bytes and an entry count 4 bytes before the word it
// tests.
constexpr uint32_t kIndexBack = 8;
constexpr uint32_t kCountBack = 4;
// Masks the low 24 bits of a tank node word; only the top byte may differ for that word to be
// restored.
constexpr uint32_t kLowBits = 0x00FFFFFF;

// Uses memcpy so that an unaligned offset into a byte buffer reads safely; bytes must hold at
// least offset + 4.
uint32_t WordAt(const uint8_t* bytes, uint32_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, bytes + offset, sizeof word);
  return word;
}

// A word is kept when either its saved or its live value lies in the host image or a checkpoint
// region, so pointers are never written back.
bool PointerSide(uint32_t previous, uint32_t live) { return IsCheckpointPointerValue(previous) || IsCheckpointPointerValue(live); }

// Writes each word of bytes back over address unless it reads the same, cannot be read,
// or keep says to leave it.
template <typename Keep>
void WriteBackWords(uint32_t address, const uint8_t* bytes, uint32_t size, Keep keep) {
  // Only whole words are written: with size 10, offsets 0 and 4 are handled and the last 2 bytes
  // are never touched.
  for (uint32_t offset = 0; offset + kWord <= size; offset += kWord) {
    const uint32_t previous = WordAt(bytes, offset);
    uint32_t live = 0;
    // Unreadable memory is never written, and equal words cost no write.
    if (!ReadHostWord(address + offset, &live) || live == previous) continue;
    if (!keep(offset, previous, live)) WriteHostWord(address + offset, previous);
  }
}

// Compares the hash of every later step with step 0 for this index; one difference means the words
// moved and are not restored.
bool HashesSteady(uint32_t (*hash)(uint32_t, uint32_t), uint32_t index) {
  for (uint32_t k = 1; k < kHashedSteps; ++k) {
    if (hash(k, index) != hash(0, index)) return false;
  }
  return true;
}

void RestoreSteadyObjects() {
  const CheckpointHeapObjects& heap = CheckpointHeap();
  for (uint32_t i = 0; i < heap.count; ++i) {
    const CheckpointHeapObjectRecord& record = heap.records[i];
    // Records of unknown size, smaller than a word, or with changing hashes are skipped.
    if (record.sizeKnown == 0 || record.size < kWord || !HashesSteady(StepObjectHash, i)) continue;
    const uint8_t* pooled = CheckpointBlocksHeld.pool + record.poolOffset;
    uint32_t live = 0;
    // The address is written back only while its first word still equals the saved first word.
    if (!ReadHostWord(record.address, &live) || live != WordAt(pooled, 0)) continue;
    // A recorded heap header of 0 skips this check; otherwise the live block header must still
    // match.
    if (record.heapHeader != 0 && CheckpointLiveHeader(record.address) != record.heapHeader) continue;
    WriteBackWords(record.address, pooled, record.size, [&record](uint32_t offset, uint32_t previous, uint32_t now) {
      return PointerSide(previous, now) || IndexWordKept(record.address, offset, previous, now);
    });
  }
}

void RestoreSteadyPages() {
  const uint32_t region = TakeoverHostWord(kGameStateRegion);
  for (uint32_t j = 0; j < kStatePages; ++j) {
    if (!HashesSteady(StepPageHash, j)) continue;
    const uint8_t* pooled = CheckpointBlocksHeld.pool + kCheckpointPoolTail + j * kStatePageBytes;
    WriteBackWords(region + j * kStatePageBytes, pooled, kStatePageBytes,
                   [](uint32_t, uint32_t previous, uint32_t now) { return PointerSide(previous, now); });
  }
}

// The first record of the copy's object that still holds it and passes accept.
template <typename Accept>
const StageObjectRecord* HolderOf(const RawObjectCopy& copy, Accept accept) {
  // A linear scan that returns the first matching record, so a later record of the same object is
  // never consulted.
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    if (record.object == copy.object && accept(i) && RecordObjectHeld(record)) return &record;
  }
  return nullptr;
}

// A recent streamed object of the record's class that the host made anew: its object
// in a live block of the heap range.
bool Recreated(const StageObjectRecord& record, uint32_t handle, uint32_t* object, int32_t* header) {
  uint32_t table = 0;
  // A zero handle, or the record's own handle, is not a recreation.
  if (handle == 0 || handle == record.handle) return false;
  // The new object must differ from the recorded one but come from the same stream table.
  if (!StreamedObjectParts(handle, object, &table) || *object == record.object || table != record.table) return false;
  const uint64_t low = CheckpointParts.heapLow;
  // The object must lie in [heapLow + kHostPoolHeaderBytes, heapHigh); a heapLow of 0 means the
  // range is unknown and nothing qualifies.
  if (low == 0 || *object < low + kHostPoolHeaderBytes || *object >= CheckpointParts.heapHigh) return false;
  *header = CheckpointLiveHeader(*object);
  // Only a negative live header counts; the header is handed back through header so the record can
  // store it.
  return *header < 0;
}

}  // namespace

// For example, with count 5 at offset - 4 and a checkpoint pointer at offset - 8, previous 2 and
// live 0xFFFFFFFF (−1) both fall in [−1, 5), so the word is kept. A live value of 5 falls outside,
// and the saved word is written back.
bool IndexWordKept(uint32_t address, uint32_t offset, uint32_t previous, uint32_t live) {
  // An offset below 8 leaves no room for the {pointer, count} pair in front of the word.
  if (offset < kIndexBack) return false;
  uint32_t table = 0;
  uint32_t count = 0;
  if (!ReadHostWord(address + offset - kIndexBack, &table) || !ReadHostWord(address + offset - kCountBack, &count))
    return false;
  if (count < 1 || count > kIndexTableMost || !IsCheckpointPointerValue(table)) return false;
  const auto inTable = [count](uint32_t value) {
    const auto index = static_cast<int32_t>(value);
    return index >= -1 && index < static_cast<int32_t>(count);
  };
  return inTable(previous) && inTable(live);
}

void RestoreStableHeapWords() {
  // Nothing is restored unless the pool exists and every step hash was recorded.
  if (CheckpointBlocksHeld.pool == nullptr || CheckpointParts.recordedSteps != kHashedSteps) return;
  RestoreSteadyObjects();
  RestoreSteadyPages();
}

// changed must have an entry for each record index that HolderOf visits.
void RestoreChangedCopies(const uint8_t* changed) {
  for (uint32_t c = 0; c < CheckpointParts.copyCount; ++c) {
    const RawObjectCopy& copy = CheckpointParts.copies[c];
    // A copy is restored only through a record marked changed that still holds the object.
    if (HolderOf(copy, [changed](uint32_t i) { return changed[i] != 0; }) == nullptr) continue;
    WriteBackWords(copy.object, copy.data, copy.size, [&copy](uint32_t offset, uint32_t previous, uint32_t now) {
      return PointerSide(previous, now) || IndexWordKept(copy.object, offset, previous, now);
    });
  }
}

// Writes back only words whose set bits on both sides lie within 0x01010101. For example,
// 0x00010001 is restored over 0x01000001, but a live 0x00000200 is kept.
void ResetSceneFlags() {
  for (uint32_t c = 0; c < CheckpointParts.copyCount; ++c) {
    const RawObjectCopy& copy = CheckpointParts.copies[c];
    // The copy must be held by a record whose object block has not changed since the point.
    const auto unchanged = [](uint32_t i) { return RecordHeaderUnchanged(CheckpointParts.records[i]); };
    if (HolderOf(copy, unchanged) == nullptr) continue;
    WriteBackWords(copy.object, copy.data, copy.size,
                   [](uint32_t, uint32_t previous, uint32_t now) { return ((previous | now) & ~kSceneFlagBits) != 0; });
  }
}

// The stream buffer must fit size + 16 bytes. The padding is zeroed so the stream-in reads zeros
// past the data. The function is true only when the stream opens and the stream-in succeeds.
bool StreamRecordInto(const StageObjectRecord& record, uint32_t object) {
  uint8_t* buffer = CheckpointStreamBuffer();
  std::memcpy(buffer, record.data, record.size);
  std::memset(buffer + record.size, 0, kStreamInPadding);
  uint32_t stream = 0;
  return OpenCheckpointStream(record.size + kStreamInPadding, &stream) &&
         TakeoverObjectStreamIn(object, record.table, stream, ReturnObject);
}

// Bit i is set when record i no longer holds its object or its block changed. Records 0 and 3
// replaced give 0x9. The cap of kAdoptedRecords keeps the shift within 32 bits.
uint32_t RebuiltRecords() {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < CheckpointParts.recordCount && i < kAdoptedRecords; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    if (!RecordObjectHeld(record) || !RecordHeaderUnchanged(record)) mask |= 1u << i;
  }
  return mask;
}

void AdoptRecreatedComponents() {
  for (uint32_t i = 0; i < CheckpointParts.recordCount && i < kAdoptedRecords; ++i) {
    if ((RebuiltMask & (1u << i)) == 0) continue;
    StageObjectRecord& record = CheckpointParts.records[i];
    // Takes the first streamed entry that passes Recreated, then stops looking for this record.
    for (const CheckpointStreamedEntry& entry : CheckpointStreamedObjects) {
      uint32_t object = 0;
      int32_t header = 0;
      if (!Recreated(record, entry.object, &object, &header)) continue;
      StreamRecordInto(record, object);
      // The record now names the recreated handle, object and header, so later checks test the new
      // object.
      record.handle = entry.object;
      record.object = object;
      record.heapHeader = header;
      RebuiltMask &= ~(1u << i);
      break;
    }
  }
}

void RestoreTankNodeFlags() {
  for (uint32_t i = 0; i < CheckpointParts.tankNodeCount; ++i) {
    const TankNodeFlag& entry = CheckpointParts.tankNodes[i];
    const uint32_t address = entry.node + kTankNodeFlagWord;
    uint32_t live = 0;
    // A failed read or an equal word leaves the node alone.
    if (!ReadHostWord(address, &live) || live == entry.word) continue;
    // For example, with saved 0x01000123, a live 0x00000123 is rewritten to the saved word, while
    // a live 0x00000124 is left unchanged.
    if ((live & kLowBits) == (entry.word & kLowBits)) WriteHostWord(address, entry.word);
  }
}

}  // namespace vesk::rollback
