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
