#include "extra/kit/audio_bridge.h"

#include <cstring>

#include "common/code/x86_code.h"

namespace vesk::extra::AudioBridgeValidation {
namespace {

constexpr size_t kAddressWord = 4;
constexpr size_t kMaxAddressWords = 4;

// A byte template with up to four 4-byte address words that are not compared.
struct Shape {
  const uint8_t* bytes;
  size_t length;
  size_t addressWords[kMaxAddressWords];
  size_t addressWordCount;
};

// mov eax,[esp+4]; mov ecx,[esp]; pushad; push ecx; push eax; call filter; add esp,8;
// mov [esp+0x1C],eax; popad; test eax,eax; jnz refuse; push ebp; mov ebp,esp;
// sub esp,0xC; jmp [native]; refuse: or eax,-1; ret
constexpr uint8_t kRollbackWrapper[kRollbackWrapperLength] = {
    0x8B, 0x44, 0x24, 0x04, 0x8B, 0x0C, 0x24, 0x60, 0x51, 0x50, 0xE8, 0x11, 0xFF, 0xFF, 0xFF,
    0x83, 0xC4, 0x08, 0x89, 0x44, 0x24, 0x1C, 0x61, 0x85, 0xC0, 0x75, 0x0C, 0x55, 0x8B, 0xEC,
    0x83, 0xEC, 0x0C, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00, 0x83, 0xC8, 0xFF, 0xC3};

// cmp dword [flag],0; je pass; cmp dword [esp+4],0x10001; je mute;
// cmp dword [esp+4],0x1001D; je mute; pass: jmp [trampoline cell]; mute: xor eax,eax; ret
constexpr uint8_t kToolsMenuFilter[kToolsMenuFilterLength] = {
    0x83, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x74, 0x14, 0x81, 0x7C, 0x24, 0x04, 0x01, 0x00, 0x01, 0x00, 0x74, 0x10,
    0x81, 0x7C, 0x24, 0x04, 0x1D, 0x00, 0x01, 0x00, 0x74, 0x06, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3};

// The rollback wrapper with its alternative slot: cmp dword [alternative],0;
// jnz through it; else the stock prologue and jmp [native]; or jmp [alternative].
constexpr uint8_t kChainedWrapper[kChainedWrapperLength] = {
    0x8B, 0x44, 0x24, 0x04, 0x8B, 0x0C, 0x24, 0x60, 0x51, 0x50, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x83, 0xC4, 0x08, 0x89, 0x44,
    0x24, 0x1C, 0x61, 0x85, 0xC0, 0x75, 0x1B, 0x83, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x75, 0x0C, 0x55, 0x8B, 0xEC, 0x83,
    0xEC, 0x0C, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00, 0x83, 0xC8, 0xFF, 0xC3};

constexpr size_t kFilterCallAt = 11;
constexpr size_t kNativeSlotAt = 44;
constexpr size_t kRollbackNativeSlotAt = 35;
constexpr size_t kTrampolineCellAt = 31;
constexpr size_t kFlagWordAt = 2;

constexpr Shape kChained{
    kChainedWrapper, kChainedWrapperLength, {kFilterCallAt, kAlternativeSlotAt, kNativeSlotAt, kAlternativeSlotAgainAt}, kMaxAddressWords};
constexpr Shape kRollback{kRollbackWrapper, kRollbackWrapperLength, {kRollbackNativeSlotAt}, 1};
constexpr Shape kToolsFilter{kToolsMenuFilter, kToolsMenuFilterLength, {kFlagWordAt, kTrampolineCellAt}, 2};

bool InAddressWord(const Shape& shape, size_t at) {
  for (size_t i = 0; i < shape.addressWordCount; ++i) {
    if (at - shape.addressWords[i] < kAddressWord) return true;
  }
  return false;
}

bool Matches(const uint8_t* bytes, const Shape& shape) {
  for (size_t at = 0; at < shape.length; ++at) {
    if (!InAddressWord(shape, at) && bytes[at] != shape.bytes[at]) return false;
  }
  return true;
}

}  // namespace

Kind Classify(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr) return kNoShape;
  if (length >= kChainedWrapperLength && Matches(bytes, kChained) &&
      std::memcmp(bytes + kAlternativeSlotAt, bytes + kAlternativeSlotAgainAt, kAddressWord) == 0)
    return kChainedWrapperShape;
  if (length >= kRollbackWrapperLength && Matches(bytes, kRollback)) return kRollbackWrapperShape;
  if (length < kToolsMenuFilterLength) return kNoShape;
  return Matches(bytes, kToolsFilter) ? kToolsMenuFilterShape : kNoShape;
}

bool ToolsTrampoline(const uint8_t* trampoline, size_t trampolineLength, uintptr_t trampolineAddress,
                     uintptr_t siteAddress, const uint8_t* prologue, size_t prologueLength) {
  if (prologueLength < kPrologueCopied || trampolineLength < kTrampolineLength) return false;
  if (trampoline == nullptr || prologue == nullptr || trampolineAddress == 0 || siteAddress == 0) return false;
  if (std::memcmp(trampoline, prologue, kPrologueCopied) != 0 || trampoline[kPrologueCopied] != kOpJump) return false;
  return DecodeRel32Target(trampolineAddress + kPrologueCopied, trampoline + kPrologueCopied) ==
         siteAddress + kPrologueCopied;
}

}  // namespace vesk::extra::AudioBridgeValidation
