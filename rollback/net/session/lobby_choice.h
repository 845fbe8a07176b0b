// The lobby scan's decisions as plain functions: which Steam ids count, and which of
// the lobby's members run the plug-in and which one is the opponent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/net/session/member_data.h"

namespace vesk::rollback {

inline constexpr size_t kMaxModdedMembers = 8;
inline constexpr int kMaxScannedMembers = 64;

// A lobby id: universe (bits 56..63) 1, account type (bits 52..55) 8 (chat) and the
// lobby bit (bit 50) among the instance flags.
bool IsScannedLobbyId(uint64_t id);
// A player: universe 1 and account type 1 (individual).
bool IsIndividualId(uint64_t id);

// One member as the scan read it: its id and its "veskrb" value ("" when none).
struct LobbyMember {
  uint64_t id;
  char value[kMemberValueChars];
};

struct LobbyChoice {
  uint64_t opponent = 0;
  long opponentSlot = kSpectatorSlot;  // the slot the opponent published
  // Two members claimed the other fighter's slot and the host's session named neither:
  // the first two of them (lower id first); no opponent is chosen then.
  uint64_t contested[2] = {};
  uint64_t modded[kMaxModdedMembers] = {};
  long moddedSlots[kMaxModdedMembers] = {};  // the slot each one published
  uint32_t moddedCount = 0;
};

// members: the members read, at most kMaxScannedMembers; memberCount: the lobby's member
// count as Steam gives it. A fighter (slot 0 or 1) takes the member of the other fighter
// slot; without one, in a lobby of exactly two plug-in members that holds this player,
// the other member is the opponent. Published slots are self-reported: when several
// members claim the other fighter slot, the one the host's own session names as the
// remote player (sessionRemote, 0: none named) is the opponent, and without it nobody.
LobbyChoice ChooseOpponent(const LobbyMember* members, int scanned, int memberCount, const char* ownNonceText,
                           int ownSlot, uint64_t sessionRemote);

}  // namespace vesk::rollback
