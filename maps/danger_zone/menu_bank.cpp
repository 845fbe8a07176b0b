/*
 * Checks the host's two menu bank entries for their resource ids, and optionally their sizes, and
 * polls until the host has filled them.
 */
#include "maps/danger_zone/menu_bank.h"

#include "common/test_seams.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::DangerZone {
namespace {

bool EntryHolds(uintptr_t hostBase, const MenuBankEntry& entry, bool withSize) {
  uint32_t words[2] = {};
  if (!ReadHostBytes(hostBase + entry.offset, words, sizeof words)) return false;
  return words[0] == entry.id && (!withSize || words[1] == entry.size);
}

bool BankHolds(uintptr_t hostBase, bool withSize) {
  for (const MenuBankEntry& entry : GameMenuNameInts) {
    if (!EntryHolds(hostBase, entry, withSize)) return false;
  }
  return true;
}

}  // namespace

bool MenuBankFilled(uintptr_t hostBase) { return BankHolds(hostBase, false); }

bool MenuBankStock(uintptr_t hostBase) { return BankHolds(hostBase, true); }

bool WaitForMenuBank(uintptr_t hostBase) {
  for (uint32_t check = 1; check <= kMenuBankChecks; ++check) {
    if (MenuBankFilled(hostBase)) return true;
    // No pause follows the last check, so a full wait is 120 checks with 119 pauses of 250 ms,
    // about 29.75 s.
    if (check < kMenuBankChecks) vesk::Attendre(kMenuBankStepMs);
  }
  return false;
}

}  // namespace TarnMaps::DangerZone
