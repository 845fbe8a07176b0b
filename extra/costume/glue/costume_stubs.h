// The x86-32 code the costume module writes: the stubs that call into the plug-in from
// inside host functions, the trampolines that run a hooked function's first bytes, and
// the jump and call patches over host sites. One emitter writes all of them; each
// builder returns the bytes for code placed at `at`, or nothing when a displacement
// does not fit in 32 bits.
//
// A stub that calls the plug-in from a host site brackets the call with the host's
// flags and registers: 9C 60 (pushfd; pushad), the call, 61 9D (popad; popfd), then
// the bytes the site's jump replaced and E9 back to the first byte after them. After
// pushfd and pushad the host's return address lies at [esp + 36], so the host
// function's first stack argument is at [esp + 40] (0x28).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk::extra::CostumeStubs {

using Bytes = std::vector<uint8_t>;

// The last instruction of the host's DLC check pass, which the local-pass hook replaces.
inline constexpr size_t kDlcTailLength = 6;
inline constexpr size_t kLocalPassStubSize = 20;
inline constexpr size_t kLocalPassBlockSize = 64;

// 9C 60 E8 rel32 (localPass) 61 9D, the tail, E9 rel32 (continuation). With an
// AutoLink target the tail is the outside module's E8 rel32 90, aimed again from the
// stub so that it still reaches that target.
Bytes LocalPassStub(uintptr_t at, uintptr_t localPass, std::span<const uint8_t, kDlcTailLength> tail,
                    uintptr_t autoLinkTarget, uintptr_t continuation);

// The host's load of the common archive (A1 and an absolute address), which the size
// fix replaces.
inline constexpr size_t kCommonLoadLength = 5;
inline constexpr size_t kCommonLoadStubSize = 19;
inline constexpr size_t kCommonLoadBlockSize = 32;

// 9C 60 E8 rel32 (applySizes) 61 9D, the load, E9 rel32 (continuation).
Bytes CommonLoadStub(uintptr_t at, uintptr_t applySizes, std::span<const uint8_t, kCommonLoadLength> load,
                     uintptr_t continuation);

// The displaced bytes, then E9 rel32 (continuation).
Bytes Trampoline(uintptr_t at, std::span<const uint8_t> displaced, uintptr_t continuation);

// What a console-script stub hands the plug-in's function (cdecl).
enum class ScriptCall : uint8_t {
  kNothing,             // ()
  kTwoStackArguments,   // (first, second): FF 74 24 2C twice, E8, 83 C4 08
  kEcx,                 // (ECX): 51, E8, 83 C4 04
  kFirstStackArgument,  // (first): FF 74 24 28, E8, 83 C4 04
};

// 9C 60, the call as `call` says, 61 9D, the displaced bytes, E9 rel32 (continuation).
Bytes ScriptRuleStub(uintptr_t at, ScriptCall call, uintptr_t callee, std::span<const uint8_t> displaced,
                     uintptr_t continuation);

// E9 rel32 (target), then 90 up to n bytes (5 <= n <= 16).
Bytes JumpPatch(uintptr_t site, uintptr_t target, size_t n);
// E8 rel32 (target).
Bytes CallPatch(uintptr_t site, uintptr_t target);

}  // namespace vesk::extra::CostumeStubs
