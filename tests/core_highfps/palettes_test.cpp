// HighFps' palette smoothing on palette buffers: which palette of the previous image is
// taken as the partner, the used count, the blend, the fold-backs and the stores, with
// the values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/display/high_fps_palettes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kTolerance = 1e-5f;

// A palette: matrix k an identity at (x + k, y, z).
struct Bits {
  Palette m;
};

std::unique_ptr<Bits> Poses(float x, float y = 0, float z = 0) {
  auto b = std::make_unique<Bits>();
  std::memset(b->m, 0, sizeof b->m);
  for (uint32_t k = 0; k < kMatricesPalette; ++k) {
    float* os = b->m[k];
    os[0] = os[5] = os[10] = 1.0f;
    os[3] = x + static_cast<float>(k);
    os[7] = y;
    os[11] = z;
  }
  return b;
}

void TournerZ(float* os, double degres) {
  const double a = degres * kPi / 180.0;
  os[0] = static_cast<float>(std::cos(a));
  os[1] = static_cast<float>(-std::sin(a));
  os[4] = static_cast<float>(std::sin(a));
  os[5] = static_cast<float>(std::cos(a));
}

constexpr float kSansCamera[3] = {0, 0, 0};

std::vector<EnregistrementPalette> Enregistrements(size_t n) { return std::vector<EnregistrementPalette>(n); }

// ---- The partner ----

struct LignePartenaire {
  float ecart;   // the closest candidate's mean distance
  float second;  // the other candidate's, or < 0 for none
  bool pris;
};

TEST(HighFpsPartenaire, TakenWhenCloseOrClearlyCloserThanTheSecond) {
  const LignePartenaire lignes[] = {
      {0.24f, 0.5f, true},  {0.26f, 0.5f, false}, {1.0f, 2.5f, true}, {1.0f, 1.9f, false},
      {1.49f, -1, true},    {1.5f, -1, false},     {0.0f, 0.0f, true}, {0.3f, 0.3f, false},
  };
  constexpr uint32_t kUtilisees = 4;
  for (const LignePartenaire& ligne : lignes) {
    std::vector<EnregistrementPalette> avant = Enregistrements(3);
    // Index 0 only differs by its used count; 1 the closest; 2 the second.
    HighFps_EnregistrerPalette(&avant[0], Poses(10)->m, kUtilisees + 1, kSansCamera, 1);
    HighFps_EnregistrerPalette(&avant[1], Poses(10 + ligne.ecart)->m, kUtilisees, kSansCamera, 1);
    HighFps_EnregistrerPalette(&avant[2], Poses(10 - ligne.second)->m, kUtilisees, kSansCamera, 1);
    const uint32_t nombre = ligne.second < 0 ? 2 : 3;
    std::vector<EnregistrementPalette> r = Enregistrements(1);
    HighFps_EnregistrerPalette(&r[0], Poses(10)->m, kUtilisees, kSansCamera, 2);
    const int32_t partenaire = HighFps_Partenaire(avant.data(), nombre, r[0]);
    EXPECT_EQ(partenaire, ligne.pris ? 1 : -1) << ligne.ecart << " beside " << ligne.second;
    EXPECT_EQ(avant[1].apparie, ligne.pris ? 1u : 0u) << ligne.ecart;
    EXPECT_EQ(avant[0].apparie, 0u);
  }
}

TEST(HighFpsPartenaire, WorldPlacesWithEachOwnCameraAndAMatchedOneIsNotTakenTwice) {
  std::vector<EnregistrementPalette> avant = Enregistrements(1);
  // Drawn from a camera at x = 100: the same world place as the new palette's.
  const float camera[3] = {100, 0, 0};
  HighFps_EnregistrerPalette(&avant[0], Poses(-90)->m, 8, camera, 1);
  std::vector<EnregistrementPalette> r = Enregistrements(1);
  HighFps_EnregistrerPalette(&r[0], Poses(10)->m, 8, kSansCamera, 2);
  EXPECT_EQ(HighFps_Partenaire(avant.data(), 1, r[0]), 0);
  EXPECT_EQ(HighFps_Partenaire(avant.data(), 1, r[0]), -1);
}

// ---- The used count ----

TEST(HighFpsUtilisees, OnePlusTheHighestChangedMatrixElseTheEarlierCount) {
  struct Ligne {
    std::vector<uint32_t> changees;
    uint32_t attendu;
  };
  const Ligne lignes[] = {{{0}, 1}, {{5}, 6}, {{3, 7}, 8}, {{255}, 256}, {{}, 12}};
  for (const Ligne& ligne : lignes) {
    const auto avant = Poses(0);
    auto apres = Poses(0);
    // Only the last byte of each changed matrix.
    for (uint32_t k : ligne.changees) reinterpret_cast<uint8_t*>(apres->m[k])[kOctetsMatrice - 1] ^= 1;
    EXPECT_EQ(HighFps_Utilisees(avant->m, apres->m, 12), ligne.attendu) << ligne.attendu;
  }
}

// ---- The blend and the fold-backs ----

// A partner recorded at step 10, the host's new palette at step 11 with its first
// matrix changed: t is the previous fraction, 0.5.
class HighFpsLisserPalette : public ::testing::Test {
 protected:
  static constexpr uint32_t kUtilisees = 4;
  static constexpr uint32_t kPas = 11;
  void Lisser(const Bits& avant, const Bits& nouvelle) {
    HighFps_EnregistrerPalette(&partenaire_[0], avant.m, kUtilisees, kSansCamera, kPas - 1);
    HighFps_EnregistrerPalette(&r_[0], nouvelle.m, kUtilisees, kSansCamera, kPas);
    std::memcpy(bits_->m, nouvelle.m, sizeof bits_->m);
    HighFps_LisserPalette(&r_[0], partenaire_[0], bits_->m, kPas, 0.5, &compteurs_);
  }
  void AttendreHote(const Bits& hote) {
    EXPECT_EQ(std::memcmp(bits_->m, hote.m, kOctetsPalette), 0);
    EXPECT_EQ(std::memcmp(r_[0].bases, hote.m, kUtilisees * kOctetsMatrice), 0);
    for (uint32_t k = 0; k < kUtilisees; ++k) EXPECT_EQ(r_[0].stamps[k], kPas);
  }
  std::vector<EnregistrementPalette> partenaire_ = Enregistrements(1);
  std::vector<EnregistrementPalette> r_ = Enregistrements(1);
  std::unique_ptr<Bits> bits_ = Poses(0);
  CompteursPalette compteurs_;
};

TEST_F(HighFpsLisserPalette, AMoveOf199IsBlendedAndOneOf201FoldsBack) {
  const auto avant = Poses(0);
  auto pres = Poses(0);
  pres->m[1][7] = 1.99f;
  Lisser(*avant, *pres);
  EXPECT_NEAR(bits_->m[1][7], 0.995f, kTolerance);
  EXPECT_EQ(std::memcmp(bits_->m[0], pres->m[0], kOctetsMatrice), 0);
  EXPECT_EQ(compteurs_.lisses, 1u);
  EXPECT_EQ(compteurs_.repliees, 0u);

  auto loin = Poses(0);
  loin->m[1][7] = 2.01f;
  loin->m[2][3] = 2.5f;  // a small move elsewhere is not blended either
  compteurs_ = {};
  Lisser(*avant, *loin);
  AttendreHote(*loin);
  EXPECT_EQ(compteurs_.repliees, 1u);
  EXPECT_EQ(compteurs_.rotation, 0u);
  EXPECT_EQ(compteurs_.lisses, 0u);
}

TEST_F(HighFpsLisserPalette, ABoneTurnedBy119IsRotatedAndOneTurnedBy121FoldsBackForRotation) {
  const auto avant = Poses(0);
  auto tourne = Poses(0);
  TournerZ(tourne->m[3], 119);
  Lisser(*avant, *tourne);
  auto attendu = Poses(0);
  TournerZ(attendu->m[3], 59.5);
  for (int i = 0; i < kComposantesOs; ++i) EXPECT_NEAR(bits_->m[3][i], attendu->m[3][i], kTolerance) << i;
  EXPECT_EQ(compteurs_.rigides, 1u);
  EXPECT_EQ(compteurs_.lisses, 1u);

  auto trop = Poses(0);
  TournerZ(trop->m[3], 121);
  trop->m[0][3] = 0.5f;  // blended before the refusal, then put back
  compteurs_ = {};
  Lisser(*avant, *trop);
  AttendreHote(*trop);
  EXPECT_EQ(compteurs_.repliees, 1u);
  EXPECT_EQ(compteurs_.rotation, 1u);
  EXPECT_EQ(compteurs_.lisses, 0u);
}

TEST(HighFpsLisserPaletteCamera, TheBlendIsMadeInTheWorldAndWrittenFromTheNewCamera) {
  std::vector<EnregistrementPalette> partenaire = Enregistrements(1);
  std::vector<EnregistrementPalette> r = Enregistrements(1);
  // World x of matrix 0: 10 before, 11 now; the camera moved from 0 to 1.5.
  const float camera[3] = {1.5f, 0, 0};
  HighFps_EnregistrerPalette(&partenaire[0], Poses(10)->m, 1, kSansCamera, 4);
  auto bits = Poses(9.5f);
  HighFps_EnregistrerPalette(&r[0], bits->m, 1, camera, 5);
  CompteursPalette compteurs;
  HighFps_LisserPalette(&r[0], partenaire[0], bits->m, 5, 0.5, &compteurs);
  // World 10.5 seen from 1.5.
  EXPECT_NEAR(bits->m[0][3], 9.0f, kTolerance);
}

// ---- One texture across images ----

// The host's palette of a texture written once per image; the store hands back what it
// wrote at every lock, as the texture hooks do.
class HighFpsPaletteImages : public ::testing::Test {
 protected:
  static constexpr uint32_t kBones = 4;
  void SetUp() override {
    images_ = {courantes_.data(), 0, precedentes_.data(), 0};
    std::memset(&magasin_->palette, 0, sizeof magasin_->palette);
  }
  // The host's palette: its four bones at x, the rest zero.
  static std::unique_ptr<Bits> Os(float x) {
    auto hote = Poses(x);
    std::memset(hote->m + kBones, 0, (kMatricesPalette - kBones) * kOctetsMatrice);
    return hote;
  }
  // The host locks (it sees its store), writes its bones at x and unlocks.
  void Ecrire(float x, uint32_t totalAvant, double fraction) {
    std::memcpy(bits_->m, magasin_->palette, kOctetsPalette);
    std::memcpy(instantane_->m, bits_->m, kOctetsPalette);
    std::memcpy(bits_->m, Os(x)->m, kOctetsPalette);
    std::memcpy(magasin_->palette, bits_->m, kOctetsPalette);
    HighFps_PaletteEcrite(&images_, magasin_.get(), instantane_->m, bits_->m, kSansCamera, totalAvant, fraction,
                          &compteurs_);
    HighFps_TournerPalettes(&images_);
  }
  std::vector<EnregistrementPalette> courantes_ = Enregistrements(kPalettesParImage);
  std::vector<EnregistrementPalette> precedentes_ = Enregistrements(kPalettesParImage);
  PalettesImages images_ = {};
  std::unique_ptr<MagasinPalette> magasin_ = std::make_unique<MagasinPalette>();
  std::unique_ptr<Bits> bits_ = Poses(0);
  std::unique_ptr<Bits> instantane_ = Poses(0);
  CompteursPalette compteurs_;
};

TEST_F(HighFpsPaletteImages, AMoveIsBlendedAcrossImagesUntilAWholeStepAndAnUnchangedPaletteKeepsItsCount) {
  Ecrire(10, 20, 0.0);
  EXPECT_EQ(compteurs_.vues, 1u);
  EXPECT_EQ(compteurs_.sansPartenaire, 1u);
  EXPECT_EQ(magasin_->utilisees, kBones);
  // A step: the bones moved by 1, drawn at the previous fraction.
  Ecrire(11, 21, 0.25);
  EXPECT_NEAR(bits_->m[0][3], 10.25f, kTolerance);
  EXPECT_NEAR(bits_->m[3][3], 13.25f, kTolerance);
  EXPECT_EQ(compteurs_.lisses, kBones);
  // No step since: the same bytes again, the count stays and the blend goes on.
  Ecrire(11, 21, 0.5);
  EXPECT_EQ(magasin_->utilisees, kBones);
  EXPECT_NEAR(bits_->m[0][3], 10.5f, kTolerance);
  // A whole step after the change: as the host wrote it.
  Ecrire(11, 22, 0.0);
  EXPECT_EQ(bits_->m[0][3], 11.0f);
  EXPECT_EQ(compteurs_.vues, 4u);
  EXPECT_EQ(compteurs_.sansPartenaire, 1u);
  EXPECT_EQ(compteurs_.repliees, 0u);
}

TEST_F(HighFpsPaletteImages, WithoutASnapshotOrBeyondSixtyFourPalettesNoPartner) {
  Ecrire(10, 20, 0.0);
  const auto hote = Os(11);
  std::memcpy(bits_->m, hote->m, kOctetsPalette);
  HighFps_PaletteEcrite(&images_, magasin_.get(), nullptr, bits_->m, kSansCamera, 21, 0.5, &compteurs_);
  EXPECT_EQ(images_.nombre, 0u);
  EXPECT_EQ(compteurs_.sansPartenaire, 2u);
  EXPECT_EQ(std::memcmp(bits_->m, hote->m, kOctetsPalette), 0);

  // The 64th record of this image is made and blended; the 65th palette, with its
  // would-be partner free again, is drawn as written.
  images_.nombre = kPalettesParImage - 1;
  std::memcpy(instantane_->m, Os(10)->m, kOctetsPalette);
  HighFps_PaletteEcrite(&images_, magasin_.get(), instantane_->m, bits_->m, kSansCamera, 21, 0.5, &compteurs_);
  EXPECT_EQ(images_.nombre, kPalettesParImage);
  EXPECT_NEAR(bits_->m[0][3], 10.5f, kTolerance);
  images_.precedentes[0].apparie = 0;
  std::memcpy(bits_->m, hote->m, kOctetsPalette);
  HighFps_PaletteEcrite(&images_, magasin_.get(), instantane_->m, bits_->m, kSansCamera, 21, 0.5, &compteurs_);
  EXPECT_EQ(images_.nombre, kPalettesParImage);
  EXPECT_EQ(compteurs_.vues, 2u);
  EXPECT_EQ(compteurs_.sansPartenaire, 3u);
  EXPECT_EQ(std::memcmp(bits_->m, hote->m, kOctetsPalette), 0);
}

TEST(HighFpsTournerPalettes, SwapsTheBlocksAndFreesThePreviousImagesRecords) {
  std::vector<EnregistrementPalette> a = Enregistrements(2);
  std::vector<EnregistrementPalette> b = Enregistrements(2);
  a[0].apparie = a[1].apparie = 1;
  PalettesImages images = {a.data(), 2, b.data(), 1};
  HighFps_TournerPalettes(&images);
  EXPECT_EQ(images.courantes, b.data());
  EXPECT_EQ(images.precedentes, a.data());
  EXPECT_EQ(images.nombre, 0u);
  EXPECT_EQ(images.nombrePrecedentes, 2u);
  EXPECT_EQ(a[0].apparie + a[1].apparie, 0u);
}

// ---- Stores and lock rectangles ----

TEST(HighFpsMagasin, ATextureKeepsItsStoreANewOneTakesTheLowestUseStamp) {
  auto magasins = std::make_unique<MagasinPalette[]>(kMagasins);
  int textures[kMagasins + 1] = {};
  uint32_t sequence = 0;
  for (uint32_t i = 0; i < kMagasins; ++i) HighFps_Magasin(magasins.get(), &sequence, &textures[i]);
  EXPECT_EQ(sequence, kMagasins);
  // Stores 0 and 1 used again: store 2 is now the oldest.
  HighFps_Magasin(magasins.get(), &sequence, &textures[0])->utilisees = 9;
  HighFps_Magasin(magasins.get(), &sequence, &textures[1]);
  EXPECT_EQ(magasins[0].utilisees, 9u);
  EXPECT_EQ(magasins[0].usage, kMagasins + 1);
  magasins[2].utilisees = 5;
  MagasinPalette* nouveau = HighFps_Magasin(magasins.get(), &sequence, &textures[kMagasins]);
  EXPECT_EQ(nouveau, &magasins[2]);
  EXPECT_EQ(nouveau->utilisees, 0u);
  EXPECT_EQ(nouveau->usage, kMagasins + 3);
  EXPECT_EQ(HighFps_MagasinDe(magasins.get(), &textures[2]), nullptr);
  EXPECT_EQ(HighFps_MagasinDe(magasins.get(), &textures[kMagasins]), &magasins[2]);
  // Equal stamps: the lowest index.
  for (uint32_t i = 0; i < kMagasins; ++i) magasins[i].usage = 7;
  EXPECT_EQ(HighFps_Magasin(magasins.get(), &sequence, &textures[2]), &magasins[0]);
}

TEST(HighFpsColonnesVerrou, ARectangleWithinTheRowGivesItsColumns) {
  struct Ligne {
    long gauche, haut, droite, bas;
    bool valide;
  };
  const Ligne lignes[] = {{700, 0, 768, 1, true}, {0, 0, 768, 1, true},  {0, 0, 1, 1, true},
                          {700, 0, 769, 1, false}, {-1, 0, 4, 1, false}, {5, 0, 5, 1, false},
                          {0, 1, 768, 2, false},  {0, 0, 768, 2, false}};
  for (const Ligne& l : lignes) {
    uint32_t premier = 99;
    uint32_t fin = 99;
    EXPECT_EQ(HighFps_ColonnesVerrou(l.gauche, l.haut, l.droite, l.bas, &premier, &fin), l.valide) << l.gauche;
    if (l.valide) {
      EXPECT_EQ(premier, static_cast<uint32_t>(l.gauche));
      EXPECT_EQ(fin, static_cast<uint32_t>(l.droite));
    }
  }
}

}  // namespace
