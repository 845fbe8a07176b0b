// The AZUCHI1 console stage's answers to the host: its own copy of the stage-interface
// table, made once its class exists (floor pieces on slot 18, the level and fall-scene
// state, interaction volumes, placement anchors, the ceiling and its edges, angular
// targets and the landing of the fall scene).
//
// Each replacement is this-call on the interface object (+0x9C its stage object), the
// callee removing its stack arguments; a refusal answers 0, false or writes nothing.
// Game thread only; the counters behind the log lines change by atomic adds.
#pragma once

#include <cstdint>
#include <optional>

#include "common/host/host_call.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/slots/host_places.h"

namespace TarnMaps::ExtraStages {

// ---- a fighter's body record

inline constexpr uint32_t kPlayerBodySampleX = 0x20;  // a second sample point
inline constexpr uint32_t kPlayerBodySampleZ = 0x28;
inline constexpr uint32_t kPlayerBodyX = 0x40;  // the body position
inline constexpr uint32_t kPlayerBodyZ = 0x48;

// ---- slots of the AZUCHI1 copy and the natives they expect (host offsets)

inline constexpr uint32_t kLevelSlot = 6;   // natively kCommonNative
inline constexpr uint32_t kEdgeSlot = 7;    // natively kBoundaryNative
inline constexpr uint32_t kCeilingZoneSlot = 33;
inline constexpr uint32_t kCeilingZoneNative = 0xF7EA0;
inline constexpr uint32_t kCeilingSlot = 65;
inline constexpr uint32_t kCeilingNative = 0xF7E80;
inline constexpr uint32_t kAnchorSlot = 82;
inline constexpr uint32_t kAnchorNative = 0xD8F10;
inline constexpr uint32_t kAngularSlot = 86;  // natively kAngularNative
inline constexpr uint32_t kSceneSlot = 92;    // natively kBareReturnNative

// ---- the floor pieces

inline constexpr uint32_t kAzuchi1FirstNodeId = 0x0E830000;  // node n has id + n
inline constexpr uint32_t kAzuchi1Pieces = 16;
// The node id of bit i of the requested mask.
inline constexpr uint32_t kAzuchi1PieceIds[kAzuchi1Pieces] = {
    0x0E830001, 0x0E830003, 0x0E830005, 0x0E830007, 0x0E830009, 0x0E83000B, 0x0E830013, 0x0E83000C,
    0x0E830014, 0x0E83000D, 0x0E830015, 0x0E83000E, 0x0E830016, 0x0E830033, 0x0E830035, 0x0E830034,
};
// Hits on these ids sound at their node on the AZUCHI1 chain.
inline constexpr uint32_t kAzuchi1SoundingFirst = 0x0E830038;
inline constexpr uint32_t kAzuchi1SoundingLast = 0x0E83003A;
inline constexpr uint32_t kAzuchi1HitSound = 0x40170004;

// ---- the fall scene

inline constexpr uint32_t kAzuchi1FallScene = 0x4ED;
inline constexpr float kAzuchi1LandingPosition[4] = {-69.331f, 12.2f, 62.252f, 0.0f};
inline constexpr float kAzuchi1LandingAngle = 1.3089969f;  // 75 degrees

// ---- the install

// Makes the AZUCHI1 copy from the native table and points the AZUCHI1 constructor copy
// at it; without the one reference, 19 slots and the native slot 18 the kind copy stays,
// with its line.
void InstallAzuchi1Interface(InstallContext& context, uint8_t* constructorCopy, const InterfaceSlotEntries& entries);
const StageInterfaceCopy& Azuchi1InterfaceCopy();
// The native slot 87 the copy kept (0 when none).
uint32_t& KeptAzuchi1LandingNative();

// ---- the replacements

uint32_t VESK_THISCALL Azuchi1LevelSlot(uint32_t self);
uint32_t VESK_THISCALL Azuchi1EdgeSlot(uint32_t self, uint32_t a, uint32_t b, uint32_t out);
uint32_t VESK_THISCALL Azuchi1FloorSlot(uint32_t self, uint32_t a, uint32_t nodeId, uint32_t side, uint32_t d,
                                        uint32_t e, uint32_t f);
uint32_t VESK_THISCALL Azuchi1CeilingZoneSlot(uint32_t self, float x, float z);
uint32_t VESK_THISCALL Azuchi1VolumeCount(uint32_t self);
uint32_t VESK_THISCALL Azuchi1Volume(uint32_t self, uint32_t index, uint32_t record);
uint32_t VESK_THISCALL Azuchi1CeilingSlot(uint32_t self, uint32_t player);
uint32_t VESK_THISCALL Azuchi1AnchorSlot(uint32_t self, uint32_t player, uint32_t outPosition, uint32_t outAngle);
int32_t VESK_THISCALL Azuchi1AngularSlot(uint32_t self, uint32_t a, uint32_t b, float c, float d, uint32_t e);
uint32_t VESK_THISCALL Azuchi1LandingSlot(uint32_t self, uint32_t outPosition, uint32_t outAngle);
void VESK_THISCALL Azuchi1SceneSlot(uint32_t self, uint32_t a, uint32_t b);

// The requested-mask bit of a floor piece's node id; none for any other id.
std::optional<uint32_t> Azuchi1PieceBit(uint32_t nodeId);
// The enabled bytes of all sixteen bodies of the host's block := 0 (nothing without one).
void ClearAzuchi1Bodies(uint32_t host);
// The host's body block (0 when it has none).
uint32_t Azuchi1BodyBlockOf(uint32_t host);

}  // namespace TarnMaps::ExtraStages
