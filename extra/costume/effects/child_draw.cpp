/*
 * Changes the colour, and for spheres the alpha, that sphere and ribbon children draw with, using
 * the user's effects word, by sending the host's draw slot through wrappers. SphereWrapperClass
 * and RibbonWrapperClass each fill a private copy of a host child class whose draw slot points at
 * SphereDrawWrapper or RibbonDrawWrapper. Each wrapper reads the child and works out new values,
 * and DrawWith stores them into the child, runs the host draw, then writes the old words back. A
 * shared atomic counter numbers the sphere calls so that only a few of them write diagnostic
 * lines. A child that cannot be read goes to the host draw unchanged.
 */
#include "extra/costume/effects/child_draw.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "extra/costume/effects/effect_host_calls.h"
#include "extra/costume/effects/native_effect.h"
#include "extra/costume/glue/runtime_glue.h"

namespace vesk::extra {
namespace {

namespace Host = CostumeFxHost;

constexpr uint32_t kPercent = 100;
constexpr uint32_t kByteMask = 0xFF;
constexpr uint32_t kSphereBrightShift = 8;
constexpr uint32_t kRibbonBrightShift = 16;
constexpr uint32_t kCostumePiecesBit = 1u << 24;
constexpr uint32_t kAlphaByte = 0xFF000000;
// Each channel's shift within the ARGB word; the alpha byte at shift 24 is left out so that
// ScaleRgb keeps it.
constexpr int kChannelShifts[] = {16, 8, 0};  // R, G, B
// Byte offsets used for single-word guarded reads and stores, so the wrappers never write the
// whole child back.
constexpr uint32_t kChildColour = offsetof(EffectChild, colour);
constexpr uint32_t kChildAlpha = offsetof(EffectChild, alpha);
// snprintf cuts longer lines off at these sizes, ending them with a terminator.
constexpr size_t kPreOverrideLine = 192;
constexpr size_t kSubmissionLine = 256;

// Counts every sphere wrapper call on all threads; relaxed order is enough because it only picks
// the diagnostic calls.
std::atomic<uint32_t> g_sphereCalls{0};
// Static storage, so the copied classes stay valid for as long as children point at them.
PrivateClass g_sphereClass;
PrivateClass g_ribbonClass;

// Gives the float's bit pattern, so the alpha can go through the 32-bit guarded store; memcpy
// avoids reading a float through an integer pointer.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The child's fields exactly as they were read, before DecideSphereDraw changes anything.
void LogPreOverride(uintptr_t child, const EffectChild& c) {
  char line[kPreOverrideLine];
  std::snprintf(line, sizeof line, "Sphere pre-override instance=%p envelope=%.4f native_scale=%.4f color=%08X alpha=%.4f",
                reinterpret_cast<void*>(child), c.envelope, c.scale, c.colour, c.alpha);
  PushCostumeLog(line);
}

void LogSubmission(uintptr_t child, bool fallback, const SphereDrawValues& v) {
  // Stays 0 if the read fails, so an unreadable context prints nan for its alpha, its material and
  // the product.
  uint32_t context = 0;
  GuardedReadU32(CostumeFxAt(GameEffectSystemPtr), &context);
  const float contextAlpha = context == 0 ? NAN : Host::FloatAt(HostPointer(context) + kContextAlpha, NAN);
  const float material = context == 0 ? NAN : Host::FloatAt(HostPointer(context) + kContextMaterial, NAN);
  // The address of the routine that will actually be called, given as 32 bits for the %08X field.
  const uint32_t target = static_cast<uint32_t>(
      CostumeFxAt(fallback ? Host::GameSphereDrawFallback : Host::GameSphereDraw));
  char line[kSubmissionLine];
  std::snprintf(line, sizeof line,
                "Sphere submission instance=%p draw=%08X alpha=%.5f context_alpha=%.5f product=%.5f rgb=%08X "
                "material=%.5f",
                reinterpret_cast<void*>(child), target, v.alpha, contextAlpha, v.alpha * contextAlpha, v.colour,
                material);
  PushCostumeLog(line);
}

// Draws the child with the colour (and alpha, when given) in place for the host's draw,
// then puts what was there back.
uint32_t DrawWith(bool fallback, uintptr_t child, uintptr_t argument, uint32_t colour, const float* alpha) {
  // Both old words are read before anything is stored; if either read fails the host draw runs
  // untouched, so a child is never left half overridden. The override lasts only for the host's
  // call, and ribbons pass a null alpha so their alpha word is neither written nor restored.
  uint32_t keptColour = 0;
  uint32_t keptAlpha = 0;
  if (!GuardedReadU32(child + kChildColour, &keptColour) || !GuardedReadU32(child + kChildAlpha, &keptAlpha))
    return Host::HostSphereDraw(fallback, static_cast<uint32_t>(child), argument);
  GuardedStoreU32(child + kChildColour, colour);
  if (alpha != nullptr) GuardedStoreU32(child + kChildAlpha, Bits(*alpha));
  const uint32_t result = Host::HostSphereDraw(fallback, static_cast<uint32_t>(child), argument);
  GuardedStoreU32(child + kChildColour, keptColour);
  if (alpha != nullptr) GuardedStoreU32(child + kChildAlpha, keptAlpha);
  return result;
}

// The copy starts one word before the host class pointer, and the slot table replaces only the
// draw slot with the wrapper.
uint32_t ChildClass(PrivateClass& copy, uint32_t classOffset, const void* wrapper) {
  const ClassSlot slots[] = {{kChildDrawSlot, wrapper}};
  return PreparePrivateClass(copy, classOffset - sizeof(uint32_t), kChildClassWords, slots);
}

}  // namespace

// Byte 0, byte 1 and byte 2 of the word. For example 0x01326450 gives sphere alpha 80, sphere
// brightness 100, ribbon brightness 50, and bit 24 set, so the pieces are on.
uint32_t SphereAlphaPercent(uint32_t effectsWord) { return effectsWord & kByteMask; }
uint32_t SphereBrightPercent(uint32_t effectsWord) { return (effectsWord >> kSphereBrightShift) & kByteMask; }
uint32_t RibbonBrightPercent(uint32_t effectsWord) { return (effectsWord >> kRibbonBrightShift) & kByteMask; }

bool CostumePiecesOn(uint32_t effectsWord) { return (effectsWord & kCostumePiecesBit) != 0; }

// Integer division truncates. For example 0x80C86432 at 50 gives R 200 to 100, G 100 to 50 and B
// 50 to 25, which makes 0x80643219. The mask keeps each result in its own byte, so a product above
// 255 wraps instead of running into the next channel.
uint32_t ScaleRgb(uint32_t colour, uint32_t percent) {
  uint32_t scaled = colour & kAlphaByte;
  for (int shift : kChannelShifts) {
    const uint32_t channel = (colour >> shift) & kByteMask;
    scaled |= (channel * percent / kPercent & kByteMask) << shift;
  }
  return scaled;
}

SphereDrawValues DecideSphereDraw(float alpha, float scale, uint32_t colour, uint32_t effectsWord) {
  const bool alphaUsable = std::isfinite(alpha) && alpha >= 0.0f && alpha <= 1.0f;
  const bool scaleUsable = std::isfinite(scale) && scale >= 0.0f;
  // Unusable input returns changed false, so the wrapper calls the host draw with the child as it
  // is.
  if (!alphaUsable || !scaleUsable) return {false, alpha, colour};
  const float limit = static_cast<float>(SphereAlphaPercent(effectsWord)) / kPercent;
  // For example alpha 0.8, scale 2 and sphere alpha 50 give a limit of 0.5; since 1.6 is above it,
  // the drawn alpha is 0.25. A scale of 0 keeps the alpha and avoids dividing by zero.
  const float drawn = scale > 0.0f && limit < alpha * scale ? limit / scale : alpha;
  return {true, drawn, ScaleRgb(colour, SphereBrightPercent(effectsWord))};
}

bool SphereDiagnosticCall(uint32_t call) {
  // With 16 and 8, only calls 0 and 8 write lines.
  return call < kSphereDiagnosticCalls && call % kSphereDiagnosticEvery == 0;
}

uint32_t VESK_THISCALL SphereDrawWrapper(uintptr_t child, uintptr_t argument) {
  // When the sphere draw's start bytes differ from the supported build, the fallback routine is
  // called instead.
  const bool fallback = !Host::HostRoutineReady(Host::Routine::kSphereDraw);
  // The count goes up before the child is read, so unreadable children still take a call number.
  const bool diagnostic = SphereDiagnosticCall(g_sphereCalls.fetch_add(1, std::memory_order_relaxed));
  EffectChild c{};
  // One guarded read of all 32 bytes; on failure the host draw runs unchanged.
  if (!GuardedRead(&c, child, sizeof c)) return Host::HostSphereDraw(fallback, static_cast<uint32_t>(child), argument);
  if (diagnostic) LogPreOverride(child, c);
  const SphereDrawValues v = DecideSphereDraw(c.alpha, c.scale, c.colour, CostumeEffectsWord());
  if (!v.changed) return Host::HostSphereDraw(fallback, static_cast<uint32_t>(child), argument);
  if (diagnostic) LogSubmission(child, fallback, v);
  return DrawWith(fallback, child, argument, v.colour, &v.alpha);
}

uint32_t VESK_THISCALL RibbonDrawWrapper(uintptr_t child, uintptr_t argument) {
  uint32_t colour = 0;
  if (!GuardedReadU32(child + kChildColour, &colour))
    return Host::HostSphereDraw(false, static_cast<uint32_t>(child), argument);
  // Only the colour changes, and the regular draw routine is always the one used.
  return DrawWith(false, child, argument, ScaleRgb(colour, RibbonBrightPercent(CostumeEffectsWord())), nullptr);
}

uint32_t SphereWrapperClass() {
  // The address handed to the host comes from the first call that copies the class; it is 0 when
  // the host table cannot be read.
  return ChildClass(g_sphereClass, Host::GameSphereClass, reinterpret_cast<const void*>(&SphereDrawWrapper));
}

uint32_t RibbonWrapperClass() {
  return ChildClass(g_ribbonClass, Host::GameRibbonClass, reinterpret_cast<const void*>(&RibbonDrawWrapper));
}

#ifdef VESK_TEST_SEAMS
// Makes calls 0 and 8 write diagnostic lines again.
void ForgetSphereCallsForTests() { g_sphereCalls.store(0); }
#endif

}  // namespace vesk::extra
