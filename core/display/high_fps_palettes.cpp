#include "core/display/high_fps_palettes.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A matrix of a palette in world form: its translations with the camera added.
void Monde(const float* matrice, const float* camera, float* sortie) {
  std::memcpy(sortie, matrice, kOctetsMatrice);
  HighFps_DeplacerOs(sortie, camera, 1.0f);
}

uint8_t* Matrice(void* bits, uint32_t k) { return static_cast<uint8_t*>(bits) + k * kOctetsMatrice; }

// Mean over r's used matrices of |dx| + |dy| + |dz| between the world translations.
double Ecart(const EnregistrementPalette& r, const EnregistrementPalette& candidat) {
  double somme = 0.0;
  for (uint32_t k = 0; k < r.utilisees; ++k) {
    for (int ligne = 0; ligne < kLignesOs; ++ligne) {
      const int w = ligne * 4 + kColonneW;
      const double a = static_cast<double>(r.palette[k][w]) + r.camera[ligne];
      const double b = static_cast<double>(candidat.palette[k][w]) + candidat.camera[ligne];
      somme += std::fabs(a - b);
    }
  }
  return somme / r.utilisees;
}

// The host's values go back into the texture and become the bases of every used matrix.
void Replier(EnregistrementPalette* r, void* bits, uint32_t totalAvant) {
  for (uint32_t k = 0; k < r->utilisees; ++k) {
    std::memcpy(Matrice(bits, k), r->palette[k], kOctetsMatrice);
    Monde(r->palette[k], r->camera, r->bases[k]);
    r->stamps[k] = totalAvant;
  }
}

}  // namespace

MagasinPalette* HighFps_MagasinDe(MagasinPalette* magasins, const void* texture) {
  for (uint32_t i = 0; i < kMagasins; ++i) {
    if (magasins[i].texture == texture) return &magasins[i];
  }
  return nullptr;
}

MagasinPalette* HighFps_Magasin(MagasinPalette* magasins, uint32_t* sequence, const void* texture) {
  MagasinPalette* magasin = HighFps_MagasinDe(magasins, texture);
  if (magasin == nullptr) {
    magasin = &magasins[0];
    for (uint32_t i = 1; i < kMagasins; ++i) {
      if (magasins[i].usage < magasin->usage) magasin = &magasins[i];
    }
    magasin->texture = texture;
    magasin->utilisees = 0;
  }
  magasin->usage = ++*sequence;
  return magasin;
}

bool HighFps_ColonnesVerrou(long gauche, long haut, long droite, long bas, uint32_t* premier, uint32_t* fin) {
  if (gauche < 0 || droite <= gauche || droite > static_cast<long>(kTexelsPalette)) return false;
  if (haut != 0 || bas != 1) return false;
  *premier = static_cast<uint32_t>(gauche);
  *fin = static_cast<uint32_t>(droite);
  return true;
}

uint32_t HighFps_Utilisees(const void* avant, const void* apres, uint32_t precedent) {
  const auto* a = static_cast<const uint8_t*>(avant);
  const auto* b = static_cast<const uint8_t*>(apres);
  for (uint32_t k = kMatricesPalette; k-- > 0;) {
    if (std::memcmp(a + k * kOctetsMatrice, b + k * kOctetsMatrice, kOctetsMatrice) != 0) return k + 1;
  }
  return precedent;
}

void HighFps_EnregistrerPalette(EnregistrementPalette* r, const void* bits, uint32_t utilisees, const float* camera,
                                uint32_t totalAvant) {
  std::memcpy(r->palette, bits, kOctetsPalette);
  std::memcpy(r->camera, camera, sizeof r->camera);
  for (uint32_t k = 0; k < kMatricesPalette; ++k) {
    Monde(r->palette[k], camera, r->bases[k]);
    r->stamps[k] = totalAvant;
  }
  r->utilisees = utilisees;
  r->apparie = 0;
}

int32_t HighFps_Partenaire(EnregistrementPalette* precedents, uint32_t nombre, const EnregistrementPalette& r) {
  if (r.utilisees == 0) return -1;
  int32_t meilleur = -1;
  double premier = std::numeric_limits<double>::infinity();
  double second = premier;
  for (uint32_t i = 0; i < nombre; ++i) {
    const EnregistrementPalette& candidat = precedents[i];
    if (candidat.apparie != 0 || candidat.utilisees != r.utilisees) continue;
    const double ecart = Ecart(r, candidat);
    if (ecart < premier) {
      second = premier;
      premier = ecart;
      meilleur = static_cast<int32_t>(i);
    } else if (ecart < second) {
      second = ecart;
    }
  }
  if (meilleur < 0) return -1;
  // Close enough on its own, or clearly closer than any other.
  const bool pris = premier < kProcheSur || (premier < kProcheMax && premier < second / 2.0);
  if (!pris) return -1;
  precedents[meilleur].apparie = 1;
  return meilleur;
}

void HighFps_LisserPalette(EnregistrementPalette* r, const EnregistrementPalette& partenaire, void* bits,
                           uint32_t totalAvant, double fractionPrecedente, CompteursPalette* compteurs) {
  const uint32_t m = r->utilisees;
  // A jump anywhere makes every used matrix's base the host's value, so the bases
  // taken before it are overwritten.
  for (uint32_t k = 0; k < m; ++k) {
    float n[kComposantesOs];
    float q[kComposantesOs];
    Monde(r->palette[k], r->camera, n);
    Monde(partenaire.palette[k], partenaire.camera, q);
    if (HighFps_Saute(n, q, kComposantesOs)) {
      Replier(r, bits, totalAvant);
      ++compteurs->repliees;
      return;
    }
    if (!HighFps_Differents(n, q, kComposantesOs)) {
      std::memcpy(r->bases[k], partenaire.bases[k], kOctetsMatrice);
      r->stamps[k] = partenaire.stamps[k];
    } else {
      // Changed twice within one step: shown as written from here on.
      std::memcpy(r->bases[k], partenaire.stamps[k] == totalAvant ? n : q, kOctetsMatrice);
    }
  }
  CompteursPalette image;
  for (uint32_t k = 0; k < m; ++k) {
    float n[kComposantesOs];
    Monde(r->palette[k], r->camera, n);
    const double t = HighFps_Poids(totalAvant, r->stamps[k], fractionPrecedente);
    if (t >= kPoidsPlein || !HighFps_Differents(r->bases[k], n, kComposantesOs)) continue;
    float o[kComposantesOs];
    const int resultat = HighFps_InterpolerOs(r->bases[k], n, t, o);
    if (resultat < 0) {
      Replier(r, bits, totalAvant);
      ++compteurs->repliees;
      ++compteurs->rotation;
      return;
    }
    if (resultat == 0) HighFps_Lineaire(r->bases[k], n, t, o);
    if (resultat == 1) ++image.rigides;
    HighFps_DeplacerOs(o, r->camera, -1.0f);
    std::memcpy(Matrice(bits, k), o, kOctetsMatrice);
    ++image.lisses;
  }
  compteurs->lisses += image.lisses;
  compteurs->rigides += image.rigides;
}

void HighFps_PaletteEcrite(PalettesImages* images, MagasinPalette* magasin, const void* instantane, void* bits,
                           const float* camera, uint32_t totalAvant, double fractionPrecedente,
                           CompteursPalette* compteurs) {
  if (instantane == nullptr) {
    ++compteurs->sansPartenaire;
    return;
  }
  const uint32_t utilisees = HighFps_Utilisees(instantane, bits, magasin->utilisees);
  if (utilisees == 0 || images->nombre >= kPalettesParImage) {
    ++compteurs->sansPartenaire;
    return;
  }
  magasin->utilisees = utilisees;
  ++compteurs->vues;
  EnregistrementPalette* r = &images->courantes[images->nombre++];
  HighFps_EnregistrerPalette(r, bits, utilisees, camera, totalAvant);
  const int32_t partenaire = HighFps_Partenaire(images->precedentes, images->nombrePrecedentes, *r);
  if (partenaire < 0) {
    ++compteurs->sansPartenaire;
    return;
  }
  HighFps_LisserPalette(r, images->precedentes[partenaire], bits, totalAvant, fractionPrecedente, compteurs);
}

void HighFps_TournerPalettes(PalettesImages* images) {
  EnregistrementPalette* courantes = images->courantes;
  images->courantes = images->precedentes;
  images->precedentes = courantes;
  images->nombrePrecedentes = images->nombre;
  images->nombre = 0;
  for (uint32_t i = 0; i < images->nombrePrecedentes; ++i) images->precedentes[i].apparie = 0;
}
