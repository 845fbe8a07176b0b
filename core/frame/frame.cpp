/*
 * Entry point and shared services of the plug-in. DllMain sets up the log lock and file paths,
 * opens the log when Log is set, and builds a starter plan from the ini switches. It calls each
 * exported starter by name, then starts the device finder and, only if some module registered a
 * tick, the tick installer. Modules call back through the exported settings, log, pointer swap,
 * D3D9 table and tick or device registration. The critical section serialises log writes and
 * guards the callback list and the device; the tick list is filled by atomic increments and read
 * each frame by Tic_Crochet.
 */
#include "core/frame/frame.h"

#include <d3d9.h>

#include <cstdio>
#include <cstring>

#include "common/graphics/direct3d_creation.h"
#include "common/host/host_address.h"
#include "common/host/host_check.h"
#include "common/host/host_game.h"
#include "common/test_seams.h"

namespace {

constexpr char kModule[] = "VeskTools";
constexpr char kVersion[] = "debut 1.6.2";

// Device finder: looks 100 ms apart, about three minutes in all.
constexpr DWORD kPasRecherche = 100;
constexpr int kRecherchesMax = 1800;
// Host-build check: compares 100 ms apart, about a minute in all.
constexpr DWORD kPasVersion = 100;
constexpr int kComparaisonsMax = 600;
// Attempts per Crochet_Pointeur call, 1 ms apart.
constexpr int kEssaisCrochet = 10;
// Passed to Direct3DCreate9 as its SDK version.
constexpr UINT kVersionD3D = 32;
// Present's slot in the device's method table; DeviceAccepte checks that the table can be read
// that far.
constexpr size_t kSlotPresent = 17;

// States of the one-time D3D9 table creation, moved by atomic operations in D3D9_Methodes.
enum EtatTable : LONG { kNonCommencee = 0, kEnCours = 1, kFaite = 2 };

HMODULE g_module = nullptr;
char g_cheminIni[MAX_PATH] = {};
char g_cheminJournal[MAX_PATH] = {};

FILE* g_journal = nullptr;
long g_octetsJournal = 0;
DWORD g_debut = 0;
CRITICAL_SECTION g_sectionJournal;  // also guards the device callbacks and the device

FonctionTic g_tics[kTicsMax] = {};
// Counts every AjouterTic call, even past kTicsMax, so readers clamp it.
volatile LONG g_nombreTics = 0;

RappelDevice g_rappels[kRappelsDeviceMax] = {};
long g_nombreRappels = 0;
void* g_device = nullptr;

volatile LONG g_etatTable = kNonCommencee;
void* g_tableD3D9 = nullptr;

SRWLOCK g_verrouCrochet = SRWLOCK_INIT;

// The tick slot's value before the hook, called first each frame; 0 means there is none.
uint32_t g_continuationTic = 0;

// One row of the [VeskTools] switch table; rows run in table order.
struct Interrupteur {
  const char* cle;
  int defaut;
  const char* demarreur;
};

// Started before the two fix starters and Fiche_Correctifs; kApresCorrectifs is started after
// them.
constexpr Interrupteur kAvantCorrectifs[] = {
    {"Skip", 1, "Skip_Demarrer"},
    {"Ultrawide", 1, "Ultrawide_Demarrer"},
    {"Borderless", 1, "Borderless_Demarrer"},
    {"Lobby", 1, "Lobby_Demarrer"},
    {"JoinFix", 1, "JoinFix_Demarrer"},
    {"Rematch", 1, "Rematch_Demarrer"},
    {"WiFiWired", 1, "WiFiWired_Demarrer"},
    {"HighFps", 0, "HighFps_Demarrer"},
    {"ReplayMenu", 1, "ReplayMenu_Demarrer"},
    {"LobbyChat", 1, "LobbyChat_Demarrer"},
    {"StageSlots", 1, "StageSlots_Demarrer"},
    {"IntroOutroSkip", 1, "IntroOutroSkip_Demarrer"},
    {"LobbyName", 1, "LobbyName_Demarrer"},
};

constexpr Interrupteur kApresCorrectifs[] = {
    {"ArcadeConsole", 1, "ArcadeConsole_Demarrer"},
    {"ConnFilter", 1, "ConnFilter_Demarrer"},
    {"ModOptions", 0, "ModOptions_Demarrer"},
    {"Gamepad", 1, "Gamepad_Demarrer"},
};

// Starters that run whatever the switches say.
constexpr const char* kToujours[] = {"ZirizadOredo_Demarrer", "Fiche_Demarrer"};

// The unsigned subtraction stays correct when the tick count wraps.
DWORD Ecoule() { return GetTickCount() - g_debut; }

void AjouterLigne(std::vector<Demarrage>& plan, const Interrupteur& ligne,
                  const std::function<int(const char*, int)>& interrupteur) {
  if (interrupteur(ligne.cle, ligne.defaut) != 0) plan.push_back({ligne.demarreur, false, 0});
}

// Modules are starters exported by this plug-in; a module not built into it has no
// export, and its switch has nothing to start.
void Demarrer(const Demarrage& demarrage) {
  // A name the plug-in does not export is skipped without a log line.
  FARPROC adresse = GetProcAddress(g_module, demarrage.demarreur);
  if (!adresse) return;
  if (demarrage.avecArgument) {
    reinterpret_cast<void (*)(int)>(adresse)(demarrage.argument);
  } else {
    reinterpret_cast<void (*)()>(adresse)();
  }
}

void PreparerChemins() {
  char dossier[MAX_PATH] = {};
  GetModuleFileNameA(g_module, dossier, MAX_PATH);
  // Cuts after the last backslash, so the log and ini sit beside the plug-in file.
  char* barre = std::strrchr(dossier, '\\');
  if (barre) barre[1] = '\0';
  std::snprintf(g_cheminJournal, sizeof g_cheminJournal, "%sVeskTools.log", dossier);
  std::snprintf(g_cheminIni, sizeof g_cheminIni, "%s", dossier);
  // The append is bounded by the space left in the buffer.
  std::strncat(g_cheminIni, "VeskTools.ini", sizeof g_cheminIni - 1 - std::strlen(g_cheminIni));
}

void* PremierPointeur(uintptr_t objet) { return *reinterpret_cast<void* const*>(objet); }

// One look for the host's device; the order of the checks matters, each one makes the
// next read safe.
void* DeviceAccepte(uintptr_t base) {
  uintptr_t emplacement = base + vesk::game::GameRendererPtr;
  if (!Page_Lisible(emplacement)) return nullptr;
  uintptr_t rendu = vesk::HostPointer(vesk::LoadHostU32(emplacement));
  if (rendu == 0) return nullptr;
  if (!Page_Lisible(rendu + vesk::game::kRendererDevice) || !Page_Lisible(rendu + vesk::game::kRendererDirect3D))
    return nullptr;
  uintptr_t direct3d = vesk::HostPointer(vesk::LoadHostU32(rendu + vesk::game::kRendererDirect3D));
  uintptr_t device = vesk::HostPointer(vesk::LoadHostU32(rendu + vesk::game::kRendererDevice));
  if (direct3d == 0 || device == 0) return nullptr;
  if (!Page_Lisible(direct3d, sizeof(void*)) || !Page_Lisible(device, sizeof(void*))) return nullptr;
  void* table = D3D9_Methodes();
  // The device is accepted only if the Direct3D object's method table equals the one from an
  // object this plug-in created, which rejects stray pointers.
  if (table == nullptr || table != PremierPointeur(direct3d)) return nullptr;
  auto methodes = reinterpret_cast<uintptr_t>(PremierPointeur(device));
  if (!Page_Lisible(methodes, sizeof(void*)) || !Page_Lisible(methodes + kSlotPresent * sizeof(void*), sizeof(void*)))
    return nullptr;
  return reinterpret_cast<void*>(device);
}

// Callbacks run on a copy, outside the lock. One added after the copy sees g_device already set
// and is called by D3D9_SurDevice, so each stored callback runs once.
void PublierDevice(void* device) {
  RappelDevice copie[kRappelsDeviceMax] = {};
  EnterCriticalSection(&g_sectionJournal);
  g_device = device;
  long nombre = g_nombreRappels;
  std::memcpy(copie, g_rappels, sizeof copie);
  LeaveCriticalSection(&g_sectionJournal);
  for (long i = 0; i < nombre; ++i) copie[i](device);
  Journal(kModule, "device_du_jeu ms/modules", static_cast<long>(Ecoule()), nombre, 0);
}

// At most 1800 looks; a device that shows up later is never published.
DWORD WINAPI Device_Chercher(LPVOID) {
  auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  for (int essai = 0; essai < kRecherchesMax; ++essai) {
    if (void* device = DeviceAccepte(base)) {
      PublierDevice(device);
      return 0;
    }
    vesk::Attendre(kPasRecherche);
  }
  Journal(kModule, "device_du_jeu_absent", 0, 0, 0);
  return 0;
}

// In place of the host's per-frame import: the host's function first, then the ticks.
void Tic_Crochet() {
  if (g_continuationTic != 0) reinterpret_cast<void (*)()>(vesk::HostPointer(g_continuationTic))();
  long nombre = g_nombreTics;
  // AjouterTic can push the count past the array, so only the first kTicsMax entries run.
  long aLancer = nombre < kTicsMax ? nombre : kTicsMax;
  for (long i = 0; i < aLancer; ++i) {
    if (g_tics[i]) g_tics[i]();
  }
}

bool PoserTic(uintptr_t base) {
  auto* emplacement = reinterpret_cast<volatile LONG*>(base + vesk::game::GameTickSlot);
  uint32_t crochet = 0;
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&Tic_Crochet), &crochet)) return false;
  DWORD ancienne = 0;
  // The slot's page is made writable only around the exchange, and its old protection is restored
  // afterwards.
  if (!VirtualProtect(const_cast<LONG*>(emplacement), sizeof(uint32_t), PAGE_READWRITE, &ancienne)) return false;
  // The continuation is the value the atomic exchange replaced, kept before the slot
  // leads here: another plug-in that changes the slot meanwhile makes it go round again.
  for (LONG actuelle = *emplacement;;) {
    g_continuationTic = static_cast<uint32_t>(actuelle);
    const LONG remplacee = InterlockedCompareExchange(emplacement, static_cast<LONG>(crochet), actuelle);
    if (remplacee == actuelle) break;
    actuelle = remplacee;
  }
  VirtualProtect(const_cast<LONG*>(emplacement), sizeof(uint32_t), ancienne, &ancienne);
  return true;
}

DWORD WINAPI Tic_Poser(LPVOID) {
  auto base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  // About a minute of checks, 100 ms apart, before it gives up with a version refusal.
  for (int essai = 0; !vesk::HostVersionProbeMatches(base); ++essai) {
    if (essai + 1 >= kComparaisonsMax) {
      Journal(kModule, "refus_version_game_exe", 0, 0, 0);
      return 0;
    }
    vesk::Attendre(kPasVersion);
  }
  bool pose = PoserTic(base);
  Journal(kModule, "tic", pose ? 1 : 0, g_nombreTics, 0);
  return 0;
}

void LancerFil(LPTHREAD_START_ROUTINE fonction) {
  HANDLE fil = CreateThread(nullptr, 0, fonction, nullptr, 0, nullptr);
  if (fil) CloseHandle(fil);
}

}  // namespace

// Fiche_Correctifs is always planned, with 1 only when both fixes are on. With AoTFix 1 and
// ConsoleRestart 0, the plan holds AoTFix_Demarrer, then Fiche_Correctifs with 0.
std::vector<Demarrage> PlanDesDemarreurs(const std::function<int(const char* cle, int defaut)>& interrupteur) {
  std::vector<Demarrage> plan;
  for (const auto& ligne : kAvantCorrectifs) AjouterLigne(plan, ligne, interrupteur);
  bool aotFix = interrupteur("AoTFix", 1) != 0;
  bool consoleRestart = interrupteur("ConsoleRestart", 1) != 0;
  if (aotFix) plan.push_back({"AoTFix_Demarrer", false, 0});
  if (consoleRestart) plan.push_back({"ConsoleRestart_Demarrer", false, 0});
  plan.push_back({"Fiche_Correctifs", true, aotFix && consoleRestart ? 1 : 0});
  for (const auto& ligne : kApresCorrectifs) AjouterLigne(plan, ligne, interrupteur);
  for (const char* demarreur : kToujours) plan.push_back({demarreur, false, 0});
  return plan;
}

// Fails on null, on uncommitted or no-access or guard pages, and when the range runs past the end
// of the region that holds its start.
bool Page_Lisible(uintptr_t adresse, size_t taille) {
  if (adresse == 0) return false;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(adresse), &info, sizeof info) == 0) return false;
  if (info.State != MEM_COMMIT) return false;
  if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
  return adresse + taille <= reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
}

// A log already open is closed first, and the byte budget starts again from zero.
bool Journal_Ouvrir(const char* chemin) {
  if (g_journal) std::fclose(g_journal);
  g_octetsJournal = 0;
  g_journal = std::fopen(chemin, "w");
  return g_journal != nullptr;
}

VESK_EXPORT const char* CheminIni() { return g_cheminIni; }

VESK_EXPORT unsigned Reglage(const char* section, const char* cle, int defaut) {
  // GetPrivateProfileIntA returns the default when the key or the file is absent.
  return GetPrivateProfileIntA(section, cle, defaut, g_cheminIni);
}

VESK_EXPORT void Journal(const char* module, const char* evenement, long a, long b, long c) {
  // Tested before the lock: the line that crosses the budget is still written whole.
  if (!g_journal || g_octetsJournal > kBudgetJournal) return;
  EnterCriticalSection(&g_sectionJournal);
  int longueur = std::fprintf(g_journal, "t=%lu %s %s %ld %ld %ld\n", static_cast<unsigned long>(Ecoule()), module,
                              evenement, a, b, c);
  if (longueur > 0) g_octetsJournal += longueur;
  // Each line is flushed at once, so the log survives a crash of the host.
  std::fflush(g_journal);
  LeaveCriticalSection(&g_sectionJournal);
}

// Returns 1 when the slot already holds the new value, with ancienne left untouched, or when the
// write succeeds. Otherwise it retries up to 10 times, and returns 0 at once if the protection
// change fails. The lock keeps callers from interleaving.
VESK_EXPORT int Crochet_Pointeur(uint32_t* emplacement, uint32_t nouvelle, uint32_t* ancienne) {
  AcquireSRWLockExclusive(&g_verrouCrochet);
  int resultat = 0;
  HANDLE processus = GetCurrentProcess();
  for (int essai = 0; essai < kEssaisCrochet && resultat == 0; ++essai) {
    DWORD protection = 0;
    if (!VirtualProtect(emplacement, sizeof(uint32_t), PAGE_READWRITE, &protection)) break;
    uint32_t actuelle = 0;
    SIZE_T lus = 0;
    bool lu = ReadProcessMemory(processus, emplacement, &actuelle, sizeof actuelle, &lus) && lus == sizeof actuelle;
    if (lu && actuelle == nouvelle) {
      resultat = 1;
    } else if (lu) {
      if (ancienne) *ancienne = actuelle;
      SIZE_T ecrits = 0;
      resultat = WriteProcessMemory(processus, emplacement, &nouvelle, sizeof nouvelle, &ecrits) &&
                 ecrits == sizeof nouvelle;
    }
    VirtualProtect(emplacement, sizeof(uint32_t), protection, &protection);
    if (resultat == 0) Sleep(1);
  }
  ReleaseSRWLockExclusive(&g_verrouCrochet);
  return resultat;
}

VESK_EXPORT void* D3D9_Methodes() {
  // Only the first caller creates the object; every other caller spins until the state reaches
  // kFaite, then shares the result, which is null if creation failed.
  if (InterlockedCompareExchange(&g_etatTable, kEnCours, kNonCommencee) == kNonCommencee) {
    const vesk::Direct3DCreation creation;
    DWORD appel = GetTickCount();
    IDirect3D9* objet = Direct3DCreate9(kVersionD3D);
    if (objet) {
      // An object's first pointer is its method table, kept after the object is released.
      g_tableD3D9 = PremierPointeur(reinterpret_cast<uintptr_t>(objet));
      objet->Release();
    }
    Journal(kModule, "d3d9 table/ms_depuis_debut/ms_appel", g_tableD3D9 ? 1 : 0, static_cast<long>(appel - g_debut),
            static_cast<long>(GetTickCount() - appel));
    InterlockedExchange(&g_etatTable, kFaite);
  }
  while (g_etatTable != kFaite) Sleep(1);
  return g_tableD3D9;
}

VESK_EXPORT void D3D9_SurDevice(RappelDevice rappel) {
  EnterCriticalSection(&g_sectionJournal);
  // A callback past the limit is not stored, but it still runs here if the device is already
  // known.
  if (g_nombreRappels < kRappelsDeviceMax) g_rappels[g_nombreRappels++] = rappel;
  void* device = g_device;
  LeaveCriticalSection(&g_sectionJournal);
  if (device) rappel(device);
}

VESK_EXPORT void AjouterTic(FonctionTic tic) {
  long n = InterlockedIncrement(&g_nombreTics) - 1;
  // With n = 12 the count becomes 13 and nothing is stored.
  if (n + 1 <= kTicsMax) g_tics[n] = tic;
}

void Frame_Preparer() {
  InitializeCriticalSection(&g_sectionJournal);
  g_debut = GetTickCount();
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD raison, LPVOID) {
  // Only process attach does work; DisableThreadLibraryCalls then stops thread notifications.
  if (raison != DLL_PROCESS_ATTACH) return TRUE;
  g_module = module;
  DisableThreadLibraryCalls(module);
  Frame_Preparer();
  PreparerChemins();
  // Until the log is opened, Journal returns early because g_journal is null.
  if (Reglage(kModule, "Log", 0) != 0) Journal_Ouvrir(g_cheminJournal);
  Journal(kModule, kVersion, 0, 0, 0);
  for (const auto& demarrage : PlanDesDemarreurs([](const char* cle, int defaut) {
         return static_cast<int>(Reglage(kModule, cle, defaut));
       })) {
    Demarrer(demarrage);
  }
  LancerFil(Device_Chercher);
  // Starters run synchronously above, so every tick they registered is already counted here.
  if (g_nombreTics != 0) LancerFil(Tic_Poser);
  return TRUE;
}
