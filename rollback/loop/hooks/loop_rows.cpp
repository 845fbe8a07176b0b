/*
 * Four start-up routines patch the host, and each first checks the host's bytes or call target, so
 * it writes only where the expected code stands. Call-site rows re-point a CALL. Detour rows put a
 * stub, which replays the host's first instruction, in the shared stub page, then jump over that
 * instruction. Each stub is committed before the host site changes, so a failed build or commit
 * leaves the host untouched.
 */
#include "rollback/loop/hooks/loop_rows.h"

#include <span>
#include <vector>

#include "common/code/code_patch.h"
#include "rollback/frame/host_checks.h"
#include "rollback/loop/hooks/loop_stubs.h"
#include "rollback/loop/hooks/step_hooks.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kGameFightStepCall = 0x3F6857;
constexpr uint8_t kMovEcxAbsolute[] = {0x8B, 0x0D};  // mov ecx, [GameStepCounter]
constexpr size_t kStepCountLength = 6;
constexpr uint32_t kGameFightStep = 0x3F6810;
constexpr uint8_t kMovAlAbsolute[] = {0xA0};  // mov al, [host flag byte]
constexpr uint32_t kFightStepFlag = 0x1087A09;
constexpr uint8_t kSceneUpdateFirstByte = 0x55;  // push ebp

// The opcode bytes followed by the 32-bit absolute address of host base + offset.
std::vector<uint8_t> WithHostAddress(std::span<const uint8_t> head, uintptr_t base, uint32_t offset) {
  std::vector<uint8_t> bytes(head.begin(), head.end());
  const auto address = static_cast<uint32_t>(base + offset);
  // The address goes in least-significant byte first, as x86 stores an absolute operand, truncated
  // to 32 bits.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(address >> shift));
  return bytes;
}

uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

}  // namespace

bool InstallFightStepCallStub(uintptr_t base) {
  const uintptr_t replaced = base + GameFightLoop;
  // If another module already re-pointed this CALL, the row installs nothing. The stub calls the
  // same target first, so the host's step still runs before FightStepHook.
  if (CallTarget(base, kGameFightStepCall) != replaced) return false;
  const uintptr_t stub = NextStubPlace();
  if (!CommitStub(stub, BuildFightStepCallStub(stub, replaced, Address(&FightStepHook)))) return false;
  return RedirectCall(base, kGameFightStepCall, GameFightLoop, stub, nullptr);
}

bool InstallStepCountStub(uintptr_t base) {
  // The whole instruction is compared with the current host base baked into its operand, since the
  // absolute address moves with the base.
  const std::vector<uint8_t> head = WithHostAddress(kMovEcxAbsolute, base, kGameStepCounter);
  const uintptr_t site = base + kGameStepCount;
  if (!BytesAt(site, head.data(), head.size())) return false;
  const uintptr_t stub = NextStubPlace();
  if (!CommitStub(stub, BuildStepCountStub(stub, Address(&StepCountHook)))) return false;
  uintptr_t continuation = 0;
  return InstallDetour(site, head.data(), kStepCountLength, stub, &continuation);
}

bool InstallFightStepGate(uintptr_t base) {
  const std::vector<uint8_t> head = WithHostAddress(kMovAlAbsolute, base, kFightStepFlag);
  const uintptr_t site = base + kGameFightStep;
  if (!BytesAt(site, head.data(), head.size())) return false;
  const uintptr_t stub = NextStubPlace();
  // The gate resumes just past the 5-byte instruction it replays.
  const uintptr_t continuation = site + kFightStepHeadLength;
  if (!CommitStub(stub, BuildFightStepGate(stub, Address(&StepHeld), head.data(), continuation))) return false;
  uintptr_t unused = 0;
  return InstallDetour(site, head.data(), kFightStepHeadLength, stub, &unused);
}

bool InstallSceneUpdateHook(uintptr_t base) {
  if (!BytesAt(base + kGameSceneUpdate, &kSceneUpdateFirstByte, 1)) return false;
  if (!RedirectCall(base, kGameSceneUpdateCall, kGameSceneUpdate, Address(&SceneUpdateHook), nullptr)) return false;
  // This flag is set only after the redirect succeeds. FightStepHook runs the scene update in the
  // step only when it is set.
  SceneHookPlaced = 1;
  return true;
}

}  // namespace vesk::rollback
