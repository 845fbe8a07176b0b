#include "extra/training/vozoro_zudozivu/logic/pad_copy.h"

#include <windows.h>

#include <cstring>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// The thunk and its two data words in one low block, so that every address it holds
// is a 32-bit one in both builds.
struct PadCopyBlock {
  uint8_t code[40];
  uint32_t savedTarget;
  uint32_t padsHeld;
};

PadCopyBlock* MakeBlock() {
  auto* block = static_cast<PadCopyBlock*>(AllocateLow(sizeof(PadCopyBlock), PAGE_EXECUTE_READWRITE));
  if (block == nullptr) return nullptr;
  uint32_t saved = 0;
  uint32_t held = 0;
  uint32_t slots = 0;
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(&block->savedTarget), &saved) ||
      !ToHostPointer(reinterpret_cast<uintptr_t>(&block->padsHeld), &held) ||
      !ToHostPointer(HostAt(GameSlotBlock), &slots))
    return nullptr;
  uint8_t code[kPadCopyThunkSize];
  BuildPadCopyThunk(saved, held, slots, code);
  std::memcpy(block->code, code, sizeof code);
  FlushInstructionCache(GetCurrentProcess(), block->code, sizeof code);
  return block;
}

PadCopyBlock* Block() {
  static PadCopyBlock* const block = MakeBlock();
  return block;
}

void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

// A foreign hook: committed memory that is not part of the host's own image.
bool ForeignTarget(uintptr_t target) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(target), &info, sizeof info) != sizeof info) return false;
  return info.State == MEM_COMMIT && reinterpret_cast<uintptr_t>(info.AllocationBase) != HostBase();
}

bool Repoint(uintptr_t site, uintptr_t from, uintptr_t to) {
  int32_t current = 0;
  int32_t wanted = 0;
  if (!Rel32For(site, from, &current) || !Rel32For(site, to, &wanted)) return false;
  return WriteRel32(site, current, wanted);
}

}  // namespace

// Format of the thunk (x86-32), entered by the host's call with ECX = its pad object:
//   FF 15 a32        call dword [savedTarget]   ECX untouched on the way in
//   83 3D b32 00     cmp dword [padsHeld], 0
//   74 14            je done
//   57 51 50         push edi; push ecx; push eax   (EAX: the pad read's result)
//   BF c32           mov edi, slotBlock
//   31 C0            xor eax, eax
//   B9 2C 00 00 00   mov ecx, 0xB0 / 4
//   F3 AB            rep stosd
//   58 59 5F         pop eax; pop ecx; pop edi
// done:
//   C3               ret
void BuildPadCopyThunk(uint32_t savedTarget, uint32_t padsHeld, uint32_t slotBlock,
                       uint8_t (&out)[kPadCopyThunkSize]) {
  static constexpr uint8_t kShape[kPadCopyThunkSize] = {
      0xFF, 0x15, 0, 0, 0, 0,                    // call [savedTarget]
      0x83, 0x3D, 0, 0, 0, 0, 0x00,              // cmp dword [padsHeld], 0
      0x74, 0x14,                                // je done
      0x57, 0x51, 0x50,                          // push edi, ecx, eax
      0xBF, 0, 0, 0, 0,                          // mov edi, slotBlock
      0x31, 0xC0,                                // xor eax, eax
      0xB9, kSlotBlockSize / 4, 0x00, 0x00, 0x00,  // mov ecx, 0x2C
      0xF3, 0xAB,                                // rep stosd
      0x58, 0x59, 0x5F,                          // pop eax, ecx, edi
      0xC3,                                      // done: ret
  };
  std::memcpy(out, kShape, sizeof kShape);
  Put32(out + 2, savedTarget);
  Put32(out + 8, padsHeld);
  Put32(out + 19, slotBlock);
}

uintptr_t PadCopyHookAddress() {
  PadCopyBlock* block = Block();
  return block != nullptr ? reinterpret_cast<uintptr_t>(block->code) : 0;
}

uint32_t SavedPadCopyTarget() {
  PadCopyBlock* block = Block();
  return block != nullptr ? __atomic_load_n(&block->savedTarget, __ATOMIC_ACQUIRE) : 0;
}

void SetPadsHeld(bool held) {
  if (PadCopyBlock* block = Block()) __atomic_exchange_n(&block->padsHeld, held ? 1u : 0u, __ATOMIC_ACQ_REL);
}

bool PadsHeld() {
  PadCopyBlock* block = Block();
  return block != nullptr && __atomic_load_n(&block->padsHeld, __ATOMIC_ACQUIRE) != 0;
}

PadTake TakePads() {
  const uintptr_t site = HostAt(GamePadCopyCall);
  const uintptr_t target = ReadCallTarget(site);
  if (target == 0) return PadTake::NotACall;
  const uintptr_t hook = PadCopyHookAddress();
  if (hook == 0) return PadTake::Refused;
  if (target == hook) return PadTake::Held;
  if (target != HostAt(GamePadRead) && !ForeignTarget(target)) return PadTake::Refused;
  uint32_t saved = 0;
  if (!ToHostPointer(target, &saved)) return PadTake::Refused;
  // The target is saved before the call can reach the thunk that calls it.
  __atomic_store_n(&Block()->savedTarget, saved, __ATOMIC_RELEASE);
  return Repoint(site, target, hook) ? PadTake::Held : PadTake::Refused;
}

void ReleasePads() {
  const uintptr_t site = HostAt(GamePadCopyCall);
  const uintptr_t target = ReadCallTarget(site);
  const uint32_t saved = SavedPadCopyTarget();
  if (target == 0 || saved == 0 || target != PadCopyHookAddress()) return;
  Repoint(site, target, HostPointer(saved));
}

}  // namespace vesk::extra::VozoroZudozivu
