// The ModOptions module: the suite's own switches offered in an in-game options
// menu, offline only. Here: the option definitions (VeskTools.ini, or the
// compiled table), the run-time option records and menu lines, each option's
// value read from and written to its own settings file, and the live apply
// through an export of another plug-in.
#pragma once

#include <cstddef>

#include "core/frame/frame.h"

inline constexpr int kOptionsMax = 80;
inline constexpr int kLignesMax = 9;
inline constexpr int kOptionsParPage = 31;
inline constexpr int kValeursMax = 8;
inline constexpr int kClesMax = 2;
inline constexpr int kEcranOptions = 72;  // the host screen that shows the options

// One option; the menu lines and the options screen show and change these.
struct OptionMod {
  char chemin[MAX_PATH];  // folder of VeskTools.ini + `Fichier`
  char section[64];
  char cles[kClesMax][32];
  int nbCles;           // 1..2
  int ligneMenu;        // main-menu line, -1 on the options screen
  int actif;            // a switch's state; for a multi-value option value index != 0
  int page;             // 0..2
  int caseEcran;        // 0..30
  int defaut;           // 0/1, or the index of the default value
  wchar_t libelle[64];  // `Nom`
  int nbValeurs;        // 0 for a switch, else 1..8
  int valeurCourante;
  char valeurs[kValeursMax][12];
  char module[64];  // `Module` and `Fonction`: the export the live apply calls
  char fonction[64];
  wchar_t libelleAffiche[96];  // multi-value: `Nom`, ": " and the current value
  wchar_t aide[160];
  int exportAbsent;  // set once the live apply found no module or export
};

// A line of the main menu's own list; line 0 is the entry line.
struct LigneMod {
  char libelle[64];     // upper case; an option's line: "%s ON"
  char libelleOff[64];  // an option's line: "%s OFF"
  wchar_t aide[256];
  wchar_t aideOff[256];
};

struct EtatModOptions {
  OptionMod options[kOptionsMax];
  int nbOptions;
  LigneMod lignes[kLignesMax];
  int nbLignes;        // starts at 1, the entry line
  char titres[3][64];  // page titles, upper case
  int remplacer;       // host line taken over, 0 = a line is added
  int position;
  int ecran;  // host screen the entry line opens
  int parPage[3];
};

extern EtatModOptions g_modOptions;

// The frame id of the added screen (`Cadre`), for the host's menu code.
VESK_EXPORT int mo_frame;

VESK_EXPORT void ModOptions_Demarrer();

// Reads the definitions and builds the records and lines for the settings file
// at `cheminIni`, logging one line per option; true when there is anything to
// show.
bool ModOptions_Charger(const char *cheminIni);

// A definition's key: from VeskTools.ini, else from the compiled table. Returns
// the length of the text put in `tampon` (cut to `taille`).
size_t ModOptions_Lire(const char *section, const char *cle, char *tampon, size_t taille);

// Chooses value `index` of a multi-value option and keeps its state and shown
// label.
void ModOptions_ChoisirValeur(int option, int index);

// The live apply of a multi-value option: its value to the export its
// definition names.
void ModOptions_Appliquer(int option);

// Writes the option's state to every key of it in its file.
void ModOptions_Ecrire(int option);
// Writes it only when the file holds another value (the options screen, when it
// closes); true when it wrote.
bool ModOptions_EcrireSiChange(int option);

// One sentence of the module's log.
void ModOptions_Journal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The compiled-in definitions: one row per section, up to 11 key/value pairs.
struct PaireTable {
  const char *cle;
  const char *valeur;
};
struct LigneTable {
  const char *section;
  PaireTable paires[11];
};
extern const LigneTable TableModOptions[];
extern const size_t kLignesTableModOptions;
