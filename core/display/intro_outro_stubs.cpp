#include "core/display/intro_outro_stubs.h"

#include "common/code/entry_chain.h"
#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace {

constexpr uint8_t kPushad = 0x60, kPushfd = 0x9C, kCld = 0xFC, kPopfd = 0x9D, kPopad = 0x61, kPushEcx = 0x51;
// [esp+36] once pushad and pushfd have run: the caller's return address.
constexpr uint8_t kRetourSauve = 0x24;
// popfd, popad and jmp [abs32]: what a swallowed call jumps over.
constexpr uint8_t kSortieSuite = 8;

// Every register and the flags kept, the body called (given the caller's ECX when
// `passerEcx`), then on through the cell into the host routine.
std::vector<uint8_t> NoterPuisSuivre(uintptr_t at, uintptr_t corps, uintptr_t cellule, bool passerEcx) {
  vesk::StubBuilder code(at);
  code.Bytes({kPushad, kPushfd, kCld});
  if (passerEcx) code.Bytes({kPushEcx});
  code.Rel32(vesk::kOpCall, corps);
  if (passerEcx) code.Bytes({0x83, 0xC4, 0x04});  // add esp, 4
  return code.Bytes({kPopfd, kPopad, 0xFF, 0x25}).Absolute(cellule).Take();
}

}  // namespace

std::vector<uint8_t> IntroOutroSkip_Suite(uintptr_t at, uintptr_t retour) {
  return vesk::BuildEntryContinuationBlock(at, kDebutEtapeSuivante, sizeof kDebutEtapeSuivante, retour);
}

std::vector<uint8_t> IntroOutroSkip_Intro(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return NoterPuisSuivre(at, corps, cellule, false);
}

std::vector<uint8_t> IntroOutroSkip_Pose(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return NoterPuisSuivre(at, corps, cellule, true);
}

std::vector<uint8_t> IntroOutroSkip_KoA(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return NoterPuisSuivre(at, corps, cellule, false);
}

std::vector<uint8_t> IntroOutroSkip_KoB(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return NoterPuisSuivre(at, corps, cellule, false);
}

std::vector<uint8_t> IntroOutroSkip_Etape(uintptr_t at, uintptr_t note, uintptr_t cellule) {
  return vesk::StubBuilder(at)
      .Bytes({kPushad, kPushfd, kCld, 0xFF, 0x74, 0x24, kRetourSauve, kPushEcx})
      .Rel32(vesk::kOpCall, note)
      .Bytes({0x83, 0xC4, 0x08, 0x85, 0xC0, 0x75, kSortieSuite, kPopfd, kPopad, 0xFF, 0x25})
      .Absolute(cellule)
      .Bytes({kPopfd, kPopad, 0xB0, 0x01, 0xC3})
      .Take();
}
