// The layouts of the costume tables: which host model blocks are stateful costumes,
// which node bytes make each of their two forms, and which byte ranges of a model block
// prove that it is the model a row describes.
//
// Rows of the three tables lie back to back: a row's first op (first guard) is the sum
// of the op (guard) counts of the rows before it. The tables are plain data that host
// code never reads; their layouts are pinned so that a row filled in from the game's
// files lands where the recognition expects it in both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::extra {

// The table byte of a row: which pair of forms the costume has.
inline constexpr uint8_t kDestructionKind = 0;     // "intact" / "broken"
inline constexpr uint8_t kTransformationKind = 1;  // "uniform" / "battle" (the Schoolgirl costumes)

// An op value that stands for the byte the host had when the actor entered the cache.
inline constexpr uint8_t kNativeValue = 2;

// The longest node flag block of any known model.
inline constexpr uint16_t kMaxNodeCount = 573;

// A header hash or guard hash not filled in yet: such a row is never recognised.
inline constexpr uint64_t kUnfilledHash = 0;

// The model block's head, as the host lays it out.
inline constexpr uint8_t kModelMagic[4] = {0x54, 0x4D, 0x43, 0x00};  // "TMC" and a zero byte
inline constexpr size_t kModelSizeOffset = 16;
inline constexpr size_t kHeaderHashOffset = 80;
inline constexpr size_t kHeaderHashLength = 16;
inline constexpr size_t kModelHeadLength = kHeaderHashOffset + kHeaderHashLength;  // 96

// Every row's guard list starts with the block's version word.
inline constexpr uint32_t kFirstGuardOffset = 32;
inline constexpr uint16_t kFirstGuardLength = 4;

// One of the known console costume models.
struct CostumeModel {
  const char* name;      // character, "_DLCU_" and three digits; unique
  uint64_t headerHash;   // FNV-1a-64 of block bytes 80..95
  uint32_t modelSize;    // block size in bytes (the block's own size word)
  uint16_t nodeCount;    // length of the actor's node flag block for this model
  uint8_t kind;          // kDestructionKind or kTransformationKind
  uint32_t firstGuard;   // index of the row's first guard range
  uint16_t guardCount;
  uint64_t guardHash;    // FNV-1a-64 run on across the row's guard ranges in order
  uint16_t firstOp;      // index of the row's first op
  uint16_t opCount;
  const char* digest;    // 64 lower-case hexadecimal characters; nothing reads it
};

// One node byte of a form: the value in form 0 and in form 1 (kNativeValue: the host's own).
struct CostumeOp {
  uint16_t node;  // byte offset into the node flag block
  uint8_t form0;
  uint8_t form1;
};

// A byte range of the model block folded into the row's guard hash.
struct CostumeGuard {
  uint32_t offset;
  uint16_t length;
};

// The same layouts in both builds, the text pointers aside.
inline constexpr size_t kTextPointer = sizeof(const char*);
static_assert(offsetof(CostumeModel, name) == 0);
static_assert(offsetof(CostumeModel, headerHash) == 8);
static_assert(offsetof(CostumeModel, modelSize) == 16);
static_assert(offsetof(CostumeModel, nodeCount) == 20);
static_assert(offsetof(CostumeModel, kind) == 22);
static_assert(offsetof(CostumeModel, firstGuard) == 24);
static_assert(offsetof(CostumeModel, guardCount) == 28);
static_assert(offsetof(CostumeModel, guardHash) == 32);
static_assert(offsetof(CostumeModel, firstOp) == 40);
static_assert(offsetof(CostumeModel, opCount) == 42);
static_assert(offsetof(CostumeModel, digest) == (kTextPointer == 4 ? 44 : 48));
static_assert(sizeof(CostumeModel) == (kTextPointer == 4 ? 48 : 56));
static_assert(offsetof(CostumeOp, node) == 0 && offsetof(CostumeOp, form0) == 2 && offsetof(CostumeOp, form1) == 3);
static_assert(sizeof(CostumeOp) == 4);
static_assert(offsetof(CostumeGuard, offset) == 0 && offsetof(CostumeGuard, length) == 4);
static_assert(sizeof(CostumeGuard) == 8);

// A view of one set of the three tables.
struct CostumeTables {
  std::span<const CostumeModel> models;
  std::span<const CostumeOp> ops;
  std::span<const CostumeGuard> guards;

  constexpr std::span<const CostumeOp> OpsOf(const CostumeModel& row) const { return ops.subspan(row.firstOp, row.opCount); }
  constexpr std::span<const CostumeGuard> GuardsOf(const CostumeModel& row) const {
    return guards.subspan(row.firstGuard, row.guardCount);
  }
};

// The model whose node 190 follows the form number itself, as one more op.
inline constexpr std::string_view kFormNodeModel = "NYOTENGU_DLCU_028";
inline constexpr uint16_t kFormNode = 190;

// That node, when the row has it.
constexpr bool HasFormNode(const CostumeModel& row) {
  return row.nodeCount > kFormNode && kFormNodeModel == row.name;
}

// The rules every set of tables keeps (checked on the shipped tables when they are
// compiled): rows back to back and ending exactly at the ends of both tables; unique
// names; kinds 0 and 1; node counts up to kMaxNodeCount; op nodes inside the node block
// and op values 0, 1 or kNativeValue; guard ranges inside the model block, each list
// starting with the version word.
constexpr bool RowKeepsRules(const CostumeTables& tables, const CostumeModel& row) {
  if (row.kind > kTransformationKind || row.nodeCount > kMaxNodeCount) return false;
  for (const CostumeOp& op : tables.OpsOf(row)) {
    if (op.node >= row.nodeCount || op.form0 > kNativeValue || op.form1 > kNativeValue) return false;
  }
  const std::span<const CostumeGuard> guards = tables.GuardsOf(row);
  if (!guards.empty() && (guards[0].offset != kFirstGuardOffset || guards[0].length != kFirstGuardLength))
    return false;
  for (const CostumeGuard& guard : guards) {
    if (guard.offset > row.modelSize || guard.length > row.modelSize - guard.offset) return false;
  }
  return true;
}

constexpr bool TablesKeepRules(const CostumeTables& tables) {
  size_t nextOp = 0;
  size_t nextGuard = 0;
  for (size_t i = 0; i < tables.models.size(); ++i) {
    const CostumeModel& row = tables.models[i];
    if (row.firstOp != nextOp || row.firstGuard != nextGuard) return false;
    nextOp += row.opCount;
    nextGuard += row.guardCount;
    if (nextOp > tables.ops.size() || nextGuard > tables.guards.size()) return false;
    if (!RowKeepsRules(tables, row)) return false;
    for (size_t j = 0; j < i; ++j) {
      if (std::string_view(tables.models[j].name) == row.name) return false;
    }
  }
  return nextOp == tables.ops.size() && nextGuard == tables.guards.size();
}

}  // namespace vesk::extra
