/*
 * Turns two host conditional jumps that limit the squash into a six-byte no-operation, each behind
 * its own settings key. One detached worker waits for the costume jump, then checks and writes
 * each enabled site, logging one line per site.
 */
#include "extra/physics/bust_press.h"

#include "common/code/code_patch.h"
#include "extra/physics/module_pattern.h"

namespace vesk::extra::BustPress {
namespace {

constexpr char kSection[] = "BustPress";
constexpr int kWaitAttempts = 600;
constexpr char kOlderPlugin[] = "ancien Tarn-BustPress.asi charge : rien modifie";
constexpr char kUnknownCode[] = "code du jeu non reconnu (version differente ?) : rien modifie";

struct NamedSite {
  uint32_t offset;
  const char* expectedHex;
  const char* label;
  const char* key;  // [BustPress] switch, default 1
};

constexpr NamedSite kSites[] = {
    {GamePressCostumeJump, kCostumeJumpStock, "ecrasement poitrine (sol + contacts) pour tous les costumes",
     "AllCostumes"},
    {GamePressModeJump, kModeJumpStock, "ecrasement au sol dans tous les modes", "AllModes"},
};

ModulePattern gModule("BustPress");

// The costume jump holds its stock bytes, or the no-operation of an earlier install.
bool CostumeJumpKnown() {
  const uintptr_t site = gModule.At(GamePressCostumeJump);
  // Accepting the no-operation too lets a later run get past the wait, so ApplyNamedPatch reports
  // the sites as already active instead of as unknown code.
  return MatchHexAt(site, kCostumeJumpStock) || MatchHexAt(site, kSixByteNopHex);
}

DWORD WINAPI BustPressMain(LPVOID) {
  if (!gModule.BeginWorker(kOlderPlugin)) return 0;
  // Up to 600 tests 100 ms apart, about a minute. Only the costume jump gates the start; the mode
  // jump's bytes are checked later, inside ApplyNamedPatch.
  gModule.WaitForHost(CostumeJumpKnown, kWaitAttempts);
  if (!CostumeJumpKnown()) {
    gModule.ModuleLog("%s", kUnknownCode);
    return 0;
  }
  for (const NamedSite& site : kSites) {
    // A key missing from the settings reads as 1, so each site is on unless it is set to 0.
    if (gModule.ReadInt(kSection, site.key, 1) != 0)
      ApplyNamedPatch(gModule.At(site.offset), site.expectedHex, site.label);
  }
  return 0;
}

}  // namespace

void ApplyNamedPatch(uintptr_t siteAddress, const char* expectedHex, const char* label) {
  if (MatchHexAt(siteAddress, kSixByteNopHex)) {
    gModule.ModuleLog("%s : deja actif", label);
    return;
  }
  uint8_t expected[16];
  // The expected text must decode to exactly six bytes, so the no-operation covers the whole jump.
  // The site must also still hold those bytes at write time.
  if (DecodeHex(expectedHex, expected) != sizeof kSixByteNop || !MatchHexAt(siteAddress, expectedHex)) {
    gModule.ModuleLog("%s : octets inattendus a %08lX, rien modifie", label,
                      static_cast<unsigned long>(gModule.Preferred(siteAddress)));
    return;
  }
  if (!WriteProtectedBytes(siteAddress, kSixByteNop, sizeof kSixByteNop)) {
    gModule.ModuleLog("%s : %s", label, "echec VirtualProtect");
    return;
  }
  gModule.ModuleLog("%s : %s", label, "active");
}

}  // namespace vesk::extra::BustPress

void BustPress_Demarrer() { vesk::extra::BustPress::gModule.Start(vesk::extra::BustPress::BustPressMain); }
