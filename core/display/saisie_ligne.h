// The edits of a typed one-line text, shared by the modules whose box the player types
// in: a surrogate pair goes in whole or not at all and backspace takes a whole pair, so
// the line never holds a lone half. Portable (the fuzz targets build it natively).
#pragma once

#include <cstddef>

// Appends one typed unit to `texte` (`longueur` units, room for `max` + the terminator);
// false when it is not taken (control, DEL, no room, a half without its other half).
bool Saisie_Ajouter(char16_t* texte, size_t& longueur, size_t max, char16_t unite);
// Removes the last character; false on an empty line.
bool Saisie_Effacer(char16_t* texte, size_t& longueur);
// True for the first half of a surrogate pair: a text cut just after one would end on
// half a character.
bool Saisie_MoitieHaute(char16_t unite);
// True for the second half of a surrogate pair.
bool Saisie_MoitieBasse(char16_t unite);
