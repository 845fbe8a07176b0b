// What the AZUCHI2 roof host answers while the stage plays: the overrides of its private
// stage-interface table (floors, levels, centre, torch volumes, surfaces, the fall
// toggle, anchors, contacts and tiles) and the two script commands it takes over (tile
// scene impacts, the wall break). Game thread only, except the atomic counters.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/azuchi2/host_places.h"
#include "maps/extra_stages/core/host_places.h"

// Its own namespace: the floor-adjusted Dojo host already names a record Azuchi2Floor.
namespace TarnMaps::ExtraStages::Azuchi2Answers {

// ---- host record fields

inline constexpr uint32_t kPlayerBodyBytes = 0x300;
inline constexpr uint32_t kBodyX = 0x40, kBodyZ = 0x48, kSampleX = 0x20, kSampleZ = 0x28;
inline constexpr uint32_t kBlockX = 0x0C, kBlockZ = 0x14, kBlockValue = 0x20;

// The interface object's host object.
inline constexpr uint32_t kInterfaceHost = 0x9C;

// ---- floors

inline constexpr float kRayTop = 100.0f;
inline constexpr float kRayBottom = -200.0f;

struct MeshAnswer {
  bool found = false;
  float height = 0.0f;
  float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
};
// Triangles of nine floats (three vertices x, y, z).
MeshAnswer Azuchi2MeshHeight(const float* triangles, uint32_t count, float x, float z);

float Azuchi2FloorQuery(uintptr_t iface, float x, float z, float* normal, uint32_t c);
enum class FloorCounter : uint8_t { NativeRay, Fallback, NoCollision };
long FloorQueryCount(FloorCounter counter);
void ResetFloorQueryCounts();  // tests

// ---- the slot overrides (this-call on the interface object)

uint32_t VESK_THISCALL Azuchi2Level(uintptr_t iface);
uint32_t VESK_THISCALL Azuchi2LevelTable(uintptr_t iface, uintptr_t a, uintptr_t b, uintptr_t out);
float VESK_THISCALL Azuchi2Floor(uintptr_t iface, float x, float z, uint32_t c);
float VESK_THISCALL Azuchi2FloorNormal(uintptr_t iface, float x, float z, uintptr_t normal, uint32_t c);
uint32_t VESK_THISCALL Azuchi2Contact(uintptr_t iface, uintptr_t a, uintptr_t nodeId, uintptr_t player, uintptr_t d,
                                      uintptr_t e, uintptr_t f);
uint32_t VESK_THISCALL Azuchi2Centre(uintptr_t iface, uintptr_t out);
uint32_t VESK_THISCALL Azuchi2TileSlot(uintptr_t iface, uintptr_t player, uintptr_t position);
uint32_t VESK_THISCALL Azuchi2TorchCount(uintptr_t iface);
uint32_t VESK_THISCALL Azuchi2TorchVolume(uintptr_t iface, uintptr_t torch, uintptr_t out);
uint32_t VESK_THISCALL Azuchi2GroundBelow(uintptr_t iface, uintptr_t player);
void VESK_THISCALL Azuchi2FallStart(uintptr_t iface, uintptr_t player, uintptr_t b, uintptr_t c, uintptr_t d);
uint32_t VESK_THISCALL Azuchi2Surface(uintptr_t iface, float x, float z);
uint32_t VESK_THISCALL Azuchi2NearestAnchor(uintptr_t iface, uintptr_t player, uintptr_t position, uintptr_t value);
uint32_t VESK_THISCALL Azuchi2Landing(uintptr_t iface, uintptr_t position, uintptr_t angle);
void VESK_THISCALL Azuchi2FallLanding(uintptr_t iface, uintptr_t position, uintptr_t value);
uint32_t VESK_THISCALL Azuchi2AngularQuery(uintptr_t iface, uintptr_t p, uintptr_t q, float r, float s,
                                           uintptr_t ignored);

// ---- tiles and script commands (the roof and wall dust resolve nothing while their
// packed names, host data, are not recorded)

void Azuchi2TileContact(uintptr_t host, uint32_t player, const float* position, bool step, bool slot);
// The wall-dust actor at node (three module groups), owned by host; nothing without a
// model or a definition of at least three elements.
void Azuchi2WallDust(uint32_t model, uintptr_t node, uintptr_t host);
uint32_t VESK_FASTCALL Azuchi2SceneImpact(uintptr_t context, uintptr_t edx);
uint32_t VESK_FASTCALL Azuchi2WallCommand(uintptr_t context, uintptr_t edx);

// The console-scene facts the fall answers read: the console scenes' own state, or the
// tests' facts while they are given (nullptr: the scenes' state again).
struct Azuchi2SceneFacts {
  bool consoleScenes = false;       // the console scenes are installed
  bool fallSceneInstalled = false;  // scene 0x4EE is installed
  uint32_t opcode5Scene = 0;        // the fall scenes of script commands 5 and 6 (0: none)
  uint32_t opcode6Scene = 0;
  uint32_t nativeLanding = 0;  // the native slot 87 they kept (absolute; 0: none)
};
void SetAzuchi2SceneFactsForTest(const Azuchi2SceneFacts* facts);
// The facts as they stand now.
Azuchi2SceneFacts Azuchi2SceneFactsNow();

// The roof's sounds play only while this host holds the AZUCHI2 sounds: the console
// chain with the AZUCHI2 profile (console audio on) or the AZUCHI2 sound set.
bool Azuchi2AudioOwner(uintptr_t host);

// The host's roof-dust actors (GameEffectSlot0 (0), then the link freed) and wall-dust
// actors (emitters stopped, destructed, freed), unlinked.
void DestroyRoofDust(uintptr_t host);
void DestroyWallDust(uintptr_t host);

}  // namespace TarnMaps::ExtraStages::Azuchi2Answers
