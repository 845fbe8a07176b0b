// The host's spectator-sync bit stream, as the TITAN and FIREWORKS records travel on
// it: a host object {+0 byte stream, +5 current byte, +6 current bit mask}, bits least
// significant first. The byte stream is a host object whose class slot 1 writes one
// byte (by value) and slot 2 reads one into an address; both this-call.
#pragma once

#include <cstdint>

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kStreamObject = 0;
inline constexpr uint32_t kStreamByte = 5;
inline constexpr uint32_t kStreamMask = 6;
inline constexpr uint32_t kStreamWriteSlot = 1;
inline constexpr uint32_t kStreamReadSlot = 2;
inline constexpr uint8_t kFirstBitMask = 0x01;
inline constexpr uint8_t kLastBitMask = 0x80;

// Reads over a host bit reader (a host address); a new byte is fetched whenever a bit
// is taken under mask 0x01.
class SyncBitReader {
 public:
  explicit SyncBitReader(uintptr_t reader) : reader_(reader) {}
  bool Bit();
  uint32_t Bits(uint32_t count);  // low bit first, count at most 32

 private:
  uintptr_t reader_;
};

// Writes over a host bit writer; the byte goes to the stream once its bit under mask
// 0x80 is written, and a new one starts at 0.
class SyncBitWriter {
 public:
  explicit SyncBitWriter(uintptr_t writer) : writer_(writer) {}
  void Bit(bool on);
  void Bits(uint32_t value, uint32_t count);  // low bit first, count at most 32

 private:
  uintptr_t writer_;
};

}  // namespace TarnMaps::ExtraStages
