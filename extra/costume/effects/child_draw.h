// The Schoolgirl effect's children as they draw: the spheres take the user's alpha and
// brightness, the ribbons the user's brightness. Each child that gets a wrapper is
// given a private copy of its host class whose draw slot is the wrapper; the wrapper
// changes the child's colour (and the sphere's alpha) for the host's own draw and puts
// them back after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::extra {

// A sphere or ribbon child (only the fields used here).
struct EffectChild {
  uint32_t classTable;
  uint32_t unknown04[3];
  float scale;     // the host's own scale of the sphere
  float envelope;  // where it stands in its life
  uint32_t colour;  // ARGB
  float alpha;
};
static_assert(offsetof(EffectChild, scale) == 0x10 && offsetof(EffectChild, envelope) == 0x14);
static_assert(offsetof(EffectChild, colour) == 0x18 && offsetof(EffectChild, alpha) == 0x1C);
static_assert(sizeof(EffectChild) == 0x20);

// The effect settings word's fields (percent, 1..100).
uint32_t SphereAlphaPercent(uint32_t effectsWord);
uint32_t SphereBrightPercent(uint32_t effectsWord);
uint32_t RibbonBrightPercent(uint32_t effectsWord);
// The costume pieces wear the victim's own textures.
bool CostumePiecesOn(uint32_t effectsWord);

// R, G and B each times percent / 100 (integer), the alpha byte kept.
uint32_t ScaleRgb(uint32_t colour, uint32_t percent);

// What a sphere draws with: changed only for an alpha within [0, 1] and a scale that is
// finite and not negative; then the alpha is capped so that alpha times scale stays
// within SphereAlpha, and the colour takes SphereBright.
struct SphereDrawValues {
  bool changed;
  float alpha;
  uint32_t colour;
};
SphereDrawValues DecideSphereDraw(float alpha, float scale, uint32_t colour, uint32_t effectsWord);

// The children's draw slots: this-call on the child, one stack argument (the host's
// draw argument), which they remove.
uint32_t VESK_THISCALL SphereDrawWrapper(uintptr_t child, uintptr_t argument);
uint32_t VESK_THISCALL RibbonDrawWrapper(uintptr_t child, uintptr_t argument);

// The host address of the children's private class pointers, copied on first use; 0
// when the host's table cannot be read.
uint32_t SphereWrapperClass();
uint32_t RibbonWrapperClass();

// The draw slot the wrappers take in the copied child tables.
inline constexpr uint32_t kChildDrawSlot = 2;
inline constexpr size_t kChildClassWords = 6;  // 24 bytes from the word before the class pointer

// The first diagnostic calls of the sphere wrapper: of the first 16, every eighth.
inline constexpr uint32_t kSphereDiagnosticCalls = 16;
inline constexpr uint32_t kSphereDiagnosticEvery = 8;
bool SphereDiagnosticCall(uint32_t call);

#ifdef VESK_TEST_SEAMS
void ForgetSphereCallsForTests();
#endif

}  // namespace vesk::extra
