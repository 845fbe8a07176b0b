#include "rollback/objects/hooks/object_stubs.h"

#include "common/code/x86_code.h"
#include "rollback/loop/hooks/loop_stubs.h"

namespace vesk::rollback {

std::vector<uint8_t> BuildAllocationHookStub(uintptr_t at, uintptr_t enter) {
  std::vector<uint8_t> stub = {
      0x50, 0x51, 0x52,        // push eax; push ecx; push edx
      0xFF, 0x74, 0x24, 0x0C,  // push dword [esp+0x0C]: the caller's return address
      0xFF, 0x74, 0x24, 0x14,  // push dword [esp+0x14]: the requested size
  };
  if (!AppendRel32(stub, kOpCall, at, enter)) return {};
  stub.insert(stub.end(), {
                              0x83, 0xC4, 0x08,        // add esp, 8
                              0x89, 0x44, 0x24, 0x0C,  // mov [esp+0x0C], eax: the caller's return slot
                              0x5A, 0x59, 0x58,        // pop edx; pop ecx; pop eax
                              0x83, 0xC1, 0x04,        // add ecx, 4
                              0x8B, 0x01,              // mov eax, [ecx]
                              0x8B, 0x40, 0x14,        // mov eax, [eax+0x14]
                              0xFF, 0xE0,              // jmp eax
                          });
  return stub;
}

std::vector<uint8_t> BuildPostAllocationStub(uintptr_t at, uintptr_t leave) {
  std::vector<uint8_t> stub = {0x52, 0x50, 0x50};  // push edx; push eax; push eax (the block)
  if (!AppendRel32(stub, kOpCall, at, leave)) return {};
  stub.insert(stub.end(), {
                              0x83, 0xC4, 0x04,        // add esp, 4
                              0x8B, 0x54, 0x24, 0x04,  // mov edx, [esp+4]
                              0x89, 0x44, 0x24, 0x04,  // mov [esp+4], eax: the caller's return address
                              0x58, 0xC3,              // pop eax; ret
                          });
  return stub;
}

std::vector<uint8_t> BuildObjectRecordStub(uintptr_t at, uintptr_t record, const uint8_t* prologue, size_t n,
                                           uintptr_t continuation) {
  std::vector<uint8_t> stub = {0x9C, 0x60, 0x51};  // pushfd; pushad; push ecx
  if (!AppendRel32(stub, kOpCall, at, record)) return {};
  stub.insert(stub.end(), {0x83, 0xC4, 0x04, 0x61, 0x9D});  // add esp, 4; popad; popfd
  stub.insert(stub.end(), prologue, prologue + n);
  if (!AppendRel32(stub, kOpJump, at, continuation)) return {};
  return stub;
}

}  // namespace vesk::rollback
