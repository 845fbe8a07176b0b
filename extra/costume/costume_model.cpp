/*
 * Recognises a host model block as one costume row, and a host actor as a fighter wearing one,
 * using only guarded reads. ReadModelHead takes the 96-byte head and checks its magic.
 * MatchCostumeHeader then picks a row by size word and header hash, and IdentifyCostumeModel
 * confirms that row with one FNV-1a-64 hash run on across its guard ranges. ResolveCostumeActor
 * follows actor → model cell → block and checks the node block against the row. ActorReplaced,
 * ActorMemoryFree and ReadActorNodeBlock read a stored actor again later, and no state is kept
 * between calls.
 */
#include "extra/costume/costume_model.h"

#include <windows.h>

#include <cstring>

#include "common/data/hash.h"
#include "common/memory/guarded.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

// Guard ranges are read through a small buffer: at most 22 bytes each in the known rows.
constexpr size_t kGuardChunk = 64;

// Fails unless the whole range passes RangeAccessible first and the guarded read then succeeds.
bool ReadHostBytes(uintptr_t address, void* out, size_t length) {
  return RangeAccessible(address, length, false) && GuardedRead(out, address, length);
}

bool ReadField(uintptr_t base, size_t offset, uint32_t& out) { return ReadHostU32(base + offset, out); }

// The 96 bytes at the block's start, when readable and starting with "TMC".
std::optional<GameModelBlock> ReadModelHead(uintptr_t block) {
  // Rejects null and a head that would wrap the address space; with block = UINTPTR_MAX - 10,
  // block + 96 wraps to 85, which is below block.
  if (block == 0 || block + kModelHeadLength < block) return std::nullopt;
  GameModelBlock head{};
  if (!ReadHostBytes(block, &head, sizeof head)) return std::nullopt;
  // The magic's trailing zero byte is compared too, so the head must start with exactly "TMC" and
  // a zero.
  if (std::memcmp(head.magic, kModelMagic, sizeof kModelMagic) != 0) return std::nullopt;
  return head;
}

// Reads in 64-byte pieces so any range fits a fixed stack buffer; a 150-byte range is read as 64,
// 64 and 22 bytes. The caller's hash is carried in and out.
bool FoldRange(uintptr_t at, size_t length, uint64_t& hash) {
  uint8_t chunk[kGuardChunk];
  while (length != 0) {
    const size_t n = length < sizeof chunk ? length : sizeof chunk;
    if (!GuardedRead(chunk, at, n)) return false;
    hash = Fnv1a64(chunk, n, hash);
    at += n;
    length -= n;
  }
  return true;
}

// The hash runs on from one range to the next, never restarting.
bool GuardsAgree(const CostumeTables& tables, const CostumeModel& row, uintptr_t block, uint32_t size) {
  // The size passed is the row's modelSize, which MatchCostumeHeader already matched against the
  // block's own size word.
  if (block + size < block || !RangeAccessible(block, size, false)) return false;
  uint64_t hash = kFnv64Offset;
  for (const CostumeGuard& guard : tables.GuardsOf(row)) {
    // Written as a subtraction so it cannot overflow; offset 32, length 4 in a 100-byte block
    // passes, because 32 ≤ 100 and 4 ≤ 68.
    if (guard.offset > size || guard.length > size - guard.offset) return false;
    if (!FoldRange(block + guard.offset, guard.length, hash)) return false;
  }
  return hash == row.guardHash;
}

bool OpsInside(const CostumeTables& tables, const CostumeModel& row) {
  for (const CostumeOp& op : tables.OpsOf(row)) {
    // Tables given by a test may not keep the compile-time rules, so the op nodes are checked
    // again here.
    if (op.node >= row.nodeCount) return false;
  }
  return true;
}

}  // namespace

const CostumeModel* MatchCostumeHeader(const CostumeTables& tables, uintptr_t modelBlock) {
  const std::optional<GameModelBlock> head = ReadModelHead(modelBlock);
  if (!head) return nullptr;
  const uint64_t headerHash = Fnv1a64(head->header, sizeof head->header);
  for (const CostumeModel& row : tables.models) {
    // The first row in table order that matches wins.
    if (row.headerHash == kUnfilledHash) continue;
    if (row.modelSize == head->size && row.headerHash == headerHash) return &row;
  }
  return nullptr;
}

const CostumeModel* IdentifyCostumeModel(const CostumeTables& tables, uintptr_t modelBlock) {
  const CostumeModel* row = MatchCostumeHeader(tables, modelBlock);
  // When the guard hash disagrees, no later row with the same size and header is tried.
  if (row == nullptr || !GuardsAgree(tables, *row, modelBlock, row->modelSize)) return nullptr;
  return row;
}

std::optional<ResolvedActor> ResolveCostumeActor(const CostumeTables& tables, uintptr_t actor) {
  // Host objects live below 4 GiB; anything else is not an actor of the game.
  if (actor > UINT32_MAX) return std::nullopt;
  ResolvedActor resolved{};
  resolved.actor = static_cast<uint32_t>(actor);
  uint32_t cell = 0;
  // An actor whose modelCell word is 0 fails at the read of cell 0.
  if (!ReadField(actor, offsetof(GameActor, identity0), resolved.identity0) ||
      !ReadField(actor, offsetof(GameActor, identity1), resolved.identity1) ||
      !ReadField(actor, offsetof(GameActor, modelCell), cell) || !ReadField(cell, 0, resolved.modelBlock))
    return std::nullopt;

  const CostumeModel* row = IdentifyCostumeModel(tables, resolved.modelBlock);
  if (row == nullptr) return std::nullopt;
  // Valid because the returned row points into tables.models.
  resolved.row = static_cast<uint32_t>(row - tables.models.data());

  if (!ReadField(actor, offsetof(GameActor, nodeStart), resolved.nodeStart) ||
      !ReadField(actor, offsetof(GameActor, nodeEnd), resolved.nodeEnd))
    return std::nullopt;
  if (resolved.nodeStart == 0 || resolved.nodeEnd <= resolved.nodeStart) return std::nullopt;
  // For nodeCount 231, nodeStart 0x1000 needs nodeEnd 0x10E7.
  if (resolved.nodeEnd - resolved.nodeStart != row->nodeCount) return std::nullopt;
  // The node range is checked with RangeAccessible's flag set, unlike the read-only checks
  // elsewhere.
  if (!RangeAccessible(resolved.nodeStart, row->nodeCount, true) || !OpsInside(tables, *row)) return std::nullopt;
  return resolved;
}

bool ActorReplaced(uint32_t actor, uint32_t identity0, uint32_t identity1, uint32_t modelBlock) {
  uint32_t now0 = 0;
  uint32_t now1 = 0;
  if (!ReadField(actor, offsetof(GameActor, identity0), now0) || !ReadField(actor, offsetof(GameActor, identity1), now1))
    return false;
  if (now0 != identity0 || now1 != identity1) return true;
  uint32_t cell = 0;
  uint32_t block = 0;
  if (!ReadField(actor, offsetof(GameActor, modelCell), cell) || !ReadField(cell, 0, block)) return false;
  // A block pointer moved to unreadable or non-"TMC" memory does not count as replaced, and a
  // failed read also gives false.
  return block != modelBlock && ReadModelHead(block).has_value();
}

bool ActorMemoryFree(uint32_t actor) {
  MEMORY_BASIC_INFORMATION info{};
  // VirtualQuery returns the bytes it filled, so a short result counts as not free.
  if (VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(actor)), &info, sizeof info) != sizeof info)
    return false;
  return info.State == MEM_FREE;
}

std::optional<NodeBlock> ReadActorNodeBlock(uint32_t actor) {
  uint32_t start = 0;
  uint32_t end = 0;
  if (!ReadField(actor, offsetof(GameActor, nodeStart), start) || !ReadField(actor, offsetof(GameActor, nodeEnd), end))
    return std::nullopt;
  if (start == 0 || end <= start) return std::nullopt;
  // Only start ≠ 0 and end > start are required; the length is not compared with any row.
  return NodeBlock{start, end - start};
}

}  // namespace vesk::extra
