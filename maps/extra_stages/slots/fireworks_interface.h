// The FIREWORKS copy's own slots: the contact answer (coconut stuns, ball contacts), the
// ground material and height, and the hit reaction (palm drops, prop reactions, hit
// log); with the coconut landing and its log. Game thread only; this-call slots, the
// callee removes the stack arguments.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

namespace TarnMaps::ExtraStages {

// ---- host places (host offsets)

inline constexpr uint32_t GameStunTest = 0x5997F0;      // this-call (stun record; player, a, b)
inline constexpr uint32_t GameNodeSoundFor = 0x63C720;  // cdecl (cue, node, player)
inline constexpr uint32_t GameNodeSoundAt = 0x63C7C0;  // cdecl (cue, node, position, u8, u32)
inline constexpr uint32_t GameNodeMotion = 0x639470;    // cdecl (node, 1, 0, 0, 0)
inline constexpr uint32_t GameGroundMaterial = 0x5A6210;  // cdecl (hit record + 16)
inline constexpr uint32_t kCoconutSetWord = 0xF8A928;   // non-zero: the second coconut set

inline constexpr uint32_t kPalmHitA = 0x4382001D;
inline constexpr uint32_t kPalmHitB = 0x4382001E;
inline constexpr uint32_t kNoGroundMaterial = 15;
inline constexpr uint32_t kCoconutLogCalls = 200;
inline constexpr uint32_t kContactLogLines = 120;
inline constexpr uint32_t kHitLogLines = 64;
inline constexpr int32_t kContactHoldFrames = 60;

int32_t VESK_THISCALL FireworksContact(uint32_t self, uint32_t player, uint32_t a, uint32_t b);
uint32_t VESK_THISCALL FireworksGroundMaterial(uint32_t self, float x, float z);
float FireworksGroundHeight(uint32_t self, float x, float z, float* out, uint8_t flag);
float VESK_THISCALL GroundNormalSlot(uint32_t self, float x, float z, uint32_t out, uint32_t flag);
uint32_t VESK_THISCALL FireworksHitReaction(uint32_t self, uint32_t a1, uint32_t hitId, int32_t index,
                                            uint32_t position, uint32_t a5, uint32_t a6);

void LandCoconut(uintptr_t host);
void LogCoconut(const char* text);
void LogCoconutNode(const char* label, uintptr_t node);

#ifdef VESK_TEST_SEAMS
void ResetFireworksInterfaceForTest();
#endif

}  // namespace TarnMaps::ExtraStages
