// The objects the host streamed lately (recent_objects.h), as the stage side uses them:
// which entries may still be followed, and the plug-in's one stream that reads their
// state out and writes it back through their own stream methods.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/objects/tracking/recent_objects.h"

namespace vesk::rollback {

inline constexpr uint32_t kStreamBufferBytes = 4096;
// An entry streamed more than this many fight steps ago is not followed.
inline constexpr uint32_t kStreamedFreshSteps = 600;

// The stream object as the host lays it out, built on the plug-in's side.
struct HostStream {
  uint32_t classTable;  // GameReplayStreamClass
  uint32_t buffer;
  uint32_t limit;
  uint32_t cursor;  // bytes written or read so far
};
static_assert(sizeof(HostStream) == 16);
static_assert(offsetof(HostStream, buffer) == 4 && offsetof(HostStream, limit) == 8 &&
              offsetof(HostStream, cursor) == 12);

// An entry's holder O, its streamed object X = [O] and X's stream method table C = [O + 4].
struct StreamedObject {
  uint32_t holder;
  uint32_t object;
  uint32_t methods;
};

// The method table carries the compiler's run-time type record: its locator L = [C - 4]
// lies in the host's data with [L] = 0 and [L + 12] in the host's read-only tables, and
// L's type descriptor H = [L + 16] lies in the host's data with [H] = 0, 1 <= [H + 8] <= 64
// and [H + 12] in the host's data.
bool IsTypedClass(uint32_t methods);
// X is non-zero; C lies in the host's data with its words +0 and +4 in the host's code,
// and C is not a typed class.
bool StreamTargetUsable(uint32_t object, uint32_t methods);
// The entry's holder is set and was streamed at most kStreamedFreshSteps before step,
// still holds the entry's two words, and they make a usable stream target.
bool UsableStreamedEntry(const StreamedEntry& entry, uint32_t step);
// Entry index of the recent streamed objects, when it is usable at the current fight
// step and its object's class table lies in the host's data.
bool ClassedStreamedObject(uint32_t index, StreamedObject* out);

// The stream buffer (kStreamBufferBytes), shared by every stream operation of the stage
// side on the fight thread.
const uint8_t* StreamBuffer();
// Clears the buffer's first 64 bytes and streams the object out into it; the length
// written, when the stream succeeded and the length fits the buffer.
bool StreamObjectOut(const StreamedObject& target, uint32_t* length);
// Streams length bytes (at most 64) back in, with 16 zero bytes after them.
bool StreamObjectIn(const StreamedObject& target, const uint8_t* bytes, uint32_t length);

}  // namespace vesk::rollback
