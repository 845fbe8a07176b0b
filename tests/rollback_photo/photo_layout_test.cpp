// Building the photo layout on a fight in the fake host, its refusals, the checks after
// the build, the retry rule and the checkpoint twin.
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>

#include "photo_test.h"
#include "rollback/photo/photo_ring.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback::test {
namespace {

using vesk::test::At;
using vesk::test::FightHost;
using vesk::test::PeekWord;
using vesk::test::PokeU32;

constexpr uint32_t kPageMask = ~0xFFFu;

using PhotoLayoutTest = PhotoTest;

// Returns nullptr on success, otherwise the refusal reason.
const char* Build(const FightHost& fight) { return BuildPhotoLayout(fight.Reader(), fight.Manager()); }

TEST_F(PhotoLayoutTest, BuildsTheRowsOfAFight) {
  FightHost fight;
  ASSERT_EQ(Build(fight), nullptr);
  const struct {
    const char* name;
    int count;
  } counts[] = {
      {"rng_effets", 6},
      {"rng", 1},
      {"players", 1},
      {"pose", 2},
      {"array_c0", 2},
      {"owner_flags", 2},
      {"animation_descriptor", 2},
      {"animation_matrices", 4},
      {"animation_vectors", 24},
      {"animation_time", 10},
      {"channel", 258},
      {"body_position", 2},
      {"physics", 0},
      {"w1_corps", 3},
      {"w2_mouvement", 10},
      {"w3_blocs", 2},
      {"w4_globaux", 8},
      {"w6_cameras", 1},
  };
  // The physics count is 0 because this test sets no physics table.
  for (const auto& c : counts) EXPECT_EQ(CountRows(Photo(), c.name), c.count) << c.name;
  // reader, manager, stream A and B; the owner list; per owner its 16 bytes and two
  // pairs; per player the selector, the descriptor's 8 and 20 bytes and four groups;
  // the channel tables; one per channel with motion data (three in four).
  EXPECT_EQ(Photo().guardCount, 4u + 1 + 2 * 3 + 2 * 7 + 1 + 194);
  // One motion page is counted for each of the 258 channel rows.
  EXPECT_EQ(Photo().motionPageCount, 258u);

  const PhotoRange& readerRow = Photo().ranges[FindRow(Photo(), "reader_scalars")];
  EXPECT_EQ(readerRow.address, fight.Reader() + 0x20);
  EXPECT_EQ(readerRow.size, 0x74u);
  EXPECT_EQ(Photo().ranges[FindRow(Photo(), "stream_cursor")].address, fight.Stream() + 0xC);
  EXPECT_EQ(Photo().ranges[FindRow(Photo(), "pose")].address, fight.PoseArray(0));
  EXPECT_EQ(Photo().ranges[FindRow(Photo(), "channel")].address, fight.Channel(0, 0, 0, 0));

  // Rows are packed into the slot back to back in table order with no padding: each offset is the
  // sum of the sizes before it, and slotSize is the sum of all of them.
  uint32_t offset = 0;
  for (uint32_t i = 0; i < Photo().rangeCount; ++i) {
    EXPECT_EQ(Photo().ranges[i].offset, offset) << i;
    offset += Photo().ranges[i].size;
  }
  EXPECT_EQ(Photo().slotSize, offset);
  // Both the full check and the step check pass on a layout that was just built.
  EXPECT_EQ(PhotoGuardCheck(), nullptr);
  EXPECT_EQ(PhotoStepGuardCheck(), nullptr);
}

// The eleven fixed rows, one after the other in this order: host places at their host
// offsets, the others after the reader, the manager and the stream object.
TEST_F(PhotoLayoutTest, TheFixedRowsStandAtTheirAddressesWithTheirSizesInOrder) {
  FightHost fight;
  ASSERT_EQ(Build(fight), nullptr);
  const auto host = [](uint32_t offset) { return FightHost::HostAddress(offset); };
  const struct {
    const char* name;
    uint32_t address;
    uint32_t size;
  } rows[] = {
      {"rng", host(0x1087AB0), 0x9C8},
      {"players", host(0xFD0540), 0xD90},
      {"logic", host(0xFCEE78), 0x910},
      {"slots", host(0x10878F8), 0xB0},
      {"feed_globals", host(0xFCE99C), 8},
      {"reader_scalars", fight.Reader() + 0x20, 0x74},
      {"manager_scalars", fight.Manager() + 0x18, 0x18},
      {"stream_cursor", fight.Stream() + 0xC, 4},
      {"player_secondary", host(0xFCF788), 0xD90},
      {"player_history_previous", host(0xFCED68), 0x68},
      {"player_history_current", host(0xFCEDD8), 0x68},
  };
  // The eleven rows are looked for as one contiguous block that starts at the "rng" row, so row i
  // of the table has to sit at first + i.
  const int first = FindRow(Photo(), "rng");
  ASSERT_GE(first, 0);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(CountRows(Photo(), rows[i].name), 1) << rows[i].name;
    const PhotoRange& row = Photo().ranges[first + static_cast<int>(i)];
    EXPECT_STREQ(row.name, rows[i].name);
    EXPECT_EQ(row.address, rows[i].address) << rows[i].name;
    EXPECT_EQ(row.size, rows[i].size) << rows[i].name;
  }
}

TEST_F(PhotoLayoutTest, AGeneratorThatCannotBeAddedIsLeftOut) {
  FightHost fight;
  // Making one generator page read-only does not refuse the build; only that generator's row is
  // left out, so 5 of the 6 remain.
  fight.Protect(FightHost::HostAddress(0x20906E0), 1, PAGE_READONLY);
  ASSERT_EQ(Build(fight), nullptr);
  EXPECT_EQ(CountRows(Photo(), "rng_effets"), 5);
}

TEST_F(PhotoLayoutTest, PoseArraysUpTo64KiBAreTaken) {
  FightHost::Shape shape;
  shape.poseBytes[1] = 0x10000;
  FightHost fight(shape);
  ASSERT_EQ(Build(fight), nullptr);
  // Exactly 64 KiB is kept at full size; the refusal table shows 0x10001 bytes refused.
  EXPECT_EQ(Photo().ranges[FindRow(Photo(), "pose") + 3].size, 0x10000u);
}

TEST_F(PhotoLayoutTest, AStreamCursorAtItsLimitIsAccepted) {
  FightHost fight;
  // A cursor equal to the limit word at +8 is accepted; the refusal table shows limit + 1 refused.
  PokeU32(fight.Stream() + 0xC, PeekWord(fight.Stream() + 8));
  EXPECT_EQ(Build(fight), nullptr);
}

// One broken case: a label, a mutation applied to the fight, and the exact reason string expected
// back.
struct Refusal {
  const char* what;
  std::function<void(FightHost&)> breakIt;
  const char* reason;
};

// Points selector word number `word` (4-byte words from descriptor + 0x5C) at descriptor +
// groupOffset; for word 3 the written address is descriptor + 0x68.
void SetSelectorWord(uint32_t descriptor, int word, uint32_t groupOffset) {
  PokeU32(descriptor + 0x5C + 4 * word, descriptor + groupOffset);
}

// Each entry breaks a single thing before the build; several different breaks share one reason, so
// a reason names a group of checks rather than one of them.
const Refusal kBuildRefusals[] = {
    {"second life at 0", [](FightHost& f) { f.SetLife(1, 0); }, "round deja termine (K.O. ou temps ecoule)"},
    {"round byte 0", [](FightHost&) { vesk::test::Host(FightHost::kRoundByte)[0] = 0; },
     "round deja termine (K.O. ou temps ecoule)"},
    {"reader header unreadable", [](FightHost& f) { f.Protect(f.Reader(), 1, PAGE_NOACCESS); }, "en-tete lecteur"},
    {"stream of another class", [](FightHost& f) { PokeU32(f.Stream(), FightHost::HostAddress(0x9BA1F8)); },
     "flux du replay"},
    {"link not leading to the stream", [](FightHost& f) { PokeU32(f.StreamLink(), f.Stream() + 4); }, "flux du replay"},
    {"cursor past the limit", [](FightHost& f) { PokeU32(f.Stream() + 0xC, PeekWord(f.Stream() + 8) + 1); },
     "flux du replay"},
    {"rng not writable", [](FightHost& f) { f.Protect(FightHost::HostAddress(0x1087AB0), 1, PAGE_READONLY); },
     "plages globales"},
    {"no second owner", [](FightHost& f) { PokeU32(f.Owner(0) + 0x10, 0); }, "liste des owners"},
    {"a third owner", [](FightHost& f) { PokeU32(f.Owner(1) + 0x10, f.Owner(0)); }, "plus de deux personnages"},
    {"pose pair reversed", [](FightHost& f) { PokeU32(f.Owner(1) + 0x1C, f.PoseArray(1) - 4); }, "tableaux de pose"},
    {"pose array of 64 KiB + 1", [](FightHost& f) { PokeU32(f.Owner(0) + 0xC4, f.ArrayC0(0) + 0x10001); },
     "tableaux de pose"},
    {"both players on one descriptor", [](FightHost&) { vesk::test::Host(0xFD0568 + 0x6C8)[0] = 0; }, "animation"},
    {"selector above 1", [](FightHost&) { vesk::test::Host(0xFD0568)[0] = 2; }, "animation"},
    {"20 bones", [](FightHost&) { At(FightHost::Descriptor(1) + 148)[0] = 20; }, "animation"},
    {"no matrix array", [](FightHost&) { PokeU32(FightHost::Descriptor(0) + 4, 0); }, "animation"},
    {"selector naming no group", [](FightHost&) { SetSelectorWord(FightHost::Descriptor(1), 0, 108); }, "animation"},
    {"20 channel groups", [](FightHost&) { PokeU32(FightHost::HostAddress(0xFCC9E0) + 12, 20); }, "canaux d'animation"},
    {"no group array", [](FightHost&) { PokeU32(FightHost::HostAddress(0xFCC9D0) + 8, 0); }, "canaux d'animation"},
    {"motion data executable",
     [](FightHost& f) { f.Protect(PeekWord(f.Channel(1, 2, 20, 1) + 4), 1, PAGE_EXECUTE_READ); }, "canaux d'animation"},
    {"camera window not writable", [](FightHost& f) { f.Protect(FightHost::HostAddress(0xFBF000), 1, PAGE_READONLY); },
     "fenetres statiques"},
};

class BuildRefusal : public PhotoTest, public ::testing::WithParamInterface<Refusal> {};

// A refused build must leave nothing behind: no rows, no guards and no check buffer.
TEST_P(BuildRefusal, StopsWithItsReasonAndLeavesTheLayoutEmpty) {
  FightHost fight;
  GetParam().breakIt(fight);
  const char* reason = Build(fight);
  ASSERT_NE(reason, nullptr);
  EXPECT_STREQ(reason, GetParam().reason);
  EXPECT_EQ(Photo().rangeCount, 0u);
  EXPECT_EQ(Photo().guardCount, 0u);
  EXPECT_EQ(Photo().checkBuffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Layout, BuildRefusal, ::testing::ValuesIn(kBuildRefusals));

// These breaks are applied after a successful build and must be caught by PhotoGuardCheck alone.
const Refusal kCheckRefusals[] = {
    {"manager in no fight state", [](FightHost& f) { f.SetManagerState(0); }, "lecteur de replay different"},
    {"another manager", [](FightHost& f) { vesk::test::WriteHostU32(FightHost::kRecorderPtr, f.Reader()); },
     "lecteur de replay different"},
    {"another reader", [](FightHost& f) { PokeU32(f.Manager() + 12, f.Stream()); }, "lecteur de replay different"},
    {"out of fight", [](FightHost&) { vesk::test::WriteHostU32(FightHost::kMode, 3); }, "pas en combat"},
    {"reader header changed", [](FightHost& f) { At(f.Reader() + 31)[0] ^= 1; }, "garde modifiee"},
    {"motion data changed", [](FightHost& f) { At(PeekWord(f.Channel(0, 1, 3, 2) + 4) + 15)[0] ^= 1; },
     "garde modifiee"},
    {"motion data unreadable",
     [](FightHost& f) { f.Protect(PeekWord(f.Channel(0, 1, 3, 2) + 4), 1, PAGE_NOACCESS); }, "garde modifiee"},
    {"a row no longer writable", [](FightHost& f) { f.Protect(f.ArrayC0(1), 1, PAGE_READONLY); },
     "plage non inscriptible"},
    {"selector naming no group", [](FightHost&) { SetSelectorWord(FightHost::Descriptor(0), 0, 108); },
     "selecteurs d'animation incoherents"},
    {"two selectors naming one group", [](FightHost&) { SetSelectorWord(FightHost::Descriptor(1), 3, 36); },
     "selecteurs d'animation incoherents"},
    {"motion data executable",
     [](FightHost& f) { f.Protect(PeekWord(f.Channel(0, 0, 0, 0) + 4), 1, PAGE_EXECUTE_READ); },
     "donnees de mouvement dechargees"},
};

class CheckRefusal : public PhotoTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CheckRefusal, TheGuardCheckNamesWhatNoLongerFits) {
  FightHost fight;
  ASSERT_EQ(Build(fight), nullptr);
  GetParam().breakIt(fight);
  const char* reason = PhotoGuardCheck();
  ASSERT_NE(reason, nullptr);
  EXPECT_STREQ(reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Layout, CheckRefusal, ::testing::ValuesIn(kCheckRefusals));

// The step check passes even with a row made read-only, motion data made executable and the mode
// moved out of fight; it still catches a changed guard byte, here the manager's first byte.
TEST_F(PhotoLayoutTest, TheStepCheckLeavesWritabilityAndMotionPagesToTheBuild) {
  FightHost fight;
  ASSERT_EQ(Build(fight), nullptr);
  fight.Protect(fight.ArrayC0(1), 1, PAGE_READONLY);
  fight.Protect(PeekWord(fight.Channel(0, 0, 0, 0) + 4), 1, PAGE_EXECUTE_READ);
  vesk::test::WriteHostU32(FightHost::kMode, 3);
  EXPECT_EQ(PhotoStepGuardCheck(), nullptr);
  At(fight.Manager())[0] ^= 1;
  EXPECT_STREQ(PhotoStepGuardCheck(), "garde modifiee");
}

// The build records its thread; both checks refuse any other thread, even when nothing else has
// changed.
TEST_F(PhotoLayoutTest, OnlyTheThreadThatBuiltTheLayoutPassesTheCheck) {
  FightHost fight;
  ASSERT_EQ(Build(fight), nullptr);
  const char* full = nullptr;
  const char* step = nullptr;
  std::thread other([&] {
    full = PhotoGuardCheck();
    step = PhotoStepGuardCheck();
  });
  other.join();
  EXPECT_STREQ(full, "thread different");
  EXPECT_STREQ(step, "thread different");
}

TEST_F(PhotoLayoutTest, PhysicsObjectsUpdatedInTheLastTwoStepsArePhotographed) {
  FightHost fight;
  const uint32_t objects[3] = {fight.Allocate(0x30C), fight.Allocate(0x30C), fight.Allocate(0x30C)};
  // Current step 50: entries at step 50 and 48 are photographed, the one at 47 is not, and the
  // zero-address entry is skipped even though its step is 50.
  uint32_t step = 50;
  const PhysicsEntry table[kPhysicsEntries] = {{objects[0], 50}, {objects[1], 48}, {objects[2], 47}, {0, 50}};
  SetPhotoPhysicsSource(table, &step);
  ASSERT_EQ(Build(fight), nullptr);
  ASSERT_EQ(CountRows(Photo(), "physics"), 2);
  const int first = FindRow(Photo(), "physics");
  EXPECT_EQ(Photo().ranges[first].address, objects[0]);
  EXPECT_EQ(Photo().ranges[first + 1].address, objects[1]);
  EXPECT_EQ(Photo().ranges[first].size, 0x30Cu);
  // Each physics row brings guards; a byte at +0x4C of a kept object is one of them, so changing
  // it fails the full check.
  At(objects[1] + 0x4C)[0] ^= 1;
  EXPECT_STREQ(PhotoGuardCheck(), "garde modifiee");
}

TEST_F(PhotoLayoutTest, APhysicsObjectThatCannotBeAddedStopsTheBuild) {
  FightHost fight;
  // A whole read-only page, so adding a row for the object must fail.
  vesk::test::LowMemory readOnly(0x1000, PAGE_READONLY);
  uint32_t step = 9;
  const PhysicsEntry table[kPhysicsEntries] = {{readOnly.Address(), 9}};
  SetPhotoPhysicsSource(table, &step);
  // Unlike a generator, a physics object that cannot be added refuses the whole build.
  EXPECT_STREQ(Build(fight), "physique");
}

TEST_F(PhotoLayoutTest, FailedAttemptsWait120FramesTwiceThenStop) {
  FightHost fight;
  fight.SetLife(0, -5);
  const char* reason = nullptr;
  // The first failure, at frame 100, sets the next try 120 frames later, at 220.
  EXPECT_FALSE(PreparePhotoLayout(fight.Reader(), fight.Manager(), 100, &reason));
  EXPECT_STREQ(reason, "round deja termine (K.O. ou temps ecoule)");
  EXPECT_EQ(PhotoRetryFrame(), 220u);
  EXPECT_FALSE(PreparePhotoLayout(fight.Reader(), fight.Manager(), 220, nullptr));
  EXPECT_EQ(PhotoRetryFrame(), 340u);
  EXPECT_FALSE(PreparePhotoLayout(fight.Reader(), fight.Manager(), 340, nullptr));
  // After the third failure no frame is set for another try.
  EXPECT_EQ(PhotoRetryFrame(), kNoRetryFrame);
  // Clearing sets the retry frame back to 0.
  ClearPhotoRetry();
  EXPECT_EQ(PhotoRetryFrame(), 0u);
  fight.SetLife(0, 1);
  // Once the cause is gone, a try succeeds and sets the reason to nullptr.
  EXPECT_TRUE(PreparePhotoLayout(fight.Reader(), fight.Manager(), 400, &reason));
  EXPECT_EQ(reason, nullptr);
}

TEST_F(PhotoLayoutTest, TheCheckpointTwinKeepsItsOwnRowsRoundByteAndCopy) {
  FightHost fight;
  // Manager state 2 and round byte 3 are the conditions this checkpoint build is done under; state
  // 1 later makes its check fail.
  fight.SetManagerState(2);
  vesk::test::Host(FightHost::kRoundByte)[0] = 3;
  ASSERT_EQ(BuildCheckpointLayout(fight.Reader(), fight.Manager()), nullptr);
  // The checkpoint layout has no generator or owner-flag rows but the same 258 channel rows, and
  // building it leaves the photo layout empty.
  EXPECT_EQ(CountRows(Checkpoint(), "rng_effets"), 0);
  EXPECT_EQ(CountRows(Checkpoint(), "owner_flags"), 0);
  EXPECT_EQ(CountRows(Checkpoint(), "channel"), 258);
  EXPECT_EQ(Photo().rangeCount, 0u);
  EXPECT_EQ(CheckpointRoundByte(), 3);
  const PhotoRange& first = Checkpoint().ranges[0];
  EXPECT_EQ(std::memcmp(CheckpointData() + first.offset, At(first.address), first.size), 0);
  // The work area begins right after the saved copy, one slot size past CheckpointData.
  EXPECT_EQ(CheckpointWorkArea(), CheckpointData() + Checkpoint().slotSize);
  EXPECT_EQ(CheckpointGuardCheck(false), nullptr);
  fight.SetManagerState(1);
  EXPECT_STREQ(CheckpointGuardCheck(false), "lecteur de replay different");
}

TEST_F(PhotoLayoutTest, TheCheckpointCheckCanSkipPhysicsGuardsAndExcludedRows) {
  FightHost fight;
  fight.SetManagerState(2);
  const uint32_t object = fight.Allocate(0x30C);
  uint32_t step = 7;
  const PhysicsEntry table[kPhysicsEntries] = {{object, 7}};
  SetCheckpointPhysicsSource(table, &step);
  ASSERT_EQ(BuildCheckpointLayout(fight.Reader(), fight.Manager()), nullptr);
  // Each physics row records its row index and the index of its first guard.
  ASSERT_EQ(Checkpoint().physicsRowCount, 1u);
  const PhysicsRow physics = Checkpoint().physicsRows[0];
  EXPECT_STREQ(Checkpoint().ranges[physics.row].name, "physics");
  // The object's two guards sit at +4 and +0x4C, one after the other in the guard table.
  EXPECT_EQ(Checkpoint().guards[physics.firstGuard].address, object + 4);
  EXPECT_EQ(Checkpoint().guards[physics.firstGuard + 1].address, object + 0x4C);

  At(object + 4)[0] ^= 1;
  EXPECT_STREQ(CheckpointGuardCheck(false), "garde modifiee");
  // Passing true skips the physics guards, so the changed byte at +4 is no longer seen.
  EXPECT_EQ(CheckpointGuardCheck(true), nullptr);

  const int pose = FindRow(Checkpoint(), "pose");
  fight.Protect(fight.PoseArray(0), 1, PAGE_READONLY);
  // Skipping physics guards does not skip the writability test on the rows.
  EXPECT_STREQ(CheckpointGuardCheck(true), "plage non inscriptible");
  SetCheckpointRowExcluded(pose, true);
  // An excluded row is no longer tested for writability.
  EXPECT_EQ(CheckpointGuardCheck(true), nullptr);
  // The reset clears the exclusion marks and drops the saved copy.
  ResetCheckpointLayout();
  EXPECT_EQ(Checkpoint().excluded[pose], 0);
  EXPECT_EQ(CheckpointData(), nullptr);
}

}  // namespace
}  // namespace vesk::rollback::test
