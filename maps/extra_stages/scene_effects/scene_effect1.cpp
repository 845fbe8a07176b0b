/*
 * Spawns, moves, fades and draws the kind-1 TITAN scene-event actor: an effect object with three
 * module groups, each placed by a fixed offset and turn relative to the host node.
 * SpawnSceneEffect1 allocates the block, and StartActor builds the object on it. BindGroups fills
 * the selected groups with modules, and PlaceSceneGroups1 writes each group's frame and
 * translation. Each update re-places the groups, steps the emitters and counts down life and then
 * fade. Rendering draws every drawable module from a stack copy whose position, and for matrix
 * modules whose matrix, is moved into the group's frame.
 */
#include "maps/extra_stages/scene_effects/scene_effect1.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/core/matrix4.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/driver/titan_figure.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/runtime/group_step.h"
#include "maps/extra_stages/runtime/scene_release.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"

namespace TarnMaps::ExtraStages {
namespace {

using DrawFn = uint32_t(VESK_THISCALL*)(uintptr_t module, uintptr_t argument);

// The index into the scene tables of scene_release: SceneEffectClass(1) and SceneActorKind(1).
constexpr uint32_t kKind = 1;
constexpr uint32_t kGroupCount = 3;
// One bit per group; forced spawns bind all three.
constexpr uint32_t kAllGroups = 0x7;
constexpr uint32_t kDims = 4;
constexpr uint32_t kMatrixFloats = 16;
constexpr uint32_t kGroupFrame = offsetof(ModuleGroup, frame);
constexpr uint32_t kGroupTranslation = offsetof(ModuleGroup, translation);
// Each group's module list is a chain of links: the next link's address at 0, the module's at 8.
constexpr uint32_t kModuleLinkNext = 0x00;
constexpr uint32_t kModuleLinkObject = 0x08;
// The matrix callback's third field.
constexpr uint32_t kCallbackThirdField = 0xA0;

// Random group masks 1..8 and lives 60..120.
constexpr float kMaskSpan = 9.0f;
// Life is the whole part of 61 * f + 60 for f in [0, 1): f = 0.5 gives 90.5, stored as 90.
constexpr float kLifeSpan = 61.0f;
constexpr float kLifeFloor = 60.0f;
// Scales a 32-bit random word into [0, 1). A word near 2^32 rounds up to exactly 1.0 as a float,
// which is why SceneFraction retries.
constexpr float kUnitFraction = 0x1p-32f;
// Divided by kFullTurnDegrees in GroupTurn, so the pair converts degrees to radians: 90 becomes
// about 1.5708.
constexpr float kDegreesToRadians = 6.28319f;
constexpr float kFullTurnDegrees = 360.0f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// Written over the alpha field after spawn; SceneActor1Alpha uses that field only when it is
// finite, else SceneAlpha.
constexpr uint32_t kNoAlpha = 0x7FC00000;

// PrepareClassTable installs these four routines into kind 1's class table on the first spawn.
constexpr ClassSlots kScene1Slots = {DestroySceneActor1, UpdateSceneActor1, RenderSceneActor1, FadeSceneActor1};

struct Matrix {
  float m[kMatrixFloats];
};

// a b, row vectors.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix c{};
  MultiplyMatrix4(c.m, a.m, b.m);
  return c;
}

// The axis swap: the turn by pi about x, then by -pi/2 about y.
Matrix AxisSwap() {
  float sx = 0.0f, cx = 0.0f, sy = 0.0f, cy = 0.0f;
  SinCosApprox(kPi, &sx, &cx);
  SinCosApprox(-kHalfPi, &sy, &cy);
  // Each turn is built from its sine and cosine pair; the x turn acts on y and z, the y turn on x
  // and z.
  const Matrix aboutX = {{1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1}};
  const Matrix aboutY = {{cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1}};
  return Multiply(aboutX, aboutY);
}

// The group's own turn R by its angles (degrees).
Matrix GroupTurn(const ScenePlacement& at) {
  float sa = 0.0f, ca = 0.0f, sb = 0.0f, cb = 0.0f;
  SinCosApprox(at.a * kDegreesToRadians / kFullTurnDegrees, &sa, &ca);
  SinCosApprox(at.b * kDegreesToRadians / kFullTurnDegrees, &sb, &cb);
  // The columns mix both angles, so a is the turn about one axis and b about another; both are in
  // degrees from the placement table.
  return {{ca * sb, -sa, ca * cb, 0, -sa * sb, -ca, -sa * cb, 0, cb, 0, -sb, 0, 0, 0, 0, 1}};
}

// v (4 floats) times the matrix.
void RowTimes(const float* v, const Matrix& a, float* out) {
  // The sum goes to a temporary before the copy out, so out may be v itself, as DrawModule and
  // PlaceSceneGroups1 both do.
  float result[kDims] = {};
  for (uint32_t c = 0; c < kDims; ++c) {
    for (uint32_t k = 0; k < kDims; ++k) result[c] += v[k] * a.m[k * kDims + c];
  }
  std::memcpy(out, result, sizeof result);
}

// A fraction in [0, 1) from the scene generator.
float SceneFraction() {
  for (;;) {
    const float f = static_cast<float>(SceneRandom()) * kUnitFraction;
    if (f < 1.0f) return f;
  }
}

// Step 6 of the build: the constructed object with its own fields and emptied groups;
// 0 (the block freed) when the class table cannot be made.
uintptr_t StartActor(uint32_t block, uintptr_t node, uintptr_t owner, uint8_t forced, float life) {
  // On failure the block is freed here, so the caller must not free it again.
  if (!PrepareClassTable(SceneEffectClass(kKind), kScene1Slots)) {
    HostGameFree(vesk::HostPointer(block));
    return 0;
  }
  // The block starts with an ActorLink header, and the object sits kActorLinkBytes after it. The
  // link's third word holds the object's host address, its first two start at 0.
  const uintptr_t link = vesk::HostPointer(block);
  const uintptr_t object = link + kActorLinkBytes;
  const ActorLink fresh = {0, 0, block + kActorLinkBytes};
  std::memcpy(reinterpret_cast<void*>(link), &fresh, sizeof fresh);
  HostEffectConstruct(object, node, kSceneClassCode);
  // After construction the class word is pointed at kind 1's prepared table, so the host calls the
  // routines of kScene1Slots.
  PutEffectWord(object + kObjectClass, EffectHostWord(&SceneEffectClass(kKind)));
  PutEffectWord(object + kSceneOwner3Groups, static_cast<uint32_t>(owner));
  PutEffectWord(object + kScene1Forced, forced != 0 ? 1 : 0);
  PutEffectFloat(object + kScene1Life, life);
  PutEffectFloat(object + kScene1Fade, kScene1NotFading);
  PutEffectFloat(object + kScene1Alpha, 1.0f);
  // Not alive yet; SpawnSceneEffect1 sets it only once an emitter is live.
  PutEffectWord(object + kObjectAlive, 0);
  for (uint32_t group : kSceneGroups3) std::memset(reinterpret_cast<void*>(object + group), 0, kGroupBytes);
  // Each emitter starts with the game's effect class word and an empty module list.
  for (uint32_t emitter : kSceneEmitters3) {
    PutEffectWord(object + emitter, static_cast<uint32_t>(EffectHostAt(GameEffectClassTable)));
    PutEffectWord(object + emitter + kEmitterModules, 0);
  }
  return object;
}

// Step 7: both bindings of every group in the mask; false at the first refusal.
bool BindGroups(uintptr_t object, const EffectResource& resource, uint32_t mask) {
  // Bound at the origin with a zero transform; PlaceSceneGroups1 and every update supply the real
  // placement.
  const float position[kDims] = {};
  const float transform[kMatrixFloats] = {};
  const EffectRecord reference = EffectReference(resource, kScene1Element);
  const SceneRoutines& copies = SceneRoutineCopies();
  for (uint32_t g = 0; g < kGroupCount; ++g) {
    // Groups outside the mask stay empty. A refusal leaves earlier groups bound, and the caller
    // destroys the whole actor.
    if ((mask & (1u << g)) == 0) continue;
    const SpawnParameters parameters =
        MakeSpawnParameters(position, transform, resource, static_cast<uint32_t>(object + kSceneGroups3[g]));
    if (!BindBankElementAt(&parameters, &reference, vesk::PreferredFromOffset(GameTextureModules), &copies.copyA,
                           0) ||
        !BindBankElementAt(&parameters, &reference, vesk::PreferredFromOffset(GameAdditionalModules),
                           &copies.copyB, 0)) {
      return false;
    }
  }
  return true;
}

Matrix GroupFrame(uintptr_t group) {
  Matrix frame{};
  std::memcpy(frame.m, reinterpret_cast<const void*>(group + kGroupFrame), sizeof frame.m);
  return frame;
}

// One drawable module of a group, drawn from a local copy placed in the group.
void DrawModule(uintptr_t module, uintptr_t group, uintptr_t argument) {
  // The live module is never changed: position, callback and matrix go into this copy. Plain
  // modules copy kPlainModuleBytes, matrix modules kMatrixModuleBytes.
  alignas(16) uint8_t copy[kMatrixModuleBytes];
  const bool matrixModule = EffectWord(module) == static_cast<uint32_t>(EffectHostAt(kSceneHostTableC));
  const uint32_t copyC = SceneRoutineCopies().copyC;
  if (matrixModule && copyC == 0) return;  // never bound without the copies; nothing to draw it with
  std::memcpy(copy, reinterpret_cast<const void*>(module), matrixModule ? kMatrixModuleBytes : kPlainModuleBytes);
  const auto at = reinterpret_cast<uintptr_t>(copy);

  const Matrix frame = GroupFrame(group);
  // Rotated with w = 0, so only the frame's turn applies. The group translation is then added to
  // all four words, which makes w the translation's fourth word.
  float position[kDims] = {EffectFloat(module + kDrawModulePosition), EffectFloat(module + kDrawModulePosition + 4),
                           EffectFloat(module + kDrawModulePosition + 8), 0.0f};
  RowTimes(position, frame, position);
  position[3] = 0.0f;
  for (uint32_t i = 0; i < kDims; ++i) position[i] += EffectFloat(group + kGroupTranslation + 4 * i);
  std::memcpy(copy + kDrawModulePosition, position, sizeof position);

  if (!matrixModule) {
    HostAt<DrawFn>(GamePhysicsRoutine)(at, argument);
    return;
  }
  // The module's own matrix times the group frame. The copy's callback returns placed, which lives
  // on this stack frame and is only valid for the draw call below.
  Matrix own{};
  ModuleMatrix(module, kCallbackThirdField, own.m);
  Matrix placed = Multiply(own, frame);
  PutEffectWord(at + kModuleMatrixCallback, EffectHostWord(reinterpret_cast<const void*>(&PrecomputedMatrixGetter)));
  PutEffectWord(at + kModuleMatrixSource, EffectHostWord(placed.m));
  vesk::HostFunction<DrawFn>(vesk::HostPointer(copyC))(at, argument);
}

void DrawGroups(RenderPass& pass) {
  // The alpha is written into the render context once, before any group is drawn.
  PutEffectFloat(pass.context + kSceneContextAlpha, SceneActor1Alpha(pass.object));
  for (uint32_t group : kSceneGroups3) {
    const uintptr_t at = pass.object + group;
    for (uint32_t link = EffectWord(at + kEmitterModules); link != 0;
         link = EffectWord(vesk::HostPointer(link) + kModuleLinkNext)) {
      const uintptr_t module = vesk::HostPointer(EffectWord(vesk::HostPointer(link) + kModuleLinkObject));
      // Links with no module, or modules not marked drawable, are skipped.
      if (module == 0 || EffectWord(module + kModuleDrawable) == 0) continue;
      DrawModule(module, at, pass.argument);
    }
  }
}

// The scene's fade value: 1.0 unless the stage has a scene object.
float SceneAlpha() {
  // Each step of the chain (stage scene pointer, stage, record, scene) falls back to full alpha
  // 1.0 when its word is 0.
  if (EffectWord(EffectHostAt(GameStageScenePtr)) == 0) return 1.0f;
  const uint32_t stage = HostAt<uint32_t(VESK_CDECL*)()>(GameStageQueryB)();
  if (stage == 0) return 1.0f;
  const uint32_t record = EffectWord(vesk::HostPointer(stage) + kStageSceneRecord);
  if (record == 0) return 1.0f;
  const uint32_t scene = EffectWord(vesk::HostPointer(record) + kSceneRecordObject);
  if (scene == 0) return 1.0f;
  return HostAt<float(VESK_THISCALL*)(uintptr_t)>(GameSceneFadeValue)(vesk::HostPointer(scene));
}

}  // namespace

void SpawnSceneEffect1(const ScenePair* pair, uint8_t forced) {
  if (pair == nullptr || pair->node == nullptr || pair->host == nullptr) return;
  const uintptr_t node = vesk::HostPointer(*pair->node);
  // Nothing is allocated unless a node exists and the TITAN effects are on.
  if (node == 0 || !TitanEffectsOn()) return;
  const uintptr_t owner = vesk::HostPointer(*pair->host);
  const uint32_t model = EffectModel(node, owner);
  if (model == 0 || owner == 0) return;
  // Every later failure releases this block: directly here, inside StartActor, or through
  // DestroyActor once the object exists.
  const uint32_t block = HostGameAlloc(kScene1BlockBytes);
  if (block == 0) return;

  // A forced spawn keeps all three groups and life 0, and UpdateSceneActor1 only counts life down
  // while it is above 0. So such an actor lasts until FadeSceneActor1 runs or its emitters die.
  uint32_t mask = kAllGroups;
  float life = 0.0f;
  if (forced == 0) {
    // The mask runs 1 to 8 (0 is redrawn); only its low three bits select groups.
    do {
      mask = static_cast<uint32_t>(kMaskSpan * SceneFraction());
    } while (mask == 0);
    life = static_cast<float>(static_cast<uint32_t>(kLifeSpan * SceneFraction() + kLifeFloor));
  }
  EffectResource resource{};
  const uint32_t entry = FindEffectEntry(model, EffectKey::SceneEvents);
  // Without a scene-events entry the actor is still built, with empty groups.
  const bool binding = entry != 0 && (mask & kAllGroups) != 0;
  if (binding && (!ResolveEffectEntry(model, entry, kScene1Elements, true, &resource) || !PrepareSceneRoutines())) {
    HostGameFree(vesk::HostPointer(block));
    return;
  }

  const uintptr_t object = StartActor(block, node, owner, forced, life);
  if (object == 0) return;
  if (binding && !BindGroups(object, resource, mask)) {
    DestroyActor(SceneActorKind(kKind), object, 1);
    return;
  }
  // Groups are placed and the actor marked alive only when some emitter is live.
  if (AnyEmitterLive(object, kSceneEmitters3)) {
    PlaceSceneGroups1(object);
    PutEffectWord(object + kObjectAlive, 1);
  }
  LinkActor(object);
  PutEffectWord(object + kObjectHeaderWord, static_cast<uint32_t>(kScene1HeaderWord));
  // Replaces the 1.0 set by StartActor, so the alpha comes from SceneAlpha from now on.
  PutEffectWord(object + kScene1Alpha, kNoAlpha);
}

void PlaceSceneGroups1(uintptr_t object) {
  const uint32_t node = EffectWord(object + kObjectNode);
  // Without a node the groups keep their previous frames and translations.
  if (node == 0) return;
  float position[kDims] = {};
  Matrix nodeFrame{};
  HostNodeTransform(reinterpret_cast<uintptr_t>(position), node);
  HostNodeTransformB(reinterpret_cast<uintptr_t>(nodeFrame.m), node);
  const Matrix swap = AxisSwap();
  // The node frame is wrapped in the axis swap on both sides; each group's frame is then this
  // times its own turn.
  const Matrix around = Multiply(Multiply(swap, nodeFrame), swap);
  for (uint32_t g = 0; g < kGroupCount; ++g) {
    const ScenePlacement& at = kScene1Placements[g];
    const uintptr_t group = object + kSceneGroups3[g];
    const Matrix frame = Multiply(around, GroupTurn(at));
    float offset[kDims] = {at.offset[0], at.offset[1], at.offset[2], 0.0f};
    // The placement offset is first swapped as a direction (w = 0). Then w = 1 makes the node
    // frame's fourth row add its translation before the node position is added too.
    RowTimes(offset, swap, offset);
    offset[3] = 1.0f;
    RowTimes(offset, nodeFrame, offset);
    const float translation[kDims] = {position[0] + offset[0], position[1] + offset[1], position[2] + offset[2],
                                      position[3]};
    std::memcpy(reinterpret_cast<void*>(group + kGroupFrame), frame.m, sizeof frame.m);
    std::memcpy(reinterpret_cast<void*>(group + kGroupTranslation), translation, sizeof translation);
  }
}

uint32_t VESK_THISCALL UpdateSceneActor1(uintptr_t object, uintptr_t step) {
  // Re-placed every step so the groups follow the node as it moves.
  PlaceSceneGroups1(object);
  for (uint32_t emitter : kSceneEmitters3) HostEmitterUpdate(object + emitter, step);
  if (!AnyEmitterLive(object, kSceneEmitters3)) {
    PutEffectWord(object + kObjectAlive, 0);
    return 0;
  }
  const float units = EffectFloat(step);
  const float fade = EffectFloat(object + kScene1Fade);
  // A positive fade counts down by the step's units; reaching 0 or less ends the actor this step.
  if (fade > 0.0f) {
    PutEffectFloat(object + kScene1Fade, fade - units);
    if (fade - units <= 0.0f) {
      PutEffectWord(object + kObjectAlive, 0);
      return 0;
    }
  }
  PutEffectWord(object + kObjectAlive, 1);
  const float life = EffectFloat(object + kScene1Life);
  // Only a non-forced actor with life left counts down. Life 90 at 1 unit per step starts the fade
  // of kScene1FadeUnits on the 90th step.
  if (EffectWord(object + kScene1Forced) == 0 && life > 0.0f) {
    PutEffectFloat(object + kScene1Life, life - units);
    if (life - units <= 0.0f) PutEffectFloat(object + kScene1Fade, kScene1FadeUnits);
  }
  return 0;
}

uint32_t VESK_THISCALL FadeSceneActor1(uintptr_t object, uintptr_t) {
  // Starts, or restarts if already running, a full fade regardless of life.
  PutEffectFloat(object + kScene1Fade, kScene1FadeUnits);
  return 0;
}

uint32_t VESK_THISCALL RenderSceneActor1(uintptr_t object, uintptr_t argument) {
  RenderWithLocalContext(object, argument, DrawGroups);
  return 0;
}

float SceneActor1Alpha(uintptr_t object) {
  const float override = EffectFloat(object + kScene1Alpha);
  float alpha = std::isfinite(override) ? override : SceneAlpha();
  const float fade = EffectFloat(object + kScene1Fade);
  // During a fade the alpha scales linearly with what is left: fade at half of kScene1FadeUnits
  // halves it.
  if (fade >= 0.0f) alpha = alpha * fade / kScene1FadeUnits;
  return alpha;
}

}  // namespace TarnMaps::ExtraStages
