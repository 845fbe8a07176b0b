// libFuzzer target: a run of Steam callbacks, clock steps that run the invitation retry,
// and lobby key values against session fields, through the module's rules and a second
// reading of them written here. Both must agree on every field read, on the current
// lobby, on the waiting invitation and its requests (a data update whose success byte is
// 0 answers nothing), and on every key repair.
//
// Input: events until the bytes run out, each an operation byte, then
//   0  a callback: an id byte (mod 5: 333, 504, 505, 513, or 507 which is not read), a
//      length byte (mod 25), that many payload bytes and a byte whose bit 0 turns the
//      retry on;
//   1  a clock step (2 bytes, ms), then the retry as the tick runs it;
//   2  a key value: a size byte (bit 0: 16 or 8), the field's bytes, then the value's
//      bytes up to its zero or the field's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/lobby/joinfix/join_fix_regles.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The reading written apart.
constexpr int kIds[] = {333, 504, 505, 513, 507};
constexpr uint8_t kBytes[16] = {'V', 'e', 's', 'k', 'J', 'o', 'i', 'n', 'F', 'i', 'x', 'S', 'e', 'e', 'd', '!'};

uint64_t Le(const std::vector<uint8_t>& p, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[at + i];
  return v;
}

struct Model {
  uint64_t current = 0;
  uint64_t waiting = 0;
  uint32_t last = 0;
  uint32_t asked = 0;
};

struct Run {
  EtatJoinFix rules;
  Model model;
  uint32_t now = 0xFFFF0000u;

  void Agree() const {
    Check(rules.salon == model.current);
    Check(rules.invitation.lobby == model.waiting);
    if (model.waiting != 0) Check(rules.invitation.derniere == model.last && rules.invitation.relances == model.asked);
  }

  void Callback(Input& in) {
    const int id = kIds[in.Byte() % 5];
    std::vector<uint8_t> payload(in.Byte() % 25);
    for (auto& b : payload) b = in.Byte();
    const bool retry = (in.Byte() & 1) != 0;
    const std::optional<RappelJoinFix> read = JoinFix_LireRappel(id, payload);
    const size_t needed = id == 504 ? 20 : id == 513 ? 16 : id == 505 ? 17 : id == 507 ? SIZE_MAX : 8;
    Check(read.has_value() == (payload.size() >= needed));
    if (!read) return;
    const uint64_t lobby = Le(payload, id == 513 ? 8 : 0, 8);
    const uint32_t word = id == 504 ? static_cast<uint32_t>(Le(payload, 16, 4))
                          : id == 513 ? static_cast<uint32_t>(Le(payload, 0, 4))
                          : id == 505 ? payload[16]
                                      : 0;
    Check(read->id == id && read->lobby == lobby && read->resultat == word);
    const bool ours = model.waiting != 0 && model.waiting == lobby;
    Check(JoinFix_DonneesEchouees(rules, *read) == (id == 505 && ours && word == 0));
    const std::optional<uint32_t> logged = JoinFix_AppliquerRappel(rules, *read, retry, now);
    std::optional<uint32_t> expected;
    if (id == 333 && retry) model = {model.current, lobby, now, 0};
    if ((id == 504 || id == 513) && word == 1) model.current = lobby;
    if (id == 504 && ours) model.waiting = 0;
    if (id == 505 && ours && word != 0) {
      expected = model.asked;
      model.waiting = 0;
    }
    Check(logged == expected);
    Agree();
  }

  void Step(Input& in) {
    now += static_cast<uint32_t>(in.Byte()) | static_cast<uint32_t>(in.Byte()) << 8;
    const ActionRelance action = JoinFix_Relance(rules.invitation, now);
    ActionRelance expected = ActionRelance::kRien;
    if (model.waiting != 0 && now - model.last >= 3000) {
      expected = model.asked >= 5 ? ActionRelance::kAbandonner : ActionRelance::kDemander;
    }
    Check(action == expected);
    if (action == ActionRelance::kDemander) {
      ++rules.invitation.relances;
      rules.invitation.derniere = now;
      ++model.asked;
      model.last = now;
      Check(model.asked <= 5);
    } else if (action == ActionRelance::kAbandonner) {
      rules.invitation = {};
      model.waiting = 0;
    }
    Agree();
  }

  static void Key(Input& in) {
    const size_t n = (in.Byte() & 1) ? 16 : 8;
    std::vector<uint8_t> field(n);
    for (auto& b : field) b = in.Byte();
    std::vector<uint8_t> text;
    while (text.size() < n && !in.Empty()) {
      const uint8_t b = in.Byte();
      if (b == 0) break;
      text.push_back(b);
    }
    std::vector<uint8_t> after = field;
    const ReparationCle r = JoinFix_Reparer(text, after);
    bool agrees = true;
    for (size_t i = 0; i < text.size(); ++i) agrees = agrees && text[i] == field[i];
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) zeros += field[i] == 0;
    if (!agrees) {
      Check(r.issue == IssueCle::kDifferente && r.remplaces == 0 && after == field);
      return;
    }
    Check(r.remplaces == zeros);
    Check(r.issue == (zeros > 0 ? IssueCle::kReparee : IssueCle::kInchangee));
    for (size_t i = 0; i < n; ++i) Check(after[i] == (field[i] == 0 ? kBytes[i] : field[i]) && after[i] != 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Run run;
  while (!in.Empty()) {
    switch (in.Byte() % 3) {
      case 0:
        run.Callback(in);
        break;
      case 1:
        run.Step(in);
        break;
      default:
        Run::Key(in);
        break;
    }
  }
  return 0;
}
