/*
 * Holds the one replay menu state and its small helpers: a clock that a test build can replace,
 * the version bump the panel watches, guarded word reads of host memory, conversion of host file
 * names with path refusal, and the archive record table. Records are appended in order and found
 * by a linear scan of their host names.
 */
#include "core/replay/replay_etat.h"

#include <cstring>
#include <cwchar>

#include "core/frame/frame.h"

EtatReplayMenu g_replayMenu;

#ifdef VESK_TEST_SEAMS
namespace {
DWORD (*g_horloge)() = nullptr;
}

void ReplayMenu_HorlogePourTest(DWORD (*horloge)()) { g_horloge = horloge; }

// With no test clock set, this falls back to GetTickCount.
DWORD ReplayMenu_Maintenant() { return g_horloge != nullptr ? g_horloge() : GetTickCount(); }
#else
DWORD ReplayMenu_Maintenant() { return GetTickCount(); }
#endif

void ReplayMenu_NouvelleVersion() { InterlockedIncrement(&g_replayMenu.version); }

uint32_t ReplayMenu_LireU32(uintptr_t adresse) {
  uint32_t mot = 0;
  if (!Hote_Lire(adresse, &mot, sizeof mot)) return 0;
  return mot;
}

void ReplayMenu_NomHote(uint32_t index, uint8_t (&nom)[kNomHoteOctets]) {
  std::memcpy(nom, reinterpret_cast<const void*>(g_replayMenu.base + GameReplayFileNames + kNomHoteOctets * index),
              kNomHoteOctets);
}

bool ReplayMenu_NomLarge(const uint8_t* nomHote, wchar_t (&sortie)[kNomHoteOctets]) {
  // The terminator is checked first so that the -1 length given to MultiByteToWideChar stops
  // inside the 64 bytes.
  if (std::memchr(nomHote, 0, kNomHoteOctets) == nullptr ||
      MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(nomHote), -1, sortie, kNomHoteOctets) == 0)
    return false;
  // The host fills its table from a listing of its folder; a name that would open
  // anything but that file of it is refused before it forms any path.
  const wchar_t refus = ReplayMenu_RefusNomHote(sortie);
  if (refus == 0) return true;
  Journal(kModuleReplay, "nom_hote_refuse_chemin (caractere)", static_cast<long>(refus), 0, 0);
  return false;
}

bool ReplayMenu_NomLarge(const char* nomHote, wchar_t (&sortie)[kNomHoteOctets]) {
  return ReplayMenu_NomLarge(reinterpret_cast<const uint8_t*>(nomHote), sortie);
}

int ReplayMenu_Enregistrement(const char* nomHote) {
  const EtatReplayMenu& e = g_replayMenu;
  // Bounding by kEnregistrementsMax as well keeps the scan in the array even if the count were
  // larger.
  for (uint32_t r = 0; r < e.nombreEnregistrements && r < kEnregistrementsMax; ++r) {
    if (std::strncmp(e.enregistrements[r].nomHote, nomHote, kNomHoteArchive) == 0) return static_cast<int>(r);
  }
  return -1;
}

bool ReplayMenu_Enregistrer(const char* nomHote, const wchar_t* chemin) {
  EtatReplayMenu& e = g_replayMenu;
  if (e.nombreEnregistrements >= kEnregistrementsMax) return false;
  // A name already recorded is appended again, and the lookup returns the first match.
  ArchiveRecord& r = e.enregistrements[e.nombreEnregistrements++];
  // Names are cut to 65 characters plus NUL, which matches the 66-byte strncmp in the lookup.
  std::strncpy(r.nomHote, nomHote, kNomHoteArchive - 1);
  r.nomHote[kNomHoteArchive - 1] = 0;
  std::wcsncpy(r.chemin, chemin, MAX_PATH - 1);
  r.chemin[MAX_PATH - 1] = 0;
  return true;
}
