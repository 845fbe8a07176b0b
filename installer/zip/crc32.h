// CRC-32 of zip entries: reflected polynomial 0xEDB88320, initial and final one's
// complement, chained by passing the previous result (0 for an empty start).
#pragma once

#include <cstddef>
#include <cstdint>

// n = 0 returns crc unchanged.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t n);
