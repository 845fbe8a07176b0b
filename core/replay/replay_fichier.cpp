#include "core/replay/replay_fichier.h"

#include <cstring>

namespace {

// Format notes (the host's replay file, as far as the list reads it):
// - the file is one LZSS stream without a header of its own: a 4096-byte ring filled with
//   0 and written from 0xFEE; each flag byte gives 8 steps, lowest bit first; a set bit
//   copies one literal byte, a clear bit reads a pair b1 b2 naming ring position
//   b1 | (b2 & 0xF0) << 4 and length (b2 & 0x0F) + 3;
// - a flag byte counts only while another byte follows it, a pair only when both bytes
//   are there: a stream cut anywhere ends cleanly at the last whole step;
// - the decoded header starts with "IBPR" and its fields end at byte 440;
// - the mode is not in the header: the host names ranked, versus and lobby replays
//   with two digits at positions 5 and 6 of the file name.
constexpr size_t kAnneau = 4096;
constexpr size_t kMasqueAnneau = kAnneau - 1;
constexpr size_t kDebutAnneau = 0xFEE;
constexpr uint8_t kBitsParDrapeau = 8;
constexpr uint8_t kLongueurMin = 3;
constexpr uint8_t kMasqueLongueur = 0x0F;
constexpr unsigned kMasquePositionHaute = 0xF0;
constexpr unsigned kDecalagePositionHaute = 4;

constexpr uint8_t kMagie[4] = {'I', 'B', 'P', 'R'};
constexpr size_t kDuree = 12;
constexpr size_t kNiveau = 64;
constexpr size_t kPersonnage1 = 78;
constexpr size_t kPersonnage2 = 110;
constexpr size_t kJoueur1 = 208;
constexpr size_t kJoueur2 = 248;
constexpr size_t kHeure = 424;

constexpr size_t kCaractereMode1 = 5;
constexpr size_t kCaractereMode2 = 6;
constexpr int kBaseMode = 10;
constexpr int kMasqueVersus = ~3;

// Recording length in host frames: 60 a second.
constexpr uint32_t kImagesParMinute = 3600;
constexpr uint32_t kImagesParSeconde = 60;
constexpr uint32_t kSecondesParMinute = 60;

// Appends characters to a fixed field and always leaves it NUL-terminated.
class Texte {
 public:
  Texte(CaractereReplay* champ, size_t place) : champ_(champ), place_(place) { champ_[0] = 0; }

  Texte& Caractere(CaractereReplay c) {
    if (longueur_ + 1 < place_) {
      champ_[longueur_++] = c;
      champ_[longueur_] = 0;
    }
    return *this;
  }

  Texte& Mot(const CaractereReplay* mot) {
    while (*mot != 0) Caractere(*mot++);
    return *this;
  }

  // value in base, at least `chiffres` digits.
  Texte& Nombre(uint32_t valeur, unsigned chiffres, uint32_t base = 10) {
    CaractereReplay tampon[10];
    unsigned n = 0;
    do {
      const uint32_t chiffre = valeur % base;
      tampon[n++] = static_cast<CaractereReplay>(chiffre < 10 ? '0' + chiffre : 'a' + chiffre - 10);
      valeur /= base;
    } while (valeur != 0);
    for (unsigned i = n; i < chiffres; ++i) Caractere('0');
    while (n > 0) Caractere(tampon[--n]);
    return *this;
  }

 private:
  CaractereReplay* champ_;
  size_t place_;
  size_t longueur_ = 0;
};

uint32_t U32(const uint8_t* octets) {
  return static_cast<uint32_t>(octets[0]) | static_cast<uint32_t>(octets[1]) << 8 |
         static_cast<uint32_t>(octets[2]) << 16 | static_cast<uint32_t>(octets[3]) << 24;
}

uint64_t U64(const uint8_t* octets) { return U32(octets) | static_cast<uint64_t>(U32(octets + 4)) << 32; }

uint16_t U16(const uint8_t* octets) { return static_cast<uint16_t>(octets[0] | octets[1] << 8); }

HeureReplay Heure(const uint8_t* octets) {
  return {U16(octets),      U16(octets + 2),  U16(octets + 4),  U16(octets + 6),
          U16(octets + 8),  U16(octets + 10), U16(octets + 12), U16(octets + 14)};
}

bool NomTermine(const uint8_t* nomHote) { return std::memchr(nomHote, 0, kNomHoteOctets) != nullptr; }

}  // namespace

size_t ReplayMenu_Decompresser(const uint8_t* entree, size_t taille, uint8_t* sortie, size_t capacite) {
  uint8_t anneau[kAnneau] = {};
  size_t ecriture = kDebutAnneau;
  size_t lu = 0;
  size_t sorti = 0;
  const auto emettre = [&](uint8_t octet) {
    sortie[sorti++] = octet;
    anneau[ecriture] = octet;
    ecriture = (ecriture + 1) & kMasqueAnneau;
  };
  while (sorti < capacite && lu + 1 < taille) {
    const uint8_t drapeaux = entree[lu++];
    for (uint8_t bit = 0; bit < kBitsParDrapeau && sorti < capacite; ++bit) {
      if ((drapeaux >> bit) & 1) {
        if (lu >= taille) return sorti;
        emettre(entree[lu++]);
        continue;
      }
      if (lu + 1 >= taille) return sorti;
      const uint8_t b1 = entree[lu++];
      const uint8_t b2 = entree[lu++];
      const size_t position = b1 | (b2 & kMasquePositionHaute) << kDecalagePositionHaute;
      const size_t longueur = (b2 & kMasqueLongueur) + kLongueurMin;
      for (size_t k = 0; k < longueur && sorti < capacite; ++k) emettre(anneau[(position + k) & kMasqueAnneau]);
    }
  }
  return sorti;
}

int ReplayMenu_CodeMode(const uint8_t* nomHote) {
  const auto c5 = static_cast<signed char>(nomHote[kCaractereMode1]);
  const auto c6 = static_cast<signed char>(nomHote[kCaractereMode2]);
  return kBaseMode * c5 + c6;
}

const CaractereReplay* ReplayMenu_TexteMode(int code) {
  if (code == kCodeClasse) return REPLAY_TEXTE("RANKED MATCH");
  if (code > kCodeClasse) return REPLAY_TEXTE("LOBBY MATCH");
  if ((code & kMasqueVersus) == kCodeVersus) return REPLAY_TEXTE("VERSUS");
  return REPLAY_TEXTE("REPLAY");
}

bool ReplayMenu_LireFichier(const uint8_t* nomHote, const uint8_t* fichier, size_t taille, ReplayEntry* entree,
                            HeureReplay* utc) {
  if (!NomTermine(nomHote)) return false;
  uint8_t entete[kEnteteDecode];
  const size_t decodes = ReplayMenu_Decompresser(fichier, taille, entete, sizeof entete);
  if (decodes < kEnteteMin || std::memcmp(entete, kMagie, sizeof kMagie) != 0) return false;

  const uint32_t duree = U32(entete + kDuree);
  entree->stage = entete[kNiveau];
  entree->char1 = entete[kPersonnage1];
  entree->char2 = entete[kPersonnage2];
  entree->player1Id = U64(entete + kJoueur1);
  entree->player2Id = U64(entete + kJoueur2);
  Texte(entree->modeText, kTexteMode).Mot(ReplayMenu_TexteMode(ReplayMenu_CodeMode(nomHote)));
  Texte(entree->lengthText, kTexteDuree)
      .Nombre(duree / kImagesParMinute, 2)
      .Caractere(':')
      .Nombre(duree / kImagesParSeconde % kSecondesParMinute, 2);
  *utc = Heure(entete + kHeure);
  entree->valid = 1;
  return true;
}

void ReplayMenu_TexteDate(const HeureReplay& heure, CaractereReplay (&texte)[kTexteDate]) {
  Texte(texte, kTexteDate)
      .Nombre(heure.jour, 2)
      .Caractere('/')
      .Nombre(heure.mois, 2)
      .Caractere('/')
      .Nombre(heure.annee, 4)
      .Mot(REPLAY_TEXTE("  "))
      .Nombre(heure.heure, 2)
      .Caractere(':')
      .Nombre(heure.minute, 2);
}

void ReplayMenu_TexteId(uint8_t id, CaractereReplay (&texte)[4]) {
  constexpr uint32_t kHexadecimal = 16;
  Texte(texte, sizeof texte / sizeof texte[0]).Caractere('#').Nombre(id, 2, kHexadecimal);
}
