// The AZUCHI tile with two levels: AZUCHI2 shares AZUCHI1's tile, which shows 67 and 68
// and plays the AZUCHI ids through the four menu sites; and the sites found changed.
#include <string>
#include <vector>

#include "maps/extra_stages/menu/azuchi_alias.h"
#include "tests/maps_menu/menu_fixture.h"

namespace menutest {
namespace {

// Checks the AZUCHI alias that the installer sets up on a fake host. With both AZUCHI stages
// enabled, AZUCHI2 gets no tile of its own. AZUCHI1's tile instead carries shown ids that the
// patched preview, confirmation, opening and cursor sites map back to stage ids 23 and 32. Each
// test writes settings, runs Install, then compares raw bytes in the installed block and the
// recorded site replacements with sequences rebuilt from the helper answers. Other tests cover the
// OwnTile setting, damaged sites, and the cursor return function called directly.
constexpr char kBothAzuchi[] =
    "[Stages]\r\nFIREWORKS=0\r\nAZUCHI1=1\r\nAZUCHI2=1\r\n[Gimmicks]\r\nAZUCHI1_Lower=1\r\n";
constexpr uint32_t kAzuchi1 = 23;
constexpr uint32_t kAzuchi2 = 32;

// Expected map stub, 34 bytes: the two ids sit as 32-bit words at offsets 14 and 29, between fixed
// bytes that the helper's output must match exactly.
Bytes Map(uint32_t azuchi1, uint32_t azuchi2) {
  Bytes bytes = {0x50, 0x8B, 0x44, 0x24, 0x08, 0x83, 0xF8, 0x43, 0x75, 0x0A, 0xC7, 0x44, 0x24, 0x08};
  Append(bytes, U32Bytes({azuchi1}));
  Append(bytes, {0xEB, 0x0D, 0x83, 0xF8, 0x44, 0x75, 0x08, 0xC7, 0x44, 0x24, 0x08});
  Append(bytes, U32Bytes({azuchi2}));
  bytes.push_back(0x58);
  return bytes;
}

// Expected opening stub, 28 bytes, with the two ids as 32-bit words at offsets 8 and 20.
Bytes Opening(uint32_t azuchi1, uint32_t azuchi2) {
  Bytes bytes = {0x03, 0xF8, 0x83, 0xFF, 0x43, 0x75, 0x07, 0xBF};
  Append(bytes, U32Bytes({azuchi1}));
  Append(bytes, {0xEB, 0x0A, 0x83, 0xFF, 0x44, 0x75, 0x05, 0xBF});
  Append(bytes, U32Bytes({azuchi2}));
  Append(bytes, {0x89, 0x7D, 0xE4, 0xC3});
  return bytes;
}

TEST_F(MenuRun, AzuchiTileShowsTwoLevelsAndPlaysBothAzuchiStages) {
  Settings(kBothAzuchi);
  ASSERT_EQ(Install(), InstallerState::Installed);
  // Base of the installed code, with regions at +0x200 (names), +0x400 (availability), +0xC00
  // (thumbnails), +0xD00 (level counts) and +0xE10 (alias).
  const uint32_t block = InstalledCodeBlock();
  // The alias ids are only set once Install has succeeded; the changed-site test expects
  // kNoAliasId instead.
  EXPECT_EQ(AzuchiAliasId(ConsoleStage::Azuchi1), kAzuchi1);
  EXPECT_EQ(AzuchiAliasId(ConsoleStage::Azuchi2), kAzuchi2);

  // One new tile (AZUCHI1's), shown as 67.
  std::vector<uint32_t> list(fake::kCrimsonMenu, fake::kCrimsonMenu + 24);
  // 24 Crimson entries plus four new ones give 28, so index 26 holds the shown id 67 rather than
  // the stage id 23.
  list.insert(list.end(), {43, 44, 67, 27});
  EXPECT_EQ(BlockList(28), list);
  // The one-byte replacement carries the new tile count, matching BlockList(28).
  EXPECT_EQ(Replacement(0x7280C3), Bytes{28});
  EXPECT_TRUE(Logged("AZUCHI2: case sous Azuchi 1 (comme Crimson 2), pas de case separee."));
  EXPECT_TRUE(Logged("New tiles, PS4 order from position 24: 43 44 23 27"));
  EXPECT_TRUE(Logged("AZUCHI: case 26 = 0x43/0x44 affichees -> stages 23/32 joues (alias)."));
  EXPECT_TRUE(Logged("AZUCHI alias: apercu ?, ouverture ?, confirmation ?, retour curseur ? poses."));

  Bytes levels = LevelCountAnswer(44);
  Append(levels, LevelCountAnswer(67));
  Append(levels, {0x55, 0x8B, 0xEC, 0x80, 0x7D, 0x0C, 0x00});
  // The two answers and the 7 prologue bytes span 47 bytes, so the jump back sits at +47.
  Append(levels, JumpBytes(block + 0xD00 + 47, HostAddress(0x724C67), 5));
  EXPECT_EQ(ReadAt(block + 0xD00, levels.size()), levels);

  // The alias region: the preview's map and prologue, the confirmation's, the opening.
  const uint32_t alias = block + 0xE10;
  // Layout check: the map is 34 bytes and the prologue 5, so the jump is at +39 and ends at 44.
  // The confirmation map therefore starts at alias+44 and its jump at 83, and the opening begins
  // at 88. These offsets must match the targets checked below.
  Bytes code = Map(kAzuchi1, kAzuchi2);
  Append(code, {0x55, 0x8B, 0xEC, 0x56, 0x57});
  Append(code, JumpBytes(alias + 39, HostAddress(0x728B65), 5));
  Append(code, Map(kAzuchi1, kAzuchi2));
  Append(code, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
  Append(code, JumpBytes(alias + 83, HostAddress(0x729545), 5));
  Append(code, Opening(kAzuchi1, kAzuchi2));
  EXPECT_EQ(ReadAt(alias, code.size()), code);

  EXPECT_EQ(Replacement(menuhost::kPreview), JumpBytes(HostAddress(menuhost::kPreview), alias, 5));
  EXPECT_EQ(Replacement(menuhost::kConfirm), JumpBytes(HostAddress(menuhost::kConfirm), alias + 44, 5));
  // Same 5-byte layout as the jump; only the first byte differs.
  Bytes call = JumpBytes(HostAddress(menuhost::kOpen), alias + 88, 5);
  call[0] = 0xE8;
  EXPECT_EQ(Replacement(menuhost::kOpen), call);
  const uint32_t cursorReturn = HostWordOf(reinterpret_cast<const void*>(&AliasCursorReturn));
  // Only the 4-byte displacement after the site's first byte is replaced: the target minus the
  // address that follows the call. The first byte stays 0xE8, as the next line checks.
  EXPECT_EQ(Replacement(menuhost::kCursorCall + 1), U32Bytes({cursorReturn - HostAddress(0x727E05)}));
  EXPECT_EQ(ReadAt(HostAddress(menuhost::kCursorCall), 1), Bytes{0xE8});

  // Names: 44, 45, the two stages, then 67 and 68, all AZUCHI after the Crimson pair.
  const uint32_t names = block + 0x200;
  const uint8_t nameIds[] = {44, 45, kAzuchi1, kAzuchi2, 67, 68};
  for (size_t i = 0; i < std::size(nameIds); ++i) {
    // Each name answer takes 13 bytes, so six names end at +78, where the jump to the shared name
    // stub follows.
    const uint32_t at = names + 13 * static_cast<uint32_t>(i);
    EXPECT_EQ(ReadAt(at, 13), NameAnswer(nameIds[i], AnswerText(at))) << i;
    EXPECT_EQ(WideAt(AnswerText(at)), i < 2 ? L"THE CRIMSON" : L"AZUCHI") << i;
  }
  EXPECT_EQ(ReadAt(names + 78, 5), JumpBytes(names + 78, fake::InstallerLayout().nameStub, 5));
  Bytes availability;
  for (uint8_t id : {uint8_t{45}, uint8_t{kAzuchi1}, uint8_t{kAzuchi2}, uint8_t{67}, uint8_t{68}}) {
    Append(availability, AvailabilityAnswer(id));
  }
  // Five availability answers fill 50 bytes before the jump.
  Append(availability, JumpBytes(block + 0x400 + 50, fake::InstallerLayout().availabilityStub, 5));
  EXPECT_EQ(ReadAt(block + 0x400, availability.size()), availability);

  // The thumbnails of the shown ids fill their region to the last byte.
  Bytes aliasPictures = ThumbnailAnswer(67, 28);
  Append(aliasPictures, ThumbnailAnswer(68, 3));
  Append(aliasPictures, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08});
  Append(aliasPictures, JumpBytes(block + 0xC00 + 123, HostAddress(0x724EE6), 5));
  // The thumbnails start at +91 and the jump at +123 ends at 128, the last byte of the region.
  EXPECT_EQ(ReadAt(block + 0xC00 + 91, aliasPictures.size()), aliasPictures);
}

TEST_F(MenuRun, Azuchi2OwnTileKeepsBothTilesWithoutAlias) {
  Settings(std::string(kBothAzuchi) + "AZUCHI2_OwnTile=1\r\n");
  ASSERT_EQ(Install(), InstallerState::Installed);
  std::vector<uint32_t> list(fake::kCrimsonMenu, fake::kCrimsonMenu + 24);
  // With OwnTile set, both stage ids keep their own tiles, giving 29 entries and no alias code.
  list.insert(list.end(), {43, 44, kAzuchi1, 27, kAzuchi2});
  EXPECT_EQ(BlockList(29), list);
  EXPECT_EQ(Replacement(0x72AA7E), Bytes{0xED});
  EXPECT_EQ(AzuchiAliasId(ConsoleStage::Azuchi1), kNoAliasId);
  EXPECT_EQ(RecordAt(menuhost::kPreview), nullptr);
}

// A site found changed: no alias, and AZUCHI1's tile plays AZUCHI1 again.
TEST_F(MenuRun, ChangedAliasSitesLeaveTheMenuWithoutAlias) {
  // Each pass rewrites a fresh host and log, then damages one byte after a single site. A change
  // at any one of the four sites must stop all of them from being patched.
  for (uint32_t site : {menuhost::kPreview, menuhost::kConfirm, menuhost::kOpen, menuhost::kCursorCall}) {
    SCOPED_TRACE(site);
    fake::WriteInstallerHost();
    menuhost::WriteMenuHost();
    vesk::test::WriteHost(site + 1, {0x11});
    game.Write(stagetest::kLogFile, "");
    Settings(kBothAzuchi);
    ASSERT_EQ(Install(), InstallerState::Installed);
    EXPECT_TRUE(Logged("AZUCHI alias: menu deja modifie (StageSlots ?), alias non poses."));
    EXPECT_EQ(AzuchiAliasId(ConsoleStage::Azuchi1), kNoAliasId);
    EXPECT_EQ(AzuchiAliasId(ConsoleStage::Azuchi2), kNoAliasId);
    EXPECT_EQ(BlockList(28)[26], kAzuchi1);
    // The cursor site's replacement is recorded at kCursorCall+1, so that is the key checked.
    for (uint32_t other : {menuhost::kPreview, menuhost::kConfirm, menuhost::kOpen, menuhost::kCursorCall + 1}) {
      EXPECT_EQ(RecordAt(other), nullptr) << other;
    }
    const uint32_t names = InstalledCodeBlock() + 0x200;
    // Without 67 and 68 only four names are written, so the stub jump moves to 4 × 13 = 52.
    EXPECT_EQ(ReadAt(names + 52, 5), JumpBytes(names + 52, fake::InstallerLayout().nameStub, 5));
  }
}

// Globals shared with the planted host function, so the test can set its result and read the
// argument it was given.
uint32_t g_menuResult = 0;
uintptr_t g_menuArgument = 0;
uint32_t StageMenuFunction(uintptr_t argument) {
  g_menuArgument = argument;
  return g_menuResult;
}

TEST(AliasCursor, TheCursorComesBackOnTheShownIds) {
  SetHostBase(vesk::HostBase());
  fake::PlantHostFunction(0x6895C0, reinterpret_cast<const void*>(&StageMenuFunction));
  SetAzuchiAliasIds(kAzuchi1, kAzuchi2);
  const struct {
    uint32_t result;
    uint32_t answer;
  } cases[] = {{0x1517, 67}, {kAzuchi2, 68}, {5, 5}, {0x3300, 0}, {0x43, 0x43}};
  for (const auto& c : cases) {
    g_menuResult = c.result;
    EXPECT_EQ(AliasCursorReturn(7), c.answer) << c.result;
    EXPECT_EQ(g_menuArgument, 7u);
  }
  // The alias ids are global state, so they are cleared to keep later tests from seeing this
  // alias.
  SetAzuchiAliasIds(kNoAliasId, kNoAliasId);
}

}  // namespace
}  // namespace menutest
