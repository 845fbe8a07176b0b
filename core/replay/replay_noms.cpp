#include "core/replay/replay_noms.h"

#include "core/display/saisie_ligne.h"

#ifdef VESK_TEST_SEAMS
#include <atomic>
#endif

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

#ifdef VESK_TEST_SEAMS
std::atomic<const CaractereReplay* const*> g_personnagesTests{nullptr};
std::atomic<const CaractereReplay* const*> g_niveauxTests{nullptr};
#endif

// The recorded names; the test build may stand in its own.
const CaractereReplay* const* NomsPersonnages() {
#ifdef VESK_TEST_SEAMS
  if (const CaractereReplay* const* noms = g_personnagesTests.load()) return noms;
#endif
  return kNomsPersonnages;
}

const CaractereReplay* const* NomsNiveaux() {
#ifdef VESK_TEST_SEAMS
  if (const CaractereReplay* const* noms = g_niveauxTests.load()) return noms;
#endif
  return kNomsNiveaux;
}

constexpr CaractereReplay kRemplacement = '_';
constexpr CaractereReplay kPremierImprimable = 0x20;
constexpr CaractereReplay kInterdits[] = REPLAY_TEXTE("\\/:*?\"<>|");
// What would take a host file name out of its folder: separators and a drive's colon.
constexpr CaractereReplay kHorsDossier[] = REPLAY_TEXTE("\\/:");
constexpr CaractereReplay kPoint = '.';
constexpr CaractereReplay kBlanc = ' ';
// Names Windows opens as a device, in any case, alone or before an extension: the
// three-letter ones, and the ports (COM, LPT) with a digit 1-9 or a superscript 1-3.
constexpr const CaractereReplay* kAppareils[] = {REPLAY_TEXTE("CON"), REPLAY_TEXTE("PRN"), REPLAY_TEXTE("AUX"),
                                                 REPLAY_TEXTE("NUL")};
constexpr const CaractereReplay* kPorts[] = {REPLAY_TEXTE("COM"), REPLAY_TEXTE("LPT")};
constexpr size_t kLettresAppareil = 3;
constexpr CaractereReplay kNumerosPort[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xB9, 0xB2, 0xB3, 0};
constexpr CaractereReplay kEcartCasse = 'a' - 'A';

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

CaractereReplay Majuscule(CaractereReplay c) {
  return c >= 'a' && c <= 'z' ? static_cast<CaractereReplay>(c - kEcartCasse) : c;
}

// The first three characters of `nom` are `lettres`, in any case.
bool LettresAppareil(const CaractereReplay* nom, size_t longueur, const CaractereReplay* lettres) {
  if (longueur < kLettresAppareil) return false;
  for (size_t i = 0; i < kLettresAppareil; ++i) {
    if (Majuscule(nom[i]) != lettres[i]) return false;
  }
  return true;
}

bool NumeroPort(CaractereReplay c) {
  for (const CaractereReplay* p = kNumerosPort; *p != 0; ++p) {
    if (*p == c) return true;
  }
  return false;
}

// The name up to its first dot, its trailing blanks dropped, is a device's.
bool Appareil(const CaractereReplay* nom) {
  size_t longueur = 0;
  while (nom[longueur] != 0 && nom[longueur] != kPoint) ++longueur;
  while (longueur > 0 && nom[longueur - 1] == kBlanc) --longueur;
  if (longueur == kLettresAppareil) {
    for (const CaractereReplay* appareil : kAppareils) {
      if (LettresAppareil(nom, longueur, appareil)) return true;
    }
  }
  if (longueur == kLettresAppareil + 1 && NumeroPort(nom[kLettresAppareil])) {
    for (const CaractereReplay* port : kPorts) {
      if (LettresAppareil(nom, longueur, port)) return true;
    }
  }
  return false;
}

}  // namespace

const CaractereReplay* ReplayMenu_NomPersonnage(uint32_t id) { return Nom(NomsPersonnages(), kPersonnages, id); }

const CaractereReplay* ReplayMenu_NomNiveau(uint32_t id) { return Nom(NomsNiveaux(), kNiveaux, id); }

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
  size_t longueur = 0;
  for (; nom[longueur] != 0; ++longueur) {
    const CaractereReplay c = nom[longueur];
    for (const CaractereReplay* h = kHorsDossier; *h != 0; ++h) {
      if (c == *h) return c;
    }
    pointsEtBlancs = pointsEtBlancs && (c == kPoint || c == kBlanc);
  }
  if (pointsEtBlancs) return kPoint;
  const CaractereReplay dernier = nom[longueur - 1];
  if (dernier == kPoint || dernier == kBlanc) return dernier;
  return Appareil(nom) ? nom[0] : 0;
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

#ifdef VESK_TEST_SEAMS
void ReplayMenu_NomsPourTests(const CaractereReplay* const* personnages, const CaractereReplay* const* niveaux) {
  g_personnagesTests.store(personnages);
  g_niveauxTests.store(niveaux);
}
#endif
