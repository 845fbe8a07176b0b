// Whole installs with the scene step on the fake host: the eight scene tables filled
// with a pattern (each word names its table and index), the code operands that hold
// their addresses, the id bounds and counts, the script command table, slot 87 of the
// stage-interface table and the TITAN continuation lookup, all as the stock game holds
// them. Every stage file passes; a scene file passes when the test says so.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "tests/maps_install/install_fixture.h"

namespace scenetest {

using namespace installtest;

// Host stage ids. The appended definitions hold them shifted left by 16 in their third word.
inline constexpr uint32_t kFireworks = 18;
inline constexpr uint32_t kAzuchi1 = 23;
inline constexpr uint32_t kAzuchi2 = 32;
inline constexpr uint32_t kTitan = 28;
inline constexpr char kAllStages[] = "[Stages]\r\nFIREWORKS=1\r\nAZUCHI1=1\r\nAZUCHI2=1\r\nTITAN=1\r\n";

// A host table's offset and byte size, plus the code sites that hold its absolute address.
struct HostTable {
  uint32_t offset;
  uint32_t bytes;
  std::vector<uint32_t> operands;
};
// The eight tables in the block's order, with the operands that address them.
inline const std::vector<HostTable> kHostTables = {
    {0xD0B8D0, 5044, {0x321FD7, 0x32200E, 0x32201F}},
    {0xD0CC88, 5044, {0x322067}},
    {0xD18FE0, 5044, {0x331427, 0x331467}},
    {0xD1D180, 5044, {0x331497, 0x3314D7}},
    {0xD12880, 5044, {0x332AC7, 0x332AD7, 0x332B97, 0x332BA8, 0x332C16, 0x332C27}},
    {0xD10108, 10112, {0x332AF0, 0x332BC1, 0x332C38}},
    {0xD0EB00, 5592, {0x331CB3, 0x33212A, 0x33214D, 0x3322C1, 0x3324A7, 0x332686, 0x332AFC, 0x332C45}},
    {0xD33848, 24456, {0x36662D, 0x366653, 0x366671}},
};
// Where each copy starts in the block. Each 5044-byte table grows by 80 words: 5044 + 320 =
// 0x14F4. Table 5 gains 80 records of 16 bytes (10112 + 1280), table 6 gains 160 words (5592 +
// 640).
inline const uint32_t kBlockOffsets[8] = {0x0000, 0x14F4, 0x29E8, 0x3EDC, 0x53D0, 0x68C4, 0x9544, 0xAD9C};
// Ten sites holding 1059. The relocation raises each to 1139 (+80).
inline const std::vector<uint32_t> kIdBoundSites = {0x321FCE, 0x322005, 0x32205E, 0x33141E, 0x33145E,
                                                    0x33148E, 0x3314CE, 0x332ABE, 0x332B8E, 0x332C0D};
// 1261 is the word count of a 5044-byte table; it becomes 1341 after 80 new ids.
inline constexpr uint32_t kSceneBound = 0x332DBE;
// Holds 1019 definitions of 24 bytes each, so the size is 1019 × 24 = 24456.
inline constexpr uint32_t kDefinitionCount = 0x366611;
inline constexpr uint32_t kDefinitionSize = 0x366660;
// First halfword of definition 1018: 0xD33848 + 24456 − 24. The content check expects 416 here.
inline constexpr uint32_t kLastRecordStage = 0xD397B8;
// Entry 1260, the last word of the 5044-byte table at 0xD12880.
inline constexpr uint32_t kLastPairEntry = 0xD13C30;
inline constexpr uint32_t kCommands = 0xD0E048;
// Entry 87 of the stage-interface table, 348 bytes past its base.
inline constexpr uint32_t kSlot87 = 0x9AF618 + 4 * 87;
// The lookup's three opcode bytes are followed by the absolute address of the 15-word
// kContinuationTable.
inline constexpr uint32_t kContinuationLookup = 0x32AFF0;
inline constexpr uint32_t kContinuationTable = 0x9B948C;

inline uint32_t CommandEntry(uint32_t command) { return kCommands + 4 * command; }
// The table number plus 1 goes in the top byte and the index in the low bits. For example, table 2
// index 5 gives 0x03000005.
inline uint32_t Pattern(size_t table, uint32_t index) { return 0x01000000u * static_cast<uint32_t>(table + 1) + index; }

inline void WriteSceneHost() {
  namespace host = vesk::test;
  for (size_t t = 0; t < kHostTables.size(); ++t) {
    for (uint32_t i = 0; i < kHostTables[t].bytes / 4; ++i) host::WriteHostU32(kHostTables[t].offset + 4 * i, Pattern(t, i));
    for (uint32_t operand : kHostTables[t].operands) host::WriteHostU32(operand, HostAddress(kHostTables[t].offset));
  }
  // The stage value the content check reads from the last definition.
  const uint16_t stage = 416;
  std::memcpy(host::Host(kLastRecordStage), &stage, sizeof stage);
  for (uint32_t site : kIdBoundSites) host::WriteHostU32(site, 1059);
  host::WriteHostU32(kSceneBound, 1261);
  host::WriteHostU32(kDefinitionCount, 1019);
  host::WriteHostU32(kDefinitionSize, 24456);
  host::WriteHostU32(CommandEntry(5), HostAddress(0x846960));
  host::WriteHostU32(CommandEntry(6), HostAddress(0x846960));
  // The stock word for command 0x13D. The chaining test moves it by 4 to break the table check.
  host::WriteHostU32(CommandEntry(0x13D), HostAddress(0x325960));
  host::WriteHostU32(CommandEntry(0xED), HostAddress(0x325DF0));
  host::WriteHostU32(kSlot87, HostAddress(0x12CD40));
  host::WriteHost(kContinuationLookup, {0x8B, 0x34, 0x8D});
  host::WriteHostU32(kContinuationLookup + 3, HostAddress(kContinuationTable));
  // A test changes the last word here (1201 to 1202) to make the continuation table differ.
  const uint32_t stock[15] = {416, 408, 405, 360, 525, 526, 409, 668, 677, 375, 920, 894, 921, 1017, 1201};
  for (uint32_t i = 0; i < 15; ++i) host::WriteHostU32(kContinuationTable + 4 * i, stock[i]);
}

// The scene files that pass, by new id; every other file passes.
inline std::set<uint32_t> g_passingScenes;

// The id is printed as three uppercase hex digits. For example, 0x4EE gives "...SCN_4EE.bin".
inline std::string ScenePath(uint32_t id) {
  char path[64];
  std::snprintf(path, sizeof path, "maps\\PS4Stages\\SCENES\\SCN_%03X.bin", id);
  return path;
}

// Any path outside the SCENES folder passes. A scene path passes only if its id is in
// g_passingScenes.
inline bool SceneFileCheck(const ConsoleStageFile& file) {
  const std::string path = file.path;
  if (path.rfind("maps\\PS4Stages\\SCENES\\", 0) != 0) return true;
  for (uint32_t id : g_passingScenes) {
    if (path == ScenePath(id)) return true;
  }
  return false;
}

// Inclusive at both ends, so (1303, 1338) holds 36 ids.
inline std::set<uint32_t> IdRange(uint32_t first, uint32_t last) {
  std::set<uint32_t> ids;
  for (uint32_t id = first; id <= last; ++id) ids.insert(id);
  return ids;
}

class SceneRun : public InstallRun {
 protected:
  // The host data is written after the base setup and before any test's Install. By default all 78
  // scene files 0x4ED..0x53A pass.
  void SetUp() override {
    InstallRun::SetUp();
    WriteSceneHost();
    g_hooks.verifyFile = &SceneFileCheck;
    g_hooks.scenes = &InstallScenes;
    g_passingScenes = IdRange(0x4ED, 0x53A);
  }

  void TearDown() override {
    // The scene state is reset before the base teardown, so no registration leaks into the next
    // test.
    ResetConsoleScenes();
    InstallRun::TearDown();
  }

  // Looks up the queued record by its host address, returning nullptr when there is none.
  static const QueueRecord* RecordAt(uint32_t offset) { return InstallPatchQueue().Find(HostAddress(offset)); }

  // The first four replacement bytes, or 0 when nothing is queued there.
  static uint32_t ReplacementWord(uint32_t offset) {
    const QueueRecord* record = RecordAt(offset);
    uint32_t word = 0;
    if (record != nullptr) std::memcpy(&word, record->replacement, sizeof word);
    return word;
  }

  // The new ids registered, in table order.
  static std::vector<uint32_t> RegisteredIds() {
    std::vector<uint32_t> ids;
    for (size_t row = 0; row < kConsoleSceneRows; ++row) {
      // Reports the row's scene id (0x4ED + row), not its resource id.
      if (SceneRegistry()[row].registered) ids.push_back(0x4ED + static_cast<uint32_t>(row));
    }
    return ids;
  }

  // Counts exact whole-line matches, so a line logged twice is seen.
  size_t LoggedCount(const std::string& text) const {
    const std::vector<std::string> texts = LogTexts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }
};

inline std::vector<uint32_t> Ids(const std::set<uint32_t>& ids) { return {ids.begin(), ids.end()}; }

// Keeps the low 32 bits, the width of the host's table words.
inline uint32_t HandlerWord(const void* handler) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handler)); }

}  // namespace scenetest
