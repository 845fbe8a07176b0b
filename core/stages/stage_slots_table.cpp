/*
 * Answers ini-style reads from a table compiled into the plug-in. Lignes trims the table at its
 * null-section row, ListerCles builds the zero-separated key list for a null key, and Copier cuts
 * any answer to the buffer. StageSlots_LireDans routes each request to one of these, and answers
 * [General] HideGroups from its flag rather than from the table.
 */
#include "core/stages/stage_slots_table.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace {

// Every extra tile belongs to this group, which [StageSlots] Extra = 0 hides.
constexpr wchar_t kGroupeBonus[] = L"bonus";

// Sections and keys both go through lstrcmpiW, so "tiles" and "Tiles" match the same rows.
bool Egal(const wchar_t* a, const wchar_t* b) { return lstrcmpiW(a, b) == 0; }

// Up to and without the terminating row.
std::span<const LigneStageSlots> Lignes(std::span<const LigneStageSlots> table) {
  // Counts rows up to the first null section; a table without that row is used whole, never read
  // past its span.
  size_t n = 0;
  while (n < table.size() && table[n].section != nullptr) ++n;
  return table.first(n);
}

// A zero-sized buffer gets nothing written, not even a zero. Example: "bonus" into 4 characters
// copies "bon", ends it and returns 3.
size_t Copier(const wchar_t* texte, wchar_t* sortie, size_t taille) {
  if (taille == 0) return 0;
  const size_t longueur = std::min(std::wcslen(texte), taille - 1);
  std::wmemcpy(sortie, texte, longueur);
  sortie[longueur] = L'\0';
  return longueur;
}

size_t ListerCles(std::span<const LigneStageSlots> lignes, const wchar_t* section, wchar_t* sortie, size_t taille) {
  if (taille == 0) return 0;
  size_t ecrits = 0;
  for (const LigneStageSlots& ligne : lignes) {
    if (!Egal(ligne.section, section)) continue;
    const size_t longueur = std::wcslen(ligne.cle);
    // Each key needs its characters, its own zero and room for the list's final zero. Example: 14
    // characters, "Tile25" (6) takes 7; "Tile26" needs 8 but only 7 remain, so the list stops
    // there.
    if (longueur + 2 > taille - ecrits) break;
    std::wmemcpy(sortie + ecrits, ligne.cle, longueur + 1);
    ecrits += longueur + 1;
  }
  // The loop always leaves at least one character free, so this final zero always fits.
  sortie[ecrits] = L'\0';
  return ecrits;
}

}  // namespace

const LigneStageSlots TableStageSlots[17] = {
    {L"Tiles", L"Tile25", L"0x2b|1|bonus"},
    {L"Tiles", L"Tile26", L"0x2c|2|bonus"},
    {L"Tiles", L"Tile27", L"0x12|1|bonus"},
    {L"Tiles", L"Tile28", L"0x43|2|bonus"},
    {L"Tiles", L"Tile29", L"0x1c|1|bonus"},
    {L"Stages", L"0x2b", L"#0x1b0026|danger_zone.raw8"},
    {L"Stages", L"0x2c", L"#0x1b0027|crimson.raw8"},
    {L"Stages", L"0x2d", L"#0x1b0027|crimson_2.raw8"},
    {L"Stages", L"0x12", L"FIREWORKS|fireworks.raw8"},
    {L"Stages", L"0x17", L"AZUCHI|azuchi.raw8"},
    {L"Stages", L"0x43", L"AZUCHI|azuchi.raw8"},
    {L"Stages", L"0x44", L"AZUCHI|azuchi_2.raw8"},
    {L"Aliases", L"0x43", L"0x17"},
    {L"Aliases", L"0x44", L"0x20"},
    {L"Stages", L"0x1c", L"TITAN|titan.raw8"},
    {L"Advanced", L"ExtraStages", L"0x12,0x17,0x1c,0x20"},
    {nullptr, nullptr, nullptr},
};

size_t StageSlots_LireDans(std::span<const LigneStageSlots> table, bool tuilesExtra, const wchar_t* section,
                           const wchar_t* cle, const wchar_t* defaut, wchar_t* sortie, size_t taille) {
  // Returns 0 without writing anything when there is no section or no buffer.
  if (section == nullptr || sortie == nullptr) return 0;
  const std::span<const LigneStageSlots> lignes = Lignes(table);
  if (cle == nullptr) return ListerCles(lignes, section, sortie, taille);
  // Checked before the table, so a table row for this key would never be answered.
  if (Egal(section, L"General") && Egal(cle, L"HideGroups"))
    return Copier(tuilesExtra ? L"" : kGroupeBonus, sortie, taille);
  for (const LigneStageSlots& ligne : lignes) {
    if (Egal(ligne.section, section) && Egal(ligne.cle, cle)) return Copier(ligne.valeur, sortie, taille);
  }
  return Copier(defaut != nullptr ? defaut : L"", sortie, taille);
}
