// The replay menu's display names by id (`ReplayNameTables`) and the file-safe names
// built from them, without Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/replay/replay_fichier.h"

inline constexpr size_t kPersonnages = 49;  // character ids 0..48
inline constexpr size_t kNiveaux = 75;      // stage ids 0..74
inline constexpr size_t kDossierPerso = 32;  // a character folder name, 31 characters at most

// The display name of a character or stage id, or null when the tables hold none.
const CaractereReplay* ReplayMenu_NomPersonnage(uint32_t id);
const CaractereReplay* ReplayMenu_NomNiveau(uint32_t id);
// True for the character ids the host names (0-16, 19-21, 24, 29-33, 39-48), whether or
// not their name is recorded yet: the ids whose archive folders the listings walk.
bool ReplayMenu_EmplacementPersonnage(uint32_t id);

// `ReplayMenu_NomSur`: at most place - 1 characters of text, never ending on the first
// half of a surrogate pair, every control character and \ / : * ? " < > | replaced by
// '_', trailing blanks and dots cut; "Unknown" when nothing is left (cut to the place as
// well).
void ReplayMenu_NomSur(const CaractereReplay* texte, size_t place, CaractereReplay* sortie);

// A host file name is used as a path in the save folder only when it names a file of
// that folder itself, the file it says. 0 when it does; otherwise what refuses it: its
// first path separator (\ or /) or drive colon; '.' for a name of dots and blanks only,
// the empty one included; its last character when that is a dot or a blank; its first
// character for a device's name (CON, PRN, AUX, NUL, COM1-9 and LPT1-9 with COM and LPT
// also before a superscript 1-3, in any case, alone or before an extension, blanks
// before the extension included). Windows drops a path's trailing dots and blanks, so
// "REPLY32." opens "REPLY32" and ".." the parent folder, and it takes a device's name in
// any folder for the device.
CaractereReplay ReplayMenu_RefusNomHote(const CaractereReplay* nom);

// `ReplayMenu_DossierPerso`: the character's folder name under REPLY_ARCHIVE, its table
// name or "#%02x" of the id, made file-safe.
void ReplayMenu_DossierPerso(uint8_t id, CaractereReplay (&dossier)[kDossierPerso]);

#ifdef VESK_TEST_SEAMS
// In place of the recorded names, tables of kPersonnages and kNiveaux slots (null: the
// recorded table again). The slots the listings walk stay the host's.
void ReplayMenu_NomsPourTests(const CaractereReplay* const* personnages, const CaractereReplay* const* niveaux);
#endif
