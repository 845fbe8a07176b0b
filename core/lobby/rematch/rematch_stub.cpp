/*
 * Assembles the header's skip-or-forward entry through StubBuilder, anchored at `at` so the call
 * to `sauter` gets its relative offset from there.
 */
#include "core/lobby/rematch/rematch_stub.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

std::vector<uint8_t> Rematch_OctetsSaut(uintptr_t at, uintptr_t sauter, uint32_t identifiant, uintptr_t cellule) {
  return vesk::StubBuilder(at)
      .Bytes({0x60, 0x9C, 0x68})
      .U32(identifiant)
      .Rel32(vesk::kOpCall, sauter)
      .Bytes({0x83, 0xC4, 0x04, 0x85, 0xC0, 0x75, 0x08, 0x9D, 0x61, 0xFF, 0x25})
      .Absolute(cellule)
      .Bytes({0x9D, 0x61, 0xC3})
      .Take();
}
