/*
 * Wraps each Steam call that the lobby session and the fight thread need in GuardedRun, so a fault
 * becomes a null, 0, false, empty or -1 result. Matchmaking comes through an accessor the host
 * keeps in its import slot, fetched again on each call. Networking comes through the
 * SteamNetworking export, called until it gives a non-null interface, which an atomic then keeps
 * for both threads.
 */
#include "rollback/net/steam/steam_net.h"

#include <atomic>
#include <climits>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/guarded.h"
#include "common/steam/steam_access.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

namespace net = steam::networking;
namespace mm = steam::matchmaking;

constexpr size_t kMemberValueUsed = kMemberValueChars - 1;

std::atomic<void*> g_networking{nullptr};

using Accessor = void* (*)();

void* CallAccessor(uintptr_t function) {
  void* result = nullptr;
  // The accessor runs inside the guard, and a fault returns null rather than any partial result.
  auto body = [&] { result = reinterpret_cast<Accessor>(function)(); };
  return GuardedRun(body) ? result : nullptr;
}

}  // namespace

void* GetMatchmaking() {
  const uint32_t function = PeekHostU32(game::GameMatchmakingSlot);
  return function == 0 ? nullptr : CallAccessor(HostPointer(function));
}

void* BindSteamNetworking() {
  void* cached = g_networking.load();
  if (cached != nullptr) return cached;
  void* accessor = steam::Export("SteamNetworking");
  if (accessor == nullptr) return nullptr;
  void* networking = CallAccessor(reinterpret_cast<uintptr_t>(accessor));
  // A null result is stored as well, so the next call tries the export again.
  g_networking.store(networking);
  return networking;
}

void AcceptSession(uint64_t id) {
  void* networking = id == 0 ? nullptr : BindSteamNetworking();
  if (networking == nullptr) return;
  auto body = [&] { steam::Call<bool>(networking, net::AcceptP2PSessionWithUser, id); };
  GuardedRun(body);
}

bool SendP2P(uint64_t id, const void* data, uint32_t length, int channel) {
  void* networking = id == 0 ? nullptr : BindSteamNetworking();
  if (networking == nullptr) return false;
  bool sent = false;
  auto body = [&] {
    sent = steam::Call<bool>(networking, net::SendP2PPacket, id, data, length, net::kSendUnreliable, channel);
  };
  return GuardedRun(body) && sent;
}

int ReadP2P(void* buffer, uint32_t capacity, int channel, uint64_t* sender) {
  void* networking = BindSteamNetworking();
  if (networking == nullptr) return -1;
  bool read = false;
  uint32_t size = 0;
  auto body = [&] {
    uint32_t waiting = 0;
    // Checking availability first means an empty channel gives -1 without calling ReadP2PPacket.
    if (!steam::Call<bool>(networking, net::IsP2PPacketAvailable, &waiting, channel)) return;
    read = steam::Call<bool>(networking, net::ReadP2PPacket, buffer, capacity, &size, sender, channel);
  };
  if (!GuardedRun(body) || !read) return -1;
  // Sizes above INT_MAX are clamped, so the result stays non-negative and never reads as -1.
  return size > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

int LobbyMemberCount(void* matchmaking, uint64_t lobby) {
  int count = 0;
  auto body = [&] { count = steam::Call<int>(matchmaking, mm::GetNumLobbyMembers, lobby); };
  return GuardedRun(body) ? count : 0;
}

uint64_t LobbyMemberAt(void* matchmaking, uint64_t lobby, int index) {
  uint64_t id = 0;
  auto body = [&] { id = steam::CallForId(matchmaking, mm::GetLobbyMemberByIndex, lobby, index); };
  return GuardedRun(body) ? id : 0;
}

// The text belongs to Steam: it is copied under the guard, up to its terminator.
void CopyMemberData(void* matchmaking, uint64_t lobby, uint64_t member, char out[kMemberValueChars]) {
  out[0] = 0;
  auto body = [&] {
    const char* value = steam::Call<const char*>(matchmaking, mm::GetLobbyMemberData, lobby, member, kMemberDataKey);
    size_t n = 0;
    // Copies at most 23 characters and always terminates, so a longer Steam value is cut.
    for (; value != nullptr && n < kMemberValueUsed && value[n] != 0; ++n) out[n] = value[n];
    out[n] = 0;
  };
  // A fault partway through resets the value to empty rather than leaving it half copied.
  if (!GuardedRun(body)) out[0] = 0;
}

bool PublishMemberData(void* matchmaking, uint64_t lobby, const char* value) {
  auto body = [&] { steam::Call<void>(matchmaking, mm::SetLobbyMemberData, lobby, kMemberDataKey, value); };
  return GuardedRun(body);
}

}  // namespace vesk::rollback
