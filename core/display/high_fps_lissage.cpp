/*
 * Smooths the host's bone matrices and camera between fixed logic steps by blending the last two
 * logic values with a weight taken from the step count and the carried fraction. HighFps_Ecriture
 * intercepts shader-register writes into CaptureRegistres. A draw's key (shader index, register
 * range) and its occurrence pick an EnregistrementDessin, and HighFps_LisserDessin compares that
 * record with the captured matrices and writes blended ones into the send buffer.
 * HighFps_EnvoyerSales passes runs of dirty registers to the caller's callback, while
 * HighFps_Vider sends the captured values unblended. Rotations blend through quaternions and
 * translations linearly; HighFps_PasCamera does the camera's blend for each image.
 */
#include "core/display/high_fps_lissage.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kDeterminantMin = 1e-8;
constexpr double kQuaternionMin = 1e-6;
constexpr double kSinusMin = 1e-5;
// cos(60 degrees): a relative rotation of more than 120 degrees is refused.
constexpr double kCosinusDemiAngleMin = 0.5;

using Mat3 = double[3][3];

// Matrices are rows of four floats, so the upper-left 3x3 is read with a stride of 4.
double Element(const float* m, int ligne, int colonne) { return m[ligne * 4 + colonne]; }

// Cofactor expansion along the first row.
double Determinant(const Mat3 m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse through the cofactors.
void Inverse(const Mat3 m, double det, Mat3 inv) {
  inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// p = a times b, row by column.
void Produit(const Mat3 a, const Mat3 b, Mat3 p) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      p[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
}

struct Quaternion {
  double x, y, z, w;
};

// The branch is chosen by the trace, then by the largest diagonal element, so s stays well away
// from zero; e.g. the identity has trace 3, s = 4 and gives (0, 0, 0, 1).
Quaternion VersQuaternion(const Mat3 r) {
  const double trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0) * 2.0;
    return {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25 * s};
  }
  if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2.0;
    return {0.25 * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  }
  if (r[1][1] > r[2][2]) {
    const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2.0;
    return {(r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  }
  const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2.0;
  return {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s, (r[1][0] - r[0][1]) / s};
}

// Expects a unit quaternion; (0, 0, 0, 1) gives the identity.
void VersMatrice(const Quaternion& q, Mat3 m) {
  m[0][0] = 1.0 - 2.0 * (q.y * q.y + q.z * q.z);
  m[0][1] = 2.0 * (q.x * q.y - q.z * q.w);
  m[0][2] = 2.0 * (q.x * q.z + q.y * q.w);
  m[1][0] = 2.0 * (q.x * q.y + q.z * q.w);
  m[1][1] = 1.0 - 2.0 * (q.x * q.x + q.z * q.z);
  m[1][2] = 2.0 * (q.y * q.z - q.x * q.w);
  m[2][0] = 2.0 * (q.x * q.z - q.y * q.w);
  m[2][1] = 2.0 * (q.y * q.z + q.x * q.w);
  m[2][2] = 1.0 - 2.0 * (q.x * q.x + q.y * q.y);
}

void Partie3(const float* m, Mat3 sortie) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) sortie[i][j] = Element(m, i, j);
  }
}

}  // namespace

// Compares bit patterns, so 0.0 and -0.0 count as different.
bool HighFps_Differents(const float* a, const float* b, size_t nombre) {
  return std::memcmp(a, b, nombre * sizeof(float)) != 0;
}

// A gap above kSaut on any single component counts as a jump.
bool HighFps_Saute(const float* a, const float* b, size_t nombre) {
  for (size_t i = 0; i < nombre; ++i) {
    if (std::fabs(static_cast<double>(a[i]) - b[i]) > kSaut) return true;
  }
  return false;
}

// signe 1 adds the camera's components to each row's translation column, turning camera-relative
// rows into world form; -1 turns them back.
void HighFps_DeplacerOs(float* m, const float* camera, float signe) {
  for (int ligne = 0; ligne < kLignesOs; ++ligne) m[ligne * 4 + kColonneW] += signe * camera[ligne];
}

void HighFps_Lineaire(const float* a, const float* b, double t, float* o) {
  for (int i = 0; i < kComposantesOs; ++i) o[i] = static_cast<float>(a[i] + (static_cast<double>(b[i]) - a[i]) * t);
}

// Returns 1 with o filled; 0 when no rotation blend is possible (singular a, degenerate or
// negligible rotation), leaving the caller to blend linearly; -1 when the relative rotation
// exceeds 120 degrees.
int HighFps_InterpolerOs(const float* a, const float* b, double t, float* o) {
  Mat3 a3, b3;
  Partie3(a, a3);
  Partie3(b, b3);
  const double det = Determinant(a3);
  if (std::fabs(det) < kDeterminantMin) return 0;
  Mat3 inverse, r;
  Inverse(a3, det, inverse);
  // r = b times the inverse of a carries a onto b, so growing r from the identity and applying it
  // to a moves a toward b.
  Produit(b3, inverse, r);
  Quaternion q = VersQuaternion(r);
  const double longueur = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (longueur <= kQuaternionMin) return 0;
  // q and -q give the same rotation; a non-negative w takes the shorter way round.
  const double signe = q.w < 0.0 ? -1.0 : 1.0;
  q = {q.x * signe / longueur, q.y * signe / longueur, q.z * signe / longueur, q.w * signe / longueur};
  // w is the cosine of half the angle, so below 0.5 the half-angle passes 60 degrees.
  if (q.w < kCosinusDemiAngleMin) return -1;
  const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  if (s < kSinusMin) return 0;
  // The half-angle is scaled by t; e.g. a 90 degree turn has a half-angle of 45 degrees, so at t
  // 0.5 phi is 22.5 degrees, a 45 degree partial turn.
  const double phi = std::atan2(s, q.w) * t;
  const double facteur = std::sin(phi) / s;
  const Quaternion partiel = {q.x * facteur, q.y * facteur, q.z * facteur, std::cos(phi)};
  Mat3 rotation, o3;
  VersMatrice(partiel, rotation);
  // The partial rotation is applied to a, and the translation column is blended linearly below.
  Produit(rotation, a3, o3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) o[i * 4 + j] = static_cast<float>(o3[i][j]);
    const float aw = a[i * 4 + kColonneW];
    o[i * 4 + kColonneW] = static_cast<float>(aw + (static_cast<double>(b[i * 4 + kColonneW]) - aw) * t);
  }
  return 1;
}

double HighFps_Poids(uint32_t totalAvant, uint32_t stamp, double fractionPrecedente) {
  // The step total wraps after 2^32 steps; the difference stays meaningful across it.
  const double t = static_cast<double>(static_cast<int32_t>(totalAvant - stamp)) + fractionPrecedente;
  // A stamp from this step gives the carried fraction, e.g. totalAvant 100, stamp 100 and fraction
  // 0.4 give 0.4; a stamp one step older gives 1.4, clamped to 1; a stamp ahead gives 0.
  if (t <= 0.0) return 0.0;
  return t > 1.0 ? 1.0 : t;
}

void HighFps_PasCamera(EtatCamera* etat, uint32_t image, bool autorise, const float* camera, uint32_t totalAvant,
                       double fractionPrecedente, CompteursCamera* compteurs) {
  // Works once per image; later calls within the same image leave pret and lisse as they are.
  if (image == etat->derniereImage) return;
  etat->derniereImage = image;
  // pret goes false at each new image, and only a finished blend sets it again.
  etat->pret = false;
  if (!autorise) {
    // A disallowed image drops the state, so the next allowed one starts from the camera as it
    // stands.
    etat->etat = false;
    return;
  }
  // A null camera leaves the held state untouched.
  if (camera == nullptr) return;
  constexpr size_t kOctets = sizeof etat->logique;
  if (!etat->etat) {
    std::memcpy(etat->base, camera, kOctets);
    std::memcpy(etat->logique, camera, kOctets);
    etat->stamp = totalAvant;
    etat->etat = true;
  } else if (!HighFps_Differents(camera, etat->logique, kComposantesCamera)) {
    // Nothing moved since the last sighting.
  } else if (HighFps_Saute(camera, etat->logique, kComposantesCamera)) {
    // A jump snaps: base and logical both take the new camera, so nothing blends.
    std::memcpy(etat->base, camera, kOctets);
    std::memcpy(etat->logique, camera, kOctets);
    etat->stamp = totalAvant;
    ++compteurs->sauts;
  } else if (etat->stamp == totalAvant) {
    // The host moved the camera twice within one step: show it as it stands for a while.
    std::memcpy(etat->base, camera, kOctets);
    std::memcpy(etat->logique, camera, kOctets);
    etat->tenirJusque = image + kImagesTenues;
    ++compteurs->parImage;
  } else {
    // On a normal step the previous logical value becomes the base and the new camera the logical
    // value, stamped with this step.
    std::memcpy(etat->base, etat->logique, kOctets);
    std::memcpy(etat->logique, camera, kOctets);
    etat->stamp = totalAvant;
  }
  const double t = HighFps_Poids(totalAvant, etat->stamp, fractionPrecedente);
  // At kPoidsPlein or above the logical camera is shown as it is.
  if (t >= kPoidsPlein) return;
  if (!HighFps_Differents(etat->base, etat->logique, kComposantesCamera)) return;
  // The signed difference keeps the hold working across counter wrap; images up to and including
  // tenirJusque are not blended.
  if (static_cast<int32_t>(image - etat->tenirJusque) <= 0) return;
  for (int i = 0; i < kComposantesCamera; ++i) {
    etat->lisse[i] =
        static_cast<float>(etat->base[i] + (static_cast<double>(etat->logique[i]) - etat->base[i]) * t);
  }
  etat->pret = true;
}

DecisionEcriture HighFps_Ecriture(CaptureRegistres* cap, bool capturer, uint32_t debut, const float* donnees,
                                  uint32_t nombre) {
  DecisionEcriture decision;
  // Null data gives neither a capture nor a flush.
  if (donnees == nullptr) return decision;
  // The end is taken in 64 bits so debut plus nombre cannot wrap.
  const uint64_t fin = static_cast<uint64_t>(debut) + nombre;
  // Only writes ending between kFinMinCapture and kFinRegistres are captured.
  if (capturer && fin >= kFinMinCapture && fin <= kFinRegistres) {
    decision.capturee = true;
    // Registers below kPremierCapture in a captured write are counted in directs rather than
    // stored.
    if (debut < kPremierCapture) decision.directs = kPremierCapture - debut;
    const uint32_t lo = debut < kPremierCapture ? kPremierCapture : debut;
    const uint32_t hi = static_cast<uint32_t>(fin);
    for (uint32_t registre = lo; registre < hi; ++registre) {
      // Each register holds four floats, stored at its offset from kPremierCapture.
      std::memcpy(cap->captures[registre - kPremierCapture], donnees + (registre - debut) * 4, 4 * sizeof(float));
      cap->sales[registre - kPremierCapture] = 1;
    }
    // The first capture since the last send sets the range; later ones only widen it.
    if (cap->nombre == 0) {
      cap->lo = lo;
      cap->hi = hi;
    } else {
      if (lo < cap->lo) cap->lo = lo;
      if (hi > cap->hi) cap->hi = hi;
    }
    ++cap->nombre;
    return decision;
  }
  // A write reaching kFinMinCapture that is not captured asks the caller to send any pending
  // captures first.
  decision.viderAvant = fin >= kFinMinCapture && cap->nombre != 0;
  return decision;
}

// Sends from envois, not captures, so whatever was blended into envois is what goes out.
void HighFps_EnvoyerSales(CaptureRegistres* cap, EnvoiRegistres envoyer, void* contexte) {
  uint32_t i = 0;
  while (i < kRegistresCaptures) {
    if (cap->sales[i] == 0) {
      ++i;
      continue;
    }
    uint32_t fin = i;
    while (fin < kRegistresCaptures && cap->sales[fin] != 0) ++fin;
    envoyer(contexte, i + kPremierCapture, cap->envois[i], fin - i);
    i = fin;
  }
  // Afterwards no register is dirty and the capture count is zero; lo and hi are left as they
  // were.
  std::memset(cap->sales, 0, sizeof cap->sales);
  cap->nombre = 0;
}

void HighFps_CopierEnvois(CaptureRegistres* cap) {
  // Copies the captured range over envois, replacing any blended values.
  if (cap->hi <= cap->lo) return;
  const uint32_t premier = cap->lo - kPremierCapture;
  std::memcpy(cap->envois[premier], cap->captures[premier], (cap->hi - cap->lo) * 4 * sizeof(float));
}

void HighFps_Vider(CaptureRegistres* cap, EnvoiRegistres envoyer, void* contexte) {
  HighFps_CopierEnvois(cap);
  HighFps_EnvoyerSales(cap, envoyer, contexte);
}

// Indexes shaders in first-seen order; once kShadersMax are listed, each new shader gets the last
// index and is not added.
uint32_t HighFps_IndexShader(ListeShaders* liste, const void* shader) {
  for (uint32_t i = 0; i < liste->nombre; ++i) {
    if (liste->shaders[i] == shader) return i;
  }
  if (liste->nombre == kShadersMax) return kShadersMax - 1;
  liste->shaders[liste->nombre] = shader;
  return liste->nombre++;
}

// Puts the shader index from bit 16 up and combines it with lo shifted by 8 and hi through
// exclusive or.
uint32_t HighFps_Cle(uint32_t indexShader, uint32_t lo, uint32_t hi) { return (indexShader << 16) ^ (lo << 8) ^ hi; }

// Returns how often the key was seen before, 0, 1, 2 for its first three sightings; with the table
// full an unseen key gets 0 each time and is not stored.
uint16_t HighFps_Occurrence(TableCles* table, uint32_t cle) {
  for (uint32_t i = 0; i < table->nombre; ++i) {
    if (table->cles[i].cle == cle) return table->cles[i].usages++;
  }
  if (table->nombre < kClesMax) table->cles[table->nombre++] = {cle, 1};
  return 0;
}

// A record is found by key and occurrence together; a new one starts zeroed, and -1 means no slot
// is left.
int32_t HighFps_Enregistrement(EnregistrementDessin* enregistrements, uint32_t* nombre, uint32_t cle,
                               uint16_t occurrence) {
  for (uint32_t i = 0; i < *nombre; ++i) {
    if (enregistrements[i].cle == cle && enregistrements[i].occurrence == occurrence) return static_cast<int32_t>(i);
  }
  if (*nombre >= kEnregistrementsDessin) return -1;
  EnregistrementDessin& r = enregistrements[*nombre];
  std::memset(&r, 0, sizeof r);
  r.cle = cle;
  r.occurrence = occurrence;
  return static_cast<int32_t>((*nombre)++);
}

bool HighFps_DessinLissable(const CaptureRegistres& cap) {
  constexpr uint32_t kRegistresMin = 24;
  // A draw is smoothable only with something captured, a range of at least 24 registers in whole
  // matrices, and every register in that range written since the last send.
  if (cap.nombre == 0 || cap.hi <= cap.lo) return false;
  const uint32_t n = cap.hi - cap.lo;
  if (n < kRegistresMin || n % kLignesOs != 0) return false;
  for (uint32_t registre = cap.lo; registre < cap.hi; ++registre) {
    if (cap.sales[registre - kPremierCapture] == 0) return false;
  }
  return true;
}

namespace {

void Remplir(EnregistrementDessin* r, const CaptureRegistres& cap, const float* camera, uint32_t totalAvant) {
  const uint32_t premier = cap.lo - kPremierCapture;
  const uint32_t n = cap.hi - cap.lo;
  r->premier = premier;
  r->nombre = n;
  r->votesCamera = 0;
  r->votesMonde = 0;
  // Base equals the current value, so nothing blends until a matrix changes at a later step.
  for (uint32_t k = 0; k < kMatricesMax; ++k) r->stamps[k] = totalAvant;
  std::memcpy(r->base[premier], cap.captures[premier], n * 4 * sizeof(float));
  std::memcpy(r->courant[premier], cap.captures[premier], n * 4 * sizeof(float));
  // The camera is kept with the record so the next draw can tell how far it moved.
  std::memcpy(r->camera, camera, sizeof r->camera);
  r->rempli = 1;
}

// Once the camera moved more than kCameraBouge, compares the translation change dT with dA, the
// translation change plus the camera change. A still object stored relative to the camera shifts
// opposite to the camera, so dA is near 0 and the vote goes to camera; in world form it does not
// change, dT is 0 and the vote goes to world. Near ties add no vote.
void Voter(EnregistrementDessin* r, const float* nouvelle, const float* courante, const float* camera) {
  double ecartCamera = 0.0;
  for (int i = 0; i < 3; ++i) ecartCamera += std::fabs(static_cast<double>(camera[i]) - r->camera[i]);
  if (ecartCamera <= kCameraBouge) return;
  double dT = 0.0;
  double dA = 0.0;
  for (int ligne = 0; ligne < kLignesOs; ++ligne) {
    const double deltaT = static_cast<double>(nouvelle[ligne * 4 + kColonneW]) - courante[ligne * 4 + kColonneW];
    const double deltaP = static_cast<double>(camera[ligne]) - r->camera[ligne];
    dT += std::fabs(deltaT);
    dA += std::fabs(deltaP + deltaT);
  }
  if (0.5 * dT > dA) {
    ++r->votesCamera;
  } else if (0.5 * dA > dT) {
    ++r->votesMonde;
  }
  // Halving both at kVotesMax keeps their ratio and gives newer votes more weight.
  if (r->votesCamera + r->votesMonde >= kVotesMax) {
    r->votesCamera /= 2;
    r->votesMonde /= 2;
  }
}

// Every matrix's base becomes the host's new value (world form when camera-relative).
void Replier(EnregistrementDessin* r, const float (*nouvelles)[kComposantesOs], uint32_t m, uint32_t totalAvant) {
  for (uint32_t k = 0; k < m; ++k) {
    // Each matrix takes three registers from r->premier, while stamps are indexed per matrix.
    std::memcpy(r->base[r->premier + 3 * k], nouvelles[k], sizeof nouvelles[k]);
    r->stamps[k] = totalAvant;
  }
}

}  // namespace

void HighFps_LisserDessin(EnregistrementDessin* r, CaptureRegistres* cap, const float* camera, uint32_t totalAvant,
                          double fractionPrecedente, CompteursDessin* compteurs) {
  ++compteurs->dessins;
  const uint32_t premier = cap->lo - kPremierCapture;
  const uint32_t n = cap->hi - cap->lo;
  const uint32_t m = n / kLignesOs;
  // A record used for the first time, or whose register range changed, is refilled and nothing is
  // blended for this draw.
  if (r->rempli == 0 || r->premier != premier || r->nombre != n) {
    Remplir(r, *cap, camera, totalAvant);
    return;
  }
  Voter(r, cap->captures[premier], r->courant[premier], camera);
  // A tie counts as world form.
  const bool relatif = r->votesCamera > r->votesMonde;

  // Every matrix in one form (world when camera-relative), checked for a jump first.
  float nouvelles[kMatricesMax][kComposantesOs];
  float courantes[kMatricesMax][kComposantesOs];
  bool saut = false;
  for (uint32_t k = 0; k < m; ++k) {
    std::memcpy(nouvelles[k], cap->captures[premier + 3 * k], sizeof nouvelles[k]);
    std::memcpy(courantes[k], r->courant[premier + 3 * k], sizeof courantes[k]);
    // Each side is moved by the camera of its own draw, so both end up in world form.
    if (relatif) {
      HighFps_DeplacerOs(nouvelles[k], camera, 1.0f);
      HighFps_DeplacerOs(courantes[k], r->camera, 1.0f);
    }
    if (HighFps_Saute(nouvelles[k], courantes[k], kComposantesOs)) saut = true;
  }
  // One jumping matrix snaps the whole draw.
  if (saut) {
    Replier(r, nouvelles, m, totalAvant);
    ++compteurs->replies;
  } else {
    for (uint32_t k = 0; k < m; ++k) {
      // An unchanged matrix keeps its base and stamp, so its blend keeps running.
      if (!HighFps_Differents(nouvelles[k], courantes[k], kComposantesOs)) continue;
      // A second change within the same step snaps the base to the new value; otherwise the base
      // becomes the value shown before, so the blend runs from old to new.
      std::memcpy(r->base[premier + 3 * k], r->stamps[k] == totalAvant ? nouvelles[k] : courantes[k],
                  sizeof courantes[k]);
      r->stamps[k] = totalAvant;
    }
    uint32_t lisses = 0;
    bool refus = false;
    for (uint32_t k = 0; k < m && !refus; ++k) {
      const float* base = r->base[premier + 3 * k];
      const double t = HighFps_Poids(totalAvant, r->stamps[k], fractionPrecedente);
      // At full weight, or when the base already equals the new value, the matrix is left out of
      // the blend.
      if (t >= kPoidsPlein || !HighFps_Differents(base, nouvelles[k], kComposantesOs)) continue;
      float o[kComposantesOs];
      const int resultat = HighFps_InterpolerOs(base, nouvelles[k], t, o);
      // One refused matrix stops the loop and the whole draw snaps.
      if (resultat < 0) {
        refus = true;
        break;
      }
      // A 0 from HighFps_InterpolerOs falls back to blending every component linearly.
      if (resultat == 0) HighFps_Lineaire(base, nouvelles[k], t, o);
      // Back to camera-relative form before the result goes into envois.
      if (relatif) HighFps_DeplacerOs(o, camera, -1.0f);
      std::memcpy(cap->envois[premier + 3 * k], o, sizeof o);
      ++lisses;
    }
    if (refus) {
      Replier(r, nouvelles, m, totalAvant);
      // The whole range of envois takes the captured values, undoing any matrix already blended
      // for this draw.
      std::memcpy(cap->envois[premier], cap->captures[premier], n * 4 * sizeof(float));
      ++compteurs->replies;
    } else {
      compteurs->lisses += lisses;
    }
  }
  // The captured matrices and camera are kept for the next draw's comparison and vote.
  std::memcpy(r->courant[premier], cap->captures[premier], n * 4 * sizeof(float));
  std::memcpy(r->camera, camera, sizeof r->camera);
  r->rempli = 1;
}
