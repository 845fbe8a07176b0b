// The AZUCHI1 break tables of the stage data as the floor-piece step reads them: which
// record a piece has and which of its operations lie inside the operations table. The
// tables come from the user's stage pack, so every read stays inside the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace TarnMaps::ExtraStages {

// ---- the stage data's break tables

// AzBreaks: 12-byte records {u32 node, u8 first operation, u8 count, u16 not read, u32
// sound event}; AzOps: 3-byte operations {u8 kind, u8 node, u8 value}.
inline constexpr size_t kAzBreakBytes = 12;
inline constexpr size_t kAzOpBytes = 3;
struct AzBreak {
  uint32_t node;
  uint8_t first;
  uint8_t count;
  uint32_t sound;
};
struct AzOp {
  uint8_t kind;  // 1 show or hide, 2 collision, 3 sleep, 4 wake
  uint8_t node;
  uint8_t value;
};
enum class AzOpKind : uint8_t { Show = 1, Collision, Sleep, Wake };

// Record j of the table; none when the table holds no whole record j.
std::optional<AzBreak> AzBreakAt(std::span<const uint8_t> breaks, size_t j);
// The first record (table order) of the node.
std::optional<size_t> FindAzBreak(std::span<const uint8_t> breaks, uint32_t node);
// The record's operations that lie wholly inside the operations table: indices
// [first, end); the ones a stage pack names beyond the table are skipped.
struct AzOpRange {
  size_t first;
  size_t end;
};
AzOpRange AzBreakOps(std::span<const uint8_t> ops, const AzBreak& record);
AzOp AzOpAt(std::span<const uint8_t> ops, size_t index);

}  // namespace TarnMaps::ExtraStages
