// One key of a settings file written in place: the key's value changes and
// every other byte of the file stays as it was (comments, spacing, blank lines,
// line ends), which the profile functions do not promise.
#pragma once

#include <string>

// `texte` with [section] `cle` set to `valeur`, found as the profile functions
// find them (first section and first key of that name, case-insensitive, blanks
// around the name ignored). A missing key is added after the section's last
// non-blank line, a missing section at the end, both with the file's own line
// end.
std::string Ini_Remplacer(const std::string &texte, const char *section, const char *cle, const char *valeur);

// Reads the file, edits it and replaces it in one move, so that a stop leaves
// the whole old file or the whole new one. A missing file is created. A UTF-16
// file (byte-order mark) goes through the profile functions, which read and
// write that form. False when the file could not be read or written.
bool Ini_Ecrire(const char *chemin, const char *section, const char *cle, const char *valeur);
