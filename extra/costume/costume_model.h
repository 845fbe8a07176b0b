// Recognition of a host model block as one of the known costume models, and of a host
// actor as a fighter wearing one, through guarded reads only.
//
// A block is accepted only when its size word, the hash of its 16 header bytes and the
// hash run on across the row's guard ranges all agree with one row: a model that is
// still loading, or another model of the same size, is never taken for a costume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "extra/costume/costume_tables.h"

namespace vesk::extra {

// The object the host passes to its per-actor render function (only the fields read here).
struct GameActor {
  uint32_t identity0;
  uint32_t identity1;
  uint32_t modelCell;  // a cell whose u32 is the address of the actor's GameModelBlock
  uint8_t unknown0C[0x24 - 0x0C];
  uint32_t nodeStart;  // first byte of the node flag block
  uint32_t nodeEnd;    // just past its last byte
};
static_assert(offsetof(GameActor, identity0) == 0x00);
static_assert(offsetof(GameActor, identity1) == 0x04);
static_assert(offsetof(GameActor, modelCell) == 0x08);
static_assert(offsetof(GameActor, nodeStart) == 0x24);
static_assert(offsetof(GameActor, nodeEnd) == 0x28);
static_assert(sizeof(GameActor) == 0x2C);

// The head of a loaded model: magic, size word and the 16 hashed header bytes; the
// guard ranges lie anywhere in the block.
struct GameModelBlock {
  uint8_t magic[4];
  uint8_t unknown04[kModelSizeOffset - 4];
  uint32_t size;
  uint8_t unknown14[kHeaderHashOffset - kModelSizeOffset - 4];
  uint8_t header[kHeaderHashLength];
};
static_assert(offsetof(GameModelBlock, size) == kModelSizeOffset);
static_assert(offsetof(GameModelBlock, header) == kHeaderHashOffset);
static_assert(sizeof(GameModelBlock) == kModelHeadLength);

// An actor as it stood when it was resolved. Host addresses are 32-bit words.
struct ResolvedActor {
  uint32_t actor;
  uint32_t modelBlock;
  uint32_t nodeStart;
  uint32_t nodeEnd;
  uint32_t row;  // index into the models table
  uint32_t identity0;
  uint32_t identity1;

  bool operator==(const ResolvedActor&) const = default;
};
static_assert(sizeof(ResolvedActor) == 7 * sizeof(uint32_t));

// The first row whose model size and header hash match the block (96 readable bytes
// starting with "TMC"), without the guard ranges; none otherwise. Rows whose header hash
// is not filled in never match.
const CostumeModel* MatchCostumeHeader(const CostumeTables& tables, uintptr_t modelBlock);

// MatchCostumeHeader's row when the whole block is readable and the guard hash of that
// row agrees; no other row is tried.
const CostumeModel* IdentifyCostumeModel(const CostumeTables& tables, uintptr_t modelBlock);

// The actor's identity, model row and node flag block, when the model is known, the
// node block has the row's length and is writable, and every op of the row lies in it.
std::optional<ResolvedActor> ResolveCostumeActor(const CostumeTables& tables, uintptr_t actor);

// A stored actor that no longer is the same one: its identity words differ, or its model
// block moved to another readable "TMC" block. False when a read fails.
bool ActorReplaced(uint32_t actor, uint32_t identity0, uint32_t identity1, uint32_t modelBlock);

// The actor's memory was released (a fresh VirtualQuery, not the cache).
bool ActorMemoryFree(uint32_t actor);

// The node block the actor names now, without any check against a model.
struct NodeBlock {
  uint32_t start;
  uint32_t length;
};
std::optional<NodeBlock> ReadActorNodeBlock(uint32_t actor);

}  // namespace vesk::extra
