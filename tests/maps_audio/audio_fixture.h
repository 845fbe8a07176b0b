// The console audio's tests: the host's sound tables laid in free memory of the fake
// host as the stock game keeps them while the Crimson slots are free (bank record, cue
// table with the donor cues {data, 84}, sound table with the donor records, 128-word
// stage rows, an ambience object), the part run once so that its log and settings are
// in place, and the stage pack's sound tables filled with values of the test's own.
// The offsets are the test's own reading of the host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "maps/extra_stages/audio/console_audio.h"
#include "tests/maps_stages/stages_fixture.h"

namespace audiotest {

using namespace TarnMaps::ExtraStages;

namespace hostoff {
inline constexpr uint32_t BankRecord = 0xEB68F0;
inline constexpr uint32_t AudioTable = 0xBBB908;
inline constexpr uint32_t CueTablePtr = 0x2070824;
inline constexpr uint32_t SoundTablePtr = 0x2070828;
inline constexpr uint32_t RowsPtr = 0x2071214;
inline constexpr uint32_t AmbiencePtr = 0x206FE4C;
inline constexpr uint32_t CurrentStage = 0x5964E0;
inline constexpr uint32_t AmbienceRestart = 0x55FD70;
inline constexpr uint32_t AmbienceQuery = 0x558460;
inline constexpr uint32_t NodeSound = 0x63C860;
inline constexpr uint32_t WallIndex = 0xEA22A0;
inline constexpr uint32_t FallEntries = 0x2054290;
}  // namespace hostoff

// Where the fake keeps its sound tables (free host offsets).
inline constexpr uint32_t kAreaAt = 0x1E00000;
inline constexpr uint32_t kAreaBytes = 0x40000;
inline constexpr uint32_t kCuesAt = 0x1E00000;    // 8 bytes per cue id
inline constexpr uint32_t kSoundsAt = 0x1E10000;  // 8 bytes per sound id
inline constexpr uint32_t kRecordsAt = 0x1E28000;  // 64 bytes per donor record
inline constexpr uint32_t kCueDataAt = 0x1E29000;  // 84 bytes per donor cue
inline constexpr uint32_t kRowsAt = 0x1E2B000;     // 512 bytes per stage id
inline constexpr uint32_t kAmbienceAt = 0x1E35000;
inline constexpr uint32_t kAmbienceRowsAt = 0x1E36000;
inline constexpr uint32_t kHostObjectAt = 0x1E38000;
inline constexpr uint32_t kNodeArrayAt = 0x1E39000;
inline constexpr uint32_t kNodesAt = 0x1E3A000;

inline constexpr uint32_t kDonorCues = 36;
inline constexpr uint32_t kDonorSounds = 62;
inline constexpr uint32_t kRecordBytes = 64;
inline constexpr uint32_t kFallRowNative = 0x1234;  // word 1 of stage 37's row
inline constexpr uint32_t kTitanBank = 49;

uint32_t H(uint32_t offset);
uint32_t AudioOf(uint32_t stage);  // the fake's audio resource of a stage

class AudioTest : public stagetest::StagesRun {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings file's [Gimmicks] lines; the switches are read again.
  void Gimmicks(const std::string& lines);
  // Every byte of the fake's sound area, the bank record and the audio table.
  std::vector<uint8_t> Snapshot() const;

  static uint32_t Cue(uint32_t id);           // the data word of a cue entry
  static uint32_t CueSize(uint32_t id);
  static uint32_t Record(uint32_t sound);     // the record's host offset
  static uint32_t RowWord(uint32_t stage, uint32_t word);
  static std::vector<uint32_t> Bank();

  // A tagged console-stage host with nodes 0..count-1 present.
  uint32_t LayHost(uint32_t count);

  size_t Logged(const std::string& text) const;
  // The host offsets where two snapshots differ (at most a few), for the failure text.
  static std::string Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

  // Open to the cases' lambdas.
 public:
  static uint32_t stage;  // what GameCurrentStage answers
};

}  // namespace audiotest
