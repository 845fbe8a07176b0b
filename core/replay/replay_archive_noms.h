// The names of archived replays, without Windows: the archived file name a replay is
// filed under, and what the listings read back out of such a name (the host file name it
// came from, the opponent). Built into VeskTools and natively into their fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/replay/replay_fichier.h"

// A path as Windows limits it, NUL included.
inline constexpr size_t kCheminMax = 260;
// Player names inside an archived name: 23 characters; stage names: 47.
inline constexpr size_t kNomJoueurArchive = 24;
inline constexpr size_t kNomNiveauArchive = 48;

// What of a replay its archived name tells.
struct ReplayArchive {
  const CaractereReplay* dossier;        // the character folder the file goes into (a path)
  const CaractereReplay* nomPropre;      // the local player's name
  const CaractereReplay* nomAutre;       // the other side's name
  uint8_t personnagePropre;
  uint8_t personnageAutre;
  const CaractereReplay* niveau;         // stageName
  HeureReplay heure;                     // the recording's local time
  const CaractereReplay* nomHote;        // the host file name
};

// The archived path: "<dossier>\<own>_vs_<other>_<own folder>_vs_<other folder>_<stage>_
// YYYY-MM-DD_HHhMM__<host name>", names made file-safe; "<dossier>\__<host name>" when that
// does not fit in kCheminMax; false when neither fits.
bool ReplayMenu_NomArchive(const ReplayArchive& replay, CaractereReplay (&chemin)[kCheminMax]);

// The host file name inside an archived file name: the text two characters after the
// last "__REPLY". Taken only when it has 63 characters at most, each printable ASCII and
// none of those `ReplayMenu_NomSur` replaces; false otherwise.
bool ReplayMenu_NomHoteArchive(const CaractereReplay* nomFichier, char (&nomHote)[kNomHoteOctets]);

// `ReplayMenu_LireAdversaire`: the opponent in an archived file name of the local player
// filed in the character folder `dossierPerso`: the name must start with "<local>_vs_"
// (the local name made file-safe as the archived names hold it) and hold
// "_<dossierPerso>_vs_" after at least one character more; the text between, 63
// characters at most, is the opponent. False otherwise.
bool ReplayMenu_LireAdversaire(const CaractereReplay* nomFichier, const CaractereReplay* nomLocal,
                               const CaractereReplay* dossierPerso, CaractereReplay (&adversaire)[kNomJoueur]);
