// The routine copies over byte buffers laid in host memory: what a copy holds and how it
// is protected, the rows and operands it refuses with nothing left allocated, and the
// scene routines made from the host's three routines, or none of them when one checked
// host byte differs.
#include <windows.h>

#include <cstring>
#include <vector>

#include "common/code/x86_code.h"
#include "common/memory/low_memory.h"
#include "tests/maps_scene_effects/scene_fixture.h"

namespace TarnMaps::ExtraStages::scene_test {
namespace {

// A 64-byte routine at a free host offset: 55, then calls at +5, +20, +40, the table
// operand at +30 (behind B8), the rest 90.
constexpr uint32_t kRoutineAt = 0x1F80000;
// The length given to every clone; Routine() lays eight bytes beyond it, so the extra call at +60
// takes bytes 60 to 64 and its last displacement byte sits one past this end.
constexpr uint32_t kSize = 64;
// Each entry is the offset of an E8 byte; its rel32 displacement fills the next four bytes, which
// is why the byte compare below skips 6..9, 21..24 and 41..44 but still checks the E8 bytes
// themselves.
constexpr uint32_t kCallAt[3] = {5, 20, 40};
constexpr uint32_t kOperandAt = 30;
// Host offset of the table whose absolute address the operand at +30 holds; a clone given that
// operand is expected to swap it for the address of SceneModuleClassA().
constexpr uint32_t kTableA = 0xCB3A70;

// Every site and displacement is computed against this absolute address, so the laid bytes decode
// correctly only where they were written.
uintptr_t R() { return vesk::HostBase() + kRoutineAt; }
// Old(0) is base + 0x100000, Old(2) base + 0x300000; New steps by 0x110000 and adds 0x30, so no
// New target ever equals an Old one and a copied-but-not-reaimed call would show.
uintptr_t Old(uint32_t i) { return vesk::HostBase() + 0x100000 * (i + 1); }
uintptr_t New(uint32_t i) { return vesk::HostBase() + 0x110000 * (i + 1) + 0x30; }

void PutCall(std::vector<uint8_t>& bytes, uint32_t at, uintptr_t target) {
  // The displacement counts from the end of the five-byte call: for the site at +5 aimed at Old(0)
  // it is 0x100000 - (0x1F80000 + 10), a negative value that fits in 32 bits.
  const int32_t rel = static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(R() + at + 5));
  bytes[at] = 0xE8;
  std::memcpy(&bytes[at + 1], &rel, 4);
}

std::vector<uint8_t> Routine() {
  // Filler up to kSize + 8 so the call at +60 has real bytes for its whole displacement.
  std::vector<uint8_t> bytes(kSize + 8, 0x90);
  bytes[0] = 0x55;
  for (uint32_t i = 0; i < 3; ++i) PutCall(bytes, kCallAt[i], Old(i));
  bytes[kOperandAt - 1] = 0xB8;
  // Only the low 32 bits are kept because the operand is a four-byte word.
  const uint32_t table = static_cast<uint32_t>(vesk::HostBase() + kTableA);
  std::memcpy(&bytes[kOperandAt], &table, 4);
  // No row names this call; it gives the "five bytes crossing the end" case a genuine E8 with a
  // matching target, so only its reach past kSize can refuse it.
  PutCall(bytes, 60, Old(2));  // a call whose last bytes lie past the end
  return bytes;
}

std::vector<CloneRow> Rows() {
  std::vector<CloneRow> rows;
  // Each row is site, expected current target, new target, in that order.
  for (uint32_t i = 0; i < 3; ++i) rows.push_back({R() + kCallAt[i], Old(i), New(i)});
  return rows;
}

// Where the next low block would go: the same before and after a call that kept nothing.
uintptr_t NextLowBlock() {
  // The block is freed at once and its address is only compared, never used.
  void* block = vesk::AllocateLow(1, PAGE_READWRITE);
  vesk::FreeLow(block);
  return reinterpret_cast<uintptr_t>(block);
}

class RoutineTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Relaid before each test, so bytes changed by one test never leak into the next.
    vesk::test::WriteHost(kRoutineAt, Routine());
  }
};

TEST_F(RoutineTest, ACopyIsTheRoutineWithItsCallsReaimedAndTheOperandNamingTheSceneRecord) {
  const std::vector<CloneRow> rows = Rows();
  // Three rows, plus the operand's address inside the source routine, not its value.
  const uintptr_t copy = CloneHostRoutine(R(), kSize, rows.data(), 3, R() + kOperandAt);
  ASSERT_NE(copy, 0u);
  const std::vector<uint8_t> original = Routine();
  const auto* bytes = reinterpret_cast<const uint8_t*>(copy);
  for (uint32_t i = 0; i < kSize; ++i) {
    const bool rel32 = (i > 5 && i < 10) || (i > 20 && i < 25) || (i > 40 && i < 45);
    const bool operand = i >= kOperandAt && i < kOperandAt + 4;
    if (!rel32 && !operand) {
      EXPECT_EQ(bytes[i], original[i]) << i;
    }
  }
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bytes[kCallAt[i]], 0xE8);
    // The target is decoded at the copy's own address, so a displacement copied verbatim from the
    // source would decode elsewhere and fail.
    EXPECT_EQ(vesk::DecodeRel32Target(copy + kCallAt[i], bytes + kCallAt[i]), New(i)) << i;
  }
  uint32_t operand = 0;
  std::memcpy(&operand, bytes + kOperandAt, 4);
  // The operand now holds the 32-bit address of the scene record instead of the host table's
  // address.
  EXPECT_EQ(operand, Word(&SceneModuleClassA()));
  MEMORY_BASIC_INFORMATION region{};
  ASSERT_NE(VirtualQuery(bytes, &region, sizeof region), 0u);
  // The finished copy is executable and readable but not writable.
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
  // Cloning only reads the source; all 64 laid bytes stay as written.
  EXPECT_EQ(vesk::test::ReadHost(kRoutineAt, kSize), std::vector<uint8_t>(original.begin(), original.begin() + kSize));
  vesk::FreeLow(reinterpret_cast<void*>(copy));

  // Without an operand the table word stays as it was.
  const uintptr_t plain = CloneHostRoutine(R(), kSize, rows.data(), 3, 0);
  ASSERT_NE(plain, 0u);
  // Bytes 30..33 of the copy equal the source's operand bytes.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(plain + kOperandAt), &original[kOperandAt], 4), 0);
  vesk::FreeLow(reinterpret_cast<void*>(plain));
}

TEST_F(RoutineTest, RefusedCopiesLeaveNothingAllocated) {
  const struct {
    const char* name;
    uint32_t row;      // the row changed (3: none)
    CloneRow changed;
    uint32_t count;
    uintptr_t operand;
  } cases[] = {
      {"a site before the routine", 0, {R() - 5, Old(0), New(0)}, 3, 0},
      {"five bytes crossing the end", 2, {R() + 60, Old(2), New(2)}, 3, 0},
      {"no E8 at the site", 0, {R(), Old(0), New(0)}, 3, 0},
      {"a call to another target", 1, {R() + kCallAt[1], Old(1) + 1, New(1)}, 3, 0},
      {"an operand crossing the end", 3, {}, 3, R() + kSize - 2},
      {"an operand before the routine", 3, {}, 3, R() - 4},
      {"an operand holding something else", 3, {}, 3, R() + 50},
      {"two rows", 3, {}, 2, 0},
      {"six rows", 3, {}, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CloneRow> rows = Rows();
    // Padded to six with copies of row 0, so a count of six reads only laid rows; c.row 3 leaves
    // all three stock rows.
    rows.resize(6, rows[0]);
    if (c.row < 3) rows[c.row] = c.changed;
    const uintptr_t before = NextLowBlock();
    // Each case breaks one rule: a site outside the routine, a call reaching past kSize, no E8, a
    // target other than the row's old one, an operand outside or not holding the table address
    // (+50 is filler), or a count other than three.
    EXPECT_EQ(CloneHostRoutine(R(), kSize, rows.data(), c.count, c.operand), 0u);
    // An unchanged next low block means the refused clone freed or never made its buffer.
    EXPECT_EQ(NextLowBlock(), before);
  }
}

// ---- the scene routines

struct HostRoutine {
  // Offsets from the host base; operand 0 means the routine has none; sites and callees pair by
  // index.
  uint32_t start, bytes, operand;
  std::vector<uint32_t> sites, callees;
};
const HostRoutine kHostRoutines[3] = {
    {0x63120, 169, 0x6317A, {0x6314B, 0x63162, 0x6317E, 0x631B3, 0x631C0},
     {0x189B80, 0x7BF1A0, 0x7BEC60, 0x62040, 0x85B156}},
    {0x638D0, 183, 0x63931, {0x63909, 0x63920, 0x6393C, 0x63971, 0x6397E},
     {0x86320, 0x7BF1A0, 0x7BEC60, 0x62580, 0x85B156}},
    {0x567E0, 210, 0, {0x5688E, 0x56897, 0x568A7}, {0x21720, 0x23E10, 0x85B156}},
};

// The host as the copies expect it: the three routines' listed calls and operands, the
// module table's two slots, the closing bytes.
void LayHostRoutines() {
  const uintptr_t base = vesk::HostBase();
  for (const HostRoutine& r : kHostRoutines) {
    // 0xCC everywhere first, so only the bytes laid below are meaningful to the checks.
    vesk::test::WriteHost(r.start, std::vector<uint8_t>(r.bytes, 0xCC));
    for (size_t i = 0; i < r.sites.size(); ++i) {
      // Site and callee are both host offsets, so the host base cancels out of the displacement.
      const int32_t rel = static_cast<int32_t>(static_cast<int64_t>(r.callees[i]) - (r.sites[i] + 5));
      std::vector<uint8_t> call = {0xE8, 0, 0, 0, 0};
      std::memcpy(&call[1], &rel, 4);
      vesk::test::WriteHost(r.sites[i], call);
    }
    // The operand word holds the table's absolute address, as the checks expect.
    if (r.operand != 0) vesk::test::WriteHostU32(r.operand, static_cast<uint32_t>(base + kTableA));
  }
  // Slot 0 reappears unchanged in SceneModuleClassA().slots[0]; slot 1 is replaced there by
  // RotateOnlyTransform.
  vesk::test::WriteHostU32(kTableA, static_cast<uint32_t>(base + 0x21A40));
  vesk::test::WriteHostU32(kTableA + 4, static_cast<uint32_t>(base + 0x1754D0));
  // Each routine's last bytes: 0x63120 + 168 = 0x631C8 and 0x638D0 + 182 = 0x63986 end the 169-
  // and 183-byte routines, and 0x567E0 + 207 = 0x568AF starts the last three of the 210.
  vesk::test::WriteHost(0x631C8, {0xC3});
  vesk::test::WriteHost(0x63986, {0xC3});
  vesk::test::WriteHost(0x568AF, {0xC2, 0x04, 0x00});
  // These two words are copied into SceneModuleClassC() slots 0 and 1.
  vesk::test::WriteHostU32(kModuleClassC, 0x11110000);
  vesk::test::WriteHostU32(kModuleClassC + 4, 0x22220000);
}

class SceneRoutinesTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SetSceneRoutinesForTest(nullptr);
    SceneModuleClassA() = {};
    SceneModuleClassC() = {};
    LayHostRoutines();
  }
  void TearDown() override {
    // Cleared again so the next test does not start with records naming copies from this one.
    SceneModuleClassA() = {};
    SceneModuleClassC() = {};
    SceneTest::TearDown();
  }
};

TEST_F(SceneRoutinesTest, TheThreeCopiesAndTheirRecordsAreMadeOnce) {
  ASSERT_TRUE(PrepareSceneRoutines());
  const SceneRoutines copies = SceneRoutineCopies();
  EXPECT_EQ(SceneModuleClassA().slots[0], static_cast<uint32_t>(vesk::HostBase() + 0x21A40));
  // Slot 1 names RotateOnlyTransform instead of the host's second table word.
  EXPECT_EQ(SceneModuleClassA().slots[1], Word(reinterpret_cast<const void*>(&RotateOnlyTransform)));
  EXPECT_EQ(SceneModuleClassC().slots[0], 0x11110000u);
  EXPECT_EQ(SceneModuleClassC().slots[1], 0x22220000u);
  EXPECT_EQ(SceneModuleClassC().slots[2], copies.copyC);
  const uint32_t made[3] = {copies.copyA, copies.copyB, copies.copyC};
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const HostRoutine& r = kHostRoutines[k];
    ASSERT_NE(made[k], 0u);
    const uintptr_t copy = vesk::HostPointer(made[k]);
    for (size_t i = 0; i < r.sites.size(); ++i) {
      // A site keeps its distance from the routine start inside the copy.
      const auto* call = reinterpret_cast<const uint8_t*>(copy + (r.sites[i] - r.start));
      // Only the third routine's first call goes to TranslatedMatrixCall; every other call still
      // reaches its host callee from the copy's new place.
      const uintptr_t expected = k == 2 && i == 0 ? reinterpret_cast<uintptr_t>(&TranslatedMatrixCall)
                                                  : vesk::HostBase() + r.callees[i];
      EXPECT_EQ(vesk::DecodeRel32Target(reinterpret_cast<uintptr_t>(call), call), expected) << i;
    }
    if (r.operand != 0) {
      EXPECT_EQ(vesk::LoadHostU32(copy + (r.operand - r.start)), Word(&SceneModuleClassA()));
    }
  }
  // A second prepare allocates nothing and hands back the same copies.
  const uintptr_t before = NextLowBlock();
  EXPECT_TRUE(PrepareSceneRoutines());
  EXPECT_EQ(NextLowBlock(), before);
  EXPECT_EQ(SceneRoutineCopies().copyA, copies.copyA);
}

TEST_F(SceneRoutinesTest, OneChangedHostByteRefusesOnEveryCallWithNothingLeft) {
  // Places span each checked kind: both table slots, the closing bytes, E8 bytes (0x6314B,
  // 0x568A7), displacement bytes (0x631C3 is 0x631C0 + 3, 0x5688F), and operand bytes (0x63931,
  // 0x6317C is 0x6317A + 2).
  const uint32_t places[] = {kTableA,  kTableA + 4, 0x631C8, 0x63986, 0x568AF, 0x568B0, 0x568B1,
                             0x6314B, 0x631C3,     0x63931, 0x5688F, 0x568A7, 0x6317C};
  for (uint32_t place : places) {
    SCOPED_TRACE(testing::Message() << std::hex << place);
    const uint8_t stock = vesk::test::ReadHost(place, 1)[0];
    // Flipping the low bit guarantees the byte differs from its stock value.
    vesk::test::WriteHost(place, {static_cast<uint8_t>(stock ^ 0x01)});
    const uintptr_t before = NextLowBlock();
    // Refused twice, so a refusal leaves no half-made state that a second call would then accept.
    for (int call = 0; call < 2; ++call) {
      EXPECT_FALSE(PrepareSceneRoutines());
      EXPECT_EQ(SceneRoutineCopies().copyA | SceneRoutineCopies().copyB | SceneRoutineCopies().copyC, 0u);
      EXPECT_EQ(SceneModuleClassC().slots[2], 0u);
    }
    EXPECT_EQ(NextLowBlock(), before);
    // Restored before the next place, so exactly one byte differs at a time.
    vesk::test::WriteHost(place, {stock});
  }
  // With every byte restored, preparing succeeds, so the refusals left nothing that blocks it.
  EXPECT_TRUE(PrepareSceneRoutines());
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::scene_test
