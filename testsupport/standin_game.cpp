/*
 * Stands in for the game's per-frame logic inside the fake host image. Plant writes a jump into
 * StandinStep at kStepOffset, so each call to that host address, as Step makes, runs one frame. A
 * frame advances the recorder's frame counters, moves both players by their pad words, and updates
 * the random state and a mix of the positions. It then runs the hook that SetStageStep set.
 * WritePads supplies the buttons before a step, and g_steps counts every frame that has run.
 */
#include "testsupport/standin_game.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

// Host offset of the word that holds the manager's address. The manager holds the reader's address
// at +12 and a frame count at +0x1C, and the reader keeps a copy of that count at +0x2C.
constexpr uint32_t kRecorderPtr = 0xFCE790;
constexpr uint32_t kManagerReader = 12;
constexpr uint32_t kManagerFrame = 0x1C;
constexpr uint32_t kReaderFrame = 0x2C;
// A linear congruential step of the random state; the pad's buttons are added on top of it.
constexpr uint32_t kRandomFactor = 1664525;
constexpr uint32_t kRandomIncrement = 1013904223;
constexpr uint32_t kMixFactor = 31;
constexpr uint32_t kButtonsUsed = 0xF;
// buttons & 0xF lies in 0..15, so the push lies in -7..8; for example, buttons 0xA push by 3.
constexpr int32_t kButtonsCentre = 7;
// Integer division truncates toward zero. For example, speed 10 with buttons 0xA gives 30/4 + 10 -
// 7 = 7 + 3 = 10.
constexpr int32_t kSpeedKeptQuarters = 3;

std::atomic<uint32_t> g_steps{0};
std::atomic<void (*)()> g_stageStep{nullptr};

uint32_t* HostWord(uint32_t offset) { return reinterpret_cast<uint32_t*>(Host(offset)); }
// Turns a 32-bit address stored in host memory into a pointer, taking it as absolute.
uint32_t* Word(uint32_t address) { return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(address)); }

uint32_t PlayerOffset(int player, uint32_t field) {
  return StandinGame::kPlayerBlocks + static_cast<uint32_t>(player) * StandinGame::kPlayerBlockBytes + field;
}

void AdvanceFrame() {
  const uint32_t manager = *HostWord(kRecorderPtr);
  const uint32_t reader = *Word(manager + kManagerReader);
  // Both counters are set to the same next value, so the manager and the reader agree after every
  // step.
  const uint32_t frame = *Word(manager + kManagerFrame) + 1;
  *Word(manager + kManagerFrame) = frame;
  *Word(reader + kReaderFrame) = frame;
}

// Each pad steers its player: the speed keeps three quarters of itself and takes the
// buttons' push; the random state takes every pad in turn.
void StandinStep() {
  ++g_steps;
  AdvanceFrame();
  // Read once and written back after both players, so player 1 sees the state that player 0 left.
  uint32_t random = *HostWord(StandinGame::kRandomState);
  uint32_t mix = *HostWord(StandinGame::kLogicMix);
  for (int player = 0; player < 2; ++player) {
    const uint32_t buttons = *HostWord(StandinGame::kPadSlots + player * StandinGame::kPadSlotBytes + StandinGame::kPadButtons);
    auto& speed = *reinterpret_cast<int32_t*>(HostWord(PlayerOffset(player, StandinGame::kPlayerSpeed)));
    auto& position = *reinterpret_cast<int32_t*>(HostWord(PlayerOffset(player, StandinGame::kPlayerPosition)));
    speed = speed * kSpeedKeptQuarters / 4 + static_cast<int32_t>(buttons & kButtonsUsed) - kButtonsCentre;
    // random >> 28 adds 0..15, taken from the state's top four bits.
    position += speed + static_cast<int32_t>(random >> 28);
    random = random * kRandomFactor + kRandomIncrement + buttons;
    mix = mix * kMixFactor + static_cast<uint32_t>(position);
  }
  *HostWord(StandinGame::kRandomState) = random;
  *HostWord(StandinGame::kLogicMix) = mix;
  // The hook runs after the frame's state is stored, so it sees this frame's values.
  if (const auto stage = g_stageStep.load()) stage();
}

// push rbp; pop rbp; jmp [rip]; the target's 8 bytes.
std::vector<uint8_t> JumpTo(const void* target) {
  std::vector<uint8_t> code = {0x55, 0x5D, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  const auto address = reinterpret_cast<uint64_t>(target);
  for (int shift = 0; shift < 64; shift += 8) code.push_back(static_cast<uint8_t>(address >> shift));
  return code;
}

}  // namespace

void StandinGame::Plant() {
  const std::vector<uint8_t> code = JumpTo(reinterpret_cast<const void*>(&StandinStep));
  DWORD old = 0;
  VirtualProtect(Host(kStepOffset), code.size(), PAGE_EXECUTE_READWRITE, &old);
  WriteHost(kStepOffset, code);
  // The written bytes are code, so the instruction cache is flushed before they can run.
  FlushInstructionCache(GetCurrentProcess(), Host(kStepOffset), code.size());
}

void StandinGame::WritePads(uint32_t pad0, uint32_t pad1) {
  WriteHostU32(kPadSlots + kPadButtons, pad0);
  WriteHostU32(kPadSlots + kPadSlotBytes + kPadButtons, pad1);
}

// Calls through the bytes at kStepOffset rather than StandinStep itself, so whatever is written
// there is what runs; Plant must come first.
void StandinGame::Step() { reinterpret_cast<void (*)()>(Host(kStepOffset))(); }

void StandinGame::SetStageStep(void (*stage)()) { g_stageStep.store(stage); }

uint32_t StandinGame::Steps() { return g_steps.load(); }

}  // namespace vesk::test
