/*
 * Replaces the host's pixel-constant uploader with a hook that groups contiguous registers.
 * RunMappedUploads repeats TryInstallMappedUploads. Each try checks the six entry bytes, reads the
 * device and its caps, builds the jump and a trampoline holding the six stock bytes and a jump
 * back, then stores g_target. Only after that does it suspend the other threads, make sure none
 * stands inside the six bytes, and write the jump. The hook goes to the stock code through the
 * trampoline whenever its arguments are out of range or the device has changed.
 */
#include "maps/crimson_vfx/pixel_upload.h"

#include <d3d9.h>

#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "common/memory/thread_hold.h"
#include "common/test_seams.h"
#include "maps/crimson_vfx/vfx_log.h"
#include "maps/crimson_vfx/vfx_settings.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::CrimsonVfx {
namespace {

using vesk::ThreadHold;
using StockUploader = void(VESK_THISCALL*)(uintptr_t object, uint32_t first, uint32_t count, uintptr_t data);

constexpr char kDisabled[] = "v35 mapped pixel uploads disabled by configuration.";
constexpr char kEntryDiffers[] = "v35 mapped pixel uploads refused: native entry differs.";
constexpr char kInstalled[] = "v35 mapped pixel uploads installed: contiguous registers grouped; full particles retained.";
constexpr char kUnavailable[] = "v35 mapped pixel uploads unavailable: original uploader retained.";
constexpr uint8_t kInt3 = 0xCC;

// Written before the jump makes the hook reachable, read by the host's render thread.
UploadTarget g_target;

// Loads through the renderer pointer without a read check; the result is 0 when the renderer is
// not set.
uintptr_t CurrentDevice(uintptr_t hostBase) {
  const uint32_t renderer = vesk::LoadHostU32(hostBase + vesk::game::GameRendererPtr);
  if (renderer == 0) return 0;
  return vesk::HostPointer(vesk::LoadHostU32(vesk::HostPointer(renderer) + vesk::game::kRendererDevice));
}

// Unlike CurrentDevice, every read here can fail, so a missing renderer or device gives false
// instead of a fault.
bool ReadDevice(uintptr_t hostBase, IDirect3DDevice9** device) {
  uint32_t renderer = 0;
  uint32_t value = 0;
  if (!ReadHostBytes(hostBase + vesk::game::GameRendererPtr, &renderer, sizeof renderer) || renderer == 0 ||
      !ReadHostBytes(vesk::HostPointer(renderer) + vesk::game::kRendererDevice, &value, sizeof value) || value == 0)
    return false;
  *device = reinterpret_cast<IDirect3DDevice9*>(vesk::HostPointer(value));
  return true;
}

bool Flush(uintptr_t address, size_t n) {
  return FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(address), n) != 0;
}

// The block is written while writable, then turned execute-read and flushed. Any failure,
// including an empty build because the jump back was out of reach, frees the block and returns
// null.
void* PlaceTrampoline(uintptr_t site) {
  auto* block = static_cast<uint8_t*>(vesk::AllocateLow(kUploadTrampolineBytes, PAGE_EXECUTE_READWRITE));
  if (block == nullptr) return nullptr;
  const std::vector<uint8_t> code = BuildUploadTrampoline(reinterpret_cast<uintptr_t>(block), site);
  if (code.size() == kUploadTrampolineBytes) {
    std::memcpy(block, code.data(), code.size());
    DWORD old = 0;
    if (VirtualProtect(block, kUploadTrampolineBytes, PAGE_EXECUTE_READ, &old) &&
        Flush(reinterpret_cast<uintptr_t>(block), kUploadTrampolineBytes))
      return block;
  }
  vesk::FreeLow(block);
  return nullptr;
}

// From the suspension to the resumption nothing allocates: the hold's own tables only.
bool WriteWhileHeld(ThreadHold& hold, uintptr_t site, const uint8_t (&patch)[kUploaderPatchBytes]) {
  // Any status other than Ok abandons the write; the hold still resumes the threads when it ends.
  if (hold.Suspend() != ThreadHold::Status::Ok) return false;
  const vesk::CodeRange range{site, kUploaderPatchBytes};
  if (hold.CheckOutside(&range, 1) != ThreadHold::Status::Ok) return false;
  if (hold.CheckListingUnchanged() != ThreadHold::Status::Ok) return false;
  // The entry bytes are checked again under the hold, so bytes that changed since the first check
  // are never overwritten.
  if (!vesk::BytesAt(site, kUploaderPrologue, kUploaderPatchBytes)) return false;
  if (!vesk::GuardedWrite(site, patch, kUploaderPatchBytes)) return false;
  // The write counts only when the flush succeeds and reading back gives the patch.
  if (Flush(site, kUploaderPatchBytes) && vesk::BytesAt(site, patch, kUploaderPatchBytes)) return true;
  // A jump not every processor may see is worse than none.
  vesk::GuardedWrite(site, kUploaderPrologue, kUploaderPatchBytes);
  Flush(site, kUploaderPatchBytes);
  return false;
}

// The old protection is restored whether or not the write happened.
bool HoldAndWrite(uintptr_t site, const uint8_t (&patch)[kUploaderPatchBytes]) {
  DWORD old = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(site), kUploaderPatchBytes, PAGE_EXECUTE_READWRITE, &old)) return false;
  bool written = false;
  {
    ThreadHold hold;
    // The hold resumes every thread it suspended when it ends.
    if (hold.Open() == ThreadHold::Status::Ok) written = WriteWhileHeld(hold, site, patch);
  }
  DWORD unused = 0;
  VirtualProtect(reinterpret_cast<void*>(site), kUploaderPatchBytes, old, &unused);
  return written;
}

}  // namespace

// For example, a pixel-shader version with major 2 gives 32 registers; major 1 or 0 gives 8.
uint32_t RegisterBudget(DWORD pixelShaderVersion) {
  const DWORD major = D3DSHADER_VERSION_MAJOR(pixelShaderVersion);
  if (major >= 3) return kRegistersShader3;
  if (major == 2) return kRegistersShader2;
  return kRegistersShader1;
}

// Example with runsFail: map {5,6,7,0xFFFF,9} and budget 32 gives (5,0,3), which fails and is
// retried as (5,0,1),(6,1,1),(7,2,1); the 0xFFFF entry is skipped; then (9,4,1).
std::vector<UploadCall> PlanUploads(const std::vector<uint16_t>& map, uint32_t budget, bool runsFail) {
  std::vector<UploadCall> calls;
  UploadGrouped(map.data(), static_cast<uint32_t>(map.size()), budget, [&](uint32_t reg, uint32_t index, uint32_t n) {
    calls.push_back({reg, index, n});
    return !(runsFail && n > 1);
  });
  return calls;
}

void SetUploadTarget(const UploadTarget& target) {
  g_target = target;
}

// The last error is saved and restored so that the host sees the value it had before the call.
void VESK_THISCALL MappedPixelUploadHook(uintptr_t object, uint32_t first, uint32_t count, uintptr_t data) {
  const DWORD lastError = GetLastError();
  const UploadTarget& target = g_target;
  if (data == 0 || count > kMaxUploadCount || first > kMaxFirstIndex ||
      CurrentDevice(target.hostBase) != target.device) {
    // The trampoline runs the six saved bytes, then jumps to site + 6, which is the stock
    // uploader.
    reinterpret_cast<StockUploader>(target.stock)(object, first, count, data);
    SetLastError(lastError);
    return;
  }
  const uint32_t map = vesk::LoadHostU32(object + kRegisterMapAt);
  // With no register map nothing is uploaded at all.
  if (map == 0) return;
  auto* device = reinterpret_cast<IDirect3DDevice9*>(target.device);
  const auto* registers = reinterpret_cast<const uint16_t*>(vesk::HostPointer(map)) + first;
  UploadGrouped(registers, count, target.budget, [&](uint32_t reg, uint32_t index, uint32_t n) {
    // Each register is four floats of 16 bytes, so index 3 reads from data + 48.
    const auto* values = reinterpret_cast<const float*>(data + uintptr_t{kRegisterBytes} * index);
    return SUCCEEDED(device->SetPixelShaderConstantF(reg, values, n));
  });
  SetLastError(lastError);
}

// Padding with int3 to 32 bytes leaves no stray bytes after the jump back.
std::vector<uint8_t> BuildUploadTrampoline(uintptr_t at, uintptr_t site) {
  std::vector<uint8_t> code =
      vesk::StubBuilder(at).Bytes(kUploaderPrologue).Rel32(vesk::kOpJump, site + kUploaderPatchBytes).Take();
  if (code.empty()) return code;
  code.resize(kUploadTrampolineBytes, kInt3);
  return code;
}

bool BuildUploaderPatch(uintptr_t site, uintptr_t hook, uint8_t (&patch)[kUploaderPatchBytes]) {
  return vesk::BuildJumpPatch(site, hook, kUploaderPatchBytes, patch);
}

// The target is set before the jump is written, so the hook can reach the stock code from its very
// first call. If the write fails, the trampoline is freed; a later try places a new one and sets
// the target again.
UploadTry TryInstallMappedUploads(uintptr_t hostBase) {
  const uintptr_t site = hostBase + GamePixelConstUpload;
  if (!HostBytesAre(site, kUploaderPrologue)) return UploadTry::EntryDiffers;
  IDirect3DDevice9* device = nullptr;
  D3DCAPS9 caps{};
  // A renderer or device that is not set up yet, or failing caps, gives NotReady, and the try is
  // repeated.
  if (!ReadDevice(hostBase, &device) || FAILED(device->GetDeviceCaps(&caps))) return UploadTry::NotReady;
  uint8_t patch[kUploaderPatchBytes];
  if (!BuildUploaderPatch(site, reinterpret_cast<uintptr_t>(&MappedPixelUploadHook), patch)) return UploadTry::NotReady;
  void* trampoline = PlaceTrampoline(site);
  if (trampoline == nullptr) return UploadTry::NotReady;
  // The hook must know its way back before the jump makes it reachable.
  SetUploadTarget({reinterpret_cast<uintptr_t>(trampoline), hostBase, reinterpret_cast<uintptr_t>(device),
                   RegisterBudget(caps.PixelShaderVersion)});
  if (HoldAndWrite(site, patch)) return UploadTry::Installed;
  vesk::FreeLow(trampoline);
  return UploadTry::Held;
}

// Up to 600 tries 100 ms apart, about a minute. Installed and EntryDiffers end the loop at once;
// NotReady and Held try again.
void RunMappedUploads(uintptr_t hostBase, const char* settingsPath) {
  if (!VfxSwitch(VfxKey::Performance_MappedPixelUploads, settingsPath)) {
    VfxLog(kDisabled);
    return;
  }
  for (uint32_t attempt = 1; attempt <= kInstallTries; ++attempt) {
    switch (TryInstallMappedUploads(hostBase)) {
      case UploadTry::Installed:
        VfxLog(kInstalled);
        return;
      case UploadTry::EntryDiffers:
        VfxLog(kEntryDiffers);
        return;
      case UploadTry::NotReady:
      case UploadTry::Held:
        break;
    }
    if (attempt < kInstallTries) vesk::Attendre(kInstallStepMs);
  }
  VfxLog(kUnavailable);
}

}  // namespace TarnMaps::CrimsonVfx
