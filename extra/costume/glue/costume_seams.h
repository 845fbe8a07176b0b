// The calls the costume start-up and runtime glue make into the costume parts built
// after them: the packs (reading, verification, the local pass and its unique names),
// the costume events (the renderer and reset hooks, the console script rules) and the
// costume footer. Until a part exists its entries answer "no" (or nothing) and do
// nothing, and the host hooks lead straight back into the host's own code, which leaves
// the host as it was; a part that lands puts its own functions in the table, and tests
// put theirs.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "extra/costume/packs/pack.h"

namespace vesk::extra {

inline constexpr uint32_t kBasePack = 990015;
inline constexpr uint32_t kStatefulPack = 990016;

// One resource of a pack under the name only the pack's archive holds.
struct UniqueNameRecord {
  uint32_t resourceId;
  uint32_t pack;
  const char* nativeName;  // the host's own stored name
  const char* uniqueName;
};

struct CostumeSeams {
  // Packs.
  bool (*packPreflight)(Pack& pack);
  bool (*matchStatefulCandidate)(Pack& pack, bool hashDataArchive);
  void(VESK_CDECL* localPackPass)();  // run by the local-pass stub on the host's DLC check-pass thread
  const UniqueNameRecord* (*findUniqueName)(uint32_t resourceId, uint32_t pack);  // the first such record
  // Events: where each host hook leads. The first three get what the host would have
  // reached (the trampoline, or the stock call target).
  uintptr_t (*rendererHook)(uintptr_t rendererTrampoline);
  uintptr_t (*resetObserver)(uintptr_t resetTrampoline);
  uintptr_t (*scriptCommandCF)(uintptr_t stockTarget);
  void(VESK_CDECL* dangerCheckEntry)();
  void(VESK_CDECL* scriptStart)(uint32_t side, uint32_t script);
  void(VESK_CDECL* interpStep)(uint32_t side);
  // Footer.
  bool (*footerInstall)(uintptr_t hostBase);
  void (*footerPoll)();
};

extern CostumeSeams CostumeSeamTable;
// The table as the plug-in starts with it.
CostumeSeams DefaultCostumeSeams();

}  // namespace vesk::extra
