// The online phase in the fake host: an online match the host holds (state, mode, replay
// manager, members, the fighters' slot bytes), stand-ins for the host's pad, netcode
// and member-query functions that note their calls, a transport that keeps what is sent
// and delivers what the test queues (reporting the whole size like Steam), and a clock
// the test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_seams.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_phase.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/session/lobby_session.h"
#include "tests/rollback_loop/host_code.h"
#include "tests/rollback_loop/loop_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {

using Bytes = std::vector<uint8_t>;

inline constexpr uint64_t kPlayerA = 0x0110000100000A01ull;  // slot 0
inline constexpr uint64_t kPlayerB = 0x0110000100000B02ull;  // slot 1
inline constexpr uint64_t kSpectator = 0x0110000100000C03ull;
inline constexpr uint32_t kLocalMember = 0x77;
inline constexpr uint32_t kManager = 0x2000000;  // a free place of the host image

struct PadWriteCall {
  uint32_t pad;
  uint32_t current;
  uint32_t previous;
  bool operator==(const PadWriteCall&) const = default;
};

struct SentPacket {
  uint64_t to;
  int channel;
  Bytes bytes;
};

struct Incoming {
  uint64_t from;
  Bytes bytes;
};

struct OnlineWorld {
  std::vector<PadWriteCall> padWrites;
  int padReads = 0;
  int netcodeCalls = 0;
  uintptr_t netcodeSelf = 0;
  uint32_t netcodeArgument = 0;
  std::vector<SentPacket> sent;
  std::deque<Incoming> incoming[kInputChannel + 1];
  uint64_t opponent = 0;
  std::vector<uint64_t> members;
  std::vector<long> slots;
  std::vector<uint64_t> accepted;
  std::vector<uint64_t> corrected;
  uint32_t now = 1000;
};

inline OnlineWorld g_online;

inline void PadWriteStandIn(uintptr_t record, uintptr_t, uint32_t current, uint32_t previous, uint32_t, uint32_t) {
  // The pad index comes from the record's offset: a record at GamePadWords + 5 × kPadRecordSize
  // gives pad 5. The fighters' slot bytes {5, 6} make the pads 5 and 6.
  const uint32_t pad = static_cast<uint32_t>((record - HostAt(GamePadWords)) / kPadRecordSize);
  g_online.padWrites.push_back({pad, current, previous});
}
inline void PadReadStandIn() { ++g_online.padReads; }
// Stores the count, self and argument, so a test can tell whether the host's netcode ran in a
// frame.
inline void NetcodeStandIn(uintptr_t self, uintptr_t, uint32_t argument) {
  ++g_online.netcodeCalls;
  g_online.netcodeSelf = self;
  g_online.netcodeArgument = argument;
}
// Returns the same member as WriteOnlineMatch puts in the member table.
inline uint32_t MemberQueryStandIn() { return kLocalMember; }

inline OnlineTransport FakeTransport() {
  OnlineTransport transport{};
  // Every send succeeds, and its bytes are copied so later sends cannot alter them.
  transport.send = [](uint64_t id, const void* data, uint32_t length, int channel) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_online.sent.push_back({id, channel, Bytes(bytes, bytes + length)});
    return true;
  };
  // An empty queue gives -1. The copy is cut at capacity, but the return is the packet's whole
  // length, so a packet longer than the buffer reports a size larger than what was copied.
  transport.read = [](void* buffer, uint32_t capacity, int channel, uint64_t* sender) {
    auto& queue = g_online.incoming[channel];
    if (queue.empty()) return -1;
    const Incoming next = queue.front();
    queue.pop_front();
    std::memcpy(buffer, next.bytes.data(), std::min<size_t>(capacity, next.bytes.size()));
    *sender = next.from;
    return static_cast<int>(next.bytes.size());
  };
  transport.accept = [](uint64_t id) { g_online.accepted.push_back(id); };
  transport.available = [] { return true; };
  transport.opponent = [] { return g_online.opponent; };
  // g_online.slots must be at least as long as g_online.members.
  transport.members = [](uint64_t ids[kMaxModdedMembers], long slots[kMaxModdedMembers]) {
    for (size_t i = 0; i < g_online.members.size(); ++i) {
      ids[i] = g_online.members[i];
      slots[i] = g_online.slots[i];
    }
    return static_cast<uint32_t>(g_online.members.size());
  };
  // The correction is only recorded; opponent() still returns g_online.opponent.
  transport.setOpponent = [](uint64_t id) { g_online.corrected.push_back(id); };
  return transport;
}

// Queued packets come back from read in the order delivered.
inline void Deliver(int channel, uint64_t from, const Bytes& bytes) {
  g_online.incoming[channel].push_back({from, bytes});
}

inline std::vector<SentPacket> SentOn(int channel) {
  std::vector<SentPacket> out;
  for (const SentPacket& packet : g_online.sent)
    if (packet.channel == channel) out.push_back(packet);
  return out;
}

inline uint16_t Life(uint32_t slot) {
  uint16_t life = 0;
  // The 16-bit life is copied out of the slot's player block, so no alignment is assumed.
  std::memcpy(&life, test::Host(kGamePlayerBlocks + kPlayerBlockSize * slot + kPlayerLife), sizeof life);
  return life;
}

inline uint16_t RoundWord() {
  uint16_t word = 0;
  std::memcpy(&word, test::Host(kGameRoundWord), sizeof word);
  return word;
}

class OnlineHost : public testing::Test {
 public:
  // The static flag loads the settings once per process, even if several suites run this hook.
  static void SetUpTestSuite() {
    static bool settled = false;
    if (!settled) SetExpertSettings(L"Z:\\nowhere\\VeskRollback.ini");
    settled = true;
  }

  // The host base is set first because every HostAt depends on it. g_online is replaced before the
  // fake transport and the clock that read it are installed.
  void SetUp() override {
    SetHostBase(HostBase());
    ResetLoopState();
    ResetOnlineState();
    Seams = DefaultSeams();
    g_online = OnlineWorld{};
    Transport = FakeTransport();
    OnlineClock = [] { return g_online.now; };
    PlantHostFunction(kGamePadWrite, reinterpret_cast<const void*>(&PadWriteStandIn));
    PlantHostFunction(kGamePadRead, reinterpret_cast<const void*>(&PadReadStandIn));
    PlantHostFunction(kGameNetcode, reinterpret_cast<const void*>(&NetcodeStandIn));
    PlantHostFunction(kGameMemberQuery, reinterpret_cast<const void*>(&MemberQueryStandIn));
    WriteOnlineMatch();
    SetSide(0);
    CurrentDelay = 2;
    DelaySetting.store(2);
    SmoothedPing.store(0.0f);
  }

  // The Steam transport and the tick clock are put back so that later tests do not run with the
  // fakes.
  void TearDown() override {
    Transport = SteamTransport();
    OnlineClock = [] { return static_cast<uint32_t>(GetTickCount()); };
    ResetOnlineState();
    ResetLoopState();
    test::WriteHostU32(kGameState, 0);
  }

  // GameState 3, GameMode 4, a replay manager reading, two members in the session (this
  // player among them), host phase 2, a round running with lives of 100.
  static void WriteOnlineMatch() {
    test::WriteHostU32(kGameState, kOnlineLobbyState);
    test::WriteHostU32(kGameMode, kOnlineGameMode);
    // The replay manager sits at kManager with recorder mode 1, and the host's recorder pointer is
    // aimed at it.
    test::WriteHostU32(kManager + kRecorderMode, 1);
    test::WriteHostU32(kGameRecorderPtr, static_cast<uint32_t>(HostAt(kManager)));
    test::WriteHostU32(kGameMembersPresent, 1);
    test::WriteHostU32(kGameMemberCount, 2);
    test::WriteHostU32(kGameMemberTable, kLocalMember);
    test::WriteHostU32(kGamePhase, 2);
    test::WriteHost(kGamePlayerSlotBytes, {5, 6, 0, 0});
    test::WriteHost(kGameRoundWord, {0, 0});
    test::WriteHost(kGameRoundByte, {1});  // a round runs
    for (uint32_t slot = 0; slot < 2; ++slot)
      test::WriteHost(kGamePlayerBlocks + kPlayerBlockSize * slot + kPlayerLife, {100, 0});
  }

  // This player at slot (0 or 1) with pad record 0 as its source; the other fighter is
  // the opponent, and both are the plug-in's members.
  static void SetSide(uint32_t slot) {
    // One byte per slot: this player's slot holds 0 (its pad record 0), and the others hold 255.
    test::WriteHost(kGamePlayerSlots, slot == 0 ? Bytes{0, 255, 255, 255} : Bytes{255, 0, 255, 255});
    const uint64_t other = slot == 0 ? kPlayerB : kPlayerA;
    g_online.opponent = other;
    // The members as the transport reports them: the opponent in the other fighter slot (1 - slot)
    // and the spectator. This player is not listed.
    g_online.members = {other, kSpectator};
    g_online.slots = {static_cast<long>(1 - slot), kSpectatorSlot};
  }

  // Pad record 0 is the local source that SetSide gives this player.
  static void HoldButtons(uint32_t input) { test::WriteHostU32(GamePadWords, input); }
};

// An input packet of the opponent at slot, for the phase that began at phase.
inline Bytes InputBytes(uint8_t slot, uint32_t phase, uint32_t first, std::vector<uint32_t> inputs, uint16_t abandon = 0,
                        uint32_t ack = 0, uint32_t sendTick = 0, uint32_t echo = 0) {
  InputPacket header{};
  header.slot = slot;
  header.count = static_cast<uint16_t>(inputs.size());
  header.phase = phase;
  header.first = first;
  header.ack = ack;
  header.abandon = abandon;
  header.sendTick = sendTick;
  header.echo = echo;
  uint8_t bytes[kInputMaxSize];
  // EncodeInput writes into the fixed kInputMaxSize buffer and returns the size used, which bounds
  // the bytes returned.
  const size_t size = EncodeInput(header, inputs.data(), bytes);
  return Bytes(bytes, bytes + size);
}

}  // namespace vesk::rollback
