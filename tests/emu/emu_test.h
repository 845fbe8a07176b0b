// What the emulator tests share: machines with vesk_emu.dll loaded, and the x86
// registers a stub must keep.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/emu/harness/machine.h"

namespace emu {

// vesk_emu.dll of the i686 product build, or of the x86_64 test build.
inline const char* LibraryPath(Arch arch) { return arch == Arch::X86 ? VESK_EMU_I686 : VESK_EMU_X86_64; }

// An x86 machine with the i686 library loaded (its start-up has run).
class X86Test : public ::testing::Test {
 protected:
  void SetUp() override { base = m.LoadLibrary(LibraryPath(Arch::X86)); }
  Machine m{Arch::X86};
  uint64_t base = 0;  // where the library lies
};

// A call into the host that the product makes inside the guarded call (GuardedRun): the
// guard abandons a call that faults, one that left the stack unbalanced among them, and
// answers failure without a word, so a test of such a call must see no fault at all.
inline void ExpectNoFault(const Machine& m) {
  EXPECT_TRUE(m.faults().empty()) << "fault " << Hex(m.faults().front().code) << " at "
                                  << Hex(m.faults().front().instruction);
}

// The bits of an f32, as a register or a memory word holds it.
inline uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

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
  Code& Append(const Code& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Scratching done by emulated callees, to show what a stub keeps around them.
// The x87 state reset and MXCSR rounding toward zero (changes the flags: put it first).
inline Code ScratchFloatingPoint() {
  return Code()({0xDB, 0xE3})              // fninit
      ({0x68, 0x80, 0x7F, 0x00, 0x00})     // push 0x7F80
      ({0x0F, 0xAE, 0x14, 0x24})           // ldmxcsr [esp]
      ({0x83, 0xC4, 0x04});                // add esp, 4
}

// What a cdecl callee may leave behind: EAX, ECX and EDX at 0x5A5A5A5A (with
// calleeSavedToo also EBX, ESI, EDI and EBP), XMM0-XMM7 at zero, the flags at 0xCD5
// (DF among them).
inline Code Scratch(bool calleeSavedToo = false) {
  Code code;
  for (uint8_t op = 0xB8; op <= 0xBF; ++op) {
    const bool calleeSaved = op == 0xBB || op >= 0xBD;  // EBX, EBP, ESI, EDI
    if (op != 0xBC && (calleeSavedToo || !calleeSaved)) code({op, 0x5A, 0x5A, 0x5A, 0x5A});  // mov reg, 0x5A5A5A5A
  }
  for (uint8_t i = 0; i < 8; ++i) code({0x66, 0x0F, 0xEF, static_cast<uint8_t>(0xC0 | i << 3 | i)});  // pxor xmm_i, xmm_i
  return code({0x68, 0xD5, 0x0C, 0x00, 0x00, 0x9D});  // push 0xCD5; popfd
}

// A stub from one of the library's byte builders, exported as builder(at, arguments...,
// out): 256 bytes of code reserved, built for that address, written there.
inline uint64_t BuildStub(Machine& m, const std::string& builder, std::vector<uint64_t> arguments) {
  const uint64_t at = m.PutCode(std::vector<uint8_t>(256, 0xCC));
  const uint64_t out = m.Alloc(256);
  arguments.insert(arguments.begin(), at);
  arguments.push_back(out);
  const uint64_t size = m.Call(builder, arguments);
  if (size == 0 || size > 256) throw std::runtime_error(builder + " built no stub");
  m.Write(at, m.Read(out, size));
  return at;
}

// The x86 registers a test sets: XMM0-XMM7 to distinct patterns, returned.
inline std::vector<std::vector<uint8_t>> FillXmm(Machine& m, uint8_t seed) {
  std::vector<std::vector<uint8_t>> patterns;
  for (int i = 0; i < 8; ++i) {
    patterns.emplace_back(16, static_cast<uint8_t>(seed + 0x11 * i));
    m.SetXmm(i, patterns.back().data());
  }
  return patterns;
}

inline std::vector<uint8_t> Xmm(Machine& m, int index) {
  std::vector<uint8_t> value(16);
  m.GetXmm(index, value.data());
  return value;
}

// The host image's headers as far as its size of image (what ImageSize reads):
// "MZ", e_lfanew 0x80, "PE\0\0", machine i386, SizeOfImage.
inline void WriteHostHeaders(Machine& m) {
  m.Write(kHostBase, std::vector<uint8_t>{'M', 'Z'});
  m.Store<uint32_t>(kHostBase + 0x3C, 0x80);
  m.Store<uint32_t>(kHostBase + 0x80, 0x00004550);
  m.Store<uint16_t>(kHostBase + 0x84, 0x14C);
  m.Store<uint32_t>(kHostBase + 0x80 + 80, static_cast<uint32_t>(kHostSize));
}

// The host's E8 rel32 at site, leading to target.
inline void WriteHostCall(Machine& m, uint64_t site, uint64_t target) {
  m.Write(site, Code()({0xE8}).U32(target - (site + 5)).bytes());
}

// A boolean result is AL.
inline bool ReturnedTrue(uint64_t eax) { return (eax & 0xFF) != 0; }

}  // namespace emu
