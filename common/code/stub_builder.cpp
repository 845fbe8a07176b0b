/*
 * Implements StubBuilder's appenders. Each one adds bytes at the end and returns the builder so
 * that calls chain. A failing step only clears ok_: later steps still append, and Take then hands
 * back an empty stub.
 */
#include "common/code/stub_builder.h"

#include <utility>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"

namespace vesk {
namespace {

constexpr uint8_t kOpTwoByte = 0x0F;

}  // namespace

StubBuilder& StubBuilder::Bytes(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes);
  return *this;
}

StubBuilder& StubBuilder::Bytes(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

StubBuilder& StubBuilder::U16(uint16_t value) {
  bytes_.push_back(static_cast<uint8_t>(value));
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
  return *this;
}

StubBuilder& StubBuilder::U32(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
  return *this;
}

StubBuilder& StubBuilder::Absolute(uintptr_t address) {
  uint32_t value = 0;
  // A rejected address still appends four bytes, so the offsets of later steps stay where they
  // would be.
  if (!ToHostPointer(address, &value)) ok_ = false;
  return U32(value);
}

StubBuilder& StubBuilder::Rel32(uint8_t opcode, uintptr_t target) {
  uint8_t encoded[kRel32Size] = {};
  // The instruction's own address is at_ plus the bytes so far: with at_ 0x1000 after 3 bytes, an
  // E9 to 0x2000 gets rel32 0x2000 - 0x1008 = 0xFF8.
  if (!EncodeRel32(opcode, at_ + bytes_.size(), target, encoded)) ok_ = false;
  bytes_.insert(bytes_.end(), encoded, encoded + kRel32Size);
  return *this;
}

StubBuilder& StubBuilder::Jcc32(uint8_t condition, uintptr_t target) {
  // The displacement counts from the end of the 6-byte instruction: as for a 5-byte
  // instruction that starts one byte later.
  int32_t rel32 = 0;
  if (!Rel32For(at_ + bytes_.size() + 1, target, &rel32)) ok_ = false;
  Bytes({kOpTwoByte, condition});
  return U32(static_cast<uint32_t>(rel32));
}

std::vector<uint8_t> StubBuilder::Take() {
  if (!ok_) return {};
  return std::move(bytes_);
}

}  // namespace vesk
