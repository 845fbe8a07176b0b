/*
 * Draws the replay menu's panel into the game's Direct3D 9 frame from a hook on the device's
 * Present slot. When the menu flag is set and its last update is fresh, the panel is painted with
 * GDI into a canvas sized to its place on the back buffer, copied to a texture and blended over
 * the back buffer as a quad before the previous Present runs. Repainting is skipped while the
 * state's version and published selection match what the texture was last made from. Peindre reads
 * the list, the filtered indices and the filter window under the state's critical section and
 * draws, in order, the header, the visible rows, the scroll thumb and any open filter window over
 * a darkened copy of the panel.
 */
#include "core/replay/replay_panneau.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "common/graphics/overlay_quad.h"
#include "core/display/toile_gdi.h"
#include "core/frame/frame.h"
#include "core/replay/replay_actions.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_filtres.h"
#include "core/replay/replay_noms.h"
#include "core/replay/replay_panneau_mise.h"

namespace {

// The device method slot that g_present replaces with ReplayMenu_Present; the replaced function is
// found again through g_present.Previous.
constexpr size_t kSlotPresent = 17;
// Compared with an unsigned tick difference: a menu update at tick 1000 keeps the panel shown up
// to tick 1199 and hides it from 1200.
constexpr DWORD kFraicheurMenu = 199;  // ms: an older menu update hides the panel

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);

vesk::DeviceSlotHooks g_present(kSlotPresent, reinterpret_cast<uintptr_t>(&ReplayMenu_Present));

constexpr COLORREF kFond = RGB(16, 10, 12);
constexpr COLORREF kBandeau = RGB(34, 28, 30);
constexpr COLORREF kLigne = RGB(48, 44, 46);
constexpr COLORREF kLigneChoisie = RGB(200, 150, 30);
constexpr COLORREF kBarre = RGB(80, 74, 76);
constexpr COLORREF kBarreChoisie = RGB(255, 220, 120);
constexpr COLORREF kBoiteChoisie = RGB(150, 105, 20);
constexpr COLORREF kTexte = RGB(240, 240, 240);
constexpr COLORREF kTexteChoisi = RGB(20, 12, 0);
constexpr COLORREF kSecondaire = RGB(170, 165, 165);
constexpr COLORREF kSecondaireChoisi = RGB(60, 40, 0);
constexpr COLORREF kVs = RGB(230, 60, 60);
constexpr COLORREF kVsChoisi = RGB(120, 0, 0);
constexpr COLORREF kCadre = RGB(110, 104, 106);
constexpr COLORREF kCadreChoisi = RGB(255, 230, 160);
constexpr COLORREF kSupprimerFond = RGB(170, 28, 28);
constexpr COLORREF kSupprimerBarre = RGB(255, 120, 120);
constexpr COLORREF kArchiverFond = RGB(28, 70, 170);
constexpr COLORREF kArchiverBarre = RGB(120, 170, 255);
constexpr COLORREF kBlanc = RGB(255, 255, 255);
constexpr COLORREF kEtiquette = RGB(170, 165, 165);
constexpr COLORREF kValeurFiltre = RGB(255, 200, 60);
constexpr COLORREF kArchive = RGB(120, 170, 255);
constexpr COLORREF kFenetreFond = RGB(24, 18, 20);
constexpr COLORREF kFenetreBord = RGB(200, 150, 30);
constexpr COLORREF kFenetreTitre = RGB(255, 220, 120);
constexpr COLORREF kAscenseur = RGB(200, 150, 30);
constexpr COLORREF kCase = RGB(48, 44, 46);
constexpr COLORREF kCaseAutre = RGB(40, 36, 38);
constexpr COLORREF kCaseCurseur = RGB(200, 150, 30);
constexpr COLORREF kCaseCurseurBord = RGB(255, 220, 120);
constexpr COLORREF kGlypheFond = RGB(28, 28, 28);
constexpr COLORREF kGlypheBord = RGB(200, 200, 200);
// Cross, circle, square, triangle.
constexpr COLORREF kSymboles[] = {RGB(120, 170, 255), RGB(255, 90, 90), RGB(230, 140, 200), RGB(80, 200, 160)};

constexpr wchar_t kPolice[] = L"Bahnschrift";
constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
// The shift moves each byte's two low bits into the top of the byte below, and the mask clears
// them, so every channel becomes a quarter: 0x00FF8040 >> 2 is 0x003FE010, masked 0x003F2010, that
// is FF, 80, 40 becoming 3F, 20, 10.
constexpr uint32_t kAssombrir = 0x3F3F3F3Fu;  // each channel shifted right by 2 keeps 6 bits
constexpr int kLargeurAscenseur = 6;
constexpr int kBordFenetre = 2;
constexpr int kBordCurseur = 2;
constexpr int kRangeeTitre = 80;    // the hint row of a title bar, in % of hh
constexpr int kMarqueArchive = 45;  // the archive mark, in % of the counts' line height
// Values of the state's confirmationType: they pick a row's colours in CouleursLigne and the
// question ReplayPanneau_Question writes in place of the row.
constexpr uint32_t kSupprimer = 1;
constexpr uint32_t kArchiver = 2;

// The panel's canvas, with the fonts made for its size and what it was last painted from.
struct Dessin : ToileGdi {
  HFONT titre = nullptr;
  HFONT gras = nullptr;
  HFONT moyen = nullptr;
  HFONT petit = nullptr;
  // Together with selection, what the texture was last painted from; Rendre writes both only after
  // a successful copy, so any failure repaints on the next frame.
  LONG version = -1;
  LONG selection = -2;
  // The first visible list row, kept across frames so that ReplayPanneau_PremiereLigne scrolls
  // only as far as the selection needs.
  int premiere = 0;
};
Dessin g_dessin;  // render thread only
// Set once, so the first drawn panel is logged once, whichever thread exchanges it first.
std::atomic<bool> g_dessineUneFois{false};

EtatReplayMenu& Etat() { return g_replayMenu; }

// Selects the font and colour, then draws on one line, centred vertically, with '&' taken
// literally and an ellipsis when the text is too wide for the zone.
void Ecrire(HDC dc, HFONT police, COLORREF couleur, RECT zone, const wchar_t* texte, UINT alignement = DT_LEFT) {
  SelectObject(dc, police);
  SetTextColor(dc, couleur);
  DrawTextW(dc, texte, -1, &zone, kFormat | alignement);
}

// False when the canvas could not be prepared. A kept canvas keeps its fonts; a remade one gets
// new fonts sized from the geometry: with rh 60, bold is 25, medium 18 and small 14 pixels high.
// Old fonts are deleted before the new ones are made.
bool PreparerBitmap(int w, int h, int rows) {
  Dessin& d = g_dessin;
  const PreparationDib preparation = ToileGdi_PreparerDib(d, w, h);
  // Any outcome other than remade or kept means there is no canvas to paint.
  if (preparation != PreparationDib::Refaite) return preparation == PreparationDib::Gardee;
  const GeometriePanneau geo = ReplayPanneau_Geometrie(w, h, rows);
  for (HFONT f : {d.titre, d.gras, d.moyen, d.petit})
    if (f != nullptr) DeleteObject(f);
  d.titre = Gdi_Police(kPolice, geo.hh * 45 / 100, 600);
  d.gras = Gdi_Police(kPolice, geo.rh * 42 / 100, 700);
  d.moyen = Gdi_Police(kPolice, geo.rh * 30 / 100, 600);
  d.petit = Gdi_Police(kPolice, geo.rh * 24 / 100, 400);
  return true;
}

// A cached picture blended into a rectangle, or nothing when it is not cached.
template <typename Cache>
bool Image(const Cache& cache, int largeur, int hauteur, const RECT& zone) {
  if (!cache.ok) return false;
  // GDI may batch drawing, so it is flushed before the canvas pixels are written directly;
  // otherwise queued text or fills could land on top of the blended picture afterwards.
  GdiFlush();
  ReplayPanneau_Melanger(cache.pixels, largeur, hauteur, g_dessin.pixels, g_dessin.w, g_dessin.h, zone);
  return true;
}

const Visage* VisageDe(uint8_t id) {
  // Null for ids past the table or faces not loaded; callers then fall back to a name or a hex id.
  return id < kPersonnages && Etat().visages[id].ok ? &Etat().visages[id] : nullptr;
}

// A negative n shrinks the rectangle, which is how borders are inset.
RECT Elargi(const RECT& r, int n) { return RECT{r.left - n, r.top - n, r.right + n, r.bottom + n}; }

// Lays the header out left to right from one running x: the character filter's label and value,
// the player filter's label and value, then the counts right-aligned in the rest of the bar.
void Entete(const GeometriePanneau& geo) {
  EtatReplayMenu& e = Etat();
  const ReglagesReplay& r = e.reglages;
  const HDC dc = g_dessin.dc;
  const int marge = geo.hh / 3;
  int x = marge;
  auto etiquette = [&](uint32_t bouton, uint32_t touche, const wchar_t* format) {
    const std::wstring raccourci = ReplayPanneau_Raccourci(bouton, touche);
    // A label whose shortcut has no text is left out entirely, and x does not move.
    if (raccourci.empty()) return;
    wchar_t texte[64];
    swprintf(texte, std::size(texte), format, raccourci.c_str());
    RECT mesure{0, 0, 0, 0};
    SelectObject(dc, g_dessin.titre);
    DrawTextW(dc, texte, -1, &mesure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    Ecrire(dc, g_dessin.titre, kEtiquette, RECT{x, 0, x + mesure.right, geo.hh}, texte);
    x += mesure.right + marge;
  };
  auto valeur = [&](const wchar_t* texte, COLORREF couleur) {
    RECT mesure{0, 0, 0, 0};
    SelectObject(dc, g_dessin.titre);
    DrawTextW(dc, texte, -1, &mesure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    Ecrire(dc, g_dessin.titre, couleur, RECT{x, 0, x + mesure.right, geo.hh}, texte);
    x += mesure.right + 2 * marge;
  };

  etiquette(static_cast<uint32_t>(r.filterCharacterButton), static_cast<uint32_t>(r.filterCharacterKey), L"%ls  Character:");
  if (e.filtrePersonnage == kTousLesPersonnages) {
    valeur(L"All", kTexte);
  } else if (const Visage* v = VisageDe(e.filtrePersonnage)) {
    // The face takes 80% of the bar's height with its own aspect ratio: hh 50 gives a face 40 high
    // starting 5 below the top.
    const int haut = geo.hh * 80 / 100;
    const RECT zone{x, (geo.hh - haut) / 2, x + haut * kVisageLargeur / kVisageHauteur, (geo.hh - haut) / 2 + haut};
    Image(*v, kVisageLargeur, kVisageHauteur, zone);
    x = zone.right + 2 * marge;
  } else {
    wchar_t id[8];
    // A character with no loaded face shows its id in hex, so id 10 reads "#0a".
    swprintf(id, std::size(id), L"#%02x", e.filtrePersonnage);
    valeur(id, kValeurFiltre);
  }
  etiquette(static_cast<uint32_t>(r.filterPlayerButton), static_cast<uint32_t>(r.filterPlayerKey), L"%ls  Player:");
  // An empty player filter means all players, and "?" stands for an unknown opponent.
  if (e.filtreJoueur[0] == 0) valeur(L"All", kTexte);
  else if (std::wcscmp(e.filtreJoueur, L"?") == 0) valeur(L"Unknown opponent", kValeurFiltre);
  else valeur(e.filtreJoueur, kValeurFiltre);

  // With an archive character or opponent set, the counter gets a prefix and the archive colour.
  const bool vue = e.personnageArchive != kTousLesPersonnages || e.adversaireArchive[0] != 0;
  const LONG nombre = e.liste.nombre;
  long dansVue = 0;
  // Counts the entries whose archived flag matches the current view, at most kReplaysMax, so the
  // counter reads filtered over viewable, for instance "12 / 40".
  for (LONG i = 0; i < nombre && i < static_cast<LONG>(kReplaysMax); ++i)
    if ((e.liste.entrees[i].archived != 0) == (e.vueArchive != 0)) ++dansVue;
  wchar_t compteur[96];
  swprintf(compteur, std::size(compteur), L"%ls%ld / %ld", vue ? L"Archives shown   " : L"",
           static_cast<long>(e.filtree.nombre), dansVue);
  Ecrire(dc, g_dessin.titre, vue ? kArchive : kEtiquette, RECT{x, 0, g_dessin.w - marge, geo.hh}, compteur, DT_RIGHT);
}

struct Couleurs {
  COLORREF fond, barre, boite, texte, secondaire, vs, cadre;
};

// A pending delete or archive colours the row red or blue whatever the selection; otherwise the
// selected row is amber. The stage box stays grey on pending rows.
Couleurs CouleursLigne(bool choisie, uint32_t attente) {
  if (attente == kSupprimer) return {kSupprimerFond, kSupprimerBarre, kBarre, kBlanc, kBlanc, kBlanc, kCadre};
  if (attente == kArchiver) return {kArchiverFond, kArchiverBarre, kBarre, kBlanc, kBlanc, kBlanc, kCadre};
  if (choisie) return {kLigneChoisie, kBarreChoisie, kBoiteChoisie, kTexteChoisi, kSecondaireChoisi, kVsChoisi, kCadreChoisi};
  return {kLigne, kBarre, kBarre, kTexte, kSecondaire, kVs, kCadre};
}

// A loaded face is drawn inside a 2 pixel frame; otherwise the character's name is centred in the
// zone.
void Visage1(const RECT& zone, uint8_t id, const CaractereReplay* nom, const Couleurs& c) {
  const HDC dc = g_dessin.dc;
  if (const Visage* v = VisageDe(id)) {
    Gdi_Remplir(dc, Elargi(zone, 2), c.cadre);
    Image(*v, kVisageLargeur, kVisageHauteur, zone);
    return;
  }
  Ecrire(dc, g_dessin.petit, c.texte, zone, nom, DT_CENTER);
}

// Draws one list row: rang is its place on screen, position its place in the filtered list, which
// gives the entry's index in the full list. An index past kReplaysMax draws nothing.
void Ligne(const GeometriePanneau& geo, int rang, int position, LONG selection, LONG attente, uint32_t type, LONG ouvert) {
  EtatReplayMenu& e = Etat();
  const HDC dc = g_dessin.dc;
  const uint32_t index = e.filtree.indices[position];
  if (index >= kReplaysMax) return;
  const ReplayEntry& entree = e.liste.entrees[index];
  const bool choisie = static_cast<LONG>(index) == selection;
  // The confirmation type applies only to the row whose index is the pending one.
  const uint32_t enAttente = static_cast<LONG>(index) == attente ? type : 0;
  const Couleurs c = CouleursLigne(choisie, enAttente);
  const RECT ligne = ReplayPanneau_Ligne(geo, g_dessin.w, rang);
  const ColonnesLigne col = ReplayPanneau_Colonnes(ligne, geo.rh);
  Gdi_Remplir(dc, ligne, c.fond);
  // The left accent bar is rh/16 wide but at least 2: rh 48 gives 3 pixels.
  Gdi_Remplir(dc, RECT{ligne.left, ligne.top, ligne.left + std::max(2, geo.rh / 16), ligne.bottom}, c.barre);
  wchar_t ordinal[16];
  // Ordinals are padded to three digits, so 7 reads "007".
  swprintf(ordinal, std::size(ordinal), L"%03d", static_cast<int>(entree.ordinal));
  Ecrire(dc, g_dessin.gras, c.texte, col.ordinal, ordinal, DT_CENTER);

  if (enAttente != 0) {
    // The folder is filled only when ReplayMenu_Cote gives a side, the first character's for side
    // 0 and the second's otherwise; with no side the question gets null.
    CaractereReplay dossier[kDossierPerso];
    const int cote = ReplayMenu_Cote(entree);
    if (cote >= 0) ReplayMenu_DossierPerso(cote == 0 ? entree.char1 : entree.char2, dossier);
    const std::wstring question =
        ReplayPanneau_Question(enAttente, entree.archived != 0, e.reglages.recycle != 0, cote >= 0 ? dossier : nullptr);
    Ecrire(dc, g_dessin.moyen, kBlanc, RECT{col.ordinal.right, ligne.top, ligne.right, ligne.bottom}, question.c_str(),
           DT_CENTER);
    return;
  }
  // An unreadable entry shows only its ordinal and a placeholder.
  if (entree.valid == 0) {
    Ecrire(dc, g_dessin.moyen, c.texte, RECT{col.ordinal.right, ligne.top, ligne.right, ligne.bottom},
           L"(replay illisible)");
    return;
  }
  Ecrire(dc, g_dessin.moyen, c.texte, col.nom1, entree.name1, DT_RIGHT);
  Visage1(col.visage1, entree.char1, entree.char1Name, c);
  Ecrire(dc, g_dessin.gras, c.vs, col.vs, L"VS", DT_CENTER);
  Visage1(col.visage2, entree.char2, entree.char2Name, c);
  Ecrire(dc, g_dessin.moyen, c.texte, col.nom2, entree.name2);

  Gdi_Remplir(dc, col.boite, c.boite);
  // The entry being opened shows a loading text in its stage box instead of the stage details.
  if (static_cast<LONG>(index) == ouvert) {
    Ecrire(dc, g_dessin.moyen, c.texte, col.boite, L"LOADING...", DT_CENTER);
    return;
  }
  // Text starts rh/6 inside the box, or rh/6 past the thumbnail when the stage has a cached one.
  int gauche = col.boite.left + geo.rh / 6;
  if (entree.stage < kNiveaux && Image(e.miniatures[entree.stage], kMiniatureLargeur, kMiniatureHauteur, col.miniature))
    gauche = col.miniature.right + geo.rh / 6;
  const int milieu = (ligne.top + ligne.bottom) / 2;
  Ecrire(dc, g_dessin.moyen, c.texte, RECT{gauche, ligne.top, col.boite.right, milieu}, entree.stageName);
  wchar_t details[160];
  swprintf(details, std::size(details), L"%ls%ls  %ls  %ls", entree.archived != 0 ? L"ARCHIVE  " : L"",
           entree.modeText, entree.dateText, entree.lengthText);
  Ecrire(dc, g_dessin.petit, c.secondaire, RECT{gauche, milieu, col.boite.right, ligne.bottom}, details);
}

void Ascenseur(const GeometriePanneau& geo, int nombre, int rows) {
  // No thumb is drawn when ReplayPanneau_Curseur gives none; its offset is measured below the
  // header bar.
  const std::optional<Curseur> pouce = ReplayPanneau_Curseur(geo.lh, g_dessin.premiere, nombre, rows);
  if (!pouce) return;
  const int haut = geo.hh + pouce->haut;
  Gdi_Remplir(g_dessin.dc, RECT{g_dessin.w - kLargeurAscenseur, haut, g_dessin.w, haut + pouce->hauteur}, kAscenseur);
}

// Measures text with DT_CALCRECT, which draws nothing and returns the width in right.
int Largeur(HFONT police, const wchar_t* texte) {
  RECT mesure{0, 0, 0, 0};
  SelectObject(g_dessin.dc, police);
  DrawTextW(g_dessin.dc, texte, -1, &mesure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return mesure.right;
}

// A pad glyph: a dark disc with a light outline and the button's symbol inside.
void Glyphe(int code, const RECT& zone, int hauteurRangee) {
  // Codes outside the four symbols draw nothing.
  if (code < 0 || code >= static_cast<int>(std::size(kSymboles))) return;
  const HDC dc = g_dessin.dc;
  HPEN bord = CreatePen(PS_SOLID, 1, kGlypheBord);
  HBRUSH fond = CreateSolidBrush(kGlypheFond);
  HPEN trait = CreatePen(PS_SOLID, ReplayPanneau_TraitSymbole(hauteurRangee), kSymboles[code]);
  // The previous pen and brush are selected back before the new objects are deleted, as GDI
  // objects must not be deleted while selected in a device context.
  const HGDIOBJ ancienStylo = SelectObject(dc, bord);
  const HGDIOBJ ancienPinceau = SelectObject(dc, fond);
  Ellipse(dc, zone.left, zone.top, zone.right, zone.bottom);
  const int cx = (zone.left + zone.right) / 2;
  const int cy = (zone.top + zone.bottom) / 2;
  const int r = ReplayPanneau_PorteeSymbole(zone.right - zone.left);
  SelectObject(dc, trait);
  // A null brush leaves the circle and square as outlines over the dark disc.
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  switch (code) {
    case kGlypheCroix:
      MoveToEx(dc, cx - r, cy - r, nullptr);
      LineTo(dc, cx + r, cy + r);
      MoveToEx(dc, cx + r, cy - r, nullptr);
      LineTo(dc, cx - r, cy + r);
      break;
    case kGlypheRond:
      Ellipse(dc, cx - r, cy - r, cx + r, cy + r);
      break;
    case kGlypheCarre:
      Rectangle(dc, cx - r, cy - r, cx + r, cy + r);
      break;
    // The last symbol, the triangle: four points so that the polyline closes at its apex.
    default: {
      const POINT sommets[] = {{cx, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}, {cx, cy - r}};
      Polyline(dc, sommets, static_cast<int>(std::size(sommets)));
    }
  }
  SelectObject(dc, ancienStylo);
  SelectObject(dc, ancienPinceau);
  DeleteObject(trait);
  DeleteObject(fond);
  DeleteObject(bord);
}

struct Mesure {
  std::vector<int> glyphes;
  std::vector<int> largeurs;
};

// Gives the glyph codes and text widths as parallel vectors in the elements' order.
Mesure Mesurer(const std::vector<ElementIndication>& elements, HFONT police) {
  Mesure m;
  for (const ElementIndication& el : elements) {
    m.glyphes.push_back(el.glyphe);
    m.largeurs.push_back(Largeur(police, el.texte.c_str()));
  }
  return m;
}

void Indication(const std::vector<ElementIndication>& elements, const RECT& zone, bool aDroite, HFONT police,
                COLORREF couleur) {
  // Places come from ReplayPanneau_Indication; each gets its glyph and its text in the elements'
  // order.
  const Mesure m = Mesurer(elements, police);
  const std::vector<PlaceElement> places = ReplayPanneau_Indication(m.glyphes, m.largeurs, zone, aDroite);
  for (size_t i = 0; i < places.size(); ++i) {
    Glyphe(m.glyphes[i], places[i].glyphe, zone.bottom - zone.top);
    Ecrire(g_dessin.dc, police, couleur, places[i].texte, elements[i].texte.c_str());
  }
}

// A small archive box: its lid over its body.
void MarqueArchive(const RECT& zone) {
  const int h = zone.bottom - zone.top;
  // The lid is a quarter of the height, at least 1 row, and the body is inset by 1 pixel on each
  // side below a 1 pixel gap: a height of 20 gives a 5 row lid and a body from row 6.
  const int couvercle = std::max<int>(1, h / 4);
  Gdi_Remplir(g_dessin.dc, RECT{zone.left, zone.top, zone.right, zone.top + couvercle}, kArchive);
  Gdi_Remplir(g_dessin.dc, RECT{zone.left + 1, zone.top + couvercle + 1, zone.right - 1, zone.bottom}, kArchive);
}

// A cell's counts against the zone's right edge: the list count, then the archive mark and
// the archive count when there is one. Gives back the left edge they take.
int Comptes(const CelluleFiltre& c, const RECT& zone, HFONT police, COLORREF couleur) {
  // With a zone 24 high, gaps are 4 pixels and the archive mark 10: 24 * 45 / 100 is 10.8, cut to
  // 10, above the minimum of 4.
  const int espace = std::max<int>(2, (zone.bottom - zone.top) / 6);
  int droite = zone.right;
  wchar_t texte[16];
  if (c.dansArchive != 0) {
    swprintf(texte, std::size(texte), L"%d", static_cast<int>(c.dansArchive));
    const int l = Largeur(police, texte);
    Ecrire(g_dessin.dc, police, kArchive, RECT{droite - l, zone.top, droite, zone.bottom}, texte);
    droite -= l + espace;
    const int m = std::max<int>(4, (zone.bottom - zone.top) * kMarqueArchive / 100);
    const int haut = (zone.top + zone.bottom - m) / 2;
    MarqueArchive(RECT{droite - m, haut, droite, haut + m});
    droite -= m + espace;
  }
  swprintf(texte, std::size(texte), L"%d", static_cast<int>(c.dansListe));
  const int l = Largeur(police, texte);
  Ecrire(g_dessin.dc, police, couleur, RECT{droite - l, zone.top, droite, zone.bottom}, texte);
  // The left edge less one gap, where the name beside the counts must stop.
  return droite - l - espace;
}

// A cell's or line's ground: the cursor's with its border, else two greys in turn.
void FondCase(const RECT& zone, bool curseur, bool autre) {
  if (!curseur) {
    Gdi_Remplir(g_dessin.dc, zone, autre ? kCaseAutre : kCase);
    return;
  }
  // The cursor's cell is filled with its border colour, then again 2 pixels inside with its fill
  // colour.
  Gdi_Remplir(g_dessin.dc, zone, kCaseCurseurBord);
  Gdi_Remplir(g_dessin.dc, Elargi(zone, -kBordCurseur), kCaseCurseur);
}

// The table's name for the id, or its hex form such as "#2a" when the tables hold none.
std::wstring NomPersonnage(uint8_t id) {
  if (const CaractereReplay* nom = ReplayMenu_NomPersonnage(id)) return nom;
  wchar_t texte[8];
  swprintf(texte, std::size(texte), L"#%02x", id);
  return texte;
}

// The width a title bar needs for its title, its hint row and their margins.
int LargeurBarre(int hh, const wchar_t* titre, const std::vector<ElementIndication>& indications) {
  // Two borders, four margins of hh/3, the title and the hint row at 80% of hh: with hh 60,
  // margins are 20 and the hint row 48 high.
  const Mesure m = Mesurer(indications, g_dessin.moyen);
  const int marge = hh / 3;
  return 2 * kBordFenetre + 4 * marge + Largeur(g_dessin.titre, titre) +
         ReplayPanneau_LargeurIndication(m.glyphes, m.largeurs, hh * kRangeeTitre / 100);
}

// The window's ground, border and title bar with its hint row.
void CadreFenetre(const RECT& zone, int hh, const wchar_t* titre, const std::vector<ElementIndication>& indications) {
  const HDC dc = g_dessin.dc;
  Gdi_Remplir(dc, zone, kFenetreBord);
  Gdi_Remplir(dc, Elargi(zone, -kBordFenetre), kFenetreFond);
  const int marge = hh / 3;
  const RECT barre{zone.left + marge, zone.top, zone.right - marge, zone.top + hh};
  Ecrire(dc, g_dessin.titre, kFenetreTitre, barre, titre);
  const int rangee = hh * kRangeeTitre / 100;
  // The hint row is centred vertically in the bar: hh 60 and a row of 48 leave 6 above it.
  const RECT zoneIndication{barre.left, barre.top + (hh - rangee) / 2, barre.right, barre.top + (hh - rangee) / 2 + rangee};
  // Hints are placed from the right edge of the bar, after the title on the left.
  Indication(indications, zoneIndication, true, g_dessin.moyen, kTexte);
}

void FenetrePersonnages(const GeometriePanneau& geo, FenetreFiltre& f) {
  // The cell count is kept within 1 and kCellulesMax and the cursor at most the last cell, so the
  // cell reads below stay in range.
  const int n = static_cast<int>(std::clamp<uint32_t>(f.cellules, 1, kCellulesMax));
  const int curseur = static_cast<int>(std::min<uint32_t>(f.curseur, n - 1));
  const std::vector<ElementIndication> indications{
      {kGlypheCroix, L"Replays"}, {kGlypheCarre, L"My archives"}, {kGlypheRond, L"Back"}};
  const wchar_t* titre = L"Character";
  const GrillePersonnages g = ReplayPanneau_Grille(g_dessin.w, g_dessin.h, geo.hh, n, curseur,
                                                   static_cast<int>(f.premiere), LargeurBarre(geo.hh, titre, indications));
  // Written back into the shared window state so the grid stays scrolled on the next frame; the
  // first visible cell is the first of its row.
  f.premiere = static_cast<uint32_t>(g.premiereRangee * kColonnesPersonnages);
  CadreFenetre(g.fenetre, geo.hh, titre, indications);
  const HDC dc = g_dessin.dc;
  const int fin = std::min(n, (g.premiereRangee + g.visibles) * kColonnesPersonnages);
  for (int i = static_cast<int>(f.premiere); i < fin; ++i) {
    const RECT zone = ReplayPanneau_Case(g, i);
    const CelluleFiltre& c = f.cases[i];
    const bool sur = i == curseur;
    // Alternates the two greys like a checkerboard by row plus column.
    FondCase(zone, sur, (i / kColonnesPersonnages + i % kColonnesPersonnages) % 2 != 0);
    const COLORREF texte = sur ? kTexteChoisi : kTexte;
    const COLORREF secondaire = sur ? kSecondaireChoisi : kSecondaire;
    const RECT haut = Elargi(RECT{zone.left, zone.top, zone.right, zone.top + g.hauteurVisage}, -kBordCurseur);
    const int marge = std::max(2, g.largeurCase / 20);
    const RECT legende{zone.left + marge, zone.top + g.hauteurVisage, zone.right - marge, zone.bottom};
    // Cell 0 is the "all characters" choice, with no face and no counts.
    if (i == 0) {
      Ecrire(dc, g_dessin.gras, texte, haut, L"All", DT_CENTER);
      Ecrire(dc, g_dessin.petit, secondaire, legende, L"all replays", DT_CENTER);
      continue;
    }
    const std::wstring nom = NomPersonnage(c.personnage);
    if (const Visage* v = VisageDe(c.personnage)) Image(*v, kVisageLargeur, kVisageHauteur, haut);
    else {
      wchar_t id[8];
      swprintf(id, std::size(id), L"#%02x", c.personnage);
      Ecrire(dc, g_dessin.gras, texte, haut, id, DT_CENTER);
    }
    const int finNom = Comptes(c, legende, g_dessin.petit, secondaire);
    Ecrire(dc, g_dessin.petit, texte, RECT{legende.left, legende.top, finNom, legende.bottom}, nom.c_str());
  }
  // The hint row under the grid describes the cursor's cell; cell 0 gets an empty name.
  const CelluleFiltre& choisie = f.cases[curseur];
  const std::wstring nom = curseur == 0 ? std::wstring() : NomPersonnage(choisie.personnage);
  Indication(ReplayPanneau_IndicationGrille(curseur, nom.c_str(), choisie.dansListe, choisie.dansArchive),
             g.indication, false, g_dessin.moyen, kTexte);
}

// The player list works as the character grid does, one player per line, with the scrolled first
// line written back into the window state.
void FenetreJoueurs(const GeometriePanneau& geo, FenetreFiltre& f) {
  const int n = static_cast<int>(std::clamp<uint32_t>(f.cellules, 1, kCellulesMax));
  const int curseur = static_cast<int>(std::min<uint32_t>(f.curseur, n - 1));
  const ListeJoueurs l =
      ReplayPanneau_ListeJoueurs(g_dessin.w, g_dessin.h, geo.hh, n, curseur, static_cast<int>(f.premiere));
  f.premiere = static_cast<uint32_t>(l.premiere);
  CadreFenetre(l.fenetre, geo.hh, L"Player",
               {{kGlypheCroix, L"Replays"}, {kGlypheCarre, L"Archives"}, {kGlypheRond, L"Back"}});
  const HDC dc = g_dessin.dc;
  for (int i = l.premiere; i < n && i < l.premiere + l.visibles; ++i) {
    const RECT zone = ReplayPanneau_LigneJoueur(l, i);
    const CelluleFiltre& c = f.cases[i];
    const bool sur = i == curseur;
    FondCase(zone, sur, i % 2 != 0);
    const int marge = l.hauteurLigne / 3;
    const RECT dedans{zone.left + marge, zone.top, zone.right - marge, zone.bottom};
    int finNom = dedans.right;
    if (i != 0) finNom = Comptes(c, dedans, g_dessin.moyen, sur ? kSecondaireChoisi : kSecondaire);
    const std::wstring texte = ReplayPanneau_TexteJoueur(i, c.nom, Etat().nomLocal);
    Ecrire(dc, g_dessin.moyen, sur ? kTexteChoisi : kTexte, RECT{dedans.left, dedans.top, finNom, dedans.bottom},
           texte.c_str());
  }
}

// The open filter window over the darkened panel. It moves the window's first visible
// cell so that the cursor is on show (read under the module lock, as the cells are).
void Fenetre(const GeometriePanneau& geo) {
  FenetreFiltre& f = Etat().fenetre;
  if (f.mode != kFenetrePersonnages && f.mode != kFenetreJoueurs) return;
  // Flushes pending GDI drawing before darkening the pixels directly, so nothing queued is drawn
  // after the darkening.
  GdiFlush();
  const size_t n = static_cast<size_t>(g_dessin.w) * g_dessin.h;
  for (size_t i = 0; i < n; ++i) g_dessin.pixels[i] = (g_dessin.pixels[i] >> 2) & kAssombrir;
  if (f.mode == kFenetrePersonnages) FenetrePersonnages(geo, f);
  else FenetreJoueurs(geo, f);
}

// Paints the whole panel on the canvas; the header, rows and window read the shared list only
// inside the critical section.
void Peindre(int rows) {
  EtatReplayMenu& e = Etat();
  const GeometriePanneau geo = ReplayPanneau_Geometrie(g_dessin.w, g_dessin.h, rows);
  const HDC dc = g_dessin.dc;
  SetBkMode(dc, TRANSPARENT);
  Gdi_Remplir(dc, RECT{0, 0, g_dessin.w, g_dessin.h}, kFond);
  Gdi_Remplir(dc, RECT{0, 0, g_dessin.w, geo.hh}, kBandeau);

  // These four values are read before the lock is taken.
  const LONG selection = e.selectionPubliee;
  const LONG attente = e.confirmation;
  const uint32_t type = e.confirmationType;
  const LONG ouvert = e.ouvert;
  EnterCriticalSection(&e.section);
  Entete(geo);
  // The filtered count is kept within 0 and kReplaysMax before it indexes the filtered list.
  const int nombre = std::clamp<int>(e.filtree.nombre, 0, static_cast<int>(kReplaysMax));
  int position = -1;
  for (int i = 0; i < nombre; ++i)
    if (static_cast<LONG>(e.filtree.indices[i]) == selection) position = i;
  g_dessin.premiere = ReplayPanneau_PremiereLigne(g_dessin.premiere, position, nombre, rows);
  for (int rang = 0; rang < rows && g_dessin.premiere + rang < nombre; ++rang)
    Ligne(geo, rang, g_dessin.premiere + rang, selection, attente, type, ouvert);
  Ascenseur(geo, nombre, rows);
  Fenetre(geo);
  LeaveCriticalSection(&e.section);
  GdiFlush();
}

// Steps up to a texture holding the current panel; false when nothing can be drawn.
bool Rendre(IDirect3DDevice9* device, int w, int h) {
  EtatReplayMenu& e = Etat();
  const LONG version = e.version;
  const LONG selection = e.selectionPubliee;
  Dessin& d = g_dessin;
  if (version == d.version && selection == d.selection && ToileGdi_TextureValide(d, device, w, h)) return true;
  // The configured row count is kept between 1 and 20.
  const int rows = std::clamp(e.reglages.rows, 1, 20);
  if (!PreparerBitmap(w, h, rows)) return false;
  if (!ToileGdi_PreparerTexture(d, device, w, h)) {
    Journal(kModuleReplay, "texture_impossible", 0, 0, 0);
    return false;
  }
  Peindre(rows);
  // Version and selection are kept only after the copy succeeds, so a failed copy is repainted
  // next frame.
  if (!ToileGdi_Copier(d)) return false;
  d.version = version;
  d.selection = selection;
  return true;
}

}  // namespace

// Unsigned subtraction keeps this right across a tick counter wrap: a menu update at 0xFFFFFFF0
// seen at 0x40 is 0x50, or 80, ms old, so the panel stays shown.
bool ReplayMenu_PanneauVisible(LONG drapeau, DWORD tickMenu, DWORD maintenant) {
  return drapeau != 0 && maintenant - tickMenu <= kFraicheurMenu;
}

#ifdef VESK_TEST_SEAMS
uintptr_t ReplayMenu_SuitePresentPourTest(const void* device) { return g_present.Previous(device); }

void ReplayMenu_LibererTexturePourTest() {
  ToileGdi_LibererTexture(g_dessin);
}
#endif

void ReplayMenu_SurDevice(void* device) {
  // Logs only when a hook was newly placed on this device, with the hooks' count.
  if (device == nullptr) return;
  if (g_present.Hook(device) == vesk::DeviceSlotHooks::Outcome::Placed)
    Journal(kModuleReplay, "affichage_accroche", g_present.Count(), 0, 0);
}

void ReplayMenu_Dessiner(IDirect3DDevice9* device) {
  // Nothing is drawn while the list is empty.
  if (Etat().liste.nombre <= 0) return;
  IDirect3DSurface9* fond = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &fond)) || fond == nullptr) return;
  D3DSURFACE_DESC description{};
  const bool lu = SUCCEEDED(fond->GetDesc(&description));
  // No place when the back buffer's size cannot be read, or when ReplayPanneau_Place gives none
  // for the settings and size.
  const std::optional<PlacePanneau> place =
      lu ? ReplayPanneau_Place(Etat().reglages, description.Width, description.Height) : std::nullopt;
  if (place && Rendre(device, place->w, place->h)) {
    const vesk::QuadArea zone{place->x0, place->y0, place->x0 + static_cast<float>(place->w),
                              place->y0 + static_cast<float>(place->h)};
    vesk::DrawStateBlockQuad(device, fond, description.Width, description.Height, g_dessin.texture, zone,
                             vesk::QuadAlpha{});
    if (!g_dessineUneFois.exchange(true)) Journal(kModuleReplay, "panneau_dessine", 0, 0, 0);
  }
  // The back buffer reference taken above is released on every path past GetBackBuffer.
  fond->Release();
}

HRESULT STDMETHODCALLTYPE ReplayMenu_Present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                             HWND fenetre, const RGNDATA* region) {
  // The replaced Present is looked up first, so it is chained to even when the panel is not drawn.
  const auto suite = reinterpret_cast<PresentFn>(g_present.Previous(device));
  const EtatReplayMenu& e = Etat();
  // The panel is drawn before chaining, so it shows in the frame this call presents.
  if (ReplayMenu_PanneauVisible(e.panneau, e.tickMenu, ReplayMenu_Maintenant())) ReplayMenu_Dessiner(device);
  // With no previous function the frame is not presented, and S_OK is returned.
  if (suite == nullptr) return S_OK;
  return suite(device, source, destination, fenetre, region);
}
