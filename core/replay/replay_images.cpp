#include "core/replay/replay_images.h"

#include <windows.h>

#include <d3d9.h>

#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "core/frame/frame.h"
#include "core/frame/lieux_hote.h"
#include "core/replay/replay_etat.h"

namespace {

// cdecl (character id) -> picture id.
constexpr uint32_t GameCharacterPicture = 0x256B90;
// cdecl, called with the picture group: request it, ask whether it is loaded (low byte
// of the result), release it.
constexpr uint32_t GameMenuCue = 0x7D59A0;
constexpr uint32_t GameMenuCueActive = 0x7D5A00;
constexpr uint32_t GameMenuCueStop = 0x7D5A70;
constexpr uint32_t kGroupeMiniatures = 202;

// Format notes (how the host keeps a picture, as far as it is read here):
// - the resource record holds the picture's index k in its group at +20;
// - the group (id >> 16) row of GameImageTable holds its block at +12; the block holds
//   at +32 an offset o1 to a sub-block, which holds at +4 an offset o2, counted from
//   the block, to the "texinfo" section: 8 bytes "texinfo" and NUL, its entry count at
//   +16 and 12-byte entries from +32;
// - an entry holds at +0 and +4 the index and palette textures, each reached by following
//   the pointer three times, and at +8 the palette row as a fraction (f32) of the
//   palette texture's height;
// - the index texture is an 8-bit image (D3DFMT_L8), the palette texture 256 colours
//   wide (D3DFMT_A8R8G8B8), one row per picture.
constexpr uint32_t kAucuneImage = 0xFFFFFFFF;
constexpr uint32_t kFicheIndex = 20;
constexpr uint32_t kLigneGroupe = 40;
constexpr uint32_t kLigneBloc = 12;
constexpr uint32_t kBlocSousBloc = 32;
constexpr uint32_t kSousBlocTexinfo = 4;
constexpr char kTexinfo[8] = "texinfo";
constexpr uint32_t kTexinfoNombre = 16;
constexpr uint32_t kTexinfoEntrees = 32;
constexpr uint32_t kTailleEntree = 12;
constexpr uint32_t kEntreeIndex = 0;
constexpr uint32_t kEntreePalette = 4;
constexpr uint32_t kEntreeLigne = 8;
constexpr int kIndirections = 3;
constexpr int kDecalageGroupe = 16;

// A texture object of the host: above the first 64 KiB, its method table in an image.
constexpr uintptr_t kAdresseMin = 0x10000;
constexpr UINT kLargeurPalette = 256;
constexpr UINT kHauteurPaletteInconnue = 8;
constexpr UINT kHauteurQuelconque = 0;
constexpr uint32_t kOctetBas = 0xFF;

using HoteU32 = uint32_t(VESK_CDECL*)(uint32_t);
using HoteSignal = uint32_t(VESK_CDECL*)(uint32_t, uint32_t, uint32_t);

EtatReplayMenu& Etat() { return g_replayMenu; }

uint32_t AppelHote(uint32_t offset, uint32_t argument) {
  return vesk::HostFunction<HoteU32>(Etat().base + offset)(argument);
}

uint32_t Lire(uint32_t adresse) { return ReplayMenu_LireU32(vesk::HostPointer(adresse)); }

struct Textures {
  uint32_t index = 0;
  uint32_t palette = 0;
  float ligne = 0.0f;
};

// The picture's entry in its group's texinfo section, from its index k.
bool Entree(uint32_t id, uint32_t k, Textures* t) {
  const uint32_t groupe = id >> kDecalageGroupe;
  if (groupe >= ReplayMenu_LireU32(Etat().base + GameImageTable)) return false;
  const uint32_t ligne = ReplayMenu_LireU32(Etat().base + GameImageRows) + kLigneGroupe * groupe;
  const uint32_t bloc = Lire(ligne + kLigneBloc);
  if (bloc == 0) return false;
  const uint32_t o1 = Lire(bloc + kBlocSousBloc);
  if (o1 == 0) return false;
  const uint32_t o2 = Lire(bloc + o1 + kSousBlocTexinfo);
  if (o2 == 0) return false;
  const uint32_t info = bloc + o2;
  char etiquette[sizeof kTexinfo] = {};
  if (!Hote_Lire(vesk::HostPointer(info), etiquette, sizeof etiquette) ||
      std::memcmp(etiquette, kTexinfo, sizeof kTexinfo) != 0 || k >= Lire(info + kTexinfoNombre))
    return false;
  const uint32_t entree = info + kTexinfoEntrees + kTailleEntree * k;
  t->index = entree + kEntreeIndex;
  t->palette = entree + kEntreePalette;
  const uint32_t ligneBits = Lire(entree + kEntreeLigne);
  std::memcpy(&t->ligne, &ligneBits, sizeof t->ligne);
  for (int i = 0; i < kIndirections; ++i) {
    t->index = Lire(t->index);
    t->palette = Lire(t->palette);
  }
  return true;
}

// `ReplayMenu_Texture`: a texture object of the expected level-0 size and format.
IDirect3DTexture9* Texture(uint32_t adresse, UINT largeur, UINT hauteur, D3DFORMAT format, D3DSURFACE_DESC* niveau) {
  const uintptr_t objet = vesk::HostPointer(adresse);
  uintptr_t methodes = 0;
  if (objet < kAdresseMin || !Hote_Lire(objet, &methodes, sizeof methodes) || methodes == 0) return nullptr;
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(reinterpret_cast<const void*>(methodes), &region, sizeof region) == 0 || region.Type != MEM_IMAGE)
    return nullptr;
  auto* texture = reinterpret_cast<IDirect3DTexture9*>(objet);
  if (FAILED(texture->GetLevelDesc(0, niveau))) return nullptr;
  if (niveau->Width != largeur || (hauteur != kHauteurQuelconque && niveau->Height != hauteur) ||
      niveau->Format != format)
    return nullptr;
  return texture;
}

bool LirePalette(IDirect3DTexture9* texture, UINT hauteur, float fraction, uint32_t (&couleurs)[kLargeurPalette]) {
  const double position = static_cast<double>(hauteur) * fraction;
  if (!(position >= 0.0 && position < hauteur)) return false;
  const LONG ligne = static_cast<LONG>(position);
  RECT rectangle{0, ligne, static_cast<LONG>(kLargeurPalette), ligne + 1};
  D3DLOCKED_RECT verrou{};
  if (FAILED(texture->LockRect(0, &verrou, &rectangle, D3DLOCK_READONLY))) return false;
  std::memcpy(couleurs, verrou.pBits, sizeof couleurs);
  texture->UnlockRect(0);
  return true;
}

bool Peindre(IDirect3DTexture9* texture, const uint32_t (&couleurs)[kLargeurPalette], int largeur, int hauteur,
             uint32_t* destination) {
  D3DLOCKED_RECT verrou{};
  if (FAILED(texture->LockRect(0, &verrou, nullptr, D3DLOCK_READONLY))) return false;
  for (int y = 0; y < hauteur; ++y) {
    const auto* indices = static_cast<const uint8_t*>(verrou.pBits) + static_cast<ptrdiff_t>(y) * verrou.Pitch;
    for (int x = 0; x < largeur; ++x) destination[y * largeur + x] = couleurs[indices[x]];
  }
  texture->UnlockRect(0);
  return true;
}

bool Copier(uint32_t id, uint32_t k, int largeur, uint32_t* destination, int hauteur) {
  Textures t;
  if (!Entree(id, k, &t)) return false;
  D3DSURFACE_DESC niveau{};
  IDirect3DTexture9* index =
      Texture(t.index, static_cast<UINT>(largeur), static_cast<UINT>(hauteur), D3DFMT_L8, &niveau);
  if (index == nullptr) return false;
  IDirect3DTexture9* palette = Texture(t.palette, kLargeurPalette, kHauteurQuelconque, D3DFMT_A8R8G8B8, &niveau);
  if (palette == nullptr) return false;
  const UINT hauteurPalette = niveau.Height != 0 ? niveau.Height : kHauteurPaletteInconnue;
  uint32_t couleurs[kLargeurPalette];
  return LirePalette(palette, hauteurPalette, t.ligne, couleurs) &&
         Peindre(index, couleurs, largeur, hauteur, destination);
}

bool StageEnAttente(const ReplayEntry& entree) {
  return entree.stage < kNiveaux && Etat().miniatures[entree.stage].requested == 0;
}

uint32_t NombreEntrees() {
  const LONG nombre = Etat().liste.nombre;
  if (nombre < 0) return 0;
  return static_cast<uint32_t>(nombre) < kReplaysMax ? static_cast<uint32_t>(nombre) : kReplaysMax;
}

void DemanderGroupe(uint32_t offset) {
  vesk::HostFunction<HoteSignal>(Etat().base + offset)(kGroupeMiniatures, 0, 0);
}

long CopierMiniatures() {
  EtatReplayMenu& e = Etat();
  long copiees = 0;
  for (uint32_t i = 0; i < NombreEntrees(); ++i) {
    const ReplayEntry& entree = e.liste.entrees[i];
    if (!StageEnAttente(entree)) continue;
    Miniature& miniature = e.miniatures[entree.stage];
    miniature.requested = 1;
    const uint32_t id = AppelHote(GameStagePicture, entree.stage);
    miniature.ok = (id >> kDecalageGroupe) == kGroupeMiniatures
                       ? static_cast<uint8_t>(ReplayMenu_Image(id, kMiniatureLargeur, miniature.pixels, kMiniatureHauteur))
                       : 0;
    copiees += miniature.ok;
  }
  return copiees;
}

}  // namespace

int ReplayMenu_Image(uint32_t id, int largeur, uint32_t* destination, int hauteur) {
  if (id == kAucuneImage) return 0;
  const uint32_t fiche = AppelHote(GameFaceTexture, id);
  if (fiche == 0) return 0;
  if (Copier(id, Lire(fiche + kFicheIndex), largeur, destination, hauteur)) return 1;
  Journal(kModuleReplay, "image_non_reconnue", static_cast<long>(id), 0, 0);
  return 0;
}

void ReplayMenu_DemanderVisage(uint8_t id) {
  if (id >= kPersonnages) return;
  Visage& visage = Etat().visages[id];
  if (visage.requested != 0) return;
  visage.requested = 1;
  visage.ok = static_cast<uint8_t>(
      ReplayMenu_Image(AppelHote(GameCharacterPicture, id), kVisageLargeur, visage.pixels, kVisageHauteur));
}

void ReplayMenu_Miniatures() {
  EtatReplayMenu& e = Etat();
  bool attendues = e.miniaturesDemandees != 0;
  for (uint32_t i = 0; i < NombreEntrees() && !attendues; ++i) attendues = StageEnAttente(e.liste.entrees[i]);
  if (!attendues) return;
  if ((vesk::HostFunction<HoteU32>(e.base + GameMenuCueActive)(kGroupeMiniatures) & kOctetBas) != 0) {
    const long copiees = CopierMiniatures();
    if (e.miniaturesDemandees != 0) {
      e.miniaturesDemandees = 0;
      AppelHote(GameMenuCueStop, kGroupeMiniatures);
    }
    Journal(kModuleReplay, "miniatures_copiees", copiees, 0, 0);
    ReplayMenu_NouvelleVersion();
    return;
  }
  if (e.miniaturesDemandees != 0) return;
  e.miniaturesDemandees = 1;
  DemanderGroupe(GameMenuCue);
  Journal(kModuleReplay, "miniatures_demandees", 0, 0, 0);
}
