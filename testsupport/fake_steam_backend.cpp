/*
 * Keeps one simulated Steam world in a named file mapping that several processes map, and every
 * public method holds the world's named mutex for its whole body. Create zeroes the world and
 * stamps the magic word; Open accepts a mapping only when that word is present. Lobbies hold
 * members in a packed array, each member with key/value slots. Links are created on first lookup
 * and carry the fault settings, generator state and counters that Send uses. Send records each
 * packet in a ring history, then drops it or queues it with a delivery time, and Available and
 * Read choose from the queue by that time and by send order.
 */
#include "testsupport/fake_steam_backend.h"

#include <cstring>

namespace vesk::test {

namespace {

constexpr uint32_t kWorldMagic = 0x4253454B;  // "KESB"
// Draws are scaled to 0..999, so a per-mille setting of 0 never fires and 1000 always fires.
constexpr uint32_t kPerMille = 1000;

// A key slot is free while its key's first character is 0. Both strings are stored truncated and
// terminated by CopyText.
struct MemberValue {
  char key[SharedSteam::kKeyChars];
  char value[SharedSteam::kValueChars];
};

struct Member {
  uint64_t id;
  MemberValue data[SharedSteam::kMaxMemberKeys];
};

// id 0 marks a free lobby slot. Members fill indices 0..count-1 with no gaps, and RemoveMember
// keeps it that way by shifting.
struct Lobby {
  uint64_t id;
  int32_t count;
  Member members[SharedSteam::kMaxMembers];
};

// A link slot with both ends 0 is free. Slots are taken in table order and are never released.
struct Link {
  uint64_t from;
  uint64_t to;
  LinkSettings settings;
  uint64_t generator;
  LinkCounts counts;
};

// used is 0 for a free slot. order is a world-wide send counter that breaks ties between packets
// due at the same time.
struct QueuedPacket {
  uint32_t used;
  int32_t channel;
  uint64_t from;
  uint64_t to;
  uint64_t deliverAt;
  uint64_t order;
  uint32_t size;
  uint8_t bytes[SharedSteam::kMaxPacket];
};

// Keeps the full size of a send but only its first kHistoryHead bytes.
struct HistoryEntry {
  uint64_t from;
  uint64_t to;
  int32_t channel;
  uint32_t size;
  uint8_t head[SharedSteam::kHistoryHead];
};

// magic is compared on 4 bytes only, so a send shorter than 4 bytes never matches a non-null
// magic.
bool Matches(const HistoryEntry& entry, uint64_t from, uint64_t to, int channel, const char* magic) {
  if (entry.from != from || entry.to != to || entry.channel != channel) return false;
  return magic == nullptr || (entry.size >= 4 && std::memcmp(entry.head, magic, 4) == 0);
}

// xorshift64*: the link's own sequence of draws.
uint32_t Draw(uint64_t* state) {
  uint64_t x = *state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  *state = x;
  // A state of 0 would stay 0 forever, which is why links start at 1 and a seed of 0 becomes 1.
  return static_cast<uint32_t>((x * 0x2545F4914F6CDD1Dull) >> 32) % kPerMille;
}

void CopyText(char* out, size_t size, const char* text) {
  // strncpy leaves the text unterminated when it fills size - 1 bytes, so the last byte is always
  // set.
  std::strncpy(out, text, size - 1);
  out[size - 1] = 0;
}

}  // namespace

struct SharedWorld {
  uint32_t magic;
  // Non-zero once UseManualClock has run. From then on Now returns clock instead of the tick
  // count.
  uint32_t manualClock;
  uint64_t clock;
  uint64_t nextOrder;
  Lobby lobbies[SharedSteam::kMaxLobbies];
  Link links[SharedSteam::kMaxLinks];
  QueuedPacket queue[SharedSteam::kQueueSlots];
  uint64_t historyCount;
  HistoryEntry history[SharedSteam::kHistorySize];

  uint64_t Now() const { return manualClock ? clock : GetTickCount64(); }

  // id 0 never matches, so a free slot is never returned as a lobby.
  Lobby* FindLobby(uint64_t id) {
    for (Lobby& lobby : lobbies)
      if (id != 0 && lobby.id == id) return &lobby;
    return nullptr;
  }

  // A null lobby gives null, so callers can pass FindLobby's result straight in.
  static Member* FindMember(Lobby* lobby, uint64_t id) {
    for (int i = 0; lobby != nullptr && i < lobby->count; ++i)
      if (lobby->members[i].id == id) return &lobby->members[i];
    return nullptr;
  }

  // The link's entry, made on first use; null when the table is full.
  Link* FindLink(uint64_t from, uint64_t to) {
    // Slots are never freed, so an existing link always lies before the first free slot, and the
    // scan can claim that free slot as soon as it reaches it.
    for (Link& link : links) {
      if (link.from == from && link.to == to) return &link;
      if (link.from == 0 && link.to == 0) {
        link = {};
        link.from = from;
        link.to = to;
        link.generator = 1;
        return &link;
      }
    }
    return nullptr;
  }

  void Remember(uint64_t from, uint64_t to, int channel, const void* data, uint32_t size) {
    // historyCount keeps counting past kHistorySize, so the 4097th send overwrites slot 0.
    HistoryEntry& entry = history[historyCount++ % SharedSteam::kHistorySize];
    entry = {from, to, channel, size, {}};
    std::memcpy(entry.head, data, size < SharedSteam::kHistoryHead ? size : SharedSteam::kHistoryHead);
  }

  // The oldest deliverable packet for self on the channel: earliest delivery time, then
  // the order of sending.
  QueuedPacket* Next(uint64_t self, int channel) {
    const uint64_t now = Now();
    QueuedPacket* best = nullptr;
    for (QueuedPacket& packet : queue) {
      // Packets due in the future are skipped. Example: A is sent at 10 with delay 50 and B at 20
      // with none; at 30 only B is returned. When delivery times tie, the lower order wins.
      if (!packet.used || packet.to != self || packet.channel != channel || packet.deliverAt > now) continue;
      if (best == nullptr || packet.deliverAt < best->deliverAt ||
          (packet.deliverAt == best->deliverAt && packet.order < best->order))
        best = &packet;
    }
    return best;
  }
};

// The world's mutex for the length of one operation. A holder that died leaves the
// mutex abandoned; the next waiter owns it all the same.
class SharedSteam::Lock {
 public:
  explicit Lock(HANDLE mutex) : mutex_(mutex) { WaitForSingleObject(mutex_, INFINITE); }
  ~Lock() { ReleaseMutex(mutex_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  HANDLE mutex_;
};

SharedSteam::~SharedSteam() {
  if (world_ != nullptr) UnmapViewOfFile(world_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

bool SharedSteam::Map(HANDLE mapping, const std::string& name) {
  if (mapping == nullptr) return false;
  mapping_ = mapping;
  world_ = static_cast<SharedWorld*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedWorld)));
  // The mutex name comes from the world's name, so every process that opens the same world shares
  // one lock. CreateMutexA opens the mutex if it already exists.
  mutex_ = CreateMutexA(nullptr, FALSE, (name + "-lock").c_str());
  return world_ != nullptr && mutex_ != nullptr;
}

bool SharedSteam::Create(const std::string& name) {
  const auto size = static_cast<DWORD>(sizeof(SharedWorld));
  // If a mapping of that name already exists, CreateFileMappingA returns it, and the memset below
  // wipes it.
  if (!Map(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str()), name))
    return false;
  Lock lock(mutex_);
  // Zeroing leaves every lobby, link, queue slot and history counter empty, and the manual clock
  // off.
  std::memset(static_cast<void*>(world_), 0, sizeof(SharedWorld));
  world_->magic = kWorldMagic;
  return true;
}

bool SharedSteam::Open(const std::string& name) {
  // A mapping without the magic word is refused, but its view and mutex stay held until the
  // destructor runs.
  return Map(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), name) && world_->magic == kWorldMagic;
}

bool SharedSteam::AddLobby(uint64_t lobby) {
  Lock lock(mutex_);
  // Re-adding an existing lobby succeeds without clearing it. The result is false only when all
  // kMaxLobbies slots are in use.
  if (world_->FindLobby(lobby) != nullptr) return true;
  for (Lobby& entry : world_->lobbies) {
    if (entry.id != 0) continue;
    entry = {};
    entry.id = lobby;
    return true;
  }
  return false;
}

bool SharedSteam::AddMember(uint64_t lobby, uint64_t member) {
  Lock lock(mutex_);
  Lobby* found = world_->FindLobby(lobby);
  // The capacity check comes first, so re-adding a member to a full lobby returns false.
  if (found == nullptr || found->count >= kMaxMembers) return false;
  if (SharedWorld::FindMember(found, member) != nullptr) return true;
  found->members[found->count] = {};
  found->members[found->count++].id = member;
  return true;
}

void SharedSteam::RemoveMember(uint64_t lobby, uint64_t member) {
  Lock lock(mutex_);
  Lobby* found = world_->FindLobby(lobby);
  Member* gone = SharedWorld::FindMember(found, member);
  if (gone == nullptr) return;
  const Member* end = found->members + found->count;
  // Shifts the later members down one place, and their data slots move with them. Example:
  // removing index 1 of 3 moves one Member.
  std::memmove(gone, gone + 1, (end - gone - 1) * sizeof(Member));
  --found->count;
}

int SharedSteam::MemberCount(uint64_t lobby) {
  Lock lock(mutex_);
  const Lobby* found = world_->FindLobby(lobby);
  return found == nullptr ? 0 : found->count;
}

uint64_t SharedSteam::MemberAt(uint64_t lobby, int index) {
  Lock lock(mutex_);
  const Lobby* found = world_->FindLobby(lobby);
  return found != nullptr && index >= 0 && index < found->count ? found->members[index].id : 0;
}

bool SharedSteam::SetMemberData(uint64_t lobby, uint64_t member, const char* key, const char* value) {
  Lock lock(mutex_);
  Member* found = SharedWorld::FindMember(world_->FindLobby(lobby), member);
  if (found == nullptr || key == nullptr || value == nullptr) return false;
  MemberValue* free = nullptr;
  for (MemberValue& entry : found->data) {
    // A matching key is overwritten in place. Otherwise the first empty slot is used, and the
    // result is false when all kMaxMemberKeys slots hold other keys.
    if (std::strncmp(entry.key, key, kKeyChars) == 0) {
      CopyText(entry.value, kValueChars, value);
      return true;
    }
    if (free == nullptr && entry.key[0] == 0) free = &entry;
  }
  if (free == nullptr) return false;
  CopyText(free->key, kKeyChars, key);
  CopyText(free->value, kValueChars, value);
  return true;
}

std::string SharedSteam::MemberData(uint64_t lobby, uint64_t member, const char* key) {
  Lock lock(mutex_);
  const Member* found = SharedWorld::FindMember(world_->FindLobby(lobby), member);
  for (int i = 0; found != nullptr && key != nullptr && i < kMaxMemberKeys; ++i)
    if (found->data[i].key[0] != 0 && std::strncmp(found->data[i].key, key, kKeyChars) == 0)
      return found->data[i].value;
  // A missing lobby, member or key gives the same empty string as a stored empty value.
  return "";
}

void SharedSteam::SetLink(uint64_t from, uint64_t to, const LinkSettings& settings) {
  Lock lock(mutex_);
  Link* link = world_->FindLink(from, to);
  if (link == nullptr) return;
  link->settings = settings;
  // Resets the generator, so the same seed replays the same loss and reorder decisions from this
  // point on. The counts are kept.
  link->generator = settings.seed != 0 ? settings.seed : 1;
}

LinkCounts SharedSteam::Counts(uint64_t from, uint64_t to) {
  Lock lock(mutex_);
  // FindLink creates the entry on first use, so asking for counts also claims a link slot.
  const Link* link = world_->FindLink(from, to);
  return link == nullptr ? LinkCounts{} : link->counts;
}

void SharedSteam::UseManualClock(uint64_t now) {
  Lock lock(mutex_);
  world_->manualClock = 1;
  world_->clock = now;
}

void SharedSteam::Advance(uint64_t ms) {
  Lock lock(mutex_);
  // Changes nothing that Now returns until UseManualClock has been called.
  world_->clock += ms;
}

bool SharedSteam::Send(uint64_t from, uint64_t to, int channel, const void* data, uint32_t size) {
  if (size > kMaxPacket || (data == nullptr && size != 0)) return false;
  Lock lock(mutex_);
  // Recorded before the loss decision, so CountSent and LastSent see every attempt, not only
  // deliveries.
  world_->Remember(from, to, channel, data, size);
  Link* link = world_->FindLink(from, to);
  // With no link entry (the table is full), default settings apply: no delay, no loss, and a
  // throwaway generator that starts at 1.
  const LinkSettings settings = link != nullptr ? link->settings : LinkSettings{};
  uint64_t spare = 1;
  uint64_t* generator = link != nullptr ? &link->generator : &spare;
  // Both draws happen before any branch, so each send advances the link's generator by exactly two
  // whatever the outcome.
  const bool lost = Draw(generator) < settings.lossPerMille;
  const bool held = Draw(generator) < settings.reorderPerMille;
  if (link != nullptr) ++link->counts.sent;
  if (lost) {
    if (link != nullptr) ++link->counts.lost;
    return true;
  }
  for (QueuedPacket& packet : world_->queue) {
    if (packet.used) continue;
    packet.used = 1;
    packet.channel = channel;
    packet.from = from;
    packet.to = to;
    // Example: Now is 1000, delayMs is 20 and a held packet has reorderExtraMs 30, so it is due at
    // 1050. Later unheld packets, due at 1020, overtake it.
    packet.deliverAt = world_->Now() + settings.delayMs + (held ? settings.reorderExtraMs : 0);
    packet.order = world_->nextOrder++;
    packet.size = size;
    if (size != 0) std::memcpy(packet.bytes, data, size);
    return true;
  }
  if (link != nullptr) ++link->counts.lost;  // a full queue loses the packet, as a full network would
  return true;
}

bool SharedSteam::Available(uint64_t self, int channel, uint32_t* size) {
  Lock lock(mutex_);
  const QueuedPacket* packet = world_->Next(self, channel);
  if (packet != nullptr && size != nullptr) *size = packet->size;
  return packet != nullptr;
}

bool SharedSteam::Read(uint64_t self, int channel, void* destination, uint32_t capacity, uint32_t* size,
                       uint64_t* from) {
  Lock lock(mutex_);
  QueuedPacket* packet = world_->Next(self, channel);
  if (packet == nullptr) return false;
  // Copies at most capacity bytes but reports the full size. The part that does not fit is gone
  // once the slot is freed.
  const uint32_t n = packet->size < capacity ? packet->size : capacity;
  if (destination != nullptr && n != 0) std::memcpy(destination, packet->bytes, n);
  if (size != nullptr) *size = packet->size;
  if (from != nullptr) *from = packet->from;
  // Counted on the sender's link to this receiver, which creates that link entry if it is absent.
  if (Link* link = world_->FindLink(packet->from, self)) ++link->counts.read;
  packet->used = 0;
  return true;
}

int SharedSteam::CountSent(uint64_t from, uint64_t to, int channel, const char* magic, uint32_t size) {
  Lock lock(mutex_);
  // Before the ring wraps, only slots 0..historyCount-1 are filled; after it wraps, all
  // kHistorySize are. Counting does not depend on order.
  const uint64_t kept = world_->historyCount < kHistorySize ? world_->historyCount : kHistorySize;
  int n = 0;
  for (uint64_t i = 0; i < kept; ++i) {
    const HistoryEntry& entry = world_->history[i];
    if (Matches(entry, from, to, channel, magic) && (size == 0 || entry.size == size)) ++n;
  }
  return n;
}

std::vector<uint8_t> SharedSteam::LastSent(uint64_t from, uint64_t to, int channel, const char* magic) {
  Lock lock(mutex_);
  const uint64_t kept = world_->historyCount < kHistorySize ? world_->historyCount : kHistorySize;
  for (uint64_t back = 1; back <= kept; ++back) {
    // Walks backward from the newest entry. Example: with historyCount 5000 it starts at slot 4999
    // % 4096 = 903.
    const HistoryEntry& entry = world_->history[(world_->historyCount - back) % kHistorySize];
    if (!Matches(entry, from, to, channel, magic)) continue;
    const size_t n = entry.size < kHistoryHead ? entry.size : kHistoryHead;
    return std::vector<uint8_t>(entry.head, entry.head + n);
  }
  return {};
}

}  // namespace vesk::test
