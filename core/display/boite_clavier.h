// The keyboard of a text box drawn over the game: while the box is open, the messages of
// the game window's queue are the box's, but Alt+F4 still closes the game. Shared by the
// modules whose box the player types in.
#pragma once

#include <windows.h>

struct ClavierBoite {
  // A key pressed in the open box (repeated or not); true when the game gets it.
  bool (*touche)(MSG& m, bool repetition);
  // A typed unit of the printable range.
  void (*taper)(char16_t unite);
};

// True when the key message repeats a held key.
bool Clavier_Repetition(const MSG& m);
// One message while the box is open; true when the game gets it.
bool Clavier_MessageBoiteOuverte(MSG& m, const ClavierBoite& boite);
// A key the box has no use of: Alt+F4 goes to the game, any other becomes its characters.
bool Clavier_AutreTouche(MSG& m);
