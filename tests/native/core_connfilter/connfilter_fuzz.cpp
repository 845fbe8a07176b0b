// libFuzzer target: a run of packets the host's receive gives (sender, type, size,
// bytes, the sender's member state, ownership), ticks that decide the pending joiners,
// ping replies echoing a stamp sent (or not), host receives that take released packets,
// and lobby key texts, through the gate's rules; each answer is checked against a
// reading written here apart from them:
// - nothing above 1500 bytes is held, and an unblocked sender's packet is swallowed only
//   when its record holds one whole: one it cannot hold reaches the host;
// - a released packet is the first packet its sender's record held, delivered whole,
//   once;
// - a blocked sender's record is never accepted, and its gated packet, whatever its
//   size, is never passed while it has a record or one is free;
// - the host word read from a key text is in 0..3, and equals strtoll's reading.
//
// Input: events until the bytes run out, each an operation byte, then
//   0  a packet: sender (mod 5; 0 is no sender), type (mod 8), member state (mod 3 - 1),
//      owner (bit 0), a size (2 bytes, mod 2048) and that many bytes (fewer at the end);
//   1  a tick: a clock step (2 bytes);
//   2  a ping reply: sender, which stamp (0: the last one sent to it, else a made-up
//      one), a delay (2 bytes);
//   3  a key: a length byte and that many bytes;
//   4  the published minimum (mod 6);
//   5  a host receive into a buffer of (byte x 8) bytes.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/lobby/connfilter/connfilter_regles.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Half() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  std::string Bytes(size_t n) {
    std::string out;
    while (out.size() < n && at_ < size_) out.push_back(static_cast<char>(data_[at_++]));
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint64_t kSalon = 0x0186000000000042ull;
constexpr uint64_t kBase = 0x0110000100000000ull;
constexpr size_t kLimite = 1500;

bool FreeType(uint32_t type) { return type == 1 || type == 3 || type == 4 || type == 5; }

// The key read apart: strtoll on the text up to its first NUL, saturated; an empty or
// negative reading changes nothing; then the word table of the host.
std::optional<uint32_t> WordApart(const std::string& text) {
  const std::string c(text.c_str());
  if (c.empty()) return std::nullopt;
  errno = 0;
  const long long n = std::strtoll(c.c_str(), nullptr, 10);
  if (n < 0) return std::nullopt;
  if (n > 4) return 1;
  if (n == 4) return 2;
  if (n == 3) return 3;
  return 0;
}

struct Model {
  std::map<uint64_t, std::string> held;                 // sender -> the packet its record holds
  std::multimap<uint64_t, std::string> released;        // packets waiting in a release slot
  std::map<uint64_t, uint32_t> lastStamp;
};

bool Holding(const ConnFilter_Etat& etat, uint64_t id) {
  const std::optional<uint32_t> found = ConnFilter_Trouver(etat, id);
  return found && etat.joueurs[*found].tenu != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  auto etat = std::make_unique<ConnFilter_Etat>();
  *etat = {};
  Model model;
  uint32_t now = 1000;
  while (!in.Empty()) {
    switch (in.Byte() % 6) {
      case 0: {
        const uint64_t sender = in.Byte() % 5;
        const uint64_t id = sender == 0 ? 0 : kBase + sender;
        const uint32_t type = in.Byte() % 8;
        const int member = in.Byte() % 3 - 1;
        const bool owner = (in.Byte() & 1) != 0;
        const std::string bytes = in.Bytes(in.Half() % 2048);
        const bool blocked = ConnFilter_EstBloque(etat->blocage, id);
        const bool hadRecord = ConnFilter_Trouver(*etat, id).has_value();
        const bool wasHolding = Holding(*etat, id);
        bool recordFree = false;
        for (const ConnFilter_Joueur& j : etat->joueurs) recordFree = recordFree || j.id == 0;
        const ConnFilter_Recu recu{id, type, 0, static_cast<uint32_t>(bytes.size()),
                                   reinterpret_cast<const uint8_t*>(bytes.data())};
        const ConnFilter_Verdict v = ConnFilter_Trier(*etat, recu, {kSalon, owner, member, now});
        const bool gated = !FreeType(type) && id != 0 && (blocked || etat->minimumPublie != 0) && owner &&
                           member == 0;
        const bool passes = ConnFilter_Livre(v.sort);
        const bool recorded = gated && (hadRecord || recordFree);
        const bool tooLarge = bytes.size() > kLimite;
        Check(passes == (!recorded || (!wasHolding && tooLarge && !blocked)));
        if (v.sort == ConnFilter_Sort::NouveauTenu || v.sort == ConnFilter_Sort::NouveauLivre) {
          Check(!hadRecord);
          Check(v.bloque == blocked);
          Check(ConnFilter_Trouver(*etat, id).has_value());
        }
        if (v.sort == ConnFilter_Sort::Livre) Check(hadRecord && !wasHolding);
        // Never lost: a packet the host does not see was held whole, or its sender's
        // record held one already, or its sender is blocked.
        if (!passes && !wasHolding && !tooLarge) {
          Check(Holding(*etat, id));
          model.held[id] = bytes;
        }
        if (!passes && !wasHolding && tooLarge) Check(blocked && !Holding(*etat, id));
        if (!passes) Check(ConnFilter_Trouver(*etat, id).has_value());
        break;
      }
      case 1: {
        now += in.Half();
        for (uint32_t i = 0; i < kJoueursMax; ++i) {
          ConnFilter_Joueur& j = etat->joueurs[i];
          if (j.id == 0) continue;
          Check(j.tenu == 0 || j.taille <= kLimite);
          const uint64_t id = j.id;
          switch (ConnFilter_Decider(j, etat->minimumPublie, now)) {
            case ConnFilter_Suite::Accepter:
              Check(j.bloque == 0);
              if (ConnFilter_Liberer(*etat, i)) {
                if (model.held.count(id) != 0) model.released.emplace(id, model.held[id]);
                model.held.erase(id);
              } else {
                Check(etat->joueurs[i].id == id);
              }
              break;
            case ConnFilter_Suite::Refuser:
              ConnFilter_Lier(etat->blocage, kSalon);
              ConnFilter_Ajouter(etat->blocage, id);
              model.held.erase(id);
              std::memset(&j, 0, sizeof j);
              break;
            case ConnFilter_Suite::Pinger:
              ConnFilter_NoterPing(j, now, now);
              model.lastStamp[id] = now;
              break;
            case ConnFilter_Suite::Attendre:
              break;
          }
        }
        break;
      }
      case 2: {
        const uint64_t id = kBase + 1 + in.Byte() % 4;
        const uint8_t which = in.Byte();
        const uint32_t delay = in.Half();
        const uint32_t stamp = which == 0 && model.lastStamp.count(id) ? model.lastStamp[id] : now - which;
        now += delay;
        const auto found = ConnFilter_Trouver(*etat, id);
        const uint32_t before = found ? etat->joueurs[*found].echantillons : 0;
        const std::string bytes(reinterpret_cast<const char*>(&stamp), 4);
        const ConnFilter_Verdict v = ConnFilter_Trier(
            *etat, {id, kTypeReponse, 0, 4, reinterpret_cast<const uint8_t*>(bytes.data())}, {kSalon, true, 0, now});
        Check(v.sort == ConnFilter_Sort::Passe || v.sort == ConnFilter_Sort::Echantillon);
        if (found) {
          const uint32_t after = etat->joueurs[*found].echantillons;
          Check(after == before || after == before + 1);
          Check(after <= kEchantillonsMax);
        }
        break;
      }
      case 3: {
        const std::string text = in.Bytes(in.Byte());
        const std::optional<int64_t> n = ConnFilter_LireCle(std::string(text.c_str()));
        const std::optional<uint32_t> apart = WordApart(text);
        Check(n.has_value() == apart.has_value());
        if (n) {
          Check(ConnFilter_MotFiltre(*n) <= 3);
          Check(ConnFilter_MotFiltre(*n) == *apart);
        }
        break;
      }
      case 4:
        etat->minimumPublie = in.Byte() % 6;
        break;
      case 5: {
        const uint32_t capacity = static_cast<uint32_t>(in.Byte()) * 8;
        const std::optional<uint32_t> ready = ConnFilter_PaquetPret(*etat, capacity);
        if (!ready) break;
        ConnFilter_Paquet& p = etat->paquets[*ready];
        Check(p.taille <= capacity && p.taille <= kLimite);
        const std::string whole(reinterpret_cast<const char*>(p.donnees), p.taille);
        auto waiting = model.released.end();
        for (auto [it, end] = model.released.equal_range(p.expediteur); it != end; ++it)
          if (it->second == whole) waiting = it;
        Check(waiting != model.released.end());
        model.released.erase(waiting);
        p.utilise = 0;
        break;
      }
    }
  }
  return 0;
}
