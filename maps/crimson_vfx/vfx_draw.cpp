/*
 * Supplies the draw entries for the part's effect actors and the class-table copies that route
 * each render mode to one of them. BuildDrawClassCopies fills g_copies once from the host's table,
 * and DrawClassAddress gives out a copy's host address for a render mode. Bright, Colored and
 * Faded set parameters in a local draw context, then draw both handles; Plain draws both handles
 * directly; Sparks goes through the host's stock draw, sometimes after emptying handles or
 * thinning their particle lists, which are put back afterwards. Every draw entry ticks the lights
 * first and can log a detail line the first time an effect id is drawn in a mode.
 */
#include "maps/crimson_vfx/vfx_draw.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "maps/crimson_vfx/vfx_fade.h"
#include "maps/crimson_vfx/vfx_host.h"
#include "maps/crimson_vfx/vfx_lights.h"
#include "maps/crimson_vfx/vfx_log.h"
#include "maps/crimson_vfx/vfx_settings.h"
#include "maps/frame/draw_context.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::CrimsonVfx {
namespace {

constexpr uint32_t kBrightFlagEffects[] = {663, 421};
constexpr uint32_t kHandles = kActorHandleCount;
// Indexed by DrawMethod, so every logged mode stays below kRenderModes and FirstDraw accepts it.
constexpr uint32_t kLogModes[kDrawMethods] = {1, 3, 0, 4, 5};  // the render mode each method logs
constexpr size_t kLineMax = 120;

// One copy per DrawMethod, in enum order; DrawClassAddress gives out their host addresses, so they
// sit in static storage.
DrawClassCopy g_copies[kDrawMethods];
// One flag per effect id and render mode, all starting at zero; FirstDraw changes each one from 0
// to 1 only once.
std::array<std::atomic<uint8_t>, kFirstDrawIds * kRenderModes> g_firstDraws{};
const DrawLayout kRecordedLayout{};
// Points at the recorded layout, whose fields are all empty, unless the test seam swaps it.
const DrawLayout* g_layout = &kRecordedLayout;

// Handle h sits kObjectHandles bytes into the object, with handles kHandlePairBytes apart; h 0 and
// 1 are the two handles drawn.
uintptr_t HandleAt(uintptr_t object, uint32_t h) { return object + kObjectHandles + h * kHandlePairBytes; }

uint32_t EffectIdOf(uintptr_t object) {
  // While the offset is unrecorded (0), every effect id reads as 0, so none of the listed effects
  // match, and first draws log under id 0.
  const uint32_t at = g_layout->effectIdAt;
  return at == 0 ? 0 : VfxWord(object + at);
}

void PutFloat(uintptr_t address, float value) { std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value); }

void LogFirstDraw(DrawMethod method, uintptr_t object, uint32_t effectId) {
  const uint32_t mode = kLogModes[static_cast<size_t>(method)];
  // The level is checked before FirstDraw, so below the detail level no flag is used up, and a
  // later raise of the level still logs the first draw.
  if (VfxLogger().Level() < kDetailLevel || !FirstDraw(effectId, mode)) return;
  char line[kLineMax];
  std::snprintf(line, sizeof line, "CRM VFX v3 rendered event=%lu mode=%lu handles=%08lX/%08lX",
                static_cast<unsigned long>(effectId), static_cast<unsigned long>(mode),
                static_cast<unsigned long>(VfxWord(HandleAt(object, 0))),
                static_cast<unsigned long>(VfxWord(HandleAt(object, 1))));
  VfxLogDetail(line);
}

// ---- the local-context families

struct ContextDraw {
  // Carries the draw through DrawWithLocalContext's void pointer to DrawInLocalContext; effectId
  // is read once, in LocalContextDraw.
  DrawMethod method;
  uintptr_t object;
  uintptr_t argument;
  uint32_t effectId;
};

bool IsBrightFlagEffect(uint32_t effectId) {
  for (uint32_t id : kBrightFlagEffects) {
    if (id == effectId) return true;
  }
  return false;
}

// Writes the method's parameters into the local context before the handles are drawn; Sparks and
// Plain never come through here.
void SetParameters(const ContextDraw& draw, uintptr_t context) {
  switch (draw.method) {
    case DrawMethod::Bright:
      HostEffectSpawn(context);
      PutFloat(context + kBrightParameter, kBrightValue);
      // The flag bit is set only once its offset is recorded; with brightFlagsAt 0, effect 421
      // gets the float parameter but no bit.
      if (g_layout->brightFlagsAt != 0 && IsBrightFlagEffect(draw.effectId))
        *reinterpret_cast<uint8_t*>(context + g_layout->brightFlagsAt) |= kBrightFlagBit;
      return;
    case DrawMethod::Colored:
      if (g_layout->coloredAt == 0) return;
      // Four floats at coloredAt, coloredAt+4, +8 and +12; nothing is written while coloredAt is
      // unrecorded.
      for (size_t i = 0; i < std::size(kColoredValues); ++i) PutFloat(context + g_layout->coloredAt + 4 * i, kColoredValues[i]);
      return;
    case DrawMethod::Faded: {
      HostEffectSpawn(context);
      // FadeNodeOf takes the address kActorObject bytes below the drawn object; when no node is
      // found (0), the lookup is skipped.
      const uintptr_t node = FadeNodeOf(draw.object - kActorObject);
      if (node != 0) HostFadeLookup(context, node);
      return;
    }
    default:
      return;
  }
}

void DrawBothHandles(uintptr_t object, uintptr_t argument) {
  for (uint32_t h = 0; h < kHandles; ++h) HostHandleDraw(HandleAt(object, h), argument);
}

void DrawInLocalContext(LocalDrawContext& local, void* data) {
  const ContextDraw& draw = *static_cast<const ContextDraw*>(data);
  SetParameters(draw, local.address);
  DrawBothHandles(draw.object, draw.argument);
}

// Always returns 0; the first draw is logged only when DrawWithLocalContext reports that it ran
// the callback.
uint32_t LocalContextDraw(DrawMethod method, uintptr_t object, uintptr_t argument) {
  VfxLightTick();
  ContextDraw draw{method, object, argument, EffectIdOf(object)};
  if (DrawWithLocalContext(VfxHostBase(), DrawInLocalContext, &draw)) LogFirstDraw(method, object, draw.effectId);
  return 0;
}

// ---- the spark family: the host's stock draw over what the settings leave of the actor

// A handle as the stock draw meets it, put back after the draw on every exit.
struct SavedHandles {
  uintptr_t object;
  // Per handle, the handle word and the pair word as they were before any change.
  uint32_t words[kHandles][2];
};

void SaveHandles(uintptr_t object, SavedHandles* saved) {
  saved->object = object;
  for (uint32_t h = 0; h < kHandles; ++h) {
    saved->words[h][0] = VfxWord(HandleAt(object, h) + kHandleWord);
    saved->words[h][1] = VfxWord(HandleAt(object, h) + kHandlePair);
  }
}

// Takes a void pointer so it can serve as InvokeRestoring's restoring step; it is handed a
// StockPass and reads its leading SavedHandles.
void RestoreHandles(void* context) {
  const SavedHandles& saved = *static_cast<const SavedHandles*>(context);
  for (uint32_t h = 0; h < kHandles; ++h) {
    VfxPutWord(HandleAt(saved.object, h) + kHandleWord, saved.words[h][0]);
    VfxPutWord(HandleAt(saved.object, h) + kHandlePair, saved.words[h][1]);
  }
}

struct StockPass {
  // Must stay the first member, since RestoreHandles reads the StockPass pointer as a
  // SavedHandles.
  SavedHandles saved;
  uintptr_t argument;
  uint32_t answer;
};

void StockDrawPass(void* context) {
  StockPass& pass = *static_cast<StockPass*>(context);
  pass.answer = HostStockDraw(pass.saved.object, pass.argument);
}

// The stock draw with the handles as they are now set, the saved ones put back after.
uint32_t StockDrawRestoring(StockPass& pass) {
  // StockDrawPass runs the draw and RestoreHandles puts the saved words back; both receive the
  // same pass.
  vesk::InvokeRestoring(StockDrawPass, RestoreHandles, &pass);
  return pass.answer;
}

// A set bit in mask keeps that handle and a clear bit empties it for this draw. For example, mask
// 1 keeps the first handle and empties the second, and mask 2 does the opposite.
uint32_t DrawKeepingHandles(uintptr_t object, uintptr_t argument, int mask) {
  StockPass pass{{}, argument, 0};
  SaveHandles(object, &pass.saved);
  // The host's empty handle word, the value an emptied handle holds, with its pair word set to 0.
  const uint32_t empty = static_cast<uint32_t>(VfxHostAt(GameEmptyHandle));
  for (uint32_t h = 0; h < kHandles; ++h) {
    if ((mask & (1 << h)) != 0) continue;
    VfxPutWord(HandleAt(object, h) + kHandleWord, empty);
    VfxPutWord(HandleAt(object, h) + kHandlePair, 0);
  }
  return StockDrawRestoring(pass);
}

// The walk's particles: the render thread draws, one draw at a time; a draw that finds
// the buffer taken draws normally.
SparkParticle g_walk[kSparkWalkMax];
// Set while one draw fills and plans from g_walk; a second draw that finds it set skips the
// budget.
std::atomic_flag g_walkBusy = ATOMIC_FLAG_INIT;

// Matches the host's link layout of three 4-byte words, so link i of a copy array sits 12 bytes
// after link i-1.
struct CopyLink {
  uint32_t next;
  uint32_t back;
  uint32_t particle;
};

// The handle's particle list walked into g_walk; false when it does not end within
// kSparkWalkMax links.
bool WalkParticles(uintptr_t handle, size_t* count) {
  // A particle counts as standard when entry kParticleKindEntry of its class table holds this
  // address.
  const uintptr_t standard = VfxHostAt(GameStandardParticleDraw);
  *count = 0;
  for (uint32_t link = VfxWord(handle + kHandlePair); link != 0; link = VfxWord(vesk::HostPointer(link) + kLinkNext)) {
    // Reached with links still left: the walk gives up, and the caller draws the whole list.
    if (*count == kSparkWalkMax) return false;
    const uint32_t particle = VfxWord(vesk::HostPointer(link) + kLinkParticle);
    // A link with no particle, or a particle with no table, is recorded as not standard, so the
    // plan always keeps it.
    const uint32_t table = particle == 0 ? 0 : VfxWord(vesk::HostPointer(particle));
    const bool isStandard = table != 0 && VfxWord(vesk::HostPointer(table) + 4 * kParticleKindEntry) == standard;
    g_walk[(*count)++] = {link, isStandard};
  }
  return true;
}

// Points the handle at the copy list of the particles the budget keeps; the handle
// stays as it was when the whole list is drawn.
void ThinHandle(uintptr_t handle, uint32_t budget, CopyLink (&links)[kSparkCopyMax]) {
  size_t count = 0;
  const bool ended = WalkParticles(handle, &count);
  uintptr_t kept[kSparkCopyMax];
  size_t copied = 0;
  // When there is no plan (list too long, or the standard particles fit the budget), the handle is
  // left untouched.
  if (!PlanSparkDraw(std::span<const SparkParticle>(g_walk, count), ended, budget, kept, &copied)) return;
  uint32_t first = 0;
  // The host address of the first copy; if it cannot be had, the handle is left as it was.
  if (copied > 0 && !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&links[0]), &first)) return;
  for (size_t i = 0; i < copied; ++i) {
    // Chains the copies by host address: with the first at F, link 0 points to F+12, link 1 to
    // F+24, and the last link ends the list with 0.
    const uint32_t next = i + 1 < copied ? first + static_cast<uint32_t>((i + 1) * sizeof(CopyLink)) : 0;
    links[i] = {next, 0, VfxWord(kept[i] + kLinkParticle)};
  }
  // Until RestoreHandles runs, the handle's pair leads to the copies in the caller's links.
  VfxPutWord(handle + kHandlePair, first);
}

uint32_t DrawWithinBudget(uintptr_t object, uintptr_t argument, uint32_t budget) {
  // Another draw is using g_walk, so this one draws every particle through the stock draw.
  if (g_walkBusy.test_and_set()) return HostStockDraw(object, argument);
  StockPass pass{{}, argument, 0};
  SaveHandles(object, &pass.saved);
  // Kept on this frame so the thinned lists stay valid through the stock draw below.
  CopyLink links[kHandles][kSparkCopyMax];
  for (uint32_t h = 0; h < kHandles; ++h) ThinHandle(HandleAt(object, h), budget, links[h]);
  // g_walk is no longer needed once the copies are linked, so the flag is cleared before the slow
  // draw.
  g_walkBusy.clear();
  return StockDrawRestoring(pass);
}

uint32_t SparkDraw(uintptr_t object, uintptr_t argument) {
  const uint32_t effectId = EffectIdOf(object);
  LogFirstDraw(DrawMethod::Sparks, object, effectId);
  // Only the two spark effects use the budget or the mask; a budget in range takes precedence, and
  // the mask is read only when there is none.
  if (effectId == kSparkEffectA || effectId == kSparkEffectB) {
    const int budget = VfxInt(VfxKey::Sparks_DrawBudget);
    if (SparkBudgetActive(budget)) return DrawWithinBudget(object, argument, static_cast<uint32_t>(budget));
    const int mask = VfxInt(VfxKey::Sparks_RenderMask);
    // A mask of 3 or more keeps both handles and falls through to the plain stock draw.
    if (mask < kAllHandles) return DrawKeepingHandles(object, argument, mask);
  }
  const int32_t billboard = g_layout->billboardHandle;
  // The headlight effect drops its billboard handle unless billboards are switched on; with
  // billboardHandle 1 the mask is 3 & ~2 = 1, which keeps only the first handle.
  if (effectId == kHeadlightEffect && billboard != kNoHandle &&
      !VfxSwitch(VfxKey::Generic_HeadlightBillboards))
    return DrawKeepingHandles(object, argument, kAllHandles & ~(1 << billboard));
  return HostStockDraw(object, argument);
}

}  // namespace

DrawMethod DrawMethodFor(uint32_t renderMode) {
  switch (renderMode) {
    case 1:
    case 2:
      return DrawMethod::Bright;
    case 3:
      return DrawMethod::Colored;
    case 4:
      return DrawMethod::Plain;
    case 5:
      return DrawMethod::Faded;
    default:
      return DrawMethod::Sparks;
  }
}

uint32_t VESK_THISCALL VfxDrawBright(uintptr_t actor, uintptr_t argument) {
  return LocalContextDraw(DrawMethod::Bright, actor, argument);
}
uint32_t VESK_THISCALL VfxDrawColored(uintptr_t actor, uintptr_t argument) {
  return LocalContextDraw(DrawMethod::Colored, actor, argument);
}
uint32_t VESK_THISCALL VfxDrawFaded(uintptr_t actor, uintptr_t argument) {
  return LocalContextDraw(DrawMethod::Faded, actor, argument);
}
uint32_t VESK_THISCALL VfxDrawPlain(uintptr_t actor, uintptr_t argument) {
  VfxLightTick();
  // With no host draw context, the plain draw neither draws nor logs.
  if (VfxWord(VfxHostAt(GameDrawContextPtr)) == 0) return 0;
  LogFirstDraw(DrawMethod::Plain, actor, EffectIdOf(actor));
  DrawBothHandles(actor, argument);
  return 0;
}
uint32_t VESK_THISCALL VfxDrawSparks(uintptr_t actor, uintptr_t argument) {
  VfxLightTick();
  return SparkDraw(actor, argument);
}

#ifdef VESK_TEST_SEAMS
void SetDrawLayoutForTest(const DrawLayout* layout) { g_layout = layout != nullptr ? layout : &kRecordedLayout; }
#endif

bool BuildDrawClassCopies(uintptr_t hostBase) {
  // In DrawMethod order, so g_copies[m] receives method m's draw.
  constexpr DrawEntry kMethods[kDrawMethods] = {&VfxDrawBright, &VfxDrawColored, &VfxDrawSparks, &VfxDrawPlain,
                                                &VfxDrawFaded};
  DrawClassCopy host{};
  // The host's class table is read once; each copy starts from it, so the five copies differ only
  // in the draw entry.
  if (!ReadHostBytes(hostBase + GameEffectActorVtbl, host.entries, sizeof host.entries)) return false;
  for (size_t i = 0; i < kDrawMethods; ++i) {
    g_copies[i] = host;
    // An entry whose address does not fit the host's 4 bytes stops the build, with the copies
    // before it already written.
    if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(kMethods[i]), &g_copies[i].entries[kDrawEntry])) return false;
  }
  return true;
}

bool PlanSparkDraw(std::span<const SparkParticle> particles, bool endedProperly, uint32_t budget,
                   uintptr_t (&copy)[kSparkCopyMax], size_t* copied) {
  *copied = 0;
  // A budget of 0 is refused here because the step below divides by it.
  if (!endedProperly || particles.size() > kSparkWalkMax || budget == 0) return false;
  uint32_t standard = 0;
  for (const SparkParticle& particle : particles) standard += particle.standard ? 1 : 0;
  // For example, 200 standard particles under a budget of 256 plan nothing, and the list is drawn
  // normally.
  if (standard <= budget) return false;
  // The step is the rounded-up ratio: 1000 standard particles under a budget of 300 give a step of
  // 4, so the standard ones seen 0th, 4th, 8th and so on are kept, 250 in all, plus every particle
  // of other kinds.
  const uint32_t step = (standard + budget - 1) / budget;
  uint32_t seen = 0;
  for (const SparkParticle& particle : particles) {
    const bool keep = !particle.standard || seen++ % step == 0;
    if (!keep) continue;
    // Stops at kSparkCopyMax kept entries; the rest of the list is then not drawn.
    if (*copied == kSparkCopyMax) break;
    copy[(*copied)++] = particle.node;
  }
  return true;
}

uint32_t DrawClassAddress(uint32_t renderMode) {
  uint32_t address = 0;
  // Stays 0 when the copy's address does not fit in 4 bytes.
  vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&g_copies[static_cast<size_t>(DrawMethodFor(renderMode))]), &address);
  return address;
}

bool FirstDraw(uint32_t effectId, uint32_t renderMode) {
  if (effectId >= kFirstDrawIds || renderMode >= kRenderModes) return false;
  uint8_t expected = 0;
  // The flat index is effectId * 6 + mode; for example, effect 363 in mode 0 sits at 2178.
  // compare_exchange_strong lets only one of several concurrent callers see 0 and get true.
  return g_firstDraws[effectId * kRenderModes + renderMode].compare_exchange_strong(expected, 1);
}

}  // namespace TarnMaps::CrimsonVfx
