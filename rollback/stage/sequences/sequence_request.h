// The sequence request record (GameSequenceRequestPtr) with its data, and the three
// blocks stored beside it, kept per ring slot while SequenceEndStage holds and written
// back after a restore while the host still holds the same record and blocks.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kSequenceRequestBytes = 16;
inline constexpr uint32_t kMaxRequestData = 64;
inline constexpr uint32_t kRequestBlockCount = 3;
inline constexpr uint32_t kMaxRequestBlockBytes = 1024;
// A block whose size the host heaps do not give is stored with this many bytes.
inline constexpr uint32_t kUnknownRequestBlockBytes = 256;

void SaveSequenceRequest(uint32_t frame);
void RestoreSequenceRequest(uint32_t t);

}  // namespace vesk::rollback
