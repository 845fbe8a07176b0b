// The AZUCHI1 step of the per-frame driver: the floor pieces the hit slot recorded are
// applied once each (node operations from the stage data, body swaps, sounds, break
// effects), and the five pieces over the lower level start the fall, which rebuilds or
// clears the floor and posts the fall scene. Game thread only, inside UpdateGimmicks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace TarnMaps::ExtraStages {

// ---- host functions (host offsets)

inline constexpr uint32_t GameNodeBoundSound = 0x63C900;  // cdecl (node, 0, 1)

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

// ---- the pieces

inline constexpr uint32_t kAzuchi1BreakBitNodes[16] = {1, 3, 5, 7, 9, 11, 19, 12, 20, 13, 21, 14, 22, 51, 53, 52};
inline constexpr uint16_t kAzuchi1FallBits = 0x1F;  // bits 0..4: nodes 1, 3, 5, 7, 9
// The node a piece's console sound and effects are at.
uint32_t Azuchi1SoundNode(uint32_t node);
// The break effect variant of bit i: 0, 1 or 2.
uint32_t Azuchi1EffectVariant(uint32_t bit);

// ---- the step and its operations

// Bodies 0, 2, 4, 6 and 8..15 enabled = value, bodies 1, 3, 5, 7 = 0; nothing without
// the host's block.
void Azuchi1BodiesEnable(uintptr_t host, uint8_t value);
// The host is tagged, has its body block and, for fall state 0, every node 1..58 is
// usable with a render object.
bool Azuchi1Ready(uintptr_t host, uint32_t fallState);

inline constexpr uint32_t kAzuchi1SceneNodes = 58;

}  // namespace TarnMaps::ExtraStages
