/*
 * Runs the service thread's periodic lobby scan and keeps the results the fight thread reads.
 * LobbyScan is rate-limited by Due and checks the host's game state. Inside an online lobby,
 * ScanLobby reads the lobby id, resets per-lobby state on a new lobby and publishes this player's
 * member data. It then reads every member through ChooseOpponent, stores the choice under the SRW
 * lock, keeps the P2P session with the opponent alive, drains the lobby channel and sends any
 * pending abandon. Leaving the lobby clears the lobby id and the opponent. The local-member
 * queries peek the host's session member table.
 */
#include "rollback/net/session/lobby_session.h"

#include "common/host/host_address.h"
#include "common/test_seams.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/settings.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/packets/packets.h"
#include "rollback/net/service/service_seams.h"
#include "rollback/net/steam/steam_net.h"

namespace vesk::rollback {

std::atomic<uint32_t> PeerSettingsMismatch{0};

namespace {

constexpr uint32_t kNoPad = 255;
// -1 is never a published slot, so the first Publish in a lobby always writes.
constexpr int kNothingPublished = -1;
constexpr unsigned long kHalfShift = 16;
constexpr unsigned long kHalfMask = 0xFFFF;

// Opponent and member list, written by the service thread, read by the fight thread.
SRWLOCK g_memberLock = SRWLOCK_INIT;
uint64_t g_opponent = 0;
uint64_t g_modded[kMaxModdedMembers] = {};
long g_moddedSlots[kMaxModdedMembers] = {};
uint32_t g_moddedCount = 0;

// Lobby state; only the service thread touches it.
uint64_t g_lobby = 0;
uint32_t g_nonce = 0;
char g_nonceText[kNonceChars + 1] = {};
int g_publishedSlot = kNothingPublished;
// While these flags are false, Due fires at once, before any period has passed.
bool g_scanned = false;
DWORD g_lastScan = 0;
bool g_helloSent = false;
DWORD g_lastHello = 0;
uint64_t g_lastOpponent = 0;
// The last contested pair that was logged, so NoteContest writes once per contest.
uint64_t g_lastContest[2] = {};

// Peer settings state: the last pair received (sender 0: none).
uint64_t g_peerSender = 0;
uint32_t g_peerFingerprint = 0;

std::atomic<uint32_t> g_localMemberId{0};
// Stored after the id, so a reader that sees true also sees the id, since both atomics use the
// default sequentially consistent order.
std::atomic<bool> g_localMemberKnown{false};

// Scoped exclusive hold of g_memberLock for writes. MemberRead below takes the shared mode for
// readers.
class MemberWrite {
 public:
  MemberWrite() { AcquireSRWLockExclusive(&g_memberLock); }
  ~MemberWrite() { ReleaseSRWLockExclusive(&g_memberLock); }
};

class MemberRead {
 public:
  MemberRead() { AcquireSRWLockShared(&g_memberLock); }
  ~MemberRead() { ReleaseSRWLockShared(&g_memberLock); }
};

void ClearOpponent() {
  MemberWrite lock;
  g_opponent = 0;
}

// Unsigned subtraction keeps the test right across the tick counter's wrap: last 0xFFFFFF00 and
// now 0x10 give 0x110 elapsed. The period passes through ScaledWait first.
bool Due(bool done, DWORD last, DWORD now, DWORD period) { return !done || now - last >= ScaledWait(period); }

void ClearPeerSettings() {
  g_peerSender = 0;
  g_peerFingerprint = 0;
  PeerSettingsMismatch.store(0);
}

// Returns 0 when there is no lobby object or reading its id faults. Callers treat 0 as no lobby.
uint64_t ReadLobbyId() {
  const uint32_t lobbyObject = PeekHostU32(kGameLobbyPtr);
  uint64_t id = 0;
  if (lobbyObject == 0 || !SafeRead(&id, HostPointer(lobbyObject) + kLobbyObjectId, sizeof id)) return 0;
  return id;
}

uint32_t CounterLow() {
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  return static_cast<uint32_t>(counter.QuadPart);
}

void EnterLobby(uint64_t lobby) {
  // Each lobby entry gets a new nonce. HasNonce then recognises this player's own published value
  // among the members.
  g_nonce = MakeLobbyNonce(GetTickCount(), CounterLow());
  NonceText(g_nonce, g_nonceText);
  g_lobby = lobby;
  // Forgetting the published slot makes the next Publish write the member data into the new lobby.
  g_publishedSlot = kNothingPublished;
  g_lastContest[0] = g_lastContest[1] = 0;
  ClearOpponent();
}

void Publish(void* matchmaking) {
  // Only a known fighter (IsLocalFighter 1) publishes its slot. An unknown player (-1) or a
  // non-member publishes 255.
  const int slot = IsLocalFighter() != 0 ? static_cast<int>(LocalSlot()) : kSpectatorSlot;
  // Member data is written only when the slot changes. A formatting failure leaves g_publishedSlot
  // unchanged, so the next scan tries again.
  if (slot == g_publishedSlot) return;
  char value[kMemberValueChars] = {};
  if (!FormatMemberData(g_nonce, slot, value, sizeof value)) return;
  PublishMemberData(matchmaking, g_lobby, value);
  g_publishedSlot = slot;
}

LobbyChoice ReadMembers(void* matchmaking) {
  LobbyMember members[kMaxScannedMembers];
  const int count = LobbyMemberCount(matchmaking, g_lobby);
  int scanned = 0;
  // Both the lobby's count and the array bound limit the loop. A count of 0, as a faulting call
  // gives, reads no member.
  for (; scanned < count && scanned < kMaxScannedMembers; ++scanned) {
    LobbyMember& member = members[scanned];
    member.id = LobbyMemberAt(matchmaking, g_lobby, scanned);
    // Non-player ids keep an empty value, which IsPluginValue rejects.
    member.value[0] = 0;
    if (IsIndividualId(member.id)) CopyMemberData(matchmaking, g_lobby, member.id, member.value);
  }
  // g_publishedSlot serves as the own slot, so 255 claims nothing.
  return ChooseOpponent(members, scanned, count, g_nonceText, g_publishedSlot,
                        SessionRemoteMember(kMemberEntrySteamId));
}

// A Steam id in the log as its account number in two groups of four hexadecimal digits
// (a longer run would be masked).
unsigned long AccountHigh(uint64_t id) { return static_cast<unsigned long>((id >> kHalfShift) & kHalfMask); }
// Example: an id whose low 32 bits are 0x0123ABCD prints as 0123.ABCD.
unsigned long AccountLow(uint64_t id) { return static_cast<unsigned long>(id & kHalfMask); }

// One line when a contest begins or its members change; none while it lasts.
void NoteContest(const LobbyChoice& choice) {
  // Compares before overwriting, so a change of either member logs anew. A pair of 0 resets the
  // memory, so the same pair contesting again later logs again.
  const bool same = choice.contested[0] == g_lastContest[0] && choice.contested[1] == g_lastContest[1];
  g_lastContest[0] = choice.contested[0];
  g_lastContest[1] = choice.contested[1];
  if (same || choice.contested[0] == 0) return;
  LogPrintf(
      "Reseau : deux membres du salon annoncent la place de l'adversaire (comptes %04lX.%04lX et %04lX.%04lX) : pas "
      "de rollback tant qu'ils sont deux, le netcode du jeu joue le combat.",
      AccountHigh(choice.contested[0]), AccountLow(choice.contested[0]), AccountHigh(choice.contested[1]),
      AccountLow(choice.contested[1]));
}

void LogOpponentChange(const LobbyChoice& choice) {
  if (choice.opponent == 0) {
    LogLine("Reseau : plus d'adversaire avec le mod dans le salon.", false);
    return;
  }
  LogPrintf("Reseau : adversaire avec le mod choisi dans le salon (sa place %ld, la mienne %d).", choice.opponentSlot,
            g_publishedSlot);
}

// Opponent and member list are replaced under one exclusive hold, so a reader never pairs one
// scan's opponent with another scan's list.
void StoreChoice(const LobbyChoice& choice) {
  {
    MemberWrite lock;
    g_opponent = choice.opponent;
    for (uint32_t i = 0; i < choice.moddedCount; ++i) {
      g_modded[i] = choice.modded[i];
      g_moddedSlots[i] = choice.moddedSlots[i];
    }
    g_moddedCount = choice.moddedCount;
  }
  NoteContest(choice);
  // Peer settings belong to the previous opponent. Clearing them on a change makes the new
  // opponent's first settings packet checked and logged afresh.
  if (choice.opponent == g_lastOpponent) return;
  g_lastOpponent = choice.opponent;
  ClearPeerSettings();
  // A contest has its own line.
  if (choice.contested[0] == 0) LogOpponentChange(choice);
}

void KeepSessionAlive(uint64_t opponent, DWORD now) {
  // g_helloSent is never reset, so after the first hello one period applies across opponent
  // changes. Each due tick accepts the session and sends a hello, plus the settings unless our
  // fingerprint is 0.
  if (!Due(g_helloSent, g_lastHello, now, kHelloMs)) return;
  g_helloSent = true;
  g_lastHello = now;
  AcceptSession(opponent);
  uint8_t hello[kHelloSize];
  EncodeHello(hello);
  SendP2P(opponent, hello, sizeof hello, kLobbyChannel);
  if (SettingsFingerprint == 0) return;
  uint8_t settings[kSettingsSize];
  EncodeSettings({SettingsFingerprint}, settings);
  SendP2P(opponent, settings, sizeof settings, kLobbyChannel);
}

void ReadLobbyChannel(uint64_t opponent, DWORD now) {
  uint8_t buffer[kSettingsSize];
  // At most kLobbyReadsPerScan messages are taken per scan. A -1 read means nothing was read,
  // which ends the drain.
  for (int i = 0; i < kLobbyReadsPerScan; ++i) {
    uint64_t sender = 0;
    const int size = ReadP2P(buffer, sizeof buffer, kLobbyChannel, &sender);
    if (size < 0) return;
    // A message longer than the buffer is cut: it matches no exact size and is dropped.
    const auto n = static_cast<size_t>(size);
    switch (RouteLobbyPacket(sender, opponent, kLobbyChannel, buffer, n)) {
      case LobbyPacketUse::Settings:
        // The decode result is dereferenced directly because the route has already matched the
        // packet to this kind.
        CheckPeerSettings(sender, DecodeSettings(kLobbyChannel, buffer, n)->fingerprint);
        break;
      case LobbyPacketUse::Bisect:
        NetSeams.storeBisection(*DecodeBisect(kLobbyChannel, buffer, n), now);
        break;
      case LobbyPacketUse::Abandon:
        NetSeams.abandonReceived(*DecodeAbandon(kLobbyChannel, buffer, n));
        break;
      case LobbyPacketUse::Drop:
        break;
    }
  }
}

void AnnounceAbandon() {
  AbandonPacket abandon{};
  // An abandon goes to every listed plug-in member, not only the opponent. The list is read back
  // through the shared lock.
  if (!NetSeams.pendingLocalAbandon(&abandon)) return;
  uint8_t bytes[kAbandonSize];
  EncodeAbandon(abandon, bytes);
  uint64_t members[kMaxModdedMembers];
  const uint32_t count = GetModdedMembers(members);
  for (uint32_t i = 0; i < count; ++i) SendP2P(members[i], bytes, sizeof bytes, kLobbyChannel);
}

// Steps 3 to 11 of a scan inside the host's online lobby.
void ScanLobby(DWORD now) {
  const uint64_t lobby = ReadLobbyId();
  // An id not shaped like a chat lobby is ignored, and the previous lobby state is left as it was.
  if (lobby == 0 || !IsScannedLobbyId(lobby)) return;
  void* matchmaking = GetMatchmaking();
  if (matchmaking == nullptr) return;
  // EnterLobby must come before Publish, so the member data carries the new nonce and is written
  // even though the slot is unchanged.
  if (lobby != g_lobby) EnterLobby(lobby);
  Publish(matchmaking);
  const LobbyChoice choice = ReadMembers(matchmaking);
  StoreChoice(choice);
  if (choice.opponent != 0) KeepSessionAlive(choice.opponent, now);
  // With no opponent the channel is still drained, and route opponent 0 drops every packet.
  ReadLobbyChannel(choice.opponent, now);
  AnnounceAbandon();
}

}  // namespace

LobbyPacketUse RouteLobbyPacket(uint64_t sender, uint64_t opponent, int channel, const uint8_t* bytes, size_t size) {
  if (opponent == 0 || sender != opponent) return LobbyPacketUse::Drop;
  switch (KindOf(channel, bytes, size)) {
    case PacketKind::Settings:
      return LobbyPacketUse::Settings;
    case PacketKind::Bisect:
      return LobbyPacketUse::Bisect;
    case PacketKind::Abandon:
      return LobbyPacketUse::Abandon;
    default:
      return LobbyPacketUse::Drop;
  }
}

void LobbyScan() {
  const DWORD now = GetTickCount();
  if (!Due(g_scanned, g_lastScan, now, kLobbyScanMs)) return;
  g_scanned = true;
  g_lastScan = now;
  // The desync bisection report is ticked once per scan period, whatever the game state.
  NetSeams.reportDesyncBisection(now);
  if (PeekHostU32(kGameState) == kOnlineLobbyState) {
    ScanLobby(now);
    return;
  }
  // Leaving the online lobby clears once. g_lobby 0 then makes the next lobby, even the same one,
  // go through EnterLobby.
  if (g_lobby == 0) return;
  g_lobby = 0;
  ClearOpponent();
}

uint64_t GetOpponent() {
  MemberRead lock;
  return g_opponent;
}

uint32_t GetModdedMembers(uint64_t out[kMaxModdedMembers]) {
  MemberRead lock;
  for (uint32_t i = 0; i < g_moddedCount; ++i) out[i] = g_modded[i];
  return g_moddedCount;
}

uint32_t GetModdedMembersWithSlots(uint64_t out[kMaxModdedMembers], long slots[kMaxModdedMembers]) {
  MemberRead lock;
  for (uint32_t i = 0; i < g_moddedCount; ++i) {
    out[i] = g_modded[i];
    slots[i] = g_moddedSlots[i];
  }
  return g_moddedCount;
}

void SetOpponent(uint64_t id) {
  MemberWrite lock;
  g_opponent = id;
}

int IsLocalFighter() {
  if (!g_localMemberKnown.load()) return -1;
  const uint32_t n = PeekHostU32(kGameMemberCount);
  // A member count outside 1..4 or no members present reads as not known yet.
  if (n == 0 || n > kMaxMemberEntries || PeekHostU32(kGameMembersPresent) == 0) return -1;
  const uint32_t id = g_localMemberId.load();
  for (uint32_t i = 0; i < n; ++i)
    if (PeekHostU32(kGameMemberTable + i * kMemberEntrySize) == id) return 1;
  return 0;
}

uint32_t LocalSlot() {
  uint8_t pads[kPlayerSlotCount] = {};
  // Example: pads {255, 2, 255, 255} give slot 1.
  SafeRead(pads, GetHostBase() + kGamePlayerSlots, sizeof pads);
  for (uint32_t slot = 0; slot < kPlayerSlotCount; ++slot)
    if (pads[slot] < kNoPad) return slot;
  return kSpectatorSlot;
}

void SetLocalMemberId(uint32_t id) {
  g_localMemberId.store(id);
  g_localMemberKnown.store(true);
}

uint64_t SessionRemoteMember(uint32_t steamIdAt) {
  // The offset test keeps the 8-byte read inside a 24-byte entry, so steamIdAt may be 0 to 16.
  // kMemberEntrySteamId fails it, so this returns 0.
  if (steamIdAt > kMemberEntrySize - sizeof(uint64_t) || !g_localMemberKnown.load()) return 0;
  const uint32_t n = PeekHostU32(kGameMemberCount);
  if (n == 0 || n > kMaxMemberEntries || PeekHostU32(kGameMembersPresent) == 0) return 0;
  uint64_t remote = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = kGameMemberTable + i * kMemberEntrySize;
    if (PeekHostU32(entry) == g_localMemberId.load()) continue;
    uint64_t id = 0;
    // A second non-local entry means more than one remote player, which names nobody, and so does
    // a faulting read.
    if (remote != 0 || !SafeRead(&id, GetHostBase() + entry + steamIdAt, sizeof id)) return 0;
    remote = id;
  }
  return IsIndividualId(remote) ? remote : 0;
}

void CheckPeerSettings(uint64_t sender, uint32_t fingerprint) {
  // The same pair arriving again changes nothing, so the log line appears once per pair.
  if (sender == g_peerSender && fingerprint == g_peerFingerprint) return;
  g_peerSender = sender;
  g_peerFingerprint = fingerprint;
  const bool differs = fingerprint != SettingsFingerprint;
  PeerSettingsMismatch.store(differs ? 1 : 0);
  if (!differs) return;
  // Example: fingerprint 0x12345678 prints as 1234.5678.
  LogPrintf(
      "Reseau : REGLAGES DIFFERENTS chez l'adversaire (empreinte %04lX.%04lX, la mienne %04lX.%04lX) : "
      "VeskRollback.ini (reglages experts, listes de zones), chutes d'Azuchi (Tarn-ExtraStages.ini) ou version du "
      "module differents : desynchros possibles.",
      static_cast<unsigned long>(fingerprint >> kHalfShift), static_cast<unsigned long>(fingerprint & kHalfMask),
      static_cast<unsigned long>(SettingsFingerprint >> kHalfShift),
      static_cast<unsigned long>(SettingsFingerprint & kHalfMask));
}

}  // namespace vesk::rollback
