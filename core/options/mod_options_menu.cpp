/*
 * Rewrites the host's main-menu tables into the module's block and remaps animator positions so
 * ten rows fit the height of nine. ModOptions_Disposition places lists, lines and links after the
 * 0x40-byte header, leaving room for one extra list and the module's lines and links.
 * ModOptions_Reecrire then inserts or repurposes the entry line, appends the sub-list, and writes
 * the header last. ModOptions_Emplacement classifies an animator by its byte offset, and the two
 * Resserre functions move its x and y.
 */
#include "core/options/mod_options_menu.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kRangsMax = 10;
// The x the host gives each row's label and its companion.
constexpr float kPremierX[kRangsMax] = {281, 281, 211, 281, 281, 281, 213, 211, 211, 281};
constexpr float kSecondX[kRangsMax] = {166, 166, 96, 166, 166, 166, 98, 96, 96, 166};
constexpr float kPremierXNouvelle = 211;
constexpr float kSecondXNouvelle = 96;

constexpr float kPasHote = 37;
constexpr float kPasResserre = 33;
constexpr float kHautSelection = 248;
constexpr float kHautSelectionBas = 211;  // rows 8 and 9 of the selection
constexpr uint32_t kRangSelectionBas = 8;
constexpr float kHautLignes = 230;
// The rows move from a 37 pitch to 33, saving 4 per row below the first.
constexpr float kResserrement = kPasHote - kPasResserre;

constexpr uint32_t kSelection = 0x618;
constexpr uint32_t kLignes = 0x71C, kPasLignes = 248;
constexpr uint32_t kCompagnons = 0x10CC, kCompagnonsBis = 0x1A2C, kPasCompagnons = 240;

uint32_t Lire(const uint8_t *p, size_t mot) {
  uint32_t v;
  std::memcpy(&v, p + 4 * mot, 4);
  return v;
}
void Ecrire(uint8_t *p, size_t mot, uint32_t v) { std::memcpy(p + 4 * mot, &v, 4); }

// An array of entries in the block, grown in place.
struct Table {
  uint8_t *debut;
  uint32_t nombre;
  size_t taille;
  uint8_t *Entree(uint32_t i) const { return debut + i * taille; }
  void Inserer(uint32_t i, const uint32_t *mots) {
    std::memmove(Entree(i + 1), Entree(i), (nombre - i) * taille);
    std::memcpy(Entree(i), mots, taille);
    ++nombre;
  }
};

// Moves kind-15 entries on row `pos` or below one row down; the index of the
// first one moved (the end when none).
uint32_t Descendre(Table &t, size_t motRang, uint32_t pos) {
  uint32_t premier = t.nombre;
  for (uint32_t i = 0; i < t.nombre; ++i) {
    uint8_t *e = t.Entree(i);
    // Only kind-15 entries are moved. Returning the smallest moved index makes the new entry go in
    // front of them; when none moved, it is appended at the end.
    if (Lire(e, 0) != kGenreMenuPrincipal || Lire(e, motRang) < pos) continue;
    Ecrire(e, motRang, Lire(e, motRang) + 1);
    premier = std::min(premier, i);
  }
  return premier;
}

}  // namespace

bool ModOptions_EnteteAdmise(const EnteteMenu &hote) {
  return hote.nbListes < kListesRefusees && hote.nbLignes < kLignesRefusees && hote.nbLiens < kLignesRefusees;
}

// For example, 3 lists, 10 lines, 12 links and 2 module lines give lists at 64, lines at 64 + 4 ×
// 24 = 160, links at 160 + 12 × 24 = 448, and the end at 448 + 14 × 16 = 672.
Disposition ModOptions_Disposition(const EnteteMenu &hote, int nbLignesMod) {
  Disposition d;
  d.listes = kDebutListes;
  d.lignes = d.listes + (hote.nbListes + 1) * kTailleEntree;
  d.liens = d.lignes + (hote.nbLignes + nbLignesMod) * kTailleEntree;
  d.fin = d.liens + (hote.nbLiens + nbLignesMod) * kTailleLien;
  return d;
}

Reecriture ModOptions_Reecrire(uint8_t *bloc, uint32_t blocMoinsD, const EnteteMenu &hote, int remplacer, int position,
                               int nbLignesMod) {
  const Disposition d = ModOptions_Disposition(hote, nbLignesMod);
  Table listes{bloc + d.listes, hote.nbListes, kTailleEntree};
  Table lignes{bloc + d.lignes, hote.nbLignes, kTailleEntree};
  Table liens{bloc + d.liens, hote.nbLiens, kTailleLien};
  const bool sousListe = nbLignesMod > 1;
  const uint32_t sous = sousListe ? kSousListe : kAucune;
  constexpr size_t kMotRangs = 4, kMotRangLigne = 3, kMotRangLien = 1;

  if (remplacer == 0) {
    uint8_t *principale = nullptr;
    for (uint32_t i = 0; i < listes.nombre && principale == nullptr; ++i)
      if (Lire(listes.Entree(i), 0) == kGenreMenuPrincipal) principale = listes.Entree(i);
    // Insertion needs the main list to have exactly 9 rows. The new line gets id 96 on row pos,
    // host lines and links from pos down move one row lower, and every main list is set to 10
    // rows.
    if (principale == nullptr || Lire(principale, kMotRangs) != kRangsHote)
      return {IssueMenu::kRangs, principale ? Lire(principale, kMotRangs) : 0};
    const uint32_t pos = static_cast<uint32_t>(std::clamp(position, 0, static_cast<int>(kRangsHote)));
    const uint32_t ligne[6] = {kGenreMenuPrincipal, kCleEntree, 0, pos, 0, 0};
    lignes.Inserer(Descendre(lignes, kMotRangLigne, pos), ligne);
    const uint32_t lien[4] = {kGenreMenuPrincipal, pos, sous, kAucune};
    liens.Inserer(Descendre(liens, kMotRangLien, pos), lien);
    for (uint32_t i = 0; i < listes.nombre; ++i)
      if (Lire(listes.Entree(i), 0) == kGenreMenuPrincipal) Ecrire(listes.Entree(i), kMotRangs, kRangsHote + 1);
  } else {
    bool trouvee = false;
    // Each main-menu line whose id is `remplacer` takes id 96. Links on its row point to the
    // sub-list (240), or to none when there is a single module line.
    for (uint32_t i = 0; i < lignes.nombre; ++i) {
      uint8_t *e = lignes.Entree(i);
      if (Lire(e, 0) != kGenreMenuPrincipal || Lire(e, 1) != static_cast<uint32_t>(remplacer)) continue;
      trouvee = true;
      Ecrire(e, 1, kCleEntree);
      for (uint32_t k = 0; k < liens.nombre; ++k) {
        uint8_t *l = liens.Entree(k);
        if (Lire(l, 0) == kGenreMenuPrincipal && Lire(l, kMotRangLien) == Lire(e, kMotRangLigne)) Ecrire(l, 2, sous);
      }
    }
    if (!trouvee) return {IssueMenu::kIntrouvable, static_cast<uint32_t>(remplacer)};
  }

  if (sousListe) {
    const uint8_t *modele = nullptr;
    // The last kind-0x11 list found is the one copied. For 3 module lines it gets 2 rows, with
    // line ids 97 and 98 on rows 0 and 1.
    for (uint32_t i = 0; i < listes.nombre; ++i)
      if (Lire(listes.Entree(i), 0) == kGenreSousListeHote) modele = listes.Entree(i);
    if (modele == nullptr) return {IssueMenu::kSansListe11, 0};
    uint8_t *libre = listes.Entree(listes.nombre++);
    std::memcpy(libre, modele, kTailleEntree);
    Ecrire(libre, 0, kSousListe);
    Ecrire(libre, kMotRangs, static_cast<uint32_t>(nbLignesMod - 1));
    for (uint32_t k = 0; k + 1 < static_cast<uint32_t>(nbLignesMod); ++k) {
      const uint32_t ligne[6] = {kSousListe, kCleEntree + 1 + k, 0, k, 0, 0};
      std::memcpy(lignes.Entree(lignes.nombre++), ligne, kTailleEntree);
      const uint32_t lien[4] = {kSousListe, k, kAucune, kAucune};
      std::memcpy(liens.Entree(liens.nombre++), lien, kTailleLien);
    }
  }
  // The host adds these offsets to d, which lies blocMoinsD below the block.
  const uint32_t entete[6] = {listes.nombre, blocMoinsD + static_cast<uint32_t>(d.listes), lignes.nombre,
                              blocMoinsD + static_cast<uint32_t>(d.lignes), liens.nombre,
                              blocMoinsD + static_cast<uint32_t>(d.liens)};
  // The header is written only here, so every refusal above leaves the host's offsets intact.
  std::memcpy(bloc, entete, sizeof entete);
  return {IssueMenu::kFaite, 0};
}

bool ModOptions_PlancheAnglaise(uint32_t index, const uint32_t planches[9]) {
  constexpr uint32_t kIndexMax = 8;
  // An index above 8 is taken as English without reading the table.
  return index > kIndexMax || planches[index] == kPlancheAnglaise;
}

// A line offset of 0x71C + 2 × 248 = 0x90C gives slot 3. Companions at 0x10CC + 240q give 11 + q,
// and those at 0x1A2C give 21 + q. Any offset off these steps, or with q ≥ 10, gives −1.
int ModOptions_Emplacement(uint32_t ecart) {
  if (ecart == kSelection) return 0;
  struct Groupe {
    uint32_t debut, pas;
    int premier;
  } groupes[] = {{kLignes, kPasLignes, 1}, {kCompagnons, kPasCompagnons, 11}, {kCompagnonsBis, kPasCompagnons, 21}};
  for (const Groupe &g : groupes) {
    if (ecart < g.debut || (ecart - g.debut) % g.pas != 0) continue;
    const uint32_t q = (ecart - g.debut) / g.pas;
    if (q < static_cast<uint32_t>(kRangsMax)) return g.premier + static_cast<int>(q);
  }
  return -1;
}

float ModOptions_XResserre(int q, int position, float x) {
  if (q < 0 || q >= kRangsMax) return x;
  const int p = std::clamp(position, 0, static_cast<int>(kRangsHote));
  // Row q takes host row q's x above the inserted row, the new row's x at the inserted row, and
  // host row q − 1's x below it. With p = 2 and q = 3, x 281 becomes kPremierX[2] = 211.
  const float premierJ = q == p ? kPremierXNouvelle : kPremierX[q < p ? q : q - 1];
  const float secondJ = q == p ? kSecondXNouvelle : kSecondX[q < p ? q : q - 1];
  if (x == kPremierX[q] && x != premierJ) return premierJ;
  if (x == kSecondX[q] && x != secondJ) return secondJ;
  return x;
}

float ModOptions_YResserre(int emplacement, uint32_t rang, float y) {
  if (emplacement == 0 && rang < static_cast<uint32_t>(kRangsMax)) {
    const float r = static_cast<float>(rang);
    // The host selection at 37r + 248, or 37r + 211 for rows 8 and 9, moves to 33r + 248. Row 9
    // goes from 544 to 545.
    const float hote = rang < kRangSelectionBas ? kPasHote * r + kHautSelection : kPasHote * r + kHautSelectionBas;
    if (y == hote) return kPasResserre * r + kHautSelection;
  }
  // Other values lose 4 per full row below 230. For y = 341, n = 3 and the result is 329. y below
  // 230 and n ≥ 10 stay as they are.
  const float n = static_cast<float>(static_cast<int>((y - kHautLignes) / kPasHote));
  if ((y - kHautLignes) >= 0 && n < kRangsMax) return y - kResserrement * n;
  return y;
}
