// The Danger Zone tables against the stage pack and the host as written out here, and
// the parts' pure rules as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "common/host/host_game.h"
#include "maps/danger_zone/danger_zone.h"
#include "maps/danger_zone/dnz_complete.h"
#include "tests/maps_danger_zone/dz_fixture.h"

namespace dztest {
namespace {

using namespace TarnMaps::DangerZone;

// Paths and sizes must equal the pack's, and no digest is recorded, which is why
// DangerZoneHost::SetUp supplies digests of its own.
TEST(DangerZoneTables, FilesAndMixesAreThePacksWithTheirDigestsUnrecorded) {
  for (size_t i = 0; i < kFileCount; ++i) {
    EXPECT_STREQ(DangerZoneFiles[i].path, kPackFiles[i].path) << i;
    EXPECT_EQ(DangerZoneFiles[i].size, kPackFiles[i].size) << i;
    EXPECT_STREQ(DangerZoneFiles[i].digest, "") << i;
  }
  // Expected lines for each mix; where the second entry is null, the table's entry must be null
  // too.
  const char* lines[4][2] = {
      {"Mix: Optimized", "Explosion pairs exchanged: cue3/4 and cue5/6."},
      {"Mix: Compatible", nullptr},
      {"Mix: Original (Tarn PS4 bank 22738)", nullptr},
      {"Mix: Ambience", "Ambience: 12 reconstructed cues; optimized explosions unchanged."},
  };
  for (size_t i = 0; i < kMixCount; ++i) {
    EXPECT_STREQ(DangerZoneMixes[i].setting, kPackMixes[i].setting);
    EXPECT_STREQ(DangerZoneMixes[i].path, kPackMixes[i].path);
    EXPECT_EQ(DangerZoneMixes[i].size, kPackMixes[i].size);
    EXPECT_STREQ(DangerZoneMixes[i].digest, "");
    for (size_t l = 0; l < 2; ++l) {
      if (lines[i][l] == nullptr) {
        EXPECT_EQ(DangerZoneMixes[i].lines[l], nullptr) << i;
      } else {
        EXPECT_STREQ(DangerZoneMixes[i].lines[l], lines[i][l]) << i;
      }
    }
  }
  // The recorded host data views the shipped file table itself, not a copy, and names the game's
  // known exe digest.
  const DangerZoneHostData& recorded = HostData();
  EXPECT_EQ(recorded.files.data(), DangerZoneFiles);
  EXPECT_STREQ(recorded.bankStoredName, "");
  EXPECT_STREQ(recorded.supportedExeDigest, vesk::game::kGameExeSha256);
}

TEST(DangerZoneTables, ResourcesHoldTheHostsStockTypesSizesAndColumns) {
  // For each resource: its type, its two flag words and the stage-row column it fills.
  const struct {
    uint32_t id, type, flag0, flag1, column;
  } expected[11] = {
      {22699, 27, 6422436, 3221237165, 0},
      {22700, 28, 5951908, 3221237166, 1},
      {22708, 39, 174212, 3221237167, 2},
      {22709, 40, 2291924, 3221237168, 3},
      {22704, 30, 26976, 0, 5},
      {22705, 38, 8528, 0, 6},
      {22701, 36, 688, 0, 7},
      {22706, 37, 64928, 0, 8},
      {22702, 31, 3760, 0, 9},
      {22703, 0, 20928, 0, 10},
      {22707, 4, 0, 0, 11},
  };
  for (size_t i = 0; i < kResourceCount; ++i) {
    const DangerZoneResource& row = DangerZoneResources[i];
    EXPECT_EQ(row.id, expected[i].id);
    EXPECT_EQ(row.type, expected[i].type) << row.id;
    EXPECT_EQ(row.flags[0], expected[i].flag0) << row.id;
    EXPECT_EQ(row.flags[1], expected[i].flag1) << row.id;
    EXPECT_EQ(row.column, expected[i].column) << row.id;
    // Every shipped stored name is empty; DangerZoneHost::SetUp fills them in from the fake host.
    EXPECT_STREQ(row.storedName, "") << row.id;
  }
  // The eleven ids cover 22699 through 22709 with none missing, so 22698 and 22710 are the nearest
  // ids with no row.
  EXPECT_EQ(ResourceRow(22698), nullptr);
  EXPECT_EQ(ResourceRow(22710), nullptr);
  ASSERT_NE(ResourceRow(22707), nullptr);
  EXPECT_EQ(ResourceRow(22707)->column, 11u);
}

// Each profile's files in pair order, and its row worked out by hand from the stock row.
TEST(DangerZoneTables, ProfilesPlaceTheirResourcesInTheHostStagesRow) {
  // files lists indexes into kPackFiles in pair order; row is the written 13-column stage row.
  const struct {
    uint32_t stage, controller;
    std::vector<size_t> files;
    std::array<uint32_t, 13> row;
    const char* description;
  } expected[8] = {
      {27,
       0x2879A0,
       {0, 1, 2, 3, 4, 5, 6},
       {22699, 22700, 22708, 22709, N, N, 22705, 22701, 22706, 14591, 14592, 14596, N},
       "prudent : modele + effets + clip/PHYD/UNDD ; eclairage, sondes et table du Dojo ; animations desactivees"},
      {27,
       0x2879A0,
       {0, 1, 2, 3, 4, 5, 6, 7},
       {22699, 22700, 22708, 22709, N, N, 22705, 22701, 22706, 14591, 22703, 14596, N},
       "+ planche de sondes convertie (col10)"},
      {27,
       0x2879A0,
       {0, 1, 2, 3, 4, 5, 6, 7, 9},
       {22699, 22700, 22708, 22709, N, 22704, 22705, 22701, 22706, 14591, 22703, 14596, N},
       "+ char_dat de Danger Zone (col5) : les animations du decor"},
      {27,
       0x2879A0,
       {0, 1, 2, 3, 4, 5, 6, 7, 9, 10},
       {22699, 22700, 22708, 22709, N, 22704, 22705, 22701, 22706, 14591, 22703, 22707, N},
       "+ table col11 de Danger Zone, brute"},
      {27,
       0x2879A0,
       {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 8},
       {22699, 22700, 22708, 22709, N, 22704, 22705, 22701, 22706, 22702, 22703, 22707, N},
       "+ SCENE PS4 brut (col9) : non converti, echec attendu"},
      {27,
       0x2879A0,
       {0, 1, 2, 3, 4, 5, 6, 7, 11},
       {22699, 22700, 22708, 22709, N, N, 22705, 22701, 22706, 22702, 22703, 14596, N},
       "profil 2 + SCENE CONVERTI : le vrai eclairage de Danger Zone"},
      {27,
       0x2879A0,
       {0, 1, 2, 3, 4, 5, 6, 7, 11, 12},
       kProfile7Row,
       "profil 6 + char_dat CONVERTI : les plateformes et leurs animations"},
      {13,
       0x638A00,
       {0, 1, 2, 3, 4, 5, 6, 7, 11, 12},
       {22699, 22700, 22708, 22709, N, 22704, 22705, 22701, 22706, 22702, 22703, 14446, 21631},
       "profil 7 heberge sur le stage 13 au lieu du Dojo"},
  };
  // Worked example: profile 2 adds file 7, the COL10, to profile 1, so resource 22703, whose first
  // flag 20928 is the COL10's size, fills column 10 in place of the Dojo's 14592. Profile 8 keeps
  // stage 13's stock 14446 and 21631 in columns 11 and 12.
  for (size_t p = 0; p < kProfileCount; ++p) {
    const DangerZoneProfile& profile = DangerZoneProfiles[p];
    EXPECT_EQ(profile.hostStage, expected[p].stage) << p + 1;
    EXPECT_EQ(profile.controllerOffset, expected[p].controller) << p + 1;
    EXPECT_EQ(ProfileFiles(profile), expected[p].files) << p + 1;
    EXPECT_EQ(profile.writtenRow, expected[p].row) << p + 1;
    EXPECT_STREQ(profile.description, expected[p].description) << p + 1;
  }
  // Profile 1's stock row is the Dojo's; its written row keeps the Dojo's 14591, 14592 and 14596
  // in columns 9 to 11 and fills columns 2 and 3, which are empty in the stock row.
  EXPECT_EQ(DangerZoneProfiles[0].stockRow,
            (StageRow{14588, 14589, N, N, N, N, 14594, 14590, 14595, 14591, 14592, 14596, N}));
  EXPECT_EQ(DangerZoneProfiles[7].stockRow,
            (StageRow{14438, 14439, 18089, 18090, N, 14443, 14444, 14440, 14445, 14441, 14442, 14446, 21631}));
  // Profile 5's written row is exactly this Danger Zone stock row.
  EXPECT_EQ(kDangerZoneStockRow,
            (StageRow{22699, 22700, 22708, 22709, N, 22704, 22705, 22701, 22706, 22702, 22703, 22707, N}));
}

TEST(DangerZoneRules, OnlyProfilesOneToEightSwitchThePartOn) {
  const struct {
    int profile;
    std::optional<size_t> index;
  } cases[] = {{-1, std::nullopt}, {0, std::nullopt}, {1, 0}, {7, 6}, {8, 7}, {9, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ProfileIndex(c.profile), c.index) << c.profile;
}

TEST(DangerZoneRules, ControllersAreReadyOnlyWhenBothHoldTheirStockValues) {
  constexpr uint32_t kHost = 0x6879A0;
  constexpr uint32_t kZone = 0x507080;
  // A zero slot is not yet written, so the state is Waiting; any other value that differs from its
  // stock value is Incompatible, whatever the other slot holds.
  const struct {
    uint32_t host, zone;
    ControllerState state;
  } cases[] = {
      {0, 0, ControllerState::Waiting},
      {kHost, 0, ControllerState::Waiting},
      {0, kZone, ControllerState::Waiting},
      {kHost, kZone, ControllerState::Ready},
      {kHost + 4, 0, ControllerState::Incompatible},
      {0, kZone - 4, ControllerState::Incompatible},
      {kZone, kZone, ControllerState::Incompatible},  // the host stage already hosts Danger Zone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControllersState(c.host, c.zone, kHost, kZone), c.state) << std::hex << c.host << " " << c.zone;
  }
}

// Each pack setting finds its mix, with the pack's path.
TEST(DangerZoneRules, MixNamesCompareExactly) {
  for (const PackMix& mix : kPackMixes) {
    ASSERT_NE(FindMix(mix.setting), nullptr) << mix.setting;
    EXPECT_STREQ(FindMix(mix.setting)->path, mix.path);
  }
  // Matching is exact: a different case, a trailing space or extra characters all find nothing.
  for (const char* text : {"original", "OPTIMIZED", "Ambience ", "", "Compatible2"}) {
    EXPECT_EQ(FindMix(text), nullptr) << text;
  }
}

}  // namespace
}  // namespace dztest
