#include "rollback/maths/maths_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace vesk::rollback {
namespace {

constexpr uint8_t kFcos = 0xFF;  // D9 FF
constexpr uint8_t kFsin = 0xFE;  // D9 FE
constexpr int kXmmRegisters = 8;
constexpr uint8_t kXmmSize = 16;
constexpr uint8_t kMovdquStore = 0x7F;  // F3 0F 7F: movdqu m128, xmm
constexpr uint8_t kMovdquLoad = 0x6F;   // F3 0F 6F: movdqu xmm, m128

// cmp dword [switchCell], 0
void CompareSwitch(StubBuilder& stub, uintptr_t switchCell) {
  stub.Bytes({0x83, 0x3D}).Absolute(switchCell).Bytes({0x00});
}

std::vector<uint8_t> TrigStub(uintptr_t at, uintptr_t switchCell, uint8_t instruction, uintptr_t value) {
  StubBuilder stub(at);
  CompareSwitch(stub, switchCell);
  stub.Bytes({0x75, 0x07});               // jne over the host's own four instructions
  stub.Bytes({0xD9, 0x44, 0x24, 0x04});   // fld dword [esp+4]
  stub.Bytes({0xD9, instruction, 0xC3});  // fcos or fsin; ret
  stub.Rel32(kOpJump, value);
  return stub.Take();
}

// movdqu [esp + 16n], xmm n (or the load back): ModR/M reg = n, base esp through a SIB.
void MoveXmm(StubBuilder& stub, uint8_t direction, int n) {
  const auto reg = static_cast<uint8_t>(n << 3);
  stub.Bytes({0xF3, 0x0F, direction});
  if (n == 0) {
    stub.Bytes({static_cast<uint8_t>(0x04 | reg), 0x24});
    return;
  }
  stub.Bytes({static_cast<uint8_t>(0x44 | reg), 0x24, static_cast<uint8_t>(n * kXmmSize)});
}

}  // namespace

std::vector<uint8_t> BuildDetCosStub(uintptr_t at, uintptr_t switchCell, uintptr_t value) {
  return TrigStub(at, switchCell, kFcos, value);
}

std::vector<uint8_t> BuildDetSinStub(uintptr_t at, uintptr_t switchCell, uintptr_t value) {
  return TrigStub(at, switchCell, kFsin, value);
}

std::vector<uint8_t> BuildDetAtan2Stub(uintptr_t at, uintptr_t switchCell, uintptr_t store) {
  StubBuilder stub(at);
  stub.Bytes({0x9C});  // pushfd
  CompareSwitch(stub, switchCell);
  stub.Bytes({0x75, 0x08});              // jne to the deterministic path
  stub.Bytes({0x9D, 0xD9, 0xF3});        // popfd; fpatan
  stub.Bytes({0xD9, 0x5C, 0x24, 0x1C});  // fstp dword [esp+0x1C]: the caller's [esp+0x18]
  stub.Bytes({0xC3});                    // ret
  // The caller's slot sits above the flags, the return address and three registers.
  stub.Bytes({0x50, 0x51, 0x52});                          // push eax; push ecx; push edx
  stub.Bytes({0x8D, 0x44, 0x24, 0x2C});                    // lea eax, [esp+0x2C]
  stub.Bytes({0x81, 0xEC}).U32(kXmmRegisters * kXmmSize);  // sub esp, 0x80
  for (int n = 0; n < kXmmRegisters; ++n) MoveXmm(stub, kMovdquStore, n);
  stub.Bytes({0x50});                    // push eax: the slot
  stub.Bytes({0x83, 0xEC, 0x10});        // sub esp, 16
  stub.Bytes({0xDD, 0x5C, 0x24, 0x08});  // fstp qword [esp+8]: x
  stub.Bytes({0xDD, 0x1C, 0x24});        // fstp qword [esp]: y
  stub.Bytes({0xFC});                    // cld
  stub.Rel32(kOpCall, store);
  stub.Bytes({0x83, 0xC4, 0x14});  // add esp, 20
  for (int n = 0; n < kXmmRegisters; ++n) MoveXmm(stub, kMovdquLoad, n);
  stub.Bytes({0x81, 0xC4}).U32(kXmmRegisters * kXmmSize);  // add esp, 0x80
  stub.Bytes({0x5A, 0x59, 0x58, 0x9D, 0xC3});              // pop edx; pop ecx; pop eax; popfd; ret
  return stub.Take();
}

}  // namespace vesk::rollback
