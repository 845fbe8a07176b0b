// Whole installs with the menu steps: the answers with the tiles switch off and on, the
// new tiles and their layout, the [Slots] rule, the layout and thumbnail checks, and
// the stage-load pool chain.
#include <functional>
#include <string>
#include <vector>

#include "maps/extra_stages/menu/stage_pools.h"
#include "tests/maps_menu/menu_fixture.h"

namespace menutest {
namespace {

// Settings that switch the new tiles off; the answers must still be installed, as the first test
// checks.
constexpr char kTilesOff[] = "[Menu]\r\nTiles=0\r\n";
// Stage id of FIREWORKS, as it appears in the lists, answers and log lines below.
constexpr uint32_t kFireworks = 18;

// Five-byte jump from at to target, the length every chain end here uses; the picture site is
// compared with a six-byte JumpBytes instead.
Bytes Jump(uint32_t at, uint32_t target) { return JumpBytes(at, target, 5); }

// File check that fails only the 31-tile layout path and passes every other file, so only the
// layout check sees a missing or changed file.
bool LayoutFileFails(const ConsoleStageFile& file) {
  return std::string(file.path) != "maps\\PS4Stages\\MENU\\STAGESELECT31.LAY";
}
// Same for the thumbnail file: only its path fails, so only the thumbnail check refuses.
bool ThumbnailFileFails(const ConsoleStageFile& file) {
  return std::string(file.path) != "maps\\PS4Stages\\MENU\\STAGESELECT-THUMBS.textures";
}

// The name chain of FIREWORKS alone: 44 and 45 as "THE CRIMSON", 18 as "FIREWORKS",
// then the Danger Zone part's code; the availability chain 45, 18, then its code.
void ExpectFireworksAnswers(uint32_t block) {
  // The layout gives the stub addresses that each chain jumps on to when no answer matches.
  const fake::InstallerHostLayout layout = fake::InstallerLayout();
  const uint32_t names = block + 0x200;
  // Each name answer is 13 bytes: 8 before its text pointer, 4 for the pointer, 1 after.
  // AnswerText(names) therefore reads the first answer's text, and names + 26 is the third answer,
  // for FIREWORKS; the first two answers share the CRIMSON text.
  const uint32_t crimson = AnswerText(names);
  const uint32_t fireworks = AnswerText(names + 26);
  Bytes nameChain = NameAnswer(44, crimson);
  Append(nameChain, NameAnswer(45, crimson));
  Append(nameChain, NameAnswer(kFireworks, fireworks));
  // Three 13-byte answers end at names + 39, where the jump to the host's name stub follows.
  Append(nameChain, Jump(names + 39, layout.nameStub));
  EXPECT_EQ(ReadAt(names, nameChain.size()), nameChain);
  EXPECT_EQ(WideAt(crimson), L"THE CRIMSON");
  EXPECT_EQ(WideAt(fireworks), L"FIREWORKS");

  Bytes availability = AvailabilityAnswer(45);
  Append(availability, AvailabilityAnswer(kFireworks));
  // Two 10-byte availability answers end at offset 20 of the 0x400 area.
  Append(availability, Jump(block + 0x400 + 20, layout.availabilityStub));
  EXPECT_EQ(ReadAt(block + 0x400, availability.size()), availability);

  Bytes levelCount = LevelCountAnswer(44);
  // The 20-byte level-count answer is followed by these 7 copied host bytes, so the jump back sits
  // at 0xD00 + 27.
  Append(levelCount, {0x55, 0x8B, 0xEC, 0x80, 0x7D, 0x0C, 0x00});
  Append(levelCount, Jump(block + 0xD00 + 27, HostAddress(0x724C67)));
  EXPECT_EQ(ReadAt(block + 0xD00, levelCount.size()), levelCount);
}

TEST_F(MenuRun, TilesOffChangesNoListCountLayoutOrThumbnailButInstallsTheAnswers) {
  Settings(kTilesOff);
  ASSERT_EQ(Install(), InstallerState::Installed);
  // With tiles off, none of these gets a queued record: the list pointer, both counts, the byte at
  // 0x72AA7E, the layout and thumbnail entries with their sizes, and the picture function.
  for (uint32_t offset : {0x7280C9u, 0x7280C3u, 0x72AA82u, 0x72AA7Eu, menuhost::kLayoutEntry, menuhost::kLayoutSize,
                          menuhost::kThumbnailEntry, menuhost::kThumbnailSizeEntry, menuhost::kPicture}) {
    EXPECT_EQ(RecordAt(offset), nullptr) << std::hex << offset;
  }
  // The list pointer still holds the stage list of the installer layout.
  EXPECT_EQ(vesk::test::ReadHostU32(0x7280C9), fake::InstallerLayout().stageList);
  ExpectFireworksAnswers(InstalledCodeBlock());
  EXPECT_TRUE(Logged("Menu left to Tarn-StageSlots ([Menu] Tiles=0)."));
}

TEST_F(MenuRun, OneFireworksTileGoesBehindDangerZoneAndCrimsonWithThe31TileLayout) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  const uint32_t block = InstalledCodeBlock();
  // Worked list: the first 24 Crimson menu entries, then 43, 44, FIREWORKS and 27, making 28
  // entries; the log line below names the same order from position 24.
  std::vector<uint32_t> expected(fake::kCrimsonMenu, fake::kCrimsonMenu + 24);
  expected.insert(expected.end(), {43, 44, kFireworks, 27});
  EXPECT_EQ(BlockList(28), expected);
  EXPECT_EQ(Replacement(0x7280C9), U32Bytes({block}));
  // Both counts become 28, and 0x72AA7E takes 0xEE here, where the 27-entry lists below give 0xEF.
  EXPECT_EQ(Replacement(0x7280C3), Bytes{28});
  EXPECT_EQ(Replacement(0x72AA82), Bytes{28});
  EXPECT_EQ(Replacement(0x72AA7E), Bytes{0xEE});

  const QueueRecord* layout = RecordAt(menuhost::kLayoutEntry);
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->length, 16u);
  // The record's expected bytes are exactly the four words that WriteLayoutResource stored.
  EXPECT_EQ(Bytes(layout->expected, layout->expected + 16),
            U32Bytes({menuhost::Address(menuhost::kLayoutNameAt), 35, menuhost::Address(menuhost::kLayoutLinkAt),
                      menuhost::kLayoutFourthWord}));
  uint32_t words[4];
  // The replacement keeps type 35 and the fourth word, and swaps the name and link for the PS4
  // layout path and NO_LINK.
  std::memcpy(words, layout->replacement, sizeof words);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vesk::HostPointer(words[0]))),
            "maps\\PS4Stages\\MENU\\STAGESELECT31.LAY");
  EXPECT_EQ(words[1], 35u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vesk::HostPointer(words[2]))), "NO_LINK");
  EXPECT_EQ(words[3], menuhost::kLayoutFourthWord);
  // The size word goes from 928 to 992 for the 31-tile layout, and the high word stays 0.
  EXPECT_EQ(Replacement(menuhost::kLayoutSize), U32Bytes({992, 0}));
  EXPECT_TRUE(Logged("New tiles, PS4 order from position 24: 43 44 18 27"));
  ExpectFireworksAnswers(block);
  EXPECT_EQ(LastLogText(),
            "Applied v2.5o23-water1-spec2 (original Fireworks water shader setup): 1 stage(s), menu 28 entries, pool "
            "chain before/after Crimson.");
}

TEST_F(MenuRun, SlotsNamingDangerZoneCrimson74OrAnUnlistedIdGiveANewTile) {
  // No slot here names a tile FIREWORKS can take, so each one still yields the 28-entry list
  // ending in FIREWORKS and 27.
  for (uint32_t slot : {43u, 44u, 74u, 99u}) {
    SCOPED_TRACE(slot);
    // The host and the menu resources are rewritten on each pass, so each install starts from the
    // written host rather than from the previous pass.
    fake::WriteInstallerHost();
    menuhost::WriteMenuHost();
    Settings("[Slots]\r\nFIREWORKS=" + std::to_string(slot) + "\r\n");
    ASSERT_EQ(Install(), InstallerState::Installed);
    EXPECT_EQ(Replacement(0x7280C3), Bytes{28});
    EXPECT_EQ(BlockList(28)[26], kFireworks);
    EXPECT_EQ(BlockList(28)[27], 27u);
  }
}

TEST_F(MenuRun, SlotsNamingAListedStageTakeItsTile) {
  Settings("[Slots]\r\nFIREWORKS=39\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  // A listed slot replaces that stage: 39 sits at position 1 of the Crimson menu. The list stays
  // at 27 entries with entry 1 changed, and no layout record is queued.
  std::vector<uint32_t> expected = CrimsonMenu();
  expected[1] = kFireworks;
  EXPECT_EQ(BlockList(27), expected);
  EXPECT_EQ(Replacement(0x7280C3), Bytes{27});
  EXPECT_EQ(Replacement(0x72AA7E), Bytes{0xEF});
  EXPECT_EQ(RecordAt(menuhost::kLayoutEntry), nullptr);
  EXPECT_TRUE(Logged("FIREWORKS takes the tile of stage 39 (position 1)."));
}

// Any difference of the layout resource, or a layout file that fails, adds no tile: the
// list stays the 27 entries, and the answers are still installed.
TEST_F(MenuRun, AFailedLayoutCheckAddsNoTile) {
  const std::string differs = "Layout: resource 21742 differs, no new tiles.";
  // Each case changes one thing that WriteLayoutResource wrote. The type goes from 35 to 34, the
  // last stored-name byte from 2 to 3, and the size from 928 to 929. Other cases change the link,
  // set the high size word to 1, or write reference bytes ED 54, which read as 0x54ED = 21741, one
  // below the id. The last case fails the file check.
  const struct {
    const char* name;
    std::function<void()> change;
    std::string line;
  } cases[] = {
      {"type", [] { vesk::test::WriteHostU32(menuhost::kLayoutEntry + 4, 34); }, differs},
      {"stored name", [] { *vesk::test::Host(menuhost::kLayoutNameAt + 29) = 3; }, differs},
      {"link", [] { menuhost::WriteText(menuhost::kLayoutLinkAt, "patch_04_catalog"); }, differs},
      {"size", [] { vesk::test::WriteHostU32(menuhost::kLayoutSize, 929); }, differs},
      {"size high word", [] { vesk::test::WriteHostU32(menuhost::kLayoutSize + 4, 1); }, differs},
      {"reference", [] { vesk::test::WriteHost(menuhost::kLayoutReference, {0xED, 0x54}); }, differs},
      {"file", [] { g_hooks.verifyFile = &LayoutFileFails; },
       "Layout: PS4Stages\\MENU\\STAGESELECT31.LAY missing or hash differs, no new tiles."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::WriteInstallerHost();
    menuhost::WriteMenuHost();
    // The file hook is reset here because the "file" case replaces it, and that change would
    // otherwise persist into later cases.
    g_hooks.verifyFile = &EveryFileValid;
    c.change();
    // The log is emptied so that Logged sees only this install's lines.
    game.Write(stagetest::kLogFile, "");
    Settings("");
    ASSERT_EQ(Install(), InstallerState::Installed);
    // Without a new tile, the list and both counts stay at 27, and 0x72AA7E gets 0xEF.
    EXPECT_EQ(BlockList(27), CrimsonMenu());
    EXPECT_EQ(Replacement(0x7280C3), Bytes{27});
    EXPECT_EQ(Replacement(0x72AA82), Bytes{27});
    EXPECT_EQ(Replacement(0x72AA7E), Bytes{0xEF});
    EXPECT_EQ(RecordAt(menuhost::kLayoutEntry), nullptr);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_FALSE(Logged("New tiles, PS4 order from position 24: 43 44 18 27"));
    ExpectFireworksAnswers(InstalledCodeBlock());
  }
}

TEST_F(MenuRun, ThumbnailsAnswerTheShownIdsInFrontOfThePictureFunction) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  const uint32_t block = InstalledCodeBlock();
  Bytes answers;
  // Seven ids, each answered with its picture index. At 13 bytes each they make 91 bytes, and the
  // function's 6 copied bytes follow, so the jump at 0xC00 + 97 returns to kPicture + 6.
  for (const auto& [id, index] : {std::pair<uint8_t, uint8_t>{43, 55}, {44, 25}, {45, 56}, {23, 28}, {32, 3}, {18, 1},
                                  {28, 13}}) {
    Append(answers, ThumbnailAnswer(id, index));
  }
  Append(answers, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08});
  Append(answers, Jump(block + 0xC00 + 97, HostAddress(0x724EE6)));
  EXPECT_EQ(ReadAt(block + 0xC00, answers.size()), answers);

  const QueueRecord* jump = RecordAt(menuhost::kPicture);
  ASSERT_NE(jump, nullptr);
  // The picture function's first six bytes are the record's expected content, and a six-byte jump
  // into the answers replaces them.
  EXPECT_EQ(Bytes(jump->expected, jump->expected + jump->length), (Bytes{0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}));
  EXPECT_EQ(Replacement(menuhost::kPicture), JumpBytes(HostAddress(menuhost::kPicture), block + 0xC00, 6));

  const Bytes entry = Replacement(menuhost::kThumbnailEntry);
  ASSERT_EQ(entry.size(), 16u);
  uint32_t words[4];
  std::memcpy(words, entry.data(), sizeof words);
  // The same swap as for the layout: the PS4 thumbnail path and NO_LINK, while type 32, the fourth
  // word and the size are kept.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vesk::HostPointer(words[0]))),
            "maps\\PS4Stages\\MENU\\STAGESELECT-THUMBS.textures");
  EXPECT_EQ(words[1], 32u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vesk::HostPointer(words[2]))), "NO_LINK");
  EXPECT_EQ(words[3], 0xFFFF3D10u);
  EXPECT_EQ(Replacement(menuhost::kThumbnailSizeEntry), U32Bytes({5237504, 0}));
  EXPECT_TRUE(Logged(
      "Thumbnails: DNZ and Crimson 2 = native PC pictures, Crimson 1 / Fireworks / Azuchi 1 / Azuchi 2 / AoT = PS4 "
      "art (texture v7)."));
}

TEST_F(MenuRun, ThumbnailsAcceptTheDangerZonePartsEntry) {
  // The Danger Zone name paired with NO_LINK is accepted, just as the stock entry is.
  menuhost::WriteDangerZoneThumbnails();
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_NE(RecordAt(menuhost::kPicture), nullptr);
  EXPECT_NE(RecordAt(menuhost::kThumbnailEntry), nullptr);
}

TEST_F(MenuRun, ThumbnailsThatDifferKeepTheNativeOnes) {
  const std::string differs = "Thumbnails: resource 21150 differs, native thumbnails kept.";
  // Cases: the fourth word one above (-49903), type 31, size one smaller, the last stored-name
  // byte set to 0, the stock name paired with NO_LINK (accepted only with the Danger Zone name),
  // an E9 first byte at the picture function, and a failing file.
  const struct {
    const char* name;
    std::function<void()> change;
    std::string line;
  } cases[] = {
      {"fourth word -49903", [] { vesk::test::WriteHostU32(menuhost::kThumbnailEntry + 12, 0xFFFF3D11); }, differs},
      {"type", [] { vesk::test::WriteHostU32(menuhost::kThumbnailEntry + 4, 31); }, differs},
      {"size", [] { vesk::test::WriteHostU32(menuhost::kThumbnailSizeEntry, 5237503); }, differs},
      {"stored name", [] { *vesk::test::Host(menuhost::kThumbnailNameAt + 36) = 0; }, differs},
      {"stock name with the Danger Zone link",
       [] { vesk::test::WriteHostU32(menuhost::kThumbnailEntry + 8, menuhost::Address(menuhost::kNoLinkAt)); },
       differs},
      {"picture function", [] { vesk::test::WriteHost(menuhost::kPicture, {0xE9, 0, 0, 0, 0, 0x90}); },
       "Thumbnails: sprite function already hooked, native thumbnails kept."},
      {"file", [] { g_hooks.verifyFile = &ThumbnailFileFails; },
       "Thumbnails: PS4Stages\\MENU\\STAGESELECT-THUMBS.textures missing or hash differs."},
  };
  // WriteMenuHost writes no text at kNoLinkAt, so NO_LINK is put there once for the link case.
  menuhost::WriteText(menuhost::kNoLinkAt, "NO_LINK");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::WriteInstallerHost();
    menuhost::WriteMenuHost();
    g_hooks.verifyFile = &EveryFileValid;
    c.change();
    game.Write(stagetest::kLogFile, "");
    Settings("");
    ASSERT_EQ(Install(), InstallerState::Installed);
    // Every refusal queues neither the picture jump nor the thumbnail entry.
    EXPECT_EQ(RecordAt(menuhost::kPicture), nullptr);
    EXPECT_EQ(RecordAt(menuhost::kThumbnailEntry), nullptr);
    EXPECT_TRUE(Logged(c.line));
  }
}

// Phase 0, the Crimson pool hook the stage-load site led to, phase 1, the prologue and
// the jump back; the site now jumps to the chain.
TEST_F(MenuRun, PoolChainTakesTheCrimsonHookBetweenItsPhases) {
  ASSERT_EQ(Install(), InstallerState::Installed);
  const uint32_t block = InstalledCodeBlock();
  // The address of StagePoolHook as a host word; the chain calls it twice, once for each phase.
  const Bytes hook = U32Bytes({HostWordOf(reinterpret_cast<const void*>(&StagePoolHook))});
  const Bytes crimson = U32Bytes({fake::InstallerLayout().crimsonPoolHook});
  // The chain's byte count is 6 + 4 + 11 + 4 + 13 + 4 + 13 = 55, covering the phase-0 call, the
  // Crimson hook call, the phase-1 call and the six moved prologue bytes. The jump back at 0x600 +
  // 55 therefore resumes at 0x436826, six bytes past the site.
  Bytes chain = {0x9C, 0x60, 0x6A, 0x00, 0x51, 0xB8};
  Append(chain, hook);
  Append(chain, {0xFF, 0xD0, 0x83, 0xC4, 0x08, 0x61, 0x9D, 0x9C, 0x60, 0x51, 0xB8});
  Append(chain, crimson);
  Append(chain, {0xFF, 0xD0, 0x83, 0xC4, 0x04, 0x61, 0x9D, 0x9C, 0x60, 0x6A, 0x01, 0x51, 0xB8});
  Append(chain, hook);
  Append(chain, {0xFF, 0xD0, 0x83, 0xC4, 0x08, 0x61, 0x9D, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18});
  Append(chain, Jump(block + 0x600 + 55, HostAddress(0x436826)));
  EXPECT_EQ(ReadAt(block + 0x600, chain.size()), chain);
  // A five-byte jump into the chain replaces the stage-load site.
  EXPECT_EQ(Replacement(0x436820), Jump(HostAddress(0x436820), block + 0x600));
}

}  // namespace
}  // namespace menutest
