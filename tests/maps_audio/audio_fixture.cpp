/*
 * Builds the fake host and stage-pack state that the audio tests run against. SetUp installs a
 * pack through StagesRun and resets console-audio and ambience state. It then lays the stock
 * host's bank record, audio table, donor cues, sound records and per-stage rows, fills the pack's
 * sound tables with patterns, and plants a current-stage function that returns AudioTest::stage.
 * Tests set stage and the gimmick lines, run the code under test, then read results back through
 * Cue, Record, RowWord and Bank, or compare two Snapshot results with Differences. TearDown resets
 * the audio and ambience state so nothing carries into the next test.
 */
#include "tests/maps_audio/audio_fixture.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/installer/install_state.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace audiotest {
namespace {

using vesk::test::WriteHostU32;

constexpr uint32_t kFreeBank = 22741;
constexpr uint32_t kHostStages = 74;
constexpr uint32_t kTag = 0x54495441;  // "ATIT", the live console host's tag at +0x14C

// Planted at hostoff::CurrentStage, so host calls for the current stage get the test's chosen
// value.
uint32_t CurrentStageStandIn() { return AudioTest::stage; }

// An installer callback that changes nothing, so Run can reach Installed.
bool InstallNothing() { return true; }

// The stock host's donor cues, records and empty rows.
void LayHostTables() {
  // The whole area is cleared so nothing from an earlier test remains.
  std::memset(vesk::test::Host(kAreaAt), 0, kAreaBytes);
  WriteHostU32(hostoff::BankRecord, 0);
  WriteHostU32(hostoff::BankRecord + 4, kFreeBank);
  WriteHostU32(hostoff::BankRecord + 8, kFreeBank);
  // AudioOf gives each stage a distinct entry, 30000 + stage, so a copied entry shows which stage
  // it came from.
  for (uint32_t stage : {18u, 23u, 28u, 32u, kTitanBank}) WriteHostU32(hostoff::AudioTable + 4 * stage, AudioOf(stage));
  WriteHostU32(hostoff::CueTablePtr, H(kCuesAt));
  WriteHostU32(hostoff::SoundTablePtr, H(kSoundsAt));
  WriteHostU32(hostoff::RowsPtr, H(kRowsAt));
  // Each cue entry is 8 bytes: a pointer to its 84 data bytes, then the size 84.
  for (uint32_t k = 0; k < kDonorCues; ++k) {
    WriteHostU32(kCuesAt + 8 * (6415 + k), H(kCueDataAt + 84 * k));
    WriteHostU32(kCuesAt + 8 * (6415 + k) + 4, 84);
  }
  // Each sound entry holds a record pointer and the value 0x5EED0000 + i. Each record gets a
  // pattern, with the sound id and 144 written as two 16-bit values at byte 26.
  for (uint32_t i = 0; i < kDonorSounds; ++i) {
    const uint32_t record = kRecordsAt + kRecordBytes * i;
    WriteHostU32(kSoundsAt + 8 * (12123 + i), H(record));
    WriteHostU32(kSoundsAt + 8 * (12123 + i) + 4, 0x5EED0000 + i);
    uint8_t* bytes = vesk::test::Host(record);
    for (uint32_t j = 0; j < kRecordBytes; ++j) bytes[j] = static_cast<uint8_t>(0x40 + 3 * i + j);
    const uint16_t marks[2] = {static_cast<uint16_t>(12123 + i), 144};
    std::memcpy(bytes + 26, marks, sizeof marks);
  }
  // Every stage row is 512 bytes, 128 words, all set to 0xFFFFFFFF as empty.
  for (uint32_t stage = 0; stage < kHostStages; ++stage) {
    for (uint32_t word = 0; word < 128; ++word) WriteHostU32(kRowsAt + 512 * stage + 4 * word, 0xFFFFFFFF);
  }
  WriteHostU32(kRowsAt + 512 * 37 + 4, kFallRowNative);
  // Words of the console stages' rows the host uses beyond their console cues.
  for (uint32_t stage : {18u, 23u, 28u, 32u}) WriteHostU32(kRowsAt + 512 * stage + 4 * 100, 7000 + stage);
}

// The stage pack's sound tables: offsets and row entries inside their limits, sounds
// and blobs with a pattern, and position records of which some are out of range.
void FillPackTables() {
  // Byte i becomes seed + 5i, wrapping at 256.
  const auto fill = [](StageTable table, uint8_t seed) {
    std::span<uint8_t> bytes = TableBytes(table);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + 5 * i);
  };
  const auto offsets = [](StageTable table, uint32_t blob) {
    std::span<uint8_t> bytes = TableBytes(table);
    for (size_t k = 0; k < bytes.size() / 2; ++k) {
      // (13k) mod blob keeps every 16-bit offset inside its blob.
      const uint16_t offset = static_cast<uint16_t>((k * 13) % blob);
      std::memcpy(bytes.data() + 2 * k, &offset, 2);
    }
  };
  const auto row = [](StageTable table, uint32_t cues) {
    std::span<uint8_t> bytes = TableBytes(table);
    // (5k + 1) mod cues keeps every row entry below the cue count.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>((k * 5 + 1) % cues);
  };
  const auto positions = [](StageTable table, uint32_t sounds) {
    std::span<uint8_t> bytes = TableBytes(table);
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    // 100-byte records: byte 0 is the sound, byte 1 the point count (1 to 8), then eight 12-byte
    // float triples from +4.
    for (size_t r = 0; r < bytes.size() / 100; ++r) {
      uint8_t* record = bytes.data() + 100 * r;
      record[0] = static_cast<uint8_t>(r == 1 ? sounds : r);  // record 1: a sound beyond the count
      record[1] = static_cast<uint8_t>(r == 0 ? 0 : 1 + r % 8);  // record 0: no points
      for (uint32_t p = 0; p < 8; ++p) {
        const float point[3] = {1.0f + r, 2.0f + p, -3.0f};
        std::memcpy(record + 4 + 12 * p, point, sizeof point);
      }
    }
  };
  fill(StageTable::AoTSounds, 0x11);
  fill(StageTable::AoTCueBlob, 0x22);
  offsets(StageTable::AoTCueOff, 506);
  row(StageTable::AoTRow, 28);
  fill(StageTable::ConsoleTitanSounds, 0x33);
  fill(StageTable::ConsoleTitanBlob, 0x44);
  offsets(StageTable::ConsoleTitanOffsets, 506);
  row(StageTable::ConsoleTitanRow, 28);
  positions(StageTable::ConsoleTitanPositions, 44);
  fill(StageTable::ConsoleAzuchi1Sounds, 0x55);
  fill(StageTable::ConsoleAzuchi1Blob, 0x66);
  offsets(StageTable::ConsoleAzuchi1Offsets, 141);
  row(StageTable::ConsoleAzuchi1Row, 9);
  positions(StageTable::ConsoleAzuchi1Positions, 13);
  fill(StageTable::ConsoleFireworksSounds, 0x77);
  fill(StageTable::ConsoleFireworksBlob, 0x88);
  offsets(StageTable::ConsoleFireworksOffsets, 844);
  row(StageTable::ConsoleFireworksRow, 36);
  positions(StageTable::ConsoleFireworksPositions, 62);
  fill(StageTable::ConsoleAzuchi2Sounds, 0x99);
  fill(StageTable::ConsoleAzuchi2Blob, 0xAA);
  offsets(StageTable::ConsoleAzuchi2Offsets, 373);
  row(StageTable::ConsoleAzuchi2Row, 18);
  positions(StageTable::ConsoleAzuchi2Positions, 25);
}

}  // namespace

uint32_t AudioTest::stage = 0;

uint32_t H(uint32_t offset) { return static_cast<uint32_t>(vesk::HostAt(offset)); }

uint32_t AudioOf(uint32_t stage) { return 30000 + stage; }

// The order matters: the folder first, then the pack and install, the resets, the host and pack
// tables, the planted function, and the gimmick switches last.
void AudioTest::SetUp() {
  StagesRun::SetUp();
  WritePack(stagepack::MakePack().Image());
  ASSERT_EQ(Run(&InstallNothing), InstallerState::Installed);
  ResetConsoleAudioForTest();
  SetAmbienceLayoutForTest(std::nullopt);
  ResetInstalledStages();
  LayHostTables();
  FillPackTables();
  stage = 0;
  vesk::test::stages::PlantHostFunction(hostoff::CurrentStage, reinterpret_cast<const void*>(&CurrentStageStandIn));
  Gimmicks("");
}

void AudioTest::TearDown() {
  ResetConsoleAudioForTest();
  SetAmbienceLayoutForTest(std::nullopt);
}

// Writes the settings file with logging on and the given Gimmicks lines, then rereads every switch
// so the cached values match the file.
void AudioTest::Gimmicks(const std::string& lines) {
  std::ostringstream text;
  text << stagetest::kLogOn << "[Gimmicks]\r\n" << lines;
  game.Write(stagetest::kSettings, stagetest::WithBaseline(text.str()));
  for (size_t key = 0; key < static_cast<size_t>(EsKey::Count); ++key) ReadGimmickSwitch(static_cast<EsKey>(key));
}

// The area bytes, then the 12-byte bank record, then the 74 audio-table entries.
std::vector<uint8_t> AudioTest::Snapshot() const {
  std::vector<uint8_t> bytes = vesk::test::ReadHost(kAreaAt, kAreaBytes);
  for (const auto& [offset, count] : {std::pair{hostoff::BankRecord, 12u}, std::pair{hostoff::AudioTable, 4 * 74u}}) {
    const std::vector<uint8_t> more = vesk::test::ReadHost(offset, count);
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  return bytes;
}

uint32_t AudioTest::Cue(uint32_t id) { return vesk::test::ReadHostU32(kCuesAt + 8 * id); }
uint32_t AudioTest::CueSize(uint32_t id) { return vesk::test::ReadHostU32(kCuesAt + 8 * id + 4); }
// Valid only for sound ids from 12123 upward.
uint32_t AudioTest::Record(uint32_t sound) { return kRecordsAt + kRecordBytes * (sound - 12123); }
uint32_t AudioTest::RowWord(uint32_t stage, uint32_t word) {
  return vesk::test::ReadHostU32(kRowsAt + 512 * stage + 4 * word);
}

std::vector<uint32_t> AudioTest::Bank() {
  return {vesk::test::ReadHostU32(hostoff::BankRecord), vesk::test::ReadHostU32(hostoff::BankRecord + 4),
          vesk::test::ReadHostU32(hostoff::BankRecord + 8)};
}

// Object +0x2C points to the node array and +0x30 holds count. Nodes lie 0x10 apart, and the host
// address of the object is returned.
uint32_t AudioTest::LayHost(uint32_t count) {
  WriteHostU32(kHostObjectAt + 0x2C, H(kNodeArrayAt));
  WriteHostU32(kHostObjectAt + 0x30, count);
  for (uint32_t i = 0; i < count; ++i) WriteHostU32(kNodeArrayAt + 4 * i, H(kNodesAt + 0x10 * i));
  WriteHostU32(kHostObjectAt + 0x14C, kTag);
  return H(kHostObjectAt);
}

// Shows at most eight differing positions in hex: host offsets inside the area, raw snapshot
// indices after it. Comparison stops at the shorter snapshot, so a size difference is not
// reported.
std::string AudioTest::Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::ostringstream out;
  int shown = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()) && shown < 8; ++i) {
    if (a[i] == b[i]) continue;
    out << std::hex << (i < kAreaBytes ? kAreaAt + i : i) << " ";
    ++shown;
  }
  return out.str();
}

// Counts log entries that equal text exactly.
size_t AudioTest::Logged(const std::string& text) const {
  const std::vector<std::string> texts = LogTexts();
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

}  // namespace audiotest
