/*
 * Edits a UTF-16 line kept in the caller's buffer with its length, so that a surrogate pair enters
 * and leaves only whole. Ajouter drops a stranded high half before any other unit and reserves two
 * slots for a high half. Effacer takes a trailing pair together. Each accepted edit writes the
 * terminator again.
 */
#include "core/display/saisie_ligne.h"

namespace {

constexpr char16_t kBlanc = 0x20;
constexpr char16_t kSupprimer = 0x7F;

constexpr char16_t kHauteMin = 0xD800;
constexpr char16_t kHauteMax = 0xDBFF;
constexpr char16_t kBasseMin = 0xDC00;
constexpr char16_t kBasseMax = 0xDFFF;

bool Haute(char16_t u) { return u >= kHauteMin && u <= kHauteMax; }
bool Basse(char16_t u) { return u >= kBasseMin && u <= kBasseMax; }

}  // namespace

bool Saisie_Ajouter(char16_t* texte, size_t& longueur, size_t max, char16_t unite) {
  if (unite < kBlanc || unite == kSupprimer) return false;
  const bool moitieEnAttente = longueur > 0 && Haute(texte[longueur - 1]);
  if (Basse(unite)) {
    // A low half needs no room check of its own: it is taken only right after a high half, which
    // already reserved its slot.
    if (!moitieEnAttente) return false;
  } else {
    // A high half left alone by the unit before goes: it would be shown and sent as garbage.
    if (moitieEnAttente) texte[--longueur] = 0;
    const size_t place = Haute(unite) ? 2 : 1;
    // With max 4 and longueur 3, a high half needs 5 slots and is refused, so no lone half is
    // stored, while a plain unit still fits.
    if (longueur + place > max) return false;
  }
  texte[longueur++] = unite;
  texte[longueur] = 0;
  return true;
}

bool Saisie_Effacer(char16_t* texte, size_t& longueur) {
  if (longueur == 0) return false;
  const bool paire = longueur >= 2 && Basse(texte[longueur - 1]) && Haute(texte[longueur - 2]);
  longueur -= paire ? 2 : 1;
  texte[longueur] = 0;
  return true;
}

bool Saisie_MoitieHaute(char16_t unite) { return Haute(unite); }

bool Saisie_MoitieBasse(char16_t unite) { return Basse(unite); }
