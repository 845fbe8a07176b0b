#include "core/display/high_fps.h"

#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/graphics/device_slot_hooks.h"
#include "common/graphics/direct3d_creation.h"
#include "common/host/foreground.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "common/test_seams.h"
#include "core/display/high_fps_cadence.h"
#include "core/display/high_fps_lissage.h"
#include "core/display/high_fps_palettes.h"
#include "core/frame/lieux_hote.h"

#if defined(__i386__)
#include "common/memory/low_memory.h"
#include "core/display/high_fps_stub.h"
#endif

namespace {

// Counters of the smoothing between logic steps, reported with the statistics lines
// while HighFps is active and cleared after each report.
struct CompteursLissage {
  uint32_t cameraLissee, cameraSauts, cameraParImage;
  uint32_t palettesVues, palettesSansPartenaire, palettesRepliees, palettesRotation;
  uint32_t osLisses, osRigides;
  uint32_t dessins, registresLisses, dessinsReplies;
};

constexpr char kModule[] = "HighFps";
constexpr char kSection[] = "HighFps";
constexpr char kSuite[] = "  (suite)";
constexpr char kModuleSepare[] = "Tarn-HighFps.asi";
constexpr char kFichiersSepares[][32] = {"scripts\\Tarn-HighFps.asi", "Tarn-HighFps.asi"};
// The older file is looked for only beside a host path short enough for both names.
constexpr size_t kBarreMax = 220;

// Host functions (offsets from the image base).
constexpr uint32_t GameStepCount = 0x423420;
constexpr uint32_t GameEffectDelta = 0x333750;
constexpr uint32_t GameEffectAdvance = 0x388870;
constexpr uint32_t GameCodeProbeC = 0x37B1B0;
constexpr uint32_t GameRenderCameraCall = 0x36C105;
// Called with -1: the camera object drawn with, or null.
constexpr uint32_t GameCameraQuery = 0x2CE1F0;
constexpr int kCameraCourante = -1;
// The camera object's two vectors (position first) and its flag to take them.
constexpr uint32_t kCameraPosition = 0x84;
constexpr uint32_t kCameraSeconde = 0x94;
constexpr uint32_t kCameraPrise = 0xF0;
constexpr size_t kOctetsVecteur = 4 * sizeof(float);
constexpr uint8_t kCameraAPrendre = 1;
// fdiv qword [abs32]: DC 35, then the address of the rate the image pacing divides by.
constexpr uint32_t GameStepRateDivide = 0x823798;
constexpr uint8_t kDivisionOpcode[2] = {0xDC, 0x35};
constexpr uint32_t GameStepRateValue = 0xC231F0;
// push ebp; mov ebp, esp; mov eax, [ebp+8]; mov [GameRateMode], eax
constexpr uint32_t GameRateModeSet = 0x423330;
constexpr uint8_t kModeSetDebut[7] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0xA3};

// Host words.
constexpr uint32_t GameRateMode = 0x108B488;
constexpr uint32_t GameFrameWord = 0xDD8FBC;
constexpr uint32_t GameFightWordB = 0xFCC6D8;
constexpr uint32_t GameFightWordNext = 0xFCC6DC;
constexpr uint32_t GamePlayerBlock1 = 0xFD0540;
constexpr uint32_t GamePlayerBlock2 = 0xFD0C08;
constexpr uint32_t kJoueurOctet = 0x04;
constexpr uint32_t kJoueurAnimation = 0x64;
constexpr uint32_t kJoueurAction = 0x6C;
// The pointer to the running scene's object, the class table of the host's cinematic
// objects and the word that makes the host take a new GameRateMode are the supported
// build's own places; until they are recorded they are 0, and what depends on them does
// nothing: no scene object is seen and the rate mode is written without its flag.
constexpr uint32_t GameSceneObject = 0;
constexpr uint32_t GameCinematicVtbl = 0;
constexpr uint32_t GameRateModeDirty = 0;
constexpr uint32_t kModeAPrendre = 1;
constexpr uint32_t kObjetEtat = 0x04;
constexpr uint8_t kObjetJoue = 1;
constexpr long kObjetCinematique = 10;

// One redirected host call: an E8 whose target is the host function HighFps stands in
// front of. The replacement of each row is chosen at installation.
struct LigneAppel {
  uint32_t site;
  uint32_t cible;
  long codeControle;
  long codeEcriture;
};
constexpr LigneAppel kTableAppelsHighFps[] = {
    {0x3F4AA7, GameInputUpdate, -1, -10},  {0x3F4AF7, GameStepCount, -2, -11},
    {0x3F4BB5, GameEffectDelta, -3, -12},  {0x3F4BDC, GameEffectDelta, -4, -13},
    {0x3F4CF4, GameEffectAdvance, -5, -14}, {GameRenderCameraCall, GameCodeProbeC, -6, -15},
};
constexpr size_t kLignes = sizeof kTableAppelsHighFps / sizeof kTableAppelsHighFps[0];
constexpr long kControleDivision = -8;
constexpr long kEcritureDivision = -20;
constexpr long kControleModeSet = -9;
constexpr long kEcritureModeSet = -21;

// Host check: 1200 attempts 50 ms apart.
constexpr int kEssaisPose = 1200;
constexpr DWORD kPasPose = 50;
constexpr DWORD kPasTouche = 30;
constexpr DWORD kDelaiDevicePropre = 10001;
constexpr DWORD kPeriodeReleve = 2000;
constexpr DWORD kCalmeDiagnostic = 1000;
constexpr SHORT kToucheBas = static_cast<SHORT>(0x8000);

// Smoothing memory (its layouts belong to the smoothing): the palette records of this
// image and of the previous one, the lock snapshots, the palette stores, the draw records.
constexpr uint32_t kInstantanes = 64;
constexpr SIZE_T kTailleMagasins = sizeof(MagasinPalette) * kMagasins;
constexpr SIZE_T kBlocs[] = {0x190500, 0x190500, 0xC0000, kTailleMagasins, 0x803000};
constexpr size_t kNombreBlocs = sizeof kBlocs / sizeof kBlocs[0];
constexpr size_t kBlocPalettes = 0;
constexpr size_t kBlocPalettesAvant = 1;
constexpr size_t kBlocInstantanes = 2;
constexpr size_t kBlocMagasins = 3;
constexpr size_t kBlocDessins = 4;
static_assert(sizeof(EnregistrementDessin) * kEnregistrementsDessin == kBlocs[kBlocDessins],
              "the draw records fill their block");
static_assert(sizeof(EnregistrementPalette) * kPalettesParImage == kBlocs[kBlocPalettes] &&
                  kBlocs[kBlocPalettesAvant] == kBlocs[kBlocPalettes],
              "an image's palette records fill their block");
static_assert(kOctetsPalette * kInstantanes == kBlocs[kBlocInstantanes], "the lock snapshots fill their block");
#if defined(__i386__)
// The store's texture pointer is wider in the 64-bit test build, whose block grows with it.
static_assert(kTailleMagasins == 0xC0300, "the palette stores fill their block");
#endif

// Direct3D 9 method slots.
constexpr size_t kSlotPresent = 17;
constexpr size_t kSlotCreateTexture = 23;
constexpr size_t kSlotDrawPrimitive = 81;
constexpr size_t kSlotDrawIndexedPrimitive = 82;
constexpr size_t kSlotSetVertexShader = 92;
constexpr size_t kSlotSetVertexShaderConstantF = 94;
constexpr size_t kSlotLockRect = 19;
constexpr size_t kSlotUnlockRect = 20;
// The one-row float textures that hold bone palettes: D3DFMT_R16F .. D3DFMT_A32B32G32R32F.
constexpr D3DFORMAT kPremierFormatFlottant = D3DFMT_R16F;
constexpr D3DFORMAT kDernierFormatFlottant = D3DFMT_A32B32G32R32F;
constexpr UINT kHauteurPalette = 1;
constexpr UINT kVersionD3D = 32;
constexpr int kTailleFenetre = 16;
constexpr DWORD kTraitementLogiciel = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
enum SourceDevice : long { kSourceCreateDevice = 1, kSourceDevicePropre = 2, kSourceJeu = 3 };

using HostEntier = int(VESK_CDECL*)();
using HostReel = double(VESK_CDECL*)();
using HostAvance = int(VESK_CDECL*)(float, int);
using HostCamera = uintptr_t(VESK_CDECL*)(int);
using Direct3DCreate9Fn = IDirect3D9*(WINAPI*)(UINT);
using CreateDeviceFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD,
                                                   D3DPRESENT_PARAMETERS*, IDirect3DDevice9**);
using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using CreateTextureFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                    IDirect3DTexture9**, HANDLE*);
using DrawPrimitiveFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT);
using DrawIndexedPrimitiveFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT,
                                                           UINT, UINT);
using SetVertexShaderFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, IDirect3DVertexShader9*);
using SetVertexShaderConstantFFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, UINT, const float*, UINT);
using LockRectFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DTexture9*, UINT, D3DLOCKED_RECT*, const RECT*, DWORD);
using UnlockRectFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DTexture9*, UINT);

ReglagesHighFps g_reglages;
uintptr_t g_base = 0;
// GameStepCount's address; HighFps counts as installed once it is set.
volatile uintptr_t g_cibleCompte = 0;
volatile LONG g_appele = 0;
volatile LONG g_pilote = 0;
int32_t g_pasImage = -1;
uint32_t g_actif = 0;
volatile LONG g_marche = 1;
double g_accumulateur = 0.0;
double g_fractionPrecedente = 1.0;
uint32_t g_totalPas = 0;
uint32_t g_totalAvant = 0;
uint32_t g_porte = 0;
// The host's image pacing divides by this number once its operand points here.
alignas(8) double g_taux = kPasParSeconde;
double g_facteurEffets = 1.0;
int64_t g_compteur = 0;
int64_t g_frequence = 0;
volatile LONG g_modeDemande = -1;
EtatEcran g_ecran;
bool g_loquet = false;
int32_t g_dernierMenu = -1;
int32_t g_derniereScene = -1;
DWORD g_tickChangement = 0;
DWORD g_tickJournalise = static_cast<DWORD>(-1);
DWORD g_debut = 0;
DWORD g_tickReleve = 0;
uint32_t g_imagesReleve = 0;
uint32_t g_pasReleve = 0;
CompteursLissage g_compteurs = {};
void* g_blocs[kNombreBlocs] = {};

// The scene places in use, taken once when the worker starts: the recorded ones, or
// those the test build stands in.
struct LieuxScene {
  uint32_t objet;
  uint32_t classeCinematique;
  uint32_t modeAPrendre;
};
LieuxScene g_lieuxScene = {GameSceneObject, GameCinematicVtbl, GameRateModeDirty};

LieuxScene LieuxSceneEnregistres() {
  return {vesk::TestHostValue("VESK_TEST_SCENE_OBJECT").value_or(GameSceneObject),
          vesk::TestHostValue("VESK_TEST_CINEMATIC_VTBL").value_or(GameCinematicVtbl),
          vesk::TestHostValue("VESK_TEST_RATE_MODE_DIRTY").value_or(GameRateModeDirty)};
}

// Smoothing state of the render thread.
EtatCamera g_camera;
// The camera object whose vectors were replaced for this image (0: none).
uintptr_t g_cameraLissee = 0;
// The camera object this image's camera step read (0: none).
uintptr_t g_cameraImage = 0;
// Presents counted since start.
uint32_t g_image = 2;
CaptureRegistres g_capture = {};
const void* g_shaderCourant = nullptr;
ListeShaders g_shaders = {};
TableCles g_cles = {};
uint32_t g_nombreDessins = 0;

// Palette smoothing: the image palette records made in this image and in the previous
// one (their blocks swap at every Present), the stores' sequence, the texture of each
// lock snapshot slot (null: free) and the locks not yet unlocked.
PalettesImages g_palettes = {};
uint32_t g_sequenceMagasins = 0;
const void* g_instantanes[kInstantanes] = {};
struct VerrouEnCours {
  const void* texture;
  uint8_t* bits;
  INT pitch;
  UINT largeur;
  UINT hauteur;
  // A lock of a rectangle: its columns, the bits pointing at the first.
  bool rectangle;
  uint32_t premier;
  uint32_t fin;
};
constexpr uint32_t kVerrousMax = 64;
VerrouEnCours g_verrous[kVerrousMax] = {};
uint32_t g_nombreVerrous = 0;

// The texture classes whose LockRect and UnlockRect lead here, with the methods replaced.
struct ClasseTexture {
  const uintptr_t* table;
  uintptr_t lockRect;
  uintptr_t unlockRect;
};
constexpr uint32_t kClassesTexture = 8;
ClasseTexture g_classes[kClassesTexture] = {};
uint32_t g_nombreClasses = 0;

// The host functions the replacements call on (host addresses, cells of the i686
// entries' indirect jumps).
uint32_t g_cibleEntrees = 0;
uint32_t g_ciblePas = 0;
uint32_t g_cibleEffets = 0;
uint32_t g_cibleAvance = 0;
uint32_t g_cibleCamera = 0;

// The Direct3D methods HighFps replaced, called on.
uintptr_t g_createDevice = 0;
uintptr_t g_present = 0;
uintptr_t g_createTexture = 0;
uintptr_t g_drawPrimitive = 0;
uintptr_t g_drawIndexedPrimitive = 0;
uintptr_t g_setVertexShader = 0;
uintptr_t g_setVertexShaderConstantF = 0;
volatile LONG g_devicesUneFois = 0;

bool Installe() { return g_base != 0 && __atomic_load_n(&g_cibleCompte, __ATOMIC_ACQUIRE) != 0; }

int32_t LireI32(uint32_t offset) { return static_cast<int32_t>(vesk::GuardedLoadU32(g_base + offset)); }

float LireF32(uint32_t offset) {
  const uint32_t bits = vesk::GuardedLoadU32(g_base + offset);
  float valeur = 0.0f;
  std::memcpy(&valeur, &bits, sizeof valeur);
  return valeur;
}

void EcrireU32(uint32_t offset, uint32_t valeur) { vesk::GuardedStoreU32(g_base + offset, valeur); }

void EcrireF32(uint32_t offset, float valeur) {
  uint32_t bits = 0;
  std::memcpy(&bits, &valeur, sizeof bits);
  EcrireU32(offset, bits);
}

// GameRateMode, with the flag that makes the host take it.
void EcrireModeRendu(int32_t mode) {
  EcrireU32(GameRateMode, static_cast<uint32_t>(mode));
  if (g_lieuxScene.modeAPrendre != 0) EcrireU32(g_lieuxScene.modeAPrendre, kModeAPrendre);
}

void Suite(long valeur) {
  if (valeur != 0) Journal(kModule, kSuite, valeur, 0, 0);
}

bool EnLigne() { return LireI32(GameTrainingWordA) != 0 || LireI32(GameTrainingWordB) != 0; }

// The running scene's object, read guarded: null or unreadable counts as absent.
struct ObjetScene {
  bool lisible = false;
  uint32_t classe = 0;
  uint8_t etat = 0;
};

ObjetScene LireObjetScene() {
  ObjetScene objet;
  if (g_lieuxScene.objet == 0) return objet;
  const uint32_t adresse = vesk::GuardedLoadU32(g_base + g_lieuxScene.objet);
  uint8_t tete[8] = {};
  if (adresse == 0 || !vesk::GuardedRead(tete, vesk::HostPointer(adresse), sizeof tete)) return objet;
  objet.lisible = true;
  std::memcpy(&objet.classe, tete, sizeof objet.classe);
  objet.etat = tete[kObjetEtat];
  return objet;
}

bool EstCinematique(const ObjetScene& objet) {
  const uint32_t classe = g_lieuxScene.classeCinematique;
  return objet.lisible && classe != 0 && objet.classe == static_cast<uint32_t>(g_base + classe);
}

bool ObjetJoue(const ObjetScene& objet) { return EstCinematique(objet) && objet.etat == kObjetJoue; }

long ValeurDiagnostic(const ObjetScene& objet) {
  if (!objet.lisible) return -1;
  return objet.etat + (EstCinematique(objet) ? kObjetCinematique : 0);
}

uint8_t OctetJoueur(uint32_t bloc) {
  uint8_t octet = 0;
  vesk::GuardedRead(&octet, g_base + bloc + kJoueurOctet, 1);
  return octet;
}

long MotMoinsBase(uint32_t offset) {
  return static_cast<long>(vesk::GuardedLoadU32(g_base + offset) - static_cast<uint32_t>(g_base));
}

// A scene that held still for a second is written down once, to tell later which host
// screens want which rate.
void DiagnosticScene(int32_t menu, int32_t scene, DWORD maintenant) {
  if (menu != -1 || maintenant - g_tickChangement < kCalmeDiagnostic || g_tickJournalise == g_tickChangement) return;
  g_tickJournalise = g_tickChangement;
  Journal(kModule, "intro scene table etat_a etat_b", scene, ValeurDiagnostic(LireObjetScene()),
          OctetJoueur(GamePlayerBlock1));
  Suite(OctetJoueur(GamePlayerBlock2));
  Journal(kModule, "intro anim_a anim_b action_a action_b", LireI32(GamePlayerBlock1 + kJoueurAnimation),
          LireI32(GamePlayerBlock2 + kJoueurAnimation), LireI32(GamePlayerBlock1 + kJoueurAction));
  Suite(LireI32(GamePlayerBlock2 + kJoueurAction));
  Journal(kModule, "intro code_a code_b mode", MotMoinsBase(GameFightWordB), MotMoinsBase(GameFightWordNext),
          LireI32(GameRateMode));
  Suite(g_modeDemande);
}

void AppliquerEcran(const EcrituresEcran& ecritures, int32_t menu, bool cinematique, bool enLigne) {
  if (ecritures.ecrireMot) EcrireF32(GameFrameWord, ecritures.mot);
  if (ecritures.ecrireMode) EcrireModeRendu(ecritures.mode);
  if (ecritures.changement == ChangementEcran::Entree)
    Journal(kModule, "menu 60 gui cinematique en_ligne", menu, cinematique ? 1 : 0, enLigne ? 1 : 0);
  if (ecritures.changement == ChangementEcran::Sortie) Journal(kModule, "menu rendu mode", g_modeDemande, 0, 0);
}

void Releve(DWORD maintenant) {
  const DWORD ms = maintenant - g_tickReleve;
  if (ms < kPeriodeReleve) return;
  Journal(kModule, "releve images_s pas_s_x10 actif", HighFps_ParSeconde(g_imagesReleve, ms, 1000),
          HighFps_ParSeconde(g_pasReleve, ms, 10000), static_cast<long>(g_actif));
  if (g_actif != 0) {
    const CompteursLissage& c = g_compteurs;
    Journal(kModule, "lissage camera sauts par_image", c.cameraLissee, c.cameraSauts, c.cameraParImage);
    Journal(kModule, "lissage palettes vues sans_partenaire repliees dont_rotation", c.palettesVues,
            c.palettesSansPartenaire, c.palettesRepliees);
    Suite(c.palettesRotation);
    Journal(kModule, "lissage os lisses rigides", c.osLisses, c.osRigides, 0);
    Journal(kModule, "lissage registres dessins os_lisses replies", c.dessins, c.registresLisses, c.dessinsReplies);
    g_compteurs = {};
  }
  g_imagesReleve = 0;
  g_pasReleve = 0;
  g_tickReleve = maintenant;
}

int64_t CompteurSysteme() {
  LARGE_INTEGER lecture{};
  QueryPerformanceCounter(&lecture);
  return lecture.QuadPart;
}

int64_t (*g_lireCompteur)() = &CompteurSysteme;

double EcouleDepuisImage() {
  const int64_t lecture = g_lireCompteur();
  const double ecoule = HighFps_Ecoule(g_compteur, lecture, g_frequence);
  g_compteur = lecture;
  return ecoule;
}

// The pacing of one image, on the host's render thread.
void Cadence() {
  const DWORD maintenant = GetTickCount();
  const int32_t menu = LireI32(GameMenuState);
  const int32_t scene = LireI32(GameSceneKind);
  if (menu != g_dernierMenu || scene != g_derniereScene) {
    g_dernierMenu = menu;
    g_derniereScene = scene;
    g_tickChangement = maintenant;
  }
  DiagnosticScene(menu, scene, maintenant);

  const bool appele = g_appele != 0;
  const bool pilote = g_pilote != 0;
  const bool enLigne = EnLigne();
  g_loquet = HighFps_Loquet(g_loquet, appele, pilote, scene, enLigne);
  const bool objetJoue = ObjetJoue(LireObjetScene());
  const bool cinematique =
      HighFps_Cinematique({enLigne, g_reglages.scenesEnLigne, appele, g_loquet, menu, scene, objetJoue});

  if (g_reglages.menus || g_ecran.plein) {
    const int32_t demande = g_modeDemande;
    const bool voulu = HighFps_EcranVoulu(demande, cinematique, enLigne, maintenant - g_tickChangement);
    const EcrituresEcran ecritures =
        HighFps_Ecran(&g_ecran, voulu, g_reglages.menus, LireI32(GameRateMode), LireF32(GameFrameWord), demande);
    AppliquerEcran(ecritures, menu, cinematique, enLigne);
  }

  const int pasHote = appele ? 1 : vesk::HostFunction<HostEntier>(g_cibleCompte)();
  const double ecoule = EcouleDepuisImage();
  const int32_t phase = LireI32(GamePhase);
  const bool porte = HighFps_Porte(phase, menu, scene, objetJoue);
  const bool actif = HighFps_Actif(
      {pasHote, enLigne, appele, pilote, g_marche != 0, LireI32(GameRateMode), porte, g_ecran.plein});

  g_totalAvant = g_totalPas;
  g_fractionPrecedente = g_actif != 0 ? g_accumulateur : 1.0;
  if (actif != (g_actif != 0)) {
    g_actif = actif ? 1 : 0;
    g_accumulateur = 0.0;
    Journal(kModule, "actif gui phase", static_cast<long>(g_actif), menu, phase);
  }
  g_porte = porte ? 1 : 0;

  const PasImage pas = actif ? HighFps_PasActif(g_accumulateur, ecoule, g_reglages.fps, g_reglages.effetsLisses)
                             : HighFps_PasInactif(g_accumulateur, pasHote);
  g_accumulateur = pas.accumulateur;
  g_taux = pas.taux;
  g_facteurEffets = pas.facteurEffets;
  g_totalPas += static_cast<uint32_t>(pas.pas);
  g_pasImage = pas.pas;
  ++g_imagesReleve;
  g_pasReleve += static_cast<uint32_t>(pas.pas);
  Releve(maintenant);
}

void CadenceSiBesoin() {
  if (g_pasImage == -1) Cadence();
}

// ---- Host replacements ----

// Non-zero: the image carries no logic step, so the host reads no input for it.
int VESK_CDECL HighFps_EntreesAvant() {
  if (!Installe()) return 0;
  const DWORD erreur = GetLastError();
  CadenceSiBesoin();
  SetLastError(erreur);
  return g_pasImage == 0 && g_actif == 1 ? 1 : 0;
}

// ---- Smoothing between logic steps ----

bool LissageAutorise() { return g_reglages.interpolation && g_actif == 1 && g_porte == 1; }

uintptr_t CameraHote() { return vesk::HostFunction<HostCamera>(g_base + GameCameraQuery)(kCameraCourante); }

// The camera's two vectors, position first; an unreadable camera counts as none.
bool LireCamera(uintptr_t objet, float* vecteurs) {
  return vesk::GuardedRead(vecteurs, objet + kCameraPosition, kOctetsVecteur) &&
         vesk::GuardedRead(vecteurs + 4, objet + kCameraSeconde, kOctetsVecteur);
}

void EcrireCamera(uintptr_t objet, const float* vecteurs) {
  vesk::GuardedWrite(objet + kCameraSeconde, vecteurs + 4, kOctetsVecteur);
  vesk::GuardedWrite(objet + kCameraPosition, vecteurs, kOctetsVecteur);
  vesk::GuardedWrite(objet + kCameraPrise, &kCameraAPrendre, sizeof kCameraAPrendre);
}

// The camera step, at most once per image.
void HighFps_LissageCamera() {
  if (g_image == g_camera.derniereImage) return;
  const bool autorise = LissageAutorise();
  float vecteurs[kComposantesCamera] = {};
  const float* camera = nullptr;
  g_cameraImage = 0;
  if (autorise) {
    const uintptr_t objet = CameraHote();
    if (objet != 0 && LireCamera(objet, vecteurs)) {
      camera = vecteurs;
      g_cameraImage = objet;
    }
  }
  CompteursCamera compteurs;
  HighFps_PasCamera(&g_camera, g_image, autorise, camera, g_totalAvant, g_fractionPrecedente, &compteurs);
  g_compteurs.cameraSauts += compteurs.sauts;
  g_compteurs.cameraParImage += compteurs.parImage;
}

// In front of the host's render-camera call: the camera is drawn at the blended place;
// Present puts the host's own vectors back. Nothing answers for the host's call.
int VESK_CDECL HighFps_AvantCamera() {
  if (!Installe() || !g_reglages.interpolation) return 0;
  const DWORD erreur = GetLastError();
  HighFps_LissageCamera();
  // Ready only when this image's step read the camera object: the host is asked once.
  if (g_camera.pret && g_cameraImage != 0) {
    EcrireCamera(g_cameraImage, g_camera.lisse);
    g_cameraLissee = g_cameraImage;
    ++g_compteurs.cameraLissee;
  }
  SetLastError(erreur);
  return 0;
}

int VESK_CDECL HighFps_PasImage() {
  if (!Installe()) return vesk::HostFunction<HostEntier>(g_ciblePas)();
  const DWORD erreur = GetLastError();
  CadenceSiBesoin();
  SetLastError(erreur);
  const int resultat = g_appele != 0 ? vesk::HostFunction<HostEntier>(g_ciblePas)() : g_pasImage;
  g_pasImage = -1;
  return resultat;
}

double VESK_CDECL HighFps_PasEffets() {
  double r = vesk::HostFunction<HostReel>(g_cibleEffets)();
  if (g_appele == 0) r *= g_facteurEffets;
  return r;
}

int VESK_CDECL HighFps_AvanceEffets(float pas, int argument) {
  if (g_appele == 0) pas = static_cast<float>(pas * g_facteurEffets);
  return vesk::HostFunction<HostAvance>(g_cibleAvance)(pas, argument);
}

int VESK_CDECL HighFps_ModeRendu(int mode) {
  if (mode != g_modeDemande) {
    Journal(kModule, "mode demande gui scene combat", mode, LireI32(GameMenuState), LireI32(GameSceneKind));
    Suite(LireI32(GamePhase));
  }
  InterlockedExchange(&g_modeDemande, mode);
  const int32_t stocke = HighFps_ModeStocke(mode, g_ecran.plein);
  EcrireModeRendu(stocke);
  return stocke;
}

#if !defined(__i386__)
// Test build: the fake host calls the redirected sites with the native convention.
int HighFps_EntreesImage() {
  if (HighFps_EntreesAvant() != 0) return 0;
  return vesk::HostFunction<HostEntier>(g_cibleEntrees)();
}

int HighFps_RenduCamera() {
  HighFps_AvantCamera();
  return vesk::HostFunction<HostEntier>(g_cibleCamera)();
}
#endif

// ---- Direct3D 9 ----

template <typename Fn>
Fn Stocke(uintptr_t methode) {
  return reinterpret_cast<Fn>(methode);
}

void CrochetsDevice(IDirect3DDevice9* device, long source);
void EchangerEmplacement(uintptr_t* emplacement, uintptr_t remplacement, uintptr_t* stocke);
uintptr_t* TableMethodes(const void* objet);

HRESULT STDMETHODCALLTYPE HighFps_CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type, HWND fenetre,
                                               DWORD options, D3DPRESENT_PARAMETERS* parametres,
                                               IDirect3DDevice9** device) {
  const HRESULT r =
      Stocke<CreateDeviceFn>(g_createDevice)(direct3d, adaptateur, type, fenetre, options, parametres, device);
  if (r >= 0 && type == D3DDEVTYPE_HAL && device != nullptr && *device != nullptr)
    CrochetsDevice(*device, kSourceCreateDevice);
  return r;
}

void EnvoyerRegistres(void* device, uint32_t premier, const float* valeurs, uint32_t nombre) {
  Stocke<SetVertexShaderConstantFFn>(g_setVertexShaderConstantF)(static_cast<IDirect3DDevice9*>(device), premier,
                                                                 valeurs, nombre);
}

// Register smoothing before a draw: the held-back registers reach the device, blended
// when the draw is a known set of bone matrices.
void HighFps_LissageDessin(IDirect3DDevice9* device) {
  if (g_capture.nombre == 0) return;
  HighFps_CopierEnvois(&g_capture);
  void* bloc = g_blocs[kBlocDessins];
  if (HighFps_DessinLissable(g_capture) && bloc != nullptr) {
    const uint32_t cle = HighFps_Cle(HighFps_IndexShader(&g_shaders, g_shaderCourant), g_capture.lo, g_capture.hi);
    const uint16_t occurrence = HighFps_Occurrence(&g_cles, cle);
    auto* enregistrements = static_cast<EnregistrementDessin*>(bloc);
    const int32_t trouve = HighFps_Enregistrement(enregistrements, &g_nombreDessins, cle, occurrence);
    if (trouve >= 0) {
      HighFps_LissageCamera();
      float position[3] = {};
      if (g_camera.etat) std::memcpy(position, g_camera.logique, sizeof position);
      CompteursDessin compteurs;
      HighFps_LisserDessin(&enregistrements[trouve], &g_capture, position, g_totalAvant, g_fractionPrecedente,
                           &compteurs);
      g_compteurs.dessins += compteurs.dessins;
      g_compteurs.registresLisses += compteurs.lisses;
      g_compteurs.dessinsReplies += compteurs.replies;
    }
  }
  HighFps_EnvoyerSales(&g_capture, EnvoyerRegistres, device);
}

// ---- Bone palettes in float textures ----

HRESULT STDMETHODCALLTYPE HighFps_LockRect(IDirect3DTexture9* texture, UINT niveau, D3DLOCKED_RECT* verrou,
                                           const RECT* rectangle, DWORD options);
HRESULT STDMETHODCALLTYPE HighFps_UnlockRect(IDirect3DTexture9* texture, UINT niveau);

MagasinPalette* Magasins() { return static_cast<MagasinPalette*>(g_blocs[kBlocMagasins]); }
uint8_t* Instantane(uint32_t slot) { return static_cast<uint8_t*>(g_blocs[kBlocInstantanes]) + slot * kOctetsPalette; }

bool MemoirePalettes() {
  return g_palettes.courantes != nullptr && g_palettes.precedentes != nullptr && g_blocs[kBlocInstantanes] != nullptr && g_blocs[kBlocMagasins] != nullptr;
}

// The last entry of the texture's class: a class listed again after a table was reused
// holds the methods replaced most recently.
const ClasseTexture* ClasseDe(const void* texture) {
  const uintptr_t* table = TableMethodes(texture);
  for (uint32_t i = g_nombreClasses; i-- > 0;) {
    if (g_classes[i].table == table) return &g_classes[i];
  }
  return nullptr;
}

void AccrocherClasse(IDirect3DTexture9* texture) {
  uintptr_t* table = TableMethodes(texture);
  if (g_nombreClasses >= kClassesTexture) return;
  for (uint32_t i = 0; i < g_nombreClasses; ++i) {
    if (g_classes[i].table == table) return;
  }
  if (__atomic_load_n(table + kSlotLockRect, __ATOMIC_ACQUIRE) == reinterpret_cast<uintptr_t>(&HighFps_LockRect))
    return;
  ClasseTexture& classe = g_classes[g_nombreClasses++];
  classe.table = table;
  EchangerEmplacement(table + kSlotLockRect, reinterpret_cast<uintptr_t>(&HighFps_LockRect), &classe.lockRect);
  EchangerEmplacement(table + kSlotUnlockRect, reinterpret_cast<uintptr_t>(&HighFps_UnlockRect), &classe.unlockRect);
  Journal(kModule, "textures_accrochees classes", static_cast<long>(g_nombreClasses), 0, 0);
}

// A level that holds a bone palette: one row of 768 float texels wide enough for 32-bit
// floats.
bool NiveauPalette(IDirect3DTexture9* texture, UINT niveau, INT pitch) {
  D3DSURFACE_DESC description{};
  if (texture->GetLevelDesc(niveau, &description) < 0) return false;
  return description.Format >= kPremierFormatFlottant && description.Format <= kDernierFormatFlottant &&
         description.Width == kTexelsPalette && description.Height == kHauteurPalette &&
         pitch >= static_cast<INT>(kOctetsPalette);
}

int32_t InstantaneDe(const void* texture) {
  for (uint32_t i = 0; i < kInstantanes; ++i) {
    if (g_instantanes[i] == texture) return static_cast<int32_t>(i);
  }
  return -1;
}

// The palette as the host locks it, to tell at the unlock which matrices it wrote.
void PrendreInstantane(const void* texture, const uint8_t* bits) {
  int32_t slot = InstantaneDe(texture);
  if (slot < 0) slot = InstantaneDe(nullptr);
  if (slot < 0) return;
  g_instantanes[slot] = texture;
  std::memcpy(Instantane(static_cast<uint32_t>(slot)), bits, kOctetsPalette);
}

int32_t VerrouDe(const void* texture) {
  for (uint32_t i = 0; i < g_nombreVerrous; ++i) {
    if (g_verrous[i].texture == texture) return static_cast<int32_t>(i);
  }
  return -1;
}

// A rectangle's bytes go into the store at their place, so the next whole lock hands
// the host all it wrote; only the rectangle's bytes are read. Without a store nothing
// holds the rest of the row, and the texture keeps what the host wrote.
void RangerRectangle(const VerrouEnCours& verrou) {
  MagasinPalette* magasin = HighFps_MagasinDe(Magasins(), verrou.texture);
  if (magasin == nullptr) return;
  std::memcpy(reinterpret_cast<uint8_t*>(magasin->palette) + verrou.premier * kOctetsTexel, verrou.bits,
              (verrou.fin - verrou.premier) * kOctetsTexel);
  magasin->usage = ++g_sequenceMagasins;
}

// The palette just written into a whole lock: kept for the host's next lock, matched
// with one of the previous image's and drawn blended.
void LisserPaletteVerrou(const VerrouEnCours& verrou) {
  MagasinPalette* magasin = HighFps_Magasin(Magasins(), &g_sequenceMagasins, verrou.texture);
  std::memcpy(magasin->palette, verrou.bits, kOctetsPalette);
  const int32_t slot = InstantaneDe(verrou.texture);
  HighFps_LissageCamera();
  float position[3] = {};
  if (g_camera.etat) std::memcpy(position, g_camera.logique, sizeof position);
  CompteursPalette compteurs;
  HighFps_PaletteEcrite(&g_palettes, magasin, slot >= 0 ? Instantane(static_cast<uint32_t>(slot)) : nullptr,
                        verrou.bits, position, g_totalAvant, g_fractionPrecedente, &compteurs);
  g_compteurs.palettesVues += compteurs.vues;
  g_compteurs.palettesSansPartenaire += compteurs.sansPartenaire;
  g_compteurs.palettesRepliees += compteurs.repliees;
  g_compteurs.palettesRotation += compteurs.rotation;
  g_compteurs.osLisses += compteurs.lisses;
  g_compteurs.osRigides += compteurs.rigides;
}

HRESULT STDMETHODCALLTYPE HighFps_LockRect(IDirect3DTexture9* texture, UINT niveau, D3DLOCKED_RECT* verrou,
                                           const RECT* rectangle, DWORD options) {
  const ClasseTexture* classe = ClasseDe(texture);
  if (classe == nullptr) return D3DERR_INVALIDCALL;
  const HRESULT r = Stocke<LockRectFn>(classe->lockRect)(texture, niveau, verrou, rectangle, options);
  if (verrou == nullptr || !LissageAutorise() || r < 0 || verrou->pBits == nullptr || !MemoirePalettes()) return r;
  if (!NiveauPalette(texture, niveau, verrou->Pitch)) return r;
  auto* bits = static_cast<uint8_t*>(verrou->pBits);
  VerrouEnCours enCours = {texture, bits, verrou->Pitch, kTexelsPalette, kHauteurPalette, false, 0, kTexelsPalette};
  if (rectangle != nullptr) {
    enCours.rectangle = true;
    if (!HighFps_ColonnesVerrou(rectangle->left, rectangle->top, rectangle->right, rectangle->bottom,
                                &enCours.premier, &enCours.fin))
      return r;
  } else {
    const MagasinPalette* magasin = HighFps_MagasinDe(Magasins(), texture);
    if (magasin != nullptr) std::memcpy(bits, magasin->palette, kOctetsPalette);
    PrendreInstantane(texture, bits);
  }
  if (g_nombreVerrous < kVerrousMax) g_verrous[g_nombreVerrous++] = enCours;
  return r;
}

HRESULT STDMETHODCALLTYPE HighFps_UnlockRect(IDirect3DTexture9* texture, UINT niveau) {
  const ClasseTexture* classe = ClasseDe(texture);
  if (classe == nullptr) return D3DERR_INVALIDCALL;
  const int32_t verrou = VerrouDe(texture);
  if (verrou >= 0 && LissageAutorise() && MemoirePalettes()) {
    const VerrouEnCours& enCours = g_verrous[verrou];
    if (enCours.rectangle) {
      RangerRectangle(enCours);
      ++g_compteurs.palettesSansPartenaire;
    } else {
      LisserPaletteVerrou(enCours);
    }
  }
  for (const void*& slot : g_instantanes) {
    if (slot == texture) slot = nullptr;
  }
  if (verrou >= 0) g_verrous[verrou] = g_verrous[--g_nombreVerrous];
  return Stocke<UnlockRectFn>(classe->unlockRect)(texture, niveau);
}

// The end of an image: held-back registers go out, the host's camera vectors come back.
HRESULT STDMETHODCALLTYPE HighFps_Present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                          HWND fenetre, const RGNDATA* region) {
  if (g_capture.nombre != 0) HighFps_Vider(&g_capture, EnvoyerRegistres, device);
  g_cles.nombre = 0;
  if (g_cameraLissee != 0) {
    EcrireCamera(g_cameraLissee, g_camera.logique);
    g_cameraLissee = 0;
  }
  ++g_image;
  if (MemoirePalettes()) HighFps_TournerPalettes(&g_palettes);
  return Stocke<PresentFn>(g_present)(device, source, destination, fenetre, region);
}

HRESULT STDMETHODCALLTYPE HighFps_CreateTexture(IDirect3DDevice9* device, UINT largeur, UINT hauteur, UINT niveaux,
                                                DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DTexture9** texture, HANDLE* partage) {
  const HRESULT r = Stocke<CreateTextureFn>(g_createTexture)(device, largeur, hauteur, niveaux, usage, format, pool,
                                                             texture, partage);
  if (r >= 0 && texture != nullptr && *texture != nullptr) AccrocherClasse(*texture);
  return r;
}

HRESULT STDMETHODCALLTYPE HighFps_DrawPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT debut,
                                                UINT nombre) {
  HighFps_LissageDessin(device);
  return Stocke<DrawPrimitiveFn>(g_drawPrimitive)(device, type, debut, nombre);
}

HRESULT STDMETHODCALLTYPE HighFps_DrawIndexedPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT base,
                                                       UINT indexMin, UINT sommets, UINT debut, UINT nombre) {
  HighFps_LissageDessin(device);
  return Stocke<DrawIndexedPrimitiveFn>(g_drawIndexedPrimitive)(device, type, base, indexMin, sommets, debut, nombre);
}

HRESULT STDMETHODCALLTYPE HighFps_SetVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9* shader) {
  g_shaderCourant = shader;
  return Stocke<SetVertexShaderFn>(g_setVertexShader)(device, shader);
}

HRESULT STDMETHODCALLTYPE HighFps_SetVertexShaderConstantF(IDirect3DDevice9* device, UINT debut, const float* valeurs,
                                                           UINT nombre) {
  const auto stocke = Stocke<SetVertexShaderConstantFFn>(g_setVertexShaderConstantF);
  const bool capturer = g_reglages.registres && LissageAutorise();
  const DecisionEcriture decision = HighFps_Ecriture(&g_capture, capturer, debut, valeurs, nombre);
  if (decision.capturee) {
    if (decision.directs != 0) stocke(device, debut, valeurs, decision.directs);
    return D3D_OK;
  }
  if (decision.viderAvant) HighFps_Vider(&g_capture, EnvoyerRegistres, device);
  return stocke(device, debut, valeurs, nombre);
}

// A method slot shared with other plug-ins: compare-exchanged from the value read, so an
// earlier replacement is called in turn and a concurrent one is never lost. The value
// to call on is stored before the slot leads here.
void EchangerEmplacement(uintptr_t* emplacement, uintptr_t remplacement, uintptr_t* stocke) {
  uintptr_t courant = __atomic_load_n(emplacement, __ATOMIC_ACQUIRE);
  if (courant == remplacement) return;
  const vesk::MethodTableLock verrou;
  DWORD ancienne = 0;
  if (!VirtualProtect(emplacement, sizeof *emplacement, PAGE_EXECUTE_READWRITE, &ancienne)) {
    __atomic_store_n(stocke, courant, __ATOMIC_RELEASE);
    return;
  }
  while (courant != remplacement) {
    __atomic_store_n(stocke, courant, __ATOMIC_RELEASE);
    if (__atomic_compare_exchange_n(emplacement, &courant, remplacement, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
      break;
  }
  VirtualProtect(emplacement, sizeof *emplacement, ancienne, &ancienne);
}

template <typename Fn>
void EchangerMethode(uintptr_t* table, size_t slot, Fn remplacement, uintptr_t* stocke) {
  EchangerEmplacement(table + slot, reinterpret_cast<uintptr_t>(remplacement), stocke);
}

uintptr_t* TableMethodes(const void* objet) { return *static_cast<uintptr_t* const*>(objet); }

// Every device of the driver shares one method table: hooking one hooks the host's.
void CrochetsDevice(IDirect3DDevice9* device, long source) {
  if (__atomic_load_n(&g_present, __ATOMIC_ACQUIRE) != 0) return;
  if (InterlockedExchange(&g_devicesUneFois, 1) != 0) return;
  uintptr_t* table = TableMethodes(device);
  EchangerMethode(table, kSlotPresent, &HighFps_Present, &g_present);
  EchangerMethode(table, kSlotCreateTexture, &HighFps_CreateTexture, &g_createTexture);
  EchangerMethode(table, kSlotDrawPrimitive, &HighFps_DrawPrimitive, &g_drawPrimitive);
  EchangerMethode(table, kSlotDrawIndexedPrimitive, &HighFps_DrawIndexedPrimitive, &g_drawIndexedPrimitive);
  EchangerMethode(table, kSlotSetVertexShader, &HighFps_SetVertexShader, &g_setVertexShader);
  EchangerMethode(table, kSlotSetVertexShaderConstantF, &HighFps_SetVertexShaderConstantF,
                  &g_setVertexShaderConstantF);
  Journal(kModule, "affichage_accroche source", source, 0, 0);
}

void HighFps_SurDevice(void* device) { CrochetsDevice(static_cast<IDirect3DDevice9*>(device), kSourceJeu); }

// A device of our own, once, when the host's was not seen: only through a d3d9 the
// host has loaded already.
void DevicePropre() {
  const vesk::Direct3DCreation creation;
  HMODULE d3d9 = GetModuleHandleA("d3d9.dll");
  if (d3d9 == nullptr) return;
  auto creer = reinterpret_cast<Direct3DCreate9Fn>(GetProcAddress(d3d9, "Direct3DCreate9"));
  IDirect3D9* direct3d = creer != nullptr ? creer(kVersionD3D) : nullptr;
  if (direct3d == nullptr) return;
  HWND fenetre = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, kTailleFenetre, kTailleFenetre, nullptr, nullptr,
                                 nullptr, nullptr);
  D3DPRESENT_PARAMETERS parametres{};
  parametres.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parametres.hDeviceWindow = fenetre;
  parametres.Windowed = TRUE;
  const uintptr_t stocke = __atomic_load_n(&g_createDevice, __ATOMIC_ACQUIRE);
  const auto creerDevice =
      reinterpret_cast<CreateDeviceFn>(stocke != 0 ? stocke : TableMethodes(direct3d)[vesk::kDirect3DCreateDeviceSlot]);
  IDirect3DDevice9* device = nullptr;
  if (creerDevice(direct3d, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, fenetre, kTraitementLogiciel, &parametres,
                  &device) >= 0 &&
      device != nullptr) {
    CrochetsDevice(device, kSourceDevicePropre);
    device->Release();
  }
  direct3d->Release();
  if (fenetre != nullptr) DestroyWindow(fenetre);
}

bool ReserverMemoire() {
  for (size_t i = 0; i < kNombreBlocs; ++i) {
    g_blocs[i] = VirtualAlloc(nullptr, kBlocs[i], MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (g_blocs[i] != nullptr) continue;
    for (size_t j = 0; j < i; ++j) {
      VirtualFree(g_blocs[j], 0, MEM_RELEASE);
      g_blocs[j] = nullptr;
    }
    return false;
  }
  g_palettes = {static_cast<EnregistrementPalette*>(g_blocs[kBlocPalettes]), 0,
                static_cast<EnregistrementPalette*>(g_blocs[kBlocPalettesAvant]), 0};
  return true;
}

void PreparerDirect3D() {
  void* table = D3D9_Methodes();
  if (table == nullptr) {
    Journal(kModule, "REFUS_d3d9", 0, 0, 0);
    return;
  }
  EchangerMethode(static_cast<uintptr_t*>(table), vesk::kDirect3DCreateDeviceSlot, &HighFps_CreateDevice, &g_createDevice);
  D3D9_SurDevice(&HighFps_SurDevice);
}

// ---- Installation ----

uint32_t Hote(uint32_t offset) { return static_cast<uint32_t>(g_base + offset); }

// 0 when every site holds the stock code, else the code of the first that does not.
long ControlerHote() {
  for (const LigneAppel& ligne : kTableAppelsHighFps) {
    if (vesk::ReadCallTarget(g_base + ligne.site) != g_base + ligne.cible) return ligne.codeControle;
  }
  uint8_t division[6];
  std::memcpy(division, kDivisionOpcode, sizeof kDivisionOpcode);
  const uint32_t operande = Hote(GameStepRateValue);
  std::memcpy(division + sizeof kDivisionOpcode, &operande, sizeof operande);
  if (!vesk::BytesAt(g_base + GameStepRateDivide, division, sizeof division)) return kControleDivision;
  if (!g_reglages.menus) return 0;
  uint8_t modeSet[11];
  std::memcpy(modeSet, kModeSetDebut, sizeof kModeSetDebut);
  const uint32_t mode = Hote(GameRateMode);
  std::memcpy(modeSet + sizeof kModeSetDebut, &mode, sizeof mode);
  if (!vesk::BytesAt(g_base + GameRateModeSet, modeSet, sizeof modeSet)) return kControleModeSet;
  return 0;
}

// The replacement each row's call leads to.
struct Remplacements {
  uintptr_t parLigne[kLignes] = {};
};

#if defined(__i386__)
// The entries in front of the replacements that forward the caller's arguments or keep
// EDX, in one low block made executable.
constexpr size_t kTailleEntrees = 64;
constexpr size_t kEntreeCamera = 24;
constexpr size_t kEntreePas = 48;

bool PoserEntree(uint8_t* bloc, size_t decalage, const std::vector<uint8_t>& octets, size_t place) {
  if (octets.empty() || octets.size() > place) return false;
  std::memcpy(bloc + decalage, octets.data(), octets.size());
  return true;
}

bool PreparerRemplacements(Remplacements* r) {
  auto* bloc = static_cast<uint8_t*>(vesk::AllocateLow(kTailleEntrees, PAGE_READWRITE));
  if (bloc == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const bool ecrites =
      PoserEntree(bloc, 0,
                  HighFps_EntreeTransmise(at, reinterpret_cast<uintptr_t>(&HighFps_EntreesAvant),
                                          reinterpret_cast<uintptr_t>(&g_cibleEntrees)),
                  kEntreeCamera) &&
      PoserEntree(bloc, kEntreeCamera,
                  HighFps_EntreeTransmise(at + kEntreeCamera, reinterpret_cast<uintptr_t>(&HighFps_AvantCamera),
                                          reinterpret_cast<uintptr_t>(&g_cibleCamera)),
                  kEntreePas - kEntreeCamera) &&
      PoserEntree(bloc, kEntreePas,
                  HighFps_EntreeEdxGarde(at + kEntreePas, reinterpret_cast<uintptr_t>(&HighFps_PasImage)),
                  kTailleEntrees - kEntreePas);
  if (!vesk::FinishLowCode(bloc, kTailleEntrees, ecrites)) return false;
  *r = {{at, at + kEntreePas, reinterpret_cast<uintptr_t>(&HighFps_PasEffets),
         reinterpret_cast<uintptr_t>(&HighFps_PasEffets), reinterpret_cast<uintptr_t>(&HighFps_AvanceEffets),
         at + kEntreeCamera}};
  return true;
}
#else
bool PreparerRemplacements(Remplacements* r) {
  *r = {{reinterpret_cast<uintptr_t>(&HighFps_EntreesImage), reinterpret_cast<uintptr_t>(&HighFps_PasImage),
         reinterpret_cast<uintptr_t>(&HighFps_PasEffets), reinterpret_cast<uintptr_t>(&HighFps_PasEffets),
         reinterpret_cast<uintptr_t>(&HighFps_AvanceEffets), reinterpret_cast<uintptr_t>(&HighFps_RenduCamera)}};
  return true;
}
#endif

// One host change of the installation, with the code its failure is logged with.
struct Modification {
  uint8_t attendu[6] = {};
  uint8_t remplacement[6] = {};
  size_t longueur = 0;
  uintptr_t adresse = 0;
  long codeEcriture = 0;
};

bool ModificationAppel(const LigneAppel& ligne, uintptr_t remplacement, Modification* m) {
  m->adresse = g_base + ligne.site;
  m->longueur = vesk::kRel32Size;
  m->codeEcriture = ligne.codeEcriture;
  return vesk::EncodeRel32(vesk::kOpCall, m->adresse, g_base + ligne.cible, m->attendu) &&
         vesk::EncodeRel32(vesk::kOpCall, m->adresse, remplacement, m->remplacement);
}

bool ModificationDivision(Modification* m) {
  uint32_t taux = 0;
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&g_taux), &taux)) return false;
  const uint32_t stock = Hote(GameStepRateValue);
  m->adresse = g_base + GameStepRateDivide;
  m->longueur = sizeof kDivisionOpcode + sizeof taux;
  m->codeEcriture = kEcritureDivision;
  std::memcpy(m->attendu, kDivisionOpcode, sizeof kDivisionOpcode);
  std::memcpy(m->remplacement, kDivisionOpcode, sizeof kDivisionOpcode);
  std::memcpy(m->attendu + sizeof kDivisionOpcode, &stock, sizeof stock);
  std::memcpy(m->remplacement + sizeof kDivisionOpcode, &taux, sizeof taux);
  return true;
}

bool ModificationModeSet(Modification* m) {
  m->adresse = g_base + GameRateModeSet;
  m->longueur = vesk::kRel32Size;
  m->codeEcriture = kEcritureModeSet;
  std::memcpy(m->attendu, kModeSetDebut, vesk::kRel32Size);
  return vesk::EncodeRel32(vesk::kOpJump, m->adresse, reinterpret_cast<uintptr_t>(&HighFps_ModeRendu),
                           m->remplacement);
}

enum class Pose : uint8_t { Faite, Reessayer, Refusee };
struct ResultatPose {
  Pose pose = Pose::Refusee;
  long code = 0;
};

// Every redirect, the operand and the jump land in one transaction with the host's
// other threads held, or none does: no host thread runs a half-written call, and the
// module is never half installed.
ResultatPose Installer(const Remplacements& r) {
  Modification modifications[kLignes + 2];
  size_t nombre = 0;
  bool pretes = true;
  for (size_t i = 0; i < kLignes; ++i)
    pretes = pretes && ModificationAppel(kTableAppelsHighFps[i], r.parLigne[i], &modifications[nombre++]);
  pretes = pretes && ModificationDivision(&modifications[nombre++]);
  if (g_reglages.menus) pretes = pretes && ModificationModeSet(&modifications[nombre++]);
  if (!pretes) return {Pose::Refusee, kTableAppelsHighFps[0].codeEcriture};

  vesk::ByteChange changements[kLignes + 2];
  for (size_t i = 0; i < nombre; ++i) {
    const Modification& m = modifications[i];
    changements[i] = {m.adresse, m.attendu, m.remplacement, m.longueur};
  }
  const vesk::TransactionResult resultat = vesk::ApplyChangesSuspended({changements, nombre});
  if (resultat.applied) return {Pose::Faite, 0};
  switch (resultat.failure) {
    case vesk::ChangeFailure::ThreadInside:
      // A host thread stood in the entry of GameRateModeSet: try again at the next check.
      return {Pose::Reessayer, kEcritureModeSet};
    case vesk::ChangeFailure::Unexpected:
    case vesk::ChangeFailure::WriteFailed:
    case vesk::ChangeFailure::Empty:
      return {Pose::Refusee, resultat.failedIndex < nombre ? modifications[resultat.failedIndex].codeEcriture
                                                           : kTableAppelsHighFps[0].codeEcriture};
    default:
      return {Pose::Refusee, kTableAppelsHighFps[0].codeEcriture};
  }
}

void RetenirCibles() {
  g_cibleEntrees = Hote(GameInputUpdate);
  g_ciblePas = Hote(GameStepCount);
  g_cibleEffets = Hote(GameEffectDelta);
  g_cibleAvance = Hote(GameEffectAdvance);
  g_cibleCamera = Hote(GameCodeProbeC);
}

// Checks and installs, retrying while the host is not ready; 0 or the refusal's code.
long Poser() {
  Remplacements remplacements;
  if (!PreparerRemplacements(&remplacements)) return kTableAppelsHighFps[0].codeEcriture;
  long code = 0;
  for (int essai = 0; essai < kEssaisPose; ++essai) {
    if (essai != 0) vesk::Attendre(kPasPose);
    code = ControlerHote();
    if (code != 0) continue;
    g_modeDemande = LireI32(GameRateMode);
    RetenirCibles();
    const ResultatPose pose = Installer(remplacements);
    if (pose.pose == Pose::Faite) {
      __atomic_store_n(&g_cibleCompte, g_base + GameStepCount, __ATOMIC_RELEASE);
      return 0;
    }
    code = pose.code;
    if (pose.pose == Pose::Refusee) return code;
  }
  return code;
}

void ToucheEtDevice() {
  bool bas = false;
  bool devicePropreFait = false;
  for (;;) {
    const bool auPremierPlan = vesk::OurWindowInFront();
    const bool enfoncee = auPremierPlan && (GetAsyncKeyState(g_reglages.touche) & kToucheBas) != 0;
    if (HighFps_Bascule(&bas, auPremierPlan, enfoncee)) {
      const LONG marche = InterlockedXor(&g_marche, 1) ^ 1;
      Journal(kModule, "touche actif_demande", marche, 0, 0);
    }
    if (!devicePropreFait && g_reglages.interpolation &&
        GetTickCount() - g_debut >= vesk::ScaledWait(kDelaiDevicePropre) &&
        __atomic_load_n(&g_present, __ATOMIC_ACQUIRE) == 0) {
      devicePropreFait = true;
      DevicePropre();
    }
    vesk::Attendre(kPasTouche);
  }
}

DWORD WINAPI HighFps_Poser(LPVOID) {
  g_reglages = HighFps_Reglages([](const char* cle, int defaut) { return static_cast<int>(Reglage(kSection, cle, defaut)); });
  g_debut = GetTickCount();
  g_tickReleve = g_debut;
  g_tickChangement = g_debut;
  LARGE_INTEGER frequence{};
  QueryPerformanceFrequency(&frequence);
  g_frequence = frequence.QuadPart;
  g_base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  g_lieuxScene = LieuxSceneEnregistres();
  const ReglagesHighFps& r = g_reglages;
  Journal(kModule, "demarrage version_2.10 fps touche interpolation registres_menus_effets_scenesenligne", r.fps,
          r.touche, r.interpolation ? 1 : 0);
  Suite((r.registres ? 1000 : 0) + (r.menus ? 100 : 0) + (r.effetsLisses ? 10 : 0) + (r.scenesEnLigne ? 1 : 0));
  if (r.interpolation && !ReserverMemoire()) {
    g_reglages.interpolation = false;
    Journal(kModule, "REFUS_memoire", 0, 0, 0);
  } else if (r.interpolation) {
    PreparerDirect3D();
  }
  const long code = Poser();
  if (code != 0) {
    Journal(kModule, "REFUS_pose", code, 0, 0);
    return 0;
  }
  Journal(kModule, "pose_ok", 1, 0, 0);
  ToucheEtDevice();
  return 0;
}

bool FichierSeparePresent() {
  char chemin[MAX_PATH] = {};
  const DWORD longueur = GetModuleFileNameA(nullptr, chemin, MAX_PATH);
  if (longueur == 0 || longueur >= MAX_PATH) return false;
  const char* barre = std::strrchr(chemin, '\\');
  if (barre == nullptr || static_cast<size_t>(barre - chemin) > kBarreMax) return false;
  const int dossier = static_cast<int>(barre - chemin) + 1;
  for (const char* nom : kFichiersSepares) {
    char candidat[MAX_PATH] = {};
    std::snprintf(candidat, sizeof candidat, "%.*s%s", dossier, chemin, nom);
    if (GetFileAttributesA(candidat) != INVALID_FILE_ATTRIBUTES) return true;
  }
  return false;
}

}  // namespace

VESK_EXPORT void HighFps_Demarrer() {
  if (GetModuleHandleA(kModuleSepare) != nullptr || FichierSeparePresent()) {
    Journal(kModule, "module_separe_present", 0, 0, 0);
    return;
  }
  HANDLE fil = CreateThread(nullptr, 0, HighFps_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

VESK_EXPORT int HighFps_ImageAvecPas(int mode) {
  InterlockedExchange(&g_appele, 1);
  InterlockedExchange(&g_pilote, mode != 0 ? 1 : 0);
  if (!Installe()) return 1;
  const DWORD erreur = GetLastError();
  CadenceSiBesoin();
  SetLastError(erreur);
  return g_pasImage > 0 || g_actif == 0 ? 1 : 0;
}

#ifdef VESK_TEST_SEAMS
VESK_EXPORT void VeskTest_CompteurHighFps(int64_t (*compteur)()) {
  g_lireCompteur = compteur != nullptr ? compteur : &CompteurSysteme;
}
#endif
