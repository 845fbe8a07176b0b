/*
 * Keeps up to eight short-lived host lights in fixed slots, shared by Add, Tick and Reset under
 * one critical section that SetUp must initialise first. Add, reached through AddImpactLight when
 * the [Generic] Lights switch is on, fills a free or evicted slot's LightBlock and has the host
 * create the light in that slot's own buffer. Tick, reached through VfxLightTick, turns
 * performance-counter time into 60 Hz frames and steps each live light through HostLightUpdate
 * until its frames or 3000 ms run out.
 */
#include "maps/crimson_vfx/vfx_lights.h"

#include <cstdio>
#include <cstring>

#include "maps/crimson_vfx/vfx_log.h"
#include "maps/crimson_vfx/vfx_settings.h"

namespace TarnMaps::CrimsonVfx {
namespace {

constexpr size_t kLineMax = 160;

// Holds the critical section for the enclosing scope, so the early return in Add still leaves it.
class Hold {
 public:
  explicit Hold(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~Hold() { LeaveCriticalSection(&lock_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

int64_t CounterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

void ImpactLights::SetUp(int64_t counterFrequency) {
  // Runs once: IsSetUp tests frequency_, so a second call cannot initialise the critical section
  // again, and a non-positive frequency leaves every later Add and Tick doing nothing.
  if (IsSetUp() || counterFrequency <= 0) return;
  InitializeCriticalSection(&lock_);
  frequency_ = counterFrequency;
}

void ImpactLights::Remove(ImpactLightSlot& slot) {
  if (slot.handle != 0) HostLightRemove(slot.handle);
  slot = {};
  --inUse_;
}

size_t ImpactLights::TakeSlot() {
  size_t oldest = 0;
  // Returns the first free slot; otherwise the oldest is found by unsigned difference, so a
  // tick-count wrap is handled: 0xFFFFFF00 - 0x100 = 0xFFFFFE00, above half the range, makes the
  // slot stamped 0xFFFFFF00 the older.
  for (size_t i = 0; i < kLightSlots; ++i) {
    if (!slots_[i].inUse) return i;
    // Tick counts wrap: the oldest is the one created longest ago.
    if (slots_[i].createdAt - slots_[oldest].createdAt > 0x80000000u) oldest = i;
  }
  Remove(slots_[oldest]);
  return oldest;
}

bool ImpactLights::Add(const float (&position)[4], LightKind kind, DWORD now, int64_t counter) {
  if (!IsSetUp()) return false;
  const LightLook& look = kind == LightKind::Orange ? kOrangeLight : kBlueLight;
  uint32_t handle = 0;
  {
    Hold hold(lock_);
    ImpactLightSlot& slot = slots_[TakeSlot()];
    slot.block = {};
    HostLightInit(&slot.block);
    std::memcpy(slot.block.position, position, sizeof slot.block.position);
    std::memcpy(slot.block.colour, look.colour, sizeof slot.block.colour);
    slot.block.radius = look.radius;
    slot.block.fade = kLightFade;
    slot.block.intensity = kLightIntensity;
    slot.block.flags = kLightFlags;
    slot.block.lifeFrames = look.lifeFrames;
    handle = HostLightCreate(slot.light, &slot.block);
    if (handle == 0) return false;
    slot.inUse = true;
    slot.handle = handle;
    slot.framesLeft = look.lifeFrames;
    slot.createdAt = now;
    // Tick returns early while no light is in use, so the first light after an idle spell restarts
    // the frame clock here instead of counting the idle time.
    if (++inUse_ == 1) {
      frames_ = 0.0;
      lastCounter_ = counter;
    }
  }
  char line[kLineMax];
  std::snprintf(line, sizeof line, "CRM VFX v13 light %s handle=%08lX at %.2f,%.2f,%.2f",
                kind == LightKind::Orange ? "orange" : "blue", static_cast<unsigned long>(handle),
                static_cast<double>(position[0]), static_cast<double>(position[1]), static_cast<double>(position[2]));
  VfxLogDetail(line);
  return true;
}

void ImpactLights::Tick(DWORD now, int64_t counter) {
  if (!IsSetUp()) return;
  Hold hold(lock_);
  if (inUse_ == 0) return;
  // Counter ticks become frames: with a 10,000,000 Hz counter, 250,000 ticks add 1.5 frames; the
  // cap of two keeps a long stall from running many frames in one call.
  frames_ += static_cast<double>(counter - lastCounter_) * kFramesPerSecond / static_cast<double>(frequency_);
  lastCounter_ = counter;
  if (frames_ > kTickFramesMax) frames_ = kTickFramesMax;
  for (; frames_ >= 1.0; frames_ -= 1.0) {
    for (ImpactLightSlot& slot : slots_) {
      if (!slot.inUse) continue;
      slot.handle = HostLightUpdate(slot.handle);
      // The test reads framesLeft before the decrement, so a 25-frame blue light gets 25 updates
      // and is removed on the 25th.
      const bool ends = slot.framesLeft < kLightFramesLeftMin || slot.handle == 0;
      --slot.framesLeft;
      if (ends) Remove(slot);
    }
  }
  for (ImpactLightSlot& slot : slots_) {
    if (slot.inUse && now - slot.createdAt > kLightLifeMaxMs) Remove(slot);
  }
}

void ImpactLights::Reset() {
  // Only the bookkeeping is cleared; host lights, the critical section and the frequency stay.
  for (ImpactLightSlot& slot : slots_) slot = {};
  inUse_ = 0;
  frames_ = 0.0;
  lastCounter_ = 0;
}

ImpactLights& Lights() {
  static ImpactLights lights;
  return lights;
}

void SetUpImpactLights() {
  LARGE_INTEGER frequency;
  if (QueryPerformanceFrequency(&frequency)) Lights().SetUp(frequency.QuadPart);
}

void AddImpactLight(const float (&position)[4], LightKind kind) {
  if (!VfxSwitch(VfxKey::Generic_Lights)) return;
  Lights().Add(position, kind, GetTickCount(), CounterNow());
}

void VfxLightTick() { Lights().Tick(GetTickCount(), CounterNow()); }

}  // namespace TarnMaps::CrimsonVfx
