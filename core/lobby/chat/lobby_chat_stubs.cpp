/*
 * Emits the entry stub laid out in the header through StubBuilder, for the address it will occupy,
 * so its rel32 call and abs32 jump resolve there.
 */
#include "core/lobby/chat/lobby_chat_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

std::vector<uint8_t> LobbyChat_OctetsEntree(uintptr_t at, uintptr_t note, uintptr_t cellule, bool passerEcx) {
  vesk::StubBuilder code(at);
  code.Bytes({0x60, 0x9C, 0xFC});
  if (passerEcx) code.Bytes({0x51});
  code.Rel32(vesk::kOpCall, note);
  if (passerEcx) code.Bytes({0x83, 0xC4, 0x04});
  return code.Bytes({0x9D, 0x61, 0xFF, 0x25}).Absolute(cellule).Take();
}
