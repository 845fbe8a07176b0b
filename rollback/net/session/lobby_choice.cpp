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

bool OtherFighterSlot(int ownSlot, long memberSlot) {
  return (ownSlot == 0 && memberSlot == 1) || (ownSlot == 1 && memberSlot == 0);
}

}  // namespace

bool IsScannedLobbyId(uint64_t id) {
  return Universe(id) == kUniversePublic && AccountType(id) == kAccountChat && (id & kLobbyFlag) != 0;
}

bool IsIndividualId(uint64_t id) { return Universe(id) == kUniversePublic && AccountType(id) == kAccountIndividual; }

LobbyChoice ChooseOpponent(const LobbyMember* members, int scanned, int memberCount, const char* ownNonceText,
                           int ownSlot) {
  LobbyChoice choice;
  int pluginMembers = 0;
  bool selfSeen = false;
  uint64_t lastOther = 0;
  long lastOtherSlot = kSpectatorSlot;
  for (int i = 0; i < scanned && i < kMaxScannedMembers; ++i) {
    const LobbyMember& member = members[i];
    if (!IsIndividualId(member.id) || !IsPluginValue(member.value)) continue;
    ++pluginMembers;
    if (HasNonce(member.value, ownNonceText)) {
      selfSeen = true;
      continue;
    }
    const long slot = MemberSlot(member.value);
    if (choice.moddedCount < kMaxModdedMembers) {
      choice.moddedSlots[choice.moddedCount] = slot;
      choice.modded[choice.moddedCount++] = member.id;
    }
    lastOther = member.id;
    lastOtherSlot = slot;
    if (OtherFighterSlot(ownSlot, slot)) {
      choice.opponent = member.id;
      choice.opponentSlot = slot;
    }
  }
  if (choice.opponent == 0 && memberCount == kLobbyOfTwo && pluginMembers == kLobbyOfTwo && selfSeen) {
    choice.opponent = lastOther;
    choice.opponentSlot = lastOtherSlot;
  }
  return choice;
}

}  // namespace vesk::rollback
