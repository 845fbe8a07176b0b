// Start-up and screen options of VeskTools: Borderless (the game window borderless, framed
// or full screen, cycled with a key), Skip (no logo videos) and ZirizadOredo (the version
// text on the title screen). Their rules are in ecran_regles.h, the title drawing in
// zirizad_dessin.h.
#pragma once

#include "core/frame/frame.h"

VESK_EXPORT void Borderless_Demarrer();
VESK_EXPORT void Skip_Demarrer();
VESK_EXPORT void ZirizadOredo_Demarrer();

// Rewrites SCREEN_TYPE in the host settings file at `chemin` with `valeur`: a temporary
// file beside it takes the new bytes and replaces it only once complete. True when the
// file was replaced; false leaves it byte for byte as it was.
bool Borderless_EcrireEcran(const wchar_t* chemin, const char* valeur);

// The first window of this process that is visible, has no parent, is no tool window and
// has a client area of at least 320 x 240; null when there is none.
HWND Borderless_Trouver();
// Makes the window a popup covering its monitor, saving its framed state the first time.
void Borderless_Appliquer(HWND fenetre);
// The toggle key's step on the game window (null while none is known): next mode, stored and written into the
// host settings file, the window changed to match, then the beeps. The new mode.
int Borderless_Basculer(HWND fenetre);
