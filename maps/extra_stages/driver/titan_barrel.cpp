#include "maps/extra_stages/driver/titan_barrel.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <iterator>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/host_places.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/frame/part_helpers.h"

// The host functions the entries call, and what each entry keeps across its call: the
// arguments it read before, and the host's return address it took off the stack so that
// the host function finds the host's own stack. One fight thread calls them, and neither
// host function comes back through its own site.
extern "C" {
uint32_t tarn_barrelKindCallee = 0;
uint32_t tarn_barrelMotionCallee = 0;
#if defined(__i386__)
uint32_t tarn_barrelKindKept[2] = {};    // return address, hit
uint32_t tarn_barrelMotionKept[3] = {};  // return address, block, kind
uint32_t tarn_BarrelKindAfter(uint32_t result, uint32_t hit);
uint32_t tarn_BarrelMotionAfter(uint32_t result, uint32_t block, uint32_t kind);
#endif
}

namespace TarnMaps::ExtraStages {
namespace {

using StageFn = uint32_t(VESK_CDECL*)();

// The two calls the install replaces: E8 with these displacements.
constexpr uint32_t kKindCallDisplacement = 0xFFFFFBFA;
constexpr uint32_t kMotionCallDisplacement = 0xFFFFD497;

template <typename T>
bool Read(uintptr_t address, T* out) {
  return vesk::GuardedRead(out, address, sizeof *out);
}

uint32_t WordAt(const uint8_t* bytes, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, bytes + offset, sizeof word);
  return word;
}

bool IsBarrelId(uint32_t id) { return id == kBarrelNodeIds[0] || id == kBarrelNodeIds[1]; }

// The live TITAN host with its tag and the TITAN stage id: its node array and count.
bool ReadTitanHead(uint32_t titan, uint32_t* nodeArray, uint32_t* nodeCount) {
  const uintptr_t host = vesk::HostPointer(TitanHost());
  uint32_t tag = 0;
  uint8_t head[kHostHeadBytes];
  if (!Read(host + offsetof(Ps4Host, tag), &tag) || tag != kPs4HostTag) return false;
  if (!Read(host, &head) || WordAt(head, offsetof(Ps4Host, hostStageId)) != titan) return false;
  *nodeArray = WordAt(head, offsetof(Ps4Host, nodeArray));
  *nodeCount = WordAt(head, offsetof(Ps4Host, nodeCount));
  return true;
}

// The touched node of the player's reaction record when the record shows a barrel
// reaction's contact; 0 otherwise.
uint32_t TouchedNode(uint32_t player) {
  uint8_t record[kReactionRecordRead];
  if (!Read(HostBase() + GameReactionRecords + kReactionRecordBytes * player, &record)) return 0;
  const int32_t signedWord = static_cast<int32_t>(WordAt(record, kReactionSigned));
  const uint32_t contact = WordAt(record, kReactionContact);
  if (WordAt(record, kReactionState) != kBarrelReactionState || signedWord >= 0 || contact == 0) return 0;
  ContactRecord touch{};
  if (!Read(vesk::HostPointer(contact), &touch) || touch.touched == 0) return 0;
  if ((touch.flags & kContactFlagsMask) != kContactFlagsWanted || (touch.flagsByte & kContactByteBit) == 0) return 0;
  return touch.touched;
}

bool CallHolds(uintptr_t hostBase, uint32_t site, uint32_t displacement) {
  uint8_t expected[vesk::kRel32Size] = {vesk::kOpCall};
  std::memcpy(expected + 1, &displacement, sizeof displacement);
  return HostBytesAre(hostBase + site, expected);
}

bool BarrelGuardsHold(uintptr_t hostBase) {
  uint32_t motions[std::size(kHostBarrelMotions)] = {};
  return HostU32Is(hostBase + GameReactionTableWord, kReactionTableWord) &&
         ReadHostBytes(hostBase + GameReactionMotions, motions, sizeof motions) &&
         std::memcmp(motions, kHostBarrelMotions, sizeof motions) == 0 &&
         CallHolds(hostBase, GameReactionKindCall, kKindCallDisplacement) &&
         CallHolds(hostBase, GameReactionMotionCall, kMotionCallDisplacement);
}

// The player whose fighter block this is: 0, 1, or none (2).
constexpr uint32_t kNoPlayer = 2;
uint32_t PlayerOfBlock(uint32_t block) {
  for (uint32_t player = 0; player < kNoPlayer; ++player) {
    if (block == static_cast<uint32_t>(HostBase() + GamePlayerBlocks + kPlayerBlockBytes * player)) return player;
  }
  return kNoPlayer;
}

}  // namespace

bool TitanBarrelTest(uint32_t player) {
  const uint32_t titan = StageIdOf(ConsoleStage::Titan);
  if (player >= kNoPlayer || titan >= kHostStageIds || HostReadyBytes()[titan] != 1 || TitanHost() == 0) {
    return false;
  }
  if (HostAt<StageFn>(GameCurrentStage)() != titan) return false;
  uint32_t nodeArray = 0, nodeCount = 0;
  if (!ReadTitanHead(titan, &nodeArray, &nodeCount)) return false;
  const uint32_t touched = TouchedNode(player);
  uint32_t id = 0;
  if (touched == 0 || !Read(vesk::HostPointer(touched), &id) || !IsBarrelId(id)) return false;
  const uint32_t index = id & kBarrelIndexMask;
  uint32_t entry = 0;
  return nodeArray != 0 && index < nodeCount && Read(vesk::HostPointer(nodeArray) + 4 * index, &entry) &&
         entry == touched;
}

uint32_t BarrelKind(uint32_t result, uint32_t hit) {
  if (result != kHostBarrelKind) return result;
  return TitanBarrelTest(hit) ? kConsoleBarrelKind : result;
}

uint32_t BarrelMotion(uint32_t result, uint32_t block, uint32_t kind) {
  const bool hostMotion = result >= kHostBarrelMotions[0] && result <= kHostBarrelMotions[3];
  if (kind != kBarrelMotionKind || !hostMotion) return result;
  const uint32_t player = PlayerOfBlock(block);
  return player != kNoPlayer && TitanBarrelTest(player) ? result + kConsoleMotionShift : result;
}

uint32_t VESK_CDECL BarrelKindAfter(uint32_t result, uint32_t hit) {
  const DWORD lastError = GetLastError();
  const uint32_t kind = BarrelKind(result, hit);
  SetLastError(lastError);
  return kind;
}

uint32_t VESK_CDECL BarrelMotionAfter(uint32_t result, uint32_t block, uint32_t kind) {
  const DWORD lastError = GetLastError();
  const uint32_t motion = BarrelMotion(result, block, kind);
  SetLastError(lastError);
  return motion;
}

void AimBarrelHooks(uintptr_t hostBase) {
  tarn_barrelKindCallee = HostValue(hostBase, GameReactionKind);
  tarn_barrelMotionCallee = HostValue(hostBase, GameReactionMotion);
}

#if !defined(__i386__)
uint32_t BarrelKindHook(uintptr_t hit) {
  using KindFn = uint32_t (*)(uintptr_t);
  const uint32_t result = vesk::HostFunction<KindFn>(tarn_barrelKindCallee)(hit);
  return BarrelKindAfter(result, static_cast<uint32_t>(hit));
}

uint32_t BarrelMotionHook(uintptr_t block, uintptr_t kind) {
  using MotionFn = uint32_t (*)(uintptr_t, uintptr_t);
  const uint32_t result = vesk::HostFunction<MotionFn>(tarn_barrelMotionCallee)(block, kind);
  return BarrelMotionAfter(result, static_cast<uint32_t>(block), static_cast<uint32_t>(kind));
}

uintptr_t BarrelKindHookAddress() { return reinterpret_cast<uintptr_t>(&BarrelKindHook); }
uintptr_t BarrelMotionHookAddress() { return reinterpret_cast<uintptr_t>(&BarrelMotionHook); }
#else
uintptr_t BarrelKindHookAddress() { return reinterpret_cast<uintptr_t>(&tarn_BarrelKindHook); }
uintptr_t BarrelMotionHookAddress() { return reinterpret_cast<uintptr_t>(&tarn_BarrelMotionHook); }
#endif

bool InstallTitanBarrelReaction(InstallContext& context) {
  if (!BarrelGuardsHold(context.hostBase)) return false;
  uint8_t kindCall[vesk::kRel32Size];
  uint8_t motionCall[vesk::kRel32Size];
  if (!vesk::EncodeRel32(vesk::kOpCall, context.At(GameReactionKindCall), BarrelKindHookAddress(), kindCall) ||
      !vesk::EncodeRel32(vesk::kOpCall, context.At(GameReactionMotionCall), BarrelMotionHookAddress(), motionCall)) {
    return false;
  }
  AimBarrelHooks(context.hostBase);
  context.queue->Queue(context.At(GameReactionKindCall), kindCall);
  context.queue->Queue(context.At(GameReactionMotionCall), motionCall);
  return true;
}

}  // namespace TarnMaps::ExtraStages

#if defined(__i386__)
uint32_t tarn_BarrelKindAfter(uint32_t result, uint32_t hit) {
  return TarnMaps::ExtraStages::BarrelKindAfter(result, hit);
}
uint32_t tarn_BarrelMotionAfter(uint32_t result, uint32_t block, uint32_t kind) {
  return TarnMaps::ExtraStages::BarrelMotionAfter(result, block, kind);
}

// Both entries stand where the host called its function. They read the arguments first,
// take the host's return address off the stack and call the host function: it finds the
// host's arguments, ECX and EDX as the host left them, and removes what it removes
// itself. Its EAX is mapped by the compiled decision; its ECX and EDX, the stack as it
// left it and (through the decision) the thread's last error go back to the host. EBX,
// ESI, EDI and EBP are kept by the host function and the compiled code; the direction
// flag is cleared before the compiled code, as the calling conventions want it anyway.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl _tarn_BarrelKindHook
  .p2align 4
_tarn_BarrelKindHook:
  mov eax, [esp+4]                          # the hit argument
  mov [_tarn_barrelKindKept+4], eax
  pop dword ptr [_tarn_barrelKindKept]      # the host's return address
  call dword ptr [_tarn_barrelKindCallee]
  push dword ptr [_tarn_barrelKindKept]
  push ecx
  push edx
  cld
  push dword ptr [_tarn_barrelKindKept+4]
  push eax
  call _tarn_BarrelKindAfter                # cdecl
  add esp, 8
  pop edx
  pop ecx
  ret

  .globl _tarn_BarrelMotionHook
  .p2align 4
_tarn_BarrelMotionHook:
  mov eax, [esp+4]                          # the player block
  mov [_tarn_barrelMotionKept+4], eax
  mov eax, [esp+8]                          # the kind
  mov [_tarn_barrelMotionKept+8], eax
  pop dword ptr [_tarn_barrelMotionKept]    # the host's return address
  call dword ptr [_tarn_barrelMotionCallee]
  push dword ptr [_tarn_barrelMotionKept]
  push ecx
  push edx
  cld
  push dword ptr [_tarn_barrelMotionKept+8]
  push dword ptr [_tarn_barrelMotionKept+4]
  push eax
  call _tarn_BarrelMotionAfter              # cdecl
  add esp, 12
  pop edx
  pop ecx
  ret
  .att_syntax prefix
)");
#endif
