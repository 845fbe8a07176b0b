// The allocation-tracking rows in the fake host: each installs on the stock bytes (read
// back in the i686 encoding) and leads into a stub of this image's stub page, the
// actor-update site in the exact shape other plug-ins recognise; a row refuses other
// bytes without writing anything.
#include "rollback/objects/hooks/object_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/code/x86_code.h"
#include "objects_test.h"
#include "rollback/objects/tracking/allocation_stack.h"
#include "rollback/photo/photo_layout.h"
#include "tests/rollback/rollback_sites.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t* At(uintptr_t address) { return reinterpret_cast<const uint8_t*>(address); }
uintptr_t TargetAt(uintptr_t instruction) { return DecodeRel32Target(instruction, At(instruction)); }
Bytes Read(uintptr_t address, size_t n) { return Bytes(At(address), At(address) + n); }
uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

// A stub of this image's own stub page: committed image memory, execute-read.
bool InOwnStubPage(uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info) return false;
  return info.State == MEM_COMMIT && info.Type == MEM_IMAGE && info.Protect == PAGE_EXECUTE_READ &&
         info.AllocationBase == GetModuleHandleW(nullptr);
}

class ObjectRows : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    WriteCoreSites();
  }
  void TearDown() override {
    WriteCoreSites();
    SetPhotoPhysicsSource(nullptr, nullptr);
    SetCheckpointPhysicsSource(nullptr, nullptr);
    ObjectsTest::TearDown();
  }
};

TEST_F(ObjectRows, InstallOnTheStockBytes) {
  const uintptr_t base = HostBase();
  const Bytes before = vesk::test::ReadHost(0, vesk::test::kHostImageSize);
  ASSERT_TRUE(ReserveAllocationTracking(base));
  ASSERT_TRUE(InstallAllocationHook(base));
  ASSERT_TRUE(InstallObjectTrackHook(base));
  ASSERT_TRUE(InstallStreamedHookA(base));
  ASSERT_TRUE(InstallStreamedHookB(base));

  // GameAllocEntry: E9 and one NOP over its first six bytes, the rest as it was.
  const uintptr_t entry = base + 0x7CBB80;
  EXPECT_EQ(Read(entry, 1), Bytes{0xE9});
  EXPECT_EQ(Read(entry + 5, 9), (Bytes{0x90, 0x8B, 0x01, 0x8B, 0x40, 0x14, 0x5D, 0xFF, 0xE0}));
  const uintptr_t hook = TargetAt(entry);
  EXPECT_TRUE(InOwnStubPage(hook));
  EXPECT_EQ(Read(hook, 11), (Bytes{0x50, 0x51, 0x52, 0xFF, 0x74, 0x24, 0x0C, 0xFF, 0x74, 0x24, 0x14}));
  EXPECT_EQ(TargetAt(hook + 11), Address(&AllocationEnter));
  EXPECT_EQ(Read(hook + 16, 20), (Bytes{0x83, 0xC4, 0x08, 0x89, 0x44, 0x24, 0x0C, 0x5A, 0x59, 0x58,
                                        0x83, 0xC1, 0x04, 0x8B, 0x01, 0x8B, 0x40, 0x14, 0xFF, 0xE0}));
  // The allocations now come back through the post-allocation stub.
  const uintptr_t post = AllocationEnter(8, 0x401234);
  EXPECT_EQ(AllocationLeave(0), 0x401234u);
  EXPECT_TRUE(InOwnStubPage(post));
  EXPECT_EQ(Read(post, 4), (Bytes{0x52, 0x50, 0x50, 0xE8}));
  EXPECT_EQ(TargetAt(post + 3), Address(&AllocationLeave));

  // GameActorUpdate: exactly E9 rel32 + 90, into this image; the stub records the actor,
  // replays the six bytes and goes on at +6.
  const uintptr_t actor = base + 0xC64D0;
  EXPECT_EQ(Read(actor, 1), Bytes{0xE9});
  EXPECT_EQ(Read(actor + 5, 1), Bytes{0x90});
  const uintptr_t actorStub = TargetAt(actor);
  EXPECT_TRUE(InOwnStubPage(actorStub));
  EXPECT_EQ(Read(actorStub, 4), (Bytes{0x9C, 0x60, 0x51, 0xE8}));
  EXPECT_EQ(TargetAt(actorStub + 3), Address(&RecordUpdatedObject));
  EXPECT_EQ(Read(actorStub + 8, 12), (Bytes{0x83, 0xC4, 0x04, 0x61, 0x9D, 0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1, 0xE9}));
  EXPECT_EQ(TargetAt(actorStub + 19), base + 0xC64D6);
  // The photo layouts now read the actors this hook records.
  EXPECT_EQ(Layout(LayoutSide::Photo).physicsTable, PhysicsObjects);
  EXPECT_EQ(Layout(LayoutSide::Photo).physicsStep, &FightStepCounter);
  EXPECT_EQ(Layout(LayoutSide::Checkpoint).physicsTable, CheckpointPhysicsObjects);
  EXPECT_EQ(Layout(LayoutSide::Checkpoint).physicsStep, &CheckpointStep);

  // The two streaming sites: E9 rel32 over five bytes; their sixth byte stays.
  for (uint32_t site : {0x59EC00u, 0x59ED20u}) {
    EXPECT_EQ(Read(base + site, 1), Bytes{0xE9}) << std::hex << site;
    EXPECT_EQ(Read(base + site + 5, 1), Bytes{0x68}) << std::hex << site;
    const uintptr_t stub = TargetAt(base + site);
    EXPECT_TRUE(InOwnStubPage(stub));
    EXPECT_EQ(TargetAt(stub + 3), Address(&RecordStreamedObject));
    EXPECT_EQ(Read(stub + 8, 11), (Bytes{0x83, 0xC4, 0x04, 0x61, 0x9D, 0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0xE9}));
    EXPECT_EQ(TargetAt(stub + 18), base + site + 5);
  }

  // Nothing else of the host changed.
  WriteCoreSites();
  EXPECT_TRUE(vesk::test::ReadHost(0, vesk::test::kHostImageSize) == before);
}

TEST_F(ObjectRows, OtherBytesAreRefusedWithTheHostUnchanged) {
  struct Case {
    bool (*install)(uintptr_t);
    uint32_t at;
    uint8_t byte;
  };
  const Case cases[] = {
      {InstallAllocationHook, 0x7CBB80, 0x56},       // first byte
      {InstallAllocationHook, 0x7CBB80 + 13, 0xE1},  // last checked byte, past the jump
      {InstallObjectTrackHook, 0xC64D0 + 5, 0xF0},
      {InstallObjectTrackHook, 0xC64D0, 0xE9},  // already another plug-in's jump
      {InstallStreamedHookA, 0x59EC00 + 4, 0xFE},
      {InstallStreamedHookB, 0x59ED20, 0x53},
  };
  for (const Case& c : cases) {
    WriteCoreSites();
    vesk::test::WriteHost(c.at, {c.byte});
    const Bytes before = vesk::test::ReadHost(0, vesk::test::kHostImageSize);
    EXPECT_FALSE(c.install(HostBase())) << std::hex << c.at;
    EXPECT_TRUE(vesk::test::ReadHost(0, vesk::test::kHostImageSize) == before) << std::hex << c.at;
  }
}

}  // namespace
}  // namespace vesk::rollback
