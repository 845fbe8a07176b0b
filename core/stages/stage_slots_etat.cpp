/*
 * Classifies values already read from the host, so it needs no live process.
 * StageSlots_VerifierTables turns the list and variant digests into a verdict.
 * StageSlots_NiveauxALire tells the caller how many list entries to read, and StageSlots_LireMenu
 * then calls it again to check that list's length before deciding between stock, the 26- or
 * 27-entry state, and someone else's change.
 */
#include "core/stages/stage_slots_etat.h"

#include <algorithm>

namespace {

constexpr uint8_t kNombreStock = 25;
constexpr uint8_t kNombreDangerZone = 26;
constexpr uint8_t kNombreCrimson = 27;
// The other mode's limit is (10 - count) as a byte.
constexpr uint8_t kBaseLimiteA = 10;

// Computed on a byte, so it wraps: 10 - 25 gives 241, 10 - 26 gives 240 and 10 - 27 gives 239.
uint8_t LimiteA(uint8_t nombre) { return static_cast<uint8_t>(kBaseLimiteA - nombre); }

bool LimitesSuivent(const OctetsMenu& o) { return o.limiteB == o.nombre && o.limiteA == LimiteA(o.nombre); }

bool Correspond(std::optional<uint32_t> lue, std::optional<uint32_t> attendue) {
  // If either side is absent, this never matches, so a digest that was never recorded always leads
  // to Inattendues.
  return lue && attendue && *lue == *attendue;
}

}  // namespace

VerdictTables StageSlots_VerifierTables(std::optional<uint32_t> empreinteListe,
                                        std::optional<uint32_t> empreinteVariantes,
                                        const EmpreintesVariantes& attendues) {
  // The list is checked first: a foreign list is unexpected whatever the variant digest says.
  if (!Correspond(empreinteListe, kEmpreinteListeStock)) return VerdictTables::Inattendues;
  if (Correspond(empreinteVariantes, attendues.stock)) return VerdictTables::Stock;
  if (Correspond(empreinteVariantes, attendues.labDestroyed)) return VerdictTables::LabDestroyed;
  return VerdictTables::Inattendues;
}

uint32_t StageSlots_NiveauxALire(const OctetsMenu& octets) {
  if (octets.nombre != kNombreDangerZone && octets.nombre != kNombreCrimson) return 0;
  return LimitesSuivent(octets) ? octets.nombre : 0;
}

LectureMenu StageSlots_LireMenu(const OctetsMenu& octets, uint32_t listeHote,
                                std::optional<std::span<const uint32_t>> liste,
                                std::span<const uint32_t, kNiveauxStock> listeStock) {
  // Stock needs the three bytes at 25 and the pointer still at the host's own list, with no list
  // read.
  if (octets.nombre == kNombreStock && LimitesSuivent(octets) && octets.liste == listeHote)
    return {EtatMenu::Stock, kNombreStock, 0};
  const uint32_t attendus = StageSlots_NiveauxALire(octets);
  // A default LectureMenu is DejaModifie with 0 found.
  if (attendus == 0 || !liste || liste->size() != attendus) return {};
  // The size check above guarantees 25 numbers to compare, and the tail holds 43, then 44 for 27.
  if (!std::equal(listeStock.begin(), listeStock.end(), liste->begin())) return {};
  const uint32_t ajoutes[] = {kDangerZone, kCrimson};
  if (!std::equal(liste->begin() + kNiveauxStock, liste->end(), ajoutes)) return {};
  return {EtatMenu::Adopte, octets.nombre, octets.liste};
}
