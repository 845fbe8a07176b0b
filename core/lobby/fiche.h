// The Fiche module: three bytes of our own in the member card the host sends to every
// lobby member, and the same bytes read back from the cards it has received, so that
// players who run VeskTools recognise each other without a message of their own.
#pragma once

#include <cstdint>
#include <optional>

#include "core/frame/frame.h"

// Wire format of the marks (they cross to other players' machines):
//   presence = 1010 | (1 when packs < 8) | packs bits 0-2
//   second   = 110 | 00 | fixes flag | packs bits 3-4
struct MarquesFiche {
  uint8_t presence;
  uint8_t second;
};

inline constexpr uint32_t kMembresMax = 16;

// The marks a card carries for our stage packs (0..31) and fixes flag.
MarquesFiche Marques_Pour(uint32_t packs, bool correctifs);

// A member's stage packs from its received marks (null: no record); nothing when they
// cannot be told.
std::optional<uint32_t> Marques_Packs(const MarquesFiche* recues);
bool Marques_Presence(const MarquesFiche* recues);
bool Marques_Correctifs(const MarquesFiche* recues);

// The marks of member `index`'s received record, when the host holds a readable one.
std::optional<MarquesFiche> Fiche_DuMembre(uint32_t index);

enum class ModeCompte { Marques, Correctifs };

// Counts the other lobby members (-1 when the member list cannot be read) and, in
// `*concordants`, those whose record answers the mode: the fixes mark, packs equal to
// `voulus` when it is not 0, else the presence mark.
long Marque_Compter(uint32_t voulus, ModeCompte mode, long* concordants);

// Called from the host's thread with the outgoing card each time the host sends it.
void Fiche_Envoi(uintptr_t carte);

VESK_EXPORT void Fiche_Demarrer();
VESK_EXPORT void Fiche_Correctifs(int flag);
VESK_EXPORT int Marque_DuMembre(int index);
VESK_EXPORT int Marque_TousVeskTools();
VESK_EXPORT int Marque_TousNiveaux();
VESK_EXPORT int Marque_TousCorrectifs();
