// The label pictures in the host: its picture records and texinfo entries read,
// its label textures read back, ours made on its device and served from the slots.
#include <windows.h>
#include <d3d9.h>

#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "common/memory/memory_region.h"
#include "core/frame/images_hote.h"
#include "core/frame/lieux_hote.h"
#include "core/options/mod_options.h"
#include "core/options/mod_options_etiquettes.h"
#include "core/options/mod_options_menu_hooks.h"
#include "core/options/mod_options_poser.h"

// nbEtiquettes starts at 1, so until ComposerTout sets it, ModOptions_EstEtiquette answers only
// for slot 0. The hooks also wait for g_moEtiquettesPretes before they answer at all.
EtatEtiquettes g_etiquettes = {nullptr, 0, 1, 0, 0, 0, 0};

namespace {

// These are offsets in a GameSheetTable entry: the base sheet at +4, then kNombreLangues sheet ids
// of 4 bytes each from +8. ModOptions_EstEtiquette reads them.
constexpr uint32_t kBasePlanche = 4, kPlanchesDeLangue = 8, kNombreLangues = 9;

constexpr uint32_t kIndexImage = 0x14;  // in the resource record: the picture's index in its group
// A 12-byte texinfo entry holds the index texture's handle at +0, the palette texture's handle at
// +4, and at +8 a float that RangPalette turns into the palette row.
constexpr uint32_t kTexinfoPalette = 4, kTexinfoFraction = 8;

constexpr GUID kIidTexture = {0x85C31227, 0x3DE5, 0x4F00, {0x9B, 0x3A, 0xF1, 0x1A, 0xC3, 0x8C, 0x18, 0xB5}};
// ModOptions_VerifierTexture rejects a value below 64 KiB or not 4-byte aligned before it reads
// anything through it.
constexpr uintptr_t kObjetMin = 0x10000;
constexpr uintptr_t kAlignement = 3;
// At most 12 distinct host pictures are cached. Failed reads take an entry too, and once the table
// is full every new picture reads as null.
constexpr int kImagesMax = 12;
constexpr int kColonneBande = 4;  // a picture's column c lies at 4 + c + s(r) in its strip

// The slot layout: what the host takes as the record, the texinfo entry, the two
// handles and the two texture blocks, then the slot's own textures.
constexpr size_t kTailleEnregistrement = 48, kTailleBlocTexture = 64;
// The layout runs from 0x30, right after the 48-byte record copy. Each 16-byte handle is followed
// by its 64-byte block, 0x3C..0x4C..0x8C for the index and 0x8C..0x9C..0xDC for the palette. The
// slot's own two textures follow at 0xDC and 0xE0, which ends at 0xE4 = 228 = kTailleSlot.
constexpr size_t kSlotTexinfo = 0x30;
constexpr size_t kSlotPoigneeIndex = 0x3C, kSlotBlocIndex = 0x4C;
constexpr size_t kSlotPoigneePalette = 0x8C, kSlotBlocPalette = 0x9C;
constexpr size_t kSlotIndexPropre = 0xDC, kSlotPalettePropre = 0xE0;
// In a handle: its block's +8, 1, an id, the block's address; in a block: +4 0x10000 and
// +8 the texture shown.
constexpr size_t kPoigneeUn = 4, kPoigneeId = 8, kPoigneeBloc = 12;
constexpr size_t kBlocCinq = 4, kBlocTexture = 8;
constexpr uint32_t kIdPoignee = 0x3000, kValeurBloc = 0x10000;
// RangPalette turns 0.0625 into 0.0625 × 8 = 0.5, which truncates to row 0 of the module's palette
// texture.
constexpr float kFractionRang0 = 0.0625f;

constexpr uint32_t kMenuPrincipal = 9;
constexpr uint32_t kOptionsVisibles = 72;
constexpr int kLignesAvecTitres = 6;
constexpr int kTitres = 3;

// One cached strip. prete stays 0 when the read failed, so later lookups of that id return null
// without reading again.
struct ImageLue {
  uint32_t image;
  uint32_t pixels[kPixelsBande];
  uint32_t prete;
};
ImageLue g_images[kImagesMax];

// Module-wide buffers, reused by every composition.
uint32_t g_mot[kPixelsBande];
// These buffers are sized for the widest host label, 26 × 408 pixels.
uint32_t g_image[kHauteurEtiquette * kLargeurMax];
uint32_t g_palette[kCouleurs];
uint8_t g_index[kHauteurEtiquette * kLargeurMax];

// This is the base of the host executable; host addresses such as GameFaceTexture and
// GameMenuState are offsets from it.
uintptr_t Base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }
uint32_t Mot32(uintptr_t adresse) { return vesk::GuardedLoadU32(adresse); }
// A host field holding a pointer, followed.
uintptr_t Suivre(uintptr_t champ) { return vesk::HostPointer(Mot32(champ)); }
// Three hops lead from a texinfo field to the texture object. The field holds the handle, the
// handle's first word points at its block's +8, and that word holds the texture, as Poignee builds
// it for the module's slots.
uintptr_t SuivreTroisFois(uintptr_t champ) { return Suivre(Suivre(Suivre(champ))); }

// v starts at 0 and is returned as it stands when ToHostPointer does not set it.
uint32_t Hote(const void *p) {
  uint32_t v = 0;
  vesk::ToHostPointer(reinterpret_cast<uintptr_t>(p), &v);
  return v;
}

// The host's record lookup for a picture id. It calls the address in mo_record_suite when that is
// nonzero, else the host function at GameFaceTexture.
uint32_t Enregistrement(uint32_t image) {
  using Recherche = uint32_t(VESK_CDECL *)(uint32_t);
  const uintptr_t suite = __atomic_load_n(&mo_record_suite, __ATOMIC_ACQUIRE);
  const uintptr_t fonction = suite != 0 ? suite : Base() + GameFaceTexture;
  return vesk::HostFunction<Recherche>(fonction)(image);
}

IDirect3DTexture9 *Texture(uintptr_t p) { return reinterpret_cast<IDirect3DTexture9 *>(p); }

bool Description(IDirect3DTexture9 *t, D3DSURFACE_DESC *d) { return SUCCEEDED(t->GetLevelDesc(0, d)); }

// The row is fraction × 8, truncated and clamped to [0, height − 1]. A negative value or NaN fails
// the v >= 0 test and gives row 0. With height 8, 0.3 gives 2.4, so row 2; 1.2 gives 9.6, so row
// 7.
int RangPalette(float fraction, UINT hauteur) {
  const double v = static_cast<double>(fraction) * kRangsPalette;
  if (!(v >= 0)) return 0;
  if (v >= hauteur) return static_cast<int>(hauteur) - 1;
  return static_cast<int>(v);
}

// Only the one row is locked. It is 256 A8R8G8B8 colours, 1024 bytes.
bool LirePalette(IDirect3DTexture9 *palette, int rang, uint32_t (&couleurs)[kCouleurs]) {
  const RECT ligne{0, rang, kCouleurs, rang + 1};
  D3DLOCKED_RECT verrou{};
  if (FAILED(palette->LockRect(0, &verrou, &ligne, D3DLOCK_READONLY))) return false;
  std::memcpy(couleurs, verrou.pBits, sizeof couleurs);
  palette->UnlockRect(0);
  return true;
}

// Each L8 index is mapped through the palette row. Row r is written from column 4 + s(r) of the
// strip, which puts the picture back upright; the caller has checked that largeur ≤ 408.
bool Redresser(IDirect3DTexture9 *index, UINT largeur, const uint32_t (&couleurs)[kCouleurs], uint32_t *bande) {
  D3DLOCKED_RECT verrou{};
  if (FAILED(index->LockRect(0, &verrou, nullptr, D3DLOCK_READONLY))) return false;
  for (int r = 0; r < kHauteurEtiquette; ++r) {
    const auto *ligne = static_cast<const uint8_t *>(verrou.pBits) + static_cast<ptrdiff_t>(r) * verrou.Pitch;
    uint32_t *sortie = bande + static_cast<size_t>(r) * kLargeurBande + kColonneBande + ModOptions_Pente(r);
    for (UINT c = 0; c < largeur; ++c) sortie[c] = couleurs[ligne[c]];
  }
  index->UnlockRect(0);
  return true;
}

// Both handles must lead to textures. The index must be L8, 26 rows tall and at most 408 wide; the
// palette must be A8R8G8B8 and 256 wide. Only then is the palette row picked by the entry's
// fraction read and the picture straightened.
bool LireImageHote(uintptr_t entree, uint32_t *bande) {
  const uintptr_t i = ModOptions_VerifierTexture(SuivreTroisFois(entree));
  const uintptr_t p = ModOptions_VerifierTexture(SuivreTroisFois(entree + kTexinfoPalette));
  if (i == 0 || p == 0) return false;
  float fraction = 0;
  // The read's result is ignored; when it fails, fraction stays 0, which gives row 0.
  vesk::GuardedRead(&fraction, entree + kTexinfoFraction, sizeof fraction);
  D3DSURFACE_DESC di{}, dp{};
  if (!Description(Texture(i), &di) || !Description(Texture(p), &dp)) return false;
  if (di.Format != D3DFMT_L8 || di.Height != static_cast<UINT>(kHauteurEtiquette) ||
      di.Width > static_cast<UINT>(kLargeurMax) || dp.Format != D3DFMT_A8R8G8B8 ||
      dp.Width != static_cast<UINT>(kCouleurs))
    return false;
  uint32_t couleurs[kCouleurs];
  return LirePalette(Texture(p), RangPalette(fraction, dp.Height), couleurs) &&
         Redresser(Texture(i), di.Width, couleurs, bande);
}

// Creates a single-level managed texture and fills it row by row with `pas` bytes per row. With
// rangs == 1 the same source row is copied into every row, which is how all 8 palette rows get
// identical colours. The texture is released when the lock fails.
IDirect3DTexture9 *Creer(IDirect3DDevice9 *device, UINT largeur, UINT hauteur, D3DFORMAT format, const void *octets,
                         size_t pas, size_t rangs) {
  IDirect3DTexture9 *t = nullptr;
  if (FAILED(device->CreateTexture(largeur, hauteur, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr)) || t == nullptr)
    return nullptr;
  D3DLOCKED_RECT verrou{};
  if (FAILED(t->LockRect(0, &verrou, nullptr, 0))) {
    t->Release();
    return nullptr;
  }
  for (UINT r = 0; r < hauteur; ++r)
    std::memcpy(static_cast<uint8_t *>(verrou.pBits) + static_cast<ptrdiff_t>(r) * verrou.Pitch,
                static_cast<const uint8_t *>(octets) + (rangs == 1 ? 0 : r * pas), pas);
  t->UnlockRect(0);
  return t;
}

// memcpy makes these reads and writes correct at any alignment inside the slot bytes.
void Ecrire32(uint8_t *p, size_t decalage, uint32_t v) { std::memcpy(p + decalage, &v, sizeof v); }
uint32_t Lire32(const uint8_t *p, size_t decalage) {
  uint32_t v;
  std::memcpy(&v, p + decalage, sizeof v);
  return v;
}

uint8_t *Slot(int slot) { return g_etiquettes.slots + static_cast<size_t>(slot) * kTailleSlot; }

// A handle at h and its texture block at bloc, the block copied from the model's
// (the 64 bytes in front of what the model's handle points at, from 8 before).
void Poignee(uint8_t *s, size_t h, size_t bloc, uintptr_t poigneeModele, uint32_t id, uint32_t texture) {
  constexpr uint32_t kAvantPoignee = 8;
  // Copies the model's 64-byte block. It starts 8 bytes before the address the model's handle
  // points at, because that address is the block's texture field at +8.
  vesk::GuardedRead(s + bloc, Suivre(poigneeModele) - kAvantPoignee, kTailleBlocTexture);
  // The handle's first word points at the copied block's +8, the same shape as the model's handle.
  // SuivreTroisFois relies on this shape.
  Ecrire32(s, h, Hote(s + bloc + kBlocTexture));
  Ecrire32(s, h + kPoigneeUn, 1);
  Ecrire32(s, h + kPoigneeId, id);
  Ecrire32(s, h + kPoigneeBloc, Hote(s + bloc));
  // These two writes override the copied values. Block +8 is the field that
  // ModOptions_EtatEtiquette later rewrites to switch the shown texture.
  Ecrire32(s, bloc + kBlocCinq, kValeurBloc);
  Ecrire32(s, bloc + kBlocTexture, texture);
}

// Copies the model's 48-byte record and gives it picture index 2032 + slot. It builds a texinfo at
// 0x30 whose two fields point at the slot's own handles. Handle ids are 0x3000 + 2n and 0x3001 +
// 2n, so slot 3 gets 0x3006 and 0x3007. The textures are also kept at 0xDC and 0xE0 so ON and OFF
// can be swapped later.
void Remplir(int slot, uintptr_t enregistrement, uintptr_t entree, uint32_t index, uint32_t palette) {
  uint8_t *s = Slot(slot);
  const uint32_t n = static_cast<uint32_t>(slot);
  vesk::GuardedRead(s, enregistrement, kTailleEnregistrement);
  Ecrire32(s, kIndexImage, kPremiereImageMod + n);
  Ecrire32(s, kSlotTexinfo, Hote(s + kSlotPoigneeIndex));
  Ecrire32(s, kSlotTexinfo + kTexinfoPalette, Hote(s + kSlotPoigneePalette));
  std::memcpy(s + kSlotTexinfo + kTexinfoFraction, &kFractionRang0, sizeof kFractionRang0);
  Poignee(s, kSlotPoigneeIndex, kSlotBlocIndex, Suivre(entree), kIdPoignee + 2 * n, index);
  Poignee(s, kSlotPoigneePalette, kSlotBlocPalette, Suivre(entree + kTexinfoPalette), kIdPoignee + 1 + 2 * n,
          palette);
  Ecrire32(s, kSlotIndexPropre, index);
  Ecrire32(s, kSlotPalettePropre, palette);
}

// The textures of a composed picture; both or none, each below 4 GiB as the host
// keeps its pointers in 4 bytes.
bool Textures(IDirect3DDevice9 *device, int largeur, uint32_t *index, uint32_t *palette) {
  IDirect3DTexture9 *i = Creer(device, static_cast<UINT>(largeur), kHauteurEtiquette, D3DFMT_L8, g_index,
                               static_cast<size_t>(largeur), kHauteurEtiquette);
  IDirect3DTexture9 *p =
      Creer(device, kCouleurs, kRangsPalette, D3DFMT_A8R8G8B8, g_palette, sizeof g_palette, 1);
  // Both textures must be created and both must get a 4-byte host address; otherwise both are
  // released and nothing is returned.
  if (i != nullptr && p != nullptr && vesk::ToHostPointer(reinterpret_cast<uintptr_t>(i), index) &&
      vesk::ToHostPointer(reinterpret_cast<uintptr_t>(p), palette))
    return true;
  if (i != nullptr) i->Release();
  if (p != nullptr) p->Release();
  return false;
}

// Returns null for a line that is not an option, so that line gets no OFF label.
const OptionMod *OptionDeLigne(int ligne) {
  for (int i = 0; i < g_modOptions.nbOptions; ++i)
    if (g_modOptions.options[i].ligneMenu == ligne) return &g_modOptions.options[i];
  return nullptr;
}

// d3d9.dll is looked up once and its image range is kept. ModOptions_VerifierTexture checks an
// object's first word against that range.
bool TrouverD3d9() {
  if (g_etiquettes.d3d9 != 0) return true;
  const auto d3d9 = reinterpret_cast<uintptr_t>(GetModuleHandleA("d3d9.dll"));
  if (d3d9 == 0) return false;
  g_etiquettes.d3d9 = d3d9;
  g_etiquettes.finD3d9 = d3d9 + vesk::ImageSize(d3d9);
  return true;
}

// The lines' labels, then the page titles when the options screen shows them.
bool ComposerTout(uintptr_t enregistrement, uintptr_t entree, IDirect3DDevice9 *device) {
  const EtatModOptions &e = g_modOptions;
  for (int k = 0; k < e.nbLignes; ++k) {
    if (!ModOptions_ComposerEtiquette(k, e.lignes[k].libelle, enregistrement, entree, device)) return false;
    if (OptionDeLigne(k) != nullptr &&
        !ModOptions_ComposerEtiquette(k + kSlotOff, e.lignes[k].libelleOff, enregistrement, entree, device))
      return false;
  }
  // nbEtiquettes counts only the ON slots 0..nbLignes−1. The OFF slots k + 9 are never answered by
  // picture id; they serve only as sources for ModOptions_EtatEtiquette.
  g_etiquettes.nbEtiquettes = e.nbLignes;
  // Titles are composed only on screen 72 with at most 6 lines. They then take slots
  // nbLignes..nbLignes+2, at most 6..8, which stays below the first OFF slot at 9.
  if (e.ecran != static_cast<int>(kOptionsVisibles) || e.nbLignes > kLignesAvecTitres) return true;
  g_etiquettes.baseTitres = e.nbLignes;
  for (int t = 0; t < kTitres; ++t)
    if (!ModOptions_ComposerEtiquette(g_etiquettes.baseTitres + t, e.titres[t], enregistrement, entree, device))
      return false;
  g_etiquettes.nbEtiquettes = g_etiquettes.baseTitres + kTitres;
  return true;
}

}  // namespace

// The record's word at +0x14 gives the picture's index k in its group. The group is the id's high
// 16 bits and must be below the count at GameImageTable. For kImageModele 0x260008 the group is
// 0x26 = 38.
uintptr_t ModOptions_TrouverTexinfo(uint32_t image, uintptr_t *enregistrement) {
  const uintptr_t record = vesk::HostPointer(Enregistrement(image));
  if (record == 0) return 0;
  const uint32_t k = Mot32(record + kIndexImage);
  const uint32_t groupe = image >> 16;
  if (groupe >= Mot32(Base() + GameImageTable)) return 0;
  // This module's tag test takes the seven letters only.
  const uintptr_t section = Images_SectionTexinfo(groupe, kTexinfoLettres);
  const uintptr_t entree = section != 0 ? Images_EntreeTexinfo(section, k) : 0;
  if (entree == 0) return 0;
  if (enregistrement != nullptr) *enregistrement = record;
  return entree;
}

// After the address checks, the object's first word must lie inside d3d9.dll's image.
// QueryInterface must then accept kIidTexture. The reference it adds is released, so p comes back
// with no reference held.
uintptr_t ModOptions_VerifierTexture(uintptr_t p) {
  if (p < kObjetMin || (p & kAlignement) != 0) return 0;
  // The object's first word is a pointer of this process, not a host field.
  uintptr_t table = 0;
  if (!vesk::GuardedRead(&table, p, sizeof table)) return 0;
  if (table < g_etiquettes.d3d9 || table >= g_etiquettes.finD3d9) return 0;
  void *texture = nullptr;
  if (FAILED(reinterpret_cast<IUnknown *>(p)->QueryInterface(kIidTexture, &texture)) || texture == nullptr)
    return 0;
  static_cast<IUnknown *>(texture)->Release();
  return p;
}

// Results are cached by picture id, failures included. pixels is cleared first so every strip
// column outside the picture stays 0.
const uint32_t *ModOptions_LireImage(uint32_t image) {
  for (int i = 0; i < g_etiquettes.nbImages; ++i)
    if (g_images[i].image == image) return g_images[i].prete ? g_images[i].pixels : nullptr;
  if (g_etiquettes.nbImages >= kImagesMax) return nullptr;
  ImageLue &lue = g_images[g_etiquettes.nbImages++];
  lue.image = image;
  std::memset(lue.pixels, 0, sizeof lue.pixels);
  lue.prete = 0;
  const uintptr_t entree = ModOptions_TrouverTexinfo(image, nullptr);
  if (entree == 0 || !LireImageHote(entree, lue.pixels)) return nullptr;
  lue.prete = 1;
  return lue.pixels;
}

// The pipeline runs PoserMot, then Largeur, Incliner, Palette, Textures and finally Remplir. It
// shares the module-wide buffers, so compositions run one after another. Each failure is logged
// and returns 0 with the slot left untouched.
int ModOptions_ComposerEtiquette(int slot, const char *texte, uintptr_t enregistrement, uintptr_t entree,
                                 IDirect3DDevice9 *device) {
  const MotPose mot = ModOptions_PoserMot(texte, &ModOptions_LireImage, g_mot);
  if (mot.issue == IssueMot::kCinq) {
    ModOptions_Journal("Lettres du 5 introuvables.");
    return 0;
  }
  if (mot.issue == IssueMot::kLettre) {
    ModOptions_Journal("Lettre '%c' introuvable (ou etiquette pas chargee).", mot.caractere);
    return 0;
  }
  const int utilisees = mot.x - 1;
  const int largeur = ModOptions_Largeur(mot.x);
  if (largeur == 0) {
    ModOptions_Journal("Mot \"%s\" trop long (%d colonnes).", texte, utilisees);
    return 0;
  }
  ModOptions_Incliner(g_mot, largeur, utilisees, g_image);
  const int n = ModOptions_Palette(g_image, static_cast<size_t>(kHauteurEtiquette) * largeur, g_palette, g_index);
  uint32_t index = 0, palette = 0;
  if (!Textures(device, largeur, &index, &palette)) {
    ModOptions_Journal("Creation des textures refusee.");
    return 0;
  }
  Remplir(slot, enregistrement, entree, index, palette);
  ModOptions_Journal("Etiquette \"%s\" composee avec les lettres du jeu (%d colonnes sur %d, %d couleurs).", texte,
                     utilisees, largeur, n - 1);
  return 1;
}

// The low 16 bits must fall in 2032..2032 + nbEtiquettes − 1; for example 0x2607F1 gives 2033,
// slot 1. *slot is written before the sheet test, even when false follows. Sheet 38 is accepted
// and sheet 0 refused. Any other sheet is accepted when it is listed as a language sheet of an
// entry whose base sheet is 38.
bool ModOptions_EstEtiquette(uint32_t image, int *slot) {
  const uint32_t p = image & 0xFFFF, planche = image >> 16;
  if (p < kPremiereImageMod || p >= kPremiereImageMod + static_cast<uint32_t>(g_etiquettes.nbEtiquettes))
    return false;
  *slot = static_cast<int>(p - kPremiereImageMod);
  if (planche == kPlancheEtiquettes) return true;
  if (planche == 0) return false;
  // The label sheets of the host's other languages.
  for (int i = 0; i < kPlanches; ++i) {
    const uintptr_t entree = Base() + GameSheetTable + i * kTaillePlanche;
    if (Mot32(entree + kBasePlanche) != kPlancheEtiquettes) continue;
    for (uint32_t j = 0; j < kNombreLangues; ++j)
      if (Mot32(entree + kPlanchesDeLangue + 4 * j) == planche) return true;
  }
  return false;
}

void ModOptions_EtatEtiquette(int ligne, bool actif) {
  // Line k must satisfy k + 9 < 18, so k ≤ 8.
  if (g_etiquettes.slots == nullptr || ligne < 0 || ligne + kSlotOff >= kSlotsEtiquettes) return;
  uint8_t *s = Slot(ligne);
  const uint8_t *montre = Slot(actif ? ligne : ligne + kSlotOff);
  // Only the texture fields in the line's own blocks change. The host keeps reaching the same
  // handles, now leading to the ON slot's or the OFF slot's textures.
  Ecrire32(s, kSlotBlocIndex + kBlocTexture, Lire32(montre, kSlotIndexPropre));
  Ecrire32(s, kSlotBlocPalette + kBlocTexture, Lire32(montre, kSlotPalettePropre));
}

void ModOptions_EtapeComposition() {
  // This waits for the labels to be unready, no composition begun, and the menu state at 9.
  if (g_moEtiquettesPretes || g_etiquettes.demarree || Mot32(Base() + GameMenuState) != kMenuPrincipal) return;
  if (!TrouverD3d9()) return;
  uintptr_t enregistrement = 0;
  const uintptr_t entree = ModOptions_TrouverTexinfo(kImageModele, &enregistrement);
  // Until d3d9.dll and the model picture are found, the function returns quietly and is tried
  // again on the next call. From the next line on, a failure leaves demarree set, which ends the
  // tries for the process.
  if (entree == 0) return;
  g_etiquettes.demarree = 1;
  if (g_etiquettes.slots == nullptr) {
    // Low: the host keeps the slots' addresses in 4-byte fields.
    g_etiquettes.slots = static_cast<uint8_t *>(vesk::AllocateLow(kSlotsEtiquettes * kTailleSlot, PAGE_READWRITE));
    if (g_etiquettes.slots == nullptr) {
      ModOptions_Journal("Etiquettes : pas de memoire.");
      return;
    }
  }
  // The device is taken from the model texture. The new textures are made on the host's own
  // device, and the reference is released below.
  const uintptr_t modele = ModOptions_VerifierTexture(SuivreTroisFois(entree));
  if (modele == 0) {
    ModOptions_Journal("Modele : texture inattendue.");
    return;
  }
  IDirect3DDevice9 *device = nullptr;
  if (FAILED(Texture(modele)->GetDevice(&device)) || device == nullptr) {
    ModOptions_Journal("Pas de peripherique.");
    return;
  }
  const bool composees = ComposerTout(enregistrement, entree, device);
  if (composees)
    for (int i = 0; i < g_modOptions.nbOptions; ++i) {
      const OptionMod &o = g_modOptions.options[i];
      // Each option on a menu line starts out showing its current ON or OFF picture.
      if (o.ligneMenu >= 0) ModOptions_EtatEtiquette(o.ligneMenu, o.actif != 0);
    }
  device->Release();
  if (!composees) return;
  // The release store pairs with the acquire loads in mo_record_c and mo_texinfo_c, so the slot
  // bytes written before it are visible to them.
  __atomic_store_n(&g_moEtiquettesPretes, 1, __ATOMIC_RELEASE);
  g_etiquettes.demarree = 0;
}

// Replaces a module picture id with the host address of its slot's record copy. It returns 1 when
// the id was replaced and 0 to leave the host's lookup as it is.
int mo_record_c(uint32_t *image) {
  int slot = 0;
  if (!__atomic_load_n(&g_moEtiquettesPretes, __ATOMIC_ACQUIRE) || !ModOptions_EstEtiquette(*image, &slot)) return 0;
  *image = Hote(Slot(slot));
  return 1;
}

// Same as mo_record_c, but it gives the slot's texinfo at +0x30.
int mo_texinfo_c(uint32_t *image) {
  int slot = 0;
  if (!__atomic_load_n(&g_moEtiquettesPretes, __ATOMIC_ACQUIRE) || !ModOptions_EstEtiquette(*image, &slot)) return 0;
  *image = Hote(Slot(slot) + kSlotTexinfo);
  return 1;
}
