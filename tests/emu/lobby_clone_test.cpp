// VeskTools' clones of the host's online menu routines, built by the product's builder
// from routines laid at their host places, run where the clone differs from the host:
// B's code moved out to its block and back, and the loops of A and C over three
// entries, A reading the module's own table of entry ids.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kBlock = 0x2000;
constexpr uint32_t kCloneA = 0;
constexpr uint32_t kCloneB = 1;
constexpr uint32_t kCloneC = 2;
constexpr uint64_t kRoutineA = kHostBase + 0x707A20;
constexpr uint64_t kRoutineB = kHostBase + 0x708400;
constexpr uint64_t kRoutineC = kHostBase + 0x708B70;
constexpr size_t kSizeA = 0x9DE;
constexpr size_t kSizeB = 0x1E4;
constexpr size_t kSizeC = 0x35D;

class LobbyCloneTest : public X86Test {
 protected:
  // A routine of int3 with the given pieces of code at their offsets, laid at host.
  void Lay(uint64_t host, size_t size, const std::vector<std::pair<uint32_t, Code>>& pieces) {
    m.Write(host, std::vector<uint8_t>(size, 0xCC));
    for (const auto& [at, code] : pieces) m.Write(host + at, code.bytes());
  }

  // The clone of routine `which` laid at host, in a block of code as the module makes it.
  uint64_t Clone(uint32_t which, uint64_t host) {
    const uint64_t at = m.PutCode(std::vector<uint8_t>(kBlock, 0xCC));
    const uint64_t out = m.Alloc(kBlock);
    const uint64_t table = m.Call("LobbyMenuEntryTable", {});
    if (m.Call("BuildLobbyClone", {which, host, kHostBase, at, table, out}) != kBlock) {
      throw std::runtime_error("BuildLobbyClone built no clone");
    }
    m.Write(at, m.Read(out, kBlock));
    return at;
  }

  // rel32 of a jump at `from` (host offset in the routine) of `length` bytes to `to`.
  static uint32_t Rel(uint32_t from, uint32_t length, uint32_t to) { return to - (from + length); }
};

// +0xE1 .. +0xEE of B, plain instructions:
//   C7 45 F8 33 33 33 33   mov dword [ebp-8], 0x33333333
//   B8 11 11 11 11         mov eax, 0x11111111
//   01 C8                  add eax, ecx
TEST_F(LobbyCloneTest, BsMovedCodeRunsInItsBlockStoresTheLocalAndComesBack) {
  Lay(kRoutineB, kSizeB,
      {{0xE1, Code()({0xC7, 0x45, 0xF8}).U32(0x33333333)({0xB8}).U32(0x11111111)({0x01, 0xC8})},
       {0xEF, Code()({0x90})}});
  const uint64_t clone = Clone(kCloneB, kRoutineB);
  const uint64_t frame = m.Alloc(0x40) + 0x20;
  m.Store<uint32_t>(frame - 0x14, 0);
  X86Registers registers = kMarkers;
  registers.ecx = 0x01010101;
  registers.ebp = static_cast<uint32_t>(frame);
  WriteRegisters(m, registers);
  m.SetStackPointer(kStackBase - 0x200);

  ASSERT_EQ(m.Run(clone + 0xE1, clone + 0xEF), "");

  EXPECT_EQ(m.Get(UC_X86_REG_EAX), 0x12121212u);
  EXPECT_EQ(m.Load<uint32_t>(frame - 8), 0x33333333u);
  EXPECT_EQ(m.Load<uint32_t>(frame - 0x14), 0x00140002u);
  EXPECT_EQ(m.Get(UC_X86_REG_ECX), registers.ecx);
  EXPECT_EQ(m.StackPointer(), kStackBase - 0x200);
  ExpectCalleeSavedKept(m, registers);
}

// A reads an entry id from the host's table of two in a loop:
//   +0x7E5  8B 0C B5 abs32    mov ecx, [esi*4 + host table]
//   +0x7EC  89 0C B5 abs32    mov [esi*4 + seen], ecx
//   +0x7F3  46                inc esi
//   +0x7F4  E9 rel32          jmp +0x9A9
//   +0x9A9  83 FE 02          cmp esi, 2
//   +0x9AC  0F 8C rel32       jl +0x7E5
TEST_F(LobbyCloneTest, AWalksTheModulesThreeEntryIds) {
  const uint64_t hostIds = m.Put(Code().U32(0x111).U32(0x222).bytes());
  const uint64_t seen = m.Alloc(16);
  Lay(kRoutineA, kSizeA,
      {{0x7E5, Code()({0x8B, 0x0C, 0xB5}).U32(hostIds)({0x89, 0x0C, 0xB5}).U32(seen)({0x46})({0xE9}).U32(
                   Rel(0x7F4, 5, 0x9A9))},
       {0x9A9, Code()({0x83, 0xFE, 0x02})({0x0F, 0x8C}).U32(Rel(0x9AC, 6, 0x7E5))({0x90})}});
  const uint64_t clone = Clone(kCloneA, kRoutineA);
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ESI, 0);
  m.SetStackPointer(kStackBase - 0x200);

  ASSERT_EQ(m.Run(clone + 0x7E5, clone + 0x9B2), "");

  EXPECT_EQ(m.Get(UC_X86_REG_ESI), 3u);
  const uint32_t expected[] = {0x00A30004, 0x00A30001, 0x00A30003};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Load<uint32_t>(seen + 4 * i), expected[i]) << i;
}

// C's loop:
//   +0x75   FF 05 abs32       inc dword [count]
//   +0x7B   46                inc esi
//   +0x7C   E9 rel32          jmp +0x111
//   +0x111  83 FE 02          cmp esi, 2
//   +0x114  0F 8C rel32       jl +0x75
TEST_F(LobbyCloneTest, CLoopsThreeTimes) {
  const uint64_t count = m.Alloc(4);
  m.Store<uint32_t>(count, 0);
  Lay(kRoutineC, kSizeC,
      {{0x75, Code()({0xFF, 0x05}).U32(count)({0x46})({0xE9}).U32(Rel(0x7C, 5, 0x111))},
       {0x111, Code()({0x83, 0xFE, 0x02})({0x0F, 0x8C}).U32(Rel(0x114, 6, 0x75))({0x90})}});
  const uint64_t clone = Clone(kCloneC, kRoutineC);
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ESI, 0);
  m.SetStackPointer(kStackBase - 0x200);

  ASSERT_EQ(m.Run(clone + 0x75, clone + 0x11A), "");

  EXPECT_EQ(m.Load<uint32_t>(count), 3u);
  EXPECT_EQ(m.Get(UC_X86_REG_ESI), 3u);
}

}  // namespace
}  // namespace emu
