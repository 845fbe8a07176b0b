// The main menu's extra line: the rewrite of the host's main-menu description
// into the module's own block, and the tightening of ten lines into the space
// of nine. Plain functions on memory the caller hands in, apart from the host
// reads, the hooks and the log.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kGenreMenuPrincipal = 15;
inline constexpr uint32_t kGenreSousListeHote = 0x11;
inline constexpr uint32_t kSousListe = 240;
inline constexpr uint32_t kCleEntree = 96;
inline constexpr uint32_t kAucune = 0xFFFFFFFFu;
inline constexpr uint32_t kRangsHote = 9;
inline constexpr uint32_t kListesRefusees = 65;
inline constexpr uint32_t kLignesRefusees = 257;
inline constexpr size_t kTailleEntree = 24;  // a list or a line
inline constexpr size_t kTailleLien = 16;
inline constexpr size_t kTailleBloc = 64 * 1024;
inline constexpr size_t kDebutListes = 0x40;

// The six header words: counts, and offsets from d (the word at +0x60 of the object that
// builds the menu), the header itself lying at h + d.
struct EnteteMenu {
  uint32_t nbListes, listes, nbLignes, lignes, nbLiens, liens;
};

// Where the copied tables go in the block, with room for one more list and
// for the module's lines and links.
struct Disposition {
  size_t listes, lignes, liens, fin;
};
Disposition ModOptions_Disposition(const EnteteMenu &hote, int nbLignesMod);

// The host's counts are refused from these on.
bool ModOptions_EnteteAdmise(const EnteteMenu &hote);

enum class IssueMenu { kFaite, kRangs, kIntrouvable, kSansListe11 };
struct Reecriture {
  IssueMenu issue;
  uint32_t valeur;  // kRangs: the main list's row count (0 when none)
};

// Rewrites the block that holds the host's tables at ModOptions_Disposition's
// places: adds the entry line at row min(position, 9) (remplacer = 0) or gives
// line `remplacer` the entry's id, then the sub-list of the other lines when
// there are any, and writes the header at the block's start, its offsets from d
// (blocMoinsD: the block's address minus d). On refusal the header is left
// unwritten.
Reecriture ModOptions_Reecrire(uint8_t *bloc, uint32_t blocMoinsD, const EnteteMenu &hote, int remplacer, int position,
                               int nbLignesMod);

// Language: a GameSheetTable entry (u32 index at +0, base sheet at +4, nine
// sheets from +8); false when it selects a label sheet other than the English
// one.
inline constexpr uint32_t kPlancheAnglaise = 38;
bool ModOptions_PlancheAnglaise(uint32_t index, const uint32_t planches[9]);

// Tightening. Slot of an animator at `ecart` bytes from the main-menu object:
// 0 the selection, 1..10 the lines, 11..30 their companions; -1 left alone.
int ModOptions_Emplacement(uint32_t ecart);
inline constexpr int kEmplacements = 31;
// Line q's x, as row j's x: the host's rows are shifted by the added line.
float ModOptions_XResserre(int ligne, int position, float x);
// y on a pitch of 37 moved to a pitch of 33; the selection (`rangSelection`
// 0..9) moves to its row's place.
float ModOptions_YResserre(int emplacement, uint32_t rangSelection, float y);
