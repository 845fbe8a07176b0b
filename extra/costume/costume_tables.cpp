// The shipped costume tables.
//
// Format notes for whoever fills them from the game's model files (no code changes):
// - kModels holds the 226 console costume models (174 of destruction kind, 52 of
//   transformation kind), HELENA_DLCU_025 first and PHASE4_DLCU_035 last.
//   headerHash is FNV-1a-64 of the block's bytes 80..95; guardHash is FNV-1a-64 run on
//   across the row's guard ranges in order (the hash is never restarted between ranges).
// - firstOp / firstGuard are the sums of the op / guard counts of the rows before;
//   complete tables end at op 528 and guard 20,492.
// - kGuards: 52 to 221 ranges a row, 4 to 22 bytes each, the first always {32, 4}.
// - A row whose header hash is kUnfilledHash is never recognised. The rows below carry
//   what is known of them: their names, sizes, node counts, kinds and ops, and the
//   first guard range only (the game's files give 104, 91, 91 and 104 ranges).
// The compiler checks the rules of costume_tables.h on whatever is written here.
#include "extra/costume/state_costumes.h"

namespace vesk::extra {
namespace {

constexpr char kNoDigest[] = "";

}  // namespace

constexpr CostumeModel StateCostumes::Data::kModels[] = {
    {"HELENA_DLCU_025", kUnfilledHash, 2082272, 231, kDestructionKind, 0, 1, kUnfilledHash, 0, 4, kNoDigest},
    {"NYOTENGU_DLCU_028", kUnfilledHash, 4255888, 227, kTransformationKind, 1, 1, kUnfilledHash, 4, 3, kNoDigest},
    {"MARIE_DLCU_028", kUnfilledHash, 2432112, 559, kTransformationKind, 2, 1, kUnfilledHash, 7, 3, kNoDigest},
    {"PHASE4_DLCU_035", kUnfilledHash, 3075664, 423, kTransformationKind, 3, 1, kUnfilledHash, 10, 3, kNoDigest},
};

constexpr CostumeOp StateCostumes::Data::kOps[] = {
    // HELENA_DLCU_025
    {226, 1, 0}, {227, 0, 1}, {229, 1, 0}, {230, 0, 1},
    // NYOTENGU_DLCU_028 (node 190 follows the form number besides these)
    {192, 1, 0}, {225, 1, 0}, {226, 0, 1},
    // MARIE_DLCU_028
    {552, 0, 1}, {555, 1, 0}, {556, 0, 1},
    // PHASE4_DLCU_035
    {417, 1, 0}, {418, 1, 0}, {419, 0, 1},
};

constexpr CostumeGuard StateCostumes::Data::kGuards[] = {
    {kFirstGuardOffset, kFirstGuardLength},  // HELENA_DLCU_025
    {kFirstGuardOffset, kFirstGuardLength},  // NYOTENGU_DLCU_028
    {kFirstGuardOffset, kFirstGuardLength},  // MARIE_DLCU_028
    {kFirstGuardOffset, kFirstGuardLength},  // PHASE4_DLCU_035
};

CostumeTables StateCostumes::Data::Tables() { return {kModels, kOps, kGuards}; }

static_assert(TablesKeepRules({StateCostumes::Data::kModels, StateCostumes::Data::kOps, StateCostumes::Data::kGuards}));

}  // namespace vesk::extra
