#include "core/replay/replay_crochets.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "core/frame/lecture_hote.h"
#include "core/replay/replay_stubs.h"

namespace {

constexpr size_t kTrampolineTaille = 16;
constexpr size_t kSautCourt = 5;
constexpr size_t kSautLong = 6;

void Publier(volatile uint32_t* cellule, uint32_t valeur) { __atomic_store_n(cellule, valeur, __ATOMIC_SEQ_CST); }

// The trampoline's block, or null when the bytes cannot be placed or its address does
// not fit a host cell.
uint8_t* Trampoline(uintptr_t site, const uint8_t* attendus, size_t n, uint32_t* adresse) {
  auto* bloc = static_cast<uint8_t*>(vesk::AllocateLow(kTrampolineTaille, PAGE_EXECUTE_READWRITE));
  if (bloc == nullptr) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const std::vector<uint8_t> octets = ReplayMenu_OctetsTrampoline(at, attendus, n, site + n);
  if (octets.empty() || octets.size() > kTrampolineTaille || !vesk::ToHostPointer(at, adresse)) {
    vesk::FreeLow(bloc);
    return nullptr;
  }
  std::memcpy(bloc, octets.data(), octets.size());
  return bloc;
}

}  // namespace

uintptr_t ReplayMenu_PoserSaut(uintptr_t site, const uint8_t* attendus, size_t n, uintptr_t crochet,
                               volatile uint32_t* cellule) {
  uint8_t lus[kSautLong] = {};
  uint8_t saut[kSautLong] = {};
  if ((n != kSautCourt && n != kSautLong) || !Hote_Lire(site, lus, n) || std::memcmp(lus, attendus, n) != 0)
    return 0;
  if (!vesk::BuildJumpPatch(site, crochet, n, saut)) return 0;
  uint32_t adresse = 0;
  uint8_t* bloc = Trampoline(site, attendus, n, &adresse);
  if (bloc == nullptr) return 0;
  // The hook passes on through the cell: it holds the trampoline before the jump leads
  // to the hook.
  Publier(cellule, adresse);
  // The host may be running the function meanwhile (its sounds play from the start): the
  // jump replaces the stock bytes in one store, never half written.
  if (!vesk::WriteCodeUntorn(site, attendus, saut, n)) {
    Publier(cellule, 0);
    vesk::FreeLow(bloc);
    return 0;
  }
  return reinterpret_cast<uintptr_t>(bloc);
}

uintptr_t ReplayMenu_DevantSaut(uintptr_t site, uintptr_t crochet, volatile uint32_t* cellule) {
  for (;;) {
    uint8_t lus[kSautCourt] = {};
    if (!Hote_Lire(site, lus, sizeof lus) || lus[0] != vesk::kOpJump) break;
    const uintptr_t cible = vesk::DecodeRel32Target(site, lus);
    uint32_t adresse = 0;
    if (!vesk::ToHostPointer(cible, &adresse)) break;
    Publier(cellule, adresse);
    bool echange = false;
    if (!vesk::ExchangeRel32Target(site, vesk::kOpJump, cible, crochet, &echange)) break;
    if (echange) return cible;
  }
  Publier(cellule, 0);
  return 0;
}
