// CRC-32, computed sixteen bytes at a time over sixteen tables derived from the one
// byte-wise table of the reflected polynomial ("slicing by 16"): the same values as the
// byte-wise loop at several times its speed, which matters for costume packs that
// stream gigabytes through it. The tables are built at compile time, so no thread can
// see them half-built.
#include "installer/zip/crc32.h"

#include <array>

namespace {

constexpr uint32_t CrcPolynomial = 0xEDB88320u;
constexpr int CrcSlices = 16;

using CrcTables = std::array<std::array<uint32_t, 256>, CrcSlices>;

constexpr CrcTables BuildCrcTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int s = 1; s < CrcSlices; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables CrcTable = BuildCrcTables();

// Little-endian load without alignment or aliasing assumptions.
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The four bytes of w, the first of them advanced through table first, the last
// through table first - 3.
inline uint32_t Slice(int first, uint32_t w) {
  return CrcTable[first][w & 0xFF] ^ CrcTable[first - 1][(w >> 8) & 0xFF] ^ CrcTable[first - 2][(w >> 16) & 0xFF] ^
         CrcTable[first - 3][w >> 24];
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t n) {
  if (n == 0) return crc;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  for (; n >= CrcSlices; n -= CrcSlices, p += CrcSlices) {
    const uint32_t w0 = Load32(p) ^ c;
    const uint32_t w1 = Load32(p + 4);
    const uint32_t w2 = Load32(p + 8);
    const uint32_t w3 = Load32(p + 12);
    c = Slice(15, w0) ^ Slice(11, w1) ^ Slice(7, w2) ^ Slice(3, w3);
  }
  for (; n; --n, ++p) c = CrcTable[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return ~c;
}
