#include "core/display/intro_outro_stubs.h"

#include "common/code/entry_chain.h"
#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "core/lobby/chat/lobby_chat_stubs.h"

namespace {

constexpr uint8_t kPushad = 0x60, kPushfd = 0x9C, kCld = 0xFC, kPopfd = 0x9D, kPopad = 0x61;
// [esp+36] once pushad and pushfd have run: the caller's return address.
constexpr uint8_t kRetourSauve = 0x24;
// popfd, popad and jmp [abs32]: what a swallowed call jumps over.
constexpr uint8_t kSortieSuite = 8;

}  // namespace

std::vector<uint8_t> IntroOutroSkip_Suite(uintptr_t at, uintptr_t retour) {
  return vesk::BuildEntryContinuationBlock(at, kDebutEtapeSuivante, sizeof kDebutEtapeSuivante, retour);
}

// The note-then-continue entry the lobby chat's slots use has the very shape needed here.
std::vector<uint8_t> IntroOutroSkip_Intro(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return LobbyChat_OctetsEntree(at, corps, cellule, false);
}

std::vector<uint8_t> IntroOutroSkip_Pose(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return LobbyChat_OctetsEntree(at, corps, cellule, true);
}

std::vector<uint8_t> IntroOutroSkip_KoA(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return LobbyChat_OctetsEntree(at, corps, cellule, false);
}

std::vector<uint8_t> IntroOutroSkip_KoB(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return LobbyChat_OctetsEntree(at, corps, cellule, false);
}

std::vector<uint8_t> IntroOutroSkip_Etape(uintptr_t at, uintptr_t note, uintptr_t cellule) {
  return vesk::StubBuilder(at)
      .Bytes({kPushad, kPushfd, kCld, 0xFF, 0x74, 0x24, kRetourSauve, 0x51})
      .Rel32(vesk::kOpCall, note)
      .Bytes({0x83, 0xC4, 0x08, 0x85, 0xC0, 0x75, kSortieSuite, kPopfd, kPopad, 0xFF, 0x25})
      .Absolute(cellule)
      .Bytes({kPopfd, kPopad, 0xB0, 0x01, 0xC3})
      .Take();
}
