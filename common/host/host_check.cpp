/*
 * Decides whether the main module is the supported host build. ReadPeIdentity walks from the DOS
 * header to the NT header, and each read goes through GuardedRead or GuardedReadU32, so a failed
 * read answers false. IsSupportedHostHeader compares the time stamp and image size with the game
 * constants. HostVersionProbeMatches compares code bytes at a fixed offset. WaitForHostBuild
 * repeats only that probe, against this process's base.
 */
#include "common/host/host_check.h"

#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/guarded.h"
#include "common/test_seams.h"

namespace vesk {
namespace {

constexpr uint16_t kDosMagic = 0x5A4D;    // "MZ"
constexpr uint32_t kPeMagic = 0x00004550;  // "PE\0\0"
constexpr uint32_t kLfanewAt = 0x3C;
constexpr uint32_t kMaxLfanew = 4096;
// From the NT header: machine at +4, time stamp at +8, SizeOfImage at +80 (the same in
// the 32-bit and 64-bit optional headers).
constexpr uint32_t kMachineAt = 4;
constexpr uint32_t kTimeDateStampAt = 8;
constexpr uint32_t kSizeOfImageAt = 80;

}  // namespace

bool ReadPeIdentity(uintptr_t imageBase, PeIdentity* identity) {
  if (imageBase == 0 || identity == nullptr) return false;
  uint16_t dosMagic = 0;
  uint32_t lfanew = 0;
  if (!GuardedRead(&dosMagic, imageBase, sizeof dosMagic) || dosMagic != kDosMagic) return false;
  // The bounds keep the NT header within 4096 bytes of the base, and a zero offset is refused.
  if (!GuardedReadU32(imageBase + kLfanewAt, &lfanew) || lfanew < 1 || lfanew > kMaxLfanew) return false;
  const uintptr_t nt = imageBase + lfanew;
  uint32_t peMagic = 0;
  if (!GuardedReadU32(nt, &peMagic) || peMagic != kPeMagic) return false;
  // Fields go into a local copy, so *identity stays untouched when any later read fails.
  PeIdentity read;
  read.ntHeaderOffset = lfanew;
  if (!GuardedRead(&read.machine, nt + kMachineAt, sizeof read.machine)) return false;
  if (!GuardedReadU32(nt + kTimeDateStampAt, &read.timeDateStamp)) return false;
  if (!GuardedReadU32(nt + kSizeOfImageAt, &read.sizeOfImage)) return false;
  *identity = read;
  return true;
}

bool IsSupportedHostHeader(uintptr_t imageBase) {
  PeIdentity identity;
  return ReadPeIdentity(imageBase, &identity) && identity.timeDateStamp == game::kHostTimeDateStamp &&
         identity.sizeOfImage == game::kHostSizeOfImage;
}

bool HostVersionProbeMatches(uintptr_t imageBase) {
  return imageBase != 0 && BytesAt(imageBase + game::GameVersionProbe, game::kGameVersionProbeBytes,
                                   sizeof game::kGameVersionProbeBytes);
}

bool WaitForHostBuild() {
  for (int check = 1; check <= kHostBuildChecks; ++check) {
    if (HostVersionProbeMatches(HostBase())) return true;
    // Attendre runs only between checks, so 600 checks make 599 calls.
    if (check < kHostBuildChecks) Attendre(kHostBuildCheckMs);
  }
  return false;
}

}  // namespace vesk
