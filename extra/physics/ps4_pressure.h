// PS4Pressure: a console-style response in place of the host's instant press values.
//
// Two saving detours surround the host's per-record pressure step: the pre-step hook
// remembers the record's press values and the target the host computed, the post-step
// hook replaces what the host wrote by a spring (nothing presses) or by exponential
// smoothing (something presses).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "extra/frame/frame.h"

VESK_EXTRA_EXPORT void PS4Pressure_Demarrer();
// Hook handlers, called from the detour blocks with the host function's EBP.
VESK_EXTRA_EXPORT void PrePressure(uint32_t frame);
VESK_EXTRA_EXPORT void PostPressure(uint32_t frame);

namespace vesk::extra::PS4Pressure {

// GamePressureStep: the pre site runs before the host reads the record's first press
// value, the post site before its loop counter steps.
inline constexpr uint32_t kPreSite = 0xC450C;
inline constexpr char kPreSiteStock[] = "8b459cf30f104038";  // mov eax,[ebp-64h]; movss xmm0,[eax+38h]
inline constexpr size_t kPreSiteLength = 8;
inline constexpr uint32_t kPostSite = 0xC46CF;
inline constexpr char kPostSiteStock[] = "8b45a0408945a0";  // mov eax,[ebp-60h]; inc eax; mov [ebp-60h],eax
inline constexpr size_t kPostSiteLength = 7;

// GamePressureStep's frame at the pre site, and GamePressureRecord.
inline constexpr uint32_t kFrameRecord = 0x64;   // [ebp-64h] record pointer
inline constexpr uint32_t kFrameTargetX = 0x98;  // [ebp-98h] f32
inline constexpr uint32_t kFrameTargetY = 0x94;  // [ebp-94h] f32
inline constexpr uint32_t kRecordPressX = 0x38;  // f32 in [0, 1]
inline constexpr uint32_t kRecordPressY = 0x3C;

inline constexpr size_t kSlotCount = 16;

struct PressureSlot {
  uint32_t key = 0;  // host address of the record (0 = free)
  float velocity[2] = {};
  float before[2] = {};
  float target[2] = {};
  uint8_t pending = 0;
  uint32_t sequence = 0;
};

// The slots of the records seen lately; a new record evicts the least recently filled.
class PressureTable {
 public:
  PressureSlot& SlotFor(uint32_t record);
  // The pre-step hook's fill: a fresh sequence, the values before and the target.
  void Fill(PressureSlot& slot, const float before[2], const float target[2]);
  const std::array<PressureSlot, kSlotCount>& Slots() const { return slots_; }

 private:
  std::array<PressureSlot, kSlotCount> slots_{};
  uint32_t counter_ = 0;
};

struct PressureTuning {
  float spring = 0.01f;
  float damping = 0.05f;
  float smooth = 0.2f;
  float contactThreshold = 0.01f;
};

struct PressureOutcome {
  float out[2];  // clamped, ready for the record
  bool contact;
};

// Contact when either target reaches the threshold: smoothing, velocity reset. Spring
// otherwise: the damping factor scales the new value, not the velocity.
PressureOutcome StepPressure(PressureSlot& slot, const PressureTuning& tuning);

// 0 for NaN, else limited to [0, 1].
float ClampPress(float value);

enum class PressureMode : uint8_t { Native, Velo, AllModes };

PressureMode WantedMode(bool allModes, bool softEngineVeloSwitch, bool veloChosen);
const char* ModeLine(PressureMode mode);

}  // namespace vesk::extra::PS4Pressure
