// The host as the Gamepad module expects it, for the keyboard tests that load VeskTools.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "tests/core/vesktools_host.h"

namespace vesk::test {

// DirectInput's 20-byte event record of a 32-bit process.
struct KeyRecord {
  uint32_t offset;
  uint32_t data;
  uint32_t timeStamp;
  uint32_t sequence;
  uint32_t appData;
};
static_assert(sizeof(KeyRecord) == 20);

inline constexpr uint32_t kKeyDown = 0x80;

inline constexpr uint32_t kGameKeyEvent = 0x8A26A0;
inline constexpr uint32_t kGameKeyEventCall = 0x8A30F3;
inline constexpr uint32_t kGameMode = 0x1087A4C;

inline const std::vector<uint8_t> kKeyEventCode = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08,
                                                   0x56, 0x8B, 0x70, 0x04, 0x8B, 0x00};
// E8 with rel32 0xFFFFF5A8: the call reaches GameKeyEvent.
inline const std::vector<uint8_t> kKeyEventCall = {0xE8, 0xA8, 0xF5, 0xFF, 0xFF};

// The supported build: its identity, the controller code the module checks, and the
// keyboard routine with the call that reaches it.
inline void LayGamepadHost() {
  WriteStockIdentity();
  const std::vector<uint8_t> readPrologue = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x20};
  WriteHost(0x838CF0, {0x55, 0x8B, 0xEC, 0x53, 0x8B, 0xD9, 0x56, 0x57});
  WriteHost(0x838BD0, readPrologue);
  WriteHost(0x838AB0, readPrologue);
  WriteHost(0x8387F0, readPrologue);
  WriteHost(0x838D9F, {0xC7, 0x43, 0x34});
  WriteHostU32(0x838DA2, static_cast<uint32_t>(HostAt(0x838BD0)));
  WriteHost(0x83958B, {0x8B, 0xF3, 0x8D, 0x7D, 0xC8, 0xF3, 0xA5, 0x8D, 0x4D, 0xEC,
                       0x51, 0x8D, 0x95, 0xB8, 0xFE, 0xFF, 0xFF, 0x52, 0xFF, 0xD0});
  WriteHost(kGameKeyEvent, kKeyEventCode);
  WriteHost(kGameKeyEventCall, kKeyEventCall);
}

inline KeyRecord Key(uint32_t code, bool down) { return {code, down ? kKeyDown : 0u, 1000, 1001, 0xA5A5A5A5}; }

// The host's keyboard read handing one event to whatever its call now reaches.
inline uint32_t Send(const KeyRecord& record) {
  const uintptr_t target = ReadCallTarget(HostAt(kGameKeyEventCall));
  return reinterpret_cast<uint32_t (*)(const KeyRecord*)>(target)(&record);
}

inline bool WaitForLog(const GameFolder& game, const std::string& pattern) {
  return WaitUntil([&] { return LogHas(game, pattern); }, kGenerousWaitMs);
}

}  // namespace vesk::test
