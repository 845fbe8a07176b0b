// The x86-32 stubs of the allocation and object-update hooks, byte for byte (encodings
// from the processor manual, displacements worked out by hand), and their refusals.
#include "rollback/objects/hooks/object_stubs.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kActorPrologue[] = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1};
constexpr uint8_t kStreamedPrologue[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};

TEST(ObjectStubs, AllocationHookSwapsTheReturnAddressThenEntersTheAllocator) {
  const Bytes expected = {
      0x50, 0x51, 0x52,              // push eax; push ecx; push edx
      0xFF, 0x74, 0x24, 0x0C,        // push dword [esp+0C]: the caller's return address
      0xFF, 0x74, 0x24, 0x14,        // push dword [esp+14]: the size
      0xE8, 0xF0, 0x03, 0x00, 0x00,  // call 0x12000400
      0x83, 0xC4, 0x08,              // add esp, 8
      0x89, 0x44, 0x24, 0x0C,        // mov [esp+0C], eax
      0x5A, 0x59, 0x58,              // pop edx; pop ecx; pop eax
      0x83, 0xC1, 0x04,              // add ecx, 4
      0x8B, 0x01,                    // mov eax, [ecx]
      0x8B, 0x40, 0x14,              // mov eax, [eax+14]
      0xFF, 0xE0,                    // jmp eax
  };
  EXPECT_EQ(BuildAllocationHookStub(0x12000000, 0x12000400), expected);
}

TEST(ObjectStubs, PostAllocationKeepsEaxAndEdxAndReturnsWhereTheHookSays) {
  const Bytes expected = {
      0x52, 0x50, 0x50,              // push edx; push eax; push eax
      0xE8, 0xB8, 0x07, 0x00, 0x00,  // call 0x12000800
      0x83, 0xC4, 0x04,              // add esp, 4
      0x8B, 0x54, 0x24, 0x04,        // mov edx, [esp+4]
      0x89, 0x44, 0x24, 0x04,        // mov [esp+4], eax
      0x58, 0xC3,                    // pop eax; ret
  };
  EXPECT_EQ(BuildPostAllocationStub(0x12000040, 0x12000800), expected);
}

TEST(ObjectStubs, ActorUpdateRecordsTheObjectThenReplaysItsPrologue) {
  const Bytes expected = {
      0x9C, 0x60, 0x51,                    // pushfd; pushad; push ecx
      0xE8, 0x78, 0x08, 0x00, 0x00,        // call 0x12000900
      0x83, 0xC4, 0x04, 0x61, 0x9D,        // add esp, 4; popad; popfd
      0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1,  // push ebp; mov ebp, esp; push esi; mov esi, ecx
      0xE9, 0x3E, 0x64, 0x4C, 0xEE,        // jmp 0x4C64D6
  };
  EXPECT_EQ(BuildObjectRecordStub(0x12000080, 0x12000900, kActorPrologue, sizeof kActorPrologue, 0x4C64D6), expected);
}

TEST(ObjectStubs, StreamedObjectRecordsTheObjectThenReplaysItsPrologue) {
  const Bytes expected = {
      0x9C, 0x60, 0x51,              // pushfd; pushad; push ecx
      0xE8, 0x38, 0x08, 0x00, 0x00,  // call 0x12000900
      0x83, 0xC4, 0x04, 0x61, 0x9D,  // add esp, 4; popad; popfd
      0x55, 0x8B, 0xEC, 0x6A, 0xFF,  // push ebp; mov ebp, esp; push -1
      0xE9, 0x2E, 0xEB, 0x99, 0xEE,  // jmp 0x99EC05
  };
  EXPECT_EQ(BuildObjectRecordStub(0x120000C0, 0x12000900, kStreamedPrologue, sizeof kStreamedPrologue, 0x99EC05),
            expected);
}

TEST(ObjectStubs, RefuseWhatAnX86InstructionCannotReach) {
  EXPECT_FALSE(BuildAllocationHookStub(0x1000, 0x8000100F).empty());
  EXPECT_TRUE(BuildAllocationHookStub(0x1000, 0x80001010).empty());
  EXPECT_FALSE(BuildPostAllocationStub(0x1000, 0x80001007).empty());
  EXPECT_TRUE(BuildPostAllocationStub(0x1000, 0x80001008).empty());
  EXPECT_TRUE(BuildObjectRecordStub(0x1000, 0x80001008, kActorPrologue, sizeof kActorPrologue, 0x2000).empty());
  EXPECT_TRUE(BuildObjectRecordStub(0x1000, 0x2000, kActorPrologue, sizeof kActorPrologue, uintptr_t{1} << 33).empty());
}

}  // namespace
}  // namespace vesk::rollback
