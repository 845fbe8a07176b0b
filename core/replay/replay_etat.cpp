#include "core/replay/replay_etat.h"

EtatReplayMenu g_replayMenu;

void ReplayMenu_NouvelleVersion() { InterlockedIncrement(&g_replayMenu.version); }

bool ReplayMenu_Lire(uintptr_t adresse, void* sortie, size_t n) {
  SIZE_T lus = 0;
  return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(adresse), sortie, n, &lus) != 0 &&
         lus == n;
}

uint32_t ReplayMenu_LireU32(uintptr_t adresse) {
  uint32_t mot = 0;
  if (!ReplayMenu_Lire(adresse, &mot, sizeof mot)) return 0;
  return mot;
}
