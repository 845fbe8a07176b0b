// VeskTools loaded into a host whose sound entry already jumps elsewhere and whose text
// lookup starts with other bytes: the module leaves both as they are, still hooks the
// update slot and the replay-watch slot that holds the stock routine, and says which.
#include <gtest/gtest.h>

#include "tests/core_replay/replay_load.h"

namespace vesk::test::replay {
namespace {

constexpr uint32_t kHostUpdate = 0x3B1000;
// Another plug-in's jump over the sound entry, and a text lookup that starts with a
// two-byte no-op.
constexpr uint8_t kSoundTaken[6] = {0xE9, 0x10, 0x20, 0x30, 0x00, 0x90};
constexpr uint8_t kTextOther[5] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC};

TEST(ReplayMenuInstall, SitesNotInTheirStockStateAreLeftAlone) {
  WriteStockIdentity();
  WriteHostU32(kSlotA, HostAddress(kHostUpdate));
  WriteHostU32(kSlotB, HostAddress(kWatchStock));
  rollback::WriteHostCode(kSoundEntry, Bytes(kSoundTaken, 6));
  rollback::WriteHostCode(kTextLookup, Bytes(kTextOther, 5));
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  HMODULE plugin = LoadVeskTools(game, kIni);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "ReplayMenu pret"); }, 30000)) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ ReplayMenu pret 1\.2\+menus 0 0 1\r?\n)")) << VeskToolsLog(game);

  for (uint32_t offset : ChangedOffsets(before)) {
    const bool allowed = (offset >= kSlotA && offset < kSlotA + 4) || (offset >= kSlotB && offset < kSlotB + 4);
    EXPECT_TRUE(allowed) << "host offset 0x" << std::hex << offset;
  }
  EXPECT_EQ(ReadHost(kSoundEntry, 6), Bytes(kSoundTaken, 6));
  EXPECT_EQ(ReadHost(kTextLookup, 5), Bytes(kTextOther, 5));
  EXPECT_EQ(Data<uint32_t>(plugin, "rm_sound_original"), 0u);
  EXPECT_EQ(Data<uint32_t>(plugin, "rm_text_original"), 0u);
  EXPECT_EQ(Data<uint32_t>(plugin, "rm_watch_original"), HostAddress(kWatchStock));
  EXPECT_NE(ReadHostU32(kSlotB), HostAddress(kWatchStock));
  EXPECT_EQ(Data<uint32_t>(plugin, "rm_update_original"), HostAddress(kHostUpdate));
}

}  // namespace
}  // namespace vesk::test::replay
