#include "core/replay/replay_noms.h"

#include "core/display/saisie_ligne.h"

namespace {

// `ReplayNameTables`: the host's display names by id. The names are the host's own data
// and only the real game can give them: until they are recorded, a slot the host fills
// holds an empty name (kNonReleve) and an unused slot none, and both read as "no name",
// so that characters and their archive folders go by "#%02x" and stages by the host's
// own stage name. Archived replays are found again only under the folder names they were
// filed under: a recorded name must not change afterwards.
constexpr const CaractereReplay* kNonReleve = REPLAY_TEXTE("");

// The host names characters 0-16, 19-21, 24, 29-33 and 39-48.
constexpr const CaractereReplay* kNomsPersonnages[kPersonnages] = {
    kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve,  // 0-6
    kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve,  // 7-13
    kNonReleve, kNonReleve, kNonReleve, nullptr,    nullptr,    kNonReleve, kNonReleve,  // 14-20
    kNonReleve, nullptr,    nullptr,    kNonReleve, nullptr,    nullptr,    nullptr,     // 21-27
    nullptr,    kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve, nullptr,     // 28-34
    nullptr,    nullptr,    nullptr,    nullptr,    kNonReleve, kNonReleve, kNonReleve,  // 35-41
    kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve, kNonReleve,  // 42-48
};

// 45 of the 75 stage slots hold a name (39 different ones); which slots is the host's
// data as well, so none is marked until the names are recorded.
constexpr const CaractereReplay* kNomsNiveaux[kNiveaux] = {};

constexpr CaractereReplay kRemplacement = '_';
constexpr CaractereReplay kPremierImprimable = 0x20;
constexpr CaractereReplay kInterdits[] = REPLAY_TEXTE("\\/:*?\"<>|");
// What would take a host file name out of its folder: separators and a drive's colon.
constexpr CaractereReplay kHorsDossier[] = REPLAY_TEXTE("\\/:");
constexpr CaractereReplay kPoint = '.';
constexpr CaractereReplay kBlanc = ' ';

const CaractereReplay* Nom(const CaractereReplay* const* table, size_t taille, uint32_t id) {
  if (id >= taille || table[id] == nullptr || table[id][0] == 0) return nullptr;
  return table[id];
}

bool Interdit(CaractereReplay c) {
  if (c < kPremierImprimable) return true;
  for (const CaractereReplay* p = kInterdits; *p != 0; ++p) {
    if (*p == c) return true;
  }
  return false;
}

}  // namespace

const CaractereReplay* ReplayMenu_NomPersonnage(uint32_t id) { return Nom(kNomsPersonnages, kPersonnages, id); }

const CaractereReplay* ReplayMenu_NomNiveau(uint32_t id) { return Nom(kNomsNiveaux, kNiveaux, id); }

bool ReplayMenu_EmplacementPersonnage(uint32_t id) { return id < kPersonnages && kNomsPersonnages[id] != nullptr; }

void ReplayMenu_NomSur(const CaractereReplay* texte, size_t place, CaractereReplay* sortie) {
  if (place == 0) return;
  size_t n = 0;
  for (; n + 1 < place && texte[n] != 0; ++n) sortie[n] = Interdit(texte[n]) ? kRemplacement : texte[n];
  // A pair that does not fit whole goes out whole: half of it is no file name character.
  if (n > 0 && Saisie_MoitieHaute(static_cast<char16_t>(sortie[n - 1]))) --n;
  while (n > 0 && (sortie[n - 1] == ' ' || sortie[n - 1] == '.')) --n;
  sortie[n] = 0;
  if (n != 0) return;
  const CaractereReplay* inconnu = REPLAY_TEXTE("Unknown");
  for (; n + 1 < place && inconnu[n] != 0; ++n) sortie[n] = inconnu[n];
  sortie[n] = 0;
}

CaractereReplay ReplayMenu_RefusNomHote(const CaractereReplay* nom) {
  bool pointsEtBlancs = true;
  for (const CaractereReplay* p = nom; *p != 0; ++p) {
    for (const CaractereReplay* h = kHorsDossier; *h != 0; ++h) {
      if (*p == *h) return *p;
    }
    pointsEtBlancs = pointsEtBlancs && (*p == kPoint || *p == kBlanc);
  }
  return pointsEtBlancs ? kPoint : 0;
}

void ReplayMenu_DossierPerso(uint8_t id, CaractereReplay (&dossier)[kDossierPerso]) {
  CaractereReplay texteId[4];
  const CaractereReplay* nom = ReplayMenu_NomPersonnage(id);
  if (nom == nullptr) {
    ReplayMenu_TexteId(id, texteId);
    nom = texteId;
  }
  ReplayMenu_NomSur(nom, kDossierPerso, dossier);
}
