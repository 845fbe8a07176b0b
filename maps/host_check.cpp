#include "maps/host_check.h"

#include <windows.h>

#include <cstring>

#include "maps/part_helpers.h"

namespace TarnMaps {
namespace {

// PE layout: e_lfanew at 0x3C of the DOS header; at the NT header, the signature, then
// the file header (machine at +4, time stamp at +8) and the optional header at +24,
// whose SizeOfImage is at +56 in both the 32-bit and the 64-bit form.
constexpr uintptr_t kLfanewOffset = 0x3C;
constexpr uintptr_t kMachineOffset = 4;
constexpr uintptr_t kTimeDateStampOffset = 8;
constexpr uintptr_t kSizeOfImageOffset = 24 + 56;

template <typename T>
bool ReadField(uintptr_t address, T* value) {
  return ReadHostBytes(address, value, sizeof *value);
}

}  // namespace

bool HostImageSupported(uintptr_t imageBase, const HostImageRule& rule) {
  char mz[2];
  if (imageBase == 0 || !ReadHostBytes(imageBase, mz, sizeof mz) || std::memcmp(mz, "MZ", 2) != 0) return false;
  int32_t lfanew = 0;
  if (!ReadField(imageBase + kLfanewOffset, &lfanew)) return false;
  if (lfanew < rule.minLfanew || lfanew > rule.maxLfanew) return false;
  const uintptr_t nt = imageBase + static_cast<uintptr_t>(lfanew);
  char signature[4];
  if (!ReadHostBytes(nt, signature, sizeof signature) || std::memcmp(signature, "PE\0\0", 4) != 0) return false;
  if (rule.requireI386) {
    uint16_t machine = 0;
    if (!ReadField(nt + kMachineOffset, &machine) || machine != kMachineI386) return false;
  }
  uint32_t stamp = 0;
  uint32_t size = 0;
  return ReadField(nt + kTimeDateStampOffset, &stamp) && stamp == kHostTimeDateStamp &&
         ReadField(nt + kSizeOfImageOffset, &size) && size == kHostSizeOfImage;
}

bool HostBuildSupported(const HostImageRule& rule) {
  return HostImageSupported(reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr)), rule);
}

}  // namespace TarnMaps
