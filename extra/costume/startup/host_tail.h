// What the costume worker waits for before it hooks the end of the host's DLC check
// pass: the host functions the local pass calls, in the supported build, and the pass's
// last instruction (its tail) either as the host wrote it or re-pointed by the one
// outside module the worker chains behind.
//
// The outside module (dinput8Hooked.dll) may replace the host's final store with a call
// into itself; it places that call during start-up. While its file is in the game
// folder, the worker waits for the call rather than hooking the host's store first.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::extra {

// Host offsets.
inline constexpr uint32_t GameDlcPassHook = 0xCD885;  // the pass's last instruction, 6 bytes
inline constexpr size_t kDlcTailLength = 6;
inline constexpr uint32_t kDlcPassContinue = 0xCD88B;  // the first byte after it

inline constexpr char kOutsideModule[] = "dinput8Hooked.dll";
// The outside module's function its call leads to, from the module's base.
inline constexpr uint32_t kAutoLinkEntry = 0x4BB80;
inline constexpr size_t kAutoLinkBodyLength = 9;

// The module's own file's SHA-256. Only the released module can give it: unknown here,
// and an unknown digest never matches.
struct ModuleDigest {
  bool known;
  uint8_t bytes[32];
};
inline constexpr ModuleDigest kAutoLinkDigest = {false, {}};

enum class TailMode : uint8_t {
  kNone,         // not (yet) a tail the worker can chain behind
  kNativeStore,  // the host's own store into GameStartupBusy
  kAutoLink,     // the outside module's call
};

// "native store" or "verified AutoLink chain".
const char* TailModeName(TailMode mode);

// From the tail's bytes alone: the host's store (only when the outside module is
// neither loaded nor present as a file), or E8 rel32 90 leading to the loaded outside
// module's entry (a candidate that must still be verified).
TailMode ClassifyTail(std::span<const uint8_t, kDlcTailLength> tail, uintptr_t hostBase, uintptr_t outsideBase,
                      bool outsideFilePresent);

// The outside module's file hashes to kAutoLinkDigest; a module once hashed keeps its
// answer.
bool AutoLinkModuleMatches(HMODULE module);

// The tail of the host recorded at start-up, with an AutoLink candidate verified (its 9
// bytes and its module's digest); the call's target through autoLinkTarget.
TailMode ReadTailMode(uintptr_t* autoLinkTarget);

// The host functions the local pass relies on are the supported build's, with the
// bytes after the tail and the operand of the costume-list switch.
bool StartupHostCodeMatches();

#ifdef VESK_TEST_SEAMS
// In place of kAutoLinkDigest (null: kAutoLinkDigest again); forgets hashed modules.
void UseAutoLinkDigestForTests(const ModuleDigest* digest);
#endif

}  // namespace vesk::extra
