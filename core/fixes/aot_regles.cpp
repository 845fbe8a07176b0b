#include "core/fixes/aot_regles.h"

DecisionSaut AoT_DeciderSaut(bool enLigne, bool tousMarques, bool koSurLaMain) {
  if (enLigne && !tousMarques) return {0, "ko_suite saut_natif_en_ligne"};
  if (!koSurLaMain || enLigne) return {1, "ko_suite saut_refuse"};
  return {0, "ko_suite saut_natif_apres_la_main"};
}

std::optional<int> AoT_Plafond(int vie, int degats) {
  if (vie == 0 || degats < vie) return std::nullopt;
  return vie - 1;
}

bool Compte_Journaliser(volatile LONG* compte, LONG max) {
  // Past the cap the count stays put, so it never wraps back under it.
  if (*compte >= max) return false;
  return InterlockedIncrement(compte) <= max;
}
