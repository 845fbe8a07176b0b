// The host places of the console-stage host classes: where the host's Dojo stage class,
// which every console-stage host is copied from, lies in host build 1.10C (its factory is
// maps/frame/host_tables.h's), and the slots of the native stage-interface table with
// the natives a copy expects before it replaces them. One definition each, as a host
// offset with its convention.
#pragma once

#include <cstdint>

#include "maps/frame/host_tables.h"

namespace TarnMaps::ExtraStages {

// ---- the Dojo class

inline constexpr uint32_t GameDojoVtbl = 0x9AFD64;      // 8 class slots; the type word before it
inline constexpr uint32_t GameDojoTypeWord = 0xC52F50;  // held by the word before the table
inline constexpr uint32_t GameDojoClassSlot0 = 0x287A30;
inline constexpr uint32_t GameDojoInit = 0x2871B0;     // class slot 1
inline constexpr uint32_t GameDojoRelease = 0x287210;  // class slot 2
inline constexpr uint32_t GameEmptyMethod = 0x81A530;  // class slots 3 to 5
inline constexpr uint32_t GameDojoUpdate = 0x287120;   // class slot 6: this-call (host; f32 step)
inline constexpr uint32_t GameDojoClassSlot7 = 0x287860;
inline constexpr uint32_t GameDojoCtor = 0x287870;
inline constexpr uint32_t GameDojoFinalize = 0x598D90;       // called by the constructor
inline constexpr uint32_t GameHostExtraRegister = 0x598CF0;  // cdecl (object, object + 0x150, argument)
inline constexpr uint32_t GameDojoInitTail = 0x599930;       // the init's last call
inline constexpr uint32_t GameDojoNodeNames = 0x9AF640;      // 452 names

// ---- slots of the stage-interface table and the natives a copy expects before it
// replaces them

inline constexpr uint32_t kSolidSlot = 14;
inline constexpr uint32_t GameSolidAnswer = 0xF7DF0;  // what slot 14 takes with a solid stage
inline constexpr uint32_t kHitSlot = 18;
// The native slot 18: this-call (interface; six arguments), which the console copies'
// contact and hit answers call first.
inline constexpr uint32_t kHitNative = 0xF7E00;
inline constexpr uint32_t kCentreSlot = 23;
inline constexpr uint32_t kGroundMaterialSlot = 32;
inline constexpr uint32_t kGroundMaterialNative = 0xF7E90;
inline constexpr uint32_t kContactSlot = 35;
inline constexpr uint32_t kContactNative = 0xF7F90;
inline constexpr uint32_t kVolumeCountSlot = 40;
inline constexpr uint32_t kVolumeSlot = 41;
inline constexpr uint32_t kLandingSlot = 87;  // where a fighter lands after a scene

// Natives that stand in several slots of the table, each named once: the same routine
// in slots 6, 40 and 96; the one in slots 30 and 41; slot 7's; slot 86's, which
// answers false (32 C0 C2 14 00); slot 92's, a bare return (C2 08 00).
inline constexpr uint32_t kCommonNative = 0x840C40;
inline constexpr uint32_t kVolumeNative = 0x3CFEA0;
inline constexpr uint32_t kBoundaryNative = 0xF7DA0;
inline constexpr uint32_t kAngularNative = 0x105A50;
inline constexpr uint32_t kBareReturnNative = 0x827490;
inline constexpr uint32_t kSurfaceKindSlot = 77;
inline constexpr uint32_t kSurfaceKindNative = 0x287190;

}  // namespace TarnMaps::ExtraStages
