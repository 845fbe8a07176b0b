#include "rollback/scene/scene_stubs.h"

#include <initializer_list>

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace vesk::rollback {
namespace {

constexpr uint8_t kPushad = 0x60;
constexpr uint8_t kPopad = 0x61;
constexpr uint8_t kRet = 0xC3;
constexpr uint8_t kRetN = 0xC2;
constexpr uint8_t kTestEax[] = {0x85, 0xC0};
// mov [esp+0x1C], eax: the eax that pushad saved.
constexpr uint8_t kStoreSavedEax[] = {0x89, 0x44, 0x24, 0x1C};
// What a withheld scene command returns.
constexpr uint32_t kCommandWithheld = 6;
constexpr uint8_t kSlotSize = 4;

// The thunk slots that can be withheld and the bytes of arguments their methods remove.
struct WithheldSlot {
  uint8_t offset;
  uint16_t argumentBytes;
};
constexpr WithheldSlot kWithheldSlots[] = {{0x48, 0x18}, {0x64, 4}, {0x78, 8}};

// pushad; the argument pushes; call filter; add esp, n; mov [esp+0x1C], eax; popad;
// test eax, eax.
void AskAndTest(StubBuilder& stub, std::initializer_list<uint8_t> pushes, uint8_t argumentBytes, uintptr_t filter) {
  stub.Bytes({kPushad}).Bytes(pushes).Rel32(kOpCall, filter);
  if (argumentBytes != 0) stub.Bytes({0x83, 0xC4, argumentBytes});  // add esp, n
  stub.Bytes(kStoreSavedEax).Bytes({kPopad}).Bytes(kTestEax);
}

// The replaced head bytes and the jump back after them.
void ReplayAndReturn(StubBuilder& stub, std::span<const uint8_t> head, uintptr_t continuation) {
  stub.Bytes(head).Rel32(kOpJump, continuation);
}

// In front of a host function: asks the decision; nonzero returns at once removing
// argumentBytes of the caller's arguments (eax = the answer); zero runs the function
// from its replaced head.
std::vector<uint8_t> SkipOrRun(uintptr_t at, std::initializer_list<uint8_t> pushes, uint8_t pushedBytes,
                               uintptr_t filter, uint16_t argumentBytes, std::span<const uint8_t> head,
                               uintptr_t continuation) {
  StubBuilder stub(at);
  AskAndTest(stub, pushes, pushedBytes, filter);
  if (argumentBytes == 0) {
    stub.Bytes({0x74, 0x01, kRet});  // jz over the ret
  } else {
    stub.Bytes({0x74, 0x03, kRetN}).U16(argumentBytes);  // jz over the ret n
  }
  ReplayAndReturn(stub, head, continuation);
  return stub.Take();
}

}  // namespace

std::vector<uint8_t> BuildKoTrampoline(uintptr_t at, uintptr_t notFatal, uintptr_t fatal, uintptr_t armedCell,
                                       uintptr_t countCell) {
  StubBuilder stub(at);
  stub.Bytes({0x66, 0x39, 0x46, 0xFE});                        // cmp [esi-2], ax: the stock comparison
  stub.Jcc32(kJccAbove, notFatal);                             // ja: the blow is not fatal
  stub.Bytes({0x83, 0x3D}).Absolute(armedCell).Bytes({0x00});  // cmp dword [KoBlockArmed], 0
  stub.Jcc32(kJccEqual, fatal);                                // je: the stock fatal path
  stub.Bytes({0xF0, 0xFF, 0x05}).Absolute(countCell);          // lock inc dword [KoBlockCount]
  stub.Bytes({0x66, 0x8B, 0x46, 0xFE});                        // mov ax, [esi-2]: the life left
  stub.Bytes({0x66, 0x48});                                    // dec ax
  stub.Bytes({0x66, 0x89, 0x46, 0x2C});                        // mov [esi+0x2C], ax: the blow's damage
  stub.Rel32(kOpJump, notFatal);
  return stub.Take();
}

std::vector<uint8_t> BuildSoundEntryWrapper(uintptr_t at, uintptr_t filter, uintptr_t continuationCell,
                                            uintptr_t alternativeCell) {
  StubBuilder stub(at);
  stub.Bytes({0x8B, 0x44, 0x24, 0x04});                              // 00 mov eax, [esp+4]: the request
  stub.Bytes({0x8B, 0x0C, 0x24});                                    // 04 mov ecx, [esp]: the caller
  stub.Bytes({kPushad, 0x51, 0x50});                                 // 07 pushad; push ecx; push eax
  stub.Rel32(kOpCall, filter);                                       // 0A call SoundDedupFilter
  stub.Bytes({0x83, 0xC4, 0x08});                                    // 0F add esp, 8
  stub.Bytes(kStoreSavedEax);                                        // 12
  stub.Bytes({kPopad}).Bytes(kTestEax);                              // 16 popad; 17 test eax, eax
  stub.Bytes({0x75, 0x1B});                                          // 19 jnz 36
  stub.Bytes({0x83, 0x3D}).Absolute(alternativeCell).Bytes({0x00});  // 1B cmp dword [alt], 0
  stub.Bytes({0x75, 0x0C});                                          // 22 jnz 30
  stub.Bytes({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C});                  // 24 the stock prologue
  stub.Bytes({0xFF, 0x25}).Absolute(continuationCell);               // 2A jmp [cont]
  stub.Bytes({0xFF, 0x25}).Absolute(alternativeCell);                // 30 jmp [alt]
  stub.Bytes({0x83, 0xC8, 0xFF, kRet});                              // 36 or eax, -1; ret
  return stub.Take();
}

std::vector<uint8_t> BuildObjectEventStub(uintptr_t at, uint8_t slotOffset, uintptr_t filter) {
  StubBuilder stub(at);
  stub.Bytes({kPushad, 0x9C});                 // pushad; pushfd
  stub.Bytes({0x8D, 0x44, 0x24, 0x28, 0x50});  // lea eax, [esp+0x28]; push eax: the first argument
  stub.Bytes({0x6A, static_cast<uint8_t>(slotOffset / kSlotSize), 0x51});  // push slot; push ecx
  stub.Rel32(kOpCall, filter);
  stub.Bytes({0x83, 0xC4, 0x0C});        // add esp, 12
  stub.Bytes({0x89, 0x44, 0x24, 0x20});  // mov [esp+0x20], eax: the saved eax above the flags
  stub.Bytes({0x9D, kPopad});            // popfd; popad
  for (const WithheldSlot& withheld : kWithheldSlots) {
    if (withheld.offset != slotOffset) continue;
    stub.Bytes(kTestEax).Bytes({0x74, 0x05, 0x33, 0xC0, kRetN}).U16(withheld.argumentBytes);  // jz; xor eax, eax; ret n
  }
  // The thunk's own forwarding: the inner object, its method at slotOffset.
  stub.Bytes({0x8B, 0x09, 0x8B, 0x01, 0x8B, 0x40, slotOffset, 0xFF, 0xE0});
  return stub.Take();
}

std::vector<uint8_t> BuildUpperFlowStub(uintptr_t at, uintptr_t filter, uintptr_t hostTarget) {
  return SkipOrRun(at, {}, 0, filter, 0, {}, hostTarget);
}

std::vector<uint8_t> BuildSceneCommandStub(uintptr_t at, uint32_t entry, uintptr_t filter, uintptr_t previous) {
  StubBuilder stub(at);
  stub.Bytes({kPushad, 0x68}).U32(entry).Rel32(kOpCall, filter);  // pushad; push entry; call
  stub.Bytes({0x83, 0xC4, 0x04}).Bytes(kStoreSavedEax).Bytes({kPopad}).Bytes(kTestEax);
  stub.Bytes({0x74, 0x06, 0xB8}).U32(kCommandWithheld).Bytes({kRet});  // jz; mov eax, 6; ret
  stub.Rel32(kOpJump, previous);
  return stub.Take();
}

std::vector<uint8_t> BuildHeapFreeStub(uintptr_t at, uintptr_t filter, std::span<const uint8_t> head,
                                       uintptr_t continuation) {
  // lea eax, [esp+0x20]; push eax; push dword [esp+0x28]; push ecx
  return SkipOrRun(at, {0x8D, 0x44, 0x24, 0x20, 0x50, 0xFF, 0x74, 0x24, 0x28, 0x51}, 0x0C, filter, 4, head,
                   continuation);
}

std::vector<uint8_t> BuildSequenceLaunchStub(uintptr_t at, uintptr_t filter, std::span<const uint8_t> head,
                                             uintptr_t continuation) {
  // lea eax, [esp+0x20]; push eax; push dword [esp+0x2C] (second); push dword
  // [esp+0x2C] (first); push ecx
  return SkipOrRun(at, {0x8D, 0x44, 0x24, 0x20, 0x50, 0xFF, 0x74, 0x24, 0x2C, 0xFF, 0x74, 0x24, 0x2C, 0x51}, 0x10,
                   filter, 0x10, head, continuation);
}

std::vector<uint8_t> BuildCinematicRequestStub(uintptr_t at, uintptr_t filter, std::span<const uint8_t> head,
                                               uintptr_t continuation) {
  return SkipOrRun(at, {}, 0, filter, 0, head, continuation);
}

std::vector<uint8_t> BuildSequenceEndStub(uintptr_t at, uintptr_t filter, uintptr_t endPath, uintptr_t keepRunning) {
  StubBuilder stub(at);
  stub.Bytes({0x80, 0x7E, 0x0C, 0x00, 0x75, 0x14});    // cmp byte [esi+0x0C], 0; jne to keepRunning
  stub.Bytes({kPushad, 0x56}).Rel32(kOpCall, filter);  // pushad; push esi; call
  // add esp, 4; test eax, eax; popad (the flags stay); jnz to keepRunning
  stub.Bytes({0x83, 0xC4, 0x04}).Bytes(kTestEax).Bytes({kPopad, 0x75, 0x05});
  stub.Rel32(kOpJump, endPath);
  stub.Rel32(kOpJump, keepRunning);
  return stub.Take();
}

std::vector<uint8_t> BuildZoneSwitchStub(uintptr_t at, uintptr_t filter, std::span<const uint8_t> head,
                                         uintptr_t continuation) {
  StubBuilder stub(at);
  // pushad; push dword [esp+0x20] (the return address); push dword [esp+0x28] (the zone)
  stub.Bytes({kPushad, 0xFF, 0x74, 0x24, 0x20, 0xFF, 0x74, 0x24, 0x28}).Rel32(kOpCall, filter);
  stub.Bytes({0x83, 0xC4, 0x08, kPopad});  // add esp, 8; popad
  ReplayAndReturn(stub, head, continuation);
  return stub.Take();
}

}  // namespace vesk::rollback
