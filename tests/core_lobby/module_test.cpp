// The Lobby module's objects linked into the fake host, with the in-process fake Steam
// and a clock and F12 key the tests set (started as module_start.h says).
#include "tests/core_lobby/module_start.h"

namespace vesk::test::lobby {
namespace {

// Lobby ids the tests register with AddLobby or request. Some are reused by more than one test;
// SetUp's clock jump keeps their timers apart. kUnknownLobby is never passed to AddLobby in this
// file, so the fake Steam refuses its data request.
constexpr uint64_t kLobbyC = 0x018600000000C0C0ull;
constexpr uint64_t kLobbyD = 0x018600000000D0D0ull;
constexpr uint64_t kLobbyE = 0x018600000000E0E0ull;
constexpr uint64_t kLobbyF = 0x018600000000F0F0ull;
constexpr uint64_t kLobbyG = 0x0186000000006060ull;
constexpr uint64_t kLobbyH = 0x0186000000007070ull;
constexpr uint64_t kLobbyJ = 0x018600000000A0A0ull;
constexpr uint64_t kUnknownLobby = 0x0186000000009999ull;
// Offset in the net object of the 32-bit state word. NativePath writes 0x00010001 there to let the
// path open and clears it on teardown; 0x00010002 keeps the path closed.
constexpr uint32_t kNetState = 0x20;

// A join routine's argument: a cell holding the record's address; the record holds the
// lobby to join at +8.
struct JoinArgument {
  // Aligned to 8 so the 64-bit lobby at +8 is aligned; the first 8 bytes stay zero.
  alignas(8) uint8_t record[16] = {};
  uint32_t cell = 0;
  JoinArgument(uint64_t lobby) {
    std::memcpy(record + 8, &lobby, sizeof lobby);
    // The cell holds Narrow's 32-bit form of the record's address. Registers then carry the cell's
    // address, so the handler follows two pointers to reach the lobby.
    cell = Narrow(record);
  }
  // Reads back the lobby at +8 after Lobby_Jonction may have rewritten it.
  uint64_t Lobby() const {
    uint64_t v;
    std::memcpy(&v, record + 8, sizeof v);
    return v;
  }
};

// The registers an entry stub hands its handler: the first argument at +36.
struct Registers {
  // Ten 32-bit words: words[9] lies at byte offset 36 (9 × 4), where the handler reads its first
  // argument.
  uint32_t words[10] = {};
  explicit Registers(uint32_t first) { words[9] = first; }
  uintptr_t At() { return reinterpret_cast<uintptr_t>(words); }
};

class LobbyModule : public ::testing::Test {
 protected:
  // StartLobbyModule returns at once when g_before is set, so the module starts only once per
  // process.
  static void SetUpTestSuite() { StartLobbyModule(); }

  // Clears recorded calls, the lobby object and F12, then moves the clock 1,000,000 ms on. This
  // puts every earlier test's 3 s waits, 10 s duplicate window and 180 s expiry far in the past.
  void SetUp() override {
    g_seen = {};
    g_lobbyObject = {};
    g_f12 = false;
    g_now += 1000000;
  }

  // Acceptance writes the capacity at +0xA0, zero at +0xA4 and the lobby at +0xA8. It makes
  // exactly one accept call with the net object and two zero arguments.
  static void ExpectAccepted(uint64_t lobby, uint32_t capacity) {
    EXPECT_EQ(g_lobbyObject.U32(0xA0), capacity);
    EXPECT_EQ(g_lobbyObject.U32(0xA4), 0u);
    EXPECT_EQ(g_lobbyObject.U64(0xA8), lobby);
    EXPECT_EQ(g_seen.acceptCalls, 1);
    EXPECT_EQ(g_seen.acceptArgs[0], reinterpret_cast<uintptr_t>(g_netObject));
    EXPECT_EQ(g_seen.acceptArgs[1], 0u);
    EXPECT_EQ(g_seen.acceptArgs[2], 0u);
  }

  // An invitation the host receives for `lobby`, through the receive slot.
  static void Receive(uint64_t lobby) {
    // Set before the call, because the invited lobby is read from +0xA8. The static receiver
    // buffer is shared by every call.
    g_lobbyObject.Set64(0xA8, lobby);
    alignas(16) static uint8_t receiver[0x40];
    EXPECT_EQ(CallReceiveSlot(reinterpret_cast<uintptr_t>(receiver), 7, 8), kReceiveResult);
  }
};

// Each install line ends in its result. The foreign send slot, the foreign +0x24 menu entry and
// the altered join byte give 0; the other parts give 1.
TEST_F(LobbyModule, TheForeignSlotAndOtherJoinBytesAreLeftAloneTheRestInstalls) {
  for (const char* line : {"debut 1\\.0\\.4 0", "menu_natif 0", "envoi_invitation 0", "reception_invitation 1",
                           "jonction 0", "salon_prive 1", "callbacks 1", "liste_mondiale_accroche 1"}) {
    EXPECT_TRUE(Logged(std::string(R"(t=\d+ Lobby )") + line + R"( 0 0\r?\n)")) << line << "\n" << Log();
  }
  EXPECT_EQ(ReadHostU32(kSendSlot), kForeignSlot);
  std::vector<uint8_t> after = ReadHost(0x1000, kHostImageSize);
  // Only the receive slot and the two room routines' first bytes changed.
  for (const auto& [offset, length] : {std::pair{kRecvSlot, 4u}, {kRoomCreate, kEntryLength}, {kLobbyCreate, kEntryLength}}) {
    // Each expected change must really differ and is then copied back from g_before. Any remaining
    // difference is therefore an unexpected write.
    EXPECT_NE(0, std::memcmp(&after[offset - 0x1000], &(*g_before)[offset - 0x1000], length)) << std::hex << offset;
    std::memcpy(&after[offset - 0x1000], &(*g_before)[offset - 0x1000], length);
  }
  EXPECT_TRUE(after == *g_before) << "another host byte changed";
  // The start set byte 5 of the join routine to 0x10, so the stock bytes no longer match. Posing
  // the entry returns 0 and the routine's bytes stay as they were.
  EXPECT_EQ(Lobby_PoserEntree(kJoin, std::span<const uint8_t, 6>(kJoinBytes.data(), 6), &Lobby_Jonction), 0);
  EXPECT_EQ(ReadHost(kJoin, kEntryLength), std::vector<uint8_t>(g_before->begin() + kJoin - 0x1000,
                                                                 g_before->begin() + kJoin - 0x1000 + kEntryLength));
}

// The lobby is added with limit 0, so the request waits for data. Updates whose second id is the
// owner, or that name another lobby, are ignored; only {kLobbyC, kLobbyC} accepts.
TEST_F(LobbyModule, AJoinRequestWaitsForItsLobbysDataAndOnlyItsOwnUpdateAcceptsIt) {
  AddLobby(kLobbyC, 0);
  const JoinRequested request{kLobbyC, kOwner};
  ASSERT_EQ(Dispatch(333, &request), 1);
  EXPECT_EQ(g_seen.acceptCalls, 0) << "waiting for the lobby's data";
  // The limit is set after the request, so acceptance must read it when the update arrives: 12.
  SteamControl<void (*)(uint64_t, int)>("FakeSteam_SetMemberLimit")(kLobbyC, 12);
  for (const LobbyDataUpdate& other : {LobbyDataUpdate{kLobbyC, kOwner, 1, {}}, LobbyDataUpdate{kLobbyB, kLobbyB, 1, {}}}) {
    Dispatch(505, &other);
    EXPECT_EQ(g_seen.acceptCalls, 0);
  }
  // A nonzero value, so ExpectAccepted's zero at +0xA4 shows acceptance wrote it.
  g_lobbyObject.Set(0xA4, 0x77);
  const LobbyDataUpdate own{kLobbyC, kLobbyC, 1, {}};
  Dispatch(505, &own);
  ExpectAccepted(kLobbyC, 12);
  EXPECT_TRUE(Logged(R"(t=\d+ Lobby invitation_acceptee capacite 12 0 0\r?\n)")) << Log();
  // A repeated update, then a tick 5000 ms later (past the 3 s wait), must not accept again: the
  // request was consumed.
  Dispatch(505, &own);
  g_now += 5000;
  Lobby_Tic();
  EXPECT_EQ(g_seen.acceptCalls, 1) << "accepted once";
}

// An update with third field 0 is logged and the wait is kept. At +3000 ms nothing is accepted; at
// +3001 the default capacity 8 is used, so the wait ends only after more than 3000 ms.
TEST_F(LobbyModule, AFailedDataUpdateAcceptsNothingTheRequestWaitsItsThreeSeconds) {
  AddLobby(kLobbyJ, 0);
  const JoinRequested request{kLobbyJ, kOwner};
  ASSERT_EQ(Dispatch(333, &request), 1);
  const LobbyDataUpdate failed{kLobbyJ, kLobbyJ, 0, {}};
  Dispatch(505, &failed);
  EXPECT_EQ(g_seen.acceptCalls, 0) << "a failed update brought no data";
  EXPECT_TRUE(Logged(R"(t=\d+ Lobby donnees_salon_echouees attente_gardee 0 0 0\r?\n)")) << Log();
  g_now += 3000;
  Lobby_Tic();
  EXPECT_EQ(g_seen.acceptCalls, 0);
  g_now += 1;
  Lobby_Tic();
  ExpectAccepted(kLobbyJ, 8);
}

// With limit 0 and no update, acceptance comes at 3001 ms, not at 3000, with capacity 8.
TEST_F(LobbyModule, AnUnknownLimitWithNoDataUpdateIsAcceptedAfterThreeSecondsWithEight) {
  AddLobby(kLobbyD, 0);
  const JoinRequested request{kLobbyD, kOwner};
  Dispatch(333, &request);
  g_now += 3000;
  Lobby_Tic();
  EXPECT_EQ(g_seen.acceptCalls, 0);
  g_now += 1;
  Lobby_Tic();
  ExpectAccepted(kLobbyD, 8);
  EXPECT_TRUE(Logged(R"(t=\d+ Lobby invitation_delai_capacite_par_defaut 3 0 0\r?\n)")) << Log();
  EXPECT_TRUE(Logged(R"(t=\d+ Lobby invitation_acceptee capacite 8 0 0\r?\n)")) << Log();
}

// A lobby with limit 6 is accepted during dispatch. The refused data request falls back to 8 at
// once. A request whose lobby id equals kOwner is never accepted.
TEST_F(LobbyModule, AKnownLimitOrARefusedDataRequestIsAcceptedAtOnceAUserIdNever) {
  AddLobby(kLobbyE, 6);
  const JoinRequested known{kLobbyE, kOwner};
  Dispatch(333, &known);
  ExpectAccepted(kLobbyE, 6);
  g_seen = {};
  const JoinRequested unknown{kUnknownLobby, kOwner};  // Steam refuses its data request
  Dispatch(333, &unknown);
  ExpectAccepted(kUnknownLobby, 8);
  g_seen = {};
  const JoinRequested user{kOwner, kOwner};
  Dispatch(333, &user);
  EXPECT_EQ(g_seen.acceptCalls, 0);
}

TEST_F(LobbyModule, AnAcceptanceWithoutTheLobbyObjectChangesNothing) {
  const uint32_t object = ReadHostU32(kLobbyPtr);
  // Replaced by 0x10000 only for this call and restored at once, so later tests find the object.
  WriteHostU32(kLobbyPtr, 0x10000);  // below the plausible range
  Lobby_AccepterInvitation(kLobbyE);
  WriteHostU32(kLobbyPtr, object);
  EXPECT_EQ(g_seen.acceptCalls, 0);
  EXPECT_EQ(g_lobbyObject.U64(0xA8), 0u);
  EXPECT_TRUE(Logged(R"(t=\d+ Lobby invitation_sans_objet_reseau 0 0 0\r?\n)")) << Log();
}

// Capacity 4 preset at +0xA0 becomes 6, the limit AddLobby gave kLobbyF.
TEST_F(LobbyModule, TheSameInvitationWithinTenSecondsIsNeitherRecordedNorLoggedAnotherReplacesIt) {
  AddLobby(kLobbyF, 6);
  AddLobby(kLobbyG, 5);
  g_lobbyObject.Set(0xA0, 4);
  alignas(16) uint8_t receiver[0x40] = {};
  receiver[0x20] = 1;
  g_lobbyObject.Set64(0xA8, kLobbyF);
  EXPECT_EQ(CallReceiveSlot(reinterpret_cast<uintptr_t>(receiver), 7, 8), kReceiveResult);
  EXPECT_EQ(g_seen.receiveCalls, 1);
  EXPECT_EQ(g_lobbyObject.U32(0xA0), 6u) << "the capacity Steam gives";
  EXPECT_EQ(receiver[0x22], 1);
  // The log is shared by the whole process, so line counts are compared with a baseline.
  const size_t lines = Count(Log(), "Lobby invitation_recue capacite 6 0 0");
  EXPECT_GE(lines, 1u);

  // 9999 ms after the first receipt the same lobby is a duplicate. 10000 ms after it, kLobbyG is
  // logged and replaces the invitation.
  g_now += 9999;
  Receive(kLobbyF);
  EXPECT_EQ(Count(Log(), "Lobby invitation_recue capacite 6 0 0"), lines) << "a duplicate";
  g_now += 1;
  Receive(kLobbyG);
  EXPECT_TRUE(Logged(R"(t=\d+ Lobby invitation_recue capacite 5 0 0\r?\n)")) << Log();

  // A join whose record names kLobbyB is rewritten to kLobbyG. The next join keeps kLobbyB because
  // the invitation was consumed.
  JoinArgument join(kLobbyB);
  Registers registers(Narrow(&join.cell));
  Lobby_Jonction(registers.At());
  EXPECT_EQ(join.Lobby(), kLobbyG) << "the join goes to the last invitation";
  EXPECT_TRUE(Logged(R"(t=\d+ Lobby jonction_vers_salon_invite deja_le_bon_salon 0 0 0\r?\n)")) << Log();
  JoinArgument again(kLobbyB);
  Registers second(Narrow(&again.cell));
  Lobby_Jonction(second.At());
  EXPECT_EQ(again.Lobby(), kLobbyB) << "the invitation was used";
}

TEST_F(LobbyModule, AnUnreadableJoinRecordDropsTheInvitation) {
  AddLobby(kLobbyH, 4);
  Receive(kLobbyH);
  // Narrow(&cell) points at a cell holding 0x10, which is not a plausible record address. The join
  // is logged as unreadable and the invitation is dropped.
  uint32_t cell = 0x10;  // not a plausible record
  Registers registers(Narrow(&cell));
  Lobby_Jonction(registers.At());
  EXPECT_TRUE(Logged(R"(t=\d+ Lobby jonction_fiche_illisible 0 0 0\r?\n)")) << Log();
  JoinArgument join(kLobbyB);
  Registers after(Narrow(&join.cell));
  Lobby_Jonction(after.At());
  EXPECT_EQ(join.Lobby(), kLobbyB);
}

// At exactly 180000 ms the invitation survives; at 180001 it expires once, and a later join keeps
// its lobby.
TEST_F(LobbyModule, AnInvitationEndsAfterThreeMinutes) {
  AddLobby(kLobbyC, 12);
  Receive(kLobbyC);
  const size_t expired = Count(Log(), "Lobby invitation_expiree_s 180 0 0");
  g_now += 180000;
  Lobby_Tic();
  EXPECT_EQ(Count(Log(), "Lobby invitation_expiree_s 180 0 0"), expired);
  g_now += 1;
  Lobby_Tic();
  EXPECT_EQ(Count(Log(), "Lobby invitation_expiree_s 180 0 0"), expired + 1);
  JoinArgument join(kLobbyB);
  Registers registers(Narrow(&join.cell));
  Lobby_Jonction(registers.At());
  EXPECT_EQ(join.Lobby(), kLobbyB);
}

TEST_F(LobbyModule, F12HeldResetsOnceASecondResetNeedsANewPress) {
  // A tick with F12 released first, so the key held below counts as a new press.
  Lobby_Tic();
  AddLobby(kLobbyD, 4);
  Receive(kLobbyD);
  const size_t resets = Count(Log(), "Lobby f12_invitation_remise_a_zero 0 0 0");
  g_f12 = true;
  // Three ticks with F12 held give a single reset on the net object, and one tail call with
  // argument 0.
  for (int frame = 0; frame < 3; ++frame) Lobby_Tic();
  EXPECT_EQ(g_seen.resetCalls, 1);
  EXPECT_EQ(g_seen.resetObject, reinterpret_cast<uintptr_t>(g_netObject));
  EXPECT_EQ(g_seen.resetTailCalls, 1);
  EXPECT_EQ(g_seen.resetTailArgument, 0u);
  EXPECT_EQ(Count(Log(), "Lobby f12_invitation_remise_a_zero 0 0 0"), resets + 1);
  JoinArgument join(kLobbyB);
  Registers registers(Narrow(&join.cell));
  Lobby_Jonction(registers.At());
  EXPECT_EQ(join.Lobby(), kLobbyB) << "the invitation was dropped";

  // Release, then press again: only this new press gives the second reset.
  g_f12 = false;
  Lobby_Tic();
  g_f12 = true;
  Lobby_Tic();
  EXPECT_EQ(g_seen.resetCalls, 2);
  // A final tick with F12 released leaves the module seeing the key up.
  g_f12 = false;
  Lobby_Tic();
}

class NativePath : public LobbyModule {
 protected:
  void SetUp() override {
    LobbyModule::SetUp();
    // Sets every condition the unlock needs (state word, session 1, lock 0, game mode 3) and
    // starts with the path closed.
    const uint32_t state = 0x00010001;
    std::memcpy(g_netObject + kNetState, &state, sizeof state);
    *Host(kNativeSession) = 1;
    *Host(kNativeLock) = 0;
    Close();
    WriteHostU32(kGameMode, 3);
  }
  // Clears the state and mode and ticks once, so the module sees the mode leave 3 before the next
  // test.
  void TearDown() override {
    std::memset(g_netObject + kNetState, 0, 4);
    WriteHostU32(kGameMode, 0);
    Lobby_Tic();
  }
  static void Close() {
    *Host(kNativeClosed) = 1;
    *Host(kNativeOpen) = 0;
  }
  // Open means both flags are flipped: closed 0, open 1.
  static bool Opened() { return *Host(kNativeClosed) == 0 && *Host(kNativeOpen) == 1; }
  static size_t Lines() { return Count(Log(), "Lobby chemin_natif_deverrouille 1 0 0"); }
};

TEST_F(NativePath, OpenedOnceTheModeIsStableLoggedAtMostEverySecond) {
  const size_t lines = Lines();
  // The mode must hold longer than 300 ms: at +300 the path is still closed, at +301 it opens.
  Lobby_Tic();  // the mode changes to 3 now
  g_now += 300;
  Lobby_Tic();
  EXPECT_FALSE(Opened());
  g_now += 1;
  Lobby_Tic();
  EXPECT_TRUE(Opened());
  EXPECT_EQ(Lines(), lines + 1);
  Close();
  // While closed again, each tick reopens the path. A new line is written only more than 1000 ms
  // after the last: none at +1000, one at +1001.
  g_now += 1000;
  Lobby_Tic();
  EXPECT_TRUE(Opened()) << "written again";
  EXPECT_EQ(Lines(), lines + 1) << "1000 ms after the last line";
  Close();
  g_now += 1;
  Lobby_Tic();
  EXPECT_EQ(Lines(), lines + 2);
}

// Mode 2 keeps the path closed for 5 s. Mode 3 with state word 0x00010002 also keeps it closed.
TEST_F(NativePath, GameModeTwoOrAnotherStateWordKeepsItClosed) {
  WriteHostU32(kGameMode, 2);
  Lobby_Tic();
  g_now += 5000;
  Lobby_Tic();
  EXPECT_FALSE(Opened());
  WriteHostU32(kGameMode, 3);
  const uint32_t state = 0x00010002;
  std::memcpy(g_netObject + kNetState, &state, sizeof state);
  Lobby_Tic();
  g_now += 5000;
  Lobby_Tic();
  EXPECT_FALSE(Opened());
}

}  // namespace
}  // namespace vesk::test::lobby
