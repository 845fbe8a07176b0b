#include "core/replay/replay_etat.h"

#include <cstring>
#include <cwchar>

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

void ReplayMenu_NomHote(uint32_t index, uint8_t (&nom)[kNomHoteOctets]) {
  std::memcpy(nom, reinterpret_cast<const void*>(g_replayMenu.base + GameReplayFileNames + kNomHoteOctets * index),
              kNomHoteOctets);
}

bool ReplayMenu_NomLarge(const uint8_t* nomHote, wchar_t (&sortie)[kNomHoteOctets]) {
  if (std::memchr(nomHote, 0, kNomHoteOctets) == nullptr) return false;
  return MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(nomHote), -1, sortie, kNomHoteOctets) != 0;
}

bool ReplayMenu_NomLarge(const char* nomHote, wchar_t (&sortie)[kNomHoteOctets]) {
  return ReplayMenu_NomLarge(reinterpret_cast<const uint8_t*>(nomHote), sortie);
}

int ReplayMenu_Enregistrement(const char* nomHote) {
  const EtatReplayMenu& e = g_replayMenu;
  for (uint32_t r = 0; r < e.nombreEnregistrements && r < kEnregistrementsMax; ++r) {
    if (std::strncmp(e.enregistrements[r].nomHote, nomHote, kNomHoteArchive) == 0) return static_cast<int>(r);
  }
  return -1;
}

bool ReplayMenu_Enregistrer(const char* nomHote, const wchar_t* chemin) {
  EtatReplayMenu& e = g_replayMenu;
  if (e.nombreEnregistrements >= kEnregistrementsMax) return false;
  ArchiveRecord& r = e.enregistrements[e.nombreEnregistrements++];
  std::strncpy(r.nomHote, nomHote, kNomHoteArchive - 1);
  r.nomHote[kNomHoteArchive - 1] = 0;
  std::wcsncpy(r.chemin, chemin, MAX_PATH - 1);
  r.chemin[MAX_PATH - 1] = 0;
  return true;
}
