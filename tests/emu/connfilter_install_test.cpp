// VeskTools' ConnFilter module installed by its own worker, then entered as the host
// and Steam enter it: the host's receive call redirected to ConnFilter_Reception
// (this-call on the receive context, five stack arguments removed), and the
// ISteamNetworking entries 0 (SendP2PPacket) and 2 (ReadP2PPacket) it takes over,
// called through the Steam layer's method type (this-call on the interface, the remote
// id as 64 bits by value on the stack).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/host/host_game.h"
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t GameReceiveCall = 0x8C3DA1;  // E8 rel32 to GameReceive
constexpr uint32_t GameReceive = 0x8C0870;      // this-call (context; buffer, size*, extra*, type*, sender*)
constexpr uint64_t kSteamModule = 0x7D000000;
constexpr uint32_t kSend = 0, kRead = 2;

class ConnFilterInstallTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Write(At(vesk::game::GameVersionProbe), std::vector<uint8_t>(std::begin(vesk::game::kGameVersionProbeBytes),
                                                                   std::end(vesk::game::kGameVersionProbeBytes)));
    WriteHostCall(m, At(GameReceiveCall), At(GameReceive));
    receive = HostStandIn(m, GameReceive, 5, 20);
    // steam_api.dll and its accessors: SteamMatchmaking, SteamNetworking, SteamUser.
    const std::vector<std::pair<std::string, uint64_t>> accessors = {
        {"SteamMatchmaking", matchmaking.object()}, {"SteamNetworking", networking.object()},
        {"SteamUser", user.object()}};
    for (const auto& [name, object] : accessors) {
      const uint64_t answer = object;
      m.Provide(name, 0, [answer](Machine&, const Args&) { return answer; });
    }
    m.Provide("SteamAPI_RegisterCallback", 0, [](Machine&, const Args&) -> uint64_t { return 0; });
    m.Provide("GetModuleHandleA", 4, [](Machine& machine, const Args& a) -> uint64_t {
      if (a[0] == 0) return kHostBase;
      return machine.ReadString(a[0]) == "steam_api.dll" ? kSteamModule : 0;
    });
    m.Provide("GetProcAddress", 8, [](Machine& machine, const Args& a) -> uint64_t {
      const std::string name = machine.ReadString(a[1]);
      const bool steam = name == "SteamMatchmaking" || name == "SteamNetworking" || name == "SteamUser" ||
                         name == "SteamAPI_RegisterCallback";
      return a[0] == kSteamModule && steam ? machine.Thunk(name) : 0;
    });
    m.Call(m.Function("ConnFilter_Preparer"), {kHostBase});
    m.Call(m.Function("ConnFilter_Poser"), {});
  }

  uint64_t CallThis(uint64_t function, uint64_t object, const std::vector<uint64_t>& arguments) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object);
    const uint64_t eax = m.Call(function, arguments);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4 * arguments.size()) << Hex(function);
    ExpectCalleeSavedKept(m, kMarkers);
    return eax;
  }

  // ISteamNetworking, a this-call interface: SendP2PPacket (u64 remote, data, size, type,
  // channel), IsP2PPacketAvailable (size*, channel), ReadP2PPacket (data, size, size*,
  // remote*, channel), AcceptP2PSessionWithUser and CloseP2PSessionWithUser (u64 remote).
  StandIn receive;
  FakeCom matchmaking{m, std::vector<uint8_t>(40, 0), ThisIn::Ecx};
  FakeCom networking{m, {6, 2, 5, 2, 2}, ThisIn::Ecx};
  FakeCom user{m, std::vector<uint8_t>(8, 0), ThisIn::Ecx};
};

TEST_F(ConnFilterInstallTest, TheRedirectedReceiveCallReachesTheHostsReceiveWithItsContextAndArguments) {
  const uint64_t target = At(GameReceiveCall) + 5 + static_cast<int32_t>(m.Load<uint32_t>(At(GameReceiveCall) + 1));
  ASSERT_NE(target, At(GameReceive)) << "installed";
  const uint64_t context = m.Alloc(0x40);
  const std::vector<uint64_t> arguments = {m.Alloc(0x200), m.Alloc(4), m.Alloc(4), m.Alloc(4), m.Alloc(8)};
  receive.Answer(m, 0);
  EXPECT_EQ(CallThis(target, context, arguments) & 0xFF, 0u);
  EXPECT_EQ(receive.Calls(m), 1u);
  EXPECT_EQ(receive.Ecx(m), context);
  for (uint32_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(receive.Word(m, i), arguments[i]) << i;
}

TEST_F(ConnFilterInstallTest, TheSendAndReadEntriesHandAnUnblockedPeersPacketsOnUnchanged) {
  ASSERT_NE(networking.SlotValue(m, kSend), networking.method(kSend).code) << "installed";
  ASSERT_NE(networking.SlotValue(m, kRead), networking.method(kRead).code);
  const uint64_t data = m.Alloc(64);
  networking.method(kSend).AnswerAl(m, true);
  const std::vector<uint64_t> send = {0x11223344, 0x01100001, data, 32, 2, 1};  // remote low, high, ...
  EXPECT_EQ(CallInterfaceMethod(m, networking.object(), "ISteamNetworking::SendP2PPacket", send) & 0xFF, 1u);
  const StandIn& stockSend = networking.method(kSend);
  EXPECT_EQ(stockSend.Calls(m), 1u);
  EXPECT_EQ(stockSend.Ecx(m), networking.object());
  for (uint32_t i = 0; i < send.size(); ++i) EXPECT_EQ(stockSend.Word(m, i), send[i]) << i;

  const uint64_t size = m.Alloc(4), remote = m.Alloc(8);
  networking.method(kRead).AnswerAl(m, false);
  const std::vector<uint64_t> read = {data, 64, size, remote, 1};
  EXPECT_EQ(CallInterfaceMethod(m, networking.object(), "ISteamNetworking::ReadP2PPacket", read) & 0xFF, 0u);
  const StandIn& stockRead = networking.method(kRead);
  EXPECT_EQ(stockRead.Calls(m), 1u);
  EXPECT_EQ(stockRead.Ecx(m), networking.object());
  EXPECT_EQ(stockRead.Word(m, 0), data);
  EXPECT_EQ(stockRead.Word(m, 4), 1u) << "the channel";
}

}  // namespace
}  // namespace emu
