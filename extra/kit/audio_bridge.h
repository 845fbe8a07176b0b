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

}  // namespace vesk::extra::AudioBridgeValidation
