/*
 * Builds, stops and relights the FIREWORKS flame actors on a host's nodes. Row flames are two
 * actors, kinds A and B; a brazier flame is one actor. Each actor is begun with BeginActor, given
 * an effect resource resolved from the node's model, bound to host constructors per variant, and
 * finished with FinishActor, which is told whether any emitter is live. Relighting plays a cue
 * when fireworks console audio is active, stops variants 0 to 2 by walking the host's actor list,
 * and spawns variants 1 and 2 again. Steady braziers are prewarmed a random number of emitter
 * steps.
 */
#include "maps/extra_stages/effects/fireworks_flames.h"

#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "maps/extra_stages/installer/install_state.h"

namespace TarnMaps::ExtraStages {
namespace {

using RandomFn = float(VESK_THISCALL*)(uintptr_t generator);

// Module constructors only the flames bind (host offsets); what each builds is the host's.
constexpr uint32_t kM8AA10 = 0x8AA10;
constexpr uint32_t kM174090 = 0x174090;
// All bits set; passed as the last argument of every BindBankElements call here.
constexpr uint32_t kEverything = ~0u;

// The first actor's constructors per variant (the definition must hold as many
// elements), then the second's.
constexpr uint32_t kRowA0[] = {kM8AA10, GameModule42380, GameModule42380, GameModule42380, GameModule42380};
// Variant 1's ten entries, so ten bank elements are bound into the first actor for a relit or
// burst flame.
constexpr uint32_t kRowA1[] = {GameModule42380, GameModule42380, kM8AA10, kPositionOneConstructor, GameModule42380,
                               GameModule42380, GameModule42380, GameModule42380, kM8AA10, kPositionOneConstructor};
constexpr uint32_t kRowA2[] = {kM8AA10, kM174090};
// Indexed by the variant in effect, 0 to 2, since a burst is built as 1; the chosen list's size
// becomes the constructor count.
constexpr std::span<const uint32_t> kRowA[] = {kRowA0, kRowA1, kRowA2};
constexpr uint32_t kRowB0[] = {GameModule42650};
constexpr uint32_t kRowB1[] = {GameModule424E0, GameModule42650, GameModule424E0, GameModule424E0, GameModule424E0};
// Only two lists, because SpawnRowFlame builds the second actor only for v 0 or 1, never for
// embers.
constexpr std::span<const uint32_t> kRowB[] = {kRowB0, kRowB1};

// The brazier's bindings: {element of the definition, modules, first emitter}.
struct BrazierPass {
  // Index of the definition's element passed to EffectReference; it must stay below the element
  // count resolved for that brazier.
  uint32_t element;
  // How many of the constructors the binder uses for this pass.
  uint32_t modules;
  // Byte offset inside the actor of the emitter that the spawn parameters point at.
  uint32_t emitter;
};
// Steady brazier: one pass, seven modules from element 0 into the first emitter.
constexpr BrazierPass kSteadyPasses[] = {{0, 7, kBreakFirstEmitters[0]}};
// Broken brazier: ten modules from element 1 into the first emitter, then three from element 3
// into the emitter at kBreakFirstEmitters[2].
constexpr BrazierPass kBrokenPasses[] = {{1, 10, kBreakFirstEmitters[0]}, {3, 3, kBreakFirstEmitters[2]}};
// Element counts asked of ResolveEffect for the steady and broken brazier definitions.
constexpr uint32_t kSteadyElements = 3;
constexpr uint32_t kBrokenElements = 4;

// Light mode given to SpawnLightActor for a burst; it selects the row-flame entry of the light
// modes.
constexpr uint32_t kRowFlameLightMode = 2;
constexpr uint32_t kCueRelight = 0x40120011;
constexpr uint32_t kMaxVariant = kRowFlameBurst;
// The first emitter of each pair, checked after binding to decide whether a row flame is alive.
constexpr uint32_t kFirstPair[2] = {kBreakFirstEmitters[0], kBreakSecondEmitters[0]};
constexpr uint32_t kMatrixFloats = 16;
// Stepping by five through sixteen floats touches indices 0, 5, 10 and 15, the diagonal of a 4x4
// matrix.
constexpr uint32_t kIdentityStep = 5;
// Makes floor(10 r) run from 0 to 9 for r in [0, 1).
constexpr float kPrewarmScale = 10.0f;

// One prewarm step of the host's emitters: {frame 1.0, 0, 1}.
struct StepRecord {
  float frame;
  uint32_t zero;
  uint32_t one;
};

// The two row-flame classes differ only in the render slot, which draws slot A or slot B modules.
constexpr ClassSlots kRowSlotsA = {DestroyBreakActor, UpdateBreakActor, RowFlameRenderA, StopBreakActor};
constexpr ClassSlots kRowSlotsB = {DestroyBreakActor, UpdateBreakActor, RowFlameRenderB, StopBreakActor};

// Zero-initialised; StopFlames returns 0 for a kind while its destroy slot is still zero.
EffectClassTable g_rowA = {}, g_rowB = {}, g_brazier = {};
const ActorKind kRowKindA = {&g_rowA, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
const ActorKind kRowKindB = {&g_rowB, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
const ActorKind kBrazierKind = {&g_brazier, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};

uint32_t Preferred(uint32_t offset) { return vesk::PreferredFromOffset(offset); }

void Identity(float* matrix) {
  // Sets only the diagonal; every caller passes a zero-filled array, so the other entries stay 0.
  for (uint32_t i = 0; i < kMatrixFloats; i += kIdentityStep) matrix[i] = 1.0f;
}

// The host constructors as the binder takes them; count of them.
template <size_t N>
std::array<uint32_t, N> PreferredList(std::span<const uint32_t> offsets) {
  // Zero-filled, so entries past offsets.size() stay 0.
  std::array<uint32_t, N> out{};
  // Stops at N, so a longer list contributes only its first N entries.
  for (size_t i = 0; i < offsets.size() && i < N; ++i) out[i] = Preferred(offsets[i]);
  return out;
}

bool BindList(const SpawnParameters& parameters, const EffectRecord& reference, uint32_t table,
              std::span<const uint32_t> constructors) {
  const auto handlers = PreferredList<kMaxBankElements>(constructors);
  // The spawn parameters are passed by address; the count is the span's own size.
  return BindBankElements(reinterpret_cast<uintptr_t>(&parameters), &reference, Preferred(table), handlers.data(),
                          static_cast<uint32_t>(constructors.size()), kEverything);
}

// One row-flame actor: the flame key's element v, the constructors into the first
// emitter; linked with the variant argument when its first pair holds modules.
void BuildRowFlame(const ActorKind& kind, const ClassSlots& slots, uint32_t model, uintptr_t node, uintptr_t host,
                   const NodePlace& place, uint32_t v, uint32_t variant, uint32_t table,
                   std::span<const uint32_t> constructors) {
  EffectResource resource{};
  // Element v + 1 of the flame key; for example, v = 1 resolves element 2. No actor is begun if
  // resolution fails.
  if (!ResolveEffect(model, EffectKey::FireworksFlame, v + 1, false, &resource)) return;
  const uintptr_t object = BeginActor(kind, slots, kRowFlameBlockBytes, node, kRowFlameClassCode, host);
  if (object == 0) return;
  // Records the variant the actor was built as; it is replaced by the requested variant only if
  // the actor comes alive.
  PutEffectWord(object + kFlameVariant, v);
  // Identity transform and a w = 1 origin, which ActorSpacePosition reads when the render slots
  // place modules.
  float transform[kMatrixFloats] = {};
  Identity(transform);
  const float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  std::memcpy(reinterpret_cast<void*>(object + kRowFlameTransform), transform, sizeof transform);
  std::memcpy(reinterpret_cast<void*>(object + kRowFlamePosition), position, sizeof position);
  // The spawn target is the first emitter of the first pair, passed as a 32-bit address.
  const SpawnParameters parameters = MakeSpawnParameters(place.position, place.transform, resource,
                                                         static_cast<uint32_t>(object + kBreakFirstEmitters[0]));
  // Whether the binding took is judged from the emitter check that follows.
  BindList(parameters, EffectReference(resource, v), table, constructors);
  const bool alive = AnyEmitterLive(object, kFirstPair);
  // A burst was built as v = 1, so a live burst actor is tagged 3 and StopRowFlames(..., 3) finds
  // it; a dead one keeps 1.
  if (alive) PutEffectWord(object + kFlameVariant, variant);
  // The actor is finished even when nothing is live; alive is passed as its state.
  FinishActor(kind, object, true, alive);
}

// Stops, with StopBreakActor's releases, every actor of the kind owned by host on node
// that `also` accepts.
template <typename Accept>
uint32_t StopFlames(const ActorKind& kind, uintptr_t host, uintptr_t node, Accept also) {
  // Returns 0 without walking the list while the kind's destroy slot is zero.
  if (kind.table->slots[kSlotDestroy] == 0) return 0;
  // Objects are matched by the host address of the class table stored at kObjectClass.
  const uint32_t table = EffectHostWord(kind.table);
  uint32_t stopped = 0;
  // Walks the host's global actor list through next links until a zero link.
  for (uint32_t link = EffectWord(EffectHostAt(GameActorList)); link != 0;
       link = EffectWord(vesk::HostPointer(link) + kLinkNext)) {
    const uintptr_t object = vesk::HostPointer(EffectWord(vesk::HostPointer(link) + kLinkObject));
    // A null object, or a mismatch in class, owner host, node or the caller's predicate, skips the
    // entry.
    if (object == 0 || EffectWord(object + kObjectClass) != table ||
        EffectWord(object + kBreakOwner) != static_cast<uint32_t>(host) ||
        EffectWord(object + kObjectNode) != static_cast<uint32_t>(node) || !also(object)) {
      continue;
    }
    // Each match is stopped and counted once.
    StopBreakActor(object, 0);
    ++stopped;
  }
  return stopped;
}

}  // namespace

EffectClassTable& RowFlameClassA() { return g_rowA; }
EffectClassTable& RowFlameClassB() { return g_rowB; }
EffectClassTable& BrazierFlameClass() { return g_brazier; }
const ActorKind& RowFlameKindA() { return kRowKindA; }
const ActorKind& RowFlameKindB() { return kRowKindB; }
const ActorKind& BrazierFlameKind() { return kBrazierKind; }

bool FireworksAudioActive(uint32_t host) {
  return GimmickSwitch(EsKey::Gimmicks_Console_Audio) && ConsoleChainActive(host, AudioProfile::Fireworks);
}

void SpawnRowFlame(uintptr_t host, uint32_t index, uint32_t variant) {
  // Accepts indices 0 to 11 and variants 0 to 3, where 3 is a burst.
  if (index >= kRowFlames || variant > kMaxVariant) return;
  // Row flame i sits on node 40 + i.
  const uintptr_t node = NodeAt(host, kRowFlameFirstNode + index);
  if (node == 0) return;
  const uint32_t model = EffectModel(node, host);
  if (model == 0) return;
  NodePlace place;
  ReadNodePlace(node, place);
  uint32_t v = variant;
  if (variant == kRowFlameBurst) {
    // Twenty floats. Identity sets the 4x4 part at 0, 5, 10 and 15; row 4, the translation
    // LightFollowMatrix adds, stays zero.
    float matrix[kLightMatrixBytes / sizeof(float)] = {};
    Identity(matrix);
    SpawnLightActor(node, place.position, host, kRowFlameLightMode, matrix);
    // After the light, a burst's flames are built exactly like a relit flame.
    v = kRowFlameRelit;
  }
  // The first actor always uses the texture modules table and kRowA[v].
  BuildRowFlame(kRowKindA, kRowSlotsA, model, node, host, place, v, variant, GameTextureModules, kRowA[v]);
  // Embers get no second actor; v <= 1 keeps kRowB[v] within its two lists.
  if (variant != kRowFlameEmbers && v <= kRowFlameRelit) {
    BuildRowFlame(kRowKindB, kRowSlotsB, model, node, host, place, v, variant, GameAdditionalModules, kRowB[v]);
  }
}

uint32_t BrazierPrewarmSteps(float r) {
  constexpr uint32_t kFewest = 2;
  if (!(r >= 0.0f && r < 1.0f)) return kFewest;
  // Example: r = 0.37 gives floor(3.7) = 3, so 2 * 3 + 2 = 8 steps, and r = 0.99 gives 20. NaN or
  // an out-of-range r fails the test and gives 2.
  return 2 * static_cast<uint32_t>(std::floor(kPrewarmScale * r)) + kFewest;
}

uint8_t SpawnBrazierFlame(uintptr_t host, uint32_t nodeIndex, uint32_t variant) {
  // Only variants 0 (steady) and 1 (broken) are built.
  if (variant > kBrazierBroken) return 0;
  const uintptr_t node = NodeAt(host, nodeIndex);
  if (node == 0) return 0;
  const uint32_t model = EffectModel(node, host);
  if (model == 0) return 0;
  NodePlace place;
  ReadNodePlace(node, place);
  // Drawn before the effect is resolved, so the host generator advances even when the spawn then
  // fails.
  const float r = HostAt<RandomFn>(GameRngCallA)(EffectHostAt(GameRngB));
  const uint32_t steps = BrazierPrewarmSteps(r);
  EffectResource resource{};
  const bool steady = variant == kBrazierSteady;
  // Steady definitions are resolved with three elements, broken ones with four.
  if (!ResolveEffect(model, EffectKey::FireworksBrazier, steady ? kSteadyElements : kBrokenElements, false,
                     &resource)) {
    return 0;
  }
  const uintptr_t object =
      BeginActor(kBrazierKind, kBreakSlots, kBrazierFlameBlockBytes, node, kBrazierFlameClassCode, host);
  if (object == 0) return 0;
  const auto variantByte = static_cast<uint8_t>(variant);
  // Only one byte is written at kFlameVariant, unlike the row flames' full word.
  std::memcpy(reinterpret_cast<void*>(object + kFlameVariant), &variantByte, sizeof variantByte);
  // Steady runs one pass and broken runs two, each into its own emitter.
  for (const BrazierPass& pass : steady ? std::span<const BrazierPass>(kSteadyPasses) : kBrokenPasses) {
    const SpawnParameters parameters =
        MakeSpawnParameters(place.position, place.transform, resource, static_cast<uint32_t>(object + pass.emitter));
    std::array<uint32_t, kMaxBankElements> constructors{};
    // Every slot holds the same constructor; pass.modules decides how many are used.
    constructors.fill(Preferred(GameModule42380));
    const EffectRecord reference = EffectReference(resource, pass.element);
    BindBankElements(reinterpret_cast<uintptr_t>(&parameters), &reference, Preferred(GameTextureModules),
                     constructors.data(), pass.modules, kEverything);
  }
  bool alive = AnyEmitterLive(object, kBreakEmitters);
  if (steady) {
    const StepRecord step = {1.0f, 0, 1};
    // Each step updates every break emitter with the same step record and rechecks liveness, so
    // alive reflects the last step.
    for (uint32_t i = 0; i < steps; ++i) {
      for (uint32_t emitter : kBreakEmitters) HostEmitterUpdate(object + emitter, reinterpret_cast<uintptr_t>(&step));
      alive = AnyEmitterLive(object, kBreakEmitters);
    }
  }
  // 1 when FinishActor linked the actor, else 0.
  return FinishActor(kBrazierKind, object, true, alive) ? 1 : 0;
}

void RelightRowFlame(uintptr_t host, uint32_t index) {
  if (index >= kRowFlames) return;
  const uintptr_t node = NodeAt(host, kRowFlameFirstNode + index);
  // The cue needs a node and active fireworks audio; the stops and spawns below run either way.
  if (node != 0 && FireworksAudioActive(static_cast<uint32_t>(host))) {
    NodePlace place;
    ReadNodePlace(node, place);
    // The node's position is handed to the host by address.
    PlayNodeSoundAt(kCueRelight, node, EffectHostWord(place.position), 0, 0);
  }
  // A variant 3 actor is not among these stops.
  for (uint32_t variant : {kRowFlameSteady, kRowFlameRelit, kRowFlameEmbers}) StopRowFlames(host, node, variant);
  SpawnRowFlame(host, index, kRowFlameRelit);
  // Rebuilt as relit, then embers; each spawn re-reads the node and its model.
  SpawnRowFlame(host, index, kRowFlameEmbers);
}

uint32_t StopRowFlames(uintptr_t host, uintptr_t node, uint32_t variant) {
  // Compares the full word at kFlameVariant, so only actors whose recorded variant equals the
  // argument are stopped.
  const auto withVariant = [variant](uintptr_t object) { return EffectWord(object + kFlameVariant) == variant; };
  return StopFlames(kRowKindA, host, node, withVariant) + StopFlames(kRowKindB, host, node, withVariant);
}

uint32_t StopBrazierFlames(uintptr_t host, uintptr_t node) {
  // Brazier flames are not filtered by variant.
  return StopFlames(kBrazierKind, host, node, [](uintptr_t) { return true; });
}

void PickNearestRowFlame(FireworksEffectsRow& row, const float* hit, const float (&positions)[kRowFlames][3]) {
  if (hit == nullptr) return;
  const auto finite = [](const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
  };
  const auto squared = [hit](const float* q) {
    const float dx = q[0] - hit[0], dy = q[1] - hit[1], dz = q[2] - hit[2];
    return dx * dx + dy * dy + dz * dz;
  };
  // A non-finite coordinate in the hit, or in any position below, abandons the pick and leaves
  // toggle and index unchanged.
  if (!finite(hit)) return;
  int32_t best = 0;
  float bestDistance = 0.0f;
  for (uint32_t i = 0; i < kRowFlames; ++i) {
    if (!finite(positions[i])) return;
    const float distance = squared(positions[i]);
    // i == 0 seeds the best, and the strict less keeps the lower index on ties; distances 4, 1, 1
    // pick index 1.
    if (i == 0 || distance < bestDistance) {
      best = static_cast<int32_t>(i);
      bestDistance = distance;
    }
  }
  row.toggle ^= 1;
  row.toggleIndex = best;
}

void ActorSpacePosition(const float* p, const float* transform, const float* actorPosition, float* out) {
  constexpr uint32_t kRow = 4;
  float result[4];
  for (uint32_t c = 0; c < 3; ++c) {
    // Output c sums p[r] times transform[4r + c] over rows 0 to 2, plus the actor position.
    // Example: identity transform and P = (1, 2, 3, 0) move p = (0, 0, 5, 1) to (1, 2, 8, 1).
    result[c] = p[0] * transform[c] + p[1] * transform[kRow + c] + p[2] * transform[2 * kRow + c] + actorPosition[c];
  }
  result[3] = p[3] + actorPosition[3];
  // Writing through a local result lets out alias p.
  std::memcpy(out, result, sizeof result);
}

}  // namespace TarnMaps::ExtraStages
