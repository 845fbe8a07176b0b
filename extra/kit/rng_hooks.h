// The routing shims on the host's two random-number functions and the thread-suspending
// transaction that places them.
//
// Each host function takes its generator object in ECX (thiscall) and starts with the
// 7 bytes kRngPrologue. The site becomes E9 rel32 90 90 to a 119-byte shim which, only
// for one of the router's two objects while some thread has a scope open, asks
// RouteThunk for this thread's object and puts it in ECX; then it runs the 7 displaced
// bytes and jumps back to site + 7. There is no uninstall: shims and jumps stay for
// the life of the process.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "extra/kit/rng_router.h"

namespace vesk::extra::NativeEffectRngTls {

// push ebp; mov ebp, esp; push ecx; push esi; mov esi, ecx
inline constexpr uint8_t kRngPrologue[] = {0x55, 0x8B, 0xEC, 0x51, 0x56, 0x8B, 0xF1};
inline constexpr size_t kSiteLength = sizeof kRngPrologue;
inline constexpr uint32_t kShimSize = 119;
inline constexpr size_t kShimBlockSize = 256;

// A host function to route: its site, the bytes expected there (length at least 7).
struct HookTarget {
  uintptr_t site = 0;
  const uint8_t* expected = nullptr;
  uint32_t length = 0;
};

struct Shim {
  uintptr_t code = 0;
  uint32_t size = 0;
};

struct InstalledHooks {
  Shim a;
  Shim b;
  uintptr_t siteA = 0;
  uintptr_t siteB = 0;
  uint8_t installed = 0;
};

enum InstallStatus : uint32_t {
  kInstalled = 0,
  kAlreadyInstalled = 1,         // on the same two sites, and intact
  kNotDone = 2,                  // router, sites, page size or target not usable
  kSiteBytesDiffer = 3,          // or the prologue is not kRngPrologue, or installed but not intact
  kShimFailed = 4,               // BuildShim failed
  kNoSystemQuery = 5,            // NtQuerySystemInformation not in ntdll.dll
  kEnumerationFailed = 6,        // threads not listed, or the calling thread not among them
  kOpenFailed = 8,               // OpenThread failed
  kProtectFailed = 9,            // a site page could not be made execute-read-write
  kSuspendFailed = 10,           // SuspendThread failed
  kContextFailed = 11,           // GetThreadContext failed
  kThreadInsideSite = 12,        // a suspended thread stands inside a 7-byte site
  kThreadsChanged = 13,          // a listed thread not held, or the second listing differs from the first
  kScopeActive = 14,             // a routing scope is open on some thread
  kFlushFailed = 15,             // the jumps could not be made visible; both sites restored
  kShimAlreadyHeld = 16,         // the record already holds a shim
};

struct InstallReport {
  uint32_t status = kNotDone;
  uint32_t lastError = 0;
  uint32_t threadCount = 0;  // of the listing, the calling thread included
  uint32_t suspended = 0;
  uint32_t resumeFailures = 0;
  uint32_t protectionFailures = 0;
  uint8_t installed = 0;
  uint8_t rollbackFlushFailed = 0;
};

// Where the shim's fields point. All of them must be 32-bit addresses.
struct ShimAddresses {
  uintptr_t code = 0;  // where the shim's first byte will lie
  uintptr_t objectA = 0;
  uintptr_t objectB = 0;
  uintptr_t activeScopes = 0;
  uintptr_t router = 0;
  uintptr_t thunk = 0;
  uintptr_t site = 0;
};

// The shim's 119 bytes; false when an address or displacement does not fit in 32 bits.
bool ShimBytes(const ShimAddresses& at, uint8_t (&out)[kShimSize]);

// A shim for site in a new block, made execute-read. False (nothing kept) when shim
// already holds code, the router is not configured, site is null or does not start
// with kRngPrologue, the processor lacks SSE2, or the block cannot be made.
bool BuildShim(Shim& shim, uintptr_t site, Router& router);

// Places both shims while every other thread of the process is held; the host is left
// as found on every refusal. See InstallStatus.
InstallReport InstallHooks(Router& router, const HookTarget& first, const HookTarget& second,
                           InstalledHooks& hooks);

// Installed, and both sites still jump to their shims (E9 rel32 90 90).
bool HooksIntact(const InstalledHooks& hooks);

}  // namespace vesk::extra::NativeEffectRngTls
