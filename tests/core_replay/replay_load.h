// VeskTools loaded into the fake host with only ReplayMenu of its switchable modules on,
// and what the end-to-end tests read back of the host.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory/memory_region.h"
#include "tests/core/vesktools_host.h"
#include "tests/rollback_loop/host_code.h"

namespace vesk::test::replay {

inline constexpr uint32_t kSlotA = 0x99C828;
inline constexpr uint32_t kSlotB = 0x99CF20;
inline constexpr uint32_t kWatchStock = 0x24C5C0;
inline constexpr uint32_t kSoundEntry = 0x557C40;
inline constexpr uint32_t kTextLookup = 0x745BA0;
inline constexpr uint8_t kSoundStock[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};
inline constexpr uint8_t kTextStock[5] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};

// Every other switch of the frame's table off, so that nothing but ReplayMenu (and the
// frame's own threads and Fiche, which always run) touches the host.
inline constexpr char kIni[] =
    "[VeskTools]\r\nLog=1\r\nReplayMenu=1\r\nSkip=0\r\nUltrawide=0\r\nBorderless=0\r\nLobby=0\r\nJoinFix=0\r\n"
    "Rematch=0\r\nWiFiWired=0\r\nHighFps=0\r\nLobbyChat=0\r\nStageSlots=0\r\nIntroOutroSkip=0\r\nLobbyName=0\r\n"
    "AoTFix=0\r\nConsoleRestart=0\r\nArcadeConsole=0\r\nConnFilter=0\r\nModOptions=0\r\nGamepad=0\r\n";

inline uintptr_t Base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }
inline uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(Base() + offset); }

inline std::vector<uint8_t> Bytes(const uint8_t* begin, size_t n) { return std::vector<uint8_t>(begin, begin + n); }

inline uintptr_t Rel32Target(uintptr_t site) {
  int32_t rel = 0;
  std::memcpy(&rel, reinterpret_cast<const void*>(site + 1), sizeof rel);
  return site + 5 + static_cast<intptr_t>(rel);
}

inline bool InModule(HMODULE module, uintptr_t address) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  return address >= base && address < base + ImageSize(base);
}

template <typename T>
T& Data(HMODULE plugin, const char* name) {
  return *reinterpret_cast<T*>(GetProcAddress(plugin, name));
}

// Host offsets whose bytes differ from before, in order.
inline std::vector<uint32_t> ChangedOffsets(const std::vector<uint8_t>& before) {
  std::vector<uint32_t> changed;
  const uint8_t* now = Host(0x1000);
  for (size_t i = 0; i < before.size(); ++i) {
    if (now[i] != before[i]) changed.push_back(static_cast<uint32_t>(0x1000 + i));
  }
  return changed;
}

inline std::vector<uint32_t> Range(uint32_t from, uint32_t n) {
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < n; ++i) offsets.push_back(from + i);
  return offsets;
}

}  // namespace vesk::test::replay
