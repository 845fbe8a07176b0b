// The FIREWORKS copy's own slots: the contact answer (coconut stuns, ball contacts), the
// ground material and height, and the hit reaction (palm drops, prop reactions, hit
// log); with the coconut landing and its log. Game thread only; this-call slots, the
// callee removes the stack arguments.
#pragma once

#include <cstdint>
#include <string>

#include "common/host/host_call.h"
#include "maps/extra_stages/slots/host_places.h"

namespace TarnMaps::ExtraStages {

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
// A node's description (its flags word, position and dirty byte among them), as the
// log masks it after; LogCoconutNode logs it, or the label alone without a node.
std::string CoconutNodeText(const char* label, uintptr_t node);
void LogCoconutNode(const char* label, uintptr_t node);

#ifdef VESK_TEST_SEAMS
void ResetFireworksInterfaceForTest();
// Where the coconut line reads a node's dirty byte (0: not read, as while it is unknown).
void SetNodeDirtyByteForTest(uint32_t offset);
#endif

}  // namespace TarnMaps::ExtraStages
