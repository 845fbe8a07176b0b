// The TITAN spectator-sync record as it travels: 61 bits, low bit first, and whether
// the timeline can take what arrived. Plain code, no host access.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace TarnMaps::ExtraStages {

// ---- the record on the wire

inline constexpr uint32_t kTitanFrameBits = 32;
inline constexpr uint32_t kTitanPhaseBits = 4;
inline constexpr uint32_t kTitanBodyBits = 2;
inline constexpr uint32_t kTitanFlagBits = 22;  // +0x0D .. +0x22 of the record
inline constexpr uint32_t kTitanWireBits = kTitanFrameBits + kTitanPhaseBits + 1 + kTitanBodyBits + kTitanFlagBits;
static_assert(kTitanWireBits == 61);
// The timeline knows phases 0, 1 and 2 only.
inline constexpr uint32_t kTitanLastPhase = 2;

struct TitanWire {
  uint32_t frame;  // float bits
  uint32_t phase;
  uint32_t body;
  uint8_t phase2Started;
  uint8_t flags[kTitanFlagBits];
};

// Source: anything with uint32_t Bits(count), low bit first.
template <typename Source>
TitanWire ReadTitanWire(Source& bits) {
  TitanWire wire = {};
  wire.frame = bits.Bits(kTitanFrameBits);
  wire.phase = bits.Bits(kTitanPhaseBits);
  wire.phase2Started = static_cast<uint8_t>(bits.Bits(1));
  wire.body = bits.Bits(kTitanBodyBits);
  for (uint8_t& flag : wire.flags) flag = static_cast<uint8_t>(bits.Bits(1));
  return wire;
}

// A record the timeline can take: a finite frame and a known phase.
inline bool TitanWireAcceptable(const TitanWire& wire) {
  float frame;
  std::memcpy(&frame, &wire.frame, sizeof frame);
  return std::isfinite(frame) && wire.phase <= kTitanLastPhase;
}

}  // namespace TarnMaps::ExtraStages
