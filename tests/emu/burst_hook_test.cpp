// The burst's five hooks entered as the host enters them: the two re-pointed calls as
// cdecl calls from their sites, the three class-table slots as thiscall calls through
// the table. Each reaches the stock function with the host's arguments (and ECX) and
// leaves the stack as the host expects it.
#include <cstdint>
#include <vector>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kLoaderCall = 0x43075D;
constexpr uint32_t kLoader = 0x445070;
constexpr uint32_t kCreateCall = 0x4A5D41;
constexpr uint32_t kCreate = 0x4A4740;
constexpr uint32_t kClassTable = 0xBDAE34;
constexpr uint32_t kStockSlots[] = {0x13DB00, 0x17EDD0, 0x4A5D70};
constexpr uint32_t kObject = 0x01F00000;  // host image scratch: an object no burst owns
constexpr uint32_t kStockResult = 0x5EED0001;

// Writes the worker's patch `index` over the host's stock bytes, after checking them.
void Patch(Machine& m, uint32_t index, const std::vector<uint8_t>& stock) {
  const uint64_t address = m.Alloc(4);
  const uint64_t out = m.Alloc(16);
  const uint64_t n = m.Call("BurstPatch", {kHostBase, index, address, out});
  ASSERT_EQ(n, stock.size());
  const uint32_t site = m.Load<uint32_t>(address);
  ASSERT_EQ(m.Read(site, n), stock);
  m.Write(site, m.Read(out, n));
}

// A stock function that notes ECX and its first `arguments` stack arguments in cells,
// scratches what a callee may, and returns kStockResult, removing `pop` bytes.
uint64_t NotingStock(Machine& m, uint32_t offset, uint64_t cells, int arguments, uint16_t pop) {
  Code code;
  code({0x89, 0x0D}).U32(cells);  // mov [cells], ecx
  for (int i = 0; i < arguments; ++i) {
    code({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)});           // mov eax, [esp+4+4i]
    code({0xA3}).U32(cells + 4 + 4 * i);                                // mov [cell], eax
  }
  code.Append(Scratch());
  code({0xB8}).U32(kStockResult);  // mov eax, kStockResult
  if (pop == 0) {
    code({0xC3});  // ret
  } else {
    code({0xC2, static_cast<uint8_t>(pop), static_cast<uint8_t>(pop >> 8)});  // ret pop
  }
  m.Write(At(offset), code.bytes());
  return At(offset);
}

TEST_F(X86Test, TheClassTableHooksCallTheStockSlotWithTheObjectAndBalanceTheStack) {
  for (uint32_t slot = 0; slot < 3; ++slot) {
    m.Store<uint32_t>(At(kClassTable + 4 * slot), static_cast<uint32_t>(At(kStockSlots[slot])));
  }
  for (uint32_t slot = 0; slot < 3; ++slot) {
    const uint64_t cells = m.Alloc(8);
    NotingStock(m, kStockSlots[slot], cells, 1, 4);
    Patch(m, 2 + slot, m.Read(At(kClassTable + 4 * slot), 4));
    // The host: mov eax, [table + 4 slot]; push 0x77; call eax; ret (ECX: the object).
    const uint64_t caller = m.PutCode(Code()({0xA1}).U32(At(kClassTable + 4 * slot))({0x6A, 0x77})({0xFF, 0xD0})({0xC3})
                                          .bytes());
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, At(kObject));
    const uint64_t eax = m.Call(caller, {});
    EXPECT_EQ(m.Load<uint32_t>(cells), At(kObject)) << "slot " << slot;
    EXPECT_EQ(m.Load<uint32_t>(cells + 4), 0x77u) << "slot " << slot;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "slot " << slot;
    ExpectCalleeSavedKept(m, kMarkers);
    if (slot == 0) EXPECT_EQ(eax & 0xFFFFFFFF, kStockResult);  // the destroy hook returns the stock result
  }
}

TEST_F(X86Test, TheCreationCallHookCallsTheHostsCreationWithItsFourArgumentsAsCdecl) {
  const uint64_t cells = m.Alloc(20);
  NotingStock(m, kCreate, cells, 4, 0);
  WriteHostCall(m, At(kCreateCall), At(kCreate));
  Patch(m, 1, m.Read(At(kCreateCall), 5));
  // The host: push 1; push 0; push 0x22; push 0x1E00000; call create; add esp, 16; ret.
  m.Write(At(kCreateCall - 11), Code()({0x6A, 0x01})({0x6A, 0x00})({0x6A, 0x22})({0x68}).U32(0x1E00000).bytes());
  m.Write(At(kCreateCall + 5), Code()({0x83, 0xC4, 0x10})({0xC3}).bytes());
  WriteRegisters(m, kMarkers);
  m.Call(At(kCreateCall - 11), {});
  EXPECT_EQ(m.Load<uint32_t>(cells + 4), 0x1E00000u);
  EXPECT_EQ(m.Load<uint32_t>(cells + 8), 0x22u);
  EXPECT_EQ(m.Load<uint32_t>(cells + 12), 0u);
  EXPECT_EQ(m.Load<uint32_t>(cells + 16), 1u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST_F(X86Test, TheLoaderCallHookLoadsThroughTheHostWhenThePoolsCannotBeUsed) {
  const uint64_t cells = m.Alloc(12);
  NotingStock(m, kLoader, cells, 2, 0);
  WriteHostCall(m, At(kLoaderCall), At(kLoader));
  Patch(m, 0, m.Read(At(kLoaderCall), 5));
  // The host: push 0x1234000 (raw pool); push 0 (pool); call loader; add esp, 8; ret.
  m.Write(At(kLoaderCall - 7), Code()({0x68}).U32(0x1234000)({0x6A, 0x00}).bytes());
  m.Write(At(kLoaderCall + 5), Code()({0x83, 0xC4, 0x08})({0xC3}).bytes());
  WriteRegisters(m, kMarkers);
  m.Call(At(kLoaderCall - 7), {});
  EXPECT_EQ(m.Load<uint32_t>(cells + 4), 0u);
  EXPECT_EQ(m.Load<uint32_t>(cells + 8), 0x1234000u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
