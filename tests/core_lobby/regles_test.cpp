// The Lobby module's rules as tables: capacities, room types, the duplicate invitation,
// join requests with and without their lobby's data, and the tick's clocks.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/lobby/invitations/lobby_regles.h"

namespace {

constexpr uint64_t kLobby = 0x0186000000001234ull;
constexpr uint64_t kOther = 0x0186000000005678ull;
constexpr uint64_t kUser = 0x0110000100000042ull;

// A Steam that answers with a fixed limit and data request answer, counting the asks.
struct ScriptedSteam {
  std::optional<int> limit;
  std::optional<bool> dataRequest;
  int limitAsks = 0;
  int dataAsks = 0;
  // Each lambda captures this, so the ScriptedSteam must outlive every call made through the
  // returned SteamLobby. The counters let a test check whether a rule asked Steam at all, not just
  // what it returned.
  SteamLobby Interface() {
    return {[this](uint64_t) {
              ++limitAsks;
              return limit;
            },
            [this](uint64_t) {
              ++dataAsks;
              return dataRequest;
            }};
  }
};

// The table's cases show that only limits from 1 to 64 are taken as they are; 0, 65, -1 and no
// answer all fall back to 8. The block after the loop shows that lobby 0 gets 8 without Steam
// being asked (limitAsks stays 0), and so does an empty SteamLobby.
TEST(LobbyCapacity, AnAcceptedLobbyTakesItsMemberLimitOnlyInOneToSixtyFour) {
  const struct {
    std::optional<int> limit;
    uint32_t capacity;
  } cases[] = {{0, 8}, {1, 1}, {64, 64}, {65, 8}, {-1, 8}, {std::nullopt, 8}};
  for (const auto& c : cases) {
    ScriptedSteam steam{c.limit, std::nullopt};
    EXPECT_EQ(Lobby_CapaciteAcceptee(kLobby, steam.Interface()), c.capacity) << c.limit.value_or(-99);
  }
  ScriptedSteam steam{12, std::nullopt};
  EXPECT_EQ(Lobby_CapaciteAcceptee(0, steam.Interface()), 8u) << "lobby 0 is never asked about";
  EXPECT_EQ(steam.limitAsks, 0);
  EXPECT_EQ(Lobby_CapaciteAcceptee(kLobby, SteamLobby{}), 8u) << "no interface";
}

TEST(LobbyRoomType, YZeroIsPublicElseFriendsWhenXMinusOneReachesY) {
  const struct {
    uint32_t x, y;
    int type;
  } cases[] = {{7, 0, 2}, {0, 0, 2}, {0, 5, 1}, {3, 5, 0}, {6, 5, 1}, {5, 5, 0}, {1, 1, 0}, {2, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(Lobby_TypeDuSalon(c.x, c.y), c.type) << c.x << "," << c.y;
}

TEST(LobbyDuplicate, TheSameLobbyWithinTenSecondsOfTheLastIsADuplicateAnotherReplacesIt) {
  // All the steps share this one record, so the ten-second window runs from the last invitation
  // seen, whether or not it was a duplicate. 115000 is 5001 ms after 109999, so it is a duplicate.
  // 125000 is exactly 10000 ms after 115000, so it is not. kOther at 125001 replaces the record,
  // so kLobby at 125002 counts as new.
  DerniereInvitation last;
  const struct {
    uint64_t lobby;
    uint32_t at;
    bool duplicate;
  } steps[] = {
      {kLobby, 100000, false}, {kLobby, 109999, true},   // 9999 ms after the first
      {kLobby, 115000, true},                            // 15000 ms after the first, 5001 after the last
      {kLobby, 125000, false},                           // 10000 ms after the last
      {kOther, 125001, false}, {kLobby, 125002, false},  // another lobby in between replaces it
  };
  for (const auto& s : steps) EXPECT_EQ(Lobby_Doublon(last, s.lobby, s.at), s.duplicate) << s.at;
}

TEST(LobbyJoinRequest, OnlyLobbyIdsAndAKnownLimitIsAcceptedAtOnce) {
  const struct {
    uint64_t id;
    std::optional<int> limit;
    std::optional<bool> dataRequest;
    bool acceptedNow;
    bool waiting;
    int dataAsks;
  } cases[] = {
      {kUser, 4, true, false, false, 0},                   // a user, not a lobby
      {0x0186000000000000ull, 4, true, false, false, 0},   // low word 0
      {kLobby, 4, true, true, false, 0},                   // limit known: no data request
      {kLobby, 0, true, false, true, 1},                   // unknown: wait for the data
      {kLobby, 65, true, false, true, 1},
      {kLobby, 0, false, true, false, 1},                  // Steam refused the request
      {kLobby, std::nullopt, std::nullopt, true, false, 1},  // no interface
  };
  // Each case starts with an empty DemandeEnAttente and a new ScriptedSteam, so no pending request
  // or ask count carries from one case to the next.
  for (const auto& c : cases) {
    DemandeEnAttente waiting;
    ScriptedSteam steam{c.limit, c.dataRequest};
    // The 5000 passed here is the time the request arrived. A request is accepted at once in two
    // cases: when the limit is known, without asking for data, and when Steam refuses the data
    // request (limit 0, dataRequest false). An interface that answers nothing is also accepted at
    // once, even though it was asked for data once.
    const std::optional<uint64_t> accepted = Lobby_DemandeRecue(waiting, c.id, steam.Interface(), 5000);
    EXPECT_EQ(accepted.has_value(), c.acceptedNow) << std::hex << c.id;
    EXPECT_EQ(accepted.value_or(0), c.acceptedNow ? c.id : 0u);
    // waiting.lobby holds the lobby id only while an answer with the lobby's data is awaited;
    // otherwise it stays 0.
    EXPECT_EQ(waiting.lobby, c.waiting ? c.id : 0u);
    EXPECT_EQ(steam.dataAsks, c.dataAsks);
  }
}

TEST(LobbyJoinRequest, AnUnknownLimitWithNoDataUpdateIsAcceptedAfterThreeSecondsWithEight) {
  DemandeEnAttente waiting;
  ScriptedSteam steam{0, true};
  // This test starts the wait 4096 ms before the 32-bit clock wraps, so the +3000 and +3001 checks
  // land after the wrap. The wait still ends only strictly after 3000 ms, as unsigned subtraction
  // of the start time gives.
  EXPECT_FALSE(Lobby_DemandeRecue(waiting, kLobby, steam.Interface(), 0xFFFFF000u));
  EXPECT_FALSE(Lobby_AttenteEchue(waiting, 0xFFFFF000u + 3000)) << "across the clock's wrap";
  EXPECT_EQ(Lobby_AttenteEchue(waiting, 0xFFFFF000u + 3001), kLobby);
  // Once the tick accepts the request, it clears the pending lobby. That is why the call at +9000
  // returns nothing.
  EXPECT_EQ(waiting.lobby, 0u);
  EXPECT_FALSE(Lobby_AttenteEchue(waiting, 0xFFFFF000u + 9000)) << "accepted once";
  // The scripted limit is still 0, so the capacity used for the lobby accepted late is the
  // fallback 8.
  EXPECT_EQ(Lobby_CapaciteAcceptee(kLobby, steam.Interface()), 8u);
}

TEST(LobbyDataUpdate, OnlyThePendingLobbyAboutItselfIsAccepted) {
  const struct {
    uint64_t lobby, member;
    bool accepted;
  } cases[] = {{kLobby, kUser, false}, {kOther, kOther, false}, {kOther, kLobby, false}, {kLobby, kLobby, true}};
  for (const auto& c : cases) {
    // The two fields here are the pending lobby and the start of its wait, called debut further
    // down.
    DemandeEnAttente waiting{kLobby, 10};
    const std::optional<uint64_t> accepted = Lobby_DonneesRecues(waiting, {c.lobby, c.member, true});
    EXPECT_EQ(accepted.has_value(), c.accepted) << std::hex << c.lobby << " " << c.member;
    EXPECT_EQ(waiting.lobby, c.accepted ? 0u : kLobby);
  }
  DemandeEnAttente none;
  EXPECT_FALSE(Lobby_DonneesRecues(none, {0, 0, true})) << "nothing pending";
  DemandeEnAttente waiting{kLobby, 10};
  EXPECT_TRUE(Lobby_DonneesRecues(waiting, {kLobby, kLobby, true}));
  EXPECT_FALSE(Lobby_DonneesRecues(waiting, {kLobby, kLobby, true})) << "accepted once";
}

TEST(LobbyDataUpdate, AFailedUpdateDoesNotAcceptTheRequestKeepsWaiting) {
  DemandeEnAttente waiting{kLobby, 10};
  // A failed update still concerns the pending request, so it is recognised. It neither accepts
  // the request nor clears it, and it keeps the start stamp, so the three-second tick still
  // decides at 10 + 3001.
  EXPECT_TRUE(Lobby_DonneesAttendues(waiting, {kLobby, kLobby, false}));
  EXPECT_FALSE(Lobby_DonneesRecues(waiting, {kLobby, kLobby, false}));
  EXPECT_EQ(waiting.lobby, kLobby);
  EXPECT_EQ(waiting.debut, 10u) << "the wait keeps its start";
  EXPECT_FALSE(Lobby_AttenteEchue(waiting, 10 + 3000));
  EXPECT_EQ(Lobby_AttenteEchue(waiting, 10 + 3001), kLobby) << "then the tick accepts it";
  DemandeEnAttente again{kLobby, 10};
  EXPECT_FALSE(Lobby_DonneesRecues(again, {kLobby, kLobby, false}));
  EXPECT_EQ(Lobby_DonneesRecues(again, {kLobby, kLobby, true}), kLobby) << "a later successful update accepts";
  EXPECT_FALSE(Lobby_DonneesAttendues(again, {kLobby, kLobby, false})) << "nothing waits any more";
}

TEST(LobbyPayloads, EachFieldIsReadOnlyWhenThePayloadHoldsIt) {
  std::vector<uint8_t> bytes(24, 0);
  // Ids are written little-endian: the lobby in bytes 0 to 7 and the user in bytes 8 to 15.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(kLobby >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(kUser >> (8 * i));
  // For callback 333 at least the 8 bytes of the lobby id are needed. For 505 the lobby, the
  // member and the success byte at offset 16 are needed, so at least 17 bytes. Other callback ids
  // and null data give nothing.
  const auto request = Lobby_LireRappel(333, bytes.data(), 16);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->lobby, kLobby);
  EXPECT_TRUE(Lobby_LireRappel(333, bytes.data(), 8));
  EXPECT_FALSE(Lobby_LireRappel(333, bytes.data(), 7));
  const auto update = Lobby_LireRappel(505, bytes.data(), 24);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->lobby, kLobby);
  EXPECT_EQ(update->membre, kUser);
  EXPECT_FALSE(update->reussi) << "success byte 0";
  bytes[16] = 1;
  EXPECT_TRUE(Lobby_LireRappel(505, bytes.data(), 24)->reussi);
  bytes[16] = 0x80;
  EXPECT_TRUE(Lobby_LireRappel(505, bytes.data(), 17)->reussi) << "any byte but 0 is success";
  EXPECT_FALSE(Lobby_LireRappel(505, bytes.data(), 16)) << "without its success byte";
  EXPECT_FALSE(Lobby_LireRappel(504, bytes.data(), 24));
  EXPECT_FALSE(Lobby_LireRappel(333, nullptr, 16));
}

TEST(LobbyTick, F12HeldResetsOnceAndAgainOnlyAfterARelease) {
  bool previous = false;
  const bool keys[] = {false, true, true, true, false, true, true};
  const bool edges[] = {false, true, false, false, false, true, false};
  // previous is updated on every call, so true comes back only when the key goes from released to
  // held. With keys false,true,true,true,false,true the edges are at indexes 1 and 5.
  for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(Lobby_FrontTouche(previous, keys[i]), edges[i]) << i;
}

TEST(LobbyTick, ClocksOnBothSidesOfTheirLimits) {
  // An invitation expires only strictly after 180000 ms. The window is allowed from 1500 ms after
  // its last stamp (1000 then 2499 is refused, 2500 is allowed), and a stamp of 0 allows it at
  // once. The native log needs strictly more than 1000 ms.
  EXPECT_FALSE(Lobby_InvitationExpiree(1000, 1000 + 180000));
  EXPECT_TRUE(Lobby_InvitationExpiree(1000, 1000 + 180001));
  EXPECT_TRUE(Lobby_FenetrePermise(0, 5));
  EXPECT_FALSE(Lobby_FenetrePermise(1000, 2499));
  EXPECT_TRUE(Lobby_FenetrePermise(1000, 2500));
  EXPECT_FALSE(Lobby_JournalNatifPermis(5000, 6000));
  EXPECT_TRUE(Lobby_JournalNatifPermis(5000, 6001));

  SuiviMode mode;
  Lobby_SuivreMode(mode, 3, 7000);
  EXPECT_EQ(mode.changement, 7000u) << "the first mode seen is a change from -1";
  // The same mode seen again leaves the change stamp at 7000. It becomes stable strictly after 300
  // ms (7301), and a new mode at 7400 restarts the count.
  Lobby_SuivreMode(mode, 3, 7200);
  EXPECT_FALSE(Lobby_ModeStable(mode, 7300));
  EXPECT_TRUE(Lobby_ModeStable(mode, 7301));
  Lobby_SuivreMode(mode, 4, 7400);
  EXPECT_FALSE(Lobby_ModeStable(mode, 7600));
}

TEST(LobbyNativePath, UnlockedOnlyWhenEveryConditionHolds) {
  const EtatCheminNatif open{true, 0x12010A01, 1, 3, 0, 1, 0};
  EXPECT_TRUE(Lobby_DeverrouillageVoulu(open));
  struct Case {
    const char* what;
    EtatCheminNatif state;
    bool wanted;
  };
  // Each case copies the fully open state and changes one or two fields, so only that change
  // decides the result.
  auto with = [&](auto change) {
    EtatCheminNatif s = open;
    change(s);
    return s;
  };
  // The last three cases show that only ferme 0 together with ouvert 1 blocks the unlock among the
  // two flags. Both set, or neither set, still wants it.
  const Case cases[] = {
      {"no network object", with([](auto& s) { s.objetReseau = false; }), false},
      {"state low byte 2", with([](auto& s) { s.motEtat = 0x00010002; }), false},
      {"state third byte 0", with([](auto& s) { s.motEtat = 0x00000001; }), false},
      {"session byte 0", with([](auto& s) { s.session = 0; }), false},
      {"game mode 2", with([](auto& s) { s.mode = 2; }), false},
      {"lock byte set", with([](auto& s) { s.verrou = 1; }), false},
      {"already open", with([](auto& s) { s.ferme = 0, s.ouvert = 1; }), false},
      {"closed and open", with([](auto& s) { s.ferme = 1, s.ouvert = 1; }), true},
      {"neither", with([](auto& s) { s.ferme = 0, s.ouvert = 0; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(Lobby_DeverrouillageVoulu(c.state), c.wanted) << c.what;
}

}  // namespace
