// HighFps' smoothing rules as tables: the bone-matrix blend against rotations worked out
// by hand (cos 45 degrees x 2 = 1.41421356...), the step weight, the camera, the register
// capture and the draw records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/display/high_fps_lissage.h"

namespace {

// Turns degrees into radians in RotationZ, and builds the 1e-5 and 4e-5 rad cases back out of
// radians.
constexpr double kPi = 3.14159265358979323846;
// Stands for 2 x cos 45 and 2 x sin 45, the entries of a scale-2 rotation turned halfway from 0 to
// 90 degrees.
constexpr float kRacine2 = 1.41421356f;
// An absolute bound on each component, which suits values near 1. The tiny-scale test uses its own
// tighter bound.
constexpr float kTolerance = 1e-5f;

// One bone as three rows of four floats, laid out as RotationZ fills them: the 3x3 linear part in
// columns 0 to 2 and the translation in column 3 (indices 3, 7, 11). The draw fixture reads an
// array of these as one run of three registers per bone.
struct Os {
  float v[kComposantesOs];
};

// scale x (rotation about z by `degres`), with translations w.
Os RotationZ(double degres, float echelle, float wx = 0, float wy = 0, float wz = 0) {
  const double a = degres * kPi / 180.0;
  const float c = static_cast<float>(std::cos(a)) * echelle;
  const float s = static_cast<float>(std::sin(a)) * echelle;
  return {{c, -s, 0, wx, s, c, 0, wy, 0, 0, echelle, wz}};
}

// A pure scale with no translation. A zero diagonal entry makes the base singular, and small
// entries give a small determinant.
Os Diagonale(float x, float y, float z) { return {{x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0}}; }

// Reports the index of each component that misses, so a failure shows which row or translation
// went wrong.
void AttendreOs(const float* obtenu, const Os& attendu) {
  for (int i = 0; i < kComposantesOs; ++i) EXPECT_NEAR(obtenu[i], attendu.v[i], kTolerance) << "component " << i;
}

TEST(HighFpsInterpolerOs, NinetyDegreesAboutZAtHalfGivesFortyFiveKeepingTheScale) {
  const Os a = RotationZ(0, 2.0f, 0, 0, 0);
  const Os b = RotationZ(90, 2.0f, 4, 6, 8);
  float o[kComposantesOs] = {};
  // A result of 1 means it blended. The table below also expects 0 and -1 for the other outcomes.
  ASSERT_EQ(HighFps_InterpolerOs(a.v, b.v, 0.5, o), 1);
  AttendreOs(o, {{kRacine2, -kRacine2, 0, 2, kRacine2, kRacine2, 0, 3, 0, 0, 2, 4}});
}

TEST(HighFpsInterpolerOs, TheRelativeRotationTurnsATurnedBase) {
  // A = 2 x (90 degrees about x); B = (90 degrees about z) x A. Halfway:
  // (45 about z) x A = 2 x [[c, 0, s], [s, 0, -c], [0, 1, 0]].
  const Os a = {{2, 0, 0, 1, 0, 0, -2, 1, 0, 2, 0, 1}};
  // Each row of A is turned 90 degrees about z: B's first row is minus A's second, and B's second
  // row is A's first. The translations move from (1, 1, 1) to (3, -1, 1).
  const Os b = {{0, 0, 2, 3, 2, 0, 0, -1, 0, 2, 0, 1}};
  float o[kComposantesOs] = {};
  ASSERT_EQ(HighFps_InterpolerOs(a.v, b.v, 0.5, o), 1);
  // The translation (2, 0, 1) is the plain average of (1, 1, 1) and (3, -1, 1).
  AttendreOs(o, {{kRacine2, 0, kRacine2, 2, kRacine2, 0, -kRacine2, 0, 0, 2, 0, 1}});
}

TEST(HighFpsInterpolerOs, EarlyResultsAtEachLimit) {
  struct Cas {
    const char* nom;
    Os a;
    Os b;
    int attendu;
  };
  // Zero is expected when nothing turns (equal bones, translation only, rotations below the sine
  // bound) or when the base is degenerate. Diagonale(1, 1, 0) has determinant 0, and 1e-4 x 1e-4 x
  // 0.1 = 1e-9 sits below the 1e-8 cited further on. Minus one is expected past a limit between
  // 119 and 121 degrees, in either direction.
  const Cas cas[] = {
      {"identity", RotationZ(0, 1, 1, 2, 3), RotationZ(0, 1, 1, 2, 3), 0},
      {"identity, translation only", RotationZ(0, 1), RotationZ(0, 1, 5, 5, 5), 0},
      {"119 degrees", RotationZ(0, 1), RotationZ(119, 1), 1},
      {"121 degrees", RotationZ(0, 1), RotationZ(121, 1), -1},
      {"-121 degrees", RotationZ(0, 1), RotationZ(-121, 1), -1},
      {"singular base", Diagonale(1, 1, 0), RotationZ(45, 1), 0},
      {"determinant 1e-9", Diagonale(1e-4f, 1e-4f, 0.1f), Diagonale(1e-4f, 1e-4f, 0.1f), 0},
      // Rotation of 1e-5 rad: sin of half of it, 5e-6, is below 1e-5.
      {"rotation 1e-5 rad", RotationZ(0, 1), RotationZ(1e-5 * 180 / kPi, 1), 0},
      // 4e-5 rad: 2e-5, above.
      {"rotation 4e-5 rad", RotationZ(0, 1), RotationZ(4e-5 * 180 / kPi, 1), 1},
  };
  // Every case uses fraction 0.5 and a fresh output buffer.
  for (const Cas& c : cas) {
    float o[kComposantesOs] = {};
    EXPECT_EQ(HighFps_InterpolerOs(c.a.v, c.b.v, 0.5, o), c.attendu) << c.nom;
  }
}

TEST(HighFpsInterpolerOs, ASmallButRegularBaseStillRotates) {
  // det = 1e-4 x 1e-4 x 10 = 1e-7, above 1e-8.
  const Os a = Diagonale(1e-4f, 1e-4f, 10.0f);
  // The same diagonal with its x and y rows turned 90 degrees about z, at scale 1e-4.
  const Os b = {{0, -1e-4f, 0, 0, 1e-4f, 0, 0, 0, 0, 0, 10, 0}};
  float o[kComposantesOs] = {};
  ASSERT_EQ(HighFps_InterpolerOs(a.v, b.v, 0.5, o), 1);
  // 1e-4 x cos 45 = 7.07e-5. kTolerance would accept any value this small, hence the 1e-9 bound.
  EXPECT_NEAR(o[0], 7.0710678e-5f, 1e-9f);
  EXPECT_NEAR(o[4], 7.0710678e-5f, 1e-9f);
  EXPECT_NEAR(o[10], 10.0f, kTolerance);
}

TEST(HighFpsLineaire, BlendsEveryComponent) {
  Os a = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  Os b = {{2, 1, 0, -3, 8, 5, 6, 7, 8, 9, 10, 12}};
  float o[kComposantesOs];
  // Each component becomes a + 0.25 (b - a), the rotation part included: 0 -> 0.5, 3 -> 1.5, 11 ->
  // 11.25.
  HighFps_Lineaire(a.v, b.v, 0.25, o);
  AttendreOs(o, {{0.5f, 1, 1.5f, 1.5f, 5, 5, 6, 7, 8, 9, 10, 11.25f}});
}

TEST(HighFpsPoids, StepsSinceTheStampPlusThePreviousFraction) {
  struct Cas {
    uint32_t total, stamp;
    double fraction, attendu;
  };
  // When the stamp equals the total, the weight is the fraction alone. One step behind gives 1.0
  // even with fraction 0.5, so the weight never goes above 1. A stamp ahead of the total gives 0.
  // The last case weighs like {10, 9} across the 32-bit wrap.
  const Cas cas[] = {
      {10, 10, 0.25, 0.25}, {10, 10, 0.0, 0.0},     {10, 9, 0.5, 1.0},  {10, 9, 0.0, 1.0},
      {10, 11, 0.5, 0.0},   {10, 11, 1.0, 0.0},     {0, 0xFFFFFFFFu, 0.0, 1.0},
  };
  for (const Cas& c : cas) {
    EXPECT_DOUBLE_EQ(HighFps_Poids(c.total, c.stamp, c.fraction), c.attendu) << c.total << " " << c.stamp;
  }
}

// The camera machine, image after image.
class HighFpsCamera : public ::testing::Test {
 protected:
  // Only component 0 varies between calls, so a move is always along x and its size is the change
  // in `x`.
  void Voir(uint32_t image, uint32_t total, double fraction, float x, bool autorise = true) {
    float camera[kComposantesCamera] = {x, 20, 30, 1, 0, 0, 1, 0};
    HighFps_PasCamera(&etat_, image, autorise, camera, total, fraction, &compteurs_);
  }
  // gtest builds a new fixture for each test, so every test starts from a value-initialized camera
  // state and zero counters.
  EtatCamera etat_;
  CompteursCamera compteurs_;
};

TEST_F(HighFpsCamera, FirstSightThenSameBytesSmoothNothing) {
  // The first sight stamps the step total (5). There is nothing to blend from yet.
  Voir(2, 5, 0.5, 10);
  EXPECT_TRUE(etat_.etat);
  EXPECT_EQ(etat_.stamp, 5u);
  EXPECT_FALSE(etat_.pret);
  // Same bytes at a later step: the stamp stays 5, so nothing counts as a move.
  Voir(3, 6, 0.5, 10);
  EXPECT_FALSE(etat_.pret);
  EXPECT_EQ(etat_.stamp, 5u);
}

TEST_F(HighFpsCamera, AMoveIsBlendedByTheFractionUntilTheNextStep) {
  Voir(2, 5, 0.5, 10);
  Voir(3, 6, 0.25, 11);
  ASSERT_TRUE(etat_.pret);
  // 10 + 0.25 x (11 - 10) = 10.25. The other components did not move and stay as written.
  EXPECT_FLOAT_EQ(etat_.lisse[0], 10.25f);
  EXPECT_FLOAT_EQ(etat_.lisse[1], 20.0f);
  Voir(4, 6, 0.75, 11);
  ASSERT_TRUE(etat_.pret);
  // Same step at a later image: the blend follows the new fraction, 10 + 0.75 = 10.75.
  EXPECT_FLOAT_EQ(etat_.lisse[0], 10.75f);
  Voir(5, 7, 0.0, 11);  // a step with no move: drawn as written
  EXPECT_FALSE(etat_.pret);
  EXPECT_EQ(compteurs_.sauts + compteurs_.parImage, 0u);
}

TEST_F(HighFpsCamera, AMoveAboveTwoIsACut) {
  Voir(2, 5, 0.5, 10);
  // A move of exactly 2.0 still blends, so a cut needs more than 2.
  Voir(3, 6, 0.5, 12);  // exactly 2.0: motion
  EXPECT_TRUE(etat_.pret);
  EXPECT_EQ(compteurs_.sauts, 0u);
  // 12 -> 14.01 moves 2.01. The state restarts from the new value, with stamp 7.
  Voir(4, 7, 0.5, 14.01f);
  EXPECT_FALSE(etat_.pret);
  EXPECT_EQ(compteurs_.sauts, 1u);
  EXPECT_FLOAT_EQ(etat_.base[0], 14.01f);
  EXPECT_EQ(etat_.stamp, 7u);
}

TEST_F(HighFpsCamera, ASecondChangeWithinOneStepHoldsEightImages) {
  Voir(2, 5, 0.5, 10);
  Voir(3, 6, 0.5, 11);
  // A second change while the total is still 6 sets a hold until image 4 + 8 = 12.
  Voir(4, 6, 0.5, 11.5f);
  EXPECT_FALSE(etat_.pret);
  EXPECT_EQ(compteurs_.parImage, 1u);
  EXPECT_EQ(etat_.tenirJusque, 12u);
  EXPECT_EQ(etat_.stamp, 6u);
  // Image 12 is still held, even though the value moved.
  Voir(12, 7, 0.5, 12);
  EXPECT_FALSE(etat_.pret);
  Voir(13, 8, 0.5, 12.5f);
  ASSERT_TRUE(etat_.pret);
  // 12 + 0.5 x (12.5 - 12) = 12.25.
  EXPECT_FLOAT_EQ(etat_.lisse[0], 12.25f);
}

TEST_F(HighFpsCamera, TheWeightCutAndOncePerImage) {
  Voir(2, 5, 0.5, 10);
  // A fraction equal to kPoidsPlein turns smoothing off for this image. Just below it, smoothing
  // stays on.
  Voir(3, 6, kPoidsPlein, 11);
  EXPECT_FALSE(etat_.pret);
  etat_ = EtatCamera();
  Voir(2, 5, 0.5, 10);
  Voir(3, 6, 0.99999997, 11);
  EXPECT_TRUE(etat_.pret);
  // Recomputing with fraction 0.5 would give 10.5. The value stays 11.0 because an image number
  // already seen is skipped.
  Voir(3, 6, 0.5, 11);  // the same image again: nothing
  EXPECT_TRUE(etat_.pret);
  EXPECT_FLOAT_EQ(etat_.lisse[0], 11.0f);
}

TEST_F(HighFpsCamera, NotAllowedDropsTheState) {
  Voir(2, 5, 0.5, 10);
  Voir(3, 6, 0.5, 11, false);
  EXPECT_FALSE(etat_.etat);
  EXPECT_FALSE(etat_.pret);
  // Once the state is dropped, the next allowed image counts as a first sight: stamp 7 and not
  // ready.
  Voir(4, 7, 0.5, 11);  // seen afresh
  EXPECT_FALSE(etat_.pret);
  EXPECT_EQ(etat_.stamp, 7u);
}

// Float j of register r holds 4r + j, so a value names its register: 44 is register 11, 48 is 12,
// 80 is 20.
std::vector<float> Registres(uint32_t debut, uint32_t nombre) {
  std::vector<float> v(nombre * 4);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(debut * 4 + i);
  return v;
}

struct Envoi {
  uint32_t premier;
  uint32_t nombre;
  float valeur0;
};
void Noter(void* contexte, uint32_t premier, const float* valeurs, uint32_t nombre) {
  // Records each register run the flush hands back, through the context pointer.
  static_cast<std::vector<Envoi>*>(contexte)->push_back({premier, nombre, valeurs[0]});
}

TEST(HighFpsCapture, WhichWritesAreKeptBack) {
  struct Cas {
    uint32_t debut, nombre;
    bool capturer, attendue;
    uint32_t directs;
  };
  // The cases place the capture window at registers 11 through 255. A write ending at 10 or
  // reaching 256 passes untouched. A write starting below 11 sends its low registers directly:
  // 0+12 sends 11 of them, 8+8 sends 3. With capture off, nothing is kept.
  const Cas cas[] = {
      {0, 11, true, false, 0},   {0, 12, true, true, 11},  {8, 8, true, true, 3},    {11, 1, true, true, 0},
      {200, 56, true, true, 0},  {200, 57, true, false, 0}, {20, 10, false, false, 0},
  };
  for (const Cas& c : cas) {
    auto cap = std::make_unique<CaptureRegistres>();
    // Every case starts from an all-zero capture.
    std::memset(cap.get(), 0, sizeof *cap);
    const std::vector<float> donnees = Registres(c.debut, c.nombre);
    const DecisionEcriture d = HighFps_Ecriture(cap.get(), c.capturer, c.debut, donnees.data(), c.nombre);
    EXPECT_EQ(d.capturee, c.attendue) << c.debut << "+" << c.nombre;
    EXPECT_EQ(d.directs, c.directs) << c.debut << "+" << c.nombre;
  }
}

TEST(HighFpsCapture, AWriteFromRegisterEightSplits) {
  auto cap = std::make_unique<CaptureRegistres>();
  std::memset(cap.get(), 0, sizeof *cap);
  const std::vector<float> donnees = Registres(8, 8);
  const DecisionEcriture d = HighFps_Ecriture(cap.get(), true, 8, donnees.data(), 8);
  EXPECT_EQ(d.directs, 3u);
  // Registers 11 to 15 are held, hi being one past the end. captures and sales are indexed from
  // register 11, so index 4 is register 15.
  EXPECT_EQ(cap->lo, 11u);
  EXPECT_EQ(cap->hi, 16u);
  EXPECT_EQ(cap->captures[0][0], 44.0f);  // register 11's first float
  EXPECT_EQ(cap->sales[4], 1);
  EXPECT_EQ(cap->sales[5], 0);
  std::vector<Envoi> envois;
  HighFps_Vider(cap.get(), Noter, &envois);
  ASSERT_EQ(envois.size(), 1u);
  EXPECT_EQ(envois[0].premier, 11u);
  EXPECT_EQ(envois[0].nombre, 5u);
  EXPECT_EQ(envois[0].valeur0, 44.0f);
  // The flush sends the one dirty run and empties the capture.
  EXPECT_EQ(cap->nombre, 0u);
}

TEST(HighFpsCapture, LaterCapturesWidenAndTheFlushSendsEachDirtyRun) {
  auto cap = std::make_unique<CaptureRegistres>();
  std::memset(cap.get(), 0, sizeof *cap);
  const std::vector<float> haut = Registres(20, 3);
  const std::vector<float> bas = Registres(12, 3);
  HighFps_Ecriture(cap.get(), true, 20, haut.data(), 3);
  HighFps_Ecriture(cap.get(), true, 12, bas.data(), 3);
  EXPECT_EQ(cap->lo, 12u);
  EXPECT_EQ(cap->hi, 23u);
  // lo and hi widen to cover both writes, while nombre counts the two captures.
  EXPECT_EQ(cap->nombre, 2u);
  const std::vector<float> grand = Registres(0, 12);
  // With captures pending, a direct write that reaches register 11 asks for a flush first. One
  // ending at register 10 does not.
  EXPECT_TRUE(HighFps_Ecriture(cap.get(), false, 0, grand.data(), 12).viderAvant);
  EXPECT_FALSE(HighFps_Ecriture(cap.get(), false, 0, grand.data(), 11).viderAvant);
  std::vector<Envoi> envois;
  HighFps_Vider(cap.get(), Noter, &envois);
  // Each dirty run is sent on its own: 12-14 and 20-22, skipping the untouched 15-19.
  ASSERT_EQ(envois.size(), 2u);
  EXPECT_EQ(envois[0].premier, 12u);
  EXPECT_EQ(envois[0].nombre, 3u);
  EXPECT_EQ(envois[0].valeur0, 48.0f);
  EXPECT_EQ(envois[1].premier, 20u);
  EXPECT_EQ(envois[1].nombre, 3u);
  EXPECT_EQ(envois[1].valeur0, 80.0f);
  // After the flush nothing is pending, so the same write needs no flush.
  EXPECT_FALSE(HighFps_Ecriture(cap.get(), false, 0, grand.data(), 12).viderAvant);
}

TEST(HighFpsDessin, OnlyWholeFullyWrittenRangesOfEightMatricesAreSmoothed) {
  struct Cas {
    uint32_t nombre;
    bool attendu;
  };
  // From register 11, 24 and 27 registers (eight and nine whole bones) pass. 21 registers (seven
  // bones) and 25 registers (a partial bone) fail.
  for (const Cas c : {Cas{21, false}, Cas{24, true}, Cas{25, false}, Cas{27, true}}) {
    auto cap = std::make_unique<CaptureRegistres>();
    std::memset(cap.get(), 0, sizeof *cap);
    const std::vector<float> v = Registres(11, c.nombre);
    HighFps_Ecriture(cap.get(), true, 11, v.data(), c.nombre);
    EXPECT_EQ(HighFps_DessinLissable(*cap), c.attendu) << c.nombre;
  }
  auto cap = std::make_unique<CaptureRegistres>();
  std::memset(cap.get(), 0, sizeof *cap);
  const std::vector<float> v = Registres(11, 30);
  HighFps_Ecriture(cap.get(), true, 11, v.data(), 10);
  // The span reaches 30 registers, ten bones, but register 21 in between was never written.
  HighFps_Ecriture(cap.get(), true, 22, v.data() + 44, 19);  // register 21 not written
  EXPECT_EQ(cap->hi - cap->lo, 30u);
  EXPECT_FALSE(HighFps_DessinLissable(*cap));
}

TEST(HighFpsDessin, KeysOccurrencesAndRecords) {
  // The expected value equals 1 x 65536 + 11 x 256 + 35.
  EXPECT_EQ(HighFps_Cle(1, 11, 35), 0x10B23u);
  auto table = std::make_unique<TableCles>();
  std::memset(table.get(), 0, sizeof *table);
  EXPECT_EQ(HighFps_Occurrence(table.get(), 7), 0);
  EXPECT_EQ(HighFps_Occurrence(table.get(), 7), 1);
  EXPECT_EQ(HighFps_Occurrence(table.get(), 8), 0);
  // Fills the table with fresh keys until it holds kClesMax.
  for (uint32_t cle = 100; table->nombre < kClesMax; ++cle) HighFps_Occurrence(table.get(), cle);
  EXPECT_EQ(HighFps_Occurrence(table.get(), 99), 0);
  EXPECT_EQ(HighFps_Occurrence(table.get(), 99), 0);  // a full table never counts it
  // A key already held keeps counting after the table is full.
  EXPECT_EQ(HighFps_Occurrence(table.get(), 7), 2);

  std::vector<EnregistrementDessin> enregistrements(kEnregistrementsDessin);
  uint32_t nombre = 0;
  // Key 7, occurrence 0 gets slot 0; occurrence 1 gets slot 1; repeating (7, 0) finds slot 0
  // again.
  EXPECT_EQ(HighFps_Enregistrement(enregistrements.data(), &nombre, 7, 0), 0);
  EXPECT_EQ(HighFps_Enregistrement(enregistrements.data(), &nombre, 7, 1), 1);
  EXPECT_EQ(HighFps_Enregistrement(enregistrements.data(), &nombre, 7, 0), 0);
  nombre = kEnregistrementsDessin;
  // Once every record is in use, a new key gets -1, while an existing pair still finds its slot.
  EXPECT_EQ(HighFps_Enregistrement(enregistrements.data(), &nombre, 9, 0), -1);
  EXPECT_EQ(HighFps_Enregistrement(enregistrements.data(), &nombre, 7, 1), 1);

  auto shaders = std::make_unique<ListeShaders>();
  std::memset(shaders.get(), 0, sizeof *shaders);
  static char objets[kShadersMax + 2];
  // Each distinct address gets the next index.
  for (uint32_t i = 0; i < kShadersMax; ++i) EXPECT_EQ(HighFps_IndexShader(shaders.get(), &objets[i]), i);
  // Past kShadersMax, another object shares the last index. A known object keeps its index.
  EXPECT_EQ(HighFps_IndexShader(shaders.get(), &objets[kShadersMax]), kShadersMax - 1);
  EXPECT_EQ(HighFps_IndexShader(shaders.get(), &objets[3]), 3u);
}

// One draw of eight bones (registers 11..34), bone k an identity with translation (k, 0, 0).
class HighFpsLisserDessin : public ::testing::Test {
 protected:
  // Eight bones of three registers: 24 registers, 11 through 34.
  static constexpr uint32_t kOs = 8;
  void SetUp() override {
    std::memset(cap_.get(), 0, sizeof *cap_);
    std::memset(r_.get(), 0, sizeof *r_);
    for (uint32_t k = 0; k < kOs; ++k) os_[k] = RotationZ(0, 1, static_cast<float>(k));
  }
  void Dessiner(uint32_t total, double fraction, const float* camera = kOrigine) {
    // The os_ array is passed as one run of 96 floats.
    HighFps_Ecriture(cap_.get(), true, 11, os_[0].v, kOs * 3);
    ASSERT_TRUE(HighFps_DessinLissable(*cap_));
    // envois starts as the host's values, so any bone the smoothing leaves alone is sent as
    // written.
    std::memcpy(cap_->envois, cap_->captures, sizeof cap_->envois);
    HighFps_LisserDessin(r_.get(), cap_.get(), camera, total, fraction, &compteurs_);
  }
  // Bone k's first register in envois, three registers per bone.
  const float* Envoye(uint32_t k) const { return cap_->envois[3 * k]; }
  void AttendreHote() const {
    for (uint32_t k = 0; k < kOs; ++k) AttendreOs(Envoye(k), os_[k]);
  }
  static constexpr float kOrigine[3] = {0, 0, 0};
  Os os_[kOs];
  std::unique_ptr<CaptureRegistres> cap_ = std::make_unique<CaptureRegistres>();
  std::unique_ptr<EnregistrementDessin> r_ = std::make_unique<EnregistrementDessin>();
  CompteursDessin compteurs_;
};

TEST_F(HighFpsLisserDessin, TheFirstDrawFillsAndSendsTheHostsValues) {
  Dessiner(1, 0.5);
  EXPECT_EQ(r_->rempli, 1);
  // The record covers 24 registers, with each bone stamped at total 1.
  EXPECT_EQ(r_->nombre, 24u);
  EXPECT_EQ(r_->premier, 0u);
  EXPECT_EQ(r_->stamps[7], 1u);
  AttendreHote();
  EXPECT_EQ(compteurs_.dessins, 1u);
  EXPECT_EQ(compteurs_.lisses, 0u);
}

TEST_F(HighFpsLisserDessin, AMovedBoneIsBlendedBetweenTwoSteps) {
  Dessiner(1, 0.5);
  os_[2] = RotationZ(90, 1, 3, 0, 0);
  Dessiner(2, 0.5);
  // Turned 0 to 90 degrees and moved 2 to 3: halfway is 45 degrees at 2.5.
  AttendreOs(Envoye(2), RotationZ(45, 1, 2.5f, 0, 0));
  AttendreOs(Envoye(1), os_[1]);
  EXPECT_EQ(compteurs_.lisses, 1u);
  os_[3] = RotationZ(0, 1, 4, 0, 0);  // translation only: the linear blend
  Dessiner(3, 0.25);
  // Moved 3 to 4 with weight 0.25: 3.25.
  AttendreOs(Envoye(3), RotationZ(0, 1, 3.25f, 0, 0));
  AttendreOs(Envoye(2), os_[2]);  // unchanged since the last step and a full step old
  EXPECT_EQ(compteurs_.replies, 0u);
}

TEST_F(HighFpsLisserDessin, ABoneTurnedBy121DegreesFoldsTheWholeDrawBack) {
  Dessiner(1, 0.5);
  os_[1] = RotationZ(0, 1, 1.5f, 0, 0);
  os_[5] = RotationZ(121, 1, 5, 0, 0);
  // Bone 5 turns past the 121-degree limit, so bone 1's small move of 0.5 is not blended either.
  Dessiner(2, 0.5);
  AttendreHote();
  EXPECT_EQ(compteurs_.replies, 1u);
  EXPECT_EQ(compteurs_.lisses, 0u);
  // The record's base takes the host's new values.
  AttendreOs(r_->base[3 * 1], os_[1]);
}

TEST_F(HighFpsLisserDessin, AJumpAboveTwoFoldsBackBeforeAnyBlend) {
  Dessiner(1, 0.5);
  os_[0] = RotationZ(0, 1, 1.0f, 0, 0);
  // Bone 7 moves 2.01, past 2. Bone 0 moves exactly 1.
  os_[7] = RotationZ(0, 1, 9.01f, 0, 0);
  Dessiner(2, 0.5);
  AttendreHote();
  EXPECT_EQ(compteurs_.replies, 1u);
}

TEST_F(HighFpsLisserDessin, BonesThatFollowTheCameraVoteCameraRelative) {
  Dessiner(1, 0.5);
  // The camera moves by 1 along x and every bone stands still in the world: the host's
  // translations, measured from the camera, drop by 1.
  const float camera[3] = {1, 0, 0};
  for (uint32_t k = 0; k < kOs; ++k) os_[k] = RotationZ(0, 1, k - 1.0f);
  Dessiner(2, 0.5, camera);
  EXPECT_EQ(r_->votesCamera, 1u);
  EXPECT_EQ(r_->votesMonde, 0u);
  AttendreHote();
  EXPECT_EQ(compteurs_.lisses, 0u);
}

// With ten camera votes in hand, bones are treated as camera-relative before this draw.
TEST_F(HighFpsLisserDessin, ACameraRelativeBoneIsBlendedInTheWorld) {
  Dessiner(1, 0.5);
  r_->votesCamera = 10;
  const float camera[3] = {1, 0, 0};
  os_[4] = RotationZ(0, 1, 4.5f, 0, 0);  // world 4 -> 5.5; halfway 4.75, minus the camera 3.75
  Dessiner(2, 0.5, camera);
  EXPECT_EQ(r_->votesMonde, 1u);
  AttendreOs(Envoye(4), RotationZ(0, 1, 3.75f, 0, 0));
  EXPECT_EQ(compteurs_.lisses, 8u);  // the others moved by -1 as well, in the world
}

TEST_F(HighFpsLisserDessin, VotesAreHalvedAtOneThousandAndOne) {
  Dessiner(1, 0.5);
  r_->votesCamera = 1000;
  const float camera[3] = {1, 0, 0};
  for (uint32_t k = 0; k < kOs; ++k) os_[k] = RotationZ(0, 1, k - 1.0f);
  Dessiner(2, 0.5, camera);
  // 1000 + 1 = 1001 votes are halved, by integer division, to 500. The world count stays 0.
  EXPECT_EQ(r_->votesCamera, 500u);
  EXPECT_EQ(r_->votesMonde, 0u);
}

}  // namespace
