/*
 * Runs the physics modules' pure helpers against fake host memory and a temporary game folder. The
 * helpers covered are the settings file stamp, the hex comparison at a host address, the guarded
 * six-byte patch, the register-saving detour block, the pressure slot table, the pressure step and
 * clamp, and the choice of pressure mode. Host offsets are turned into real addresses through
 * Host, and bytes are set with WriteHost and checked with ReadHost. Each table-driven test states
 * its expected values per case, and the numbers hold only for the default tuning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "extra/physics/bust_press.h"
#include "extra/physics/module_pattern.h"
#include "extra/physics/ps4_pressure.h"
#include "extra/physics/saving_detour.h"
#include "testsupport/fake_host.h"

namespace vesk::extra {
namespace {

using test::Host;
using test::ReadHost;
using test::WriteHost;

constexpr uint32_t kScratch = 0x100000;  // a host code offset no test of this file depends on

// The stamp a forever-polling worker compares: zero for a missing file, else the file
// system's last write time (both 32-bit halves) and size, equal while nothing is written.
TEST(SettingsStamp, IsZeroForAMissingFileElseTheWriteTimeAndSize) {
  const test::GameFolder game;
  const std::string path = (game.Path() / "VeskExtra.ini").string();
  // With no file written yet, the stamp must equal a value-initialised FileStamp.
  EXPECT_EQ(StampOf(path.c_str()), FileStamp{});

  game.Write("VeskExtra.ini", "[SoftEngineVelo]\r\nVelo=0\r\n");
  constexpr uint64_t kWritten = 0x01D6E2A512345678ull;  // 2020-12-15, both halves non-zero
  const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // FILETIME takes the low 32 bits first, then the high 32 bits.
  const FILETIME time{static_cast<DWORD>(kWritten & 0xFFFFFFFFu), static_cast<DWORD>(kWritten >> 32)};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
  EXPECT_EQ(StampOf(path.c_str()), (FileStamp{kWritten, 26}));
  // Two reads with no write between them give equal stamps, which is what a polling worker relies
  // on to see no change.
  EXPECT_EQ(StampOf(path.c_str()), StampOf(path.c_str()));

  game.Write("VeskExtra.ini", "[SoftEngineVelo]\r\nVelo=1\r\n");
  // Rewriting the file sets the current time, which differs from the past time set above.
  EXPECT_NE(StampOf(path.c_str()).written, kWritten);
}

TEST(MatchHexAt, ComparesHalfTheTextAsBytesInEitherCase) {
  WriteHost(kScratch, {0x0F, 0x84, 0x75, 0x10, 0x00, 0x00, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
  const uintptr_t site = reinterpret_cast<uintptr_t>(Host(kScratch));
  const struct {
    const char* hex;
    bool matches;
  } cases[] = {
      {"", true},
      {"0f8475100000", true},
      {"0F8475100000", true},
      {"0f8475100001", false},
      {"0f8475100000AbCdEf", true},
      {"0f847", true},                               // the odd last digit is ignored
      {"0f8475100000abcdef0102030405060711", true},  // 34 characters: 17 bytes asked
      {"0f8475100000abcdef01020304050607", true},    // 32 characters: all 16 bytes
      {"0f8475100000abcdef010203040506071", true},   // 33 characters: 16 bytes
      {"0f8475100000abcdef0102030405060799", false},
  };
  for (const auto& c : cases) {
    // A text longer than kMaxHexText must never match, whatever bytes it names, so the long cases
    // expect false once they pass that limit.
    const bool tooLong = std::strlen(c.hex) > kMaxHexText;
    EXPECT_EQ(MatchHexAt(site, c.hex), c.matches && !tooLong) << c.hex;
  }
}

TEST(MatchHexAt, AnUnreadableAddressIsAPlainMismatch) {
  EXPECT_FALSE(MatchHexAt(0x10, "00"));
  // An empty text asks for zero bytes, so it matches without reading the address at all.
  EXPECT_TRUE(MatchHexAt(0x10, ""));
}

TEST(BustPressPatch, WritesTheNoOperationOnlyOverTheStockJump) {
  using namespace BustPress;
  const std::vector<uint8_t> stock = {0x0F, 0x84, 0x75, 0x10, 0x00, 0x00};
  const std::vector<uint8_t> nop(std::begin(kSixByteNop), std::end(kSixByteNop));
  const std::vector<uint8_t> other = {0x0F, 0x85, 0x75, 0x10, 0x00, 0x00};
  const uintptr_t site = reinterpret_cast<uintptr_t>(Host(kScratch));

  // These are the stock bytes kCostumeJumpStock is compared against; the patch overwrites them
  // only if they match.
  WriteHost(kScratch, stock);
  ApplyNamedPatch(site, kCostumeJumpStock, "label");
  EXPECT_EQ(ReadHost(kScratch, 6), nop);
  // Patching an already patched site finds the no-operation bytes instead of the stock jump and
  // leaves them as they are.
  ApplyNamedPatch(site, kCostumeJumpStock, "label");  // already active
  EXPECT_EQ(ReadHost(kScratch, 6), nop);

  WriteHost(kScratch, other);
  // A jump with another condition byte (0F 85) is not the stock jump, so it is left unchanged.
  ApplyNamedPatch(site, kCostumeJumpStock, "label");
  EXPECT_EQ(ReadHost(kScratch, 6), other);
}

TEST(SavingBlock, GoldenBytes) {
  const uint8_t displaced[] = {0x8B, 0x45, 0x9C, 0xF3, 0x0F, 0x10, 0x40, 0x38};
  // clang-format off
  const std::vector<uint8_t> golden = {
      0x60,                                // pushad
      0x9C,                                // pushfd
      0x81, 0xEC, 0x80, 0x00, 0x00, 0x00,  // sub esp,128
      0xF3, 0x0F, 0x7F, 0x04, 0x24,  // movdqu [esp],xmm0
      0xF3, 0x0F, 0x7F, 0x4C, 0x24, 0x10,  // movdqu [esp+0x10],xmm1
      0xF3, 0x0F, 0x7F, 0x54, 0x24, 0x20,  // movdqu [esp+0x20],xmm2
      0xF3, 0x0F, 0x7F, 0x5C, 0x24, 0x30,  // movdqu [esp+0x30],xmm3
      0xF3, 0x0F, 0x7F, 0x64, 0x24, 0x40,  // movdqu [esp+0x40],xmm4
      0xF3, 0x0F, 0x7F, 0x6C, 0x24, 0x50,  // movdqu [esp+0x50],xmm5
      0xF3, 0x0F, 0x7F, 0x74, 0x24, 0x60,  // movdqu [esp+0x60],xmm6
      0xF3, 0x0F, 0x7F, 0x7C, 0x24, 0x70,  // movdqu [esp+0x70],xmm7
      0x55,                                // push ebp
      0xE8, 0xC3, 0x0F, 0xB0, 0x13,        // call handler
      0x83, 0xC4, 0x04,                    // add esp,4
      0xF3, 0x0F, 0x6F, 0x04, 0x24,  // movdqu xmm0,[esp]
      0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x10,  // movdqu xmm1,[esp+0x10]
      0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x20,  // movdqu xmm2,[esp+0x20]
      0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x30,  // movdqu xmm3,[esp+0x30]
      0xF3, 0x0F, 0x6F, 0x64, 0x24, 0x40,  // movdqu xmm4,[esp+0x40]
      0xF3, 0x0F, 0x6F, 0x6C, 0x24, 0x50,  // movdqu xmm5,[esp+0x50]
      0xF3, 0x0F, 0x6F, 0x74, 0x24, 0x60,  // movdqu xmm6,[esp+0x60]
      0xF3, 0x0F, 0x6F, 0x7C, 0x24, 0x70,  // movdqu xmm7,[esp+0x70]
      0x81, 0xC4, 0x80, 0x00, 0x00, 0x00,  // add esp,128
      0x9D,                                // popfd
      0x61,                                // popad
      0x8B, 0x45, 0x9C,                    // mov eax,[ebp-64h]   (displaced)
      0xF3, 0x0F, 0x10, 0x40, 0x38,        // movss xmm0,[eax+38h] (displaced)
      0xE9, 0x90, 0x44, 0xFC, 0xFF,        // jmp site+8
  };
  // clang-format on
  const std::vector<uint8_t> block = BuildSavingBlock(0x500000, 0x14001000, displaced, sizeof displaced, 0x4C450C);
  EXPECT_EQ(block, golden);
  // The head before the displaced bytes is 119 bytes, and the tail is the 5-byte jump back, so the
  // block is 119 + 8 + 5 = 132.
  ASSERT_EQ(block.size(), kSavingBlockHead + sizeof displaced + kSavingBlockTail);
  // These offsets fix where the push, the call, the stack fix-up, the stack release and the flag
  // restore sit inside the head.
  EXPECT_EQ(block[55], 0x55);
  EXPECT_EQ(block[56], 0xE8);
  EXPECT_EQ(block[61], 0x83);
  EXPECT_EQ(block[111], 0x81);
  EXPECT_EQ(block[117], 0x9D);
}

TEST(SavingBlock, RefusesLengthsOutsideFiveToSixteen) {
  const uint8_t displaced[17] = {};
  EXPECT_TRUE(BuildSavingBlock(0x500000, 0x14001000, displaced, 4, 0x4C450C).empty());
  EXPECT_TRUE(BuildSavingBlock(0x500000, 0x14001000, displaced, 17, 0x4C450C).empty());
  // Five displaced bytes give 119 + 5 + 5 = 129.
  EXPECT_EQ(BuildSavingBlock(0x500000, 0x14001000, displaced, 5, 0x4C450C).size(), 129u);
}

using namespace PS4Pressure;

TEST(PressureTable, FreeSlotsInOrderThenTheOldestSequenceIsEvicted) {
  PressureTable table;
  const float values[2] = {0.5f, 0.5f};
  // While free slots remain, each new key takes the next slot in order.
  for (uint32_t record = 1; record <= kSlotCount; ++record) {
    PressureSlot& slot = table.SlotFor(record * 0x100);
    EXPECT_EQ(&slot, &table.Slots()[record - 1]);
    table.Fill(slot, values, values);
  }
  // Record 0x100 steps again: 0x200 now holds the oldest sequence.
  table.Fill(table.SlotFor(0x100), values, values);
  // This velocity is a marker: the later lookup of 0x100 must find the same slot still holding it,
  // not a reset one.
  table.SlotFor(0x100).velocity[0] = 0.25f;
  PressureSlot& evicted = table.SlotFor(0x1100);
  // The evicted slot is handed over with its key replaced and its pending count, sequence and
  // velocity all reset to zero.
  EXPECT_EQ(&evicted, &table.Slots()[1]);
  EXPECT_EQ(evicted.key, 0x1100u);
  EXPECT_EQ(evicted.pending, 0);
  EXPECT_EQ(evicted.sequence, 0u);
  EXPECT_EQ(evicted.velocity[0], 0.0f);
  EXPECT_EQ(table.SlotFor(0x100).velocity[0], 0.25f);  // found again, not reset
}

TEST(StepPressure, ContactSmoothsSpringCarriesVelocityAndOutputsAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float target[2], before[2], velocity[2];
    bool contact;
    float out[2], velocityAfter[2];
  } cases[] = {
      {{0.5f, 0.0f}, {0.2f, 0.1f}, {0.3f, 0.3f}, true, {0.26f, 0.08f}, {0.0f, 0.0f}},
      {{0.01f, 0.0f}, {0.0f, 0.0f}, {0.1f, 0.1f}, true, {0.002f, 0.0f}, {0.0f, 0.0f}},
      {{0.005f, 0.004f}, {0.5f, 0.2f}, {0.1f, -0.1f}, false, {0.5652975f, 0.093138f}, {0.09505f, -0.10196f}},
      {{2.5f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, true, {1.0f, 0.0f}, {0.0f, 0.0f}},       // 1.3 -> 1
      {{0.0f, 0.0f}, {0.0f, 0.0f}, {-0.21f, 0.0f}, false, {0.0f, 0.0f}, {-0.21f, 0.0f}},  // -0.2 -> 0
      {{nan, 0.0f}, {0.3f, 0.3f}, {0.0f, 0.0f}, false, {0.0f, 0.28215f}, {nan, -0.003f}},
  };
  // The expected numbers hold for the default tuning only.
  const PressureTuning tuning;
  for (const auto& c : cases) {
    PressureSlot slot;
    for (int i = 0; i < 2; ++i) {
      slot.target[i] = c.target[i];
      slot.before[i] = c.before[i];
      slot.velocity[i] = c.velocity[i];
    }
    // Under contact, each output moves 20% of the way from before to target and the velocity is
    // zeroed. For example, 0.2 + 0.2 × (0.5 − 0.2) = 0.26. Without contact, a spring carries the
    // velocity instead.
    const PressureOutcome outcome = StepPressure(slot, tuning);
    EXPECT_EQ(outcome.contact, c.contact) << c.target[0];
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(outcome.out[i], c.out[i], 1e-6f) << c.target[0] << " " << i;
      // A NaN velocity cannot pass EXPECT_NEAR, so it is checked with isnan.
      if (std::isnan(c.velocityAfter[i])) {
        EXPECT_TRUE(std::isnan(slot.velocity[i]));
      } else {
        EXPECT_NEAR(slot.velocity[i], c.velocityAfter[i], 1e-6f) << c.target[0] << " " << i;
      }
    }
  }
}

TEST(ClampPress, LimitsToZeroOneAndNaNIsZero) {
  EXPECT_EQ(ClampPress(1.3f), 1.0f);
  EXPECT_EQ(ClampPress(-0.2f), 0.0f);
  // A NaN input comes out as 0, so a NaN target still gives a usable output, as in the last
  // StepPressure case.
  EXPECT_EQ(ClampPress(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(ClampPress(0.4f), 0.4f);
}

TEST(PressureMode, AllModesWinsElseTheVeloChoiceWithTheEngineSwitch) {
  const struct {
    bool allModes, engine, velo;
    PressureMode mode;
    const char* line;
  } cases[] = {
      {true, false, false, PressureMode::AllModes, "tous les modes : ecrasement PS4"},
      {true, true, true, PressureMode::AllModes, "tous les modes : ecrasement PS4"},
      {false, true, true, PressureMode::Velo, "mode Velo : ecrasement PS4"},
      {false, false, true, PressureMode::Native, "mode PC : ecrasement natif"},
      {false, true, false, PressureMode::Native, "mode PC : ecrasement natif"},
  };
  for (const auto& c : cases) {
    // AllModes wins whatever the other two switches are. Otherwise Velo is chosen only when both
    // engine and velo are on, and native in every other case.
    const PressureMode mode = WantedMode(c.allModes, c.engine, c.velo);
    EXPECT_EQ(mode, c.mode);
    EXPECT_STREQ(ModeLine(mode), c.line);
  }
}

}  // namespace
}  // namespace vesk::extra
