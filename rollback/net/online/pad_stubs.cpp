#include "rollback/net/online/pad_stubs.h"


#include "common/code/x86_code.h"
#include "rollback/frame/host_checks.h"
#include "rollback/loop/hooks/loop_stubs.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_phase.h"

namespace vesk::rollback {
namespace {

// FXSAVE needs 512 bytes on a 16-byte boundary.
constexpr uint32_t kFxsaveBytes = 512;


uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

// The call's current target: the host's own, or another plug-in's that this stub chains.
bool ChainedTarget(uintptr_t base, uint32_t site, uint32_t expected, uintptr_t* target) {
  *target = CallTarget(base, site);
  return *target == base + expected || IsForeignModuleCode(base, *target);
}

bool InstallPadStub(uintptr_t base, uint32_t site, uint32_t expected) {
  uintptr_t target = 0;
  if (!ChainedTarget(base, site, expected, &target)) return false;
  const uintptr_t hook = Address(&PadFeedHook);
  const uintptr_t stub = CommitNewStub([&](uintptr_t at) { return BuildPadFeedStub(at, hook, target); });
  if (stub == 0) return false;
  uintptr_t previous = 0;
  return RedirectCall(base, site, expected, stub, &previous);
}

}  // namespace

std::vector<uint8_t> BuildPadFeedStub(uintptr_t at, uintptr_t hook, uintptr_t target) {
  std::vector<uint8_t> stub = {0x9C, 0x60, 0xFC};  // pushfd; pushad; cld
  AppendBytes(stub, {0x8B, 0xEC});                      // mov ebp, esp
  AppendBytes(stub, {0x81, 0xEC});                      // sub esp, imm32
  for (int shift = 0; shift < 32; shift += 8) stub.push_back(static_cast<uint8_t>(kFxsaveBytes >> shift));
  AppendBytes(stub, {0x83, 0xE4, 0xF0});        // and esp, -16
  AppendBytes(stub, {0x0F, 0xAE, 0x04, 0x24});  // fxsave [esp]
  if (!AppendRel32(stub, kOpCall, at, hook)) return {};
  AppendBytes(stub, {0x0F, 0xAE, 0x0C, 0x24});  // fxrstor [esp]
  AppendBytes(stub, {0x8B, 0xE5});              // mov esp, ebp
  AppendBytes(stub, {0x61, 0x9D});              // popad; popfd
  if (!AppendRel32(stub, kOpJump, at, target)) return {};
  return stub;
}

bool InstallPadCopyStub(uintptr_t base) { return InstallPadStub(base, kGamePadCopyCall, kGamePadRead); }

bool InstallPadFiberStub(uintptr_t base) { return InstallPadStub(base, kGamePadFiberCall, kPadFiberTarget); }

bool InstallNetcodeCall(uintptr_t base) {
  return RedirectCall(base, kGameNetcodeCall, kGameNetcode, Address(&NetcodeStep), nullptr);
}

}  // namespace vesk::rollback
