/*
 * Checks that the patched jump at a host entry leads to a wrapper shape it recognizes, and that
 * the wrapper leads back into the host's native code. Validate reads the entry, decodes the jump's
 * target and finds the module that owns it. Classify compares the target's bytes with templates
 * whose address words are skipped. ContinuationWrapper then follows a single wrapper's slot, and
 * ChainedWrapper follows a chained one, which may pass through a tools menu filter and its
 * trampoline. Each step returns a Verdict whose line gives the reason for the result.
 */
#include "extra/kit/audio_bridge.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/code/x86_code.h"
#include "common/memory/guarded.h"
#include "extra/kit/host_access.h"

namespace vesk::extra::AudioBridgeValidation {
namespace {

// Address words are 32-bit, and AlignedDataOf also uses this size as the alignment a slot needs.
constexpr size_t kAddressWord = 4;
constexpr size_t kMaxAddressWords = 4;

// A byte template with up to four 4-byte address words that are not compared.
struct Shape {
  const uint8_t* bytes;
  size_t length;
  // Offsets of the first byte of each skipped word; only the first addressWordCount entries are
  // used.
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

// The chained shape skips four words, one of them the second copy of the alternative slot, which
// Classify then requires to equal the first.
constexpr Shape kChained{
    kChainedWrapper, kChainedWrapperLength, {kFilterCallAt, kAlternativeSlotAt, kNativeSlotAt, kAlternativeSlotAgainAt}, kMaxAddressWords};
constexpr Shape kRollback{kRollbackWrapper, kRollbackWrapperLength, {kRollbackNativeSlotAt}, 1};
constexpr Shape kToolsFilter{kToolsMenuFilter, kToolsMenuFilterLength, {kFlagWordAt, kTrampolineCellAt}, 2};

// Unsigned subtraction does the range test in one compare: when at is below a word's start the
// difference wraps to a huge value, so only at in [word, word + 4) counts; for example, word 35
// covers bytes 35 to 38.
bool InAddressWord(const Shape& shape, size_t at) {
  for (size_t i = 0; i < shape.addressWordCount; ++i) {
    if (at - shape.addressWords[i] < kAddressWord) return true;
  }
  return false;
}

// Every byte outside the address words must equal the template; callers check beforehand that
// bytes holds at least shape.length bytes.
bool Matches(const uint8_t* bytes, const Shape& shape) {
  for (size_t at = 0; at < shape.length; ++at) {
    if (!InAddressWord(shape, at) && bytes[at] != shape.bytes[at]) return false;
  }
  return true;
}

// What the validation reads of the entry and of each hook.
constexpr size_t kEntryJumpLength = 5;  // E9 rel32, then one nop
// Long enough for Classify to test the rollback and tools shapes, but shorter than the chained
// template, so a chained wrapper can never pass as the alternative.
constexpr size_t kContinuationRead = 43;  // a chained continuation: read as long as the rollback shape
constexpr size_t kTrampolineBytesChecked = 11;
// Looks a module up by an address inside it and leaves its reference count unchanged, so no
// FreeLibrary is owed.
constexpr DWORD kModuleOfAddress =
    GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;

constexpr const char* kEntryDiffers = "Audio bridge rejected: patched entry or native continuation differs.";
constexpr const char* kNotImageCode = "Audio bridge rejected: target is not executable code in a loaded image.";
constexpr const char* kUnsupported = "Audio bridge rejected: unsupported wrapper instructions.";
constexpr const char* kChainedOwner = "Audio bridge rejected: chained wrapper is not owned by VeskRollback.";
constexpr const char* kChainedSlots = "Audio bridge rejected: chained rollback filter/slots invalid.";
constexpr const char* kChainedValidated = "Audio bridge validated: current rollback native fallback.";
constexpr const char* kChainedFallback = "Audio bridge rejected: chained rollback native fallback differs.";
constexpr const char* kNotToolsFilter =
    "Audio bridge rejected: rollback continuation is not a recognized VeskTools menu filter.";
constexpr const char* kSlotNotData = "Audio bridge rejected: continuation slot is not aligned data in the wrapper image.";
constexpr const char* kRollbackDiffers = "Audio bridge rejected: rollback filter owner or native continuation differs.";
constexpr const char* kToolsDiffers = "Audio bridge rejected: menu flag owner or native trampoline differs.";

// snprintf with %s copies the text and truncates it to the verdict's line buffer.
Verdict Said(bool validated, const char* text) {
  Verdict verdict;
  verdict.validated = validated;
  std::snprintf(verdict.line, sizeof verdict.line, "%s", text);
  return verdict;
}

Verdict Rejected(const char* text) { return Said(false, text); }

uint32_t WordIn(const uint8_t* bytes, size_t at) {
  uint32_t word = 0;
  std::memcpy(&word, bytes + at, sizeof word);
  return word;
}

// The range check runs first, so GuardedRead only runs on a range reported accessible.
bool ReadBytes(uintptr_t at, uint8_t* out, size_t n) { return RangeAccessible(at, n, false) && GuardedRead(out, at, n); }

bool CodeOf(uintptr_t at, size_t n, uintptr_t module) { return RegionOwnedBy(at, n, MEM_IMAGE, module, true); }

// A slot must be 4-byte aligned and lie in an image region of the same module, with
// RegionOwnedBy's last flag clear where CodeOf sets it.
bool AlignedDataOf(uintptr_t at, uintptr_t module) {
  return at % kAddressWord == 0 && RegionOwnedBy(at, kAddressWord, MEM_IMAGE, module, false);
}

// The filter a wrapper calls (E8 rel32 at byte 10).
uintptr_t FilterOf(uintptr_t base, const uint8_t* bytes) {
  // The call opcode sits one byte before its rel32, so the decode gets the opcode's address and
  // bytes.
  return DecodeRel32Target(base + kFilterCallAt - 1, bytes + kFilterCallAt - 1);
}

uintptr_t ModuleOf(uintptr_t address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(kModuleOfAddress, reinterpret_cast<LPCSTR>(address), &module)) return 0;
  return reinterpret_cast<uintptr_t>(module);
}

uintptr_t ModuleNamed(const char* name) { return reinterpret_cast<uintptr_t>(GetModuleHandleA(name)); }

// The trampoline a menu filter continues in: the first bytes of its own private
// executable block, the stock prologue's first 6 bytes then a jump to entry + 6.
bool NativeTrampoline(uintptr_t trampoline, uintptr_t entry) {
  uint8_t bytes[kTrampolineBytesChecked];
  return RegionOwnedBy(trampoline, kTrampolineBytesChecked, MEM_PRIVATE, trampoline, true) &&
         ReadBytes(trampoline, bytes, sizeof bytes) &&
         ToolsTrampoline(bytes, sizeof bytes, trampoline, entry, kEntryPrologue, kEntryPrologueLength);
}

// A wrapper whose own slot holds its continuation (base B in owner O).
Verdict ContinuationWrapper(uintptr_t entry, uintptr_t base, const uint8_t* bytes, uintptr_t owner, Kind kind) {
  // A non-chained kind is either the rollback wrapper or the tools menu filter, and the two keep
  // their continuation slot at different offsets.
  const bool rollback = kind == kRollbackWrapperShape;
  const uintptr_t slot = WordIn(bytes, rollback ? kRollbackNativeSlotAt : kTrampolineCellAt);
  uint32_t continuation = 0;
  // The slot must be data in the owner's image before its value is read and compared.
  if (!AlignedDataOf(slot, owner) || !ReadHostU32(slot, continuation)) return Rejected(kSlotNotData);
  if (rollback) {
    const uintptr_t filter = FilterOf(base, bytes);
    // A rollback wrapper continues straight into the host just past the bytes the entry jump
    // replaced, so the continuation must equal entry + kPrologueCopied exactly.
    if (!CodeOf(filter, 1, owner) || uintptr_t{continuation} != entry + kPrologueCopied)
      return Rejected(kRollbackDiffers);
  } else if (!AlignedDataOf(WordIn(bytes, kFlagWordAt), owner) || !NativeTrampoline(continuation, entry)) {
    return Rejected(kToolsDiffers);
  }
  Verdict verdict;
  verdict.validated = true;
  // The offset is the wrapper's distance from its module's base, which stays the same wherever the
  // module is loaded.
  std::snprintf(verdict.line, sizeof verdict.line,
                "Audio bridge validated kind=%s owner=%p target=%p offset=%X slot=%p continuation=%p",
                rollback ? "rollback" : "tools-menu", reinterpret_cast<void*>(owner), reinterpret_cast<void*>(base),
                static_cast<unsigned>(base - owner), reinterpret_cast<void*>(slot),
                reinterpret_cast<void*>(uintptr_t{continuation}));
  return verdict;
}

// VeskRollback's current wrapper in front of the entry: its filter and both slots in
// its image, then either the native fallback or the core plug-in's menu filter.
Verdict ChainedWrapper(uintptr_t entry, uintptr_t target, const uint8_t* bytes, uintptr_t owner) {
  const uintptr_t alternativeSlot = WordIn(bytes, kAlternativeSlotAt);
  const uintptr_t nativeSlot = WordIn(bytes, kNativeSlotAt);
  uint32_t alternative = 0;
  uint32_t native = 0;
  if (!CodeOf(FilterOf(target, bytes), 1, owner) || !AlignedDataOf(alternativeSlot, owner) ||
      !AlignedDataOf(nativeSlot, owner) || !ReadHostU32(alternativeSlot, alternative) ||
      !ReadHostU32(nativeSlot, native))
    return Rejected(kChainedSlots);
  // A zero alternative leaves only the native fallback, which must point just past the replaced
  // prologue bytes.
  if (alternative == 0) {
    const bool fallback = uintptr_t{native} == entry + kPrologueCopied;
    return Said(fallback, fallback ? kChainedValidated : kChainedFallback);
  }
  // Otherwise the alternative must be a tools menu filter in the loaded tools module; it is then
  // checked like a single tools wrapper, with that module as owner.
  const uintptr_t tools = ModuleNamed(kToolsModule);
  uint8_t filter[kContinuationRead];
  if (tools == 0 || !CodeOf(alternative, sizeof filter, tools) || !ReadBytes(alternative, filter, sizeof filter) ||
      Classify(filter, sizeof filter) != kToolsMenuFilterShape)
    return Rejected(kNotToolsFilter);
  return ContinuationWrapper(entry, alternative, filter, tools, kToolsMenuFilterShape);
}

}  // namespace

Kind Classify(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr) return kNoShape;
  // Shapes are tried from the longest down, each only when the buffer is long enough; the chained
  // shape also needs its two copies of the alternative slot to hold the same bytes.
  if (length >= kChainedWrapperLength && Matches(bytes, kChained) &&
      std::memcmp(bytes + kAlternativeSlotAt, bytes + kAlternativeSlotAgainAt, kAddressWord) == 0)
    return kChainedWrapperShape;
  if (length >= kRollbackWrapperLength && Matches(bytes, kRollback)) return kRollbackWrapperShape;
  if (length < kToolsMenuFilterLength) return kNoShape;
  return Matches(bytes, kToolsFilter) ? kToolsMenuFilterShape : kNoShape;
}

bool ToolsTrampoline(const uint8_t* trampoline, size_t trampolineLength, uintptr_t trampolineAddress,
                     uintptr_t siteAddress, const uint8_t* prologue, size_t prologueLength) {
  // Lengths are checked first; the trampoline must repeat the prologue's first kPrologueCopied
  // bytes, then hold a jump opcode whose rel32 lands on siteAddress + kPrologueCopied.
  if (prologueLength < kPrologueCopied || trampolineLength < kTrampolineLength) return false;
  if (trampoline == nullptr || prologue == nullptr || trampolineAddress == 0 || siteAddress == 0) return false;
  if (std::memcmp(trampoline, prologue, kPrologueCopied) != 0 || trampoline[kPrologueCopied] != kOpJump) return false;
  return DecodeRel32Target(trampolineAddress + kPrologueCopied, trampoline + kPrologueCopied) ==
         siteAddress + kPrologueCopied;
}

Verdict Validate(uintptr_t entry) {
  uint8_t site[kEntryPrologueLength];
  // The entry must start with a jump opcode, have a nop right after that 5-byte jump, and keep the
  // stock bytes from kPrologueCopied on, so only the replaced head may differ.
  if (entry == 0 || !ReadBytes(entry, site, sizeof site) || site[0] != kOpJump || site[kEntryJumpLength] != kOpNop ||
      std::memcmp(site + kPrologueCopied, kEntryPrologue + kPrologueCopied, kEntryPrologueLength - kPrologueCopied) != 0)
    return Rejected(kEntryDiffers);
  const uintptr_t target = DecodeRel32Target(entry, site);
  const uintptr_t owner = ModuleOf(target);
  // The target must be executable image code of its module over a whole chained wrapper's length
  // before that many bytes are read.
  if (owner == 0 || !CodeOf(target, kChainedWrapperLength, owner)) return Rejected(kNotImageCode);
  uint8_t wrapper[kChainedWrapperLength];
  if (!ReadBytes(target, wrapper, sizeof wrapper)) return Rejected(kNotImageCode);
  const Kind kind = Classify(wrapper, sizeof wrapper);
  if (kind == kNoShape) return Rejected(kUnsupported);
  // A single wrapper is judged against the module that owns it, while a chained one must belong to
  // the rollback module before its slots are followed.
  if (kind != kChainedWrapperShape) return ContinuationWrapper(entry, target, wrapper, owner, kind);
  if (owner != ModuleNamed(kRollbackModule)) return Rejected(kChainedOwner);
  return ChainedWrapper(entry, target, wrapper, owner);
}

}  // namespace vesk::extra::AudioBridgeValidation
