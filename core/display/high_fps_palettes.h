// HighFps' smoothing of the bone palettes the host writes into one-row float textures:
// plain functions over palette buffers, without a device. A palette written in this
// image is matched with one of the previous image's by where its bones stand, and its
// changed matrices are drawn at a weight between their value at the previous step and
// the one the host just wrote. What the host wrote is kept aside and handed back at its
// next lock of the texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/display/high_fps_lissage.h"

// A palette: 256 matrices of three float4 texels, one row of 768 texels.
inline constexpr uint32_t kMatricesPalette = 256;
inline constexpr uint32_t kTexelsPalette = kMatricesPalette * kLignesOs;  // 768
inline constexpr size_t kOctetsTexel = 4 * sizeof(float);
inline constexpr size_t kOctetsMatrice = kComposantesOs * sizeof(float);  // 48
inline constexpr size_t kOctetsPalette = kMatricesPalette * kOctetsMatrice;  // 12,288
using Palette = float[kMatricesPalette][kComposantesOs];

// One palette written in an image, kept until the image after the next.
inline constexpr uint32_t kPalettesParImage = 64;
struct EnregistrementPalette {
  Palette palette;  // as the host wrote it
  Palette bases;    // world form
  float camera[3];
  uint32_t stamps[kMatricesPalette];
  uint32_t utilisees;
  uint32_t apparie;  // taken as a partner in the next image
};

// What the host last wrote into a texture, handed back at its next whole lock; the
// store used longest ago is taken for a new texture.
inline constexpr uint32_t kMagasins = 64;
struct MagasinPalette {
  const void* texture;
  uint32_t usage;
  uint32_t utilisees;
  Palette palette;
};
// The store of `texture`, or the one with the lowest use stamp (lowest index first) made
// over to it with no used matrix. Its use stamp becomes the next of `sequence`.
MagasinPalette* HighFps_Magasin(MagasinPalette* magasins, uint32_t* sequence, const void* texture);
// The store of `texture`, or null.
MagasinPalette* HighFps_MagasinDe(MagasinPalette* magasins, const void* texture);

// The columns [premier, fin) of the palette row that a lock's rectangle covers; false
// when the rectangle does not lie within the row.
bool HighFps_ColonnesVerrou(long gauche, long haut, long droite, long bas, uint32_t* premier, uint32_t* fin);

// One plus the highest matrix whose 48 bytes differ between the palette before the host
// wrote and after; `precedent` when none does.
uint32_t HighFps_Utilisees(const void* avant, const void* apres, uint32_t precedent);

// A new record of the palette `bits` with `camera` (0, 0, 0 without camera state): its
// bases are the world form of the host's values, every stamp `totalAvant`.
void HighFps_EnregistrerPalette(EnregistrementPalette* r, const void* bits, uint32_t utilisees, const float* camera,
                                uint32_t totalAvant);

// The partner of `r` among the previous image's records: unmatched, with the same used
// count and the closest bones (mean over the used matrices of |dx| + |dy| + |dz| between
// world translations), taken below 0.25, or below 1.5 and below half the second closest.
// It is marked matched; -1 when none is taken.
inline constexpr double kProcheSur = 0.25;
inline constexpr double kProcheMax = 1.5;
int32_t HighFps_Partenaire(EnregistrementPalette* precedents, uint32_t nombre, const EnregistrementPalette& r);

struct CompteursPalette {
  uint32_t vues = 0;
  uint32_t sansPartenaire = 0;
  uint32_t repliees = 0;
  uint32_t rotation = 0;
  uint32_t lisses = 0;
  uint32_t rigides = 0;
};
// Takes the partner's bases, then writes the blended matrices into `bits` (the host's
// palette in the texture); a jump or a refused rotation leaves or puts back the host's
// values there and makes them the new bases.
void HighFps_LisserPalette(EnregistrementPalette* r, const EnregistrementPalette& partenaire, void* bits,
                           uint32_t totalAvant, double fractionPrecedente, CompteursPalette* compteurs);

// The palette records of this image and of the previous one.
struct PalettesImages {
  EnregistrementPalette* courantes;
  uint32_t nombre;
  EnregistrementPalette* precedentes;
  uint32_t nombrePrecedentes;
};
// A whole palette the host just wrote into `bits` (already kept in `magasin`), with the
// palette as it was locked (`instantane`, null when none was taken): its used count, its
// record in this image, its partner and the blend written into `bits`.
void HighFps_PaletteEcrite(PalettesImages* images, MagasinPalette* magasin, const void* instantane, void* bits,
                           const float* camera, uint32_t totalAvant, double fractionPrecedente,
                           CompteursPalette* compteurs);
// At the end of an image its records become the previous image's, all free to be matched.
void HighFps_TournerPalettes(PalettesImages* images);
