// The host as HighFps finds it in the supported build, laid into the fake host, and
// VeskTools loaded into it with HighFps switched on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include "testsupport/text_match.h"
#include <string>
#include <vector>

#include "common/host/host_call.h"
#include "common/memory/memory_region.h"
#include "tests/rollback_loop/host_code.h"
#include "testsupport/fake_host.h"

namespace vesk::test::highfps {

// The six redirected calls: {call site, the host function it calls}.
struct Call {
  uint32_t site;
  uint32_t target;
};
inline constexpr Call kCalls[6] = {{0x3F4AA7, 0x43B7F0}, {0x3F4AF7, 0x423420}, {0x3F4BB5, 0x333750},
                                   {0x3F4BDC, 0x333750}, {0x3F4CF4, 0x388870}, {0x36C105, 0x37B1B0}};
inline constexpr uint32_t kInputUpdate = 0x43B7F0;
inline constexpr uint32_t kStepCount = 0x423420;
inline constexpr uint32_t kEffectDelta = 0x333750;
inline constexpr uint32_t kEffectAdvance = 0x388870;
inline constexpr uint32_t kCodeProbeC = 0x37B1B0;
// The camera query HighFps asks before the render-camera call: here it answers null.
inline constexpr uint32_t kCameraQuery = 0x2CE1F0;
// fdiv qword [abs32] and the rate it divides by.
inline constexpr uint32_t kDivide = 0x823798;
inline constexpr uint32_t kRateValue = 0xC231F0;
// GameRateModeSet: push ebp; mov ebp, esp; mov eax, [ebp+8]; mov [GameRateMode], eax
inline constexpr uint32_t kModeSet = 0x423330;
inline constexpr uint32_t kRateMode = 0x108B488;
inline constexpr uint32_t kMenuState = 0xF8A7AC;
inline constexpr uint32_t kSceneKind = 0xFCE5CC;
inline constexpr uint32_t kPhase = 0xDD94D4;
inline constexpr uint32_t kTrainingA = 0xF8F208;
inline constexpr uint32_t kTrainingB = 0xF8189C;

inline uint32_t Base() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))); }

inline std::vector<uint8_t> Rel32(uint8_t opcode, uint32_t site, uint32_t target) {
  const uint32_t rel = target - (site + 5);
  std::vector<uint8_t> bytes = {opcode};
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(rel >> shift));
  return bytes;
}

inline std::vector<uint8_t> WithU32(std::vector<uint8_t> bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
  return bytes;
}

// The supported build's code at every site HighFps changes. Written executable, since
// the tests run the rate-mode setter's first instruction.
inline void WriteStockSites() {
  for (const Call& call : kCalls) rollback::WriteHostCode(call.site, Rel32(0xE8, call.site, call.target));
  rollback::WriteHostCode(kDivide, WithU32({0xDC, 0x35}, Base() + kRateValue));
  rollback::WriteHostCode(kModeSet, WithU32({0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0xA3}, Base() + kRateMode));
  rollback::WriteHostCode(kCameraQuery, {0x31, 0xC0, 0xC3});  // xor eax, eax; ret
}

// Where the E8 or E9 at a host offset leads.
// The host routines the six calls reach, played by each test's own stand-ins.
struct HostRoutines {
  int (*inputUpdate)();
  int (*stepCount)();
  double (*effectDelta)();
  int (*effectAdvance)(float, int);
  int (*codeProbeC)();
};

// The stand-ins planted, the stock sites written, and the host offline, in a fight, at
// its full rate.
inline void PrepareFight(const HostRoutines& routines) {
  rollback::PlantHostFunction(kInputUpdate, reinterpret_cast<const void*>(routines.inputUpdate));
  rollback::PlantHostFunction(kStepCount, reinterpret_cast<const void*>(routines.stepCount));
  rollback::PlantHostFunction(kEffectDelta, reinterpret_cast<const void*>(routines.effectDelta));
  rollback::PlantHostFunction(kEffectAdvance, reinterpret_cast<const void*>(routines.effectAdvance));
  rollback::PlantHostFunction(kCodeProbeC, reinterpret_cast<const void*>(routines.codeProbeC));
  WriteStockSites();
  WriteHostU32(kTrainingA, 0);
  WriteHostU32(kTrainingB, 0);
  WriteHostU32(kPhase, 2);
  WriteHostU32(kMenuState, 0xFFFFFFFF);
  WriteHostU32(kSceneKind, 0);
  WriteHostU32(kRateMode, 0);
}

inline uintptr_t Rel32Target(uint32_t site) {
  int32_t rel = 0;
  std::memcpy(&rel, Host(site) + 1, sizeof rel);
  return Base() + site + 5 + static_cast<int64_t>(rel);
}

inline bool InModule(HMODULE module, uintptr_t address) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  return address >= base && address < base + ImageSize(base);
}

inline std::string Log(const GameFolder& game) { return game.Read("VeskTools.log"); }

inline bool LogHas(const GameFolder& game, const std::string& pattern) {
  return vesk::test::RegexSearch(Log(game), pattern);
}

// HighFps' waits divided by 20: its 60 s host check ends in 3 s, its own device comes
// after half a second and its key poll stays a 1 ms sleep.
inline HMODULE LoadWithHighFps(const GameFolder& game, const std::string& highFps = "") {
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "20");
  game.Write("VeskTools.ini", "[VeskTools]\r\nLog=1\r\nGamepad=0\r\nReplayMenu=0\r\nLobbyChat=0\r\nLobbyName=0\r\nHighFps=1\r\n[HighFps]\r\n" + highFps);
  return LoadPlugin(game.Copy(WindowsPath(VESKTOOLS_ASI), "VeskTools.asi"));
}

// Until HighFps has placed its calls and taken the device's display over: a log line each.
inline bool WaitForHooksPlaced(const GameFolder& game) {
  return WaitUntil([&game] { return LogHas(game, R"(HighFps pose_ok 1 0 0)"); }, kGenerousWaitMs) &&
         WaitUntil([&game] { return LogHas(game, R"(HighFps affichage_accroche source 3 0 0)"); }, kGenerousWaitMs);
}

// A COM object's method table, and one of its slots exchanged (the old value kept).
inline uintptr_t* Methods(const void* object) { return *static_cast<uintptr_t* const*>(object); }

inline void SwapSlot(uintptr_t* slot, uintptr_t value, uintptr_t* old) {
  DWORD protection = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_EXECUTE_READWRITE, &protection);
  *old = *slot;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

// The routine that the host's call of row `row` reaches now.
template <typename F>
F Site(size_t row) {
  return HostFunction<F>(Rel32Target(kCalls[row].site));
}

}  // namespace vesk::test::highfps
