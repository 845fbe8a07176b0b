#include "core/stages/stage_slots_fonds_regles.h"

namespace {

constexpr uint8_t kNoirMax = 23;
constexpr uint32_t kPasEchantillon = 4;
constexpr double kRapportLargeur = 16.0;
constexpr double kRapportHauteur = 9.0;
constexpr uint32_t kAucunNiveau = 255;

bool Noir(const uint8_t* p) { return p[0] <= kNoirMax && p[1] <= kNoirMax && p[2] <= kNoirMax; }

const uint8_t* Pixel(const uint8_t* pixels, uint32_t largeur, uint32_t x, uint32_t y) {
  return pixels + (size_t{y} * largeur + x) * 4;
}

bool ColonneNoire(const uint8_t* pixels, uint32_t largeur, uint32_t hauteur, uint32_t x) {
  for (uint32_t y = 0; y < hauteur; y += kPasEchantillon)
    if (!Noir(Pixel(pixels, largeur, x, y))) return false;
  return true;
}

bool RangeeNoire(const uint8_t* pixels, uint32_t largeur, uint32_t y) {
  for (uint32_t x = 0; x < largeur; x += kPasEchantillon)
    if (!Noir(Pixel(pixels, largeur, x, y))) return false;
  return true;
}

// Older by the tick's distance, so that the tick's wrap leaves the order intact.
bool PlusAncien(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

bool StageSlots_TailleFondAdmise(uint32_t largeur, uint32_t hauteur) {
  return largeur >= kFondLargeurMin && largeur <= kFondCoteMax && hauteur >= kFondHauteurMin &&
         hauteur <= kFondCoteMax;
}

RectangleFond StageSlots_CouperBords(uint32_t largeur, uint32_t hauteur, const uint8_t* pixels) {
  RectangleFond r{0, 0, largeur, hauteur};
  // A cut is made only when what stays is still above half the side.
  while (r.largeur - 1 > largeur / 2 && ColonneNoire(pixels, largeur, hauteur, r.x)) {
    ++r.x;
    --r.largeur;
  }
  while (r.largeur - 1 > largeur / 2 && ColonneNoire(pixels, largeur, hauteur, r.x + r.largeur - 1)) --r.largeur;
  while (r.hauteur - 1 > hauteur / 2 && RangeeNoire(pixels, largeur, r.y)) {
    ++r.y;
    --r.hauteur;
  }
  while (r.hauteur - 1 > hauteur / 2 && RangeeNoire(pixels, largeur, r.y + r.hauteur - 1)) --r.hauteur;
  return r;
}

RectangleFond StageSlots_Recadrer169(const RectangleFond& reste) {
  RectangleFond r = reste;
  if (static_cast<double>(reste.largeur) / reste.hauteur > kRapportLargeur / kRapportHauteur) {
    r.largeur = static_cast<uint32_t>(reste.hauteur * kRapportLargeur / kRapportHauteur);
    r.x = reste.x + (reste.largeur - r.largeur) / 2;
  } else {
    r.hauteur = static_cast<uint32_t>(reste.largeur * kRapportHauteur / kRapportLargeur);
    r.y = reste.y + (reste.hauteur - r.hauteur) / 2;
  }
  return r;
}

bool StageSlots_EstFondMenu(uint32_t type, uint32_t format, uint32_t pool, uint32_t largeur, uint32_t hauteur) {
  return type == kTypeTexture && format == kFormatL8 && pool == kPoolManaged && largeur == kFondLargeur &&
         hauteur == kFondHauteur;
}

bool StageSlots_MenuRecent(uint32_t bgStage, uint32_t maintenant, uint32_t derniereMiseAJour) {
  return bgStage != kAucunNiveau && maintenant - derniereMiseAJour <= kDelaiMenuMs;
}

int StageSlots_IndexDuNiveau(uint32_t bgStage, const int8_t* fonds, uint32_t niveaux) {
  if (bgStage >= niveaux) return -1;
  return fonds[bgStage] >= 0 ? fonds[bgStage] : -1;
}

int StageSlots_ChoisirEmplacement(const UsageFond (&e)[kEmplacementsFond]) {
  if (!e[2].occupe) return 2;
  int candidat = 0;
  if (!e[1].occupe)
    candidat = 1;
  else if (!e[0].occupe)
    candidat = 0;
  else
    candidat = PlusAncien(e[1].derniereUtilisation, e[0].derniereUtilisation) ? 1 : 0;
  if (!e[candidat].occupe) return candidat;
  return PlusAncien(e[2].derniereUtilisation, e[candidat].derniereUtilisation) ? 2 : candidat;
}

void StageSlots_PublierFond(RemiseFonds& remise, FondDecode* fond, LibererFond liberer) {
  // The index first: the drawing side resets it only after it took this very picture.
  remise.indexPublie.store(fond->index);
  FondDecode* ancien = remise.publie.exchange(fond);
  if (ancien != nullptr) liberer(ancien);
}

FondDecode* StageSlots_PrendreFond(RemiseFonds& remise, int32_t index, LibererFond liberer) {
  if (remise.indexPublie.load() != index) return nullptr;
  FondDecode* pris = remise.publie.exchange(nullptr);
  if (pris == nullptr) return nullptr;
  if (pris->index == index) {
    // Only this index is withdrawn: one the decoder published since stays announced.
    int32_t attendu = index;
    remise.indexPublie.compare_exchange_strong(attendu, -1);
    return pris;
  }
  // Published for another index meanwhile: left for its own request, unless a newer
  // picture took its place, which makes this one nobody's but ours to free.
  FondDecode* vide = nullptr;
  if (!remise.publie.compare_exchange_strong(vide, pris)) liberer(pris);
  return nullptr;
}
