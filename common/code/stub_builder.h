// A byte builder for x86-32 stubs: instruction bytes appended in order for the address
// the stub will stand at, with absolute addresses and rel32 displacements worked out
// from it. The same bytes come out in both builds; a step that cannot be encoded (an
// address above 4 GiB, a displacement out of reach) makes the whole stub empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace vesk {

class StubBuilder {
 public:
  explicit StubBuilder(uintptr_t at) : at_(at) {}

  StubBuilder& Bytes(std::initializer_list<uint8_t> bytes);
  StubBuilder& Bytes(std::span<const uint8_t> bytes);
  StubBuilder& U16(uint16_t value);
  StubBuilder& U32(uint32_t value);
  // A 32-bit absolute address (the operand of cmp [abs32], jmp [abs32], ...).
  StubBuilder& Absolute(uintptr_t address);
  // A 5-byte E8 or E9 to target.
  StubBuilder& Rel32(uint8_t opcode, uintptr_t target);
  // A 6-byte conditional jump 0F cc rel32 to target.
  StubBuilder& Jcc32(uint8_t condition, uintptr_t target);

  // The stub, or nothing when a step failed.
  std::vector<uint8_t> Take();

 private:
  uintptr_t at_;
  std::vector<uint8_t> bytes_;
  bool ok_ = true;
};

// Second opcode bytes of 0F cc rel32.
inline constexpr uint8_t kJccAbove = 0x87;
inline constexpr uint8_t kJccEqual = 0x84;

}  // namespace vesk
