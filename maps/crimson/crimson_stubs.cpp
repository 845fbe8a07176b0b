/*
 * Emits the three stubs' machine code as byte vectors through vesk::StubBuilder. Each builder
 * starts at stubAt, so the closing rel32 jump is encoded for the place the bytes will occupy.
 */
#include "maps/crimson/crimson_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "maps/crimson/crimson_tables.h"

namespace TarnMaps::Crimson {
namespace {

constexpr uint8_t kCompareFirstArgument[] = {0x83, 0x7C, 0x24, 0x04};  // cmp dword [esp+4], imm8
constexpr uint8_t kSkipName[] = {0x75, 0x06};                          // jne over mov eax; ret
constexpr uint8_t kSkipAvailable[] = {0x75, 0x03};                     // jne over mov al; ret
constexpr uint8_t kMoveEax = 0xB8;                                     // mov eax, imm32
constexpr uint8_t kAnswerAvailable[] = {0xB0, 0x01};                   // mov al, 1
constexpr uint8_t kReturn = 0xC3;
constexpr uint8_t kSaveAndPushRequest[] = {0x9C, 0x60, 0x51};          // pushfd; pushad; push ecx
constexpr uint8_t kCallAndRestore[] = {0xFF, 0xD0, 0x83, 0xC4, 0x04, 0x61, 0x9D};
constexpr uint8_t kStageLoadPrologue[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18};
// The stage id is emitted as one byte that the imm8 form sign-extends, so an id above 0x7F would
// be compared as a negative value.
static_assert(kCrimsonStage <= 0x7F, "compared as a sign-extended imm8");

}  // namespace

// The jne skips the five-byte mov and the one-byte ret, 6 bytes in all, and lands on the jump to
// nameTarget. Any stage but 44 goes on with stack and registers untouched: 5+2+5+1+5 gives the 18
// bytes.
std::vector<uint8_t> BuildCrimsonNameStub(uintptr_t stubAt, uintptr_t nameTarget, uintptr_t textAt) {
  return vesk::StubBuilder(stubAt)
      .Bytes(kCompareFirstArgument)
      .Bytes({static_cast<uint8_t>(kCrimsonStage)})
      .Bytes(kSkipName)
      .Bytes({kMoveEax})
      .Absolute(textAt)
      .Bytes({kReturn})
      .Rel32(vesk::kOpJump, nameTarget)
      .Take();
}

// Same shape, with the two-byte mov al, so jne skips 3. For 44 only al is set; 5+2+2+1+5 gives 15
// bytes.
std::vector<uint8_t> BuildCrimsonAvailabilityStub(uintptr_t stubAt, uintptr_t availabilityTarget) {
  return vesk::StubBuilder(stubAt)
      .Bytes(kCompareFirstArgument)
      .Bytes({static_cast<uint8_t>(kCrimsonStage)})
      .Bytes(kSkipAvailable)
      .Bytes(kAnswerAvailable)
      .Bytes({kReturn})
      .Rel32(vesk::kOpJump, availabilityTarget)
      .Take();
}

// The hook is cdecl, so the stub drops the pushed request itself, and popad gives ecx back to the
// stock code. The six prologue bytes are replayed before the jump to siteAt + 6; 3+5+7+6+5 gives
// 26 bytes.
std::vector<uint8_t> BuildStageLoadStub(uintptr_t stubAt, uintptr_t hook, uintptr_t siteAt) {
  return vesk::StubBuilder(stubAt)
      .Bytes(kSaveAndPushRequest)
      .Bytes({kMoveEax})
      .Absolute(hook)
      .Bytes(kCallAndRestore)
      .Bytes(kStageLoadPrologue)
      .Rel32(vesk::kOpJump, siteAt + sizeof kStageLoadPrologue)
      .Take();
}

}  // namespace TarnMaps::Crimson
