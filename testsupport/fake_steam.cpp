// A stand-in for steam_api.dll in the tests: the exports the plug-ins reach, interface
// objects with their methods at the indices Steam uses, and registered callbacks, over
// one in-memory state. Tests drive it through the FakeSteam_ exports.
//
// The method indices and the callback object's layout are written here from Steam's
// side, apart from the constants of the plug-ins' own Steam access: a wrong index there
// reaches a slot this fake does not fill, which answers 0 and is counted
// (FakeSteam_WrongSlotCalls), so a test fails instead of passing by agreement.
#include <windows.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/host/host_call.h"
#include "testsupport/fake_steam_shared.h"
#include "testsupport/fake_steam_slots.h"

// extern "C" keeps these names undecorated, so a lookup by Steam's export name, such as
// SteamMatchmaking or SteamAPI_RegisterCallback, finds them in this module.
#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

namespace slot = fake_steam::slot;

// GetISteamFriends hands out the friends object only when the caller asks for exactly this version
// string.
constexpr char kFriendsVersion[] = "SteamFriends014";
// Every interface table gets this many slots; any slot index passed to Build must be below it.
constexpr int kTableSize = 64;
// These two handles are what SteamAPI_GetHSteamUser and SteamAPI_GetHSteamPipe return, and
// GetISteamFriends accepts only this pair.
constexpr int32_t kUserHandle = 1;
constexpr int32_t kPipeHandle = 2;
// SendLobbyChatMsg refuses bodies longer than this, as well as empty ones.
constexpr int kChatEntryBytes = 4096;

// A registered callback object as Steam sees it: its class table first.
struct CallbackObject {
  // RunCallback calls through slot::kCallbackRun of this table, with the object itself as this.
  void* const* table;
};

// One lobby as tests set it up: members in join order, lobby-wide keys, per-member keys and chat
// in send order, where a chat id is the index into chat.
struct Lobby {
  uint64_t owner = 0;
  int memberLimit = 4;
  std::vector<uint64_t> members;
  std::map<std::string, std::string> data;
  std::map<uint64_t, std::map<std::string, std::string>> memberData;
  std::vector<std::pair<uint64_t, std::string>> chat;
};

// A P2P packet in either direction: peer is the sender for incoming and the target for sent.
struct Packet {
  uint64_t peer;
  int channel;
  std::string bytes;
};

// All fake Steam state in one place, and every method and test control reads or writes it under
// lock.
struct State {
  std::recursive_mutex lock;
  // The local user's id, which GetSteamID returns, SetLobbyMemberData writes under and
  // SendLobbyChatMsg records as the sender, until FakeSteam_SetSelf changes it.
  uint64_t self = 0x0110000100000001ull;
  std::string persona = "Player";
  std::map<uint64_t, std::string> personas;
  std::vector<uint64_t> lobbyList;
  std::map<uint64_t, Lobby> lobbies;
  // A multimap, so several objects can register for the same callback id and all of them run on
  // dispatch.
  std::multimap<int, CallbackObject*> callbacks;
  int wrongSlotCalls = 0;
  std::deque<Packet> incoming;
  std::deque<Packet> sent;
  std::vector<uint64_t> acceptedSessions;
  std::vector<uint64_t> closedSessions;
  // Stays -1 until the plug-ins call AddRequestLobbyListDistanceFilter, so a test can tell "never
  // set" from any value passed.
  int distanceFilter = -1;
  uint64_t lastInviteDialog = 0;
  uint32_t appId = 0;  // what the running Steam says this process is; 0 until a test sets it
  // RequestLobbyList hands out 1, 2, 3 and so on; no call result is ever delivered for these
  // numbers.
  uint64_t nextCall = 1;
  // Returned text points into this one string, so a later Keep call overwrites the text an earlier
  // call returned.
  std::string answer;  // keeps the last returned text alive
};

// A function-local static, so the state is built on first use by any export and is shared by all
// callers afterwards.
State& Steam() {
  static State state;
  return state;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Copies the text into State::answer and returns a pointer into it; callers hold the lock.
const char* Keep(const std::string& text) {
  Steam().answer = text;
  return Steam().answer.c_str();
}

// Null for an id that FakeSteam_AddLobby never added, which the methods below turn into 0, "" or
// false.
Lobby* Find(uint64_t lobby) {
  auto found = Steam().lobbies.find(lobby);
  return found == Steam().lobbies.end() ? nullptr : &found->second;
}

// ISteamMatchmaking
uint64_t VESK_THISCALL RequestLobbyList(void*) { Guard g(Steam().lock); return Steam().nextCall++; }
// Stored for FakeSteam_DistanceFilter to read back; it has no effect on GetLobbyByIndex.
void VESK_THISCALL AddDistanceFilter(void*, int filter) { Guard g(Steam().lock); Steam().distanceFilter = filter; }
// The id is written through out and out is returned; an index outside lobbyList gives 0, e.g.
// index 2 with two lobbies added.
uint64_t* VESK_THISCALL GetLobbyByIndex(void*, uint64_t* out, int index) {
  Guard g(Steam().lock);
  *out = index >= 0 && index < static_cast<int>(Steam().lobbyList.size()) ? Steam().lobbyList[index] : 0;
  return out;
}
// Counts members added by FakeSteam_AddMember; 0 for an unknown lobby.
int VESK_THISCALL GetNumLobbyMembers(void*, uint64_t lobby) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  return found ? static_cast<int>(found->members.size()) : 0;
}
// Same out-pointer pattern as GetLobbyByIndex; a negative or too-large index yields 0.
uint64_t* VESK_THISCALL GetLobbyMemberByIndex(void*, uint64_t* out, uint64_t lobby, int index) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  *out = found && index >= 0 && index < static_cast<int>(found->members.size()) ? found->members[index] : 0;
  return out;
}
// A missing lobby, a null key or an absent key all give an empty literal instead of a pointer into
// State::answer.
const char* VESK_THISCALL GetLobbyData(void*, uint64_t lobby, const char* key) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  if (!found || !key) return "";
  auto value = found->data.find(key);
  return value == found->data.end() ? "" : Keep(value->second);
}
// Overwrites an existing key; fails only on an unknown lobby or a null key or value.
bool VESK_THISCALL SetLobbyData(void*, uint64_t lobby, const char* key, const char* value) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  if (!found || !key || !value) return false;
  found->data[key] = value;
  return true;
}
// operator[] creates an empty per-member map for a member never seen, so the lookup then finds
// nothing and gives "".
const char* VESK_THISCALL GetLobbyMemberData(void*, uint64_t lobby, uint64_t member, const char* key) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  if (!found || !key) return "";
  auto& data = found->memberData[member];
  auto value = data.find(key);
  return value == data.end() ? "" : Keep(value->second);
}
// Writes only under the local user's id, whatever the key; tests use FakeSteam_SetMemberData to
// set data for other members.
void VESK_THISCALL SetLobbyMemberData(void*, uint64_t lobby, const char* key, const char* value) {
  Guard g(Steam().lock);
  if (Lobby* found = Find(lobby); found && key && value) found->memberData[Steam().self][key] = value;
}
// Only bodies of 1 to kChatEntryBytes bytes are stored; the entry is appended, so its id is the
// previous chat size.
bool VESK_THISCALL SendLobbyChatMsg(void*, uint64_t lobby, const void* body, int size) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  if (!found || !body || size <= 0 || size > kChatEntryBytes) return false;
  found->chat.emplace_back(Steam().self, std::string(static_cast<const char*>(body), size));
  return true;
}
// Copies at most capacity bytes and returns the count copied: a 10-byte entry read with capacity 4
// returns 4 and a truncated body; type is always 1.
int VESK_THISCALL GetLobbyChatEntry(void*, uint64_t lobby, int id, uint64_t* user, void* data, int capacity,
                                    int* type) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  if (!found || id < 0 || id >= static_cast<int>(found->chat.size()) || !data || capacity <= 0) return 0;
  const auto& [sender, body] = found->chat[id];
  int n = static_cast<int>(body.size()) < capacity ? static_cast<int>(body.size()) : capacity;
  std::memcpy(data, body.data(), n);
  if (user) *user = sender;
  if (type) *type = 1;
  return n;
}
// Reports success only for a known lobby; its data is already in place, so no data-update callback
// is sent.
bool VESK_THISCALL RequestLobbyData(void*, uint64_t lobby) { Guard g(Steam().lock); return Find(lobby) != nullptr; }
// 0 for an unknown lobby, matching FakeSteam_SetMemberLimit's use of 0 for data not yet arrived.
int VESK_THISCALL GetLobbyMemberLimit(void*, uint64_t lobby) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  return found ? found->memberLimit : 0;
}
uint64_t* VESK_THISCALL GetLobbyOwner(void*, uint64_t* out, uint64_t lobby) {
  Guard g(Steam().lock);
  Lobby* found = Find(lobby);
  *out = found ? found->owner : 0;
  return out;
}

// ISteamFriends
const char* VESK_THISCALL GetPersonaName(void*) { Guard g(Steam().lock); return Keep(Steam().persona); }
// Names come from FakeSteam_AddMember; an id never added gives "".
const char* VESK_THISCALL GetFriendPersonaName(void*, uint64_t id) {
  Guard g(Steam().lock);
  auto found = Steam().personas.find(id);
  return found == Steam().personas.end() ? "" : Keep(found->second);
}
// Only remembers the lobby for FakeSteam_LastInviteDialog to report.
void VESK_THISCALL ActivateInviteDialog(void*, uint64_t lobby) { Guard g(Steam().lock); Steam().lastInviteDialog = lobby; }

// ISteamUser
uint64_t* VESK_THISCALL GetSteamID(void*, uint64_t* out) { Guard g(Steam().lock); *out = Steam().self; return out; }

// ISteamNetworking
bool VESK_THISCALL SendP2PPacket(void*, uint64_t remote, const void* data, uint32_t size, int, int channel) {
  // Send type is ignored; the copy goes onto the sent queue for FakeSteam_TakeSent, and a null
  // buffer is refused unless size is 0.
  Guard g(Steam().lock);
  if (!data && size) return false;
  Steam().sent.push_back({remote, channel, std::string(static_cast<const char*>(data), size)});
  return true;
}
// The oldest queued packet on the given channel, skipping others; the caller must hold the lock.
const Packet* NextIncoming(int channel) {
  for (const auto& packet : Steam().incoming)
    if (packet.channel == channel) return &packet;
  return nullptr;
}
// Reports the size of the packet ReadP2PPacket would return next on that channel.
bool VESK_THISCALL IsP2PPacketAvailable(void*, uint32_t* size, int channel) {
  Guard g(Steam().lock);
  const Packet* packet = NextIncoming(channel);
  if (packet && size) *size = static_cast<uint32_t>(packet->bytes.size());
  return packet != nullptr;
}
// Takes the oldest packet on the channel and removes it whole even when it is truncated: a 10-byte
// packet read into capacity 4 gives 4 bytes and the other 6 are dropped.
bool VESK_THISCALL ReadP2PPacket(void*, void* destination, uint32_t capacity, uint32_t* size, uint64_t* remote,
                                 int channel) {
  Guard g(Steam().lock);
  auto& queue = Steam().incoming;
  for (auto packet = queue.begin(); packet != queue.end(); ++packet) {
    if (packet->channel != channel) continue;
    uint32_t n = static_cast<uint32_t>(packet->bytes.size()) < capacity ? static_cast<uint32_t>(packet->bytes.size())
                                                                       : capacity;
    std::memcpy(destination, packet->bytes.data(), n);
    if (size) *size = n;
    if (remote) *remote = packet->peer;
    queue.erase(packet);
    return true;
  }
  return false;
}
// Both session calls only record the peer and report success, so a test can count accepts and list
// closes.
bool VESK_THISCALL AcceptP2PSession(void*, uint64_t remote) { Guard g(Steam().lock); Steam().acceptedSessions.push_back(remote); return true; }
bool VESK_THISCALL CloseP2PSession(void*, uint64_t remote) { Guard g(Steam().lock); Steam().closedSessions.push_back(remote); return true; }

// ISteamUtils
uint32_t VESK_THISCALL GetAppID(void*) { Guard g(Steam().lock); return Steam().appId; }

// Declared ahead because GetISteamFriends, defined before the interface builders, returns it.
void* FriendsInterface();

// ISteamClient
void* VESK_THISCALL GetISteamFriends(void*, int32_t user, int32_t pipe, const char* version) {
  // The friends object comes back only for handles 1 and 2 and the exact version string; any other
  // request gets null.
  bool known = user == kUserHandle && pipe == kPipeHandle && version && std::strcmp(version, kFriendsVersion) == 0;
  return known ? FriendsInterface() : nullptr;
}

// An interface object: its method table first; unused slots stay null.
struct Interface {
  // Same shape as CallbackObject: a caller reaches methods by index into table.
  void* const* table;
};

// Pairs a slot index with a method, cast to void* so methods of different signatures fit one list.
template <typename F>
std::pair<int, void*> At(int index, F method) {
  return {index, reinterpret_cast<void*>(method)};
}

// What a call through a slot that Steam's layout does not give the plug-ins reaches.
uintptr_t VESK_THISCALL WrongSlot(void*) {
  Guard g(Steam().lock);
  ++Steam().wrongSlotCalls;
  return 0;
}

// Every slot starts at WrongSlot, then the listed methods overwrite theirs; a repeated index keeps
// the last method given.
Interface* Build(std::initializer_list<std::pair<int, void*>> methods) {
  auto* table = new void*[kTableSize];
  for (int i = 0; i < kTableSize; ++i) table[i] = reinterpret_cast<void*>(&WrongSlot);
  for (const auto& [index, method] : methods) table[index] = method;
  return new Interface{table};
}

// Each interface is built once on the first call and the same object is returned afterwards.
void* MatchmakingInterface() {
  static Interface* object = Build(
      {At(slot::kRequestLobbyList, RequestLobbyList), At(slot::kAddRequestLobbyListDistanceFilter, AddDistanceFilter),
       At(slot::kGetLobbyByIndex, GetLobbyByIndex), At(slot::kGetNumLobbyMembers, GetNumLobbyMembers),
       At(slot::kGetLobbyMemberByIndex, GetLobbyMemberByIndex), At(slot::kGetLobbyData, GetLobbyData),
       At(slot::kSetLobbyData, SetLobbyData), At(slot::kGetLobbyMemberData, GetLobbyMemberData),
       At(slot::kSetLobbyMemberData, SetLobbyMemberData), At(slot::kSendLobbyChatMsg, SendLobbyChatMsg),
       At(slot::kGetLobbyChatEntry, GetLobbyChatEntry), At(slot::kRequestLobbyData, RequestLobbyData),
       At(slot::kGetLobbyMemberLimit, GetLobbyMemberLimit), At(slot::kGetLobbyOwner, GetLobbyOwner)});
  return object;
}

void* FriendsInterface() {
  static Interface* object = Build({At(slot::kGetPersonaName, GetPersonaName),
                                    At(slot::kGetFriendPersonaName, GetFriendPersonaName),
                                    At(slot::kActivateGameOverlayInviteDialog, ActivateInviteDialog)});
  return object;
}

void* UserInterface() {
  static Interface* object = Build({At(slot::kGetSteamID, GetSteamID)});
  return object;
}

void* NetworkingInterface() {
  static Interface* object = Build(
      {At(slot::kSendP2PPacket, SendP2PPacket), At(slot::kIsP2PPacketAvailable, IsP2PPacketAvailable),
       At(slot::kReadP2PPacket, ReadP2PPacket), At(slot::kAcceptP2PSessionWithUser, AcceptP2PSession),
       At(slot::kCloseP2PSessionWithUser, CloseP2PSession)});
  return object;
}

void* ClientInterface() {
  static Interface* object = Build({At(slot::kGetISteamFriends, GetISteamFriends)});
  return object;
}

void* UtilsInterface() {
  static Interface* object = Build({At(slot::kGetAppID, GetAppID)});
  return object;
}

// Steam's callback pump: Run(payload) through the object's class table.
void RunCallback(CallbackObject* object, void* payload) {
  using Run = void(VESK_THISCALL*)(CallbackObject*, void*);
  // The payload pointer is passed as given; the fake neither copies it nor checks its layout.
  reinterpret_cast<Run>(object->table[slot::kCallbackRun])(object, payload);
}

}  // namespace

// When SharedMatchmaking returns an object, it replaces this module's own, and the local lobby
// state is then not what the plug-ins see.
FAKE_EXPORT void* SteamMatchmaking() {
  void* shared = SharedMatchmaking();
  return shared ? shared : MatchmakingInterface();
}
FAKE_EXPORT void* SteamFriends() { return FriendsInterface(); }
// Same choice as SteamMatchmaking, for networking.
FAKE_EXPORT void* SteamNetworking() {
  void* shared = SharedNetworking();
  return shared ? shared : NetworkingInterface();
}
FAKE_EXPORT void* SteamUser() { return UserInterface(); }
FAKE_EXPORT void* SteamClient() { return ClientInterface(); }
FAKE_EXPORT void* SteamUtils() { return UtilsInterface(); }
FAKE_EXPORT int32_t SteamAPI_GetHSteamUser() { return kUserHandle; }
FAKE_EXPORT int32_t SteamAPI_GetHSteamPipe() { return kPipeHandle; }
// Registering the same object twice for one id makes it run twice per dispatch; nothing
// unregisters.
FAKE_EXPORT void SteamAPI_RegisterCallback(CallbackObject* object, int id) {
  Guard g(Steam().lock);
  Steam().callbacks.emplace(id, object);
}

// Test controls.
FAKE_EXPORT void FakeSteam_SetSelf(uint64_t id, const char* persona) {
  Guard g(Steam().lock);
  Steam().self = id;
  Steam().persona = persona;
}
FAKE_EXPORT void FakeSteam_SetAppId(uint32_t appId) { Guard g(Steam().lock); Steam().appId = appId; }
// Adding an id again updates the one lobby entry but lists the id twice for GetLobbyByIndex.
FAKE_EXPORT void FakeSteam_AddLobby(uint64_t lobby, uint64_t owner, int memberLimit) {
  Guard g(Steam().lock);
  Steam().lobbyList.push_back(lobby);
  Lobby& entry = Steam().lobbies[lobby];
  entry.owner = owner;
  entry.memberLimit = memberLimit;
}
// The member limit Steam gives for a lobby from now on; 0 while its data has not arrived.
FAKE_EXPORT void FakeSteam_SetMemberLimit(uint64_t lobby, int memberLimit) {
  Guard g(Steam().lock);
  if (Lobby* found = Find(lobby)) found->memberLimit = memberLimit;
}
// The persona is recorded even when the lobby is unknown, so GetFriendPersonaName still answers
// for that member.
FAKE_EXPORT void FakeSteam_AddMember(uint64_t lobby, uint64_t member, const char* persona) {
  Guard g(Steam().lock);
  if (Lobby* found = Find(lobby)) found->members.push_back(member);
  Steam().personas[member] = persona;
}
FAKE_EXPORT void FakeSteam_SetMemberData(uint64_t lobby, uint64_t member, const char* key, const char* value) {
  Guard g(Steam().lock);
  if (Lobby* found = Find(lobby)) found->memberData[member][key] = value;
}
// Unlike SendLobbyChatMsg, this takes any size and sender, and drops the message only for an
// unknown lobby.
FAKE_EXPORT void FakeSteam_AddChat(uint64_t lobby, uint64_t sender, const void* body, int size) {
  Guard g(Steam().lock);
  if (Lobby* found = Find(lobby)) found->chat.emplace_back(sender, std::string(static_cast<const char*>(body), size));
}
// Queued behind earlier packets; ReadP2PPacket hands out packets of one channel in delivery order.
FAKE_EXPORT void FakeSteam_Deliver(uint64_t from, int channel, const void* data, uint32_t size) {
  Guard g(Steam().lock);
  Steam().incoming.push_back({from, channel, std::string(static_cast<const char*>(data), size)});
}
// Takes the oldest packet sent by the plug-ins; its size, or -1 when none was sent.
FAKE_EXPORT int FakeSteam_TakeSent(uint64_t* to, int* channel, void* data, uint32_t capacity) {
  Guard g(Steam().lock);
  if (Steam().sent.empty()) return -1;
  Packet packet = Steam().sent.front();
  Steam().sent.pop_front();
  uint32_t n = packet.bytes.size() < capacity ? static_cast<uint32_t>(packet.bytes.size()) : capacity;
  std::memcpy(data, packet.bytes.data(), n);
  *to = packet.peer;
  *channel = packet.channel;
  return static_cast<int>(packet.bytes.size());
}
// Runs every callback registered for `id`, as Steam's callback pump would; returns how many ran.
FAKE_EXPORT int FakeSteam_Dispatch(int id, void* payload) {
  // Targets are copied under the lock and run after it is released, so a callback that registers
  // another object does not disturb the range being walked.
  std::vector<CallbackObject*> targets;
  {
    Guard g(Steam().lock);
    auto [first, last] = Steam().callbacks.equal_range(id);
    for (auto it = first; it != last; ++it) targets.push_back(it->second);
  }
  for (auto* target : targets) RunCallback(target, payload);
  return static_cast<int>(targets.size());
}
// Calls that reached a slot Steam's layout does not give the plug-ins.
FAKE_EXPORT int FakeSteam_WrongSlotCalls() { Guard g(Steam().lock); return Steam().wrongSlotCalls; }
// A count only; the peers themselves are not exposed.
FAKE_EXPORT int FakeSteam_AcceptedSessions() {
  Guard g(Steam().lock);
  return static_cast<int>(Steam().acceptedSessions.size());
}
// The peers whose sessions the plug-ins closed, oldest first: up to capacity into out;
// how many there were.
FAKE_EXPORT int FakeSteam_ClosedSessions(uint64_t* out, int capacity) {
  Guard g(Steam().lock);
  const auto& closed = Steam().closedSessions;
  for (int i = 0; i < capacity && i < static_cast<int>(closed.size()); ++i) out[i] = closed[i];
  return static_cast<int>(closed.size());
}
FAKE_EXPORT int FakeSteam_DistanceFilter() { Guard g(Steam().lock); return Steam().distanceFilter; }
FAKE_EXPORT uint64_t FakeSteam_LastInviteDialog() { Guard g(Steam().lock); return Steam().lastInviteDialog; }
