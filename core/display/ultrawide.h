// Ultrawide: the host renders at any size (by default the desktop's) and its camera and
// HUD are corrected for aspects other than 16:9. A worker waits for the host's stock code,
// then hooks its sites; the rules and handlers are in ultrawide_regles.h.
#pragma once

#include "core/display/ultrawide_regles.h"
#include "core/frame/frame.h"

VESK_EXPORT void Ultrawide_Demarrer();

// [Ultrawide] as read.
struct UltrawideReglages {
  bool resolutionForcee;
  UltrawideTaille taille;
  bool corrigerHud;
};

// What went in: the EB, the 90 90 and the resolution and camera hooks (the 90 90 and the
// resolution hook count as their three writes), and the HUD hooks.
struct UltrawideCompte {
  long resolution;
  long hud;
};

// Whether every compared byte of the seven sites is stock.
bool Ultrawide_SitesStock();

// Installs on stock sites what the settings ask; a site that cannot be written stays
// stock and is not counted.
UltrawideCompte Ultrawide_Installer(const UltrawideReglages& reglages);

// Hooks one site onto the handler through a block of its own: 1, or 0 with the site and
// the block left as they were.
int Ultrawide_Crochet(const UltrawideCrochet& crochet, GestionnaireUltrawide gestionnaire);
