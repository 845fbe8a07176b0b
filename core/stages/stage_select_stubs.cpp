/*
 * Builds each hook's bytes with StubBuilder at the address they will occupy, so rel32 calls and
 * absolute operands resolve there. Small helpers emit the shared pieces: a jump through a cell,
 * clearing bgStage, the range test on a stack argument, and the alias swap. The short jump
 * displacements, both passed in and hard-coded, count the exact byte lengths of the pieces after
 * them. Changing any piece's length means recounting them.
 */
#include "core/stages/stage_select_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace {

constexpr uint8_t kPushEax = 0x50;
constexpr uint8_t kPopEax = 0x58;
constexpr uint8_t kPushEcx = 0x51;
constexpr uint8_t kPushfd = 0x9C;
constexpr uint8_t kPopfd = 0x9D;
constexpr uint8_t kPushad = 0x60;
constexpr uint8_t kPopad = 0x61;
constexpr uint8_t kRet = 0xC3;
constexpr uint8_t kNiveaux = 75;
constexpr uint32_t kAucun = 255;

// jmp dword [cellule]
vesk::StubBuilder& SautCellule(vesk::StubBuilder& code, uintptr_t cellule) {
  return code.Bytes({0xFF, 0x25}).Absolute(cellule);
}

// mov dword [bgStage], 255
vesk::StubBuilder& SansFond(vesk::StubBuilder& code, uintptr_t bgStage) {
  return code.Bytes({0xC7, 0x05}).Absolute(bgStage).U32(kAucun);
}

// push eax; mov eax, [esp+offset]; cmp eax, 75; jae +saut
vesk::StubBuilder& ArgumentSous75(vesk::StubBuilder& code, uint8_t offset, uint8_t saut) {
  // `saut` counts from the end of the jae. For the preview, 0x0A+0x1B reaches 0x25; for
  // confirmation and unlock, 0x0A+0x12 reaches 0x1C.
  return code.Bytes({kPushEax, 0x8B, 0x44, 0x24, offset, 0x83, 0xF8, kNiveaux, 0x73, saut});
}

// movzx eax, byte [eax+aliasTo]; cmp eax, 255; je +4; mov [esp+8], eax
vesk::StubBuilder& RemplacerParAlias(vesk::StubBuilder& code, uintptr_t aliasTo) {
  // EAX must already be below 75. je +4 skips the 4-byte store. [esp+8] is the first argument
  // because EAX was pushed.
  return code.Bytes({0x0F, 0xB6, 0x80})
      .Absolute(aliasTo)
      .Bytes({0x3D})
      .U32(kAucun)
      .Bytes({0x74, 0x04, 0x89, 0x44, 0x24, 0x08});
}

}  // namespace

std::vector<uint8_t> StageSlots_OctetsEtatComplet(uintptr_t at, uintptr_t handler, uintptr_t cellule) {
  vesk::StubBuilder code(at);
  // EBP keeps the pushad frame. Aligning, 512 bytes for fxsave, then 12 bytes plus the pushed ECX
  // leave ESP 16-aligned at the call. fxrstor finds the area at esp+16, and mov esp, ebp drops
  // everything at once.
  code.Bytes({kPushfd, kPushad, 0xFC, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x81, 0xEC, 0x00, 0x02, 0x00, 0x00, 0x0F, 0xAE,
              0x04, 0x24, 0x83, 0xEC, 0x0C, kPushEcx})
      .Rel32(vesk::kOpCall, handler)
      .Bytes({0x0F, 0xAE, 0x4C, 0x24, 0x10, 0x89, 0xEC, kPopad, kPopfd});
  return SautCellule(code, cellule).Take();
}

std::vector<uint8_t> StageSlots_OctetsEcxEdx(uintptr_t at, uintptr_t handler) {
  // After the two pushes the return address is at esp+8, so the first argument is at esp+12. add
  // esp, 4 drops only that copy.
  return vesk::StubBuilder(at)
      .Bytes({kPushEcx, 0x52, 0xFF, 0x74, 0x24, 0x0C})
      .Rel32(vesk::kOpCall, handler)
      .Bytes({0x83, 0xC4, 0x04, 0x5A, 0x59, kRet})
      .Take();
}

std::vector<uint8_t> StageSlots_OctetsApercu(uintptr_t at, const TablesCrochets& tables, uintptr_t sansApercu,
                                             uintptr_t cellule) {
  vesk::StubBuilder code(at);
  // The noPreview test comes before the alias swap, so a no-preview tile keeps its own number. jne
  // 0x23 from 0x13 reaches 0x36.
  ArgumentSous75(code, 0x08, 0x1B).Bytes({0x80, 0xB8}).Absolute(tables.noPreview).Bytes({0x00, 0x75, 0x23});
  RemplacerParAlias(code, tables.aliasTo);
  SansFond(code, tables.bgStage).Bytes({kPopEax});
  // After pushad the stage sits at esp+36. ret 4 removes the one stack argument on return.
  SautCellule(code, cellule)
      .Bytes({kPopEax, kPushad, 0xFF, 0x74, 0x24, 0x24, kPushEcx})
      .Rel32(vesk::kOpCall, sansApercu)
      .Bytes({0x83, 0xC4, 0x08, kPopad, 0xC2, 0x04, 0x00});
  return code.Take();
}

std::vector<uint8_t> StageSlots_OctetsOuverture(uintptr_t at, const TablesCrochets& tables, uintptr_t saut) {
  vesk::StubBuilder code(at);
  // pushfd keeps the flags from add edi, eax across the tests. jae 0x25 from 0x0B reaches 0x30,
  // and jne 0x21 from 0x14 reaches 0x35.
  code.Bytes({0x01, 0xC7, kPushfd, 0x81, 0xFF})
      .U32(kNiveaux)
      .Bytes({0x73, 0x25, 0x80, 0xBF})
      .Absolute(tables.noPreview)
      .Bytes({0x00, 0x75, 0x21});
  // je 0xE5 from 0x4E goes back to 0x33 when the skip cell is 0. Otherwise lea drops the return
  // address without touching the flags, and the jump continues in the host.
  SansFond(code, tables.bgStage)
      .Bytes({kPushEax, 0x0F, 0xB6, 0x87})
      .Absolute(tables.aliasTo)
      .Bytes({0x3D})
      .U32(kAucun)
      .Bytes({0x74, 0x02, 0x89, 0xC7, kPopEax})
      .Bytes({0x89, 0x7D, 0xE4, kPopfd, kRet})
      .Bytes({0x89, 0x7D, 0xE4, 0xC6, 0x05})
      .Absolute(tables.openNoPreview)
      .Bytes({0x01, 0x89, 0x3D})
      .Absolute(tables.bgStage)
      .Bytes({0x83, 0x3D})
      .Absolute(saut)
      .Bytes({0x00, 0x74, 0xE5, kPopfd, 0x8D, 0x64, 0x24, 0x04});
  return SautCellule(code, saut).Take();
}

std::vector<uint8_t> StageSlots_OctetsConfirmation(uintptr_t at, uintptr_t aliasTo, uintptr_t cellule) {
  vesk::StubBuilder code(at);
  // 0x12 from 0x0A reaches the pop at 0x1C.
  ArgumentSous75(code, 0x08, 0x12);
  RemplacerParAlias(code, aliasTo).Bytes({kPopEax});
  return SautCellule(code, cellule).Take();
}

std::vector<uint8_t> StageSlots_OctetsDeverrouillage(uintptr_t at, uintptr_t forceUnlock, uintptr_t cellule) {
  vesk::StubBuilder code(at);
  // 0x0C is the second argument, because EAX was pushed. and 1 maps 1 to 1 and 2 to 0. add esp, 4
  // drops the saved EAX so the answer stays in it, and a 0 entry goes on to the host's own test.
  ArgumentSous75(code, 0x0C, 0x12)
      .Bytes({0x0F, 0xB6, 0x80})
      .Absolute(forceUnlock)
      .Bytes({0x85, 0xC0, 0x74, 0x07, 0x83, 0xE0, 0x01, 0x83, 0xC4, 0x04, kRet, kPopEax});
  return SautCellule(code, cellule).Take();
}
