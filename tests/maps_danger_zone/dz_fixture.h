// The Danger Zone parts on the fake host: a game folder holding a small stand-in pack
// (each file a few bytes, with its digest worked out through BCrypt, not through the
// plug-in's CryptoAPI check), the host's stock tables of testsupport/fake_stages, and
// the part's unrecorded host data replaced by the test's own.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/danger_zone/tables.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace dztest {

namespace fake = vesk::test::stages;

using Bytes = std::vector<uint8_t>;

// The pack's files and sound banks as the stage pack names them, with their sizes.
struct PackFile {
  const char* path;
  uint32_t size;
};
inline constexpr PackFile kPackFiles[13] = {
    {"maps\\BrindleDangerZone\\DANGER_ZONE.TMC", 18574624},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.TMCL", 13131904},
    {"maps\\BrindleDangerZone\\DANGER_ZONE_EFF.TMC", 470096},
    {"maps\\BrindleDangerZone\\DANGER_ZONE_EFF.TMCL", 4309120},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.CLIP", 8528},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.PHYD", 1168},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.UNDD", 64928},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.COL10", 20928},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.SCENE", 3840},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.CHARDAT", 196640},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.TABLE", 916},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.SCENEPC", 3680},
    {"maps\\BrindleDangerZone\\DANGER_ZONE.CHARDATPC", 195104},
};
struct PackMix {
  const char* setting;
  const char* path;
  uint32_t size;
};
inline constexpr PackMix kPackMixes[4] = {
    {"Optimized", "maps\\BrindleDangerZone\\DNZ-explosions-optimized.xws", 299008},
    {"Compatible", "maps\\BrindleDangerZone\\DNZ-explosions-vor6-adpcm.xws", 299008},
    {"Original", "maps\\BrindleDangerZone\\DNZ-original-ps4.xws", 1478656},
    {"Ambience", "maps\\BrindleDangerZone\\DNZ-ambience.xws", 5214208},
};

// The profile-7 row of the Dojo, as the Danger Zone row with the Dojo's stage table.
inline constexpr uint32_t N = 65535;
inline constexpr std::array<uint32_t, 13> kProfile7Row = {22699, 22700, 22708, 22709, N,     22704, 22705,
                                                          22701, 22706, 22702, 22703, 14596, N};

// SHA-256 as 64 lower-case hexadecimal characters, through BCrypt.
std::string Sha256Hex(const std::string& bytes);

// The stand-in contents: a few bytes each, every size its own.
inline std::string FileBytes(size_t index) { return std::string(16 + index, static_cast<char>('A' + index)); }
inline std::string MixBytes(size_t index) { return std::string(40 + index, static_cast<char>('a' + index)); }

inline uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(vesk::HostAt(offset)); }

// A host text read through a 32-bit pointer; "" for null.
std::string HostText(uint32_t pointer);

// The host's image stamp made to differ (a second call puts it back).
void FlipTimeStamp();

// Everything the two parts may change: stage rows 13, 27 and 43, the controller and
// audio entries of those stages, the stage-select code and list, and the twelve resources.
Bytes SnapshotHost();

class DangerZoneHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Folder() const { return game.Path().string() + "\\"; }
  std::string FullPath(const char* relative) const { return Folder() + relative; }
  void WritePack() const;
  void WriteMixes() const;
  void WriteSettings(const char* file, const std::string& text) const;

  // The part log's lines, in order.
  std::vector<std::string> LogLines(const char* name) const;

  vesk::test::GameFolder game;
  // The test's own host data, handed to the parts for the recorded one.
  std::array<std::string, 13> fileDigests;
  std::array<std::string, 4> mixDigests;
  std::array<TarnMaps::DangerZone::DangerZoneFile, 13> files{};
  std::array<TarnMaps::DangerZone::DangerZoneResource, 11> resources{};
  std::array<TarnMaps::DangerZone::DangerZoneMix, 4> mixes{};
  std::string exeDigest;
  TarnMaps::DangerZone::DangerZoneHostData data{files, resources, mixes, "", "", "", {}};
};

}  // namespace dztest
