#include "core/fixes/aot_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace {

constexpr uint8_t kPushfd = 0x9C, kPushad = 0x60, kPopad = 0x61, kPopfd = 0x9D;
// Where the entry's [esp] and [esp+4] are once pushfd and pushad have run.
constexpr uint8_t kRetourSauve = 0x24;
constexpr uint8_t kArgumentSauve = 0x28;
// popad, popfd and jmp [abs32]: what a refusal jumps over.
constexpr uint8_t kSortieContinuation = 8;

// Saves, calls the body with the 4 bytes at [esp + decalage] as its argument (none when
// decalage is 0).
void Appel(vesk::StubBuilder& b, uint8_t decalage, uintptr_t corps) {
  b.Bytes({kPushfd, kPushad});
  if (decalage != 0) b.Bytes({0xFF, 0x74, 0x24, decalage});
  b.Rel32(vesk::kOpCall, corps);
  if (decalage != 0) b.Bytes({0x83, 0xC4, 0x04});
}

void Suite(vesk::StubBuilder& b, uintptr_t cellule) { b.Bytes({kPopad, kPopfd, 0xFF, 0x25}).Absolute(cellule); }

std::vector<uint8_t> Entree(uintptr_t at, uint8_t decalage, uintptr_t corps, uintptr_t cellule) {
  vesk::StubBuilder b(at);
  Appel(b, decalage, corps);
  Suite(b, cellule);
  return b.Take();
}

}  // namespace

std::vector<uint8_t> AoTFix_Saut(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  vesk::StubBuilder b(at);
  Appel(b, kRetourSauve, corps);
  b.Bytes({0x85, 0xC0, 0x75, kSortieContinuation});
  Suite(b, cellule);
  b.Bytes({kPopad, kPopfd, 0xB8}).U32(0);
  if (kOctetsRetourSceneSkip == 0) {
    b.Bytes({0xC3});
  } else {
    b.Bytes({0xC2}).U16(kOctetsRetourSceneSkip);
  }
  return b.Take();
}

std::vector<uint8_t> AoTFix_Arret(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return Entree(at, 0, corps, cellule);
}

std::vector<uint8_t> AoTFix_Mur(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return Entree(at, kArgumentSauve, corps, cellule);
}

std::vector<uint8_t> AoTFix_Plafond(uintptr_t at, uintptr_t corps, uintptr_t cellule) {
  return Entree(at, 0, corps, cellule);
}
