// VeskTools' Lobby module installed on the host by its own worker, then entered as the
// host and Steam enter it: the two invitation slots (this-call, the object in ECX, their
// stack arguments removed), the ISteamMatchmaking entries 9 and 4 it takes over (this-call
// on the interface; entry 4 answers a 64-bit call handle in EDX:EAX) and the Steam
// callbacks it registers, run through their method tables as Steam runs them: each called
// through the Steam layer's method type.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// Host places.
constexpr uint32_t GameLobbyCodeProbe = 0x708ED0;
const std::vector<uint8_t> kProbeBytes = {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08,
                                          0x8D, 0x47, 0xB2, 0x8B, 0xF1, 0x83, 0xF8, 0x1A};
constexpr uint32_t GameInviteSendSlot = 0xC0F9E0, kStockInviteSend = 0x702020;
constexpr uint32_t GameInviteRecvSlot = 0xC26558, kStockInviteRecv = 0x840BF0;
constexpr uint32_t GameMatchmakingSlot = 0x9663F0;  // import slot: () -> ISteamMatchmaking

constexpr uint64_t kSteamModule = 0x7D000000;
constexpr uint32_t kRequestLobbyList = 4, kDistanceFilter = 9;
constexpr int32_t kWorldwide = 3;

class LobbyInstallTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Write(At(GameLobbyCodeProbe), kProbeBytes);
    m.Store<uint32_t>(At(GameInviteSendSlot), static_cast<uint32_t>(At(kStockInviteSend)));
    m.Store<uint32_t>(At(GameInviteRecvSlot), static_cast<uint32_t>(At(kStockInviteRecv)));
    send = HostStandIn(m, kStockInviteSend, 3, 12);
    receive = HostStandIn(m, kStockInviteRecv, 2, 8);
    const uint64_t accessor = m.PutCode(Code()({0xB8}).U32(matchmaking.object())({0xC3}).bytes());
    m.Store<uint32_t>(At(GameMatchmakingSlot), static_cast<uint32_t>(accessor));
    // steam_api.dll is loaded; SteamAPI_RegisterCallback keeps each callback object.
    m.Provide("GetModuleHandleA", 4, [](Machine& machine, const Args& a) -> uint64_t {
      if (a[0] == 0) return kHostBase;
      return machine.ReadString(a[0]) == "steam_api.dll" ? kSteamModule : 0;
    });
    m.Provide("SteamAPI_RegisterCallback", 0, [this](Machine&, const Args& a) -> uint64_t {
      callbacks.push_back({a[0], static_cast<uint32_t>(a[1])});
      return 0;
    });
    m.Provide("GetProcAddress", 8, [](Machine& machine, const Args& a) -> uint64_t {
      const std::string name = machine.ReadString(a[1]);
      return a[0] == kSteamModule && name == "SteamAPI_RegisterCallback" ? machine.Thunk(name) : 0;
    });
    m.Call(m.Function("Lobby_Poser"), {0});
  }

  // Calls the routine in a host code-pointer slot as the host does: this-call.
  uint64_t CallSlot(uint32_t slot, uint64_t object, const std::vector<uint64_t>& arguments) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object);
    const uint64_t eax = m.Call(m.Load<uint32_t>(At(slot)), arguments);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4 * arguments.size()) << Hex(slot);
    ExpectCalleeSavedKept(m, kMarkers);
    return eax;
  }

  // ISteamMatchmaking, a this-call interface: entries 4 (RequestLobbyList), 9
  // (AddRequestLobbyListDistanceFilter, an int), 28 (RequestLobbyData) and 32
  // (GetLobbyMemberLimit), each with a 64-bit lobby id.
  static std::vector<uint8_t> MatchmakingArguments() {
    std::vector<uint8_t> counts(36, 0);
    counts[kDistanceFilter] = 1;
    counts[28] = counts[32] = 2;
    return counts;
  }

  StandIn send, receive;
  FakeCom matchmaking{m, MatchmakingArguments(), ThisIn::Ecx};
  std::vector<std::pair<uint64_t, uint32_t>> callbacks;  // {object, callback id}
};

TEST_F(LobbyInstallTest, TheInvitationSlotsHandTheHostsObjectAndArgumentsToTheStockRoutines) {
  ASSERT_NE(m.Load<uint32_t>(At(GameInviteSendSlot)), At(kStockInviteSend)) << "installed";
  ASSERT_NE(m.Load<uint32_t>(At(GameInviteRecvSlot)), At(kStockInviteRecv));
  const uint64_t button = m.Alloc(0x4900);
  send.Answer(m, 0x51);
  EXPECT_EQ(CallSlot(GameInviteSendSlot, button, {1, 2, 3}) & 0xFFFFFFFF, 0x51u);
  EXPECT_EQ(send.Calls(m), 1u);
  EXPECT_EQ(send.Ecx(m), button);
  EXPECT_EQ((std::vector<uint32_t>{send.Word(m, 0), send.Word(m, 1), send.Word(m, 2)}),
            (std::vector<uint32_t>{1, 2, 3}));

  const uint64_t page = m.Alloc(0x40);
  receive.Answer(m, 0x52);
  EXPECT_EQ(CallSlot(GameInviteRecvSlot, page, {4, 5}) & 0xFFFFFFFF, 0x52u);
  EXPECT_EQ(receive.Calls(m), 1u);
  EXPECT_EQ(receive.Ecx(m), page);
  EXPECT_EQ(receive.Word(m, 0), 4u);
  EXPECT_EQ(receive.Word(m, 1), 5u);
}

TEST_F(LobbyInstallTest, TheWorldwideSearchAddsTheWorldFilterOnlyWhenTheHostSetNone) {
  const StandIn& filter = matchmaking.method(kDistanceFilter);
  const StandIn& list = matchmaking.method(kRequestLobbyList);
  ASSERT_NE(matchmaking.SlotValue(m, kDistanceFilter), filter.code) << "installed";
  ASSERT_NE(matchmaking.SlotValue(m, kRequestLobbyList), list.code);
  const auto filterCall = [this](uint64_t distance) {
    CallInterfaceMethod(m, matchmaking.object(), "ISteamMatchmaking::AddRequestLobbyListDistanceFilter",
                        std::vector<uint64_t>{distance});
  };
  const auto listCall = [this] {
    return CallInterfaceMethod(m, matchmaking.object(), "ISteamMatchmaking::RequestLobbyList",
                               std::vector<uint64_t>{});
  };
  list.Answer64(m, 0x1122334400001234ull);
  // The host's own filter first: passed on, and the list request is the host's alone.
  filterCall(1);
  EXPECT_EQ(filter.Calls(m), 1u);
  EXPECT_EQ(filter.Ecx(m), matchmaking.object());
  EXPECT_EQ(filter.Word(m, 0), 1u);
  EXPECT_EQ(listCall(), 0x1122334400001234ull) << "the 64-bit handle as the stock entry answered it";
  EXPECT_EQ(filter.Calls(m), 1u);
  EXPECT_EQ(list.Calls(m), 1u);
  // A request without a filter of the host's: the worldwide filter on the same interface.
  EXPECT_EQ(listCall(), 0x1122334400001234ull);
  EXPECT_EQ(filter.Calls(m), 2u);
  EXPECT_EQ(filter.Ecx(m), matchmaking.object());
  EXPECT_EQ(filter.Word(m, 0), static_cast<uint32_t>(kWorldwide));
  EXPECT_EQ(list.Calls(m), 2u);
}

// A registered callback as Steam runs it: its method table's entries RunWithCall
// (payload, bool, u64 call; 16 bytes), Run (payload; 4) and GetCallbackSizeBytes (none),
// this-call on the object.
TEST_F(LobbyInstallTest, TheRegisteredCallbacksRunThroughTheirMethodTablesAsSteamRunsThem) {
  ASSERT_EQ(callbacks.size(), 2u);
  const uint64_t payload = m.Alloc(64);
  for (const auto& [object, id] : callbacks) {
    const struct {
      const char* method;
      std::vector<uint64_t> arguments;
    } calls[] = {{"CallbackBase::GetCallbackSizeBytes", {}},
                 {"CallbackBase::Run", {payload}},
                 {"CallbackBase::RunWithCall", {payload, 0, 0x11, 0x22}}};
    for (const auto& c : calls) {
      const uint64_t eax = CallInterfaceMethod(m, object, c.method, c.arguments);
      if (c.arguments.empty()) EXPECT_EQ(eax & 0xFFFFFFFF, m.Load<uint32_t>(object + 12)) << id << ": the payload size";
    }
  }
}

}  // namespace
}  // namespace emu
