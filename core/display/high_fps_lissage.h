// HighFps' smoothing between logic steps: plain functions of values, without a device or
// the host. Each image between two logic steps shows the camera and the bone matrices
// the host uploads into vertex-shader registers at a weight between their value at the
// previous step and the one the host just wrote; the host's own values are never changed,
// only what reaches the device.
#pragma once

#include <cstddef>
#include <cstdint>

// At or above this weight a value is drawn as the host wrote it.
inline constexpr double kPoidsPlein = 0.9999999701976776;
// A component that moves further than this between two sightings is a cut, not motion.
inline constexpr float kSaut = 2.0f;

// A bone matrix: three rows of x, y, z (the 3 x 3 part) and w (the translation along
// that row's axis).
inline constexpr int kLignesOs = 3;
inline constexpr int kComposantesOs = 12;
using MatriceOs = float[kComposantesOs];
// The column of a row that holds its translation.
inline constexpr int kColonneW = 3;

// O = A + (B - A) x t, all 12 components.
void HighFps_Lineaire(const float* a, const float* b, double t, float* o);
// 1: O written by rotating A towards B (O keeps A's scale); 0: not written, the caller
// blends linearly; -1: refused (more than 120 degrees), the caller folds back.
int HighFps_InterpolerOs(const float* a, const float* b, double t, float* o);

// The first `nombre` floats of a and b differ in any byte.
bool HighFps_Differents(const float* a, const float* b, size_t nombre);
// Any of the first `nombre` components moved by more than kSaut.
bool HighFps_Saute(const float* a, const float* b, size_t nombre);
// Adds (signe 1) or takes away (signe -1) a camera position from a matrix's translations.
void HighFps_DeplacerOs(float* m, const float* camera, float signe);

// The weight of a value stamped at `stamp` in an image whose step total before it is
// `totalAvant`: 0 and below give 0, capped at 1.
double HighFps_Poids(uint32_t totalAvant, uint32_t stamp, double fractionPrecedente);

// The camera: the two float4 at +0x84 (position) and +0x94 of the host's camera object,
// as eight floats in that order.
inline constexpr int kComposantesCamera = 8;
inline constexpr int32_t kImagesTenues = 8;
struct EtatCamera {
  bool etat = false;
  float logique[kComposantesCamera] = {};
  float base[kComposantesCamera] = {};
  uint32_t stamp = 0;
  uint32_t tenirJusque = 0;
  float lisse[kComposantesCamera] = {};
  bool pret = false;
  uint32_t derniereImage = UINT32_MAX;
};
struct CompteursCamera {
  uint32_t sauts = 0;
  uint32_t parImage = 0;
};
// Once per image: `autorise` smoothing is allowed; `camera` the vectors read from the
// host's camera object, or null when there is none. On return `pret` says whether
// `lisse` holds the vectors to draw with.
void HighFps_PasCamera(EtatCamera* etat, uint32_t image, bool autorise, const float* camera, uint32_t totalAvant,
                       double fractionPrecedente, CompteursCamera* compteurs);

// Vertex-shader registers 11..255 are captured; 0..10 always pass at once.
inline constexpr uint32_t kPremierCapture = 11;
inline constexpr uint32_t kFinRegistres = 256;
inline constexpr uint32_t kRegistresCaptures = kFinRegistres - kPremierCapture;  // 245
inline constexpr uint32_t kFinMinCapture = 12;
struct CaptureRegistres {
  float captures[kRegistresCaptures][4];
  float envois[kRegistresCaptures][4];
  uint8_t sales[kRegistresCaptures];
  uint32_t lo;
  uint32_t hi;
  uint32_t nombre;  // 0: nothing pending
};
// What a SetVertexShaderConstantF call turns into.
struct DecisionEcriture {
  bool capturee = false;  // kept back; the call answers D3D_OK
  uint32_t directs = 0;   // with a capture: registers start..start+directs-1 go on at once
  bool viderAvant = false;  // without a capture: flush the pending one, then pass the call on
};
DecisionEcriture HighFps_Ecriture(CaptureRegistres* cap, bool capturer, uint32_t debut, const float* donnees,
                                  uint32_t nombre);
// Sends every run of consecutive dirty registers from the upload values through `envoyer`
// (first register, its values, run length), clears the dirty flags and the pending count.
using EnvoiRegistres = void (*)(void* contexte, uint32_t premier, const float* valeurs, uint32_t nombre);
void HighFps_EnvoyerSales(CaptureRegistres* cap, EnvoiRegistres envoyer, void* contexte);
// The captured values become the upload values over [lo, hi).
void HighFps_CopierEnvois(CaptureRegistres* cap);
// Flush of a pending capture: the copy above, then the dirty runs are sent.
void HighFps_Vider(CaptureRegistres* cap, EnvoiRegistres envoyer, void* contexte);

// Shaders known by their position in a list that only grows; those beyond the last
// place share it.
inline constexpr uint32_t kShadersMax = 512;
struct ListeShaders {
  const void* shaders[kShadersMax];
  uint32_t nombre;
};
uint32_t HighFps_IndexShader(ListeShaders* liste, const void* shader);

// The draw key and its occurrence within one image.
inline constexpr uint32_t kClesMax = 512;
struct CleImage {
  uint32_t cle;
  uint16_t usages;
};
struct TableCles {
  CleImage cles[kClesMax];
  uint32_t nombre;
};
uint32_t HighFps_Cle(uint32_t indexShader, uint32_t lo, uint32_t hi);
uint16_t HighFps_Occurrence(TableCles* table, uint32_t cle);

// One draw's registers as last seen, matched by key and occurrence from image to image.
inline constexpr uint32_t kMatricesMax = 82;
inline constexpr uint32_t kEnregistrementsDessin = 1024;
inline constexpr uint32_t kVotesMax = 1001;
inline constexpr float kCameraBouge = 0.001f;
struct EnregistrementDessin {
  uint32_t cle;
  uint16_t occurrence;
  uint16_t rempli;
  uint32_t premier;  // lo - 11
  uint32_t nombre;   // hi - lo
  float courant[kRegistresCaptures][4];
  float base[kRegistresCaptures][4];
  uint32_t stamps[kMatricesMax];
  float camera[3];
  uint32_t votesCamera;
  uint32_t votesMonde;
};

// The record with this key and occurrence, appended when missing; -1 when all 1024 are
// taken by others.
int32_t HighFps_Enregistrement(EnregistrementDessin* enregistrements, uint32_t* nombre, uint32_t cle,
                               uint16_t occurrence);

// A draw's registers [lo, hi) are worth smoothing: at least 8 matrices, whole matrices,
// every register written since the last upload.
bool HighFps_DessinLissable(const CaptureRegistres& cap);

struct CompteursDessin {
  uint32_t dessins = 0;
  uint32_t lisses = 0;
  uint32_t replies = 0;
};
// Steps 5..8 for one draw whose record was found: `camera` the camera position (0, 0, 0
// without camera state). Fills, votes, then writes the blended matrices into the upload
// values (already a copy of the captured ones); a jump or a refused rotation leaves the
// host's values.
void HighFps_LisserDessin(EnregistrementDessin* r, CaptureRegistres* cap, const float* camera, uint32_t totalAvant,
                          double fractionPrecedente, CompteursDessin* compteurs);
