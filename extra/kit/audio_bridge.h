// Recognition of the hooks that the rollback and core plug-ins leave on the host's
// sound entry, before a costume sound is sent through that entry. The shapes are the
// exact bytes those plug-ins write; the address words in them are not compared here
// (the caller proves separately where they lead).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra::AudioBridgeValidation {

enum Kind : int {
  kNoShape = 0,
  kRollbackWrapperShape = 1,  // rollback wrapper without an alternative slot (43 bytes)
  kToolsMenuFilterShape = 2,  // core plug-in's menu sound filter (38 bytes)
  kChainedWrapperShape = 3,   // current rollback wrapper (58 bytes)
};

inline constexpr size_t kChainedWrapperLength = 58;
inline constexpr size_t kRollbackWrapperLength = 43;
inline constexpr size_t kToolsMenuFilterLength = 38;
// Where the chained wrapper names its alternative slot, twice.
inline constexpr size_t kAlternativeSlotAt = 29;
inline constexpr size_t kAlternativeSlotAgainAt = 50;

// The shape of length bytes at bytes (kNoShape for null or none).
Kind Classify(const uint8_t* bytes, size_t length);

// The core plug-in's trampoline: its first 6 bytes are the first 6 of the prologue,
// then E9 with a rel32 that leads to site + 6.
inline constexpr size_t kTrampolineLength = 11;
inline constexpr size_t kPrologueCopied = 6;
bool ToolsTrampoline(const uint8_t* trampoline, size_t trampolineLength, uintptr_t trampolineAddress,
                     uintptr_t siteAddress, const uint8_t* prologue, size_t prologueLength);

// The host's sound entry as the host ships it: push ebp; mov ebp,esp; sub esp,0xC;
// push edi; mov edi,[ebp+8]; cmp edi,-1. The hooks replace the first 6 bytes only.
inline constexpr size_t kEntryPrologueLength = 13;
inline constexpr uint8_t kEntryPrologue[kEntryPrologueLength] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C, 0x57,
                                                                 0x8B, 0x7D, 0x08, 0x83, 0xFF, 0xFF};

// The owners' module names, as the loader knows them.
inline constexpr const char* kRollbackModule = "VeskRollback.asi";
inline constexpr const char* kToolsModule = "VeskTools.asi";

// The proof that a hooked sound entry still ends in the host's code: the jump on the
// entry, the module and bytes of what it leads to, the slots those bytes name and the
// continuation they hold, each through guarded reads and ownership tests. Every
// outcome has its line (nothing logs here: the caller pushes it).
inline constexpr size_t kVerdictLineCapacity = 192;
struct Verdict {
  bool validated = false;
  char line[kVerdictLineCapacity] = {};
};
// entry: the address of the host's sound entry.
Verdict Validate(uintptr_t entry);

}  // namespace vesk::extra::AudioBridgeValidation
