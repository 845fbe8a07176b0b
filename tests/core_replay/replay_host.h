// The ReplayMenu module's objects linked into the fake host, started once per process on
// a host that holds the supported build's bytes at its sites: the sound entry's stock
// prologue, the replay-watch slot's stock routine, and at the text lookup the jump of
// another module that hooked it first. Steam is the fake steam_api.dll.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace replay_test {

// Host sites, as the supported build lays them out (offsets from the image base).
inline constexpr uint32_t kSlotA = 0x99C828;
inline constexpr uint32_t kSlotB = 0x99CF20;
inline constexpr uint32_t kWatchStock = 0x24C5C0;
inline constexpr uint32_t kHostUpdate = 0x3B1000;  // where slot A leads in this host
inline constexpr uint32_t kSoundEntry = 0x557C40;
inline constexpr uint32_t kTextLookup = 0x745BA0;
inline constexpr uint32_t kFileCount = 0xF915D8;
inline constexpr uint32_t kFileNames = 0xF915DC;
inline constexpr uint32_t kStageName = 0x7250F0;
inline constexpr uint32_t kCharacterPicture = 0x256B90;
inline constexpr uint32_t kStagePicture = 0x724EE0;
inline constexpr uint32_t kFaceTexture = 0x7CF680;
inline constexpr uint32_t kCue = 0x7D59A0;
inline constexpr uint32_t kCueActive = 0x7D5A00;
inline constexpr uint32_t kCueStop = 0x7D5A70;
inline constexpr uint32_t kImageGroups = 0x20825D4;
inline constexpr uint32_t kImageRows = 0x20825D8;
inline constexpr uint32_t kRescanArg = 0x67A780;
inline constexpr uint32_t kRescan = 0x133580;
// What the host's GameReplayRescanArg gives in this host.
inline constexpr uint32_t kRescanValue = 0x5A1C3;

inline constexpr uint8_t kSoundStock[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};
inline constexpr uint32_t kHelpLine = 0x1A0013;

inline constexpr uint64_t kSelf = 0x0110000100000007ull;

uintptr_t Base();
uint32_t HostAddress(uint32_t offset);

// Starts the module once per process and waits for its installation line.
void StartOnce();

std::string Log();
// Lines of the log written after `from` characters.
std::string LogSince(size_t from);

// What the host's own functions planted at the sites saw.
struct HostCalls {
  int updates = 0;
  uintptr_t updateRecord = 0;
  int watches = 0;
  uintptr_t watchObject = 0;
  int texts = 0;
  uintptr_t textArguments[3] = {};
  int rescans = 0;
  uint32_t rescanArgument = 0;
};
HostCalls& Calls();

// The other module's text hook the module placed itself in front of.
const wchar_t* ForeignText(uintptr_t a, uint32_t id, uintptr_t c);

// A Steam persona the fake steam_api.dll gives for an id.
void SetPersona(uint64_t id, const char* persona);

}  // namespace replay_test
