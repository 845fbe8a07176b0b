// The method indices of the Steam interface versions the host uses, and the layout of a
// registered callback object's class table, written from Steam's side for the fake
// steam_api.dll apart from the plug-ins' own constants.
#pragma once

namespace fake_steam {

namespace slot {
// ISteamMatchmaking
constexpr int kRequestLobbyList = 4;
constexpr int kAddRequestLobbyListDistanceFilter = 9;
constexpr int kGetLobbyByIndex = 12;
constexpr int kGetNumLobbyMembers = 17;
constexpr int kGetLobbyMemberByIndex = 18;
constexpr int kGetLobbyData = 19;
constexpr int kSetLobbyData = 20;
constexpr int kGetLobbyMemberData = 24;
constexpr int kSetLobbyMemberData = 25;
constexpr int kSendLobbyChatMsg = 26;
constexpr int kGetLobbyChatEntry = 27;
constexpr int kRequestLobbyData = 28;
constexpr int kGetLobbyMemberLimit = 32;
constexpr int kGetLobbyOwner = 35;
// ISteamFriends
constexpr int kGetPersonaName = 0;
constexpr int kGetFriendPersonaName = 7;
constexpr int kActivateGameOverlayInviteDialog = 27;
// ISteamUser
constexpr int kGetSteamID = 2;
// ISteamNetworking
constexpr int kSendP2PPacket = 0;
constexpr int kIsP2PPacketAvailable = 1;
constexpr int kReadP2PPacket = 2;
constexpr int kAcceptP2PSessionWithUser = 3;
constexpr int kCloseP2PSessionWithUser = 4;
// ISteamClient
constexpr int kGetISteamFriends = 8;
// ISteamUtils: the running game's application id is its tenth method
constexpr int kGetAppID = 9;
// A registered callback object's class table: Run(payload, I/O failure, call), then
// Run(payload), then GetCallbackSizeBytes().
constexpr int kCallbackRun = 1;
}  // namespace slot

}  // namespace fake_steam
