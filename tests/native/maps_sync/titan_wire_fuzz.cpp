// Both spectator-sync records, TITAN (61 bits) and FIREWORKS (35 bits).
// Input: the bytes a peer sends, as the host's stream hands them over (missing bytes
// read as 0). The decoder reads them through a byte source that walks the bit mask as
// the host's reader does; the oracle spells the bytes out as a string of '0' and '1',
// least significant bit first, and cuts the fields out of it by position.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "maps/extra_stages/init/fireworks_wire.h"
#include "maps/extra_stages/init/titan_wire.h"

namespace {

using TarnMaps::ExtraStages::FireworksDelayFromWire;
using TarnMaps::ExtraStages::FireworksWire;
using TarnMaps::ExtraStages::FireworksWireAcceptable;
using TarnMaps::ExtraStages::ReadFireworksWire;
using TarnMaps::ExtraStages::ReadTitanWire;
using TarnMaps::ExtraStages::TitanWire;
using TarnMaps::ExtraStages::TitanWireAcceptable;

class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Bits(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (mask_ == 1) byte_ = next_ < size_ ? data_[next_] : 0, ++next_;
      if (byte_ & mask_) value |= 1u << i;
      mask_ = static_cast<uint8_t>((mask_ << 1) | (mask_ >> 7));
    }
    return value;
  }
  size_t Fetched() const { return next_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  uint8_t byte_ = 0;
  uint8_t mask_ = 1;
};

// ---- the oracle

std::string Spelled(const uint8_t* data, size_t size) {
  std::string bits;
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t byte = i < size ? data[i] : 0;
    for (int b = 0; b < 8; ++b) bits += ((byte >> b) & 1) ? '1' : '0';
  }
  return bits;
}

uint32_t Field(const std::string& bits, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bits[at + i] == '1') value += uint32_t{1} << i;
  }
  return value;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// The FIREWORKS record: marker 0xA7, then the fields at their bit positions; the
// delay is what travelled less one.
void CheckFireworks(const uint8_t* data, size_t size) {
  ByteSource source(data, size);
  const FireworksWire wire = ReadFireworksWire(source);
  Check(source.Fetched() == 5);  // 35 bits span five bytes
  const std::string bits = Spelled(data, size);
  Check(wire.marker == Field(bits, 0, 8));
  Check(wire.bodyCount == Field(bits, 8, 4));
  Check(wire.player == Field(bits, 12, 1));
  Check(wire.launches == Field(bits, 13, 4));
  Check(wire.finishes == Field(bits, 17, 4));
  Check(wire.delay == Field(bits, 21, 9));
  for (size_t i = 0; i < 4; ++i) Check(wire.row[i] == Field(bits, 30 + i, 1));
  Check(wire.finishByContact == Field(bits, 34, 1));
  Check(FireworksWireAcceptable(wire) == (size > 0 && data[0] == 0xA7));
  const int32_t delay = FireworksDelayFromWire(wire.delay);
  Check(delay >= -1 && delay <= 510);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteSource source(data, size);
  const TitanWire wire = ReadTitanWire(source);
  Check(source.Fetched() == 8);  // 61 bits span eight bytes

  const std::string bits = Spelled(data, size);
  const uint32_t frame = Field(bits, 0, 32);
  const uint32_t phase = Field(bits, 32, 4);
  Check(wire.frame == frame);
  Check(wire.phase == phase);
  Check(wire.phase2Started == Field(bits, 36, 1));
  Check(wire.body == Field(bits, 37, 2));
  for (size_t i = 0; i < 22; ++i) Check(wire.flags[i] == Field(bits, 39 + i, 1));

  // An IEEE single is finite unless its eight exponent bits are all set.
  const bool finite = ((frame >> 23) & 0xFF) != 0xFF;
  Check(TitanWireAcceptable(wire) == (finite && phase <= 2));
  CheckFireworks(data, size);
  return 0;
}
