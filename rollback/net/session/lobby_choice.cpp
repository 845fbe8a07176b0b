/*
 * Decides, from the members one lobby scan read, which Steam ids are lobbies or players, which
 * members publish plug-in values, and which of them is the opponent. ChooseOpponent drops
 * non-players and non-plug-in values and recognises this player by its nonce. It lists up to eight
 * other plug-in members with their slots and feeds those claiming the slot opposite this player's
 * into a Claims tally. Settle turns the tally into an opponent or a contested pair, and a
 * two-member fallback covers a lobby with no claim.
 */
#include "rollback/net/session/lobby_choice.h"

namespace vesk::rollback {
namespace {

constexpr int kUniverseShift = 56;
constexpr uint64_t kUniverseMask = 0xFF;
constexpr uint64_t kUniversePublic = 1;
constexpr int kAccountTypeShift = 52;
constexpr uint64_t kAccountTypeMask = 0xF;
constexpr uint64_t kAccountChat = 8;
constexpr uint64_t kAccountIndividual = 1;
constexpr uint64_t kLobbyFlag = 1ull << 50;
constexpr int kLobbyOfTwo = 2;

uint64_t Universe(uint64_t id) { return (id >> kUniverseShift) & kUniverseMask; }
uint64_t AccountType(uint64_t id) { return (id >> kAccountTypeShift) & kAccountTypeMask; }

// Only 0 and 1 are fighter slots, so a published 255 never claims, and an own slot other than 0 or
// 1 makes no member a claimer.
bool OtherFighterSlot(int ownSlot, long memberSlot) {
  return (ownSlot == 0 && memberSlot == 1) || (ownSlot == 1 && memberSlot == 0);
}

// The members that claim the other fighter slot, in lobby order.
struct Claims {
  uint64_t first = 0;
  uint64_t second = 0;
  long slot = kSpectatorSlot;
  int count = 0;
  bool sessionNamed = false;  // the host's session names one of them

  // Only the first two ids are kept for a contest report. Every claimer published the same slot,
  // the one opposite ownSlot, so the last one stored stands for all.
  void Add(uint64_t id, long memberSlot, uint64_t sessionRemote) {
    if (count == 0) first = id;
    if (count == 1) second = id;
    ++count;
    slot = memberSlot;
    if (id == sessionRemote) sessionNamed = true;
  }
};

// One claim stands; several stand only through the host's session; otherwise the
// choice names the contest.
void Settle(const Claims& claims, uint64_t sessionRemote, LobbyChoice* choice) {
  if (claims.count == 0) return;
  // Example: own slot 0, and members A and B both publish 1. With sessionRemote B, count is 2 and
  // sessionNamed is set, so B becomes the opponent. With sessionRemote 0, contested holds the
  // lower and higher of A and B, and opponent stays 0.
  if (claims.count == 1 || claims.sessionNamed) {
    choice->opponent = claims.count == 1 ? claims.first : sessionRemote;
    choice->opponentSlot = claims.slot;
    return;
  }
  choice->contested[0] = claims.first < claims.second ? claims.first : claims.second;
  choice->contested[1] = claims.first < claims.second ? claims.second : claims.first;
}

}  // namespace

bool IsScannedLobbyId(uint64_t id) {
  return Universe(id) == kUniversePublic && AccountType(id) == kAccountChat && (id & kLobbyFlag) != 0;
}

bool IsIndividualId(uint64_t id) { return Universe(id) == kUniversePublic && AccountType(id) == kAccountIndividual; }

LobbyChoice ChooseOpponent(const LobbyMember* members, int scanned, int memberCount, const char* ownNonceText,
                           int ownSlot, uint64_t sessionRemote) {
  LobbyChoice choice;
  Claims claims;
  int pluginMembers = 0;
  bool selfSeen = false;
  uint64_t lastOther = 0;
  long lastOtherSlot = kSpectatorSlot;
  // Reads at most kMaxScannedMembers entries, whatever scanned says.
  for (int i = 0; i < scanned && i < kMaxScannedMembers; ++i) {
    const LobbyMember& member = members[i];
    if (!IsIndividualId(member.id) || !IsPluginValue(member.value)) continue;
    ++pluginMembers;
    // A value carrying this player's own nonce is this player. It counts toward pluginMembers but
    // is neither listed nor a claimer.
    if (HasNonce(member.value, ownNonceText)) {
      selfSeen = true;
      continue;
    }
    const long slot = MemberSlot(member.value);
    // Plug-in members past the eighth still count as claimers and for lastOther but go unlisted.
    if (choice.moddedCount < kMaxModdedMembers) {
      choice.moddedSlots[choice.moddedCount] = slot;
      choice.modded[choice.moddedCount++] = member.id;
    }
    lastOther = member.id;
    lastOtherSlot = slot;
    if (OtherFighterSlot(ownSlot, slot)) claims.Add(member.id, slot, sessionRemote);
  }
  Settle(claims, sessionRemote, &choice);
  // Fallback: no claim, and the lobby holds exactly two members, both with plug-in values, one of
  // them this player. lastOther is then the only other member, whatever slot it published.
  if (claims.count == 0 && memberCount == kLobbyOfTwo && pluginMembers == kLobbyOfTwo && selfSeen) {
    choice.opponent = lastOther;
    choice.opponentSlot = lastOtherSlot;
  }
  return choice;
}

}  // namespace vesk::rollback
