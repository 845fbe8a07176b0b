// The Steam lobby session of the service thread: the scan of the host's current lobby
// (every 250 ms), this player's "veskrb" member data, the members that run the plug-in,
// the opponent, the hello and settings packets that keep the session with the opponent
// alive, and the lobby channel's reads. The service thread is the only writer of the
// lobby state; the fight thread reads the opponent and the member list under the lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "rollback/net/session/lobby_choice.h"

namespace vesk::rollback {

// Host places of the lobby session (offsets from the host's image base).
inline constexpr uint32_t kGameState = 0xF818A0;  // 3 in an online lobby
inline constexpr uint32_t kOnlineLobbyState = 3;
inline constexpr uint32_t kGameLobbyPtr = 0x20924BC;  // lobby object; its Steam id at +0xB0
inline constexpr uint32_t kLobbyObjectId = 0xB0;
inline constexpr uint32_t kGamePlayerSlots = 0x10877B8;  // 4 bytes: a local pad per slot, 255 = none
inline constexpr uint32_t kPlayerSlotCount = 4;
inline constexpr uint32_t kGameMemberCount = 0xF7A2D8;  // entries of the member table
inline constexpr uint32_t kGameMembersPresent = 0xF7A23C;  // not 0 while the session has members
inline constexpr uint32_t kGameMemberTable = 0xF7A278;  // 24-byte entries, first word a member id
inline constexpr uint32_t kMemberEntrySize = 24;
inline constexpr uint32_t kMaxMemberEntries = 4;
// Where a session entry keeps its member's Steam id is not known for this build: the
// offset never fits an entry, so the host's session names no remote player.
inline constexpr uint32_t kNoEntryField = 0xFFFFFFFF;
inline constexpr uint32_t kMemberEntrySteamId = kNoEntryField;

inline constexpr DWORD kLobbyScanMs = 250;
inline constexpr DWORD kHelloMs = 1000;
inline constexpr int kLobbyReadsPerScan = 16;

// 1 while the opponent's settings fingerprint differs from ours (read by the indicator).
extern std::atomic<uint32_t> PeerSettingsMismatch;

// One scan when at least 250 ms passed since the last one.
void LobbyScan();

uint64_t GetOpponent();
// Copies the other plug-in members into out; their count.
uint32_t GetModdedMembers(uint64_t out[kMaxModdedMembers]);
// The same with the slot each one published.
uint32_t GetModdedMembersWithSlots(uint64_t out[kMaxModdedMembers], long slots[kMaxModdedMembers]);
// The online phase's correction of a wrong first choice, until the next scan.
void SetOpponent(uint64_t id);
// 1: this player is one of the session's members, 0: not, -1: not known yet.
int IsLocalFighter();
// Index of the first player slot with a local pad (below 255), else 255.
uint32_t LocalSlot();
// The local member id, once the online phase has asked the host for it.
void SetLocalMemberId(uint32_t id);
// The Steam id of the remote player of the host's own session, read at steamIdAt in its
// entry: the one entry besides this player's when there is exactly one; 0 when the
// session names nobody (no local member id yet, no such entry, or an offset that does
// not fit an entry).
uint64_t SessionRemoteMember(uint32_t steamIdAt);

// Remembers the (sender, fingerprint) pair; a new pair sets the mismatch flag, and a
// differing fingerprint is logged once until the sender or the fingerprint changes.
void CheckPeerSettings(uint64_t sender, uint32_t fingerprint);

// What a lobby-channel packet is taken for. Packets that steer the match (bisection
// entries, abandons) count only from the chosen opponent, as the settings do.
enum class LobbyPacketUse : uint8_t { Drop, Settings, Bisect, Abandon };
LobbyPacketUse RouteLobbyPacket(uint64_t sender, uint64_t opponent, int channel, const uint8_t* bytes, size_t size);

}  // namespace vesk::rollback
