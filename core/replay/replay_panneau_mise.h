// The replay panel's layout and texts as plain rules: where the panel sits in the back
// buffer, the geometry of its header and rows, which rows are visible, the scroll bar's
// thumb, the filter shortcut labels, the confirmation question of a row, and the
// bilinear blend of a cached picture into the panel's bitmap. The drawing calls these;
// the tests call them as tables.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/replay/replay_etat.h"

// Below this many pixels wide or high the panel is not drawn.
inline constexpr int kPanneauMin = 16;

// The panel in a W x H back buffer: its pixel size and the quad's top-left corner
// (pixel-aligned minus 0.5), laid out on the 1920 x 1080 reference of the 16:9 area.
struct PlacePanneau {
  int w;
  int h;
  float x0;
  float y0;
};
std::optional<PlacePanneau> ReplayPanneau_Place(const ReglagesReplay& reglages, UINT largeur, UINT hauteur);

// Header height, list height, gap and row height of a w x h panel with `rows` rows.
struct GeometriePanneau {
  int hh;
  int lh;
  int g;
  int rh;
};
GeometriePanneau ReplayPanneau_Geometrie(int w, int h, int rows);

// Row i (0-based among the visible rows) of the list.
RECT ReplayPanneau_Ligne(const GeometriePanneau& geo, int w, int i);

// The columns inside a row: ordinal, the players' part (name1, face1, "VS", face2, name2)
// and the right box with its stage picture.
struct ColonnesLigne {
  RECT ordinal;
  RECT nom1;
  RECT visage1;
  RECT vs;
  RECT visage2;
  RECT nom2;
  RECT boite;
  RECT miniature;
};
ColonnesLigne ReplayPanneau_Colonnes(const RECT& ligne, int rh);

// The first visible row: moved so that the selection's position (-1 = none) is visible,
// then clamped to 0..(count - rows).
int ReplayPanneau_PremiereLigne(int premiere, int position, int nombre, int rows);

// The scroll bar's thumb: top (from the list's top) and height in pixels; none when every
// filtered entry fits.
struct Curseur {
  int haut;
  int hauteur;
};
std::optional<Curseur> ReplayPanneau_Curseur(int lh, int premiere, int nombre, int rows);

// The shortcut inserted into the filter labels: the button's name (one of the four
// shoulder bits alone), the key's name (F1..F24), joined by " / " when both exist; empty
// when neither (the label is then left out).
std::wstring ReplayPanneau_Raccourci(uint32_t bouton, uint32_t touche);

// The question a row waiting for a confirmation shows. type 1 delete, 2 archive;
// dossierPerso is the local player's character folder, null when the local name is on
// neither side.
std::wstring ReplayPanneau_Question(uint32_t type, bool archive, bool recycle, const wchar_t* dossierPerso);

// Blends a cached picture (source 32-bit pixels, alpha in the top byte) into the
// rectangle dest of a top-down 32-bit bitmap with bilinear sampling and the sampled
// alpha; pixels outside the bitmap are skipped, nothing is drawn into a rectangle smaller
// than 2 x 2.
void ReplayPanneau_Melanger(const uint32_t* source, int sw, int sh, uint32_t* bitmap, int bw, int bh, const RECT& dest);

// The character window: a grid of 10 cells a row centred in the panel, its title bar on
// top and a hint row under the grid, scrolled by whole grid rows.
struct GrillePersonnages {
  RECT fenetre;  // the whole window, its 2-pixel border included
  int g;         // between cells and around the grid
  int largeurCase;
  int hauteurCase;
  int hauteurVisage;  // the face's part of a cell; the caption takes the rest
  int colonnes;       // cells in a grid row (fewer when the window holds fewer)
  int rangees;        // grid rows in all
  int visibles;       // grid rows shown
  int premiereRangee;
  POINT grille;      // top-left of the first visible cell
  RECT indication;   // the hint row under the grid
};
// The window is at least largeurMin wide (what its title bar holds), the grid centred in it.
GrillePersonnages ReplayPanneau_Grille(int w, int h, int hh, int cellules, int curseur, int premiereCellule,
                                       int largeurMin = 0);
// A cell of the grid; empty when it is not in a visible grid row.
RECT ReplayPanneau_Case(const GrillePersonnages& grille, int cellule);

// The player window: 45 % of the panel wide, centred, one line per cell, scrolled so that
// the cursor is visible.
struct ListeJoueurs {
  RECT fenetre;
  int hauteurLigne;
  int visibles;
  int premiere;
  POINT lignes;  // top-left of the first visible line
  int largeurLigne;
};
ListeJoueurs ReplayPanneau_ListeJoueurs(int w, int h, int hh, int cellules, int curseur, int premiere);
// A line of the window; empty when it is not visible.
RECT ReplayPanneau_LigneJoueur(const ListeJoueurs& liste, int cellule);

// The text of a player window line: "All" for cell 0, "Unknown opponent" for "?", the
// local name marked "(you)", else the name.
std::wstring ReplayPanneau_TexteJoueur(int cellule, const wchar_t* nom, const wchar_t* nomLocal);

// Pad glyphs of the hint rows.
inline constexpr int kGlypheAucun = -1;
inline constexpr int kGlypheCroix = 0;
inline constexpr int kGlypheRond = 1;
inline constexpr int kGlypheCarre = 2;
inline constexpr int kGlypheTriangle = 3;

// One item of a hint row: a glyph (or none) followed by its text.
struct ElementIndication {
  int glyphe;
  std::wstring texte;
};
// The hint row under the grid for the cursor cell: "All characters" for cell 0, else the
// name with the list count, then the archive count behind a square when there is one.
std::vector<ElementIndication> ReplayPanneau_IndicationGrille(int cellule, const wchar_t* nom, uint32_t dansListe,
                                                              uint32_t dansArchive);

// Where each item of a hint row goes: its glyph's square (empty without a glyph) and its
// text, given the text widths, in a row of the zone's height, centred or against the
// zone's right edge.
struct PlaceElement {
  RECT glyphe;
  RECT texte;
};
int ReplayPanneau_LargeurIndication(const std::vector<int>& glyphes, const std::vector<int>& largeurs, int hauteur);
std::vector<PlaceElement> ReplayPanneau_Indication(const std::vector<int>& glyphes, const std::vector<int>& largeurs,
                                                   const RECT& zone, bool aDroite);

// A glyph's symbol: its line width and how far it reaches from the glyph's centre.
int ReplayPanneau_TraitSymbole(int hauteurRangee);
int ReplayPanneau_PorteeSymbole(int tailleGlyphe);
