#include <array>

#include "maps/extra_stages/scenes/console_scenes.h"

namespace TarnMaps::ExtraStages {
namespace {

// What a row cannot know before the stage pack is measured: the console ids (all but
// the TITAN continuation scene), the files' sizes and digests, and the characters of
// the Power Blow scenes. Left empty they never match, so no scene registers until the
// pack's values are filled in.
constexpr uint32_t kUnknownConsoleId = 0;
constexpr uint32_t kUnrecordedSceneSize = 0;
constexpr const char* kUnrecordedSceneDigest = "";
constexpr uint32_t kUnknownCharacter = kNoCharacter;

// A Power Blow row's character index and flags as the game's scene tables give them:
// 0x41 or 0x43, both with the camera-recipe bit. A row not recorded has no character
// and 0x41.
struct PowerBlowRecord {
  size_t row;
  uint32_t character;
  uint32_t flags;
};
constexpr std::array<PowerBlowRecord, 0> kRecordedPowerBlows = {};
constexpr uint32_t kUnrecordedPowerBlowFlags = kPowerBlowSceneFlags;

constexpr PowerBlowRecord PowerBlowOf(size_t row) {
  for (const PowerBlowRecord& recorded : kRecordedPowerBlows) {
    if (recorded.row == row) return recorded;
  }
  return {row, kUnknownCharacter, kUnrecordedPowerBlowFlags};
}

constexpr char kSceneFolder[] = "maps\\PS4Stages\\SCENES\\SCN_";
constexpr char kSceneEnding[] = ".bin";
constexpr size_t kHexDigits = 3;  // 0x4ED..0x53A
constexpr size_t kPathBytes = sizeof kSceneFolder - 1 + kHexDigits + sizeof kSceneEnding;

using ScenePath = std::array<char, kPathBytes>;

constexpr ScenePath PathOf(uint32_t id) {
  ScenePath path{};
  size_t at = 0;
  for (size_t i = 0; i + 1 < sizeof kSceneFolder; ++i) path[at++] = kSceneFolder[i];
  for (size_t digit = kHexDigits; digit-- > 0;) path[at++] = "0123456789ABCDEF"[(id >> (4 * digit)) & 0xF];
  for (size_t i = 0; i < sizeof kSceneEnding; ++i) path[at++] = kSceneEnding[i];
  return path;
}

constexpr std::array<ScenePath, kConsoleSceneRows> MakePaths() {
  std::array<ScenePath, kConsoleSceneRows> paths{};
  for (size_t row = 0; row < kConsoleSceneRows; ++row) paths[row] = PathOf(kFirstNewSceneId + static_cast<uint32_t>(row));
  return paths;
}
constexpr std::array<ScenePath, kConsoleSceneRows> kPaths = MakePaths();

// Rows 0 and 2 AZUCHI1, 1 and 3 AZUCHI2, then TITAN, then FIREWORKS.
constexpr ConsoleStage StageOfRow(size_t row) {
  if (row < kTitanFirstRow) return row % 2 == 0 ? ConsoleStage::Azuchi1 : ConsoleStage::Azuchi2;
  return row < kFireworksFirstRow ? ConsoleStage::Titan : ConsoleStage::Fireworks;
}

// The host stage whose scene data each console stage borrows.
constexpr uint32_t DonorOf(ConsoleStage stage) {
  switch (stage) {
    case ConsoleStage::Azuchi1: return 47;
    case ConsoleStage::Azuchi2: return 48;
    case ConsoleStage::Titan: return 49;
    case ConsoleStage::Fireworks: return 46;
  }
  return 0;
}

constexpr bool StageSceneRow(size_t row) { return row < kTitanFirstCharacterRow; }

constexpr std::array<ConsoleSceneRow, kConsoleSceneRows> MakeRows() {
  std::array<ConsoleSceneRow, kConsoleSceneRows> rows{};
  for (size_t row = 0; row < kConsoleSceneRows; ++row) {
    const uint32_t id = kFirstNewSceneId + static_cast<uint32_t>(row);
    const ConsoleStage stage = StageOfRow(row);
    const PowerBlowRecord powerBlow = PowerBlowOf(row);
    rows[row] = {row == kTitanContinuationRow ? kTitanContinuationConsoleId : kUnknownConsoleId,
                 id,
                 stage,
                 {kPaths[row].data(), kSceneResourceType, kUnrecordedSceneSize, kUnrecordedSceneDigest},
                 {kSceneDefinitionHead + id, kSceneDefinitionSecond, DonorOf(stage) << 16,
                  StageSceneRow(row) ? kNoCharacter : powerBlow.character, 0,
                  StageSceneRow(row) ? kStageSceneFlags : powerBlow.flags}};
  }
  return rows;
}
constexpr std::array<ConsoleSceneRow, kConsoleSceneRows> kRows = MakeRows();

}  // namespace

std::span<const ConsoleSceneRow, kConsoleSceneRows> ConsoleSceneRows() { return kRows; }

}  // namespace TarnMaps::ExtraStages
