/*
 * Builds the particle actors for TITAN and AZUCHI1 breaks and for TITAN hits. SpawnBreakEffects
 * reads the node's place and, by stage and switches, asks BuildGroup for each group. BuildGroup
 * resolves a resource element, begins an actor, expands a run-length constructor list into host
 * addresses, binds them, and then links or releases the actor through FinishActor. Hit actors keep
 * a kind word, their model and a float timer. UpdateHitEffect advances that timer and emits the
 * kind-3 rows once, raised in height. The seven kinds share zero-initialised class tables that the
 * accessors return by reference.
 */
#include "maps/extra_stages/effects/break_effects.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "maps/extra_stages/installer/install_state.h"

namespace TarnMaps::ExtraStages {
namespace {

using FindNamedFn = uint32_t(VESK_CDECL*)(uintptr_t model, uintptr_t entry, uintptr_t name);

// Module constructors only the break effects bind (host offsets); what each builds is the host's.
constexpr uint32_t kModule42430 = 0x42430;
// These offsets, like the Game* ones, become addresses only through vesk::PreferredFromOffset in
// Expand and Bind.
constexpr uint32_t kModule44860 = 0x44860;
constexpr uint32_t kModule42590 = 0x42590;
constexpr uint32_t kModule8AAC0 = 0x8AAC0;
constexpr uint32_t kModule63C70 = 0x63C70;

// Passed as the last argument of every BindBankElements call.
constexpr uint32_t kEverything = ~0u;
constexpr uint32_t kLogBytes = 160;
// Variants are 0, 1 and 2 (the wagon). ByVariant treats any value other than 0 and 1 like 2.
constexpr uint32_t kVariantWagon = 2;
constexpr uint32_t kVariantOne = 1;
constexpr uint32_t kHitLightMode = 1;
// Only kind 2 starts its timer at kHitTimerStart. Every other kind stores kHitTimerOff (-1), which
// UpdateHitEffect reads as off.
constexpr uint32_t kHitTimedKind = 2;
constexpr uint32_t kHitLateKind = 3;
// Kinds 2 and up resolve HitSparksB; kinds 0 and 1 resolve HitSparksA.
constexpr uint32_t kHitSparksBFrom = 2;
constexpr float kHitTimerStart = 0.0f;
constexpr float kHitTimerOff = -1.0f;
// Once the timer reaches 5, the kind-3 rows are emitted 8 units higher.
constexpr float kHitLateAfter = 5.0f;
constexpr float kHitLateRise = 8.0f;
constexpr uint32_t kHeight = 2;  // the third position coordinate

// A constructor list: runs of one constructor, in order.
struct Run {
  // times consecutive copies of constructor.
  uint32_t times;
  uint32_t constructor;
};
struct ConstructorList {
  // The module class offset that Bind turns into an address, plus the runs that expand in order.
  uint32_t moduleClass;
  std::span<const Run> runs;
};

// ---- the constructor lists of the break groups, one per line of the host's lists

constexpr Run kTitanTexture0[] = {{3, GameModule42380}, {1, kModule42430}, {2, GameModule42380}, {3, kModule42430}};
// Expands to 1+3+1+3+2+1+2+2+3+1+3+1 = 23 constructors. kTitanTexture0 gives 3+1+2+3 = 9.
constexpr Run kTitanTexture1[] = {{1, kModule42430}, {3, GameModule42380}, {1, kModule42430}, {3, GameModule42380},
                                  {2, kModule44860}, {1, kModule42430}, {2, GameModule42380}, {2, kModule42430},
                                  {3, GameModule42380}, {1, kModule42430}, {3, GameModule42380}, {1, kModule42430}};
// 1+3+1+4+2+1+1+2+2+3+1+3+1 = 25 constructors.
constexpr Run kTitanTexture2[] = {{1, kModule42430}, {3, GameModule42380}, {1, kModule42430}, {4, GameModule42380},
                                  {2, kModule44860}, {1, kModule42430}, {1, kModule44860}, {2, GameModule42380},
                                  {2, kModule42430}, {3, GameModule42380}, {1, kModule42430}, {3, GameModule42380},
                                  {1, kModule42430}};
// Part 1 binds five constructors for variant 0 and four for any other.
constexpr Run kTitanTexturePart1Variant0[] = {{5, GameModule42380}};
constexpr Run kTitanTexturePart1[] = {{4, GameModule42380}};
// The three additional lists expand to 16, 34 (455) and 7 (457) constructors, chosen by
// ListByVariant.
constexpr Run kTitanAdditional0[] = {{2, GameModule42650}, {2, GameModule424E0}, {1, GameModule42650},
                                      {11, GameModule424E0}};
constexpr Run kTitanAdditional1[] = {{3, GameModule42650}, {2, GameModule424E0}, {1, GameModule42650},
                                      {28, GameModule424E0}};
constexpr Run kTitanAdditional2[] = {{3, GameModule42650}, {2, GameModule424E0}, {1, GameModule42650},
                                      {1, GameModule424E0}};
// Chosen by part: part 0 takes this list, any other part the next.
constexpr Run kTitanSinglePart0[] = {{1, kModule8AAC0}};
constexpr Run kTitanSinglePart1[] = {{1, kModule42590}};
constexpr Run kTitanTrail[] = {{1, kModule63C70}};
// AZUCHI1 texture uses ten constructors, or six for the wagon variant.
constexpr Run kAzuchi1Texture[] = {{10, GameModule42380}};
constexpr Run kAzuchi1TextureLarge[] = {{6, GameModule42380}};
constexpr Run kAzuchi1Additional0[] = {{11, GameModule424E0}};
constexpr Run kAzuchi1Additional1[] = {{16, GameModule424E0}};
constexpr Run kAzuchi1Additional2[] = {{9, GameModule42650}};

// Indexed through ListByVariant: 0, 1, or 2 for any other variant.
constexpr ConstructorList kTitanTextureLists[] = {
    {GameTextureModules, kTitanTexture0}, {GameTextureModules, kTitanTexture1}, {GameTextureModules, kTitanTexture2}};
constexpr ConstructorList kTitanTexturePart1Lists[] = {{GameTextureModules, kTitanTexturePart1Variant0},
                                                       {GameTextureModules, kTitanTexturePart1}};
constexpr ConstructorList kTitanAdditionalLists[] = {{GameAdditionalModules, kTitanAdditional0},
                                                     {GameAdditionalModules, kTitanAdditional1},
                                                     {GameAdditionalModules, kTitanAdditional2}};
constexpr ConstructorList kTitanSingleLists[] = {{GameAdditionalModules, kTitanSinglePart0},
                                                 {GameAdditionalModules, kTitanSinglePart1}};
// Bound at the trail's own element in SpawnTitanTrail.
constexpr ConstructorList kTitanTrailList = {GameTextureModules, kTitanTrail};
// Index 1 only for the wagon variant.
constexpr ConstructorList kAzuchi1TextureLists[] = {{GameTextureModules, kAzuchi1Texture},
                                                    {GameTextureModules, kAzuchi1TextureLarge}};
constexpr ConstructorList kAzuchi1AdditionalLists[] = {{GameAdditionalModules, kAzuchi1Additional0},
                                                       {GameAdditionalModules, kAzuchi1Additional1},
                                                       {GameAdditionalModules, kAzuchi1Additional2}};

// ---- the hit module rows: {kind, element, list}

struct HitRow {
  uint32_t kind;
  uint32_t element;
  ConstructorList list;
};
constexpr Run kHitRow0[] = {{3, GameModule42380}};
constexpr Run kHitRow1[] = {{15, GameModule424E0}};
constexpr Run kHitRow2[] = {{3, GameModule42380}};
constexpr Run kHitRow3[] = {{33, GameModule424E0}};
constexpr Run kHitRow4[] = {{2, GameModule42380}, {1, kModule42430}, {2, GameModule42380},
                            {1, kModule42430}, {2, GameModule42380}, {1, kModule42430}};
constexpr Run kHitRow5[] = {{3, GameModule42650}, {1, GameModule424E0}, {1, GameModule42650}};
constexpr Run kHitRow6[] = {{1, kModule42590}};
constexpr Run kHitRow7[] = {{3, GameModule42380}, {1, kModule42430}, {2, GameModule42380}, {3, kModule42430}};
constexpr Run kHitRow8[] = {{2, GameModule42650}, {1, GameModule424E0}, {1, GameModule42650}};
constexpr Run kHitRow9[] = {{1, kModule42590}};
// EmitHitModules binds every row whose kind matches and whose module class's bit is set in the
// actor's kind word. For example, kind 2 with both bits set binds element 0 for textures, then
// elements 0 and 1 for additional modules. The kind-3 rows are the ones the late emission uses.
constexpr HitRow kHitRows[] = {
    {0, 0, {GameTextureModules, kHitRow0}},    {0, 0, {GameAdditionalModules, kHitRow1}},
    {1, 1, {GameTextureModules, kHitRow2}},    {1, 1, {GameAdditionalModules, kHitRow3}},
    {2, 0, {GameTextureModules, kHitRow4}},    {2, 0, {GameAdditionalModules, kHitRow5}},
    {2, 1, {GameAdditionalModules, kHitRow6}}, {3, 2, {GameTextureModules, kHitRow7}},
    {3, 2, {GameAdditionalModules, kHitRow8}}, {3, 3, {GameAdditionalModules, kHitRow9}},
};

// The trail's sixteen words and its resource names (the host's, 33 bytes each).
constexpr uint32_t kTrailFixedWords[kTrailWordCount] = {
    0x00050000, 0, 0x00050000, std::bit_cast<uint32_t>(2.0f), 2, 2, std::bit_cast<uint32_t>(0.008f), 0x00FFFFFF,
    std::bit_cast<uint32_t>(0.9f), 0, 3, 3, 0, 1, 3, 0};
// The names are passed to the host as a pointer word plus kTrailNameLength.
constexpr char kTrailExplosionName[] = "EFF_aot_explosion_z0_trail_hinoko";
constexpr char kTrailWagonName[] = "EFF_aot_wagon_exp_z0_trail_hinoko";
constexpr uint32_t kTrailNameLength = 33;
// Each name must be exactly 33 characters, the length that travels with it.
static_assert(sizeof kTrailExplosionName - 1 == kTrailNameLength && sizeof kTrailWagonName - 1 == kTrailNameLength);

// ---- the kinds

constexpr uint32_t kFirstGroupEmitters[2] = {kBreakFirstEmitters[0], kBreakSecondEmitters[0]};
// Hit actors differ from break actors only in the update slot, which is UpdateHitEffect.
constexpr ClassSlots kHitSlots = {DestroyBreakActor, UpdateHitEffect, RenderBreakActor, StopBreakActor};
// Only the third slot is given.
constexpr ClassSlots kTrailSlots = {nullptr, nullptr, ForwardEffectSlot, nullptr};

EffectClassTable g_titanTexture = {}, g_titanAdditional = {}, g_titanSingle = {}, g_azuchi1Texture = {},
                 g_azuchi1Additional = {}, g_titanTrail = {}, g_hit = {};
const ActorKind kTitanTextureKind = {&g_titanTexture, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
const ActorKind kTitanAdditionalKind = {&g_titanAdditional, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
const ActorKind kTitanSingleKind = {&g_titanSingle, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
const ActorKind kAzuchi1TextureKind = {&g_azuchi1Texture, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
const ActorKind kAzuchi1AdditionalKind = {&g_azuchi1Additional, kBreakOwner, kBreakEmitters, kBreakSecondEmitters,
                                          {}};
const ActorKind kHitKind = {&g_hit, kBreakOwner, kBreakEmitters, kBreakSecondEmitters, {}};
// The trail uses its own owner and emitter offsets and sets the final field to true.
const ActorKind kTrailKind = {&g_titanTrail, kTrailOwner, kTrailEmitters, kTrailSecondEmitter, {}, 0, 0, {}, {},
                              true};
const ActorKind* const kAllKinds[] = {&kTitanTextureKind,      &kTitanAdditionalKind, &kTitanSingleKind,
                                      &kAzuchi1TextureKind,    &kAzuchi1AdditionalKind, &kTrailKind,
                                      &kHitKind};

// Where a break sits: its model, node, owner, position and transform.
struct Place {
  uint32_t model;
  uintptr_t node;
  uintptr_t owner;
  // These are references into the caller's arrays, such as the NodePlace in SpawnBreakEffects, so
  // a Place must not outlive them.
  const float (&position)[4];
  const float (&transform)[16];
};

// One group: the kind, the resource, the element and the constructors, the variant word.
struct Group {
  const ActorKind* kind;
  EffectKey key;
  uint32_t element;
  const ConstructorList* list;
  // Stored at kBreakVariant before binding. Texture groups add the part shifted by
  // kTexturePartShift.
  uint32_t variantWord;
};

// The constructors of a list as the host addresses the binder takes; 0 when it would
// not fit.
uint32_t Expand(const ConstructorList& list, std::array<uint32_t, kMaxBankElements>& out) {
  // Returns 0 when the runs would exceed kMaxBankElements. The test is written as times > max -
  // count so the sum cannot overflow. For example, kTitanTexture0 fills nine entries: three of
  // 42380, one of 42430, two of 42380 and three of 42430.
  uint32_t count = 0;
  for (const Run& run : list.runs) {
    if (run.times > kMaxBankElements - count) return 0;
    for (uint32_t i = 0; i < run.times; ++i) out[count++] = vesk::PreferredFromOffset(run.constructor);
  }
  return count;
}

bool Bind(const SpawnParameters& parameters, const EffectResource& resource, uint32_t element,
          const ConstructorList& list) {
  // The array is zero-filled, and only the first count entries come from the list.
  std::array<uint32_t, kMaxBankElements> constructors{};
  const uint32_t count = Expand(list, constructors);
  const EffectRecord record = EffectReference(resource, element);
  return BindBankElements(reinterpret_cast<uintptr_t>(&parameters), &record,
                          vesk::PreferredFromOffset(list.moduleClass), constructors.data(), count, kEverything);
}

// The common group build: linked (the object) or released at once (0).
uintptr_t BuildGroup(const Place& at, const Group& group) {
  // ResolveEffect is asked with element + 1, while Bind uses element itself.
  if (at.node == 0 || at.owner == 0) return 0;
  EffectResource resource{};
  if (!ResolveEffect(at.model, group.key, group.element + 1, false, &resource)) return 0;
  // The variant word goes in before binding. The spawn parameters point at the object's first
  // emitter. FinishActor decides from the bind result and whether any first emitter of either
  // group is live, and the object is returned only when it reports success.
  const uintptr_t object = BeginActor(*group.kind, kBreakSlots, kBreakGroupBytes, at.node, kBreakClassCode, at.owner);
  if (object == 0) return 0;
  PutEffectWord(object + kBreakVariant, group.variantWord);
  const SpawnParameters parameters = MakeSpawnParameters(at.position, at.transform, resource,
                                                         static_cast<uint32_t>(object + kBreakFirstEmitters[0]));
  const bool bound = Bind(parameters, resource, group.element, *group.list);
  return FinishActor(*group.kind, object, bound, AnyEmitterLive(object, kFirstGroupEmitters)) ? object : 0;
}

EffectKey TitanKey(uint32_t variant) { return variant == kVariantWagon ? EffectKey::TitanWagon : EffectKey::TitanExplosion; }
EffectKey Azuchi1Key(uint32_t variant) { return variant == kVariantWagon ? EffectKey::Azuchi1Large : EffectKey::Azuchi1Small; }
// 0 picks zero, 1 picks one, and anything else picks other.
uint32_t ByVariant(uint32_t variant, uint32_t zero, uint32_t one, uint32_t other) {
  return variant == 0 ? zero : variant == kVariantOne ? one : other;
}
const ConstructorList& ListByVariant(const ConstructorList (&lists)[3], uint32_t variant) {
  return lists[ByVariant(variant, 0, 1, 2)];
}

uintptr_t SpawnTitanAdditionalGroup(const Place& at, uint32_t variant) {
  // The element is 2 for variant 1 and 0 otherwise.
  return BuildGroup(at, {&kTitanAdditionalKind, TitanKey(variant), ByVariant(variant, 0, 2, 0),
                         &ListByVariant(kTitanAdditionalLists, variant), variant});
}

// The TITAN trail: its named resource required, released through the host's own slot 0
// when it does not link.
bool SpawnTitanTrail(const Place& at, uint32_t variant) {
  // The element is 8, 9 or 4 by variant. Resolving the resource, finding the host word for the
  // name and finding the named trail must all succeed before any actor is begun.
  const uint32_t element = ByVariant(variant, 8, 9, 4);
  EffectResource resource{};
  if (!ResolveEffect(at.model, TitanKey(variant), element + 1, false, &resource)) return false;
  const char* name = variant == kVariantWagon ? kTrailWagonName : kTrailExplosionName;
  // The name's host word and its length, passed to GameEffectFindNamed by address. A zero word
  // means the name is unavailable.
  const uint32_t nameWords[2] = {EffectHostWord(name), kTrailNameLength};
  if (nameWords[0] == 0) return false;
  const uint32_t trail = HostAt<FindNamedFn>(GameEffectFindNamed)(resource.model, resource.entry,
                                                                  reinterpret_cast<uintptr_t>(nameWords));
  if (trail == 0) return false;
  const uintptr_t object = BeginActor(kTrailKind, kTrailSlots, kTrailBytes, at.node, kBreakClassCode, at.owner);
  if (object == 0) return false;
  PutEffectWord(object + kTrailResource, trail);
  std::memcpy(reinterpret_cast<void*>(object + kTrailWords), kTrailFixedWords, sizeof kTrailFixedWords);
  PutEffectWord(object + kTrailZero, 0);
  PutEffectWord(object + kTrailVariant, variant);
  const SpawnParameters parameters = MakeSpawnParameters(at.position, at.transform, resource,
                                                         static_cast<uint32_t>(object + kTrailEmitters[0]));
  // The && means the emitters are checked only after a successful bind.
  const bool live = Bind(parameters, resource, element, kTitanTrailList) && AnyEmitterLive(object, kTrailEmitters);
  PutEffectWord(object + kObjectAlive, live ? 1 : 0);
  if (live) {
    LinkActor(object);
    return true;
  }
  // A trail that did not link goes through the host's slot 0 and its link is freed.
  HostEffectSlot0(object, 0);
  HostGameFree(LinkOf(object));
  return false;
}

struct Tally {
  // attempted adds the tries each call declares, and created adds one per success. For TITAN
  // variant 1 with both switches on, attempted is 1+3+0+0+1+1+1 = 7 and created is at most 7.
  uint32_t created = 0;
  uint32_t attempted = 0;
  void Count(uint32_t tries, bool made) {
    attempted += tries;
    created += made ? 1 : 0;
  }
};

// The order is texture part 0, the additional group and both single modules, texture part 1, the
// trail, then the light. The light needs a non-zero variant and gets mode variant - 1.
void SpawnTitanEffects(const Place& at, uint32_t variant, Tally& tally) {
  const bool texture = GimmickSwitch(EsKey::Gimmicks_TITAN_TextureEffects);
  const bool additional = GimmickSwitch(EsKey::Gimmicks_TITAN_AdditionalEffects);
  if (texture) {
    tally.Count(1, SpawnTitanTextureGroup(at.model, at.node, at.position, at.transform, at.owner, variant, 0) != 0);
  }
  if (additional) {
    tally.Count(3, SpawnTitanAdditionalGroup(at, variant) != 0);
    tally.Count(0, SpawnTitanSingleModule(at.model, at.node, at.position, at.transform, at.owner, variant, 0) != 0);
    tally.Count(0, SpawnTitanSingleModule(at.model, at.node, at.position, at.transform, at.owner, variant, 1) != 0);
  }
  if (texture) {
    tally.Count(1, SpawnTitanTextureGroup(at.model, at.node, at.position, at.transform, at.owner, variant, 1) != 0);
  }
  if (!additional) return;
  tally.Count(1, SpawnTitanTrail(at, variant));
  if (variant != 0) tally.Count(1, SpawnLightActor(at.node, at.position, at.owner, variant - 1, nullptr) != 0);
}

void SpawnAzuchi1Effects(const Place& at, uint32_t variant, Tally& tally) {
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI1_TextureEffects)) {
    const ConstructorList& list = kAzuchi1TextureLists[variant == kVariantWagon ? 1 : 0];
    // The element is 0, 2 for variant 1, and 0 for the others. Additional modules use 1, 3 and 0.
    tally.Count(1, BuildGroup(at, {&kAzuchi1TextureKind, Azuchi1Key(variant), ByVariant(variant, 0, 2, 0), &list,
                                   variant}) != 0);
  }
  if (GimmickSwitch(EsKey::Gimmicks_AZUCHI1_AdditionalEffects)) {
    tally.Count(1, BuildGroup(at, {&kAzuchi1AdditionalKind, Azuchi1Key(variant), ByVariant(variant, 1, 3, 0),
                                   &ListByVariant(kAzuchi1AdditionalLists, variant), variant}) != 0);
  }
}

float Timer(uintptr_t object) {
  float timer = 0.0f;
  // The timer is a float at kHitTimer, copied bytewise so no alignment is needed.
  std::memcpy(&timer, reinterpret_cast<const void*>(object + kHitTimer), sizeof timer);
  return timer;
}
void PutTimer(uintptr_t object, float timer) {
  std::memcpy(reinterpret_cast<void*>(object + kHitTimer), &timer, sizeof timer);
}

}  // namespace

// These return the mutable class tables the kinds point at.
EffectClassTable& TitanTextureClass() { return g_titanTexture; }
EffectClassTable& TitanAdditionalClass() { return g_titanAdditional; }
EffectClassTable& TitanSingleModuleClass() { return g_titanSingle; }
EffectClassTable& Azuchi1TextureClass() { return g_azuchi1Texture; }
EffectClassTable& Azuchi1AdditionalClass() { return g_azuchi1Additional; }
EffectClassTable& TitanTrailClass() { return g_titanTrail; }
EffectClassTable& HitEffectClass() { return g_hit; }

std::span<const ActorKind* const> BreakEffectKinds() { return kAllKinds; }

uintptr_t SpawnTitanTextureGroup(uint32_t model, uintptr_t node, const float (&position)[4],
                                 const float (&transform)[16], uintptr_t owner, uint32_t variant, uint8_t part) {
  const ConstructorList& list =
      part == 0 ? ListByVariant(kTitanTextureLists, variant) : kTitanTexturePart1Lists[variant == 0 ? 0 : 1];
  // For example, variant 1 part 1 gives element 3, and variant 0 part 1 gives element 1.
  const uint32_t element = part + (variant == kVariantOne ? 2 : 0);
  const Place at = {model, node, owner, position, transform};
  return BuildGroup(at, {&kTitanTextureKind, TitanKey(variant), element, &list,
                         variant + (static_cast<uint32_t>(part) << kTexturePartShift)});
}

uintptr_t SpawnTitanSingleModule(uint32_t model, uintptr_t node, const float (&position)[4],
                                 const float (&transform)[16], uintptr_t owner, uint32_t variant, uint8_t part) {
  // For example, variant 1 part 1 gives 6|1 = 7, and variant 2 part 0 gives 2.
  const uint32_t element = ByVariant(variant, 4, 6, 2) | part;
  const Place at = {model, node, owner, position, transform};
  return BuildGroup(at, {&kTitanSingleKind, TitanKey(variant), element, &kTitanSingleLists[part == 0 ? 0 : 1],
                         variant});
}

// Returns early on a null owner or node, or when both of the stage's switches are off. A missing
// effect model is logged. The node's place is read once and shared by every group. The log line is
// cut at 160 bytes by snprintf.
void SpawnBreakEffects(uintptr_t owner, uintptr_t node, uint32_t variant, uint8_t titan) {
  if (owner == 0 || node == 0) return;
  const EsKey texture = titan != 0 ? EsKey::Gimmicks_TITAN_TextureEffects : EsKey::Gimmicks_AZUCHI1_TextureEffects;
  const EsKey additional =
      titan != 0 ? EsKey::Gimmicks_TITAN_AdditionalEffects : EsKey::Gimmicks_AZUCHI1_AdditionalEffects;
  if (!GimmickSwitch(texture) && !GimmickSwitch(additional)) return;
  const char* stage = titan != 0 ? "TITAN" : "AZUCHI1";
  const uint32_t model = EffectModel(node, owner);
  if (model == 0) {
    EsLog(titan != 0 ? "TITAN textures: effect bank unavailable." : "AZUCHI1 textures: effect bank unavailable.");
    return;
  }
  NodePlace place;
  ReadNodePlace(node, place);
  const Place at = {model, node, owner, place.position, place.transform};
  Tally tally;
  if (titan != 0) {
    SpawnTitanEffects(at, variant, tally);
  } else {
    SpawnAzuchi1Effects(at, variant, tally);
  }
  char line[kLogBytes];
  std::snprintf(line, sizeof line, "%s break effects variant %u: %u/%u actor groups created.", stage,
                static_cast<unsigned>(variant), static_cast<unsigned>(tally.created),
                static_cast<unsigned>(tally.attempted));
  EsLog(line);
}

// Always uses the TITAN switches, whatever the stage.
void SpawnHitEffect(uintptr_t owner, uintptr_t node, uint32_t kind) {
  if (node == 0) return;
  const bool texture = GimmickSwitch(EsKey::Gimmicks_TITAN_TextureEffects);
  const bool additional = GimmickSwitch(EsKey::Gimmicks_TITAN_AdditionalEffects);
  if (!texture && !additional) return;
  const uint32_t model = EffectModel(node, owner);
  if (model == 0) return;
  NodePlace place;
  ReadNodePlace(node, place);
  const uintptr_t object = BeginActor(kHitKind, kHitSlots, kHitEffectBytes, node, kBreakClassCode, owner);
  if (object != 0) {
    // The low bits hold kind & kHitKindMask. The switch bits record the settings at spawn, and
    // later emissions obey those bits rather than the live switches.
    const uint32_t word = (kind & kHitKindMask) | (texture ? kHitTextureBit : 0) | (additional ? kHitAdditionalBit : 0);
    PutEffectWord(object + kHitKindWord, word);
    PutEffectWord(object + kHitModel, model);
    PutTimer(object, kind == kHitTimedKind ? kHitTimerStart : kHitTimerOff);
    const bool emitted = EmitHitModules(object, kind, place.position, place.transform);
    FinishActor(kHitKind, object, emitted, AnyEmitterLive(object, kFirstGroupEmitters));
  }
  // Runs for kind 2 with additional effects even when BeginActor returned 0.
  if (kind == kHitTimedKind && additional) SpawnLightActor(node, place.position, owner, kHitLightMode, nullptr);
}

// A matching row whose element is at or beyond resource.count fails the whole call at once and
// leaves earlier rows bound. Bind is evaluated before && result, so a failed bind does not stop
// later rows.
bool EmitHitModules(uintptr_t object, uint32_t kind, const float (&position)[4], const float (&transform)[16]) {
  const EffectKey key = kind >= kHitSparksBFrom ? EffectKey::HitSparksB : EffectKey::HitSparksA;
  EffectResource resource{};
  if (!ResolveEffect(EffectWord(object + kHitModel), key, 0, true, &resource)) return false;
  const SpawnParameters parameters =
      MakeSpawnParameters(position, transform, resource, static_cast<uint32_t>(object + kBreakFirstEmitters[0]));
  const uint32_t word = EffectWord(object + kHitKindWord);
  bool result = true;
  for (const HitRow& row : kHitRows) {
    if (row.kind != kind) continue;
    const uint32_t bit = row.list.moduleClass == GameTextureModules ? kHitTextureBit : kHitAdditionalBit;
    if ((word & bit) == 0) continue;
    if (row.element >= resource.count) return false;
    result = Bind(parameters, resource, row.element, row.list) && result;
  }
  return result;
}

uint32_t VESK_THISCALL UpdateHitEffect(uintptr_t object, uintptr_t step) {
  const float timer = Timer(object);
  // A negative timer means off, and step points at the frame length as a float. With a step of 1.0
  // from 0, the fifth update reaches 5.0, sets the timer off so the late emission happens only
  // once, and emits from the node raised by 8.
  if (timer >= 0.0f && step != 0) {
    float frame = 0.0f;
    std::memcpy(&frame, reinterpret_cast<const void*>(step), sizeof frame);
    PutTimer(object, timer + frame);
    const uint32_t node = EffectWord(object + kObjectNode);
    if (timer + frame >= kHitLateAfter) {
      PutTimer(object, kHitTimerOff);
      if (node != 0) {
        NodePlace place;
        ReadNodePlace(vesk::HostPointer(node), place);
        place.position[kHeight] += kHitLateRise;
        EmitHitModules(object, kHitLateKind, place.position, place.transform);
      }
    }
  }
  // Always forwarded, whether or not the timer ran.
  return UpdateBreakActor(object, step);
}

}  // namespace TarnMaps::ExtraStages
