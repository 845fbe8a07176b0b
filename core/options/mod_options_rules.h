// The ModOptions module's rules on the texts of its definitions: plain
// functions on values, apart from the settings files and the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr int kPagesEcran = 3;

// Words of a list split at commas and spaces, at most `nombre` of at most
// `longueur` characters each (a longer word is cut).
std::vector<std::string> ModOptions_Decouper(const char *texte, size_t nombre, size_t longueur);

// Page index 0..2 of a `Page` text: missing or below 1 gives the first page,
// above 3 the last.
int ModOptions_Page(const char *texte);

// Index of the value equal to `texte` (case-insensitive), or `sinon` when none
// is.
int ModOptions_IndexValeur(const std::vector<std::string> &valeurs, const char *texte, int sinon);

// The number an export receives for a value: its decimal number, -1 when it
// holds none (so "AUTO" gives -1).
long ModOptions_Nombre(const char *texte);

// A definition's file stays inside the game folder: no absolute path, no drive
// or other colon, no ".." step.
bool ModOptions_FichierAdmis(const char *fichier);

// The live apply binds only exports of the suite's own plug-ins.
bool ModOptions_ModuleAdmis(const char *module);

// ASCII upper case, cut to `longueur` characters; other bytes (UTF-8) stay as
// they are.
std::string ModOptions_Majuscules(const char *texte, size_t longueur);

// UTF-8 to UTF-16 in a buffer of `unites` units, terminator included; a text
// that is not valid UTF-8 gives an empty text, a long one is cut before a whole
// character.
void ModOptions_Utf16(const char *texte, wchar_t *sortie, size_t unites);

// Case-insensitive (ASCII) equality, as the profile functions compare names.
bool ModOptions_Egal(const char *a, const char *b);
