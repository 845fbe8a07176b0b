// One Steam world shared by several test processes: lobbies with their members and
// member data, and peer-to-peer queues per receiver and channel, in named shared memory
// under a named mutex. The test creates the world and sets it up; each fake host's
// steam_api.dll opens it by name and speaks for one Steam id.
//
// Each directed link (from, to) can delay, lose and reorder packets. The decisions are
// deterministic: loss and reordering are drawn from the link's own seeded generator, two
// draws per packet sent on it, so they depend only on the link's seed and message count;
// the delays are measured on the world's clock, which is either the machine's tick count
// or a clock that only the test moves.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::test {

struct LinkSettings {
  uint32_t delayMs = 0;
  uint32_t lossPerMille = 0;     // 1000: every packet lost (a cut link)
  uint32_t reorderPerMille = 0;  // share of packets held back by reorderExtraMs more
  uint32_t reorderExtraMs = 0;
  uint64_t seed = 1;
};

struct LinkCounts {
  uint32_t sent = 0;  // sends on the link, lost ones included
  uint32_t lost = 0;
  uint32_t read = 0;  // packets the receiver read
};

struct SharedWorld;

class SharedSteam {
 public:
  static constexpr int kMaxLobbies = 4;
  static constexpr int kMaxMembers = 16;
  static constexpr int kMaxMemberKeys = 4;
  static constexpr size_t kKeyChars = 32;
  static constexpr size_t kValueChars = 128;
  static constexpr int kMaxLinks = 32;
  static constexpr int kQueueSlots = 1024;
  static constexpr uint32_t kMaxPacket = 1200;
  static constexpr int kHistorySize = 4096;
  static constexpr size_t kHistoryHead = 16;

  SharedSteam() = default;
  ~SharedSteam();
  SharedSteam(const SharedSteam&) = delete;
  SharedSteam& operator=(const SharedSteam&) = delete;

  // The test makes a new world; a fake steam_api.dll opens an existing one.
  bool Create(const std::string& name);
  bool Open(const std::string& name);

  // Lobbies. Member data set for a member that is not in the lobby is refused.
  bool AddLobby(uint64_t lobby);
  bool AddMember(uint64_t lobby, uint64_t member);
  void RemoveMember(uint64_t lobby, uint64_t member);
  int MemberCount(uint64_t lobby);
  uint64_t MemberAt(uint64_t lobby, int index);
  bool SetMemberData(uint64_t lobby, uint64_t member, const char* key, const char* value);
  std::string MemberData(uint64_t lobby, uint64_t member, const char* key);

  // Links and the clock.
  void SetLink(uint64_t from, uint64_t to, const LinkSettings& settings);
  LinkCounts Counts(uint64_t from, uint64_t to);
  // From now on the clock moves only through Advance.
  void UseManualClock(uint64_t now);
  void Advance(uint64_t ms);

  // Peer-to-peer. Read reports the message's whole size and copies what fits.
  bool Send(uint64_t from, uint64_t to, int channel, const void* data, uint32_t size);
  bool Available(uint64_t self, int channel, uint32_t* size);
  bool Read(uint64_t self, int channel, void* destination, uint32_t capacity, uint32_t* size, uint64_t* from);

  // Sends kept in the history (the newest kHistorySize): how many from -> to on the
  // channel begin with magic (4 characters, or null for any) and have that size (0: any).
  int CountSent(uint64_t from, uint64_t to, int channel, const char* magic, uint32_t size);
  // The first bytes (at most kHistoryHead) of the newest such send; empty when none.
  std::vector<uint8_t> LastSent(uint64_t from, uint64_t to, int channel, const char* magic);

 private:
  class Lock;
  bool Map(HANDLE mapping, const std::string& name);

  HANDLE mapping_ = nullptr;
  HANDLE mutex_ = nullptr;
  SharedWorld* world_ = nullptr;
};

}  // namespace vesk::test
