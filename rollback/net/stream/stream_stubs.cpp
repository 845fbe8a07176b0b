/*
 * Points four host calls on the spectators' stream object at the plug-in's functions through small
 * x86-32 stubs. Each install first checks that the call at its site still leads to the expected
 * host function. Only then does it build a stub with CommitNewStub and point the call at that
 * stub. The stubs push ECX, and the one stack argument when there is one, as ordinary arguments,
 * so each plain function gets the stream object as its first parameter.
 */
#include "rollback/net/stream/stream_stubs.h"


#include "common/code/x86_code.h"
#include "rollback/frame/settings.h"
#include "rollback/loop/hooks/loop_stubs.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/stream/stream.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kZoneReceivedCall = 0x528594;
constexpr uint32_t kStageZoneSendCall = 0x52612F;
constexpr uint32_t kStreamWriteCall = 0x30D4E6;
constexpr uint32_t kStreamStepCall = 0x3F4D48;


uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

// Returns false before any stub is built when the call at site does not lead to base + expected;
// it also returns false when the stub could not be committed.
bool Redirect(uintptr_t base, uint32_t site, uint32_t expected, uintptr_t body, bool withArgument) {
  if (CallTarget(base, site) != base + expected) return false;
  const uintptr_t stub = CommitNewStub([&](uintptr_t at) {
    // The builder is given the stub's own address, which the rel32 call inside it needs.
    return withArgument ? BuildThiscallArgStub(at, body) : BuildThiscallStub(at, body);
  });
  return stub != 0 && RedirectCall(base, site, expected, stub, nullptr);
}

}  // namespace

std::vector<uint8_t> BuildThiscallStub(uintptr_t at, uintptr_t body) {
  std::vector<uint8_t> stub = {0x51};  // push ecx
  // The displacement is relative to the stub's address at; an empty vector reports failure to the
  // caller.
  if (!AppendRel32(stub, kOpCall, at, body)) return {};
  // Drops only the pushed ECX, so a plain ret leaves the caller's stack as the host callee would.
  AppendBytes(stub, {0x83, 0xC4, 0x04});  // add esp, 4
  AppendBytes(stub, {0xC3});              // ret
  return stub;
}

std::vector<uint8_t> BuildThiscallArgStub(uintptr_t at, uintptr_t body) {
  // The caller's argument sits above the return address and is pushed first, so the body receives
  // (self, argument); ret 4 then pops it as the thiscall callee must.
  std::vector<uint8_t> stub = {0xFF, 0x74, 0x24, 0x04};  // push dword [esp+4]
  AppendBytes(stub, {0x51});                                  // push ecx
  if (!AppendRel32(stub, kOpCall, at, body)) return {};
  AppendBytes(stub, {0x83, 0xC4, 0x08});  // add esp, 8
  AppendBytes(stub, {0xC2, 0x04, 0x00});  // ret 4
  return stub;
}

bool InstallSpectatorZoneReceived(uintptr_t base) {
  return Redirect(base, kZoneReceivedCall, kHostRecordApply, Address(&SpectatorZoneReceived), true);
}

bool InstallSpectatorStageZoneSend(uintptr_t base) {
  return Redirect(base, kStageZoneSendCall, kHostZoneBlockWrite, Address(&SpectatorStageZoneSend), true);
}

bool InstallSpectatorStreamWrite(uintptr_t base) {
  // While FluxSpectateurConfirme is 0, the host's own write call stays in place.
  if (FluxSpectateurConfirme == 0) return false;
  return Redirect(base, kStreamWriteCall, kHostStreamWrite, Address(&SpectatorStreamWrite), false);
}

bool InstallSpectatorStreamStep(uintptr_t base) {
  return Redirect(base, kStreamStepCall, kHostStreamStep, Address(&SpectatorStreamStep), false);
}

}  // namespace vesk::rollback
