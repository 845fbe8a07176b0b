// The host's menu resource bank as DNZ-Name and DNZ-Thumbnail wait for it: two 20-byte
// entries whose first word is a resource id (15631, 15632) once the host has filled the
// bank during its start-up, and whose second word is that resource's size.
#pragma once

#include <windows.h>

#include <cstdint>

namespace TarnMaps::DangerZone {

struct MenuBankEntry {
  uint32_t offset;  // host offset of the entry
  uint32_t id;
  uint32_t size;
};
inline constexpr MenuBankEntry GameMenuNameInts[2] = {{0x20777E4, 15631, 65200}, {0x20777F8, 15632, 0x4FEB00}};

// The bank is polled this many times, this far apart.
inline constexpr uint32_t kMenuBankChecks = 120;
inline constexpr DWORD kMenuBankStepMs = 250;

// Both entries hold their resource id.
bool MenuBankFilled(uintptr_t hostBase);

// Both entries hold their resource id and size.
bool MenuBankStock(uintptr_t hostBase);

// Polls MenuBankFilled until it holds; false when the checks run out.
bool WaitForMenuBank(uintptr_t hostBase);

}  // namespace TarnMaps::DangerZone
