#include "rollback/frame/host_checks.h"

#include <windows.h>

#include <cstring>

#include "common/data/file_digest.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {

namespace {

constexpr uint32_t kPadCopyCall = 0x3F6829;
constexpr uint32_t kPadRead = 0x3F52B0;
constexpr uint32_t kPadFiberCall = 0x3F4B1A;
constexpr uint32_t kPadFiberTarget = 0x423690;
constexpr uint32_t kSceneUpdateCall = 0x3F4C35;
constexpr uint32_t kSceneUpdate = 0x597AA0;
constexpr uint8_t kPushEbp = 0x55;
constexpr uint32_t kNetcodeCall = 0x3F7E97;
constexpr uint32_t kNetcode = 0x52ABC0;
constexpr uint32_t kStepCount = 0x423420;
constexpr uint32_t kStepCountVariable = 0x108B490;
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
  GetPrivateProfileStringW(L"Rollback", L"GameExeSha256", kSupportedGameExeSha256, wide, kDigestChars + 1,
                           settingsPath);
  out[0] = 0;
  WideCharToMultiByte(CP_ACP, 0, wide, -1, out, kDigestChars + 1, nullptr, nullptr);
}

bool HashGameExe(const char* path, const char* expected) {
  char hex[kDigestChars + 1] = {};
  uint64_t size = 0;
  if (!Sha256File(path, hex, &size)) return false;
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
  sites.pads = GoodOrChained(base, kPadCopyCall, kPadRead, &sites.padsChained);
  sites.fibres = GoodOrChained(base, kPadFiberCall, kPadFiberTarget, &sites.fibresChained);
  uint8_t sceneFirst = 0;
  SafeRead(&sceneFirst, base + kSceneUpdate, 1);
  sites.scene = sceneFirst == kPushEbp && CallTarget(base, kSceneUpdateCall) == base + kSceneUpdate;
  sites.netcode = CallTarget(base, kNetcodeCall) == base + kNetcode;
  uint8_t step[6] = {};
  SafeRead(step, base + kStepCount, sizeof step);
  uint32_t operand = 0;
  std::memcpy(&operand, step + 2, sizeof operand);
  sites.step = std::memcmp(step, kMovEcxAbs, sizeof kMovEcxAbs) == 0 && operand == base + kStepCountVariable;
  return sites;
}

}  // namespace vesk::rollback
