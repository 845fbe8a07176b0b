// The decisions of the power-blow fix, apart from the host: whether the follow-up scene
// may be skipped, and how far a hit may take a player's life.
#pragma once

#include <windows.h>

#include <optional>

struct DecisionSaut {
  int reponse;  // 1: the skip is refused
  const char* evenement;
};

// The follow-up scene is up and the host is about to skip it. Online without every
// member's mark the host keeps its skip; with `KOOnHand` off the skip is refused; with
// it on, refused online only (offline the hit cap has already kept the player alive).
DecisionSaut AoT_DeciderSaut(bool enLigne, bool tousMarques, bool koSurLaMain);

// The damage a hit may still do: one point short of the remaining life when it would
// take all of it; nothing to change when life is 0 or the damage is below life.
std::optional<int> AoT_Plafond(int vie, int degats);

// Counts one event; true while it is among the first `max`.
bool Compte_Journaliser(volatile LONG* compte, LONG max);
