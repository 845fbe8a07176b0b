/*
 * Carries spectator-sync bits over the host's own bit reader and writer objects. The current byte
 * and rotating mask live in those host objects, so these calls and host code share one position.
 * The mask walks 0x01, 0x02, up to 0x80, then back to 0x01. The reader fetches a byte through the
 * stream's class slot before taking a bit under 0x01. The writer sends the byte after the bit
 * under 0x80 and starts the next byte at 0.
 */
#include "maps/extra_stages/init/sync_stream.h"

#include "common/host/host_address.h"
#include "common/host/host_call.h"

namespace TarnMaps::ExtraStages {
namespace {

using StreamWriteFn = void(VESK_THISCALL*)(uintptr_t stream, uintptr_t byte);
using StreamReadFn = void(VESK_THISCALL*)(uintptr_t stream, uintptr_t address);

// The bit stream is the host's own object, owned by its sync thread for the call.
uint8_t& ByteAt(uintptr_t address) { return *reinterpret_cast<uint8_t*>(address); }

uintptr_t StreamOf(uintptr_t bits) { return vesk::HostPointer(*reinterpret_cast<const uint32_t*>(bits + kStreamObject)); }

// The object's first word is its class table. Entry slot sits at table + 4 * slot, so slot 2 is at
// table + 8.
uintptr_t ClassSlot(uintptr_t object, uint32_t slot) {
  const uintptr_t table = vesk::HostPointer(*reinterpret_cast<const uint32_t*>(object));
  return vesk::HostPointer(*reinterpret_cast<const uint32_t*>(table + 4 * slot));
}

// Rotates left by one: 0x80 becomes 0x01, and 0x01 becomes 0x02.
uint8_t NextMask(uint8_t mask) { return static_cast<uint8_t>((mask << 1) | (mask >> 7)); }

}  // namespace

bool SyncBitReader::Bit() {
  uint8_t& mask = ByteAt(reader_ + kStreamMask);
  // Fetches before the bit is taken, so eight reads starting from mask 0x01 fetch exactly one byte
  // into the current-byte field.
  if (mask == kFirstBitMask) {
    const uintptr_t stream = StreamOf(reader_);
    vesk::HostFunction<StreamReadFn>(ClassSlot(stream, kStreamReadSlot))(stream, reader_ + kStreamByte);
  }
  const bool on = (ByteAt(reader_ + kStreamByte) & mask) != 0;
  mask = NextMask(mask);
  return on;
}

uint32_t SyncBitReader::Bits(uint32_t count) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Bit i goes to 1 << i. A count above 32 would shift past the width of value.
    if (Bit()) value |= 1u << i;
  }
  return value;
}

void SyncBitWriter::Bit(bool on) {
  uint8_t& byte = ByteAt(writer_ + kStreamByte);
  uint8_t& mask = ByteAt(writer_ + kStreamMask);
  // Only the bit under the mask changes. The other bits of the current byte keep what was written
  // before.
  byte = on ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  // The full check uses the mask before it rotates, so the byte is sent right after its eighth
  // bit.
  const bool full = mask == kLastBitMask;
  mask = NextMask(mask);
  if (!full) return;
  const uintptr_t stream = StreamOf(writer_);
  // The byte is passed by value, then cleared, so the next byte starts from 0.
  vesk::HostFunction<StreamWriteFn>(ClassSlot(stream, kStreamWriteSlot))(stream, byte);
  byte = 0;
}

void SyncBitWriter::Bits(uint32_t value, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Bit(((value >> i) & 1u) != 0);
}

}  // namespace TarnMaps::ExtraStages
