// libFuzzer target: a run of Steam callbacks (333 join requests, 505 lobby data
// updates) with the member limits and data request answers Steam gives, and clock
// steps that run the tick, goes through the module's rules and a second reading of them
// written here. Both must agree on every acceptance and on the waiting request, and the
// acceptances must keep the rules' promises: only lobby ids, a capacity in 1..64, a 505
// only for the waiting lobby about itself and only when it succeeded, and no request
// accepted twice.
//
// Input: events until the bytes run out, each an operation byte, then
//   0  333: a length byte (mod 25) and that many payload bytes, an answers byte (bit 0 a
//      limit is given, bit 1 the data request is answered, bit 2 its answer) and the
//      limit (4 bytes);
//   1  505: a length byte (mod 25) and that many payload bytes;
//   2  a clock step (4 bytes), then the tick;
//   3  what Steam answers from now on when an accepted lobby's limit is asked: an
//      answers byte (bit 0 given) and the limit (4 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>

#include "core/lobby/invitations/lobby_regles.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  // Up to n payload bytes; fewer when the input ends.
  size_t Payload(size_t n, uint8_t* out) {
    size_t taken = 0;
    while (taken < n && at_ < size_) out[taken++] = data_[at_++];
    return taken;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The reading written apart: a Steam id is a lobby when its high word masked with
// 0xFFF40000 is 0x01840000 and its low word is not 0.
bool IsLobby(uint64_t id) {
  return ((static_cast<uint32_t>(id >> 32)) & 0xFFF40000u) == 0x01840000u && static_cast<uint32_t>(id) != 0;
}

bool InRange(std::optional<int> limit) { return limit && *limit >= 1 && *limit <= 64; }

uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct Answers {
  std::optional<int> limit;
  std::optional<bool> dataRequest;
};

Answers ReadAnswers(Input& in, bool withDataRequest) {
  const uint8_t flags = in.Byte();
  const auto limit = static_cast<int32_t>(in.Word());
  Answers a;
  if (flags & 1) a.limit = limit;
  if (withDataRequest && (flags & 2)) a.dataRequest = (flags & 4) != 0;
  return a;
}

struct Reading {
  uint64_t waiting = 0;
  uint32_t since = 0;
  uint64_t waitingSerial = 0;
};

struct Run {
  DemandeEnAttente rules;
  Reading reading;
  uint32_t now = 0x7FFFF000;
  uint64_t nextSerial = 1;
  std::set<uint64_t> acceptedSerials;
  std::optional<int> acceptLimit;

  // Every acceptance: a lobby id, of a request not accepted before, with a capacity in 1..64.
  void Accepted(uint64_t lobby, uint64_t serial) {
    Check(IsLobby(lobby));
    Check(acceptedSerials.insert(serial).second);
    const SteamLobby steam{[this](uint64_t) { return acceptLimit; }, nullptr};
    const uint32_t capacity = Lobby_CapaciteAcceptee(lobby, steam);
    Check(capacity >= 1 && capacity <= 64);
    Check(capacity == (InRange(acceptLimit) ? static_cast<uint32_t>(*acceptLimit) : 8u));
  }

  void Agree() { Check(rules.lobby == reading.waiting && (reading.waiting == 0 || rules.debut == reading.since)); }

  void JoinRequest(Input& in) {
    uint8_t payload[24] = {};
    const size_t n = in.Payload(in.Byte() % 25, payload);
    const Answers answers = ReadAnswers(in, true);
    int dataAsks = 0;
    const SteamLobby steam{[&](uint64_t) { return answers.limit; },
                           [&](uint64_t) {
                             ++dataAsks;
                             return answers.dataRequest;
                           }};
    const std::optional<RappelLobby> decoded = Lobby_LireRappel(333, payload, n);
    Check(decoded.has_value() == (n >= 8));
    if (!decoded) return;
    Check(decoded->lobby == Le64(payload));
    const uint64_t lobby = decoded->lobby;
    const std::optional<uint64_t> accepted = Lobby_DemandeRecue(rules, lobby, steam, now);

    const uint64_t serial = nextSerial++;
    bool acceptNow = false;
    bool asked = false;
    if (IsLobby(lobby)) {
      if (InRange(answers.limit)) {
        acceptNow = true;
      } else {
        asked = true;
        if (answers.dataRequest.value_or(false)) {
          reading = {lobby, now, serial};
        } else {
          acceptNow = true;
        }
      }
    }
    Check(accepted.has_value() == acceptNow);
    Check(dataAsks == (asked ? 1 : 0));
    if (accepted) {
      Check(*accepted == lobby);
      Accepted(lobby, serial);
    }
    Agree();
  }

  void DataUpdate(Input& in) {
    uint8_t payload[24] = {};
    const size_t n = in.Payload(in.Byte() % 25, payload);
    const std::optional<RappelLobby> decoded = Lobby_LireRappel(505, payload, n);
    Check(decoded.has_value() == (n >= 17));
    if (!decoded) return;
    const uint64_t lobby = Le64(payload);
    const uint64_t member = Le64(payload + 8);
    const bool success = payload[16] != 0;
    Check(decoded->lobby == lobby && decoded->membre == member && decoded->reussi == success);
    const std::optional<uint64_t> accepted = Lobby_DonneesRecues(rules, *decoded);
    // A failed update brings no data: the request keeps waiting (Agree checks it).
    const bool expected = reading.waiting != 0 && lobby == reading.waiting && member == reading.waiting && success;
    Check(accepted.has_value() == expected);
    if (accepted) {
      Check(*accepted == reading.waiting && member == *accepted);
      Accepted(*accepted, reading.waitingSerial);
      reading = {};
    }
    Agree();
  }

  void Step(Input& in) {
    now += in.Word();
    const std::optional<uint64_t> accepted = Lobby_AttenteEchue(rules, now);
    const bool expected = reading.waiting != 0 && now - reading.since >= 3001;
    Check(accepted.has_value() == expected);
    if (accepted) {
      Check(*accepted == reading.waiting);
      Accepted(*accepted, reading.waitingSerial);
      reading = {};
    }
    Agree();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Run run;
  while (!in.Empty()) {
    switch (in.Byte() % 4) {
      case 0: run.JoinRequest(in); break;
      case 1: run.DataUpdate(in); break;
      case 2: run.Step(in); break;
      default: run.acceptLimit = ReadAnswers(in, false).limit; break;
    }
  }
  Check(Lobby_LireRappel(504, data, size) == std::nullopt);
  return 0;
}
