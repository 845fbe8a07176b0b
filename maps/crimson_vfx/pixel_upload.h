// The grouped pixel-constant uploader. The host uploads each pixel-shader constant of a
// material through its register map one register at a time; the replacement hands runs
// of contiguous registers to the device in one SetPixelShaderConstantF call.
//
// The host's uploader is entered with the object in ECX and three stack arguments
// (first map index, count, pointer to four-float registers) that it removes itself: a
// this-call of three arguments. Its first six bytes are replaced by E9 <hook> 90 while
// every other thread is held outside them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/host/host_call.h"

struct IDirect3DDevice9;

namespace TarnMaps::CrimsonVfx {

inline constexpr uint32_t GamePixelConstUpload = 0x82F860;
// push ebp; mov ebp, esp; sub esp, 8
inline constexpr uint8_t kUploaderPrologue[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
inline constexpr size_t kUploaderPatchBytes = sizeof kUploaderPrologue;
inline constexpr size_t kUploadTrampolineBytes = 32;

// The object's register map: a pointer to 16-bit register numbers, one per map index.
inline constexpr uint32_t kRegisterMapAt = 0x10;
inline constexpr uint16_t kUnmappedRegister = 0xFFFF;
inline constexpr uint32_t kMaxUploadCount = 4096;
inline constexpr uint32_t kMaxFirstIndex = 65535;
inline constexpr uint32_t kRegisterBytes = 16;

// Float registers the device takes by pixel-shader major version: 3 and above, 2, else.
inline constexpr uint32_t kRegistersShader3 = 224;
inline constexpr uint32_t kRegistersShader2 = 32;
inline constexpr uint32_t kRegistersShader1 = 8;
uint32_t RegisterBudget(DWORD pixelShaderVersion);

inline constexpr uint32_t kInstallTries = 600;
inline constexpr DWORD kInstallStepMs = 100;

// One SetPixelShaderConstantF call: device register, first data index, registers.
struct UploadCall {
  uint32_t reg;
  uint32_t index;
  uint32_t count;
};

// Uploads n map entries (map already at the first index) through upload(reg, index,
// count), which says whether the device took them. Runs of contiguous registers within
// the budget go in one call; a failed run of two or more goes again one by one;
// registers beyond the budget go one at a time as they stand.
template <typename Upload>
void UploadGrouped(const uint16_t* map, uint32_t n, uint32_t budget, Upload&& upload) {
  for (uint32_t i = 0; i < n;) {
    const uint32_t reg = map[i];
    if (reg == kUnmappedRegister) {
      ++i;
      continue;
    }
    if (reg >= budget) {
      upload(reg, i, 1u);
      ++i;
      continue;
    }
    const uint32_t most = (budget - reg < n - i) ? budget - reg : n - i;
    uint32_t run = 1;
    while (run < most && map[i + run] == reg + run) ++run;
    if (!upload(reg, i, run) && run > 1) {
      for (uint32_t k = 0; k < run; ++k) upload(reg + k, i + k, 1u);
    }
    i += run;
  }
}

// The calls UploadGrouped makes when every call of 2 or more fails as failedRuns says
// (a test table of the grouping).
std::vector<UploadCall> PlanUploads(const std::vector<uint16_t>& map, uint32_t budget, bool runsFail = false);

// What the hook needs, set before its jump is written and never changed afterwards.
struct UploadTarget {
  uintptr_t stock = 0;  // the trampoline: the stock uploader
  uintptr_t hostBase = 0;
  uintptr_t device = 0;  // the device the budget was worked out for
  uint32_t budget = 0;
};

void VESK_THISCALL MappedPixelUploadHook(uintptr_t object, uint32_t first, uint32_t count, uintptr_t data);
void SetUploadTarget(const UploadTarget& target);

// The 32 trampoline bytes for a trampoline at `at`: the six stock bytes, then E9 to
// site + 6, the rest int3. Empty when the jump cannot be encoded.
std::vector<uint8_t> BuildUploadTrampoline(uintptr_t at, uintptr_t site);
// E9 to hook and one NOP, for the six bytes at site; false when out of reach.
bool BuildUploaderPatch(uintptr_t site, uintptr_t hook, uint8_t (&patch)[kUploaderPatchBytes]);

enum class UploadTry { Installed, NotReady, EntryDiffers, Held };

// One try of the install: entry bytes, renderer and device with its caps, trampoline,
// then the threads held and the six bytes written while none stands inside them.
UploadTry TryInstallMappedUploads(uintptr_t hostBase);

// The pixel-upload thread's work: the setting, then up to 600 tries; one line at the end.
void RunMappedUploads(uintptr_t hostBase, const char* settingsPath);

}  // namespace TarnMaps::CrimsonVfx
