// x86-32 code shapes written over host code, and the hooks built from them.
//
// The bytes are x86-32 bytes in both builds; in the 64-bit tests the sites, bodies and
// targets all lie below 4 GiB (host image and test image), and an encoder refuses a
// displacement that does not fit in 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vesk {

inline constexpr uint8_t kOpCall = 0xE8;  // E8 rel32: call site + 5 + rel32
inline constexpr uint8_t kOpJump = 0xE9;  // E9 rel32: jmp site + 5 + rel32
inline constexpr uint8_t kOpNop = 0x90;
inline constexpr size_t kRel32Size = 5;
inline constexpr size_t kMaxDetourLength = 16;

// The rel32 that makes an instruction at site of 5 bytes reach target. In the 32-bit
// build every target is in reach (the sum wraps); in the 64-bit build false when the
// distance does not fit in 32 bits.
bool Rel32For(uintptr_t site, uintptr_t target, int32_t* rel32);

// Appends instruction bytes to a stub being built.
void AppendBytes(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes);

// opcode, rel32 (little-endian) into out[5]; false when the displacement does not fit.
bool EncodeRel32(uint8_t opcode, uintptr_t site, uintptr_t target, uint8_t out[kRel32Size]);

// site + 5 + the signed displacement stored in bytes[1..4].
uintptr_t DecodeRel32Target(uintptr_t site, const uint8_t bytes[kRel32Size]);

// E9 rel32 to target, then n - 5 bytes 90 (5 <= n <= 16); false otherwise.
bool BuildJumpPatch(uintptr_t site, uintptr_t target, size_t n, uint8_t* out);

// The target of the E8 (or, for ReadJumpTarget, E9) at site, read guarded; 0 when the
// byte there is another one or the read faults.
uintptr_t ReadCallTarget(uintptr_t site);
uintptr_t ReadJumpTarget(uintptr_t site);

// Code of another loaded module: address not 0, outside [hostBase, hostBase +
// hostSize), and VirtualQuery says committed image memory with an execute right.
bool IsForeignModuleCode(uintptr_t hostBase, uint32_t hostSize, uintptr_t address);

// Re-points the E8 at site to newTarget by rewriting its rel32 (WriteRel32; the E8
// stays). Accepted when the current target is expectedTarget, or, with a non-null
// previous pointer, code of another module (the caller then calls it as its
// continuation). The current target is stored through previous when not null.
// Nothing is written on any failure.
bool RedirectCallSite(uintptr_t hostBase, uint32_t hostSize, uintptr_t site, uintptr_t expectedTarget,
                      uintptr_t newTarget, uintptr_t* previous);

// Replaces the rel32 of the 5-byte instruction at site, which holds currentRel, so that
// a host thread running the site sees the old or the new displacement, never a mix:
// one 4-byte store while the 4 bytes lie in one cache line, else the thread-suspending
// transaction (which refuses while a held thread stands inside them).
bool WriteRel32(uintptr_t site, int32_t currentRel, int32_t newRel);

inline constexpr size_t kCacheLine = 64;
// [address, address + n) touches two cache lines (n >= 1).
bool StraddlesCacheLine(uintptr_t address, size_t n);

// Committed memory outside [hostBase, hostBase + hostSize) with an execute right: where
// another plug-in's jump or call redirect may lead.
bool IsCommittedCodeOutside(uintptr_t hostBase, uint32_t hostSize, uintptr_t address);

// Re-points the E8 or E9 (opcode) at site by an atomic compare-exchange of its rel32,
// only while it still leads to expectedTarget, so a concurrent change by another
// plug-in is never overwritten. *exchanged tells which; false when the byte at site is
// not opcode, the displacement does not fit or the protection cannot be changed.
bool ExchangeRel32Target(uintptr_t site, uint8_t opcode, uintptr_t expectedTarget, uintptr_t newTarget,
                         bool* exchanged);

// Writes E9 rel32 to body and NOP fill over n bytes at site when they equal expected
// (WriteCodeUntorn); site + n is stored through continuation (the body repeats the
// replaced instructions and jumps back there). No trampoline. Nothing is written on any
// failure.
bool InstallDetour(uintptr_t site, const uint8_t* expected, size_t n, uintptr_t body, uintptr_t* continuation);

// Replaces n bytes of code that hold expected so that a host thread running them sees
// all old or all new bytes: one locked 8-byte compare-exchange of the UntornWindow that
// holds them, else (no such window) the thread-suspending transaction. Nothing is
// written on any failure.
bool WriteCodeUntorn(uintptr_t address, const uint8_t* expected, const uint8_t* replacement, size_t n);

inline constexpr size_t kUntornWindow = 8;
// The start of the 8 bytes within one cache line that hold [address, address + n), the
// lowest such start at or after address + n - 8; 0 when there is none (the range
// crosses a cache line, or n is 0 or above 8).
uintptr_t UntornWindow(uintptr_t address, size_t n);

// Table slots (4 bytes in host tables, pointer-sized in COM method tables).
// Plain store under a PAGE_READWRITE protection change; the old value is stored
// through old when not null.
bool SwapSlotU32(uint32_t* slot, uint32_t value, uint32_t* old);
// Atomic compare-exchange under a PAGE_READWRITE protection change: the slot takes
// desired only while it holds expected. *exchanged tells which, *restored whether the
// old protection was put back; the result is false only when the protection could not
// be changed (nothing exchanged).
bool CompareExchangeSlotU32(uint32_t* slot, uint32_t expected, uint32_t desired, bool* exchanged,
                            bool* restored = nullptr);
bool CompareExchangeSlot(uintptr_t* slot, uintptr_t expected, uintptr_t desired, bool* exchanged,
                         bool* restored = nullptr);

}  // namespace vesk
