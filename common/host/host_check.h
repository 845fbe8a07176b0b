// The host-build check: the PE header of the main module and the probe bytes.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vesk {

// Fields of a loaded image's PE header, read guarded.
struct PeIdentity {
  uint32_t ntHeaderOffset = 0;  // e_lfanew
  uint16_t machine = 0;
  uint32_t timeDateStamp = 0;
  uint32_t sizeOfImage = 0;
};

// "MZ", e_lfanew in [1, 4096], then "PE\0\0"; false when any of it is missing or unreadable.
bool ReadPeIdentity(uintptr_t imageBase, PeIdentity* identity);

// The supported host: the PE time stamp and image size of "game.exe" 1.10C.
bool IsSupportedHostHeader(uintptr_t imageBase);

// The 9 code bytes at GameVersionProbe are the supported build's.
bool HostVersionProbeMatches(uintptr_t imageBase);

// A plug-in loads while the host may still be unpacking itself: the probe is checked
// this many times, this far apart, before the build is refused.
inline constexpr int kHostBuildChecks = 600;
inline constexpr DWORD kHostBuildCheckMs = 100;

// True once the main module's probe bytes are the supported build's; false when they
// never became so within the checks.
bool WaitForHostBuild();

}  // namespace vesk
