// The LobbyChat module's rules, apart from Windows, the host and Steam: what a received
// chat entry shows, how the typed line changes, when the box may open and what a Start
// press does. Portable, so that the decoding also builds natively for the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The fixed prefix of every chat entry of the plug-in, without a terminator.
inline constexpr char kPrefixeChat[] = "VeskCHAT3";
inline constexpr size_t kTaillePrefixeChat = sizeof kPrefixeChat - 1;
// What a receiver reads of an entry at most, and the sender's name at most (bytes).
inline constexpr int kEntreeChatMax = 599;
inline constexpr size_t kNomChatMax = 79;
// The shown line in UTF-16 units, terminator included.
inline constexpr size_t kLigneRecueMax = 256;
// The typed line in UTF-16 units, terminator excluded.
inline constexpr size_t kLigneSaisieMax = 120;

// A received line as the host's message list takes it: UTF-16, terminated.
struct LigneRecue {
  char16_t texte[kLigneRecueMax] = {};
  size_t longueur = 0;
};

// The line shown for a received entry of `taille` bytes (what Steam copied, read up to
// 599 bytes) from the sender named `nom` (null or empty: "?"): "name: text" in at most
// 255 UTF-16 units, with invalid UTF-8 as U+FFFD and every control unit as a blank.
// Nothing for an entry without the prefix, an empty one, or a line too long to show.
std::optional<LigneRecue> LobbyChat_Decoder(const uint8_t* entree, int taille, const char* nom);

// How many of the name's bytes are kept: at most 79, never inside a UTF-8 character
// (the name ends at its first 0 or at `disponible` bytes).
size_t LobbyChat_LongueurNom(const char* nom, size_t disponible);

// The typed line and its edits. A surrogate pair goes in whole or not at all, and
// backspace takes a whole pair, so the line never holds a lone half.
struct LigneSaisie {
  char16_t texte[kLigneSaisieMax + 1] = {};
  size_t longueur = 0;
};
// Appends one typed unit; false when it is not taken (control, DEL, no room, a half
// without its other half).
bool LobbyChat_Ajouter(LigneSaisie& ligne, char16_t unite);
// Removes the last character; false on an empty line.
bool LobbyChat_Effacer(LigneSaisie& ligne);

// Times are the system tick in ms; a stored time of 0 means "never".
struct ConditionsOuverture {
  uint32_t maintenant = 0;
  bool salonVu = false;     // a lobby screen object has been noted
  uint32_t salonVuA = 0;    // when it was noted
  uint32_t listeVueA = 0;   // when the message list was last shown
  uint32_t fermeeA = 0;     // close time (0: never closed)
  bool champsNuls = false;  // the screen's +0x90, +0xBF4, +0x2360 and +0x3A1C all 0
};
bool LobbyChat_PeutOuvrirSelon(const ConditionsOuverture& c);

// The input hold: while open and for 400 ms after the close.
bool LobbyChat_Retenue(bool ouverte, uint32_t maintenant, uint32_t fermeeA);

// What a settled Start press (at least 150 ms old) does.
enum class ActionStart : uint8_t { kRien, kOuvrir, kAnnuler, kFermerFenetre };
struct EtatStart {
  uint32_t maintenant = 0;
  uint32_t pression = 0;   // press time | 1
  uint32_t entree = 0;     // last Enter time | 1, 0 = never
  bool ouverte = false;
  uint32_t ouverteA = 0;
  uint32_t listeVueA = 0;
  bool ligneVide = true;
};
ActionStart LobbyChat_ActionStart(const EtatStart& e);

// No press pending: the open box closes once the message list is gone for 501 ms.
bool LobbyChat_ListePartie(bool ouverte, uint32_t maintenant, uint32_t listeVueA);

// Waits of the rules, in ms.
inline constexpr uint32_t kFraicheurSalon = 300;
inline constexpr uint32_t kReouverture = 500;
inline constexpr uint32_t kDureeRetenue = 399;
inline constexpr uint32_t kReposStart = 150;
inline constexpr uint32_t kEcartEntreeStart = 600;
inline constexpr uint32_t kDelaiValider = 301;
inline constexpr uint32_t kListeAbsente = 500;
