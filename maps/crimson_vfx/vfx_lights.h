// The impact lights: up to eight short host lights at the points where the Crimson
// effects hit, advanced by the draw methods on the render thread while the effect
// thread adds new ones, under one critical section.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "maps/crimson_vfx/vfx_host.h"

namespace TarnMaps::CrimsonVfx {

enum class LightKind : uint32_t { Orange = 0, Blue = 1 };

inline constexpr size_t kLightSlots = 8;
inline constexpr double kFramesPerSecond = 60.0;
inline constexpr double kTickFramesMax = 2.0;
inline constexpr DWORD kLightLifeMaxMs = 3000;
// A light ends before the frame that would leave it with fewer than this many.
inline constexpr uint32_t kLightFramesLeftMin = 2;

struct LightLook {
  float colour[4];
  float radius;
  uint32_t lifeFrames;
};
inline constexpr LightLook kOrangeLight = {{2.0f, 1.0f, 0.5f, 1.0f}, 40.0f, 50};
inline constexpr LightLook kBlueLight = {{0.5f, 1.5f, 2.0f, 1.0f}, 80.0f, 25};
inline constexpr float kLightFade = 0.05f;
inline constexpr float kLightIntensity = 1.0f;
inline constexpr uint32_t kLightFlags = 15;

struct ImpactLightSlot {
  bool inUse;
  uint32_t framesLeft;
  uint32_t handle;
  DWORD createdAt;
  LightBlock block;
  alignas(16) uint8_t light[kLightObjectBytes];  // where the host creates the light
};

class ImpactLights {
 public:
  // The critical section and the counter frequency; before that no light is made.
  void SetUp(int64_t counterFrequency);
  bool IsSetUp() const { return frequency_ > 0; }

  // A light of kind at position (tick count now, performance counter now); false when
  // the host gave no handle.
  bool Add(const float (&position)[4], LightKind kind, DWORD now, int64_t counter);
  // Advances the lights by the time since the last call, at most two frames, then ends
  // every light older than 3000 ms.
  void Tick(DWORD now, int64_t counter);

  size_t InUse() const { return inUse_; }
  const ImpactLightSlot& Slot(size_t i) const { return slots_[i]; }
  // Ends every light without the host (a test starts from nothing).
  void Reset();

 private:
  void Remove(ImpactLightSlot& slot);
  size_t TakeSlot();

  CRITICAL_SECTION lock_{};
  int64_t frequency_ = 0;
  ImpactLightSlot slots_[kLightSlots] = {};
  size_t inUse_ = 0;
  double frames_ = 0.0;
  int64_t lastCounter_ = 0;
};

ImpactLights& Lights();

// Sets up the part's lights (the critical section and the counter frequency).
void SetUpImpactLights();
// An impact light when [Generic] Lights is on and the lights were set up.
void AddImpactLight(const float (&position)[4], LightKind kind);
// The draw methods' first step.
void VfxLightTick();

}  // namespace TarnMaps::CrimsonVfx
