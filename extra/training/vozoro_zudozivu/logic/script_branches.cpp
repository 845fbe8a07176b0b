#include "extra/training/vozoro_zudozivu/logic/script_branches.h"

#include "common/test_seams.h"

#include "extra/training/vozoro_zudozivu/logic/move_readers.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// The branching opcodes of the host's script interpreter and the argument word of each
// that holds the move id; to be read from the game (docs/host-data.md, "script
// branches"). Recording them here is all it takes for the challenge log's branch lines.
constexpr std::span<const BranchOpcode> kScriptBranchOpcodes{};

vesk::TestTable<BranchOpcode> g_branchRule;

// The opcode's row in the rule, or null.
const BranchOpcode* RowOf(std::span<const BranchOpcode> rule, uint16_t opcode) {
  for (const BranchOpcode& row : rule) {
    if (row.opcode == opcode) return &row;
  }
  return nullptr;
}

bool LeadsTo(uint32_t instruction, const BranchOpcode& row, uint32_t move) {
  uint16_t target = 0;
  const uint32_t word = instruction + 2 + 2 * static_cast<uint32_t>(row.moveWord);
  return ReadHostChecked(word, &target, sizeof target) && target == move;
}

}  // namespace

std::span<const BranchOpcode> BranchRule() { return g_branchRule.Or(kScriptBranchOpcodes); }

#ifdef VESK_TEST_SEAMS
void UseBranchRuleForTests(std::span<const BranchOpcode> rule) { g_branchRule.Use(rule); }
#endif

std::vector<uint32_t> BranchesTo(uint32_t script, uint32_t move, std::span<const BranchOpcode> rule) {
  std::vector<uint32_t> found;
  if (rule.empty()) return found;
  uint32_t at = script;
  for (uint32_t i = 0; i < static_cast<uint32_t>(kScriptInstructions); ++i) {
    uint16_t op = kOpEnd;
    if (!ReadHostChecked(at, &op, sizeof op) || op == kOpEnd) break;
    const BranchOpcode* row = RowOf(rule, op);
    if (row != nullptr && LeadsTo(at, *row, move)) {
      found.push_back(i);
      if (found.size() == kMaxBranchLines) break;
    }
    at = ScriptNextInstruction(at);
  }
  return found;
}

}  // namespace vesk::extra::VozoroZudozivu
