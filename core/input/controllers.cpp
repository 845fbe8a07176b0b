/*
 * Picks the read routine each host controller record points at, and swaps it in by
 * compare-exchange so another module's change is kept. Manettes_Preparer fills the shared
 * g_manettes. The worker then redirects the host's device-search callback (only with ignored
 * devices), chains the open call to Gamepad_Ouverture, and configures controllers already listed.
 * Gamepad_Configurer asks Manettes_Router for a JoyKind and maps it to an address. The replacement
 * read routines call the host's Sony or Xbox routine and adjust the button bytes, keeping the
 * thread's last error.
 */
#include "core/input/controllers.h"

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include <atomic>
#include <utility>

#include "common/code/call_chain.h"
#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"

#include "core/frame/lieux_hote.h"

using vesk::controls::DeviceId;
using vesk::controls::GamepadLayout;
using vesk::controls::GamepadSettings;
using vesk::controls::kLayoutButtons;

namespace {

constexpr char kModule[] = "Gamepad";

// Host code and data (offsets from the host's image base).
constexpr uint32_t GameJoyEnumCallback = 0x8391B0;
// Bytes required at GameJoyEnumCallback before the search hook is placed; any difference refuses
// it.
constexpr uint8_t kEnumCallbackBytes[] = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};
// push imm32: the EnumDevices callback handed to DirectInput.
constexpr uint32_t GameJoyEnumPush = 0x8392A8;
// The push site's first byte must be this opcode; the four bytes after it are the callback address
// that gets rewritten.
constexpr uint8_t kOpPushImm32 = 0x68;
constexpr uint32_t GameJoyOpenCall = 0x8393A8;
constexpr uint32_t GameJoyList = 0x208C3FC;

// The XInput user is looked for again at most this often while none is chosen.
constexpr DWORD kXInputSearchMs = 2000;
constexpr int kNoUser = -1;

constexpr DWORD kNoticeDelayMs = 4000;
constexpr UINT kNoticeStyle = MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST;
constexpr char kNoticeTitle[] = "Tarn - Controller";
constexpr char kNoticeText[] =
    "Steam Input is on for TARNHOLD Velo.\n\nYour controller works, but Steam turns it into a virtual Xbox "
    "controller and hides the real one from the game. For direct support of PlayStation and Xbox controllers and "
    "arcade sticks, turn Steam Input off for this game:\n\nSteam > Library > right-click TARNHOLD Velo > "
    "Properties > Controller > Disable Steam Input\n\nThen restart the game.\n\nShow this message again next time?";

using HostRead = uint32_t(VESK_CDECL*)(uintptr_t, uintptr_t);
using HostOpen = uintptr_t(VESK_STDCALL*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                          uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
using EnumCallback = BOOL(VESK_STDCALL*)(const void*, void*);

// Shared by the worker and hooks on host threads: Manettes_Preparer writes the plain fields before
// any hook is placed; fields raced on are atomic.
struct EtatManettes {
  uintptr_t base = 0;
  GamepadSettings reglages;
  std::vector<GamepadLayout> dispositions;
  bool lectureReconnue = false;
  // lireXInput is stored before this leaves kXInputUntried, so a thread seeing kXInputReady also
  // finds the routine.
  std::atomic<int> xinput{kXInputUntried};
  std::atomic<XInputStateRead> lireXInput{nullptr};
  // Used by the trigger reader only, on the host's input thread.
  int utilisateur = kNoUser;
  // A search at tick 0 is stored as 1 (see UtilisateurChoisi) so it still counts as a search.
  DWORD derniereRecherche = 0;  // 0: never
  // Set by exchange, so only the first sighting of kSteamVirtualPad logs and may show the notice.
  std::atomic<bool> padSteamVu{false};
  std::atomic<bool> sautJournalise{false};
  // What the open hook calls on: filled by the chained redirect before the call leads
  // to the hook, read with an atomic load.
  uintptr_t chaineOuverture = 0;
  // What Gamepad_FiltreRecherche forwards to: stored before the push operand points at the filter,
  // so the filter never runs without a target.
  std::atomic<uintptr_t> chaineRecherche{0};
};

EtatManettes g_manettes;

XInputStateRead ChargerXInput() {
  HMODULE xinput = LoadLibraryA("xinput1_4.dll");
  if (xinput == nullptr) xinput = LoadLibraryA("xinput9_1_0.dll");
  return xinput ? reinterpret_cast<XInputStateRead>(GetProcAddress(xinput, "XInputGetState")) : nullptr;
}

DWORD Horloge() { return GetTickCount(); }

uintptr_t Hote(uint32_t offset) { return g_manettes.base + offset; }

// The host's three routines by image offset, this module's two by function address, 0 for kOther;
// used both to recognise a record's routine and to pick its new one.
uintptr_t AdresseLecture(JoyRead lecture) {
  switch (lecture) {
    case JoyRead::kGeneric:
      return Hote(GameJoyReadGeneric);
    case JoyRead::kSony:
      return Hote(GameJoyReadSony);
    case JoyRead::kXbox:
      return Hote(GameJoyReadXbox);
    case JoyRead::kLayout:
      return reinterpret_cast<uintptr_t>(&Gamepad_LectureLibre);
    case JoyRead::kTriggers:
      return reinterpret_cast<uintptr_t>(&Gamepad_LectureGachettes);
    case JoyRead::kOther:
      break;
  }
  return 0;
}

// Anything matching none of the five addresses is kOther, which Manettes_Router leaves unchanged.
JoyRead LectureDe(uintptr_t routine) {
  for (JoyRead lecture : {JoyRead::kGeneric, JoyRead::kSony, JoyRead::kXbox, JoyRead::kLayout, JoyRead::kTriggers}) {
    if (AdresseLecture(lecture) == routine) return lecture;
  }
  return JoyRead::kOther;
}

const GamepadLayout* DispositionDe(DeviceId id) {
  for (const GamepadLayout& disposition : g_manettes.dispositions) {
    if (disposition.device == id) return &disposition;
  }
  return nullptr;
}

IDirectInputDevice8A* Dispositif(uintptr_t device) { return reinterpret_cast<IDirectInputDevice8A*>(device); }

// Queries DirectInput only when the routing reaches a question; a device pointer of 0 answers
// false to both.
class QuestionsDispositif final : public JoyQuestions {
 public:
  explicit QuestionsDispositif(uintptr_t device) : device_(device) {}
  bool XInputPath() override {
    if (device_ == 0) return false;
    DIPROPGUIDANDPATH propriete = {};
    propriete.diph.dwSize = sizeof propriete;
    propriete.diph.dwHeaderSize = sizeof propriete.diph;
    propriete.diph.dwObj = 0;
    propriete.diph.dwHow = DIPH_DEVICE;
    if (FAILED(Dispositif(device_)->GetProperty(DIPROP_GUIDANDPATH, &propriete.diph))) return false;
    // Forcing the last character to 0 keeps Manettes_CheminXInput's scan inside the buffer.
    propriete.wszPath[MAX_PATH - 1] = 0;
    return Manettes_CheminXInput(propriete.wszPath, MAX_PATH);
  }
  bool SonyLike() override { return Gamepad_SonyProche(device_) == 1; }

 private:
  uintptr_t device_;
};
static_assert(sizeof(DIPROPGUIDANDPATH) == 0x228);
static_assert(sizeof(DIDEVCAPS) == 44);

// Loads XInput the first time an Xbox-path controller needs it.
bool XInputPret() {
  // Racing threads may each load XInput; only the one whose exchange still sees kXInputUntried
  // logs, and the loop ends once any result is stored.
  while (g_manettes.xinput.load() == kXInputUntried) {
    const XInputStateRead lire = Manettes_ChargerXInput();
    g_manettes.lireXInput = lire;
    const int etat = lire != nullptr ? kXInputReady : kXInputAbsent;
    if (g_manettes.xinput.exchange(etat) == kXInputUntried) {
      Journal(kModule, "XInput pour les gachettes (1 pret, -1 absent)", etat, 0, 0);
    }
  }
  return g_manettes.xinput.load() == kXInputReady;
}

bool SousWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Runs on its own thread so the controller open is not held up; IDNO writes SteamInputNotice = 0
// to the gamepad section of the ini file.
DWORD WINAPI Gamepad_AvisSteamInput(LPVOID) {
  Sleep(kNoticeDelayMs);
  const int reponse = MessageBoxA(nullptr, kNoticeText, kNoticeTitle, kNoticeStyle);
  if (reponse == IDNO) {
    WritePrivateProfileStringA(vesk::controls::kGamepadSection, "SteamInputNotice", "0", CheminIni());
  }
  Journal(kModule, "avis Steam Input montre (6 oui, 7 non)", reponse, 0, 0);
  return 0;
}

void PadSteam() {
  if (g_manettes.padSteamVu.exchange(true)) return;
  const bool avis = g_manettes.reglages.switches.steamInputNotice;
  Journal(kModule, "Steam Input actif (manette virtuelle de Steam ouverte) ; avis", 1, avis ? 1 : 0, 0);
  if (!avis || SousWine()) return;
  HANDLE fil = CreateThread(nullptr, 0, Gamepad_AvisSteamInput, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

// The record's routine goes from the value read to the new one only while it still
// holds that value: another module's change made meanwhile stays.
bool Echanger(uintptr_t record, uint32_t courante, uintptr_t nouvelle) {
  uint32_t valeur = 0;
  // An address that does not fit a 32-bit host pointer fails here and leaves the record untouched.
  if (!vesk::ToHostPointer(nouvelle, &valeur)) return false;
  auto* emplacement = reinterpret_cast<uint32_t*>(record + kJoyRead);
  // Fails when the routine changed after it was read; whatever is there then stays.
  return __atomic_compare_exchange_n(emplacement, &courante, valeur, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Committed code outside the host image: another module's callback in front of the host's.
bool CodeEtranger(uintptr_t adresse) {
  const uint32_t taille = vesk::ImageSize(g_manettes.base);
  return taille != 0 && vesk::IsCommittedCodeOutside(g_manettes.base, taille, adresse);
}

enum class PoseRecherche : uint8_t { kPosee, kRefusee };

// Rewrites the operand of the host's push of its EnumDevices callback. It refuses unless the
// opcode, the callback's bytes and a 32-bit filter address check out, or when the classifier
// returns kHook or kRefused. A stock or foreign target becomes the chain before the
// compare-exchange; a lost race reloads and classifies again.
PoseRecherche PoserRecherche() {
  const uintptr_t site = Hote(GameJoyEnumPush);
  uint8_t opcode = 0;
  if (!vesk::GuardedRead(&opcode, site, 1) || opcode != kOpPushImm32) return PoseRecherche::kRefusee;
  if (!vesk::BytesAt(Hote(GameJoyEnumCallback), kEnumCallbackBytes, sizeof kEnumCallbackBytes)) {
    return PoseRecherche::kRefusee;
  }
  uint32_t filtre = 0;
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&Gamepad_FiltreRecherche), &filtre)) {
    return PoseRecherche::kRefusee;
  }
  DWORD ancienne = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(site + 1), sizeof filtre, PAGE_EXECUTE_READWRITE, &ancienne)) {
    return PoseRecherche::kRefusee;
  }
  auto* operande = reinterpret_cast<uint32_t*>(site + 1);
  for (;;) {
    uint32_t actuelle = __atomic_load_n(operande, __ATOMIC_SEQ_CST);
    const uintptr_t cible = vesk::HostPointer(actuelle);
    switch (vesk::ClassifyCallTarget(cible, Hote(GameJoyEnumCallback), vesk::HostPointer(filtre), CodeEtranger(cible))) {
      case vesk::CallTarget::kHook:
      case vesk::CallTarget::kRefused:
        return PoseRecherche::kRefusee;
      case vesk::CallTarget::kStock:
      case vesk::CallTarget::kForeign:
        break;
    }
    g_manettes.chaineRecherche = cible;
    if (__atomic_compare_exchange_n(operande, &actuelle, filtre, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) break;
  }
  FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(site), vesk::kRel32Size);
  return PoseRecherche::kPosee;
}

// A record of the host's list, read guarded: false when it cannot be read.
bool LireEnregistrement(uintptr_t record, DeviceId* id, uint32_t* suivant) {
  return vesk::GuardedRead(id, record + kJoyDeviceId, sizeof *id) &&
         vesk::GuardedRead(suivant, record + kJoyNext, sizeof *suivant);
}

// The XInput user: the one connected controller, looked for at most every 2 s while
// none is chosen. With two or more connected none is, and the triggers stay as the
// host's Xbox routine left them.
bool UtilisateurChoisi(XInputStateRead lire) {
  if (g_manettes.utilisateur != kNoUser) return true;
  const DWORD maintenant = Manettes_Horloge();
  // Unsigned subtraction keeps the wait right across the tick wrap: last 0xFFFFFF00 and now 0x100
  // give 0x200 ms elapsed.
  if (g_manettes.derniereRecherche != 0 && maintenant - g_manettes.derniereRecherche < kXInputSearchMs) return false;
  g_manettes.derniereRecherche = maintenant != 0 ? maintenant : 1;
  int connectes = 0;
  int trouve = kNoUser;
  for (DWORD utilisateur = 0; utilisateur < XUSER_MAX_COUNT; ++utilisateur) {
    XINPUT_STATE etat = {};
    if (lire(utilisateur, &etat) != ERROR_SUCCESS) continue;
    ++connectes;
    trouve = static_cast<int>(utilisateur);
  }
  // Users 0 and 2 connected give connectes 2, so none is chosen and the next try waits 2 s; only
  // user 1 connected chooses 1.
  if (connectes == 1) g_manettes.utilisateur = trouve;
  return connectes == 1;
}

// Buttons 6 and 7 from the triggers; a failed read forgets the user and the search.
void LireGachettes(XInputStateRead lire, uint8_t* boutons) {
  XINPUT_STATE etat = {};
  // Clearing derniereRecherche lets the next frame search again without the 2 s wait.
  if (lire(static_cast<DWORD>(g_manettes.utilisateur), &etat) != ERROR_SUCCESS) {
    g_manettes.utilisateur = kNoUser;
    g_manettes.derniereRecherche = 0;
    return;
  }
  // Strictly above: with triggerThreshold 30, a trigger at 31 sets its button to 1, at 30 to 0,
  // overwriting what the host's routine put there.
  const int seuil = g_manettes.reglages.triggerThreshold;
  boutons[kLeftTriggerButton] = etat.Gamepad.bLeftTrigger > seuil ? 1 : 0;
  boutons[kRightTriggerButton] = etat.Gamepad.bRightTrigger > seuil ? 1 : 0;
}

}  // namespace

XInputStateRead (*Manettes_ChargerXInput)() = ChargerXInput;
DWORD (*Manettes_Horloge)() = Horloge;

// Clears every field but the two chain targets, which the hook placers write.
void Manettes_Preparer(uintptr_t base, const GamepadSettings& settings, std::vector<GamepadLayout> layouts,
                       bool readRecognised) {
  g_manettes.base = base;
  g_manettes.reglages = settings;
  g_manettes.dispositions = std::move(layouts);
  g_manettes.lectureReconnue = readRecognised;
  g_manettes.xinput = kXInputUntried;
  g_manettes.lireXInput = nullptr;
  g_manettes.utilisateur = kNoUser;
  g_manettes.derniereRecherche = 0;
  g_manettes.padSteamVu = false;
  g_manettes.sautJournalise = false;
}

void Manettes_PoserRecherche() {
  const int ignores = g_manettes.reglages.ignoreDevices.count;
  // With no ignored devices the push operand is left alone and Gamepad_FiltreRecherche is never
  // reached.
  if (ignores == 0) return;
  const bool posee = PoserRecherche() == PoseRecherche::kPosee;
  Journal(kModule, "appareils ignores : accroche de la recherche des manettes, nombre", posee ? 1 : 0, ignores, 0);
}

bool Manettes_PoserOuverture() {
  // The cell is filled before the exchange makes the hook reachable: a controller opened
  // at that moment already finds what to call.
  const vesk::CallChain issue =
      vesk::ChainCallSite(g_manettes.base, Hote(GameJoyOpenCall), Hote(GameJoyOpen),
                          reinterpret_cast<uintptr_t>(&Gamepad_Ouverture), &g_manettes.chaineOuverture);
  // A call that never led to the hook leaves no target in the cell.
  if (issue == vesk::CallChain::kUnwritable) __atomic_store_n(&g_manettes.chaineOuverture, 0, __ATOMIC_SEQ_CST);
  const bool posee = issue == vesk::CallChain::kInstalled;
  Journal(kModule, "accroche ouverture des manettes (listes Xbox, Sony)", posee ? 1 : 0,
          g_manettes.reglages.xboxLayout.count, g_manettes.reglages.sonyLayout.count);
  return posee;
}

void Manettes_DejaOuvertes() {
  uint32_t record = 0;
  int vus = 0;
  // A failed read leaves record 0, so the loop does not run.
  vesk::GuardedRead(&record, Hote(GameJoyList), sizeof record);
  const auto& ignores = g_manettes.reglages.ignoreDevices;
  while (record != 0 && vus < kJoyListMax) {
    DeviceId id = 0;
    uint32_t suivant = 0;
    if (!LireEnregistrement(record, &id, &suivant)) break;
    ++vus;
    // An ignored device already open is only logged and still configured like the others.
    if (ignores.count > 0 && ignores.Contains(id)) {
      Journal(kModule, "appareil ignore deja ouvert : ignore au prochain lancement", 0, 0, 0);
    }
    Gamepad_Configurer(record, true);
    record = suivant;
  }
  Journal(kModule, "manettes deja ouvertes", vus, 0, 0);
}

// If any of the three reads fails, the kind stays kUnchanged and only the log line is written.
// kUnchanged maps to kOther, address 0, and is never written; kXbox takes whichever routine
// Manettes_RoutineXbox picks.
void Gamepad_Configurer(uintptr_t record, bool alreadyOpen) {
  DeviceId id = 0;
  uint32_t courante = 0;
  uint32_t dispositif = 0;
  const bool lu = vesk::GuardedRead(&id, record + kJoyDeviceId, sizeof id) &&
                  vesk::GuardedRead(&courante, record + kJoyRead, sizeof courante) &&
                  vesk::GuardedRead(&dispositif, record + kJoyInterface, sizeof dispositif);
  JoyKind sorte = JoyKind::kUnchanged;
  JoyRead nouvelle = JoyRead::kOther;
  if (lu) {
    if (id == kSteamVirtualPad) PadSteam();
    const bool disposition = g_manettes.lectureReconnue && DispositionDe(id) != nullptr;
    QuestionsDispositif questions(vesk::HostPointer(dispositif));
    sorte = Manettes_Router(id, LectureDe(courante), disposition, g_manettes.reglages, questions);
    if (sorte == JoyKind::kLayout) nouvelle = JoyRead::kLayout;
    if (sorte == JoyKind::kSony) nouvelle = JoyRead::kSony;
    if (sorte == JoyKind::kXbox) {
      // The && keeps XInput unloaded unless splitTriggers is on.
      const bool gachettes = g_manettes.reglages.switches.splitTriggers && XInputPret();
      nouvelle = Manettes_RoutineXbox(g_manettes.reglages.switches.splitTriggers, gachettes);
    }
  }
  const uintptr_t adresse = AdresseLecture(nouvelle);
  // No write when nothing changes or the record already holds the target, e.g. a Xbox record
  // staying on the host's Xbox routine.
  const bool change = sorte != JoyKind::kUnchanged && adresse != courante && Echanger(record, courante, adresse);
  Journal(kModule,
          alreadyOpen ? "manette deja ouverte (0 inchangee, 1 Sony, 2 Xbox, 3 libre ; change)"
                      : "manette ouverte (0 inchangee, 1 Sony, 2 Xbox, 3 libre ; change)",
          static_cast<long>(sorte), change ? 1 : 0, nouvelle == JoyRead::kTriggers ? 1 : 0);
}

// 1 only for 6 axes, 14 or 15 buttons and one POV; 0 for a null device or a failed
// GetCapabilities.
int Gamepad_SonyProche(uintptr_t device) {
  if (device == 0) return 0;
  DIDEVCAPS capacites = {};
  capacites.dwSize = sizeof capacites;
  if (FAILED(Dispositif(device)->GetCapabilities(&capacites))) return 0;
  return Manettes_CapacitesSony(capacites.dwAxes, capacites.dwButtons, capacites.dwPOVs) ? 1 : 0;
}

uintptr_t VESK_STDCALL Gamepad_Ouverture(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                                         uintptr_t a6, uintptr_t a7, uintptr_t a8, uintptr_t a9, uintptr_t a10,
                                         uintptr_t a11, uintptr_t a12, uintptr_t a13) {
  const auto ouvrir = reinterpret_cast<HostOpen>(__atomic_load_n(&g_manettes.chaineOuverture, __ATOMIC_SEQ_CST));
  const uintptr_t record = ouvrir(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13);
  // A failed open returns as is; a new record is configured before the host gets it, with the
  // open's last error restored.
  if (record == 0) return record;
  const DWORD erreur = GetLastError();
  Gamepad_Configurer(record, false);
  SetLastError(erreur);
  return record;
}

BOOL VESK_STDCALL Gamepad_FiltreRecherche(const void* instance, void* reference) {
  if (instance != nullptr) {
    const DeviceId id = static_cast<const DIDEVICEINSTANCEA*>(instance)->guidProduct.Data1;
    if (g_manettes.reglages.ignoreDevices.Contains(id)) {
      if (!g_manettes.sautJournalise.exchange(true)) {
        const DWORD erreur = GetLastError();
        Journal(kModule, "appareil ignore (IgnoreDevices) : saute, le jeu prend le suivant", 0, 0, 0);
        SetLastError(erreur);
      }
      // DIENUM_CONTINUE makes DirectInput offer the next device without the host's callback seeing
      // this one.
      return DIENUM_CONTINUE;
    }
  }
  // A null instance and every device not ignored go to the chained callback with their arguments
  // unchanged.
  return reinterpret_cast<EnumCallback>(g_manettes.chaineRecherche.load())(instance, reference);
}

uint32_t VESK_CDECL Gamepad_LectureLibre(uintptr_t state, uintptr_t p) {
  if (g_manettes.lectureReconnue && !g_manettes.dispositions.empty()) {
    DeviceId id = 0;
    // p is a copy of record + 0x24 and the id sits at record + 0x14, so the id lies 0x10 = 16
    // bytes before p.
    if (vesk::GuardedRead(&id, p - kIdBeforeReadArgument, sizeof id)) {
      const GamepadLayout* disposition = DispositionDe(id);
      if (disposition != nullptr) {
        Manettes_AppliquerDisposition(*disposition, reinterpret_cast<uint8_t*>(state + kStateButtons));
      }
    }
  }
  return reinterpret_cast<HostRead>(Hote(GameJoyReadSony))(state, p);
}

uint32_t VESK_CDECL Gamepad_LectureGachettes(uintptr_t state, uintptr_t p) {
  // The host's Xbox routine runs first; triggers are read apart only once XInput is ready.
  const uint32_t resultat = reinterpret_cast<HostRead>(Hote(GameJoyReadXbox))(state, p);
  const XInputStateRead lire = g_manettes.lireXInput.load();
  if (g_manettes.xinput.load() != kXInputReady || lire == nullptr) return resultat;
  const DWORD erreur = GetLastError();
  if (UtilisateurChoisi(lire)) LireGachettes(lire, reinterpret_cast<uint8_t*>(state + kStateButtons));
  SetLastError(erreur);
  return resultat;
}
