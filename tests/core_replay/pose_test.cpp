// VeskTools loaded into a host with the stock bytes at the sound entry and the text
// lookup and another routine in the replay-watch slot: the module takes the first two and
// the update slot, leaves the watch slot, and writes nothing else of the host.
#include <gtest/gtest.h>

#include <algorithm>

#include "extra/kit/audio_bridge.h"
#include "tests/core_replay/replay_load.h"

namespace vesk::test::replay {
namespace {

namespace bridge = extra::AudioBridgeValidation;

constexpr uint32_t kHostUpdate = 0x3B1000;
constexpr uint32_t kOtherWatch = 0x24C600;

TEST(ReplayMenuInstall, StockSitesAreHookedWithTheBytesOtherPlugInsRecognise) {
  WriteStockIdentity();
  WriteHostU32(kSlotA, HostAddress(kHostUpdate));
  WriteHostU32(kSlotB, HostAddress(kOtherWatch));
  rollback::WriteHostCode(kSoundEntry, Bytes(kSoundStock, 6));
  rollback::WriteHostCode(kTextLookup, Bytes(kTextStock, 5));
  const std::vector<uint8_t> before = ReadHost(0x1000, kHostImageSize);
  GameFolder game;
  HMODULE plugin = LoadVeskTools(game, kIni);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(game, "ReplayMenu pret"); }, 30000)) << VeskToolsLog(game);
  EXPECT_TRUE(LogHas(game, R"(t=\d+ ReplayMenu pret 1\.2\+menus 1 1 0\r?\n)")) << VeskToolsLog(game);

  // Only the update slot and the two function starts changed.
  for (uint32_t offset : ChangedOffsets(before)) {
    const bool allowed = (offset >= kSlotA && offset < kSlotA + 4) ||
                         (offset >= kSoundEntry && offset < kSoundEntry + 6) ||
                         (offset >= kTextLookup && offset < kTextLookup + 5);
    EXPECT_TRUE(allowed) << "host offset 0x" << std::hex << offset;
  }
  EXPECT_EQ(Data<uint32_t>(plugin, "rm_update_original"), HostAddress(kHostUpdate));
  EXPECT_NE(ReadHostU32(kSlotA), HostAddress(kHostUpdate));
  EXPECT_EQ(Data<uint32_t>(plugin, "rm_watch_original"), 0u);

  // The sound entry: E9 to a filter inside VeskTools, 90; the filter's 38 bytes and the
  // trampoline as VeskExtra checks them.
  const uintptr_t sound = Base() + kSoundEntry;
  ASSERT_EQ(*Host(kSoundEntry), 0xE9);
  EXPECT_EQ(*Host(kSoundEntry + 5), 0x90);
  const uintptr_t filter = Rel32Target(sound);
  EXPECT_TRUE(InModule(plugin, filter));
  EXPECT_EQ(bridge::Classify(reinterpret_cast<const uint8_t*>(filter), 38), bridge::kToolsMenuFilterShape);
  uint32_t mute = 0;
  uint32_t cell = 0;
  std::memcpy(&mute, reinterpret_cast<const void*>(filter + 2), 4);
  std::memcpy(&cell, reinterpret_cast<const void*>(filter + 31), 4);
  EXPECT_EQ(mute, reinterpret_cast<uintptr_t>(&Data<uint32_t>(plugin, "rm_mute_moves")));
  EXPECT_EQ(cell, reinterpret_cast<uintptr_t>(&Data<uint32_t>(plugin, "rm_sound_original")));
  const uintptr_t trampoline = Data<uint32_t>(plugin, "rm_sound_original");
  EXPECT_TRUE(bridge::ToolsTrampoline(reinterpret_cast<const uint8_t*>(trampoline), 16, trampoline, sound,
                                      kSoundStock, 6));

  // The text lookup: E9 to the module's text entry; the trampoline holds the stock
  // start, then E9 back behind it.
  const uintptr_t text = Base() + kTextLookup;
  ASSERT_EQ(*Host(kTextLookup), 0xE9);
  EXPECT_EQ(Rel32Target(text), reinterpret_cast<uintptr_t>(GetProcAddress(plugin, "rm_text_c")));
  const uintptr_t textTrampoline = Data<uint32_t>(plugin, "rm_text_original");
  ASSERT_NE(textTrampoline, 0u);
  EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(textTrampoline), 5), Bytes(kTextStock, 5));
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(textTrampoline + 5), 0xE9);
  EXPECT_EQ(Rel32Target(textTrampoline + 5), text + 5);
}

}  // namespace
}  // namespace vesk::test::replay
