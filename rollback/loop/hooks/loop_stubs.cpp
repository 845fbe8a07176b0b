/*
 * Builds x86-32 stub bytes for a given address and writes them one after another into a static 4
 * KiB page, made execute-read on first commit. Builders compute every rel32 from the stub's final
 * place, so a stub must be committed at the address it was built for. CommitStub enforces this by
 * requiring NextStubPlace and advancing the fill mark in 16-byte steps.
 */
#include "rollback/loop/hooks/loop_stubs.h"

#include <windows.h>


#include "common/code/code_bytes.h"
#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"

namespace vesk::rollback {
namespace {

constexpr size_t kStubPageSize = 4096;
// FXSAVE needs 512 bytes on a 16-byte boundary.
constexpr uint32_t kFxsaveBytes = 512;

// The page alignment and page size let one VirtualProtect call cover exactly this array.
__attribute__((section(".vkstub"), aligned(kStubPageSize))) uint8_t g_stubPage[kStubPageSize];
size_t g_stubUsed = 0;
bool g_stubPageReady = false;


bool AppendAbsolute(std::vector<uint8_t>& out, uintptr_t address) {
  uint32_t value = 0;
  if (!ToHostPointer(address, &value)) return false;
  AppendU32(out, value);
  return true;
}

uintptr_t PageAddress() { return reinterpret_cast<uintptr_t>(g_stubPage); }

bool PreparePage() {
  if (g_stubPageReady) return true;
  DWORD old = 0;
  // Once the change succeeds, later calls return at once. A failure leaves the flag false, so the
  // next commit tries again.
  g_stubPageReady = VirtualProtect(g_stubPage, kStubPageSize, PAGE_EXECUTE_READ, &old) != 0;
  return g_stubPageReady;
}

}  // namespace

bool AppendRel32(std::vector<uint8_t>& out, uint8_t opcode, uintptr_t at, uintptr_t target) {
  uint8_t bytes[kRel32Size];
  // at + out.size() is where this instruction will start, so the displacement counts the stub
  // bytes already built.
  if (!EncodeRel32(opcode, at + out.size(), target, bytes)) return false;
  out.insert(out.end(), bytes, bytes + kRel32Size);
  return true;
}

std::vector<uint8_t> BuildStepCountStub(uintptr_t at, uintptr_t hook) {
  std::vector<uint8_t> stub = {0x52};  // push edx
  if (!AppendRel32(stub, kOpCall, at, hook)) return {};
  AppendBytes(stub, {0x5A, 0xC3});  // pop edx; ret
  return stub;
}

std::vector<uint8_t> BuildFightStepGate(uintptr_t at, uintptr_t heldFlag, const uint8_t head[kFightStepHeadLength],
                                        uintptr_t continuation) {
  std::vector<uint8_t> stub = {0x83, 0x3D};  // cmp dword [heldFlag], 0
  if (!AppendAbsolute(stub, heldFlag)) return {};
  // The leading 0x00 completes the cmp as its imm8. The je skips the one-byte ret, so a non-zero
  // flag returns before any of the host's step runs.
  AppendBytes(stub, {0x00, 0x74, 0x01, 0xC3});  // je over the ret; ret
  stub.insert(stub.end(), head, head + kFightStepHeadLength);
  if (!AppendRel32(stub, kOpJump, at, continuation)) return {};
  return stub;
}

std::vector<uint8_t> BuildFightStepCallStub(uintptr_t at, uintptr_t replacedTarget, uintptr_t hook) {
  std::vector<uint8_t> stub;
  if (!AppendRel32(stub, kOpCall, at, replacedTarget)) return {};
  AppendBytes(stub, {0x9C, 0x60, 0xFC});  // pushfd; pushad; cld
  AppendBytes(stub, {0x8B, 0xEC});        // mov ebp, esp
  AppendBytes(stub, {0x81, 0xEC});        // sub esp, imm32
  AppendU32(stub, kFxsaveBytes);
  // The FXSAVE area is carved below the saved registers and rounded down to 16 bytes. EBP keeps
  // the unaligned ESP for the restore.
  AppendBytes(stub, {0x83, 0xE4, 0xF0});        // and esp, -16
  AppendBytes(stub, {0x0F, 0xAE, 0x04, 0x24});  // fxsave [esp]
  if (!AppendRel32(stub, kOpCall, at, hook)) return {};
  AppendBytes(stub, {0x0F, 0xAE, 0x0C, 0x24});  // fxrstor [esp]
  AppendBytes(stub, {0x8B, 0xE5});              // mov esp, ebp
  AppendBytes(stub, {0x61, 0x9D, 0xC3});        // popad; popfd; ret
  return stub;
}

uintptr_t NextStubPlace() { return PageAddress() + g_stubUsed; }

bool CommitStub(uintptr_t place, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || place != NextStubPlace() || g_stubUsed + bytes.size() > kStubPageSize) return false;
  if (!PreparePage() || !WriteProtectedBytes(place, bytes.data(), bytes.size())) return false;
  // Rounds the fill mark up to 16. For example, 20 bytes used plus a 23-byte stub give 43, stored
  // as 48.
  g_stubUsed = (g_stubUsed + bytes.size() + kStubAlignment - 1) & ~(kStubAlignment - 1);
  return true;
}

}  // namespace vesk::rollback
