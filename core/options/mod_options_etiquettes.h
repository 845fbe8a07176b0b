// The label pictures of the ModOptions lines and page titles. The host draws its
// menu labels as pictures, so each text of the module is set from letters cut out of
// the host's own English label pictures (sheet 38), slanted as the host slants them,
// and turned into the host's picture format: an L8 index texture and a row of a
// 256-colour palette texture. The host's picture lookups then get records of ours.
//
// The setting of words, the slant and the palette are plain functions on buffers;
// the host reads, the textures and the slots are apart.
#pragma once

#include <cstddef>
#include <cstdint>

struct IDirect3DDevice9;

inline constexpr int kHauteurEtiquette = 26;
inline constexpr int kLargeurBande = 420;  // a picture held upright, 4 columns in
inline constexpr int kLargeurMax = 408;    // the widest host label picture
inline constexpr int kLargeurMin = 274;
inline constexpr int kCouleurs = 256;
inline constexpr int kRangsPalette = 8;
inline constexpr size_t kPixelsBande = static_cast<size_t>(kHauteurEtiquette) * kLargeurBande;

inline constexpr uint32_t kImageModele = 0x260008;
inline constexpr uint32_t kPlancheEtiquettes = 38;
inline constexpr uint32_t kPremiereImageMod = 2032;  // picture of slot 0 in the sheet
inline constexpr int kSlotsEtiquettes = 18;
inline constexpr int kSlotOff = 9;  // the "%s OFF" picture of line k is slot k + 9
inline constexpr size_t kTailleSlot = 228;

// A letter: its columns [premier, fin) in the upright strip of a host picture.
struct Lettre {
  char caractere;
  uint32_t image;
  int premier, fin;
};
inline constexpr int kLettres = 19;
extern const Lettre TableLettres[kLettres];

// The host's slant: row r of a label is shifted by s(r) columns.
int ModOptions_Pente(int rang);

// A picture's upright strip (26 rows of 420 pixels), null when it cannot be read.
using LectureBande = const uint32_t *(*)(uint32_t image);

enum class IssueMot { kPose, kLettre, kCinq };
struct MotPose {
  IssueMot issue;
  char caractere;  // kLettre: the character that was not found
  int x;           // the next free column of the word strip
};
// Sets the text into the word strip (cleared first) from the pictures' strips.
MotPose ModOptions_PoserMot(const char *texte, LectureBande lire, uint32_t *mot);

// The picture width for a word that ends at column x; 0 when it is too wide.
int ModOptions_Largeur(int x);

// The upright word slanted back and centred in a picture of `largeur` columns
// (cleared first); `utilisees` is the word's column count.
void ModOptions_Incliner(const uint32_t *mot, int largeur, int utilisees, uint32_t *image);

// The palette of a picture (entry 0 transparent) and each pixel's index; the number
// of entries used, entry 0 included. Colours are merged under coarser masks until
// they fit; under the coarsest, a colour that finds no room takes the nearest entry.
int ModOptions_Palette(const uint32_t *image, size_t pixels, uint32_t *palette, uint8_t *index);

// The module's label state, for the process.
struct EtatEtiquettes {
  uint8_t *slots;       // kSlotsEtiquettes slots of kTailleSlot bytes, low
  int demarree;         // set when a composition began; stays set after a failure
  int nbEtiquettes;     // slots answered by picture id
  int baseTitres;       // first slot of the page titles, 0 = none
  uintptr_t d3d9;       // d3d9.dll's module handle and the end of its image
  uintptr_t finD3d9;
  int nbImages;         // strips cached
};
extern EtatEtiquettes g_etiquettes;

// The 12-byte texinfo entry of a host picture (and its resource record), 0 when
// the host does not have it.
uintptr_t ModOptions_TrouverTexinfo(uint32_t image, uintptr_t *enregistrement);
// p when it designates a Direct3D 9 texture, else 0.
uintptr_t ModOptions_VerifierTexture(uintptr_t p);
// A host label picture's upright strip, cached for the process.
const uint32_t *ModOptions_LireImage(uint32_t image);
// Composes the text into the slot; 1 composed, 0 failed (logged).
int ModOptions_ComposerEtiquette(int slot, const char *texte, uintptr_t enregistrement, uintptr_t entree,
                                 IDirect3DDevice9 *device);
// Whether a picture id is one of the module's labels, and its slot.
bool ModOptions_EstEtiquette(uint32_t image, int *slot);
// Line k of an option shows its "%s ON" or its "%s OFF" picture.
void ModOptions_EtatEtiquette(int ligne, bool actif);
// The composition, once the main menu shows offline: tried again while d3d9.dll or
// the model picture is missing, then final for the process.
void ModOptions_EtapeComposition();
