// The branch lines of a started challenge: for each move of the string after the first,
// the instructions of the previous move's script that the branch rule recognises as
// leading to it, over synthetic move data of fighter slot 0 in the fake host, with a
// rule of the test's own (the shipped one is empty).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "extra/training/vozoro_zudozivu/logic/script_branches.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "testsupport/fake_host.h"
#include "tests/extra_vozoro_logic/journal_lines.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

using test::Host;
using test::WriteHostU32;

constexpr uint32_t kData = 0x21C0000;  // free host memory for the synthetic tables
constexpr uint32_t kDataSize = 0x20000;
constexpr uint32_t kBlock = 0x2053B28;     // the move block of fighter slot 0
constexpr uint32_t kPointers = 0x20539B0;  // slot 0's pointer to its move data base
constexpr uint32_t kBase = kData + 0x1000;     // slot 0's move data base: 12-byte records
constexpr uint32_t kScripts = kData + 0x2000;  // the script pointer table, indexed directly
constexpr uint32_t kScriptRoom = 0x4000;
constexpr uint32_t kFirstScript = kData + 0x4000;

// The test's branch opcodes: 0x40 names its move in its second argument word. 0x41, with
// the same shape, is no branch.
constexpr uint16_t kBranch = 0x40;
constexpr uint16_t kOther = 0x41;
constexpr uint16_t kFiller = 0x30;
constexpr BranchOpcode kRule[] = {{kBranch, 1}};

using Words = std::vector<uint16_t>;

uint32_t At(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

void WriteWords(uint32_t offset, const Words& words) {
  std::memcpy(Host(offset), words.data(), 2 * words.size());
}

std::vector<std::string>& lines = JournalLines();
constexpr auto Observe = ObserveJournal;

class BranchLines : public ::testing::Test {
 protected:
  void SetUp() override {
    lines.clear();
    SetJournalObserverForTests(Observe);
    ResetLogicForTests();
    UseBranchRuleForTests(kRule);
    std::memset(Host(kData), 0, kDataSize);
    std::memset(Host(kBlock), 0, kMoveBlockSize);
    WriteHostU32(kPointers, At(kData));
    WriteHostU32(kData, At(kBase));
    WriteHostU32(kBlock + kRecordGroupField, At(kData + 0x40));  // every group at offset 0
    WriteHostU32(kBlock + kScriptPointerField, At(kScripts));
    // Opcode table: 0, 0x40 and 0x41 take two argument words, 1 and 0x30 one, 0x21 none.
    WriteWords(GameScriptOpcodeTable, {0x00, 2, 0x01, 1, 0x21, 0, kFiller, 1, kBranch, 2, kOther, 2, 0xFFFE, 0});
  }
  void TearDown() override {
    UseBranchRuleForTests({});
    SetJournalObserverForTests(nullptr);
  }

  // Move id's record names script id n (1, 2, ...), laid at its own place.
  static void Script(uint16_t id, uint16_t n, const Words& words) {
    std::memcpy(Host(kBase + kMoveRecordSize * id + kRecordScript), &n, sizeof n);
    const uint32_t script = kFirstScript + kScriptRoom * (n - 1u);
    WriteHostU32(kScripts + 4 * n, At(script));
    WriteWords(script, words);
  }

  // Starts the challenge of the move string; the branch lines it logs, which come after
  // its "exo_id" lines and before its "exo_branche_fin" line.
  static std::vector<std::string> Start(const std::vector<uint32_t>& moves) {
    PunishChallenge challenge;
    challenge.steps = static_cast<uint32_t>(moves.size());
    for (size_t k = 0; k < moves.size(); ++k) challenge.moves[k] = moves[k];
    SetChallengesForTests({Candidate{}}, {challenge}, 0, 0, false);
    lines.clear();
    Punish_StartChallenge(0, SideSnapshot{});
    std::vector<std::string> branches;
    bool afterIds = false;
    for (const std::string& line : lines) {
      if (line.starts_with("exo_id ")) afterIds = true;
      if (line.starts_with("exo_branche_fin ")) return branches;
      if (line.starts_with("exo_branche ")) {
        EXPECT_TRUE(afterIds) << line;
        branches.push_back(line);
      }
    }
    ADD_FAILURE() << "no exo_branche_fin";
    return branches;
  }
};

// Move 10's script: one branch to the next move, one branch to the move after it (in the
// word a wrong argument position would read as the next move), and an instruction of
// another opcode naming the next move. Its frame count: 12, nothing pending at the
// marked point.
const Words kFirstMoveScript = {
    0x01,    12,            // absolute frame 12
    kBranch, 0x55, 11,      // instruction 1: to move 11
    kBranch, 11,   12,      // to move 12
    kOther,  0,    11,      // no branch
    0x21,    0xFFFF,
};
// Move 11's script: its branch to move 12 after its marked point, which a frame mark of 7
// stands right before.
const Words kSecondMoveScript = {
    kFiller, 0,
    0x00,    0, 7,   // frame mark 7
    0x21,
    kBranch, 0, 12,  // instruction 3: to move 12
    0xFFFF,
};

TEST_F(BranchLines, OneLinePerRecognisedBranchToTheNextMove) {
  Script(10, 1, kFirstMoveScript);
  Script(11, 2, kSecondMoveScript);
  EXPECT_EQ(Start({10, 11, 12}), (std::vector<std::string>{"exo_branche 1 1 12", "exo_branche 2 3 7"}));
  EXPECT_EQ(Start({10, 11}), (std::vector<std::string>{"exo_branche 1 1 12"}));
}

TEST_F(BranchLines, NoLineWithoutARule) {
  Script(10, 1, kFirstMoveScript);
  Script(11, 2, kSecondMoveScript);
  UseBranchRuleForTests({});
  EXPECT_TRUE(BranchRule().empty()) << "the shipped rule";
  EXPECT_TRUE(Start({10, 11, 12}).empty());
}

TEST_F(BranchLines, TheWalkStopsAtTwoThousandInstructionsAndSixLines) {
  struct Case {
    const char* what;
    int fillers;
    int branches;
    std::vector<std::string> expected;
  };
  auto indexes = [](int first, int count) {
    std::vector<std::string> out;
    for (int i = first; i < first + count; ++i) out.push_back("exo_branche 1 " + std::to_string(i) + " -1");
    return out;
  };
  const Case cases[] = {
      {"the branch is the 2000th instruction", 1999, 1, indexes(1999, 1)},
      {"the branch is the 2001st instruction", 2000, 1, {}},
      {"six branches", 0, 6, indexes(0, 6)},
      {"seven branches", 0, 7, indexes(0, 6)},
  };
  for (const Case& c : cases) {
    Words words;
    for (int i = 0; i < c.fillers; ++i) words.insert(words.end(), {kFiller, 0});
    for (int i = 0; i < c.branches; ++i) words.insert(words.end(), {kBranch, 0, 11});
    words.push_back(0xFFFF);
    ASSERT_LE(2 * words.size(), kScriptRoom);
    Script(10, 1, words);
    EXPECT_EQ(Start({10, 11}), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
