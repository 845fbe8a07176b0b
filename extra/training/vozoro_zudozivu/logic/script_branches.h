// The branches of a move script that lead to another move. Which instructions of the
// host's script language branch, and which of their argument words names the move they
// lead to, is the host's and not recorded for the supported build: with no rule, no
// script is walked and none holds a branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk::extra::VozoroZudozivu {

// One opcode that branches: the argument word (0 = the first after the opcode word)
// holding the id of the move it leads to.
struct BranchOpcode {
  uint16_t opcode;
  uint16_t moveWord;
};

// A walk keeps this many branches (and looks at kScriptInstructions instructions).
inline constexpr size_t kMaxBranchLines = 6;

// The supported build's rule (empty as shipped).
std::span<const BranchOpcode> BranchRule();
#ifdef VESK_TEST_SEAMS
// In place of the shipped rule (an empty span: the shipped rule again).
void UseBranchRuleForTests(std::span<const BranchOpcode> rule);
#endif

// The indexes (0 = the script's first instruction) of the instructions of the script at
// that host address that the rule recognises as leading to the move, in script order:
// at most kMaxBranchLines, among its first kScriptInstructions instructions, up to
// its end (opcode 0xFFFF) or an instruction that cannot be read.
std::vector<uint32_t> BranchesTo(uint32_t script, uint32_t move, std::span<const BranchOpcode> rule);

}  // namespace vesk::extra::VozoroZudozivu
