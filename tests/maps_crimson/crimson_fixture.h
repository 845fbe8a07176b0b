// The Crimson parts on the fake host: the stock game's resources, rows, controllers and
// sound banks of stages 44 and 45 from the test's own reading, a game folder holding a
// small stand-in Crimson pack (each file a few bytes, its digest worked out through
// BCrypt) and the parts' unrecorded host data replaced by the test's own. The Danger Zone
// parts run first, as in the game.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "maps/crimson/crimson_tables.h"
#include "tests/maps_danger_zone/menu_parts_fixture.h"

namespace crimsontest {

using dztest::Bytes;
namespace fake = vesk::test::stages;

// One Crimson pack file on its free host resource, as the stock game keeps that resource.
struct CrimsonFile {
  uint32_t id;
  uint32_t type;
  uint32_t flags[2];
  const char* name;  // the file name in the pack folder
};
extern const CrimsonFile kCrimsonFiles[28];
inline constexpr char kPackFolder[] = "maps\\BrindleCrimson\\";

inline constexpr uint32_t N = 65535;
extern const uint32_t kStockRow44[13];
extern const uint32_t kStockRow45[13];
inline constexpr uint32_t kController44 = 0xFA6F0;
inline constexpr uint32_t kController45 = 0x103750;
inline constexpr uint32_t kBank44 = 22741;
inline constexpr uint32_t kBank45 = 22742;
inline constexpr char kBankFile44[] = "maps\\BrindleCrimson\\CRM-audio-22741.xws";
inline constexpr char kBankFile45[] = "maps\\BrindleCrimson\\CRM2-audio-22742.xws";

inline constexpr uint32_t kStageLoadSite = 0x436820;
inline constexpr uint32_t kNameSite = 0x7250F0;
inline constexpr uint32_t kAvailabilitySite = 0x724D50;
inline constexpr uint32_t kListOperand = 0x7280C9;
inline constexpr uint32_t kCountByte = 0x7280C3;
inline constexpr uint32_t kTileLimitA = 0x72AA7E;
inline constexpr uint32_t kTileLimitB = 0x72AA82;

inline uint32_t AssetAt(uint32_t id) { return fake::GameAssetTable + 16 * id; }
inline uint32_t FlagAt(uint32_t id) { return fake::GameFlagTable + 8 * id; }
inline uint32_t RowAt(uint32_t stage) { return fake::GameStageRows + fake::kStageRowBytes * stage; }
inline uint32_t AudioAt(uint32_t stage) { return fake::GameStageAudioTable + 4 * stage; }

// The stand-in contents of pack file i: a few bytes, every size its own.
inline std::string PackBytes(size_t index) { return std::string(24 + index, static_cast<char>('a' + index % 26)); }

// The fake host's stored name of a resource: "fake/crimson/<id>.res".
std::string StoredName(uint32_t id);

// The stock game's Crimson resources, rows, controllers, audio entries and the
// stage-load function's prologue.
void WriteCrimsonStock();

// Everything the two Crimson parts may change: the 30 resources, rows, controllers and
// audio entries of 44 and 45, the stage select's list, count and carousel bytes, and
// the three sites.
Bytes SnapshotCrimson();

class CrimsonHost : public dztest::MenuPartsHost {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The stand-in pack, then the five Danger Zone parts as the game runs them.
  void WriteCrimsonPack() const;
  void ApplyDangerZoneParts();
  // The Danger Zone parts, the pack and the Crimson part.
  void ApplyCrimsonPart();

  std::vector<std::string> Log(const char* name) const { return LogLines(name); }
  void RemoveLog(const char* name) const;

  std::array<std::string, 28> storedNames;
  std::array<std::string, 28> digests;
  std::array<std::string, 2> bankNames;
  std::array<TarnMaps::PayloadEntry, 28> payload{};
  std::array<TarnMaps::Crimson::CrimsonBank, 2> banks{};
  TarnMaps::Crimson::CrimsonHostData crimsonData{payload, banks};
};

}  // namespace crimsontest
