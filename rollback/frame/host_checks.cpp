/*
 * Runs read-only start-up checks on the host: the SHA-256 of the executable against a digest from
 * the settings, the presence of older plug-ins by module name, and the bytes and call targets at
 * the core sites of the loaded image. Each function returns its result for the caller to act on.
 */
#include "rollback/frame/host_checks.h"

#include <windows.h>

#include <cstring>

#include "common/data/file_digest.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {

namespace {

constexpr uint8_t kPushEbp = 0x55;
constexpr uint8_t kMovEcxAbs[2] = {0x8B, 0x0D};  // mov ecx, [abs32]

// A pad call is good on its stock target or on another loaded module's code.
int GoodOrChained(uintptr_t base, uint32_t site, uint32_t stock, bool* chained) {
  const uintptr_t target = CallTarget(base, site);
  if (target == base + stock) return 1;
  *chained = IsForeignModuleCode(base, target);
  return *chained ? 1 : 0;
}

}  // namespace

void ReadExpectedGameExeDigest(const wchar_t* settingsPath, char out[kDigestChars + 1]) {
  wchar_t wide[kDigestChars + 1] = {};
  // A missing key gives the supported digest; a key present but empty gives "", which the caller
  // treats as not configured.
  GetPrivateProfileStringW(L"Rollback", L"GameExeSha256", kSupportedGameExeSha256, wide, kDigestChars + 1,
                           settingsPath);
  out[0] = 0;
  // Starting from an empty string means a failed conversion also reads as not configured.
  WideCharToMultiByte(CP_ACP, 0, wide, -1, out, kDigestChars + 1, nullptr, nullptr);
}

bool HashGameExe(const char* path, const char* expected) {
  char hex[kDigestChars + 1] = {};
  uint64_t size = 0;
  // A file that cannot be hashed counts as a mismatch.
  if (!Sha256File(path, hex, &size)) return false;
  // The comparison is exact and case-sensitive, so an upper-case digest in the settings never
  // matches.
  return std::strcmp(hex, expected) == 0;
}

GameExeDigest CheckGameExeDigest(const char* exePath, const wchar_t* settingsPath) {
  char expected[kDigestChars + 1] = {};
  ReadExpectedGameExeDigest(settingsPath, expected);
  if (expected[0] == 0) return GameExeDigest::NotConfigured;
  return HashGameExe(exePath, expected) ? GameExeDigest::Matches : GameExeDigest::Differs;
}

bool OlderModuleLoaded() {
  return GetModuleHandleA("Tarn-RollbackProbe.asi") != nullptr ||
         GetModuleHandleA("Tarn-ReplayTakeover.asi") != nullptr;
}

CoreSites PreCheckCoreSites(uintptr_t base) {
  CoreSites sites;
  sites.pads = GoodOrChained(base, kGamePadCopyCall, kGamePadRead, &sites.padsChained);
  sites.fibres = GoodOrChained(base, kGamePadFiberCall, kPadFiberTarget, &sites.fibresChained);
  uint8_t sceneFirst = 0;
  // The read result is not checked; sceneFirst stays 0 on failure, so the scene check fails.
  SafeRead(&sceneFirst, base + kGameSceneUpdate, 1);
  sites.scene = sceneFirst == kPushEbp && CallTarget(base, kGameSceneUpdateCall) == base + kGameSceneUpdate;
  sites.netcode = CallTarget(base, kGameNetcodeCall) == base + kGameNetcode;
  uint8_t step[6] = {};
  // Six bytes: the two opcode bytes, then the four-byte address operand, which must equal base +
  // kGameStepCounter; the zeroed buffer fails the check if the read fails.
  SafeRead(step, base + kGameStepCount, sizeof step);
  uint32_t operand = 0;
  std::memcpy(&operand, step + 2, sizeof operand);
  sites.step = std::memcmp(step, kMovEcxAbs, sizeof kMovEcxAbs) == 0 && operand == base + kGameStepCounter;
  return sites;
}

}  // namespace vesk::rollback
