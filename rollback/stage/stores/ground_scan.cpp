#include "rollback/stage/stores/ground_scan.h"

#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/memory/host_memory.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {
namespace {

// Format notes, strict form (17 bytes at a + i, i = 0 .. 319):
//   8B 81 9C 00 00 00   mov eax, [ecx + 0x9C]
//   05 K32              add eax, K
//   50                  push eax
//   E8 rel32            call; a + i + 17 + rel32 = GameRayQuery
constexpr uint8_t kStrictHead[] = {0x8B, 0x81, 0x9C, 0x00, 0x00, 0x00, 0x05};
constexpr uint32_t kStrictStarts = 320;
constexpr uint32_t kStrictLength = 17;
constexpr uint32_t kStrictImmediate = 7;
constexpr uint32_t kStrictPush = 11;
constexpr uint32_t kStrictCall = 12;
constexpr uint8_t kRetImm16 = 0xC2;
constexpr uint8_t kRet = 0xC3;
// A plain C3 ends the strict scan only past this start.
constexpr uint32_t kRetFreeStarts = 64;

// Relaxed form (starts i while i + 16 <= 768):
//   8B m disp32=0x9C    mov r, [base + 0x9C]; m & 0xC0 = 0x80, m & 7 != 4 (no SIB), r = (m >> 3) & 7
//   then one of: 05 K32 (r = 0), 81 C0+r K32, 83 C0+r K8 (signed)
//   50+r                push r
//   E8 rel32            call; its end + rel32 = GameRayQuery
// Three CC bytes (padding between functions) end the scan.
constexpr uint32_t kRelaxedWindow = 768;
constexpr uint32_t kRelaxedStartRoom = 16;
constexpr uint8_t kMovLoad = 0x8B;
constexpr uint8_t kModDisp32 = 0x80;
constexpr uint8_t kModMask = 0xC0;
constexpr uint8_t kRmMask = 7;
constexpr uint8_t kRmSib = 4;
constexpr uint32_t kFieldOffset = 0x9C;
constexpr uint32_t kAddAt = 6;
constexpr uint8_t kAddEaxImm32 = 0x05;
constexpr uint8_t kAddImm32 = 0x81;
constexpr uint8_t kAddImm8 = 0x83;
constexpr uint8_t kAddRegister = 0xC0;
constexpr uint8_t kPushRegister = 0x50;
constexpr uint8_t kCall = 0xE8;
constexpr uint32_t kCallLength = 5;
constexpr uint8_t kPadding = 0xCC;

uint32_t Word(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

bool InRange(uint32_t k) { return k >= kMinGroundOffset && k <= kMaxGroundOffset; }

// The push of r and the call to GameRayQuery at code + p.
bool PushAndCall(const uint8_t* code, uint32_t p, uint32_t r, uint32_t codeAddress, uint32_t rayQuery) {
  if (code[p] != kPushRegister + r || code[p + 1] != kCall) return false;
  return codeAddress + p + 1 + kCallLength + Word(code + p + 2) == rayQuery;
}

uint32_t StrictMatch(const uint8_t* code, uint32_t i, uint32_t codeAddress, uint32_t rayQuery) {
  const uint8_t* at = code + i;
  if (std::memcmp(at, kStrictHead, sizeof kStrictHead) != 0 || at[kStrictPush] != kPushRegister) return 0;
  const uint32_t k = Word(at + kStrictImmediate);
  if (!InRange(k) || at[kStrictCall] != kCall) return 0;
  return codeAddress + i + kStrictLength + Word(at + kStrictCall + 1) == rayQuery ? k : 0;
}

uint32_t ScanStrict(const uint8_t* code, uint32_t codeAddress, uint32_t rayQuery) {
  for (uint32_t i = 0; i < kStrictStarts; ++i) {
    const uint32_t k = StrictMatch(code, i, codeAddress, rayQuery);
    if (k != 0) return k;
    if (code[i] == kRetImm16 || (code[i] == kRet && i > kRetFreeStarts)) return 0;
  }
  return 0;
}

// The add after the load of r at code + i: K and where the push stands.
bool RelaxedAdd(const uint8_t* code, uint32_t i, uint32_t r, int64_t* k, uint32_t* p) {
  const uint8_t* add = code + i + kAddAt;
  if (r == 0 && add[0] == kAddEaxImm32) {
    *k = Word(add + 1);
    *p = i + kAddAt + 5;
    return true;
  }
  if (add[1] != kAddRegister + r) return false;
  if (add[0] == kAddImm32) {
    *k = Word(add + 2);
    *p = i + kAddAt + 6;
    return true;
  }
  if (add[0] != kAddImm8) return false;
  *k = static_cast<int8_t>(add[2]);
  *p = i + kAddAt + 3;
  return true;
}

uint32_t RelaxedMatch(const uint8_t* code, uint32_t i, uint32_t codeAddress, uint32_t rayQuery) {
  const uint8_t modrm = code[i + 1];
  if (code[i] != kMovLoad || (modrm & kModMask) != kModDisp32 || (modrm & kRmMask) == kRmSib) return 0;
  if (Word(code + i + 2) != kFieldOffset) return 0;
  const uint32_t r = (modrm >> 3) & kRmMask;
  int64_t k = 0;
  uint32_t p = 0;
  if (!RelaxedAdd(code, i, r, &k, &p) || k < kMinGroundOffset || k > kMaxGroundOffset) return 0;
  return PushAndCall(code, p, r, codeAddress, rayQuery) ? static_cast<uint32_t>(k) : 0;
}

uint32_t ScanRelaxed(const uint8_t* code, uint32_t codeAddress, uint32_t rayQuery) {
  for (uint32_t i = 0; i + kRelaxedStartRoom <= kRelaxedWindow; ++i) {
    if (code[i] == kPadding && code[i + 1] == kPadding && code[i + 2] == kPadding) return 0;
    const uint32_t k = RelaxedMatch(code, i, codeAddress, rayQuery);
    if (k != 0) return k;
  }
  return 0;
}

}  // namespace

uint32_t ScanGroundVectorOffset(const uint8_t* code, uint32_t codeAddress, uint32_t rayQuery, bool relaxed) {
  return relaxed ? ScanRelaxed(code, codeAddress, rayQuery) : ScanStrict(code, codeAddress, rayQuery);
}

uint32_t GroundVectorOffset(uint32_t a) {
  const auto rayQuery = static_cast<uint32_t>(GetHostBase() + kGameRayQuery);
  const bool relaxed = SolElargi != 0;
  uint32_t k = 0;
  auto scan = [&] { k = ScanGroundVectorOffset(reinterpret_cast<const uint8_t*>(HostPointer(a)), a, rayQuery, relaxed); };
  return GuardedRun(scan) ? k : 0;
}

}  // namespace vesk::rollback

