// The stage slots' reading of the stage select (stock, Tarn-Maps' state, or someone
// else's) over arbitrary bytes, checked against a reading written here from the rules:
//   stock: 25 entries, limits 25 and 0xF1, the host's own list;
//   Tarn-Maps: 26 or 27 entries, limit B equal, limit A (10 - count) as a byte, and a
//   readable list of exactly that many numbers: the stock 25, then 43 (and 44 for 27);
//   anything else is someone else's change, found count 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stages/stage_slots_etat.h"

namespace {

constexpr uint32_t kStock[25] = {74, 39, 41, 34, 37, 36, 33, 1,  19, 24, 15, 8, 13,
                                 20, 11, 3,  10, 22, 6,  30, 29, 26, 38, 35, 27};
constexpr uint32_t kHote = 0x10107F0;
constexpr uint32_t kAutre = 0x2300100;

struct Attendu {
  EtatMenu etat;
  uint8_t trouves;
  uint32_t adoptee;
};

Attendu Oracle(uint8_t n, uint8_t b, uint8_t a, uint32_t adresse, const std::vector<uint32_t>* liste) {
  if (n == 25 && b == 25 && a == 0xF1 && adresse == kHote) return {EtatMenu::Stock, 25, 0};
  const bool dnz = n == 26 && b == 26 && a == 0xF0;
  const bool crimson = n == 27 && b == 27 && a == 0xEF;
  if (!(dnz || crimson) || liste == nullptr || liste->size() != n) return {EtatMenu::DejaModifie, 0, 0};
  for (int i = 0; i < 25; ++i)
    if ((*liste)[i] != kStock[i]) return {EtatMenu::DejaModifie, 0, 0};
  if ((*liste)[25] != 43) return {EtatMenu::DejaModifie, 0, 0};
  if (crimson && (*liste)[26] != 44) return {EtatMenu::DejaModifie, 0, 0};
  return {EtatMenu::Adopte, n, adresse};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint8_t n = data[0], b = data[1], a = data[2], drapeaux = data[3], choix = data[4], valeur = data[5];
  const uint32_t adresse = (drapeaux & 1) != 0 ? kHote : kAutre;
  std::vector<uint32_t> mots;
  if ((drapeaux & 4) != 0) mots.assign(kStock, kStock + 25);
  for (size_t at = 6; at + 4 <= size && mots.size() < 64; at += 4) {
    uint32_t mot;
    std::memcpy(&mot, data + at, 4);
    mots.push_back(mot);
  }
  if (choix < mots.size()) mots[choix] = valeur;
  // The module reads exactly as many numbers as it asks for, when the bytes let it.
  const OctetsMenu octets{n, b, a, adresse};
  const uint32_t aLire = StageSlots_NiveauxALire(octets);
  const bool lisible = (drapeaux & 2) != 0 && aLire != 0 && mots.size() >= aLire;
  std::vector<uint32_t> lue;
  if (lisible) lue.assign(mots.begin(), mots.begin() + aLire);
  std::optional<std::span<const uint32_t>> vue;
  if (lisible) vue = std::span<const uint32_t>(lue);
  const LectureMenu lecture = StageSlots_LireMenu(octets, kHote, vue, std::span<const uint32_t, 25>(kStock));
  const Attendu attendu = Oracle(n, b, a, adresse, lisible ? &lue : nullptr);
  if (lecture.etat != attendu.etat || lecture.trouves != attendu.trouves || lecture.listeAdoptee != attendu.adoptee)
    std::abort();
  return 0;
}
