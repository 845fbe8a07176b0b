/*
 * Spawns blossom-petal bursts as host effect actors. SpawnPetals runs at most once per period for
 * a host; it counts that host's live blossoms in the host actor list and, while under the
 * configured maximum, bursts at up to two nodes and at configured spots copied from node A's
 * place. BlossomBurst resolves the blossom effect for the node's model, begins an actor of the
 * blossom kind, spawns the element with parameters tied to the actor's first emitter, marks it
 * alive and links it. g_petals holds the last host, the last time and the burst count.
 * DestroyBlossoms ends a host's blossoms and clears the timer.
 */
#include "maps/extra_stages/azuchi2/petals.h"

#include <algorithm>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"

namespace TarnMaps::ExtraStages {
namespace {

using ElementSpawnFn = void(VESK_CDECL*)(uintptr_t parameters, uintptr_t reference, uintptr_t zero, uintptr_t four);

// Passed as the last argument of GameElementSpawn, after a 0.
constexpr uint32_t kSpawnMode = 4;
// NodeBurst logs bursts 1 to 4, then every 100th (100, 200 and so on).
constexpr uint32_t kBurstLogFirst = 4, kBurstLogEvery = 100;
// Positions in the 16-float matrix where a spot's x and z are written, alongside position[0] and
// position[2].
constexpr uint32_t kTranslationX = 12, kTranslationZ = 14;

EffectClassTable g_blossomClass = {};
const ActorKind kBlossomKind = {&g_blossomClass, kBlossomOwner, kBlossomEmitters, {}, {}};
// Ending a blossom is its slot 0 alone, then the link freed.
const ActorKind kBlossomEnding = {&g_blossomClass, kBlossomOwner, {}, {}, {}, 0, 0, {}, {}, true};
constexpr ClassSlots kBlossomSlots = {nullptr, nullptr, ForwardEffectSlot, nullptr};

struct PetalClock {
  uintptr_t lastHost = 0;
  DWORD lastTime = 0;
  uint32_t bursts = 0;
  DWORD (*clock)() = nullptr;
};
PetalClock g_petals;

// The test clock, when set, replaces GetTickCount.
DWORD Now() { return g_petals.clock != nullptr ? g_petals.clock() : GetTickCount(); }
// Until its destroy slot is non-zero, LivePetals counts 0, the maximum check is skipped, and
// DestroyBlossoms ends nothing.
bool BlossomClassExists() { return g_blossomClass.slots[kSlotDestroy] != 0; }

struct BurstPlace {
  uintptr_t node = 0;
  uint32_t model = 0;
  float position[4] = {};
  float matrix[16] = {};
};

// A burst node: bound, with a model, and where it stands.
bool PlaceAt(uintptr_t host, uintptr_t node, BurstPlace* place) {
  place->node = node;
  if (place->node == 0) return false;
  place->model = EffectModel(place->node, host);
  if (place->model == 0) return false;
  // The position read gets room for a whole matrix: only its first four floats are used.
  float read[16] = {};
  // The read buffer has room for a whole matrix, but only its first four floats become the
  // position.
  HostNodeTransform(reinterpret_cast<uintptr_t>(read), place->node);
  std::copy(read, read + 4, place->position);
  HostNodeTransformB(reinterpret_cast<uintptr_t>(place->matrix), place->node);
  return true;
}
bool PlaceOf(uintptr_t host, int32_t number, BurstPlace* place) {
  return number >= 0 && PlaceAt(host, NodeAt(host, static_cast<uint32_t>(number)), place);
}

void NodeBurst(uintptr_t host, int32_t number, const BurstPlace& place, uint32_t alive) {
  const uintptr_t actor = BlossomBurst(place.model, place.node, place.position, place.matrix, host);
  const uint32_t burst = ++g_petals.bursts;
  // Every burst increments the counter, but only those passing the log schedule reach EsLogf.
  if (burst > kBurstLogFirst && burst % kBurstLogEvery != 0) return;
  EsLogf("AZUCHI2 petals #%u node %d actor %p state %lu vivants %u pos %.2f %.2f %.2f", burst, number,
         reinterpret_cast<void*>(actor), static_cast<unsigned long>(actor != 0 ? EffectWord(actor + kObjectAlive) : 0),
         alive, place.position[0], place.position[1], place.position[2]);
}

}  // namespace

uintptr_t BlossomBurst(uint32_t model, uintptr_t node, const float (&position)[4], const float (&matrix)[16],
                       uintptr_t host) {
  EffectResource resource;
  // Returns 0 without beginning an actor when the blossom effect cannot be resolved for this
  // model.
  if (!ResolveEffect(model, EffectKey::Blossom, 1, false, &resource)) return 0;
  const uintptr_t object = BeginActor(kBlossomKind, kBlossomSlots, kBlossomBytes, node, kBlossomClassCode, host);
  if (object == 0) return 0;
  const SpawnParameters parameters =
      MakeSpawnParameters(position, matrix, resource, static_cast<uint32_t>(object + kBlossomEmitters[0]));
  const EffectRecord reference = EffectReference(resource, 0);
  HostAt<ElementSpawnFn>(GameElementSpawn)(reinterpret_cast<uintptr_t>(&parameters),
                                           reinterpret_cast<uintptr_t>(&reference), 0, kSpawnMode);
  // Alive is 1 only if an emitter is live right after the spawn.
  PutEffectWord(object + kObjectAlive, AnyEmitterLive(object, kBlossomEmitters) ? 1 : 0);
  LinkActor(object);
  return object;
}

uintptr_t BlossomContactBurst(uintptr_t host, uintptr_t node) {
  BurstPlace place;
  if (!GimmickSwitch(EsKey::Gimmicks_AZUCHI2_Blossoms) || !PlaceAt(host, node, &place)) return 0;
  return BlossomBurst(place.model, place.node, place.position, place.matrix, host);
}

uint32_t LivePetals(uintptr_t host) {
  if (!BlossomClassExists()) return 0;
  const uint32_t table = EffectHostWord(&g_blossomClass);
  uint32_t alive = 0;
  // Walks the host actor list until a zero link, counting objects of the blossom class that are
  // owned by this host and marked alive.
  for (uint32_t link = EffectWord(EffectHostAt(GameActorList)); link != 0;) {
    const uintptr_t at = vesk::HostPointer(link);
    const uintptr_t object = vesk::HostPointer(EffectWord(at + kLinkObject));
    if (object != 0 && EffectWord(object + kObjectClass) == table &&
        EffectWord(object + kBlossomOwner) == static_cast<uint32_t>(host) && EffectWord(object + kObjectAlive) != 0) {
      ++alive;
    }
    link = EffectWord(at + kLinkNext);
  }
  return alive;
}

void SpawnPetals(uintptr_t host) {
  if (host == 0 || !GimmickSwitch(EsKey::Gimmicks_AZUCHI2_AmbientPetals)) return;
  const DWORD now = Now();
  // The configured period is floored at kPetalPeriodMin, so 0 or a negative value uses the
  // minimum.
  const DWORD period = static_cast<DWORD>(std::max<int32_t>(EsIniInt(EsKey::Gimmicks_AZUCHI2_PetalPeriod),
                                                            static_cast<int32_t>(kPetalPeriodMin)));
  // The unsigned DWORD subtraction stays correct across the tick-count wrap. A different host
  // skips the wait.
  if (g_petals.lastHost == host && now - g_petals.lastTime < period) return;
  const uint32_t alive = LivePetals(host);
  // The time is stored before the maximum check, so a full count still waits a whole period before
  // counting again.
  g_petals.lastHost = host, g_petals.lastTime = now;
  if (BlossomClassExists() && static_cast<int64_t>(alive) >= EsIniInt(EsKey::Gimmicks_AZUCHI2_PetalMax)) return;
  const int32_t nodeA = EsIniInt(EsKey::Gimmicks_AZUCHI2_PetalNodeA);
  BurstPlace a, b;
  const bool aUsable = PlaceOf(host, nodeA, &a);
  if (aUsable) NodeBurst(host, nodeA, a, alive);
  const int32_t nodeB = EsIniInt(EsKey::Gimmicks_AZUCHI2_PetalNodeB);
  // Node B bursts even when node A is unusable, but the spots below need A.
  if (PlaceOf(host, nodeB, &b)) NodeBurst(host, nodeB, b, alive);
  if (!aUsable) return;
  // Clamped to 0 through kPetalSpotsMax, so kPetalSpots is indexed only inside that range.
  const int32_t spots = std::clamp<int32_t>(EsIniInt(EsKey::Gimmicks_AZUCHI2_PetalSpots), 0, kPetalSpotsMax);
  for (int32_t i = 0; i < spots; ++i) {
    // Each spot keeps A's node and model; only x and z move, in both the position and the matrix.
    // These bursts bypass the burst counter.
    BurstPlace spot = a;
    spot.position[0] = spot.matrix[kTranslationX] = kPetalSpots[i][0];
    spot.position[2] = spot.matrix[kTranslationZ] = kPetalSpots[i][1];
    BlossomBurst(spot.model, spot.node, spot.position, spot.matrix, host);
  }
}

void DestroyBlossoms(uintptr_t host) {
  if (BlossomClassExists()) EndActors(kBlossomEnding, host, ActorEnding::DestroyInPlace);
  // Clearing lastHost lets the next SpawnPetals for this host burst without waiting out the
  // period.
  if (g_petals.lastHost == host) g_petals.lastHost = 0;
}

#ifdef VESK_TEST_SEAMS
// Resets host, time and burst count, and installs the clock; passing nullptr restores
// GetTickCount.
void SetPetalClockForTest(DWORD (*clock)()) { g_petals = {0, 0, 0, clock}; }
#endif

}  // namespace TarnMaps::ExtraStages
