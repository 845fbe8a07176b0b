// VeskRollback's access to Steam: peer-to-peer networking (the service thread and the
// fight thread share one ISteamNetworking) and the host's matchmaking interface. Every
// call into Steam or the host runs guarded: a fault makes the call report failure.
// Without steam_api.dll, its export or an interface, sends and reads do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rollback/net/session/member_data.h"

namespace vesk::rollback {

// ISteamMatchmaking through the host's import slot, or null.
void* GetMatchmaking();
// ISteamNetworking, cached once a call gave a non-null one; null until then.
void* BindSteamNetworking();

// AcceptP2PSessionWithUser; nothing for id 0 or without the interface.
void AcceptSession(uint64_t id);
// SendP2PPacket, unreliable; false for id 0, without the interface, or on a fault.
bool SendP2P(uint64_t id, const void* data, uint32_t length, int channel);
// The size Steam reports for the next message of the channel (it can exceed the
// capacity: callers compare it with the exact size they expect), read into buffer; -1
// when nothing was read.
int ReadP2P(void* buffer, uint32_t capacity, int channel, uint64_t* sender);

// The matchmaking calls of the lobby scan; a fault reads as 0, "" or false.
int LobbyMemberCount(void* matchmaking, uint64_t lobby);
uint64_t LobbyMemberAt(void* matchmaking, uint64_t lobby, int index);
// The member's "veskrb" value, at most 23 characters, into out ("" when none).
void CopyMemberData(void* matchmaking, uint64_t lobby, uint64_t member, char out[kMemberValueChars]);
bool PublishMemberData(void* matchmaking, uint64_t lobby, const char* value);

}  // namespace vesk::rollback
