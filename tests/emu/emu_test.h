// What the emulator tests share: machines with vesk_emu.dll loaded, and the x86
// registers a stub must keep.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/emu/harness/machine.h"

namespace emu {

// vesk_emu.dll of the i686 product build, or of the x86_64 test build.
inline const char* LibraryPath(Arch arch) { return arch == Arch::X86 ? VESK_EMU_I686 : VESK_EMU_X86_64; }

// An x86 machine with the i686 library loaded (its start-up has run).
class X86Test : public ::testing::Test {
 protected:
  void SetUp() override { m.LoadLibrary(LibraryPath(Arch::X86)); }
  Machine m{Arch::X86};
};

// Every general register but ESP, and EFLAGS, of an x86 machine.
struct X86Registers {
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp, eflags;
  bool operator==(const X86Registers&) const = default;
};

inline X86Registers ReadRegisters(Machine& m) {
  return {static_cast<uint32_t>(m.Get(UC_X86_REG_EAX)), static_cast<uint32_t>(m.Get(UC_X86_REG_EBX)),
          static_cast<uint32_t>(m.Get(UC_X86_REG_ECX)), static_cast<uint32_t>(m.Get(UC_X86_REG_EDX)),
          static_cast<uint32_t>(m.Get(UC_X86_REG_ESI)), static_cast<uint32_t>(m.Get(UC_X86_REG_EDI)),
          static_cast<uint32_t>(m.Get(UC_X86_REG_EBP)), static_cast<uint32_t>(m.Get(UC_X86_REG_EFLAGS))};
}

inline void WriteRegisters(Machine& m, const X86Registers& r) {
  m.Set(UC_X86_REG_EAX, r.eax);
  m.Set(UC_X86_REG_EBX, r.ebx);
  m.Set(UC_X86_REG_ECX, r.ecx);
  m.Set(UC_X86_REG_EDX, r.edx);
  m.Set(UC_X86_REG_ESI, r.esi);
  m.Set(UC_X86_REG_EDI, r.edi);
  m.Set(UC_X86_REG_EBP, r.ebp);
  m.Set(UC_X86_REG_EFLAGS, r.eflags);
}

// Values no routine produces by chance. EFLAGS: CF, PF, AF, SF and OF set, ZF and DF
// clear, with the always-one bit 1.
inline constexpr X86Registers kMarkers = {0xA1A1A1A1, 0xB2B2B2B2, 0xC3C3C3C3, 0xD4D4D4D4,
                                          0xE5E5E5E5, 0xF6F6F6F6, 0x0707A0A0, 0x00000897};

// The callee-saved registers of the 32-bit Windows conventions.
inline void ExpectCalleeSavedKept(Machine& m, const X86Registers& before) {
  const X86Registers after = ReadRegisters(m);
  EXPECT_EQ(after.ebx, before.ebx);
  EXPECT_EQ(after.esi, before.esi);
  EXPECT_EQ(after.edi, before.edi);
  EXPECT_EQ(after.ebp, before.ebp);
}

// Emulated code written by hand: bytes with their instruction in a comment, and the
// 32-bit operands appended little-endian.
class Code {
 public:
  Code& operator()(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  Code& U32(uint64_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A boolean result is AL.
inline bool ReturnedTrue(uint64_t eax) { return (eax & 0xFF) != 0; }

}  // namespace emu
