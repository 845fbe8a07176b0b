#include "maps/crimson_vfx/vfx_draw.h"

#include <array>
#include <atomic>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/crimson_vfx/vfx_lights.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::CrimsonVfx {
namespace {

DrawClassCopy g_copies[kDrawMethods];
std::array<std::atomic<uint8_t>, kFirstDrawIds * kRenderModes> g_firstDraws{};
uintptr_t g_hostBase = 0;

// Every method advances the impact lights, then draws through the host's stock draw of
// the effect actor: the context parameters of each family are the effect builder's to
// give the actor.
uint32_t StockDraw(uintptr_t actor, uintptr_t argument) {
  VfxLightTick();
  using Draw = uint32_t(VESK_THISCALL*)(uintptr_t, uintptr_t);
  return vesk::HostFunction<Draw>(g_hostBase + GameEffectDraw)(actor, argument);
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

uint32_t VESK_THISCALL VfxDrawBright(uintptr_t actor, uintptr_t argument) { return StockDraw(actor, argument); }
uint32_t VESK_THISCALL VfxDrawColored(uintptr_t actor, uintptr_t argument) { return StockDraw(actor, argument); }
uint32_t VESK_THISCALL VfxDrawSparks(uintptr_t actor, uintptr_t argument) { return StockDraw(actor, argument); }
uint32_t VESK_THISCALL VfxDrawPlain(uintptr_t actor, uintptr_t argument) { return StockDraw(actor, argument); }
uint32_t VESK_THISCALL VfxDrawFaded(uintptr_t actor, uintptr_t argument) { return StockDraw(actor, argument); }

bool BuildDrawClassCopies(uintptr_t hostBase) {
  constexpr DrawEntry kMethods[kDrawMethods] = {&VfxDrawBright, &VfxDrawColored, &VfxDrawSparks, &VfxDrawPlain,
                                                &VfxDrawFaded};
  DrawClassCopy host{};
  if (!ReadHostBytes(hostBase + GameEffectActorVtbl, host.entries, sizeof host.entries)) return false;
  g_hostBase = hostBase;
  for (size_t i = 0; i < kDrawMethods; ++i) {
    g_copies[i] = host;
    if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(kMethods[i]), &g_copies[i].entries[kDrawEntry])) return false;
  }
  return true;
}

bool PlanSparkDraw(std::span<const SparkParticle> particles, bool endedProperly, uint32_t budget,
                   uintptr_t (&copy)[kSparkCopyMax], size_t* copied) {
  *copied = 0;
  if (!endedProperly || particles.size() > kSparkWalkMax || budget == 0) return false;
  uint32_t standard = 0;
  for (const SparkParticle& particle : particles) standard += particle.standard ? 1 : 0;
  if (standard <= budget) return false;
  const uint32_t step = (standard + budget - 1) / budget;
  uint32_t seen = 0;
  for (const SparkParticle& particle : particles) {
    const bool keep = !particle.standard || seen++ % step == 0;
    if (!keep) continue;
    if (*copied == kSparkCopyMax) break;
    copy[(*copied)++] = particle.node;
  }
  return true;
}

uint32_t DrawClassAddress(uint32_t renderMode) {
  uint32_t address = 0;
  vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&g_copies[static_cast<size_t>(DrawMethodFor(renderMode))]), &address);
  return address;
}

bool FirstDraw(uint32_t effectId, uint32_t renderMode) {
  if (effectId >= kFirstDrawIds || renderMode >= kRenderModes) return false;
  uint8_t expected = 0;
  return g_firstDraws[effectId * kRenderModes + renderMode].compare_exchange_strong(expected, 1);
}

}  // namespace TarnMaps::CrimsonVfx
