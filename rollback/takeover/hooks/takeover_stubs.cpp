#include "rollback/takeover/hooks/takeover_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace vesk::rollback {
namespace {

// FXSAVE needs 512 bytes on a 16-byte boundary.
constexpr uint32_t kFxsaveBytes = 512;

// pushfd; pushad; cld; the x87/SSE state saved on an aligned area; call function
// (with ECX as its argument when passEcx); everything put back as it was.
void SavedCall(StubBuilder& stub, uintptr_t function, bool passEcx) {
  stub.Bytes({0x9C, 0x60, 0xFC})  // pushfd; pushad; cld
      .Bytes({0x8B, 0xEC})        // mov ebp, esp
      .Bytes({0x81, 0xEC})        // sub esp, imm32
      .U32(kFxsaveBytes)
      .Bytes({0x83, 0xE4, 0xF0})         // and esp, -16
      .Bytes({0x0F, 0xAE, 0x04, 0x24});  // fxsave [esp]
  if (passEcx) stub.Bytes({0x51});        // push ecx
  stub.Rel32(kOpCall, function);
  if (passEcx) stub.Bytes({0x83, 0xC4, 0x04});  // add esp, 4
  stub.Bytes({0x0F, 0xAE, 0x0C, 0x24})          // fxrstor [esp]
      .Bytes({0x8B, 0xE5})                      // mov esp, ebp
      .Bytes({0x61, 0x9D});                     // popad; popfd
}

// The caller's return address into returnCell, afterStub in its place.
void ReturnThrough(StubBuilder& stub, uintptr_t returnCell, uintptr_t afterStub) {
  stub.Bytes({0x8F, 0x05}).Absolute(returnCell);  // pop dword [returnCell]
  stub.Bytes({0x68}).Absolute(afterStub);         // push afterStub
}

void HeadThen(StubBuilder& stub, std::span<const uint8_t> head, uintptr_t continuation) {
  stub.Bytes(head).Rel32(kOpJump, continuation);
}

}  // namespace

std::vector<uint8_t> BuildReaderHookStub(uintptr_t at, uintptr_t readerCell, uintptr_t returnCell,
                                         uintptr_t afterStub, std::span<const uint8_t> head, uintptr_t continuation) {
  StubBuilder stub(at);
  stub.Bytes({0x89, 0x0D}).Absolute(readerCell);  // mov [readerCell], ecx
  ReturnThrough(stub, returnCell, afterStub);
  HeadThen(stub, head, continuation);
  return stub.Take();
}

std::vector<uint8_t> BuildInputHookStub(uintptr_t at, uintptr_t before, uintptr_t returnCell, uintptr_t afterStub,
                                        std::span<const uint8_t> head, uintptr_t continuation) {
  StubBuilder stub(at);
  SavedCall(stub, before, false);
  ReturnThrough(stub, returnCell, afterStub);
  HeadThen(stub, head, continuation);
  return stub.Take();
}

std::vector<uint8_t> BuildAfterStub(uintptr_t at, uintptr_t after, uintptr_t returnCell) {
  StubBuilder stub(at);
  SavedCall(stub, after, false);
  stub.Bytes({0xFF, 0x35}).Absolute(returnCell);  // push dword [returnCell]
  stub.Bytes({0xC3});                             // ret
  return stub.Take();
}

std::vector<uint8_t> BuildNoteStub(uintptr_t at, uintptr_t note, bool passEcx, std::span<const uint8_t> head,
                                   uintptr_t continuation) {
  StubBuilder stub(at);
  SavedCall(stub, note, passEcx);
  HeadThen(stub, head, continuation);
  return stub.Take();
}

std::vector<uint8_t> BuildHeadTrampoline(uintptr_t at, std::span<const uint8_t> head, uintptr_t continuation) {
  StubBuilder stub(at);
  HeadThen(stub, head, continuation);
  return stub.Take();
}

}  // namespace vesk::rollback
