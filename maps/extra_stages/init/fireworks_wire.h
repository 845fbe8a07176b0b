// The FIREWORKS spectator-sync record as it travels: 35 bits, low bit first. Plain
// code, no host access.
#pragma once

#include <cstdint>

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kFireworksMarker = 0xA7;
inline constexpr uint32_t kFireworksMarkerBits = 8;
inline constexpr uint32_t kFireworksCountBits = 4;  // body-list count, launches, finishes
inline constexpr uint32_t kFireworksDelayBits = 9;
inline constexpr uint32_t kFireworksRowBytes = 4;  // trigger, launched, launch pending, armed
inline constexpr uint32_t kFireworksWireBits =
    kFireworksMarkerBits + 3 * kFireworksCountBits + 1 + kFireworksDelayBits + kFireworksRowBytes + 1;
static_assert(kFireworksWireBits == 35);
inline constexpr uint32_t kFireworksCountMask = (1u << kFireworksCountBits) - 1;
// The delay travels as delay + 1: a negative one as 0, anything above 510 as 511.
inline constexpr int32_t kFireworksLastDelay = 510;

struct FireworksWire {
  uint32_t marker;
  uint32_t bodyCount;
  uint32_t player;
  uint32_t launches;
  uint32_t finishes;
  uint32_t delay;  // on the wire: delay + 1
  uint8_t row[kFireworksRowBytes];
  uint8_t finishByContact;
};

inline uint32_t FireworksDelayOnWire(int32_t delay) {
  if (delay < 0) return 0;
  if (delay > kFireworksLastDelay) return kFireworksLastDelay + 1;
  return static_cast<uint32_t>(delay) + 1;
}
inline int32_t FireworksDelayFromWire(uint32_t value) { return static_cast<int32_t>(value) - 1; }
inline bool FireworksWireAcceptable(const FireworksWire& wire) { return wire.marker == kFireworksMarker; }

// Source: anything with uint32_t Bits(count), low bit first.
template <typename Source>
FireworksWire ReadFireworksWire(Source& bits) {
  FireworksWire wire = {};
  wire.marker = bits.Bits(kFireworksMarkerBits);
  wire.bodyCount = bits.Bits(kFireworksCountBits);
  wire.player = bits.Bits(1);
  wire.launches = bits.Bits(kFireworksCountBits);
  wire.finishes = bits.Bits(kFireworksCountBits);
  wire.delay = bits.Bits(kFireworksDelayBits);
  for (uint8_t& byte : wire.row) byte = static_cast<uint8_t>(bits.Bits(1));
  wire.finishByContact = static_cast<uint8_t>(bits.Bits(1));
  return wire;
}

// Sink: anything with void Bits(value, count), low bit first.
template <typename Sink>
void WriteFireworksWire(Sink& bits, const FireworksWire& wire) {
  bits.Bits(wire.marker, kFireworksMarkerBits);
  bits.Bits(wire.bodyCount & kFireworksCountMask, kFireworksCountBits);
  bits.Bits(wire.player & 1u, 1);
  bits.Bits(wire.launches & kFireworksCountMask, kFireworksCountBits);
  bits.Bits(wire.finishes & kFireworksCountMask, kFireworksCountBits);
  bits.Bits(wire.delay, kFireworksDelayBits);
  for (const uint8_t byte : wire.row) bits.Bits(byte & 1u, 1);
  bits.Bits(wire.finishByContact & 1u, 1);
}

}  // namespace TarnMaps::ExtraStages
