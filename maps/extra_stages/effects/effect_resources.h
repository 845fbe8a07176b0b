// Where effect actors take their modules from: the model of a stage node, the resource
// keys that name effect resources in it, the definition a key resolves to, and the
// spawn parameters handed to the host's module constructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/host/host_class.h"

namespace TarnMaps::ExtraStages {

// The effect resources of the console stages. A key is {packed effect name, hash}: the
// packed names are bytes only the supported game's resources give.
enum class EffectKey : uint32_t {
  TitanExplosion,
  TitanWagon,
  Azuchi1Small,
  Azuchi1Large,
  HitSparksA,
  HitSparksB,
  SceneEvents,  // scene-event kinds 1 to 4
  SceneKind5,
  FireworksBall,
  FireworksFlame,
  FireworksBrazier,
  TorchFlame,
  Ambient,
  Blossom,
  RoofDust,
  WallDust,
  Count,
};
inline constexpr uint32_t kEffectKeyCount = static_cast<uint32_t>(EffectKey::Count);

struct ResourceKey {
  std::span<const uint8_t> packedName;  // empty: not recorded, the key resolves nothing
  uint32_t hash;
};

// The key table: the recorded keys, or the test's own.
const ResourceKey& EffectResourceKey(EffectKey key);
#ifdef VESK_TEST_SEAMS
// The test's keys in place of the recorded ones (null: the recorded ones); kEffectKeyCount entries.
void SetEffectKeysForTest(const ResourceKey* keys);
#endif

// The stage resource record a console-stage host object (Ps4Host) holds: its second
// word is the model used when a node has none.
inline constexpr uint32_t kHostStageResource = offsetof(Ps4Host, stageResource);
inline constexpr uint32_t kStageResourceModel = 0x04;

// The model of a node: GameNodeLookup of the node, else the second word of the owner's
// stage resource record; 0 when neither gives one.
uint32_t EffectModel(uintptr_t node, uintptr_t owner);

// Definition fields: element count (+0x18), stride in 4-byte words (+0x1C), first
// element's offset (+0x24) are those of effect_slots.h.
inline constexpr uint32_t kResourceEntryWords = 0x18;  // the resource entry's 8 bytes handed on

// A resolved effect resource.
struct EffectResource {
  uint32_t model;
  uint32_t entry;       // the resource entry
  uint32_t definition;  // never the host's empty definition
  uint32_t count;
  uint32_t stride;  // in 4-byte words
};

// The resource entry of key in model (GameEffectBankFind); 0 when not found, and
// before any host call for an unrecorded key or a null model.
uint32_t FindEffectEntry(uint32_t model, EffectKey key);
// The rest of the lookup from a found entry: Get, Bank, the empty definition refused,
// at least `elements` elements and, when asked, a non-zero stride.
bool ResolveEffectEntry(uint32_t model, uint32_t entry, uint32_t elements, bool needStride, EffectResource* out);

// Resolves key in model: Find, Get, Bank, the empty definition refused, at least
// `elements` elements and, when asked, a non-zero stride. False on any failure; an
// unrecorded key or a null model fails before any host call.
bool ResolveEffect(uint32_t model, EffectKey key, uint32_t elements, bool needStride, EffectResource* out);

// Element i of a resolved definition, and the effect reference {element, definition}.
uint32_t EffectElement(const EffectResource& resource, uint32_t index);
EffectRecord EffectReference(const EffectResource& resource, uint32_t index);

// The spawn parameters of one build: position, orientation (16 floats, rows), the
// resource entry's 8 bytes, the model and the target emitter (a host address).
SpawnParameters MakeSpawnParameters(const float (&position)[4], const float (&transform)[16],
                                    const EffectResource& resource, uint32_t target);

}  // namespace TarnMaps::ExtraStages
