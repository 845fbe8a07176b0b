// The LobbyName module's rules apart from Windows, the host and Steam: the room name as
// it travels in lobby data (ten numerical keys, two UTF-16 units each) and the cut that
// keeps a name to its limit. Portable, so that the decoding also builds natively for the
// fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

// A room name in UTF-16 units, terminator excluded.
inline constexpr size_t kNomSalonMax = 20;
// Lobby data keys "NumericalProperty14" .. "NumericalProperty23": one per pair of units.
inline constexpr int kPremiereCleNom = 14;
inline constexpr size_t kClesNom = kNomSalonMax / 2;
// "NumericalProperty" and a number of at most 11 characters, terminated.
inline constexpr size_t kTailleCle = 32;

struct NomSalon {
  char16_t texte[kNomSalonMax + 1] = {};
  size_t longueur = 0;
};

// How many of the first `n` units of `texte` are kept within `max` units: never a high
// surrogate left at the end without its low half, so a pair that does not fit whole
// goes out whole and the name never turns into U+FFFD once written as UTF-8.
size_t LobbyName_Couper(const char16_t* texte, size_t n, size_t max);

// The name cut to 20 units; it ends at its first 0 unit or after `n` units.
NomSalon LobbyName_Nom(const char16_t* texte, size_t n);

// The lobby data key of pair i (0..9), "NumericalProperty" followed by 14 + i.
void LobbyName_Cle(size_t i, char (&cle)[kTailleCle]);
// The key of any numerical property id, as the row matching asks for it.
void LobbyName_CleNumerique(uint32_t id, char (&cle)[kTailleCle]);

// A numerical key's text as a 32-bit strtoul reads it in base 10: leading white space,
// an optional sign, then digits; no digit gives 0, a value out of range gives
// 0xFFFFFFFF, a minus sign negates modulo 2^32. A null text (missing key) is 0.
uint32_t LobbyName_Valeur(const char* texte);

// The ten values of a name: pair i = unit 2i x 65536 + unit 2i + 1, padded with 0 units.
void LobbyName_Encoder(const NomSalon& nom, uint32_t (&valeurs)[kClesNom]);
// The name of ten values; it ends at the first 0 unit.
NomSalon LobbyName_DecoderValeurs(const uint32_t (&valeurs)[kClesNom]);
// The name of the ten keys' texts (null: missing key).
NomSalon LobbyName_Decoder(const char* const (&textes)[kClesNom]);

// The names already shown in the lobby list, by row key, for 3 s.
inline constexpr size_t kEntreesCacheNom = 16;
inline constexpr size_t kNomCacheMax = 23;
inline constexpr uint32_t kDureeCacheNom = 3000;
struct EntreeCacheNom {
  uint32_t cle = 0;
  uint32_t temps = 0;  // GetTickCount at the store
  char16_t nom[kNomCacheMax + 1] = {};
};
struct RoomNameCache {
  EntreeCacheNom entrees[kEntreesCacheNom] = {};
};
// The first entry of this key stored less than 3000 ms ago; null when none.
const EntreeCacheNom* LobbyName_CacheTrouver(const RoomNameCache& cache, uint32_t cle, uint32_t maintenant);
// Stores into the entry of this key, else into the one with the smallest time (the first
// on ties).
void LobbyName_CacheRanger(RoomNameCache& cache, uint32_t cle, uint32_t maintenant, const NomSalon& nom);

// Which lobby of the last lobby list a row shows. The row's numerical properties must
// all read back from the lobby's data: "NumericalProperty<id>" read as the unsigned
// 32-bit value it holds (LobbyName_Valeur, missing = 0), as the row holds it.
struct PaireNumerique {
  uint32_t id;
  uint32_t valeur;
};
struct AccesLobbies {
  void* contexte;
  uint64_t (*parIndice)(void* contexte, int indice);  // 0 past the end
  const char* (*donnee)(void* contexte, uint64_t lobby, const char* cle);  // null: missing
};
enum class Trouve : int { kNon = 0, kRang = 1, kRecherche = 2 };
struct LobbyTrouve {
  uint64_t lobby = 0;
  Trouve trouve = Trouve::kNon;
};
inline constexpr int kLobbiesCherches = 200;
// The lobby at the row's rank when it matches; else the single match among the first
// 200 (up to the first 0 id); two matches: none.
LobbyTrouve LobbyName_Chercher(const AccesLobbies& acces, int rang, const PaireNumerique* paires, size_t n);

// Another player's room name as the lobby list shows it: as text, unit for unit (the
// length stays). A control unit (below 0x20, DEL, U+0080-U+009F) and a bidirectional
// embedding, override or isolate (U+202A-U+202E, U+2066-U+2069), which would reorder or
// hide the rest of the row, becomes a blank, a surrogate half without its other half
// U+FFFD, and an '@' that would open the host's markup ("@[") the full-width at sign
// U+FF20, which the host draws as itself. The player's own typed name never comes here.
NomSalon LobbyName_Affiche(const NomSalon& nom);

// The box's timing, in ms of the system tick (stored times are ORed with 1, 0 = never).
inline constexpr uint32_t kEntreeApresOuverture = 301;
inline constexpr uint32_t kStartApresOuverture = 501;
inline constexpr uint32_t kStartPresEntree = 600;
// Enter (not a repeat) validates once the box has been open 301 ms.
bool LobbyName_EntreeValide(uint32_t ouverteA, uint32_t maintenant);
// A settled Start press cancels the open box once open 501 ms, unless within 600 ms of
// an Enter.
bool LobbyName_StartAnnule(uint32_t pression, uint32_t entree, bool ouverte, uint32_t ouverteA,
                           uint32_t maintenant);

// Closing (1 cancel, 2 validate): the text written into the room field is the line when
// validated and not empty, else the initial text, cut to 20 units.
inline constexpr int kFermeAnnulee = 1;
inline constexpr int kFermeValidee = 2;
NomSalon LobbyName_TexteFermeture(int raison, const NomSalon& ligne, const NomSalon& initial);
// Whether that text is saved as the player's name.
bool LobbyName_Sauver(int raison, const NomSalon& texte);

// The typed name: a unit goes in while the name has room (20 units), a pair only whole;
// backspace takes a whole pair.
bool LobbyName_Ajouter(NomSalon& nom, char16_t unite);
bool LobbyName_Effacer(NomSalon& nom);
