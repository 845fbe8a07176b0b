// The host's replay files, read without Windows: the LZSS stream, the header fields the
// replay list shows, and the mode that the host's file name gives. The same source is
// built into VeskTools and natively into the reader's fuzz target, so nothing here
// depends on the platform but the text unit: UTF-16, which is wchar_t on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
using CaractereReplay = wchar_t;
#define REPLAY_TEXTE(texte) L##texte
#else
using CaractereReplay = char16_t;
#define REPLAY_TEXTE(texte) u##texte
#endif

// A host file name as the host keeps it: 64 ANSI bytes, NUL-terminated.
inline constexpr size_t kNomHoteOctets = 64;
// A file is read up to this size; only its first decoded bytes are used.
inline constexpr size_t kFichierReplayMax = 131072;
inline constexpr size_t kEnteteDecode = 512;
// The header fields end at byte 440 (the recording time).
inline constexpr size_t kEnteteMin = 440;

inline constexpr size_t kNomJoueur = 64;
inline constexpr size_t kNomPersonnage = 32;
inline constexpr size_t kNomNiveau = 48;
inline constexpr size_t kTexteMode = 16;
inline constexpr size_t kTexteDate = 32;
inline constexpr size_t kTexteDuree = 16;

// SYSTEMTIME's layout: eight 16-bit fields.
struct HeureReplay {
  uint16_t annee, mois, jourSemaine, jour, heure, minute, seconde, millisecondes;
};
static_assert(sizeof(HeureReplay) == 16);

// One replay of the list. Every text is NUL-terminated within its field.
struct ReplayEntry {
  uint32_t ordinal;  // position in the list plus 1
  uint8_t char1;
  uint8_t char2;
  uint8_t stage;
  CaractereReplay name1[kNomJoueur];
  CaractereReplay name2[kNomJoueur];
  CaractereReplay char1Name[kNomPersonnage];
  CaractereReplay char2Name[kNomPersonnage];
  CaractereReplay stageName[kNomNiveau];
  CaractereReplay modeText[kTexteMode];
  CaractereReplay dateText[kTexteDate];
  CaractereReplay lengthText[kTexteDuree];
  uint64_t player1Id;
  uint64_t player2Id;
  HeureReplay localTime;
  uint32_t valid;     // 1: the file was read and recognised
  uint32_t archived;  // 1: a temporary copy of an archived replay
};

// Mode codes of the host's file names: 10 x character 5 + character 6.
inline constexpr int kCodeClasse = 560;     // "32"
inline constexpr int kCodeVersus = 532;     // "04" to "07", the two low bits cleared

// Decodes the LZSS stream of a replay file into out, at most capacity bytes; the number
// of bytes decoded.
size_t ReplayMenu_Decompresser(const uint8_t* entree, size_t taille, uint8_t* sortie, size_t capacite);

// The mode code of a host file name (its first 7 bytes are read).
int ReplayMenu_CodeMode(const uint8_t* nomHote);
// "RANKED MATCH", "LOBBY MATCH", "VERSUS" or "REPLAY".
const CaractereReplay* ReplayMenu_TexteMode(int code);

// Reads a host replay file: the host name's 64 bytes and the file's bytes. When the name
// ends within its 64 bytes and the file is recognised, fills char1, char2, stage,
// modeText, lengthText, player1Id and player2Id of the entry, the recording time (UTC)
// and valid, and returns true; otherwise leaves both untouched.
bool ReplayMenu_LireFichier(const uint8_t* nomHote, const uint8_t* fichier, size_t taille, ReplayEntry* entree,
                            HeureReplay* utc);

// dateText of a local time: "%02u/%02u/%04u  %02u:%02u" (day, month, year, hour, minute).
void ReplayMenu_TexteDate(const HeureReplay& heure, CaractereReplay (&texte)[kTexteDate]);

// "#%02x" of an id, the name of a character or stage the tables do not hold.
void ReplayMenu_TexteId(uint8_t id, CaractereReplay (&texte)[4]);
