/*
 * Builds the entry stub's bytes for address `at`. The stub saves registers and flags and calls
 * `gestionnaire` with a pointer to them. It then restores both, replays `stock` and jumps to
 * `retour`.
 */
#include "core/lobby/invitations/lobby_stub.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

std::vector<uint8_t> Lobby_StubEntree(uintptr_t at, uintptr_t gestionnaire, std::span<const uint8_t, kOctetsEntree> stock,
                                      uintptr_t retour) {
  return vesk::StubBuilder(at)
      .Bytes({0x60, 0x9C, 0x8D, 0x44, 0x24, 0x04, 0x50})
      .Rel32(vesk::kOpCall, gestionnaire)
      .Bytes({0x83, 0xC4, 0x04, 0x9D, 0x61})
      .Bytes(std::span<const uint8_t>(stock))
      .Rel32(vesk::kOpJump, retour)
      .Take();
}
