/*
 * Keeps the host from seeing keyboard input while the chat holds it, by replacing GetDeviceState
 * and GetDeviceData in the method tables of DirectInput's keyboard devices.
 * LobbyChat_PoserDirectInput creates a system-keyboard device for each interface flavour, patches
 * slots 9 and 10 of its table and keeps the previous entries in g_a or g_w. Each replacement picks
 * its set by comparing the device's table with g_w's, calls the kept method, and then blanks the
 * result when LobbyChat_Retenu() is true and the device is a keyboard. Whether a device is a
 * keyboard is asked once through the kept slot 3 and cached under an SRW lock.
 */
#include "core/lobby/chat/lobby_chat_clavier.h"

#include <atomic>
#include <cstring>

#include "common/graphics/device_slot_hooks.h"
#include "core/frame/garde_erreur.h"
#include "core/lobby/chat/lobby_chat.h"

namespace {

constexpr char kModuleDirectInput[] = "dinput8.dll";
constexpr char kCreer[] = "DirectInput8Create";
// Slot 3 is GetCapabilities, slot 9 GetDeviceState and slot 10 GetDeviceData in the
// IDirectInputDevice8 method order.
constexpr size_t kSlotCapacites = 3;
constexpr size_t kSlotEtat = 9;
constexpr size_t kSlotDonnees = 10;
// The size of DIDEVCAPS, eleven DWORD fields; the kept GetCapabilities checks it in dwSize.
constexpr DWORD kTailleCapacites = 44;
// The device type sits in the low byte of dwDevType; the higher bits hold the subtype.
constexpr DWORD kTypeMasque = 0xFF;
// Devices past the sixteenth are never cached, so EstClavier asks GetCapabilities again on each of
// their calls.
constexpr int kAppareilsMax = 16;

// DirectInput's interface and device identifiers, named here so that the plug-in needs
// no import library for three constants.
constexpr GUID kDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
constexpr GUID kDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
constexpr GUID kClavierSysteme = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

using CreerFn = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, void**, IUnknown*);
using CapacitesFn = HRESULT(STDMETHODCALLTYPE*)(void*, DIDEVCAPS*);
using EtatFn = HRESULT(STDMETHODCALLTYPE*)(void*, DWORD, void*);
using DonneesFn = HRESULT(STDMETHODCALLTYPE*)(void*, DWORD, DIDEVICEOBJECTDATA*, DWORD*, DWORD);

// The kept methods of one keyboard class (the A or the W interface's).
struct JeuMethodes {
  std::atomic<uintptr_t> table{0};
  std::atomic<uintptr_t> capacites{0};
  std::atomic<uintptr_t> etat{0};
  std::atomic<uintptr_t> donnees{0};
};
JeuMethodes g_a;
JeuMethodes g_w;

// Whether each of the first 16 devices seen is a keyboard.
struct Appareil {
  uintptr_t device;
  bool clavier;
};
SRWLOCK g_verrouAppareils = SRWLOCK_INIT;
Appareil g_appareils[kAppareilsMax];
int g_nombreAppareils = 0;

// Any table other than W's maps to the A set, so before any patch both sets are all zero and the
// replacements see a null kept method.
const JeuMethodes& Jeu(const void* device) {
  return vesk::MethodTableOf(device) == g_w.table.load() ? g_w : g_a;
}

// Calls the kept GetCapabilities, never a replaced one; false when nothing is kept yet or the call
// fails.
bool Demander(void* device) {
  DIDEVCAPS capacites{};
  capacites.dwSize = kTailleCapacites;
  const auto lire = reinterpret_cast<CapacitesFn>(Jeu(device).capacites.load());
  return lire != nullptr && SUCCEEDED(lire(device, &capacites)) &&
         (capacites.dwDevType & kTypeMasque) == DI8DEVTYPE_KEYBOARD;
}

// Looks the device up under the shared lock, asks outside any lock, then adds the answer under the
// exclusive lock only if no other thread added the same device in between and a place is free.
bool EstClavier(void* device) {
  const auto cle = reinterpret_cast<uintptr_t>(device);
  AcquireSRWLockShared(&g_verrouAppareils);
  for (int i = 0; i < g_nombreAppareils; ++i) {
    if (g_appareils[i].device != cle) continue;
    const bool clavier = g_appareils[i].clavier;
    ReleaseSRWLockShared(&g_verrouAppareils);
    return clavier;
  }
  ReleaseSRWLockShared(&g_verrouAppareils);
  const bool clavier = Demander(device);
  AcquireSRWLockExclusive(&g_verrouAppareils);
  bool connu = false;
  for (int i = 0; i < g_nombreAppareils; ++i) connu = connu || g_appareils[i].device == cle;
  if (!connu && g_nombreAppareils < kAppareilsMax) g_appareils[g_nombreAppareils++] = {cle, clavier};
  ReleaseSRWLockExclusive(&g_verrouAppareils);
  return clavier;
}

// Returns false when slot 9 already holds this module's function, so the kept pointers stay the
// host's originals and a second call can never make the replacement call itself.
bool Remplacer(void* device, JeuMethodes& jeu) {
  auto* table = reinterpret_cast<uintptr_t*>(vesk::MethodTableOf(device));
  if (__atomic_load_n(&table[kSlotEtat], __ATOMIC_ACQUIRE) == reinterpret_cast<uintptr_t>(&LobbyChat_EtatClavier))
    return false;
  DWORD ancienne = 0;
  // Only slots 9 and 10 are written, so only those two entries are unprotected; slot 3 is just
  // read.
  if (!VirtualProtect(&table[kSlotEtat], 2 * sizeof *table, PAGE_EXECUTE_READWRITE, &ancienne)) return false;
  jeu.capacites.store(table[kSlotCapacites]);
  jeu.etat.store(table[kSlotEtat]);
  jeu.donnees.store(table[kSlotDonnees]);
  // The table is stored after the three kept methods, so a device that Jeu maps to this set finds
  // them already filled.
  jeu.table.store(reinterpret_cast<uintptr_t>(table));
  __atomic_store_n(&table[kSlotEtat], reinterpret_cast<uintptr_t>(&LobbyChat_EtatClavier), __ATOMIC_RELEASE);
  __atomic_store_n(&table[kSlotDonnees], reinterpret_cast<uintptr_t>(&LobbyChat_DonneesClavier), __ATOMIC_RELEASE);
  VirtualProtect(&table[kSlotEtat], 2 * sizeof *table, ancienne, &ancienne);
  return true;
}

// Creates a DirectInput object with the host's module as instance, opens the system keyboard,
// patches its table and releases both objects; the patched table stays in effect for the class.
bool PoserPour(CreerFn creer, uintptr_t base, REFIID iid, JeuMethodes& jeu) {
  void* objet = nullptr;
  if (FAILED(creer(reinterpret_cast<HINSTANCE>(base), DIRECTINPUT_VERSION, iid, &objet, nullptr)) || objet == nullptr)
    return false;
  // The A and W interfaces share CreateDevice's place and arguments.
  auto* directInput = static_cast<IDirectInput8W*>(objet);
  IDirectInputDevice8W* device = nullptr;
  bool change = false;
  if (SUCCEEDED(directInput->CreateDevice(kClavierSysteme, &device, nullptr)) && device != nullptr) {
    change = Remplacer(device, jeu);
    device->Release();
  }
  directInput->Release();
  return change;
}

}  // namespace

long LobbyChat_PoserDirectInput(uintptr_t base) {
  HMODULE module = GetModuleHandleA(kModuleDirectInput);
  const auto creer = module != nullptr ? reinterpret_cast<CreerFn>(GetProcAddress(module, kCreer)) : nullptr;
  if (creer == nullptr) return 0;
  // A is done first; if W shares the same table, its call finds slot 9 already replaced, returns
  // false and the total stays 1.
  long changees = PoserPour(creer, base, kDirectInput8A, g_a) ? 1 : 0;
  if (PoserPour(creer, base, kDirectInput8W, g_w)) ++changees;
  return changees;
}

HRESULT STDMETHODCALLTYPE LobbyChat_EtatClavier(IDirectInputDevice8W* device, DWORD taille, void* donnees) {
  const auto suite = reinterpret_cast<EtatFn>(Jeu(device).etat.load());
  if (suite == nullptr) return DIERR_NOTINITIALIZED;
  const HRESULT resultat = suite(device, taille, donnees);
  const GardeErreur garde;
  if (SUCCEEDED(resultat) && donnees != nullptr && LobbyChat_Retenu() && EstClavier(device))
    std::memset(donnees, 0, taille);
  return resultat;
}

HRESULT STDMETHODCALLTYPE LobbyChat_DonneesClavier(IDirectInputDevice8W* device, DWORD tailleObjet,
                                                   DIDEVICEOBJECTDATA* objets, DWORD* nombre, DWORD drapeaux) {
  const auto suite = reinterpret_cast<DonneesFn>(Jeu(device).donnees.load());
  if (suite == nullptr) return DIERR_NOTINITIALIZED;
  const HRESULT resultat = suite(device, tailleObjet, objets, nombre, drapeaux);
  const GardeErreur garde;
  // The kept call has already taken the events from DirectInput's buffer, so a count of 0 drops
  // them rather than deferring them.
  if (SUCCEEDED(resultat) && nombre != nullptr && LobbyChat_Retenu() && EstClavier(device)) *nombre = 0;
  return resultat;
}
