// The host-build checks of the start-up: the digest of "game.exe", the older separate
// plug-ins, and the five core sites that must be stock (or, for the two pad calls,
// another module's redirect) before anything is written. The PE identity of the image
// is the shared IsSupportedHostHeader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_game.h"

namespace vesk::rollback {

// The core sites (host offsets): defined here once, for the check below and for the frame
// loop, the online stubs and the takeover that change them afterwards.
inline constexpr uint32_t kGamePadCopyCall = 0x3F6829;   // E8 to GamePadRead
inline constexpr uint32_t kGamePadRead = 0x3F52B0;       // cdecl, no argument
inline constexpr uint32_t kGamePadFiberCall = 0x3F4B1A;  // E8 to kPadFiberTarget
inline constexpr uint32_t kPadFiberTarget = 0x423690;
inline constexpr uint32_t kGameSceneUpdateCall = 0x3F4C35;  // E8 to GameSceneUpdate
inline constexpr uint32_t kGameSceneUpdate = 0x597AA0;      // cdecl, one f32: the scene time step
inline constexpr uint32_t kGameNetcodeCall = 0x3F7E97;      // E8 to GameNetcode
inline constexpr uint32_t kGameNetcode = 0x52ABC0;
inline constexpr uint32_t kGameStepCount = 0x423420;     // 8B 0D, then the address of GameStepCounter
inline constexpr uint32_t kGameStepCounter = 0x108B490;  // selects the current step record

inline constexpr size_t kDigestChars = 64;

// The supported build's digest: a setting ([Rollback] GameExeSha256) whose default is
// the shared value of the supported build.
inline constexpr const wchar_t* kSupportedGameExeSha256 = game::kGameExeSha256Wide;
// Reads the expected digest (64 lower-case hexadecimal characters plus NUL).
void ReadExpectedGameExeDigest(const wchar_t* settingsPath, char out[kDigestChars + 1]);
// SHA-256 of the file as lower-case hexadecimal text equals expected exactly.
bool HashGameExe(const char* path, const char* expected);

// Only the real game can give its digest. While the setting is empty the comparison is
// skipped (and said so in the log): the PE time stamp and image size, the core sites
// and every site's expected bytes still tell the supported build. A configured digest
// is enforced.
enum class GameExeDigest : uint8_t { NotConfigured, Matches, Differs };
GameExeDigest CheckGameExeDigest(const char* exePath, const wchar_t* settingsPath);
inline constexpr const char* kGameExeDigestSkipped =
    "Empreinte de game.exe non configuree (GameExeSha256 vide) : comparaison sautee, version reconnue par l'image "
    "PE et les octets attendus des sites.";

// "Tarn-RollbackProbe.asi" or "Tarn-ReplayTakeover.asi" is loaded.
bool OlderModuleLoaded();

struct CoreSites {
  int pads = 0;
  int fibres = 0;
  int scene = 0;
  int netcode = 0;
  int step = 0;
  // The pad copy (fibre) call already goes into another module's code.
  bool padsChained = false;
  bool fibresChained = false;
  bool AllGood() const { return pads && fibres && scene && netcode && step; }
};
CoreSites PreCheckCoreSites(uintptr_t base);

}  // namespace vesk::rollback
