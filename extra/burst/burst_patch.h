// The burst's five host changes as data, and the transaction that writes them.
//
// A patch is {address, expected, replacement}: written only where every patch of the
// list finds its expected bytes, while every other thread of the process is held and
// none of them runs inside a patched range; a write that fails puts back what the list
// wrote before it, newest first. The transaction itself is the shared one of
// common/code/code_patch.h; this layer only builds the list and hands it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::extra::OpenBurst {

struct Patch {
  uint32_t address = 0;           // host base + host offset
  std::vector<uint8_t> expected;  // what must stand there; written back on a roll-back
  std::vector<uint8_t> replacement;
};
using PatchList = std::vector<Patch>;

inline constexpr uint32_t kCallLength = 5;  // E8 rel32
inline constexpr uint8_t kCallOpcode = 0xE8;
inline constexpr uint32_t kSlotLength = 4;  // one u32 of a class table
// GameBurstEffectClass: the class table of the host's critical-burst effect object.
inline constexpr uint32_t GameBurstEffectClass = 0xBDAE34;

// Appends the call at host VA siteVa (preferred base 0x400000) re-pointed to hook:
// E8 rel32 with rel32 = hook - (address + 5). False (nothing appended) when the hook
// lies beyond a rel32's reach of the site.
bool MakeCallPatch(PatchList& list, uintptr_t hostBase, uint32_t siteVa, uintptr_t hook,
                   const uint8_t (&expected)[kCallLength]);

// Appends slot i of GameBurstEffectClass: expected the stock function at host VA
// stockVa, replacement the hook's address. False (nothing appended) when the hook's
// address does not fit in a host slot.
bool MakeSlotPatch(PatchList& list, uintptr_t hostBase, uint32_t slot, uint32_t stockVa, uintptr_t hook);

// Makes the range writable, copies, puts the protection back and flushes the
// instruction cache; false only when the range could not be made writable.
bool WritePatchBytes(uintptr_t address, const std::vector<uint8_t>& bytes);

// Writes every patch or none; true when all were written. An empty list writes nothing
// and succeeds.
bool ApplyPatches(const PatchList& list);

}  // namespace vesk::extra::OpenBurst
