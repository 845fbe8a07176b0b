/*
 * Builds the x86-32 hook stubs described in the header as byte vectors, each laid out for the
 * address `at` it will occupy, so that absolute operands and rel32 call targets are computed for
 * that spot. Two helpers emit the forms that recur: a compare of a word against zero, and an
 * indirect jump through a cell. The stubs that test a flag wrap it in pushfd/popfd because the
 * compare changes the caller's flags.
 */
#include "core/lobby/connfilter/connfilter_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace {

constexpr uint8_t kPushfd = 0x9C;
constexpr uint8_t kPopfd = 0x9D;
constexpr uint8_t kRet = 0xC3;

// cmp dword [mot], 0
vesk::StubBuilder& ComparerZero(vesk::StubBuilder& code, uintptr_t mot) {
  // Opcode 83 with ModRM 3D is a compare of a disp32 memory word with an imm8, so `mot` is the
  // address of the flag word itself.
  return code.Bytes({0x83, 0x3D}).Absolute(mot).Bytes({0x00});
}

// jmp dword [cellule]
vesk::StubBuilder& SautCellule(vesk::StubBuilder& code, uintptr_t cellule) {
  return code.Bytes({0xFF, 0x25}).Absolute(cellule);
}

}  // namespace

std::vector<uint8_t> ConnFilter_OctetsTexteItem(uintptr_t at, uintptr_t pageCreer) {
  vesk::StubBuilder code(at);
  code.Bytes({kPushfd});
  // je 9 skips the 7-byte mov, popfd and ret (7 + 1 + 1) and lands on the stock mov, so a zero
  // flag keeps the host's original constant.
  ComparerZero(code, pageCreer)
      .Bytes({0x74, 0x09, 0xC7, 0x45, 0xC0, 0xDF, 0x01, 0x14, 0x00, kPopfd, kRet})
      .Bytes({0xC7, 0x45, 0xC0, 0x6C, 0x00, 0x14, 0x00, kPopfd, kRet});
  return code.Take();
}

std::vector<uint8_t> ConnFilter_OctetsTextePage(uintptr_t at, uintptr_t pageCreer, uintptr_t txtConn,
                                                uintptr_t txtRegion) {
  vesk::StubBuilder code(at);
  code.Bytes({kPushfd});
  // je 7 skips popfd and the 6-byte indirect jmp (1 + 6). Both paths pop the flags before jumping,
  // so the switch's flags come back as they were.
  ComparerZero(code, pageCreer).Bytes({0x74, 0x07, kPopfd});
  SautCellule(code, txtConn).Bytes({kPopfd});
  return SautCellule(code, txtRegion).Take();
}

std::vector<uint8_t> ConnFilter_OctetsPage(uintptr_t at, uintptr_t pageFn, uintptr_t apresPage) {
  return vesk::StubBuilder(at)
      .Bytes({0x55, 0x8B, 0xEC, 0x51, 0xFF, 0x75, 0x08, 0xFF, 0x15})
      .Absolute(pageFn)
      .Bytes({0x50, 0xFF, 0x75, 0x08, 0xFF, 0x75, 0xFC})
      .Rel32(vesk::kOpCall, apresPage)
      .Bytes({0x83, 0xC4, 0x08, 0x58, 0xC9, 0xC2, 0x04, 0x00})
      .Take();
}

std::vector<uint8_t> ConnFilter_OctetsCharger(uintptr_t at, uintptr_t chargerFn, uintptr_t apresCharger) {
  return vesk::StubBuilder(at)
      .Bytes({0x55, 0x8B, 0xEC, 0x51, 0xFF, 0x15})
      .Absolute(chargerFn)
      .Bytes({0x50, 0xFF, 0x75, 0xFC})
      .Rel32(vesk::kOpCall, apresCharger)
      .Bytes({0x83, 0xC4, 0x04, 0x58, 0xC9, kRet})
      .Take();
}

std::vector<uint8_t> ConnFilter_OctetsRanger(uintptr_t at, uintptr_t ranger) {
  return vesk::StubBuilder(at)
      .Bytes({0x60, kPushfd, 0xFC, 0x56})
      .Rel32(vesk::kOpCall, ranger)
      .Bytes({0x83, 0xC4, 0x04, kPopfd, 0x61, kRet})
      .Take();
}

std::vector<uint8_t> ConnFilter_OctetsChasser(uintptr_t at, uintptr_t ejecter, uintptr_t suite) {
  vesk::StubBuilder code(at);
  // add esp, 16 drops the four pushed values. je 6 skips the 6-byte indirect jmp, so a zero result
  // returns straight to the caller and ret 4 removes the member index.
  code.Bytes({0x51, 0x52, 0x55, 0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x14, 0x51})
      .Rel32(vesk::kOpCall, ejecter)
      .Bytes({0x83, 0xC4, 0x10, 0x5A, 0x59, 0x85, 0xC0, 0x74, 0x06});
  return SautCellule(code, suite).Bytes({0xC2, 0x04, 0x00}).Take();
}
