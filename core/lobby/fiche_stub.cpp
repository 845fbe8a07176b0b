/*
 * Lays out the hook's entry bytes: it saves the card in ecx, calls envoi, restores ecx, and jumps
 * through cellule.
 */
#include "core/lobby/fiche_stub.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

std::vector<uint8_t> Fiche_EntreeEnvoi(uintptr_t at, uintptr_t envoi, uintptr_t cellule) {
  return vesk::StubBuilder(at)
      .Bytes({0x51})
      .Rel32(vesk::kOpCall, envoi)
      .Bytes({0x59, 0xFF, 0x25})
      .Absolute(cellule)
      .Take();
}
