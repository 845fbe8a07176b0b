// What every plug-in assumes of the supported host build, "game.exe" 1.10C.
#pragma once

#include <cstdint>

namespace vesk::game {

// Host code lies in [kCodeBegin, kCodeEnd); host data from kDataBegin on (offsets).
inline constexpr uint32_t kCodeBegin = 0x1000;
inline constexpr uint32_t kCodeEnd = 0x966000;
inline constexpr uint32_t kDataBegin = 0x966000;

// Build identity.
inline constexpr uint32_t GameVersionProbe = 0x846010;
inline constexpr uint8_t kGameVersionProbeBytes[9] = {0x55, 0x8B, 0xEC, 0x81, 0xEC, 0x04, 0x02, 0x00, 0x00};
inline constexpr uint32_t GameReplayMenuProbe = 0x690100;
inline constexpr uint8_t kGameReplayMenuProbeBytes[17] = {0x80, 0x79, 0x6A, 0x00, 0x74, 0x0A, 0x8B, 0x01, 0x8B,
                                                          0x90, 0x84, 0x00, 0x00, 0x00, 0xFF, 0xE2, 0xC3};
inline constexpr uint32_t kHostTimeDateStamp = 0x5A1FAA36;
inline constexpr uint32_t kHostSizeOfImage = 0x21F8000;

// SHA-256 of the supported "game.exe" as 64 lower-case hexadecimal characters. Only the
// real file can give it; until it is recorded the value is empty, and an empty digest is
// not compared: VeskRollback, DangerZone and the installer then accept the game by its
// image identity (the PE time stamp and image size above), the two plug-ins saying so in
// their log and still comparing the bytes they expect at every site they change.
// VeskRollback reads it as the wide default of its [Rollback] GameExeSha256 key,
// DangerZone and the installer as text.
#define VESK_GAME_EXE_SHA256 ""
inline constexpr char kGameExeSha256[] = VESK_GAME_EXE_SHA256;
inline constexpr wchar_t kGameExeSha256Wide[] = L"" VESK_GAME_EXE_SHA256;

// Import slot of a function without arguments that the host calls from its main loop.
inline constexpr uint32_t GameTickSlot = 0x9663DC;
// Import slot of a function without arguments that returns ISteamMatchmaking.
inline constexpr uint32_t GameMatchmakingSlot = 0x9663F0;
// Import slot of SetEvent ("kernel32.dll").
inline constexpr uint32_t GameSetEventSlot = 0x966114;

// 4-byte pointer to the host's renderer object.
inline constexpr uint32_t GameRendererPtr = 0x2080938;
inline constexpr uint32_t kRendererDevice = 0xC4;     // IDirect3DDevice9*
inline constexpr uint32_t kRendererDirect3D = 0xF8;   // IDirect3D9*
// 4-byte pointer to a second host object holding the same device at +0xC4
// (kRendererDevice); the skin shading finds the device there.
inline constexpr uint32_t GameRendererPtrB = 0xEF10F0;

}  // namespace vesk::game
