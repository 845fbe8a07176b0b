// The FIREWORKS copy's own slots: the contact answer (coconut stuns, ball contacts), the
// ground material and height, and the hit reaction (palm drops, prop reactions, hit
// log); with the coconut landing and its log. Game thread only; this-call slots, the
// callee removes the stack arguments.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/effects/fireworks_flames.h"

namespace TarnMaps::ExtraStages {

// ---- host places (host offsets)

inline constexpr uint32_t GameStunTest = 0x5997F0;      // this-call (stun record; player, a, b)
inline constexpr uint32_t GameNodeSoundFor = 0x63C720;  // cdecl (cue, node, player)
inline constexpr uint32_t GameNodeMotion = 0x639470;    // cdecl (node, 1, 0, 0, 0)
inline constexpr uint32_t GameGroundMaterial = 0x5A6210;  // cdecl (hit record + 16)
inline constexpr uint32_t kCoconutSetWord = 0xF8A928;   // non-zero: the second coconut set
inline constexpr uint32_t kRowFlameHitByte = 0xF8AD7C;  // bit 0: a hit on node 39 may start a wave
// The landed coconut's physics (this-call on the node, its body list or a body handle).
inline constexpr uint32_t GameNodeSetPosition = 0x59B260;  // (node; f32[4])
inline constexpr uint32_t GameNodeSetRotation = 0x59B310;  // (node; f32[16])
inline constexpr uint32_t GameNodeRelative = 0x59B6A0;     // (node; f32[16]) -> value
inline constexpr uint32_t GameBodyListApply = 0x59EF10;    // (body list; value)
inline constexpr uint32_t GameBodyListActive = 0x59EE80;   // (body list; u32 on)
inline constexpr uint32_t GameBodyBusy = 0x81D7E0;         // (body) -> bool
inline constexpr uint32_t GameBodyHandle = 0x6EE50;        // (body or null; 16-byte handle)
inline constexpr uint32_t GameBodyPush = 0x81D870;         // (handle; f32[4])
inline constexpr uint32_t GameCoconutPush = 0x97A0C0;      // f32: the landed coconut's push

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
// The coconut's orientation from two angles (radians), rows as the host's matrices.
void CoconutRotation(float a, float b, float (&out)[16]);
// Two angles of (rand() modulo 6283) / 1000 radians.
void RandomCoconutRotation(float (&out)[16]);
void LogCoconut(const char* text);
void LogCoconutNode(const char* label, uintptr_t node);

#ifdef VESK_TEST_SEAMS
void ResetFireworksInterfaceForTest();
#endif

}  // namespace TarnMaps::ExtraStages
