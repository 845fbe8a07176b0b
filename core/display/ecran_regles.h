// The screen options' rules, apart from Windows: the toggle key's text, the stored mode,
// the toggle's cycle and the rewrite of the host settings file's SCREEN_TYPE line. The
// rewrite takes outside bytes (the player's file) and is fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr int kModePleinEcran = 0;
inline constexpr int kModeFenetre = 1;
inline constexpr int kModeSansBordure = 2;
// Characters of the toggle key's text that are read.
inline constexpr size_t kToucheCaracteresMax = 15;
// Largest host settings file that is rewritten.
inline constexpr size_t kFichierEcranMax = 65536;

// The stored mode as the wide profile function reads it: above 2 (a negative value reads
// as a large one) gives 2.
int Borderless_Mode(unsigned lu);

// "F1".."F24" in either case give 0x70..0x87; "F" with another number gives no key (0);
// any other text is a decimal virtual-key code (0 = no key). Only the first 15
// characters count.
uint32_t Borderless_Touche(const wchar_t* texte);

// The toggle's next mode: borderless, then window, then full screen, then borderless.
int Borderless_Suivant(int mode);

// Whether the start writes SCREEN_TYPE: only for the window and borderless modes, and
// only with a known settings path.
bool Borderless_EcrireAuDebut(int mode, bool cheminConnu);

// The file's new bytes with the value after "SCREEN_TYPE=" replaced by `valeur`, in the
// file's own encoding (FF FE UTF-16 or bytes); nothing when the file must stay as it is:
// too large, UTF-16 with a character of 256 or above or an odd byte count, no
// "SCREEN_TYPE=", or the value already right.
std::optional<std::vector<uint8_t>> Borderless_Reecrire(const uint8_t* octets, size_t taille, const char* valeur);
