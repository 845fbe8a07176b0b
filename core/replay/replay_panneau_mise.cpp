/*
 * Computes, as plain integer and float arithmetic with no drawing, the rectangles and texts the
 * replay panel is drawn from: where the panel sits in the back buffer, how it splits into a header
 * and rows, where each row's columns go, which rows are scrolled into view, and where the
 * character grid, the player window and the hint rows go. Several results feed the next call:
 * ReplayPanneau_Geometrie feeds ReplayPanneau_Ligne, whose rectangle feeds ReplayPanneau_Colonnes.
 * ReplayPanneau_PremiereLigne is the scroll rule that the list, the grid and the player window
 * share. ReplayPanneau_Melanger is the one routine that writes pixels, into a bitmap the caller
 * owns. Nothing is kept between calls.
 */
#include "core/replay/replay_panneau_mise.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <iterator>

#include "core/display/boite_texte.h"
#include "core/replay/replay_filtres.h"

namespace {

constexpr int kDivHeader = 11;    // the header band is h / 11 high
constexpr int kDivGap = 140;      // the gap is lh / 140
constexpr float kDemiPixel = 0.5f;

constexpr double kOrdinal = 1.4;     // the ordinal column, in row heights
constexpr double kPartJoueurs = 0.62;
constexpr double kImage = 0.8;       // faces and stage pictures, in row heights
constexpr double kColonneVs = 0.7;
constexpr int kDivEspace = 5;        // rh / 5 between the players and the box
constexpr int kDivNomVisage = 8;     // rh / 8 between a name and its face
constexpr int kDivMarge = 6;         // rh / 6 around the stage picture

// Paired by index with kNomsBoutons, so the two arrays must keep the same length and order.
constexpr uint32_t kBoutons[] = {0x1000, 0x2000, 0x4000, 0x8000};
constexpr const wchar_t* kNomsBoutons[] = {L"L1", L"R1", L"L2", L"R2"};
// Windows virtual-key codes of F1 and F24; a label's number is the offset from F1 plus one, so
// 0x75 gives F6.
constexpr uint32_t kToucheF1 = 0x70;
constexpr uint32_t kToucheF24 = 0x87;

// The type values ReplayPanneau_Question tells apart; any other type gives an empty question.
constexpr uint32_t kSupprimer = 1;
constexpr uint32_t kArchiver = 2;

// The filter windows.
constexpr int kDivGrille = 33;        // the grid's gap is h / 33
constexpr int kCaseParMille = 83;    // a cell is w x 83 / 1000 wide
constexpr int kLegende = 60;          // a cell's caption, in % of hh
constexpr int kRangeeIndication = 80; // the hint row under the grid and a player line, in % of hh
constexpr int kLargeurJoueurs = 45;   // the player window, in % of the panel width
constexpr int kLignesJoueursMin = 3;
constexpr int kDivMargeJoueurs = 4;   // hh / 4 above and below the player lines

// Hint rows.
constexpr int kGlyphe = 62;           // a glyph, in % of the row height
constexpr int kEspaceElements = 55;   // between items, in % of the row height
constexpr int kDivGlypheTexte = 4;    // glyph / 4 between a glyph and its text
constexpr int kTraitFin = 2;          // symbol line width below kRangeeFine
constexpr int kRangeeFine = 36;
constexpr int kTraitFacteur = 62;    // else the row height x 62 / 1100
constexpr int kTraitDiviseur = 1100;
constexpr int kPorteeSymbole = 27;    // in % of the glyph size

RECT Rect(int gauche, int haut, int droite, int bas) { return RECT{gauche, haut, droite, bas}; }

// A picture of width/height proportions `pl` x `ph`, `hauteur` high, centred vertically in
// the row, its left edge at x.
RECT Image(const RECT& ligne, int x, int hauteur, int pl, int ph) {
  const int largeur = hauteur * pl / ph;
  const int haut = ligne.top + (ligne.bottom - ligne.top - hauteur) / 2;
  return Rect(x, haut, x + largeur, haut + hauteur);
}

// Offsets 0, 8 and 16 give the colour bytes and 24 gives the top byte, which
// ReplayPanneau_Melanger uses as alpha.
double Canal(uint32_t pixel, int decalage) { return static_cast<double>((pixel >> decalage) & 0xFF); }

}  // namespace

std::optional<PlacePanneau> ReplayPanneau_Place(const ReglagesReplay& reglages, UINT largeur, UINT hauteur) {
  const CadreBoite cadre = Boite_Cadre(largeur, hauteur);
  const auto w = static_cast<int>(static_cast<float>(reglages.width) * cadre.echelle);
  const auto h = static_cast<int>(static_cast<float>(reglages.height) * cadre.echelle);
  if (w < kPanneauMin || h < kPanneauMin) return std::nullopt;
  const float x0 = std::trunc(static_cast<float>(reglages.x) * cadre.echelle + cadre.x) - kDemiPixel;
  const float y0 = std::trunc(static_cast<float>(reglages.y) * cadre.echelle + cadre.y) - kDemiPixel;
  return PlacePanneau{w, h, x0, y0};
}

// rows must be at least 1, because it divides. With h 1100 and 10 rows, hh is 100, lh 1000, g 7
// and rh (1000 - 77) / 10 = 92; the 3 pixels that integer division leaves over stay blank at the
// bottom.
GeometriePanneau ReplayPanneau_Geometrie(int w, int h, int rows) {
  (void)w;
  GeometriePanneau geo{};
  geo.hh = h / kDivHeader;
  geo.lh = h - geo.hh;
  geo.g = geo.lh / kDivGap;
  geo.rh = (geo.lh - (rows + 1) * geo.g) / rows;
  return geo;
}

RECT ReplayPanneau_Ligne(const GeometriePanneau& geo, int w, int i) {
  // With the numbers above, row 2 starts at 100 + 7 + 2 x 99 = 305. Each row is also inset by g
  // from both sides of the panel.
  const int haut = geo.hh + geo.g + i * (geo.rh + geo.g);
  return Rect(geo.g, haut, w - geo.g, haut + geo.rh);
}

// The ordinal takes 1.4 row heights. What is left after it and a gap of rh/5 goes 62 % to the
// players and the rest to the box. For rh 100 in a 1000-wide row: ordinal 140, reste 840, joueurs
// 520, faces 80 high. The two names share what the faces, the VS column and the two gaps leave,
// and are clamped at 0.
ColonnesLigne ReplayPanneau_Colonnes(const RECT& ligne, int rh) {
  ColonnesLigne c{};
  const int ordinal = static_cast<int>(kOrdinal * rh);
  c.ordinal = Rect(ligne.left, ligne.top, ligne.left + ordinal, ligne.bottom);
  const int reste = ligne.right - ligne.left - ordinal - rh / kDivEspace;
  const int joueurs = static_cast<int>(reste * kPartJoueurs);
  const int image = static_cast<int>(kImage * rh);
  const int visage = image * kVisageLargeur / kVisageHauteur;
  const int vs = static_cast<int>(kColonneVs * rh);
  const int espace = rh / kDivNomVisage;
  const int nom = std::max(0, (joueurs - 2 * visage - vs - 2 * espace) / 2);

  // x walks from left to right. After each face it is taken from the face's right edge, so the
  // widths that Image rounds carry into the columns that follow.
  int x = c.ordinal.right;
  c.nom1 = Rect(x, ligne.top, x + nom, ligne.bottom);
  x += nom + espace;
  c.visage1 = Image(ligne, x, image, kVisageLargeur, kVisageHauteur);
  x = c.visage1.right;
  c.vs = Rect(x, ligne.top, x + vs, ligne.bottom);
  x += vs;
  c.visage2 = Image(ligne, x, image, kVisageLargeur, kVisageHauteur);
  x = c.visage2.right + espace;
  c.nom2 = Rect(x, ligne.top, x + nom, ligne.bottom);

  // The box starts after the whole players' part and not after nom2, so any rounding slack ends up
  // as blank space before the box; the stage picture is inset rh/6 into the box.
  const int debutBoite = c.ordinal.right + joueurs + rh / kDivEspace;
  c.boite = Rect(debutBoite, ligne.top, ligne.right, ligne.bottom);
  c.miniature = Image(ligne, debutBoite + rh / kDivMarge, image, kMiniatureLargeur, kMiniatureHauteur);
  return c;
}

// The window is first moved just enough to show position: premiere 0, position 12 and rows 10 give
// 3. Position -1 leaves premiere as it is. The clamp then stops the window from passing the end,
// and a count at or below rows always gives 0.
int ReplayPanneau_PremiereLigne(int premiere, int position, int nombre, int rows) {
  if (position >= 0) {
    if (position < premiere) premiere = position;
    if (position >= premiere + rows) premiere = position - rows + 1;
  }
  const int dernier = std::max(0, nombre - rows);
  return std::clamp(premiere, 0, dernier);
}

std::optional<Curseur> ReplayPanneau_Curseur(int lh, int premiere, int nombre, int rows) {
  // Returning early when everything fits also keeps nombre - rows, the divisor below, above 0.
  if (nombre <= rows) return std::nullopt;
  // The thumb's share of lh is the share of entries shown: lh 1000, 10 rows and 40 entries give
  // 250. With premiere 30, the last first row, its top is 750 * 30 / 30 = 750. The 64-bit products
  // cannot overflow.
  const int hauteur = static_cast<int>(static_cast<int64_t>(lh) * rows / nombre);
  // The last first row puts the thumb against the list's bottom.
  const int haut = static_cast<int>(static_cast<int64_t>(lh - hauteur) * premiere / (nombre - rows));
  return Curseur{haut, hauteur};
}

std::wstring ReplayPanneau_Raccourci(uint32_t bouton, uint32_t touche) {
  std::wstring texte;
  // Only an exact match names a button, so a word holding two shoulder bits, or any other bit,
  // gives no name. Bouton 0x2000 with touche 0x71 gives "R1 / F2".
  for (size_t i = 0; i < std::size(kBoutons); ++i)
    if (bouton == kBoutons[i]) texte = kNomsBoutons[i];
  if (touche >= kToucheF1 && touche <= kToucheF24) {
    if (!texte.empty()) texte += L" / ";
    texte += L"F" + std::to_wstring(touche - kToucheF1 + 1);
  }
  return texte;
}

std::wstring ReplayPanneau_Question(uint32_t type, bool archive, bool recycle, const wchar_t* dossierPerso) {
  if (type == kSupprimer) {
    if (archive)
      return recycle ? L"Delete this archived replay?   Press Triangle / Y again   (moved to REPLY_CORBEILLE)"
                     : L"Delete this archived replay for good?   Press Triangle / Y again";
    return recycle ? L"Delete this replay?   Press Triangle / Y again   (moved to REPLY_CORBEILLE)"
                   : L"Delete this replay for good?   Press Triangle / Y again";
  }
  // For an archived replay the archive action asks to unarchive, so dossierPerso only matters when
  // archiving.
  if (type != kArchiver) return {};
  if (archive) return L"Unarchive this replay?   Press Square / X again   (back to the normal list)";
  if (dossierPerso == nullptr) return L"Cannot archive: your name is not in this replay";
  return std::wstring(L"Archive this replay?   Press Square / X again   (REPLY_ARCHIVE\\") + dossierPerso + L")";
}

void ReplayPanneau_Melanger(const uint32_t* source, int sw, int sh, uint32_t* bitmap, int bw, int bh, const RECT& dest) {
  const int dw = dest.right - dest.left;
  const int dh = dest.bottom - dest.top;
  // Source pixel coordinates come from each destination pixel's centre. With sh 4 and dh 8, row 0
  // maps to -0.25, clamped to 0, and row 3 maps to 1.25, giving y0 1, y1 2 and fy 0.25. y1 and x1
  // are capped at the last source row and column.
  if (source == nullptr || sw < 1 || sh < 1 || dw < 2 || dh < 2) return;
  for (int j = 0; j < dh; ++j) {
    const int y = dest.top + j;
    if (y < 0 || y >= bh) continue;
    const double sy = std::clamp((j + 0.5) * sh / dh - 0.5, 0.0, static_cast<double>(sh - 1));
    const int y0 = static_cast<int>(sy);
    const int y1 = std::min(y0 + 1, sh - 1);
    const double fy = sy - y0;
    for (int i = 0; i < dw; ++i) {
      const int x = dest.left + i;
      if (x < 0 || x >= bw) continue;
      const double sx = std::clamp((i + 0.5) * sw / dw - 0.5, 0.0, static_cast<double>(sw - 1));
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, sw - 1);
      const double fx = sx - x0;
      const uint32_t p00 = source[y0 * sw + x0];
      const uint32_t p10 = source[y0 * sw + x1];
      const uint32_t p01 = source[y1 * sw + x0];
      const uint32_t p11 = source[y1 * sw + x1];
      // Mixes horizontally along both source rows, then vertically between them; alpha is sampled
      // the same way as the colours.
      auto echantillon = [&](int d) {
        const double haut = Canal(p00, d) * (1 - fx) + Canal(p10, d) * fx;
        const double bas = Canal(p01, d) * (1 - fx) + Canal(p11, d) * fx;
        return haut * (1 - fy) + bas * fy;
      };
      const double a = echantillon(24) / 255.0;
      uint32_t& cible = bitmap[y * bw + x];
      // The bitmap keeps its own top byte; only the three colour bytes take source x a +
      // destination x (1 - a), rounded.
      uint32_t resultat = cible & 0xFF000000u;
      for (int d = 0; d < 24; d += 8) {
        const double v = echantillon(d) * a + Canal(cible, d) * (1 - a);
        resultat |= static_cast<uint32_t>(std::lround(v)) << d;
      }
      cible = resultat;
    }
  }
}

GrillePersonnages ReplayPanneau_Grille(int w, int h, int hh, int cellules, int curseur, int premiereCellule,
                                       int largeurMin) {
  GrillePersonnages r{};
  // Zero cells still lay out as one cell. With w 1000 a cell is 83 wide, and its height is the
  // face's height plus 60 % of hh for the caption.
  const int n = std::max(cellules, 1);
  r.g = h / kDivGrille;
  r.largeurCase = w * kCaseParMille / 1000;
  r.hauteurVisage = r.largeurCase * kVisageHauteur / kVisageLargeur;
  r.hauteurCase = r.hauteurVisage + hh * kLegende / 100;
  r.colonnes = std::min(n, static_cast<int>(kColonnesPersonnages));
  r.rangees = (n + kColonnesPersonnages - 1) / kColonnesPersonnages;
  const int indication = hh * kRangeeIndication / 100;
  const int place = h - 3 * r.g - hh - indication;
  // n rows need n - 1 gaps, so one gap is added to the room before dividing. When no row fits, at
  // least one is still shown.
  const int tiennent = (place + r.g) / (r.hauteurCase + r.g);
  r.visibles = std::clamp(tiennent, 1, r.rangees);
  // Scrolls by whole grid rows: with 23 cells there are 3 rows, and cursor 15 sits in row 1.
  r.premiereRangee = ReplayPanneau_PremiereLigne(premiereCellule / kColonnesPersonnages,
                                                 std::clamp(curseur, 0, n - 1) / kColonnesPersonnages, r.rangees,
                                                 r.visibles);
  const int largeurGrille = r.colonnes * r.largeurCase + (r.colonnes - 1) * r.g;
  const int hauteurGrille = r.visibles * r.hauteurCase + (r.visibles - 1) * r.g;
  const int largeur = std::max(largeurGrille + 2 * r.g, largeurMin);
  // The three gaps are above the grid, between the grid and the hint row, and below the hint row.
  // The window is centred in the panel, and the grid is centred across the window when largeurMin
  // makes the window wider.
  const int hauteur = hh + hauteurGrille + indication + 3 * r.g;
  const int gauche = (w - largeur) / 2;
  const int haut = (h - hauteur) / 2;
  r.fenetre = Rect(gauche, haut, gauche + largeur, haut + hauteur);
  r.grille = POINT{gauche + (largeur - largeurGrille) / 2, haut + hh + r.g};
  const int basGrille = r.grille.y + hauteurGrille;
  r.indication = Rect(gauche + r.g, basGrille + r.g, gauche + largeur - r.g, basGrille + r.g + indication);
  return r;
}

RECT ReplayPanneau_Case(const GrillePersonnages& grille, int cellule) {
  // Cell 23 with premiereRangee 1 is in visible row 1, column 3. A negative cell, or one scrolled
  // out of view, gives an empty RECT.
  const int rangee = cellule / kColonnesPersonnages - grille.premiereRangee;
  if (cellule < 0 || rangee < 0 || rangee >= grille.visibles) return RECT{};
  const int colonne = cellule % kColonnesPersonnages;
  const int x = grille.grille.x + colonne * (grille.largeurCase + grille.g);
  const int y = grille.grille.y + rangee * (grille.hauteurCase + grille.g);
  return Rect(x, y, x + grille.largeurCase, y + grille.hauteurCase);
}

ListeJoueurs ReplayPanneau_ListeJoueurs(int w, int h, int hh, int cellules, int curseur, int premiere) {
  ListeJoueurs r{};
  const int n = std::max(cellules, 1);
  // The floor of 1 keeps the division below safe when hh is small.
  r.hauteurLigne = std::max(1, hh * kRangeeIndication / 100);
  const int tiennent = (h - 3 * hh) / r.hauteurLigne;
  // Aims for at least 3 lines but never more than there are cells, so 2 cells show 2 lines.
  r.visibles = std::min(std::max(tiennent, kLignesJoueursMin), n);
  r.premiere = ReplayPanneau_PremiereLigne(premiere, std::clamp(curseur, 0, n - 1), n, r.visibles);
  const int largeur = w * kLargeurJoueurs / 100;
  const int marge = hh / kDivMargeJoueurs;
  const int hauteur = hh + r.visibles * r.hauteurLigne + 2 * marge;
  const int gauche = (w - largeur) / 2;
  const int haut = (h - hauteur) / 2;
  r.fenetre = Rect(gauche, haut, gauche + largeur, haut + hauteur);
  r.lignes = POINT{gauche + marge, haut + hh + marge};
  r.largeurLigne = largeur - 2 * marge;
  return r;
}

RECT ReplayPanneau_LigneJoueur(const ListeJoueurs& liste, int cellule) {
  const int rang = cellule - liste.premiere;
  if (rang < 0 || rang >= liste.visibles) return RECT{};
  const int y = liste.lignes.y + rang * liste.hauteurLigne;
  return Rect(liste.lignes.x, y, liste.lignes.x + liste.largeurLigne, y + liste.hauteurLigne);
}

std::wstring ReplayPanneau_TexteJoueur(int cellule, const wchar_t* nom, const wchar_t* nomLocal) {
  // Cell 0 is tested first and ignores nom. For the other cells nom is passed to wcscmp, and
  // "(you)" needs a non-empty local name.
  if (cellule == 0) return L"All";
  if (std::wcscmp(nom, L"?") == 0) return L"Unknown opponent";
  if (nomLocal != nullptr && nomLocal[0] != 0 && std::wcscmp(nom, nomLocal) == 0) return std::wstring(nom) + L"   (you)";
  return nom;
}

std::vector<ElementIndication> ReplayPanneau_IndicationGrille(int cellule, const wchar_t* nom, uint32_t dansListe,
                                                              uint32_t dansArchive) {
  if (cellule == 0) return {{kGlypheAucun, L"All characters"}};
  wchar_t texte[96];
  swprintf(texte, std::size(texte), L"%ls  -  %d replay(s)", nom, static_cast<int>(dansListe));
  std::vector<ElementIndication> elements{{kGlypheAucun, texte}};
  // The archive item, with its square glyph, is added only when some of these replays are
  // archived.
  if (dansArchive != 0) {
    swprintf(texte, std::size(texte), L"%d in your archives", static_cast<int>(dansArchive));
    elements.push_back({kGlypheCarre, texte});
  }
  return elements;
}

namespace {

struct MesuresIndication {
  int glyphe;
  int espace;
  int avantTexte;
};

// All three are taken from the row height: a row 40 high gives a glyph of 24, 22 between items and
// 6 between a glyph and its text.
MesuresIndication Mesures(int hauteur) {
  const int glyphe = hauteur * kGlyphe / 100;
  return MesuresIndication{glyphe, hauteur * kEspaceElements / 100, glyphe / kDivGlypheTexte};
}

}  // namespace

// Only as many items as the shorter vector holds are counted, and a negative width counts as 0. At
// height 40, a 100-wide text after a glyph and then a 50-wide text without one give 24 + 6 + 100 +
// 22 + 50 = 202.
int ReplayPanneau_LargeurIndication(const std::vector<int>& glyphes, const std::vector<int>& largeurs, int hauteur) {
  const MesuresIndication m = Mesures(hauteur);
  const size_t n = std::min(glyphes.size(), largeurs.size());
  int total = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) total += m.espace;
    if (glyphes[i] != kGlypheAucun) total += m.glyphe + m.avantTexte;
    total += std::max(0, largeurs[i]);
  }
  return total;
}

std::vector<PlaceElement> ReplayPanneau_Indication(const std::vector<int>& glyphes, const std::vector<int>& largeurs,
                                                   const RECT& zone, bool aDroite) {
  const int hauteur = zone.bottom - zone.top;
  const auto [glyphe, espace, avantTexte] = Mesures(hauteur);
  const size_t n = std::min(glyphes.size(), largeurs.size());
  const int total = ReplayPanneau_LargeurIndication(glyphes, largeurs, hauteur);
  // When the total is wider than the zone, centring starts left of the zone, and so does right
  // alignment.
  int x = aDroite ? zone.right - total : zone.left + (zone.right - zone.left - total) / 2;
  const int haut = zone.top + (hauteur - glyphe) / 2;
  std::vector<PlaceElement> places;
  for (size_t i = 0; i < n; ++i) {
    PlaceElement p{};
    // An item without a glyph keeps an empty glyph RECT, and its text starts at x; each text spans
    // the zone's full height.
    if (glyphes[i] != kGlypheAucun) {
      p.glyphe = Rect(x, haut, x + glyphe, haut + glyphe);
      x += glyphe + avantTexte;
    }
    p.texte = Rect(x, zone.top, x + std::max(0, largeurs[i]), zone.bottom);
    x = p.texte.right + espace;
    places.push_back(p);
  }
  return places;
}

int ReplayPanneau_TraitSymbole(int hauteurRangee) {
  // Rows under 36 get a width of 2, and taller rows scale from there: 36 gives 2 and 100 gives 5.
  return hauteurRangee < kRangeeFine ? kTraitFin : hauteurRangee * kTraitFacteur / kTraitDiviseur;
}

// A 24-pixel glyph reaches 6 pixels from its centre.
int ReplayPanneau_PorteeSymbole(int tailleGlyphe) { return tailleGlyphe * kPorteeSymbole / 100; }
