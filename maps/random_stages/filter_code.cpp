#include "maps/random_stages/filter_code.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace TarnMaps::RandomStages {
namespace {

constexpr uint8_t kSaveCounters[] = {0x51, 0x52};           // push ecx; push edx
constexpr uint8_t kRestoreAndReturn[] = {0x5A, 0x59, 0xC3};  // pop edx; pop ecx; ret
constexpr uint8_t kPushStackArgument[] = {0xFF, 0x74, 0x24};  // push dword [esp + disp8]
constexpr uint8_t kMoveEax = 0xB8;
constexpr uint8_t kCallEax[] = {0xFF, 0xD0};
constexpr uint8_t kDropArguments[] = {0x83, 0xC4};  // add esp, imm8
constexpr uint8_t kSaveAllAndPushObject[] = {0x9C, 0x60, 0x56};
constexpr uint8_t kAddToLocalCount[] = {0x01, 0x45, 0xEC};  // add [ebp-0x14], eax
constexpr uint8_t kRestoreAll[] = {0x61, 0x9D};
constexpr uint8_t kTestLocalCount[] = {0x83, 0x7D, 0xEC, 0x00};
constexpr uint8_t kJccNotEqual = 0x85;
constexpr uint8_t kStackSlot = 4;
// Above the thunk's return address and its two saved registers.
constexpr uint8_t kFirstArgumentAtEntry = 3 * kStackSlot;

}  // namespace

std::vector<uint8_t> BuildTrampolineCode(uintptr_t trampolineAt, uintptr_t siteAt, std::span<const uint8_t> stock) {
  vesk::StubBuilder stub(trampolineAt);
  if (stock.size() == vesk::kRel32Size && stock[0] == vesk::kOpJump)
    return stub.Rel32(vesk::kOpJump, vesk::DecodeRel32Target(siteAt, stock.data())).Take();
  return stub.Bytes(stock).Rel32(vesk::kOpJump, siteAt + stock.size()).Take();
}

std::vector<uint8_t> BuildHookThunkCode(uintptr_t thunkAt, uintptr_t hook, size_t arguments) {
  if (arguments > kMaxThunkArguments) return {};
  vesk::StubBuilder stub(thunkAt);
  stub.Bytes(kSaveCounters);
  // Each push moves the stack by one slot, so the last argument sits at the same
  // displacement every time: the copies come out in the caller's order.
  const uint8_t last = static_cast<uint8_t>(kFirstArgumentAtEntry + kStackSlot * (arguments - 1));
  for (size_t i = 0; i < arguments; ++i) stub.Bytes(kPushStackArgument).Bytes({last});
  return stub.Bytes({kMoveEax})
      .Absolute(hook)
      .Bytes(kCallEax)
      .Bytes(kDropArguments)
      .Bytes({static_cast<uint8_t>(kStackSlot * arguments)})
      .Bytes(kRestoreAndReturn)
      .Take();
}

std::vector<uint8_t> BuildPickerStub(uintptr_t stubAt, uintptr_t hook) {
  return vesk::StubBuilder(stubAt)
      .Bytes(kSaveCounters)
      .Bytes({kMoveEax})
      .Absolute(hook)
      .Bytes(kCallEax)
      .Bytes(kDropArguments)
      .Bytes({0x00})
      .Bytes(kRestoreAndReturn)
      .Take();
}

std::vector<uint8_t> BuildFilterListStub(uintptr_t stubAt, uintptr_t hook, uintptr_t taken, uintptr_t fallThrough) {
  return vesk::StubBuilder(stubAt)
      .Bytes(kSaveAllAndPushObject)
      .Bytes({kMoveEax})
      .Absolute(hook)
      .Bytes(kCallEax)
      .Bytes(kDropArguments)
      .Bytes({kStackSlot})
      .Bytes(kAddToLocalCount)
      .Bytes(kRestoreAll)
      .Bytes(kTestLocalCount)
      .Jcc32(kJccNotEqual, taken)
      .Rel32(vesk::kOpJump, fallThrough)
      .Take();
}

}  // namespace TarnMaps::RandomStages
