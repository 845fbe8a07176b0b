/*
 * Turns the [Tiles] rows into the stage-select entry list. It starts from the host's 25 stock
 * entries and lets Tile0..Tile24 overwrite their own slot. It then appends each later tile that
 * parses, is not in a hidden group and has its stage data available, trimming its variant count to
 * the variants available. Availability depends on the stage count found and on the binding's two
 * exports, and the same checks build the stage-pack mask.
 */
#include "core/stages/stage_slots_cases.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Room for one [Tiles] value in characters, terminator included.
constexpr size_t kTailleTuile = 96;
constexpr wchar_t kSeparateurChamps = L'|';
constexpr wchar_t kSeparateurGroupes = L',';
constexpr uint32_t kVariantesMax = 5;
// Tile25 and Tile26 fall back to Danger Zone (0x2b, 43) with one variant and Crimson (0x2c, 44)
// with two, 44 and 45, when left empty.
constexpr int kTuileDangerZone = 25;
constexpr int kTuileCrimson = 26;
constexpr wchar_t kDefautDangerZone[] = L"0x2b|1";
constexpr wchar_t kDefautCrimson[] = L"0x2c|2";

// Host stage numbers of the added stages, and the two alias tiles of the AZUCHI stages.
constexpr uint32_t kDangerZone = 43;
constexpr uint32_t kCrimson = 44;
constexpr uint32_t kCrimson2 = 45;
constexpr uint32_t kTuileAzuchi1 = 0x43;
constexpr uint32_t kTuileAzuchi2 = 0x44;
constexpr uint32_t kFireworks = 18;
constexpr uint32_t kAzuchi1 = 23;
constexpr uint32_t kTitan = 28;
constexpr uint32_t kAzuchi2 = 32;
// Value of the binding's state export when the console stages are installed.
constexpr int32_t kInstalle = 1;

// Bits of the pack mask, added together by StageSlots_PacksDe.
constexpr uint32_t kPackCases = 1;
constexpr uint32_t kPackConsole = 2;
constexpr uint32_t kPackAzuchi = 4;
constexpr uint32_t kPackFireworks = 8;
constexpr uint32_t kPackTitan = 16;

struct Tuile {
  uint32_t niveau = 0;
  uint32_t variantes = 1;
  std::wstring groupe;
};

bool Blanc(wchar_t c) { return c == L' ' || c == L'\t'; }

// Trims spaces and tabs at both ends; an all-blank span gives an empty string.
std::wstring SansBlancs(const wchar_t* debut, const wchar_t* fin) {
  while (debut < fin && Blanc(*debut)) ++debut;
  while (fin > debut && Blanc(fin[-1])) --fin;
  return std::wstring(debut, fin);
}

// "stage|variants|group": numbers as wcstoul reads them with base 0; without a "|" the
// stage alone, one variant, no group.
Tuile Lire(const wchar_t* valeur) {
  Tuile tuile;
  tuile.niveau = static_cast<uint32_t>(std::wcstoul(valeur, nullptr, 0));
  const wchar_t* variantes = std::wcschr(valeur, kSeparateurChamps);
  if (variantes == nullptr) return tuile;
  ++variantes;
  tuile.variantes = static_cast<uint32_t>(std::wcstoul(variantes, nullptr, 0));
  const wchar_t* groupe = std::wcschr(variantes, kSeparateurChamps);
  if (groupe == nullptr) return tuile;
  ++groupe;
  const wchar_t* fin = std::wcschr(groupe, kSeparateurChamps);
  tuile.groupe = SansBlancs(groupe, fin != nullptr ? fin : groupe + std::wcslen(groupe));
  return tuile;
}

// The last variant, stage plus count minus one, must stay within 74: 72 with 3 variants fits
// (72..74), 73 with 3 does not.
bool Malformee(const Tuile& tuile) {
  return tuile.niveau > kNiveauMax || tuile.variantes < 1 || tuile.variantes > kVariantesMax ||
         tuile.niveau + tuile.variantes > kNiveauMax + 1;
}

// Each comma-separated name is trimmed and compared with the whole group, ignoring case; " crimson
// , Maps" hides group "Crimson". A tile with no group is never hidden.
bool Masquee(const std::wstring& groupe, const wchar_t* groupesMasques) {
  if (groupe.empty() || groupesMasques == nullptr) return false;
  for (const wchar_t* nom = groupesMasques;;) {
    const wchar_t* fin = std::wcschr(nom, kSeparateurGroupes);
    const wchar_t* finNom = fin != nullptr ? fin : nom + std::wcslen(nom);
    const std::wstring masque = SansBlancs(nom, finNom);
    if (masque.size() == groupe.size() && _wcsnicmp(masque.c_str(), groupe.c_str(), groupe.size()) == 0) return true;
    if (fin == nullptr) return false;
    nom = fin + 1;
  }
}

// The console stage an alias tile stands for.
uint32_t NiveauJoue(uint32_t niveau) {
  if (niveau == kTuileAzuchi1) return kAzuchi1;
  if (niveau == kTuileAzuchi2) return kAzuchi2;
  return niveau;
}

// A binding without this export counts as not ready.
bool Pret(const LiaisonExtraStages& liaison, uint32_t niveau) {
  return liaison.hotePret != nullptr && liaison.hotePret(niveau) != 0;
}

bool ConsoleInstallee(const LiaisonExtraStages& liaison) {
  return liaison.etat != nullptr && liaison.etat() == kInstalle;
}

void Stocker(CasesStageSlots& cases, int emplacement, const Tuile& tuile, const JournalCases& journal) {
  cases.liste[emplacement] = tuile.niveau;
  // The variant count fits a byte because Malformee keeps it within 1..5.
  cases.variantes[emplacement] = static_cast<uint8_t>(tuile.variantes);
  journal("tuile", emplacement, static_cast<long>(tuile.niveau), static_cast<long>(tuile.variantes));
}

// The Dojo behind the extra tiles, with its variant byte; the rest moves down by one.
void OrdreConsole(CasesStageSlots& cases, const JournalCases& journal) {
  const int dernier = cases.nombre - 1;
  const uint32_t dojo = cases.liste[kCasesStock - 1];
  const uint8_t variantesDojo = cases.variantes[kCasesStock - 1];
  std::memmove(&cases.liste[kCasesStock - 1], &cases.liste[kCasesStock],
               sizeof(uint32_t) * (dernier - kCasesStock + 1));
  std::memmove(&cases.variantes[kCasesStock - 1], &cases.variantes[kCasesStock], dernier - kCasesStock + 1);
  cases.liste[dernier] = dojo;
  cases.variantes[dernier] = variantesDojo;
  journal("ordre_ps4_dojo_en_dernier", dernier, 0, 0);
}

}  // namespace

bool StageSlots_Disponible(uint32_t niveau, uint8_t trouves, const LiaisonExtraStages& liaison) {
  // Crimson's second variant, 45, needs the Crimson count, a bound module and installed console
  // stages; 44 and 43 need only their counts.
  if (niveau == kCrimson2) return trouves >= kTrouvesCrimson && liaison.Liee() && ConsoleInstallee(liaison);
  if (niveau == kCrimson) return trouves >= kTrouvesCrimson;
  if (niveau == kDangerZone) return trouves >= kTrouvesDangerZone;
  const uint32_t joue = NiveauJoue(niveau);
  // The four console stages, alias tiles included, need the host-ready export; any other stage is
  // always offered.
  if (joue == kFireworks || joue == kAzuchi1 || joue == kTitan || joue == kAzuchi2) return Pret(liaison, joue);
  return true;
}

CasesStageSlots StageSlots_Cases(const EntreeCases& entree, const JournalCases& journal) {
  CasesStageSlots cases;
  std::memcpy(cases.liste, entree.listeStock, sizeof(uint32_t) * kCasesStock);
  std::memcpy(cases.variantes, entree.variantesStock, kCasesStock);
  cases.nombre = kCasesStock;
  // Slots 25..47 can append at most 23 entries, so nombre never passes kCasesMax (48).
  for (int i = 0; i < kCasesMax; ++i) {
    wchar_t cle[16];
    std::swprintf(cle, sizeof cle / sizeof cle[0], L"Tile%d", i);
    wchar_t valeur[kTailleTuile];
    StageSlots_LireDans(entree.table, true, L"Tiles", cle, L"", valeur, kTailleTuile);
    if (valeur[0] == L'\0') {
      if (i == kTuileDangerZone) {
        std::wcscpy(valeur, kDefautDangerZone);
      } else if (i == kTuileCrimson) {
        std::wcscpy(valeur, kDefautCrimson);
      } else {
        continue;
      }
    }
    Tuile tuile = Lire(valeur);
    if (Malformee(tuile)) {
      journal("tuile_ignoree", i, static_cast<long>(tuile.niveau), static_cast<long>(tuile.variantes));
      continue;
    }
    if (i >= kCasesStock && Masquee(tuile.groupe, entree.groupesMasques)) {
      journal("tuile_masquee_groupe", i, static_cast<long>(tuile.niveau), 0);
      continue;
    }
    // Stock-slot tiles skip the group and availability checks and count as replacements, which
    // makes Etendre write the offline tables.
    if (i < kCasesStock) {
      Stocker(cases, i, tuile, journal);
      ++cases.remplacees;
      continue;
    }
    if (!StageSlots_Disponible(tuile.niveau, entree.trouves, entree.liaison)) {
      journal("tuile_sans_donnees", i, static_cast<long>(tuile.niveau), 0);
      continue;
    }
    // Variants are dropped from the top; "0x2c|2" without installed console stages keeps one
    // variant, stage 44.
    while (tuile.variantes > 1 &&
           !StageSlots_Disponible(tuile.niveau + tuile.variantes - 1, entree.trouves, entree.liaison))
      --tuile.variantes;
    Stocker(cases, cases.nombre, tuile, journal);
    ++cases.nombre;
  }
  // The offline copies are taken before the Dojo moves, so the host's own 25 slots keep their
  // order.
  std::memcpy(cases.listeHorsLigne, cases.liste, sizeof cases.listeHorsLigne);
  std::memcpy(cases.variantesHorsLigne, cases.variantes, sizeof cases.variantesHorsLigne);
  // The Dojo moves only when something was appended, slot 24 still holds it and PS4Order is on.
  if (cases.nombre > kCasesStock && cases.liste[kCasesStock - 1] == kDojo && entree.ordrePs4)
    OrdreConsole(cases, journal);
  return cases;
}

uint32_t StageSlots_PacksDe(bool enMarche, bool tuilesExtra, uint8_t trouves, const LiaisonExtraStages& liaison) {
  // For example, installed console stages with all four stages ready give 1+2+4+8+16 = 31; without
  // the host-ready export the mask is at most 3.
  if (!enMarche || !tuilesExtra || trouves < kTrouvesCrimson) return 0;
  uint32_t packs = kPackCases;
  if (ConsoleInstallee(liaison)) packs += kPackConsole;
  if (liaison.hotePret == nullptr) return packs;
  if (Pret(liaison, kAzuchi1) && Pret(liaison, kAzuchi2)) packs += kPackAzuchi;
  if (Pret(liaison, kFireworks)) packs += kPackFireworks;
  if (Pret(liaison, kTitan)) packs += kPackTitan;
  return packs;
}
