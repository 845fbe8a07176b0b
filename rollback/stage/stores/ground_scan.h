// Where a stage's ground entries sit inside their object, read from the host's code: the
// method that queries the ground loads the object's +0x9C, adds the vector's offset K
// and passes the sum to GameRayQuery.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

// Bytes a scan may read from its start: the strict form tries 320 starts of a 17-byte
// pattern, the relaxed form starts up to 752 with at most 18 bytes each.
inline constexpr uint32_t kStrictScanBytes = 336;
inline constexpr uint32_t kRelaxedScanBytes = 770;
inline constexpr uint32_t kMinGroundOffset = 64;
inline constexpr uint32_t kMaxGroundOffset = 4095;

// The offset K found in code (its first byte at the host address codeAddress), 0 when
// the scan ends without one. Strict form: "mov eax, [ecx + 0x9C]; add eax, K; push eax;
// call GameRayQuery" exactly, ended by a C2, or a C3 after the first 64 bytes. Relaxed
// form: any base and destination register and the three add encodings, ended by
// CC CC CC. code must hold kStrictScanBytes (kRelaxedScanBytes) readable bytes.
uint32_t ScanGroundVectorOffset(const uint8_t* code, uint32_t codeAddress, uint32_t rayQuery, bool relaxed);

// The scan over host code at a, in the form SolElargi selects; 0 also when a read faults.
uint32_t GroundVectorOffset(uint32_t a);

}  // namespace vesk::rollback
