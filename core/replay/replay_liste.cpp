/*
 * Builds the replay menu's list. It finds the REPLY_SAVE folder under Documents by looking for the
 * host's first replay file, then reads each host file named by the menu's rows into one module
 * buffer. From each file it fills a staging entry with names, local date, archive flag and face
 * requests. The staged entries are copied to the published list under the module critical section,
 * where the filtered view is rebuilt and a new version announced. Clearing the list also takes
 * that section.
 */
#include "core/replay/replay_liste.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <cwchar>

#include "common/host/host_call.h"
#include "common/steam/steam_access.h"
#include "core/frame/frame.h"
#include "core/frame/lieux_hote.h"
#include "core/replay/replay_chemins.h"
#include "core/replay/replay_etat.h"
#include "core/replay/replay_images.h"

namespace {

// Steam's placeholder for a persona it does not know, treated like a missing name.
constexpr char kPersonaInconnu[] = "[unknown]";
// A host stage name counts when one of its first 64 characters is not a blank.
constexpr size_t kNomNiveauExamine = 64;

// The file input buffer: lists are built on the host's menu thread only.
uint8_t g_fichier[kFichierReplayMax];

#ifdef VESK_TEST_SEAMS
// Test build: when not empty, stands in for the user's Documents folder.
wchar_t g_documentsTest[MAX_PATH];
#endif

EtatReplayMenu& Etat() { return g_replayMenu; }


// The test folder when one is set, otherwise the user's Documents folder from the shell; false
// when the shell call fails.
bool Documents(wchar_t (&dossier)[MAX_PATH]) {
#ifdef VESK_TEST_SEAMS
  if (g_documentsTest[0] != 0) {
    ReplayMenu_Copier(dossier, g_documentsTest);
    return true;
  }
#endif
  return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, dossier));
}

// Logs the failed folder search and returns false, so callers can end with `return
// Introuvable();`.
bool Introuvable() {
  Journal(kModuleReplay, "dossier_introuvable", 0, 0, 0);
  return false;
}

// REPLY_SAVE: the user folder under Documents\Sorvik\Tarn that holds the host's first
// replay file.
bool TrouverDossier() {
  uint8_t premier[kNomHoteOctets];
  ReplayMenu_NomHote(0, premier);
  wchar_t nom[kNomHoteOctets];
  wchar_t documents[MAX_PATH];
  wchar_t motif[MAX_PATH];
  if (!ReplayMenu_NomLarge(premier, nom) || !Documents(documents) || !ReplayMenu_Former(motif, L"%ls\\Sorvik\\Tarn\\*", documents))
    return Introuvable();
  // Walks every entry of the Tarn folder, skipping plain files and names starting with '.', which
  // covers "." and "..".
  WIN32_FIND_DATAW trouve{};
  HANDLE recherche = FindFirstFileW(motif, &trouve);
  if (recherche == INVALID_HANDLE_VALUE) return Introuvable();
  bool ok = false;
  do {
    if ((trouve.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || trouve.cFileName[0] == L'.') continue;
    wchar_t candidat[MAX_PATH];
    if (!ReplayMenu_Former(candidat, L"%ls\\Sorvik\\Tarn\\%ls\\REPLY_SAVE\\%ls", documents, trouve.cFileName, nom) ||
        GetFileAttributesW(candidat) == INVALID_FILE_ATTRIBUTES)
      continue;
    // The first subfolder whose REPLY_SAVE holds the host's first file wins, and `ok` ends the
    // loop.
    ok = ReplayMenu_Former(Etat().dossierSauvegarde, L"%ls\\Sorvik\\Tarn\\%ls\\REPLY_SAVE", documents, trouve.cFileName);
  } while (!ok && FindNextFileW(recherche, &trouve));
  FindClose(recherche);
  // Left empty on failure so that the next list build searches again.
  if (!ok) Etat().dossierSauvegarde[0] = 0;
  return ok || Introuvable();
}

// UTF-8 to UTF-16 in a player-name field; false when it does not convert (or fit).
bool Utf8(const char* texte, wchar_t (&sortie)[kNomJoueur]) {
  // With -1 the terminator is converted too, and the call returns 0 when the name does not fit in
  // kNomJoueur characters.
  return texte != nullptr && MultiByteToWideChar(CP_UTF8, 0, texte, -1, sortie, kNomJoueur) != 0;
}

void LireNomLocal(void* amis) {
  const char* persona = vesk::steam::Call<const char*>(amis, vesk::steam::friends::GetPersonaName);
  // An empty local name makes Nommer fall back to "P1", and the next build retries the lookup.
  if (!Utf8(persona, Etat().nomLocal)) Etat().nomLocal[0] = 0;
}

// A recorded player's name: the persona name, "?" when Steam has none, empty without
// Steam.
void NomJoueur(void* amis, uint64_t id, wchar_t (&nom)[kNomJoueur]) {
  // Without Steam the field stays as Preparer zeroed it, which is an empty name.
  if (amis == nullptr) return;
  const char* persona = vesk::steam::Call<const char*>(amis, vesk::steam::friends::GetFriendPersonaName, id);
  if (persona == nullptr || std::strcmp(persona, kPersonaInconnu) == 0 || !Utf8(persona, nom)) ReplayMenu_Copier(nom, L"?");
}

// The recorded name when there is one, otherwise the id as text from ReplayMenu_TexteId.
void NomPersonnage(uint8_t id, wchar_t (&nom)[kNomPersonnage]) {
  if (const wchar_t* table = ReplayMenu_NomPersonnage(id)) {
    ReplayMenu_Copier(nom, table);
    return;
  }
  wchar_t texteId[4];
  ReplayMenu_TexteId(id, texteId);
  ReplayMenu_Copier(nom, texteId);
}

// One character read through Hote_Lire. An unreadable address yields 0, which the callers' loops
// take as the end of the text.
wchar_t CaractereHote(const wchar_t* texte, size_t i) {
  wchar_t c = 0;
  return Hote_Lire(reinterpret_cast<uintptr_t>(texte + i), &c, sizeof c) ? c : 0;
}

// The host's own stage name, when it is readable and not all blanks.
bool NomNiveauHote(uint8_t id, wchar_t (&nom)[kNomNiveau]) {
  using NomFn = const wchar_t*(VESK_CDECL*)(uint32_t);
  // Leading blanks are only skipped for the check. For example, "   " followed by 0 stops at i=3
  // on a 0 and is refused. The copy starts at index 0 and keeps the blanks.
  const wchar_t* texte = vesk::HostFunction<NomFn>(Etat().base + GameStageName)(id);
  if (texte == nullptr || IsBadReadPtr(texte, sizeof(wchar_t))) return false;
  size_t i = 0;
  while (i < kNomNiveauExamine && CaractereHote(texte, i) == L' ') ++i;
  if (i == kNomNiveauExamine || CaractereHote(texte, i) == 0) return false;
  size_t n = 0;
  for (; n + 1 < kNomNiveau; ++n) {
    nom[n] = CaractereHote(texte, n);
    if (nom[n] == 0) return true;
  }
  // Names longer than kNomNiveau-1 characters are cut and terminated here.
  nom[n] = 0;
  return true;
}

// Falls back in order: the recorded name, the host's own name, then the id, so id 10 gives "Stage
// 0x0a".
void NomNiveau(uint8_t id, wchar_t (&nom)[kNomNiveau]) {
  if (const wchar_t* table = ReplayMenu_NomNiveau(id)) {
    ReplayMenu_Copier(nom, table);
    return;
  }
  if (NomNiveauHote(id, nom)) return;
  ReplayMenu_Former(nom, L"Stage 0x%02x", static_cast<unsigned>(id));
}

size_t LireFichierHote(const wchar_t* chemin) {
  // The share flags let the file be opened while the host still has it open.
  HANDLE fichier = CreateFileW(chemin, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return 0;
  size_t total = 0;
  // Reads until the buffer is full or ReadFile returns nothing. Longer files are cut at
  // kFichierReplayMax, and 0 means the file was not opened or was empty.
  while (total < sizeof g_fichier) {
    DWORD lus = 0;
    if (!ReadFile(fichier, g_fichier + total, static_cast<DWORD>(sizeof g_fichier - total), &lus, nullptr) || lus == 0)
      break;
    total += lus;
  }
  CloseHandle(fichier);
  return total;
}

bool LireReplay(const uint8_t* nomHote, ReplayEntry* entree, HeureReplay* utc) {
  wchar_t nom[kNomHoteOctets];
  wchar_t chemin[MAX_PATH];
  if (!ReplayMenu_NomLarge(nomHote, nom) || !ReplayMenu_Former(chemin, L"%ls\\%ls", Etat().dossierSauvegarde, nom)) return false;
  const size_t taille = LireFichierHote(chemin);
  return taille != 0 && ReplayMenu_LireFichier(nomHote, g_fichier, taille, entree, utc);
}

// HeureReplay has SYSTEMTIME's layout, as the assert checks. UTC is turned into local time with
// the current time zone, and the UTC value is kept if that conversion fails.
void Dater(const HeureReplay& utc, ReplayEntry* entree) {
  static_assert(sizeof(SYSTEMTIME) == sizeof(HeureReplay));
  SYSTEMTIME universel;
  SYSTEMTIME locale;
  std::memcpy(&universel, &utc, sizeof universel);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &universel, &locale)) locale = universel;
  std::memcpy(&entree->localTime, &locale, sizeof locale);
  ReplayMenu_TexteDate(entree->localTime, entree->dateText);
}

// An id of 0 means no Steam id was recorded. Player 1 then takes the local name or "P1", and
// player 2 takes "P2" from mode code kCodeClasse up, otherwise "CPU".
void Nommer(void* amis, int code, ReplayEntry* entree) {
  if (entree->player1Id != 0) {
    NomJoueur(amis, entree->player1Id, entree->name1);
  } else {
    ReplayMenu_Copier(entree->name1, Etat().nomLocal[0] != 0 ? Etat().nomLocal : L"P1");
  }
  if (entree->player2Id != 0) {
    NomJoueur(amis, entree->player2Id, entree->name2);
  } else {
    ReplayMenu_Copier(entree->name2, code >= kCodeClasse ? L"P2" : L"CPU");
  }
}

// Staging entry i from row i of the host's list.
void Preparer(uint32_t i, uintptr_t menu, uint32_t n, void* amis) {
  ReplayEntry& entree = Etat().preparation.entrees[i];
  // The entry is zeroed and numbered before any check. A bad row or an unreadable file therefore
  // still publishes an entry with only its ordinal.
  std::memset(&entree, 0, sizeof entree);
  entree.ordinal = i + 1;
  // Row i's host file index sits at menu + kLignesMenu + i*kTailleLigne; for example, i=2 is read
  // two rows past the first.
  const uint32_t index = ReplayMenu_LireU32(menu + kLignesMenu + kTailleLigne * i);
  if (index >= n) return;
  uint8_t nom[kNomHoteOctets];
  ReplayMenu_NomHote(index, nom);
  HeureReplay utc{};
  if (!LireReplay(nom, &entree, &utc)) {
    Journal(kModuleReplay, "replay_illisible", static_cast<long>(i + 1), 0, 0);
    return;
  }
  NomPersonnage(entree.char1, entree.char1Name);
  NomPersonnage(entree.char2, entree.char2Name);
  NomNiveau(entree.stage, entree.stageName);
  Nommer(amis, ReplayMenu_CodeMode(nom), &entree);
  Dater(utc, &entree);
  // The entry counts as archived when ReplayMenu_Enregistrement finds the name, that is, when it
  // returns a value of 0 or more.
  entree.archived = ReplayMenu_Enregistrement(reinterpret_cast<const char*>(nom)) >= 0 ? 1 : 0;
  ReplayMenu_DemanderVisage(entree.char1);
  ReplayMenu_DemanderVisage(entree.char2);
}

void Publier(uint32_t n) {
  EtatReplayMenu& e = Etat();
  // Copying, counting, filtering and the version bump happen under one lock, so readers never see
  // a count that does not match the entries.
  EnterCriticalSection(&e.section);
  std::memcpy(e.liste.entrees, e.preparation.entrees, n * sizeof(ReplayEntry));
  InterlockedExchange(&e.liste.nombre, static_cast<LONG>(n));
  ReplayMenu_Filtrer();
  ReplayMenu_NouvelleVersion();
  LeaveCriticalSection(&e.section);
}

void Vider() {
  EtatReplayMenu& e = Etat();
  EnterCriticalSection(&e.section);
  InterlockedExchange(&e.liste.nombre, 0);
  InterlockedExchange(&e.filtree.nombre, 0);
  ReplayMenu_NouvelleVersion();
  LeaveCriticalSection(&e.section);
}

// ---- Filters ----

bool FiltreJoueur() { return Etat().filtreJoueur[0] != 0; }

// A character filter keeps valid entries with that character on either side. A player filter keeps
// valid entries with that exact name on either side. The archive view keeps only archived entries.
bool Garder(const ReplayEntry& entree) {
  const EtatReplayMenu& e = Etat();
  if (e.filtrePersonnage != kTousLesPersonnages) {
    if (entree.valid == 0 || (entree.char1 != e.filtrePersonnage && entree.char2 != e.filtrePersonnage)) return false;
  } else if (FiltreJoueur() && entree.valid == 0) {
    return false;
  }
  if (FiltreJoueur() && std::wcscmp(entree.name1, e.filtreJoueur) != 0 &&
      std::wcscmp(entree.name2, e.filtreJoueur) != 0)
    return false;
  return e.vueArchive == 0 || entree.archived != 0;
}

}  // namespace

void ReplayMenu_Filtrer() {
  EtatReplayMenu& e = Etat();
  const LONG nombre = e.liste.nombre;
  // The count is clamped to 0..kReplaysMax before indexing.
  const uint32_t n = nombre < 0 ? 0 : (static_cast<uint32_t>(nombre) < kReplaysMax ? nombre : kReplaysMax);
  uint32_t gardes = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (Garder(e.liste.entrees[i])) e.filtree.indices[gardes++] = i;
  }
  const bool filtre = e.filtrePersonnage != kTousLesPersonnages || FiltreJoueur();
  const bool sortie = e.personnageArchive != kTousLesPersonnages || e.adversaireArchive[0] != 0;
  // The fallback applies only when a filter is set and no archive character or opponent is active.
  // The filters are then dropped and indices 0..n-1 are shown.
  if (gardes == 0 && filtre && !sortie) {
    // The filters found nothing in this list: the whole list shows.
    e.filtrePersonnage = kTousLesPersonnages;
    e.filtreJoueur[0] = 0;
    for (; gardes < n; ++gardes) e.filtree.indices[gardes] = gardes;
  }
  InterlockedExchange(&e.filtree.nombre, static_cast<LONG>(gardes));
}

void ReplayMenu_ConstruireListe(uintptr_t menu) {
  EtatReplayMenu& e = Etat();
  const DWORD debut = GetTickCount();
  // A negative selection is taken from the host's cursor when its address is known, otherwise 0.
  if (e.selection < 0) e.selection = e.curseurHote != 0 ? static_cast<int32_t>(ReplayMenu_LireU32(e.curseurHote)) : 0;
  const uint32_t n = ReplayMenu_LireU32(e.base + GameReplayFiles);
  Journal(kModuleReplay, "liste", static_cast<long>(n), 0, 0);
  // Too many files leaves the published list untouched, while zero files clears it.
  if (n > kReplaysMax) return;
  if (n == 0) {
    Vider();
    return;
  }
  // The folder is searched only until it is found; after that it is reused.
  if (e.dossierSauvegarde[0] == 0 && !TrouverDossier()) return;
  void* amis = vesk::steam::Friends();
  if (amis != nullptr && e.nomLocal[0] == 0) LireNomLocal(amis);
  for (uint32_t i = 0; i < n; ++i) Preparer(i, menu, n, amis);
  Publier(n);
  Journal(kModuleReplay, "liste_prete", static_cast<long>(n), static_cast<long>(GetTickCount() - debut), 0);
}

#ifdef VESK_TEST_SEAMS
// Also forgets the save folder found before, so the next build searches the new folder.
void ReplayMenu_DocumentsPourTest(const wchar_t* dossier) {
  ReplayMenu_Copier(g_documentsTest, dossier != nullptr ? dossier : L"");
  Etat().dossierSauvegarde[0] = 0;
}
#endif
