// The replay menu's pictures: character faces and stage pictures copied once per process
// from the host's textures into the module's caches, for the panel.
#pragma once

#include <cstdint>

// `ReplayMenu_Image`: copies the host picture `id` (an 8-bit index texture of largeur x
// hauteur and one row of a 256-wide palette texture) as 32-bit pixels into destination,
// largeur pixels a row. 1, or 0 when the picture is not found or not of that shape.
int ReplayMenu_Image(uint32_t id, int largeur, uint32_t* destination, int hauteur);

// The face of a character id (0..48) the first time it is asked for.
void ReplayMenu_DemanderVisage(uint8_t id);

// The stage pictures of the list's entries: asks the host to load its picture group, and
// copies each stage's picture once the host has it.
void ReplayMenu_Miniatures();
