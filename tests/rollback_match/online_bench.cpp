// Run by hand: the cost of one logic image of an online match of the stand-in game in
// the fake host, as the host's loop runs it: the frame step (receive, delay, send, hold),
// the rollback decision, and a rollback of 8 frames with its re-simulated steps (the
// opponent's inputs come 8 frames late and differ from the prediction every frame).
// Prints the median and the quartiles against a 16.683 ms step.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/decision/decision.h"
#include "rollback/loop/hooks/step_hooks.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_phase.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/session/lobby_session.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/phase/step/phase_state.h"
#include "testsupport/fake_host.h"
#include "testsupport/fight_host.h"
#include "testsupport/standin_game.h"

namespace {

using namespace vesk::rollback;
using vesk::test::StandinGame;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

constexpr int kImages = 3000;
constexpr int kWarmUpImages = 300;
constexpr uint32_t kLateFrames = 8;
constexpr double kStepMicros = 16683.0;
constexpr uint64_t kOpponent = 0x0110000100000B02ull;
constexpr uint8_t kFighterPads[2] = {5, 6};
constexpr uint32_t kNetWaitByte = 0xF7A264;

std::deque<std::vector<uint8_t>> g_incoming;
uint32_t g_now = 1000;

void PadWrite(uintptr_t record, uintptr_t, uint32_t current, uint32_t, uint32_t, uint32_t) {
  *reinterpret_cast<uint32_t*>(record) = current;
}
void PadRead() {
  StandinGame::WritePads(vesk::test::ReadHostU32(GamePadWords + kPadRecordSize * kFighterPads[0]),
                         vesk::test::ReadHostU32(GamePadWords + kPadRecordSize * kFighterPads[1]));
}
void Nothing() {}
uint32_t MemberQuery() { return 0x100; }

void Plant(uint32_t offset, const void* function) {
  std::vector<uint8_t> code = {0x55, 0x5D, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};  // push rbp; pop rbp; jmp [rip]
  const auto address = reinterpret_cast<uint64_t>(function);
  for (int shift = 0; shift < 64; shift += 8) code.push_back(static_cast<uint8_t>(address >> shift));
  DWORD old = 0;
  VirtualProtect(vesk::test::Host(offset), code.size(), PAGE_EXECUTE_READWRITE, &old);
  WriteHost(offset, code);
  FlushInstructionCache(GetCurrentProcess(), vesk::test::Host(offset), code.size());
}

// The opponent: nothing goes out; its packets come from the test's queue.
OnlineTransport Loopback() {
  OnlineTransport transport{};
  transport.send = [](uint64_t, const void*, uint32_t, int) { return true; };
  transport.read = [](void* buffer, uint32_t capacity, int, uint64_t* sender) {
    if (g_incoming.empty()) return -1;
    const std::vector<uint8_t> next = g_incoming.front();
    g_incoming.pop_front();
    std::memcpy(buffer, next.data(), std::min<size_t>(capacity, next.size()));
    *sender = kOpponent;
    return static_cast<int>(next.size());
  };
  transport.accept = [](uint64_t) {};
  transport.available = [] { return true; };
  transport.opponent = [] { return kOpponent; };
  transport.members = [](uint64_t ids[kMaxModdedMembers], long slots[kMaxModdedMembers]) {
    ids[0] = kOpponent;
    slots[0] = 1;
    return 1u;
  };
  transport.setOpponent = [](uint64_t) {};
  return transport;
}

// The opponent's input of a frame changes every frame: every late input was mispredicted.
void DeliverUpTo(uint32_t frame) {
  if (frame <= LastRemoteFrame) return;
  InputPacket header{};
  header.slot = 1;
  header.phase = Phase.start;
  header.first = LastRemoteFrame + 1;
  header.count = static_cast<uint16_t>(std::min<uint32_t>(frame - LastRemoteFrame, kInputMaxCount));
  header.ack = Phase.lastLocalFilled + 1;
  header.sendTick = g_now;
  std::vector<uint32_t> inputs;
  for (uint32_t i = 0; i < header.count; ++i) inputs.push_back((header.first + i) & 0xF);
  uint8_t bytes[kInputMaxSize];
  const size_t size = EncodeInput(header, inputs.data(), bytes);
  g_incoming.emplace_back(bytes, bytes + size);
}

void HostStep() {
  NetcodeStep(0, 0, 0);
  if (*vesk::test::Host(kNetWaitByte) != 0 || StepHeld.load() != 0) return;
  PadFeedHook();
  PadRead();
  StandinGame::Step();
  FightStepHook();
}

// One image as the host's update runs it; the extra steps it ran (a rollback over the 8
// late frames re-runs them and the frame of the image: 9 extra steps).
int32_t HostImage() {
  // Before the photo ring is armed nothing may be predicted: the inputs come in time.
  if (PhaseArmed.load() == 0) {
    DeliverUpTo(CurrentFrame + 2);
  } else {
    DeliverUpTo(CurrentFrame + 1 > kLateFrames ? CurrentFrame + 1 - kLateFrames : 0);
  }
  g_now += 16;
  DecideRollback(ReadHostView());
  const int32_t steps = StepCountFor(1, RollbackCount.load(), 0, true);
  for (int32_t i = 0; i < steps; ++i) HostStep();
  PostFrame();
  return steps - 1;
}

void PrepareHost(vesk::test::FightHost& fight) {
  SetHostBase(vesk::HostBase());
  SetExpertSettings(L"Z:\\nowhere\\VeskRollback.ini");
  ReserveAllocationTable();
  fight.SetManagerState(1);
  fight.SetFrame(0);
  StandinGame::Plant();
  Plant(kGamePadWrite, reinterpret_cast<const void*>(&PadWrite));
  Plant(kGamePadRead, reinterpret_cast<const void*>(&PadRead));
  Plant(kGameMemberQuery, reinterpret_cast<const void*>(&MemberQuery));
  Plant(0xFE010, reinterpret_cast<const void*>(&Nothing));  // the host's effect seeding
  WriteHostU32(kGameState, kOnlineLobbyState);
  WriteHostU32(kGameMembersPresent, 1);
  WriteHostU32(kGameMemberCount, 2);
  WriteHostU32(kGameMemberTable, 0x100);
  WriteHostU32(kGamePhase, 2);
  WriteHost(kGameFightLive, {1});
  WriteHostU32(kGameSpeedA, 0x3F800000);
  WriteHostU32(kGameSpeedB, 0x3F800000);
  WriteHost(kGamePlayerSlots, {0, 255, 255, 255});
  WriteHost(kGamePlayerSlotBytes, {kFighterPads[0], kFighterPads[1]});
  Transport = Loopback();
  OnlineClock = [] { return g_now; };
  DelaySetting.store(2);
  OnlineFightSeen.store(1);
}

double Micros(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main() {
  vesk::test::FightHost fight;
  PrepareHost(fight);
  BeginOnlinePhase(kOpponent, 0);
  for (int i = 0; i < kWarmUpImages; ++i) HostImage();
  if (PhaseArmed.load() == 0) {
    std::printf("the photo ring was not armed: nothing measured\n");
    return 1;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> micros;
  int rolledBack = 0;
  for (int i = 0; i < kImages; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const int32_t extra = HostImage();
    QueryPerformanceCounter(&end);
    if (extra != static_cast<int32_t>(kLateFrames) + 1) continue;
    ++rolledBack;
    micros.push_back(Micros(start, end, frequency));
  }
  if (micros.empty()) {
    std::printf("no image rolled back %u frames: nothing measured\n", kLateFrames);
    return 1;
  }
  std::sort(micros.begin(), micros.end());
  const double median = micros[micros.size() / 2];
  std::printf("online image with a rollback of %u frames: median %.1f us = %.2f%% of a 16.683 ms step "
              "(quartiles %.1f / %.1f us, %d of %d images)\n",
              kLateFrames, median, 100.0 * median / kStepMicros, micros[micros.size() / 4],
              micros[micros.size() * 3 / 4], rolledBack, kImages);
  return 0;
}
