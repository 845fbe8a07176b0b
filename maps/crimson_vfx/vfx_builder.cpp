/*
 * Builds one effect actor for a host event. BuildEffectParticles reads the options, finds the
 * typed node, the impact record if needed, the bank and its entry, and the WorkPack and its owner.
 * It then allocates and constructs the actor and sets its position and orientation. For each
 * recipe layer it finds the particle list and calls that layer's constructors. Last it marks the
 * actor active and pushes it onto the host's actor list. Every failure before allocation logs a
 * detail line and returns 0; after allocation a failed layer skips only that layer.
 */
#include "maps/crimson_vfx/vfx_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/crimson_vfx/vfx_draw.h"
#include "maps/crimson_vfx/vfx_fade.h"
#include "maps/crimson_vfx/vfx_host.h"
#include "maps/crimson_vfx/vfx_log.h"

namespace TarnMaps::CrimsonVfx {
namespace {

constexpr size_t kLineMax = 320;
constexpr uint32_t kWordBytes = 4;
constexpr float kQuarterTurnCos = -4.37e-8f;
constexpr float kFixedCos = -0.95833f;
constexpr float kFixedSin = 0.28565f;
constexpr VfxKey kSparkKeys[kRecipeLayers] = {VfxKey::Sparks_SparkTextures, VfxKey::Sparks_SparkGeometry,
                                               VfxKey::Sparks_SparkGpu, VfxKey::Sparks_SparkTrail};

// A plain flag with no lock; it is true for as long as a GenericBuildScope lives.
bool g_genericBuild = false;

// Gives 0 when the address has no 32-bit host form.
uint32_t Narrow(uintptr_t address) {
  uint32_t value = 0;
  return vesk::ToHostPointer(address, &value) ? value : 0;
}

// Text that does not parse gives an offset of 0.
float TextSetting(VfxText key) {
  char text[kVfxTextBuffer];
  VfxString(key, text, sizeof text);
  return WallOffset(text);
}

BuildOptions ReadOptions(const EffectDefinition& definition) {
  BuildOptions options;
  options.gpuAsCpu = VfxSwitch(VfxKey::Generic_GpuAsCpu);
  options.animatedBillboard = VfxSwitch(VfxKey::Generic_AnimatedBillboard);
  options.generic = InGenericBuild();
  // The spark switches are read only for impact effects; the layer loop consults sparkLayers only
  // for those.
  if (definition.requiresImpact) {
    for (size_t k = 0; k < kRecipeLayers; ++k) options.sparkLayers[k] = VfxSwitch(kSparkKeys[k]);
  }
  return options;
}

uint32_t Skipped(const char* line) {
  VfxLogDetail(line);
  return 0;
}

// Step 5: the effect's entry in the bank, else in the current stage's bank when the
// definition has its own descriptor.
uint32_t FindEntry(const EffectDefinition& definition, uint32_t* bank) {
  // The alternative descriptor wins. Without it, the descriptor is taken from the bank key offset;
  // with neither, there is no descriptor and no entry.
  uint32_t descriptor = Narrow(definition.alternativeDescriptor);
  if (definition.alternativeDescriptor == 0 && definition.bankKeyOffset != 0)
    descriptor = Narrow(VfxHostAt(definition.bankKeyOffset));
  if (descriptor == 0) return 0;
  const uint32_t key[2] = {descriptor, definition.bankKey};
  const uint32_t entry = HostBankFind(*bank, key);
  // Only an alternative descriptor is retried in the stage bank. On a hit the caller's bank is
  // switched so that later steps use the bank that held the entry.
  if (entry != 0 || definition.alternativeDescriptor == 0) return entry;
  const uint32_t stage = HostStageBank();
  if (stage == 0 || stage == *bank) return 0;
  const uint32_t retried = HostBankFind(stage, key);
  if (retried != 0) *bank = stage;
  return retried;
}

// Both 0 and the host's empty-owner sentinel mean no owner.
bool OwnerSet(uint32_t owner) { return owner != 0 && vesk::HostPointer(owner) != VfxHostAt(GameEmptyOwner); }

// Step 8: where the actor stands.
void Position(uintptr_t event, uintptr_t node, const EffectDefinition& definition, float (&position)[4]) {
  // Later sources override earlier ones: the replacement position beats the impact position, which
  // beats the node transform. Without any of them, the position keeps the caller's zeroed values.
  if (!definition.bankFromStage || definition.nodePosition) HostNodeTransform(node, position);
  float impact[4];
  const bool hasImpact = ReadImpactPosition(event, impact);
  if (hasImpact && (definition.requiresImpact || definition.impactPosition)) std::memcpy(position, impact, sizeof impact);
  if (definition.replacementPosition != nullptr) std::memcpy(position, definition.replacementPosition, sizeof position);
  if (definition.nodeIndex != kWallNodeIndex) return;

  // This copy of the position before the wall correction is used only for the log line.
  float node229[4];
  std::memcpy(node229, position, sizeof node229);
  // A WallNode setting of 1 moves the position to typed node 1's transform. The text offsets are
  // then added, so a WallDX of "0.5" adds 0.5 to x.
  if (VfxInt(VfxKey::Wall_WallNode) == 1) {
    const uintptr_t wall = TypedNodeAt(event, 1);
    if (wall != 0) HostNodeTransform(wall, position);
  }
  position[0] += TextSetting(VfxText::Wall_WallDX);
  position[1] += TextSetting(VfxText::Wall_WallDY);
  position[2] += TextSetting(VfxText::Wall_WallDZ);
  char line[kLineMax];
  std::snprintf(line, sizeof line, "CRM VFX v23 wall event=%lu node229=%.3f,%.3f,%.3f used=%.3f,%.3f,%.3f",
                static_cast<unsigned long>(definition.effectId), static_cast<double>(node229[0]),
                static_cast<double>(node229[1]), static_cast<double>(node229[2]), static_cast<double>(position[0]),
                static_cast<double>(position[1]), static_cast<double>(position[2]));
  VfxLogDetail(line);
}

// The particle list of a layer in the WorkPack: {element 0's address, stride}; false
// when the host has none of the list kind for its key and row.
struct ParticleList {
  uint32_t data;
  uint32_t stride;
};
bool FindList(uint32_t workPack, uint32_t rowCount, const RecipeLayer& layer, ParticleList* list) {
  // The second lookup word is the word stored just before the key.
  const uintptr_t key = VfxHostAt(layer.listKey - kHostAddressBias);
  uint32_t before = 0;
  uint32_t dataOffset = 0;
  uint32_t rowWords = 0;
  const uintptr_t pack = vesk::HostPointer(workPack);
  if (!VfxReadWord(key - kWordBytes, &before) || !VfxReadWord(pack + kWorkPackData, &dataOffset) ||
      !VfxReadWord(pack + kWorkPackRowWords, &rowWords))
    return false;
  const uint32_t lookup[2] = {Narrow(key), before};
  uint32_t local[2] = {};
  HostListLocal(local, HostListQuery(pack + dataOffset, rowCount, lookup));
  // The row address is workPack + dataOffset + row × rowWords × 4; for row 2 with 6 words per row
  // that is +48.
  const uint32_t row[2] = {workPack + dataOffset + layer.row * rowWords * kWordBytes, workPack};
  uint32_t view[2] = {};
  HostListView(row, view, local);
  uint32_t kind = 0;
  if (view[0] == 0 || !VfxReadWord(VfxHostAt(GameListKind), &kind) || view[1] != kind) return false;
  const uint32_t owner = HostOwner(view[0]);
  if (!OwnerSet(owner)) return false;

  uint32_t count = 0;
  uint32_t data = 0;
  const uintptr_t at = vesk::HostPointer(owner);
  // The list must hold at least one element per constructor, with a stride greater than 0 and no
  // greater than kListStrideMax.
  if (!VfxReadWord(at + kListCount, &count) || !VfxReadWord(at + kListStride, &list->stride) ||
      !VfxReadWord(at + kListData, &data) || count < layer.count || list->stride == 0 ||
      list->stride > kListStrideMax) {
    VfxLogDetail("CRM particles: unexpected list bounds; skipped.");
    return false;
  }
  // Element i lies at data + i × stride, matching constructor i of the layer.
  list->data = owner + data;
  return true;
}

// Step 10 for one layer: the constructors called.
uint32_t BuildLayer(const RecipeLayer& layer, const ParticleList& list, BuildContext* context,
                    const BuildOptions& options, const ConstructorSkips& skips) {
  // Each constructor gets a freshly zeroed, 16-byte-aligned work buffer. Constructors that resolve
  // to 0 are neither called nor counted.
  uint32_t called = 0;
  for (uint32_t i = 0; i < layer.count; ++i) {
    const uint32_t constructor = EffectiveConstructor(layer.constructors[i], options, skips);
    if (constructor == 0) continue;
    alignas(16) uint8_t work[kConstructorWorkBytes] = {};
    HostCallConstructor(constructor - kHostAddressBias, context, vesk::HostPointer(list.data + i * list.stride), work);
    ++called;
  }
  return called;
}

// Step 7: the actor allocated, constructed and given its class copy; 0 without memory.
uint32_t NewActor(uintptr_t node, const EffectDefinition& definition) {
  // The memory is zeroed and the object pointer set. Each handle starts at the empty-handle
  // sentinel, so HandleSet can later tell which handles the constructors filled.
  const uint32_t actor = HostAlloc(kActorBytes);
  if (actor == 0) return 0;
  const uintptr_t at = vesk::HostPointer(actor);
  std::memset(reinterpret_cast<void*>(at), 0, kActorBytes);
  VfxPutWord(at + kActorObjectAt, actor + kActorObject);
  for (uint32_t h = 0; h < kActorHandleCount; ++h)
    VfxPutWord(at + kActorHandles + h * kHandlePairBytes, Narrow(VfxHostAt(GameEmptyHandle)));
  HostEffectConstruct(at + kActorObject, node, definition.effectId);
  VfxPutWord(at + kActorClass, DrawClassAddress(definition.renderMode));
  return actor;
}

bool HandleSet(uint32_t handle) { return handle != 0 && vesk::HostPointer(handle) != VfxHostAt(GameEmptyHandle); }

}  // namespace

bool ConstructorSkips::Has(uint32_t value) const {
  for (size_t i = 0; i < count; ++i) {
    if (values[i] == value) return true;
  }
  return false;
}

// The GPU constructor is mapped to the CPU one before the skip check. With gpuAsCpu on, skipping
// the CPU constructor therefore drops the GPU ones too.
uint32_t EffectiveConstructor(uint32_t value, const BuildOptions& options, const ConstructorSkips& skips) {
  if (options.gpuAsCpu && value == kGpuConstructor) value = kCpuConstructor;
  if (options.generic && options.animatedBillboard && value == kAnimatedBillboard) value = kStillBillboard;
  return value == 0 || skips.Has(value) ? 0 : value;
}

// The diagonal is forced to 1 over whatever the node orientation wrote, while its other entries
// stay. The quarter turn, replacement matrix and fixed rotation then apply in that order, and a
// later one overrides an earlier one. The fixed rotation clears everything first.
void FinishOrientation(const EffectDefinition& definition, float (&out)[16]) {
  out[0] = out[5] = out[10] = out[15] = 1.0f;
  if (definition.quarterTurn) {
    out[0] = out[10] = kQuarterTurnCos;
    out[2] = -1.0f;
    out[8] = 1.0f;
  }
  if (definition.replacementMatrix != nullptr) std::memcpy(out, definition.replacementMatrix, sizeof out);
  if (definition.fixedRotation) {
    std::memset(out, 0, sizeof out);
    out[0] = out[10] = kFixedCos;
    out[2] = -kFixedSin;
    out[8] = kFixedSin;
    out[5] = out[15] = 1.0f;
  }
}

// Null text or text without a leading number gives 0; for example "1.5x" gives 1.5 and "x" gives
// 0.
float WallOffset(const char* text) {
  if (text == nullptr) return 0.0f;
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  return end == text ? 0.0f : value;
}

GenericBuildScope::GenericBuildScope() { g_genericBuild = true; }
GenericBuildScope::~GenericBuildScope() { g_genericBuild = false; }
bool InGenericBuild() { return g_genericBuild; }

// Returns the actor's local address, or 0 when the event was skipped. Here the impact record only
// decides whether the build goes on.
uintptr_t BuildEffectParticles(uintptr_t event, const EffectDefinition& definition, const ConstructorSkips& skips) {
  const BuildOptions options = ReadOptions(definition);
  const uintptr_t node = TypedNodeAt(event, 0);
  if (node == 0) return Skipped("CRM VFX: missing typed node; skipped.");
  float impact[4];
  if (definition.requiresImpact && !ReadImpactPosition(event, impact))
    return Skipped("CRM VFX: missing impact record; skipped.");
  uint32_t bank = definition.bankFromStage ? HostStageBank() : HostNodeBank(node);
  if (bank == 0) return Skipped("CRM VFX: missing stage resource bank; skipped.");
  const uint32_t entry = FindEntry(definition, &bank);
  if (entry == 0) return Skipped("CRM VFX: native RENPACK lookup failed; skipped.");
  const uint32_t workPack = HostWorkPack(entry);
  if (workPack == 0) return Skipped("CRM VFX: missing WorkPack; skipped.");
  const uint32_t owner = HostOwner(workPack);
  if (!OwnerSet(owner)) return Skipped("CRM VFX: missing WorkPack owner; skipped.");
  uint32_t rowCount = 0;
  if (!VfxReadWord(vesk::HostPointer(workPack) + kWorkPackRowCount, &rowCount))
    return Skipped("CRM VFX: missing WorkPack; skipped.");

  const uint32_t actor = NewActor(node, definition);
  if (actor == 0) return Skipped("CRM VFX: native allocation failed.");
  const uintptr_t at = vesk::HostPointer(actor);
  uintptr_t fade = 0;
  // A fade is recorded only in the faded render mode and only for a node index of 0 or more.
  if (definition.renderMode == kFadedRenderMode && definition.nodeIndex >= 0) {
    fade = TypedNodeAt(event, static_cast<uint32_t>(definition.nodeIndex));
    RecordFade(at, fade);
  }

  BuildContext context{};
  Position(event, node, definition, context.position);
  if (definition.nodeOrientation) HostNodeOrientation(node, context.orientation);
  FinishOrientation(definition, context.orientation);
  context.workPack = workPack;
  context.owner = owner;
  context.bank = bank;
  context.handles = actor + kActorHandles;

  uint32_t constructors = 0;
  int built[kRecipeLayers] = {};
  // A layer is skipped when it has no constructors, when it is an impact effect's spark layer that
  // is switched off, when its row is beyond rowCount, when it has too many constructors, or when
  // no list is found. built[k] marks the layers whose constructors ran.
  for (size_t k = 0; k < kRecipeLayers; ++k) {
    const RecipeLayer& layer = definition.layers[k];
    if (layer.constructors == nullptr || layer.count == 0) continue;
    if (definition.requiresImpact && !options.sparkLayers[k]) continue;
    if (layer.row >= rowCount) {
      VfxLogDetail("CRM VFX: missing WorkPack row; skipped.");
      continue;
    }
    ParticleList list{};
    if (layer.count > kLayerCountMax || !FindList(workPack, rowCount, layer, &list)) continue;
    constructors += BuildLayer(layer, list, &context, options, skips);
    built[k] = 1;
  }

  const uint32_t handles[2] = {VfxWord(at + kActorHandles), VfxWord(at + kActorHandles + kHandlePairBytes)};
  // The actor is active once either handle no longer holds the empty sentinel.
  if (HandleSet(handles[0]) || HandleSet(handles[1])) VfxPutWord(at + kActorActive, 1);
  // The actor's next pointer is set to the old head before the head is replaced, so the list stays
  // linked at every step.
  VfxPutWord(at + kActorNext, VfxWord(VfxHostAt(GameActorList)));
  VfxPutWord(VfxHostAt(GameActorList), actor);

  char line[kLineMax];
  std::snprintf(line, sizeof line,
                "CRM VFX v5 event=%lu: fade=%08lX definition=%08lX bank=%08lX handles=%08lX/%08lX constructors=%lu "
                "render=%u position=%.3f,%.3f,%.3f layers=%d%d%d%d",
                static_cast<unsigned long>(definition.effectId), static_cast<unsigned long>(Narrow(fade)),
                static_cast<unsigned long>(Narrow(reinterpret_cast<uintptr_t>(&definition))),
                static_cast<unsigned long>(bank), static_cast<unsigned long>(handles[0]),
                static_cast<unsigned long>(handles[1]), static_cast<unsigned long>(constructors),
                static_cast<unsigned>(definition.renderMode), static_cast<double>(context.position[0]),
                static_cast<double>(context.position[1]), static_cast<double>(context.position[2]), built[0], built[1],
                built[2], built[3]);
  VfxLogDetail(line);
  // The actor is linked and returned even when no layer was built.
  return at;
}

}  // namespace TarnMaps::CrimsonVfx
