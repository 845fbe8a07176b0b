/*
 * Decides which recent streamed entries may be followed, and runs their own stream methods against
 * one shared HostStream and buffer. The checks chain together. StreamTargetUsable rejects a null
 * object, a method table outside the host's data or without code in its first two slots, and a
 * typed class. UsableStreamedEntry adds freshness and requires that the holder still holds the
 * recorded words. OpenStream rebuilds g_stream before each transfer, so only one transfer can use
 * it at a time.
 */
#include "rollback/stage/objects/streamed_objects.h"

#include <cstring>

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_sites.h"

namespace vesk::rollback {
namespace {

// The run-time type records (offsets of the locator L and the type descriptor H).
constexpr uint32_t kLocatorBack = 4;     // L = [C - 4]
constexpr uint32_t kLocatorTables = 12;  // [L + 12] in the host's read-only tables
constexpr uint32_t kLocatorType = 16;    // H = [L + 16]
constexpr uint32_t kTypeNameLength = 8;  // 1 <= [H + 8] <= 64
constexpr uint32_t kTypeName = 12;       // [H + 12] in the host's data
constexpr uint32_t kMaxTypeNameLength = 64;
// The read-only tables begin where the host's data ends.
constexpr uint32_t kReadOnlyBegin = kHostDataEnd;
constexpr uint32_t kReadOnlyEnd = 0x21F8000;
// What a restore writes after the stored state.
constexpr uint32_t kStreamPadBytes = 16;
constexpr uint32_t kClearedBytes = 64;

uint8_t g_buffer[kStreamBufferBytes];
HostStream g_stream;

bool InReadOnlyTables(uint32_t value) {
  const uintptr_t base = GetHostBase();
  return value >= base + kReadOnlyBegin && value < base + kReadOnlyEnd;
}

// Points g_stream at the buffer with limit; false when the buffer lies out of a host
// pointer's reach.
bool OpenStream(uint32_t limit, uint32_t* stream) {
  uint32_t buffer = 0;
  // Both the buffer and the stream object must map to host pointers, because the host stream
  // stores the buffer as a 32-bit word.
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(g_buffer), &buffer)) return false;
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(&g_stream), stream)) return false;
  g_stream = {static_cast<uint32_t>(GetHostBase() + GameReplayStreamClass), buffer, limit, 0};
  return true;
}

}  // namespace

bool IsTypedClass(uint32_t methods) {
  const uint32_t locator = PeekU32(methods - kLocatorBack);
  // Any failed test means the class is not typed, which leaves the object usable as a stream
  // target.
  if (!InHostDataRange(locator) || PeekU32(locator) != 0) return false;
  if (!InReadOnlyTables(PeekU32(locator + kLocatorTables))) return false;
  const uint32_t type = PeekU32(locator + kLocatorType);
  if (!InHostDataRange(type) || PeekU32(type) != 0) return false;
  const uint32_t nameLength = PeekU32(type + kTypeNameLength);
  return nameLength >= 1 && nameLength <= kMaxTypeNameLength && InHostDataRange(PeekU32(type + kTypeName));
}

bool StreamTargetUsable(uint32_t object, uint32_t methods) {
  if (object == 0 || !InHostDataRange(methods)) return false;
  if (!InHostCode(PeekU32(methods)) || !InHostCode(PeekU32(methods + 4))) return false;
  return !IsTypedClass(methods);
}

bool UsableStreamedEntry(const StreamedEntry& entry, uint32_t step) {
  // An entry is fresh while entry.step + 600 >= step. An entry from step 100 is followed at step
  // 700 and dropped at step 701.
  if (entry.object == 0 || entry.step + kStreamedFreshSteps < step) return false;
  if (PeekU32(entry.object) != entry.word0 || PeekU32(entry.object + 4) != entry.word1) return false;
  return StreamTargetUsable(entry.word0, entry.word1);
}

bool ClassedStreamedObject(uint32_t index, StreamedObject* out) {
  const StreamedEntry& entry = StreamedObjects[index];
  if (!UsableStreamedEntry(entry, FightStepCounter) || !InHostDataRange(PeekU32(entry.word0))) return false;
  *out = {entry.object, entry.word0, entry.word1};
  return true;
}

const uint8_t* StreamBuffer() { return g_buffer; }

bool StreamObjectOut(const StreamedObject& target, uint32_t* length) {
  uint32_t stream = 0;
  if (!OpenStream(kStreamBufferBytes, &stream)) return false;
  // Only the first 64 bytes are cleared, the most a record keeps, so a shorter state is followed
  // by zeros.
  std::memset(g_buffer, 0, kClearedBytes);
  if (!ObjectStreamOut(target.object, target.methods, stream) || g_stream.cursor > kStreamBufferBytes) return false;
  *length = g_stream.cursor;
  return true;
}

bool StreamObjectIn(const StreamedObject& target, const uint8_t* bytes, uint32_t length) {
  uint32_t stream = 0;
  if (length > kClearedBytes || !OpenStream(length + kStreamPadBytes, &stream)) return false;
  // This always copies 64 bytes, so bytes must hold at least 64. With a length of 40, bytes 40 to
  // 55 are then zeroed and the limit is 56.
  std::memcpy(g_buffer, bytes, kClearedBytes);
  std::memset(g_buffer + length, 0, kStreamPadBytes);
  return ObjectStreamIn(target.object, target.methods, stream);
}

}  // namespace vesk::rollback
