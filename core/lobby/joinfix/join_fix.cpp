/*
 * Runs the JoinFix module inside the host process. JoinFix_Demarrer reads the settings, adds
 * JoinFix_Tic to the frame tick and starts a worker thread. The worker waits for steam_api.dll,
 * registers the four callbacks, waits for ISteamMatchmaking and hooks its SetLobbyData. The hook
 * repairs session values before continuing into the replaced entry. The callbacks feed the rules
 * of join_fix_regles, and the tick polls the copy-link key and drives the invitation retry. All of
 * them share the one global `g`: the worker publishes the interface pointer that the tick reads,
 * and the hook can only continue once `g.suite` has been set.
 */
#include "core/lobby/joinfix/join_fix.h"

#include <cstring>
#include <optional>

#include "common/host/host_address.h"
#include "common/host/host_check.h"
#include "common/memory/guarded.h"
#include "common/steam/steam_access.h"
#include "common/test_seams.h"
#include "core/frame/garde_erreur.h"
#include "core/lobby/crochet_methode.h"
#include "core/lobby/joinfix/join_fix_regles.h"

namespace {

namespace steam = vesk::steam;

constexpr char kModule[] = "JoinFix";
constexpr char kVersion[] = "debut 1.0";
constexpr char kSection[] = "JoinFix";

// GameSessionPtr points to the host's network session object: its seed at +0x1C (16
// bytes), its signature key at +0x2C (8 bytes).
constexpr uint32_t GameSessionPtr = 0x20924B8;
constexpr uint32_t kSessionGraine = 0x1C;
constexpr uint32_t kSessionSignature = 0x2C;

// steam_api.dll: looked for 100 ms apart, about two minutes in all.
constexpr DWORD kPasSteam = 100;
// 1200 tries with no pause after the last one, so about 1199 × 100 ms ≈ 120 s of waiting.
constexpr int kEssaisSteam = 1200;
// ISteamMatchmaking: asked for 250 ms apart, about five minutes in all.
constexpr DWORD kPasInterface = 250;
// 1200 tries at 250 ms, about 300 s.
constexpr int kEssaisInterface = 1200;

// Only the high bit of GetAsyncKeyState is tested: the key is down now. The "pressed since the
// last call" bit is ignored.
constexpr SHORT kToucheEnfoncee = static_cast<SHORT>(0x8000);
constexpr UINT kBipSucces = MB_ICONASTERISK;  // 0x40
constexpr UINT kBipEchec = MB_ICONHAND;       // 0x10

using SetLobbyDataFn = bool(VESK_THISCALL*)(void*, uint64_t, const char*, const char*);

uint32_t HorlogeSysteme() { return GetTickCount(); }
bool ToucheSysteme(int touche) { return (GetAsyncKeyState(touche) & kToucheEnfoncee) != 0; }
HWND FenetreSysteme() { return GetForegroundWindow(); }
void BipSysteme(UINT type) { MessageBeep(type); }

// The defaults; JoinFix_Sources replaces all four functions at once.
SourcesJoinFix g_sources = {&HorlogeSysteme, &ToucheSysteme, &FenetreSysteme, &BipSysteme};

// Module state, for the life of the process. The interface and the lobby words are plain
// values: the hook, the callbacks and the tick each read them whole or not at all.
struct EtatModule {
  // The host module's load address; GameSessionPtr is an offset from it.
  uintptr_t base = 0;
  // Both switches stay on until JoinFix_Preparer reads the settings.
  bool keyFix = true;
  bool inviteRetry = true;
  // 0 turns the copy-link key off: JoinFix_Tic then skips the key entirely.
  uint32_t touche = kToucheLienDefaut;
  // Null until the worker finds the interface. Volatile, so each tick reads the worker's latest
  // store.
  void* volatile matchmaking = nullptr;
  EtatJoinFix etat;
  // The key state at the previous tick, so that only a press edge counts.
  bool touchePrecedente = false;
  // The method-table entry that the hook replaced, filled in by CrochetMethode. It stays 0 until
  // the hook is placed, and JoinFix_SetLobbyData then forwards nothing.
  uintptr_t suite = 0;
};
EtatModule g;

void Noter(const char* evenement, long a = 0, long b = 0, long c = 0) { Journal(kModule, evenement, a, b, c); }

// Each callback object hands over only the payload, so these adapters add the id that
// JoinFix_Rappel needs to tell them apart.
void Rappel333(const uint8_t* payload) { JoinFix_Rappel(kRappelDemande, payload); }
void Rappel504(const uint8_t* payload) { JoinFix_Rappel(kRappelEntree, payload); }
void Rappel505(const uint8_t* payload) { JoinFix_Rappel(kRappelDonnees, payload); }
void Rappel513(const uint8_t* payload) { JoinFix_Rappel(kRappelCree, payload); }

steam::Callback g_rappelDemande(kTailleRappelDemande, &Rappel333);
steam::Callback g_rappelEntree(kTailleRappelEntree, &Rappel504);
steam::Callback g_rappelDonnees(kTailleRappelDonnees, &Rappel505);
steam::Callback g_rappelCree(kTailleRappelCree, &Rappel513);

// Steam hands each callback the payload size it was registered with.
size_t TailleRappel(int id) {
  // This must mirror the sizes the callbacks were registered with, since JoinFix_LireRappel checks
  // the payload length against it. An unknown id gives 0, and LireRappel rejects that.
  switch (id) {
    case kRappelDemande:
      return kTailleRappelDemande;
    case kRappelEntree:
      return kTailleRappelEntree;
    case kRappelDonnees:
      return kTailleRappelDonnees;
    case kRappelCree:
      return kTailleRappelCree;
    default:
      return 0;
  }
}

bool AttendreSteam() {
  for (int essai = 1; essai <= kEssaisSteam; ++essai) {
    if (GetModuleHandleA(steam::kSteamModule) != nullptr) return true;
    if (essai < kEssaisSteam) vesk::Attendre(kPasSteam);
  }
  return false;
}

void PoserRappels() {
  // Without this export no callback is registered. Then no invitation is ever tracked and
  // `g.etat.salon` is never set, so the copy-link key can only beep failure.
  if (steam::Export("SteamAPI_RegisterCallback") == nullptr) return;
  steam::RegisterCallback(&g_rappelDemande, kRappelDemande);
  steam::RegisterCallback(&g_rappelEntree, kRappelEntree);
  steam::RegisterCallback(&g_rappelDonnees, kRappelDonnees);
  steam::RegisterCallback(&g_rappelCree, kRappelCree);
}

void* AttendreInterface() {
  for (int essai = 1; essai <= kEssaisInterface; ++essai) {
    if (void* matchmaking = steam::Matchmaking()) return matchmaking;
    if (essai < kEssaisInterface) vesk::Attendre(kPasInterface);
  }
  return nullptr;
}

// The value text's length up to n: it may end at a zero byte before n. Nothing when a
// byte of it cannot be read.
std::optional<size_t> LongueurTexte(const char* valeur, size_t n, uint8_t* texte) {
  // Reads one guarded byte at a time, so the read stops at the text's zero and never touches
  // memory past it. For example, "ab" with n = 16 yields 2.
  for (size_t i = 0; i < n; ++i) {
    if (!vesk::GuardedRead(&texte[i], reinterpret_cast<uintptr_t>(valeur) + i, 1)) return std::nullopt;
    if (texte[i] == 0) return i;
  }
  return n;
}

// The repaired value into `repare` (its n bytes and a zero); false when the value goes on
// as the host gave it. The host's text is never written: it ends early exactly when a
// repair is needed, so it may be shorter than the field.
bool ReparerValeur(const char* cle, const char* valeur, char (&repare)[kTailleChampMax + 1]) {
  // The key fix applies only to the two session keys, and only when it is switched on.
  if (cle == nullptr || valeur == nullptr || !g.keyFix) return false;
  const CleSession quelle = JoinFix_CleSession(cle);
  const size_t n = JoinFix_TailleChamp(quelle);
  uint32_t session = 0;
  // No session object yet (null pointer) means there is nothing to compare with, so the value
  // passes through unchanged.
  if (n == 0 || !vesk::GuardedReadU32(g.base + GameSessionPtr, &session) || session == 0) return false;
  const uintptr_t champ = vesk::HostPointer(session) + (quelle == kCleGraine ? kSessionGraine : kSessionSignature);
  uint8_t octets[kTailleChampMax] = {};
  if (!vesk::GuardedRead(octets, champ, n)) {
    Noter("keyfix_session_illisible cle(1=seed,2=sig)", quelle);
    return false;
  }
  uint8_t texte[kTailleChampMax] = {};
  const std::optional<size_t> longueur = LongueurTexte(valeur, n, texte);
  if (!longueur) {
    Noter("keyfix_valeur_illisible cle(1=seed,2=sig)", quelle);
    return false;
  }
  // The text must be a prefix of the field's bytes. Example: a seed whose byte 5 is zero reaches
  // the hook as a 5-byte text equal to bytes 0..4, so it is repaired. A text matching no prefix is
  // some other value and is left alone.
  const ReparationCle reparation = JoinFix_Reparer({texte, *longueur}, {octets, n});
  if (reparation.issue == IssueCle::kDifferente) {
    Noter("keyfix_valeur_differente cle(1=seed,2=sig)", quelle);
    return false;
  }
  // The field holds no zero byte: the host's text already carries it whole.
  if (reparation.issue == IssueCle::kInchangee) return false;
  // The repaired bytes go back into the session object too, so the owner's own session agrees with
  // what the joiners will read.
  if (!vesk::GuardedWrite(champ, octets, n)) {
    Noter("keyfix_session_non_ecrite cle(1=seed,2=sig)", quelle);
    return false;
  }
  // Every zero has been replaced by a non-zero byte, so the C string in `repare` is exactly n
  // bytes long.
  std::memcpy(repare, octets, n);
  repare[n] = '\0';
  Noter("keyfix_corrige cle(1=seed,2=sig)/octets", quelle, reparation.remplaces);
  return true;
}

bool FenetreDuProcessus() {
  // The key counts only while a window of this process is in front, so a press in another
  // application copies nothing.
  const HWND fenetre = g_sources.fenetreDevant();
  DWORD processus = 0;
  return fenetre != nullptr && GetWindowThreadProcessId(fenetre, &processus) != 0 &&
         processus == GetCurrentProcessId();
}

// The recorded number (the test build may stand in its own), else the one the running
// Steam gives this process; 0 when neither is known.
uint32_t ApplicationSteam() {
  // A non-zero recorded number wins; Steam is asked only when it is 0.
  const uint32_t enregistree = vesk::TestHostValue("VESK_TEST_STEAM_APP_ID").value_or(kApplicationSteam);
  if (enregistree != 0) return enregistree;
  void* utilitaires = steam::Utils();
  return utilitaires != nullptr ? steam::Call<uint32_t>(utilitaires, steam::utils::GetAppID) : 0;
}

// The link as UTF-16 text in a moveable block handed to the clipboard; the block is
// freed unless the clipboard took it.
bool MettreAuPressePapiers(const char* lien, size_t longueur) {
  // One UTF-16 unit per byte of the ASCII link, plus the terminator. A 70-character link takes 142
  // bytes.
  HGLOBAL bloc = GlobalAlloc(GMEM_MOVEABLE, 2 * longueur + 2);
  if (bloc == nullptr) return false;
  auto* large = static_cast<wchar_t*>(GlobalLock(bloc));
  const bool converti =
      large != nullptr && MultiByteToWideChar(CP_ACP, 0, lien, -1, large, static_cast<int>(longueur + 1)) > 0;
  if (large != nullptr) GlobalUnlock(bloc);
  if (!converti || !OpenClipboard(nullptr)) {
    GlobalFree(bloc);
    return false;
  }
  // Once SetClipboardData succeeds, the system owns the block and it must not be freed here. On
  // failure it is still ours, and it is freed below.
  const bool pose = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, bloc) != nullptr;
  CloseClipboard();
  if (!pose) GlobalFree(bloc);
  return pose;
}

void CopierLien() {
  void* matchmaking = g.matchmaking;
  const uint64_t salon = g.etat.salon;
  uint64_t proprietaire = 0;
  // The owner is asked for only when the lobby reports at least one member. An owner of 0, from
  // either path, ends with the failure beep.
  if (matchmaking != nullptr && salon != 0 &&
      steam::Call<int>(matchmaking, steam::matchmaking::GetNumLobbyMembers, salon) > 0)
    proprietaire = steam::CallForId(matchmaking, steam::matchmaking::GetLobbyOwner, salon);
  if (proprietaire == 0) {
    g_sources.bip(kBipEchec);
    Noter("lien_pas_de_salon");
    return;
  }
  const uint32_t application = ApplicationSteam();
  char lien[kTailleLien] = {};
  const size_t longueur = application != 0 ? JoinFix_FormerLien(application, salon, proprietaire, lien) : 0;
  const bool copie = longueur > 0 && MettreAuPressePapiers(lien, longueur);
  // The stack copy of the link is wiped whether or not it reached the clipboard.
  SecureZeroMemory(lien, sizeof lien);
  g_sources.bip(copie ? kBipSucces : kBipEchec);
  Noter("lien_copie ok", copie ? 1 : 0);
}

void Relancer(void* matchmaking, uint32_t maintenant) {
  Invitation& invitation = g.etat.invitation;
  switch (JoinFix_Relance(invitation, maintenant)) {
    case ActionRelance::kRien:
      return;
    case ActionRelance::kAbandonner:
      Noter("invitation_abandon relances", static_cast<long>(invitation.relances));
      // Clearing the lobby to 0 stops further requests, since JoinFix_Relance returns kRien for
      // it.
      invitation = {};
      return;
    case ActionRelance::kDemander: {
      const bool demandee = steam::Call<bool>(matchmaking, steam::matchmaking::RequestLobbyData, invitation.lobby);
      // The request is counted and timed even when RequestLobbyData returns false. The next
      // request therefore waits another 3 s, and the total stays bounded by kRelancesMax.
      ++invitation.relances;
      invitation.derniere = maintenant;
      Noter("invitation_relance n/ok", static_cast<long>(invitation.relances), demandee ? 1 : 0);
      return;
    }
  }
}

}  // namespace

void JoinFix_Sources(const SourcesJoinFix& sources) { g_sources = sources; }

void JoinFix_Preparer(uintptr_t base) {
  g.base = base;
  g.keyFix = Reglage(kSection, "KeyFix", 1) != 0;
  g.inviteRetry = Reglage(kSection, "InviteRetry", 1) != 0;
  // The int setting becomes uint32_t, so a negative value turns into a large one and
  // JoinFix_ToucheLien maps it to 0.
  g.touche = JoinFix_ToucheLien(Reglage(kSection, "CopyLinkKey", static_cast<int>(kToucheLienDefaut)));
}

bool JoinFix_PoserCrochet(void* objet) {
  return objet != nullptr && CrochetMethode(objet, steam::matchmaking::SetLobbyData,
                                            reinterpret_cast<uintptr_t>(&JoinFix_SetLobbyData), &g.suite);
}

DWORD WINAPI JoinFix_Poser(LPVOID) {
  // The build is checked first, so nothing touches Steam or the hook in a host build that is not
  // recognised.
  if (!vesk::WaitForHostBuild()) {
    Noter("refus_version_game_exe");
    return 0;
  }
  if (!AttendreSteam()) {
    Noter("refus_steam_api_absent");
    return 0;
  }
  PoserRappels();
  void* matchmaking = AttendreInterface();
  g.matchmaking = matchmaking;
  // The interface is kept even with the key fix off, because the tick still needs it for the link
  // and the retry.
  const bool pose = matchmaking != nullptr && g.keyFix && JoinFix_PoserCrochet(matchmaking);
  Noter("pret keyfix", pose ? 1 : 0);
  Noter("reglages inviteretry/copykey", g.inviteRetry ? 1 : 0, static_cast<long>(g.touche));
  return 0;
}

bool VESK_THISCALL JoinFix_SetLobbyData(void* objet, uint64_t lobby, const char* cle, const char* valeur) {
  // `repare` lives until the continuation returns, so the pointer handed on in `transmise` stays
  // valid for the whole call.
  char repare[kTailleChampMax + 1] = {};
  const char* transmise = valeur;
  {
    // The guard spans only the repair; the continuation call runs outside it.
    const GardeErreur garde;
    if (ReparerValeur(cle, valeur, repare)) transmise = repare;
  }
  const auto suite = reinterpret_cast<SetLobbyDataFn>(g.suite);
  // Before the hook is placed, `g.suite` is 0, and the call reports failure instead of jumping to
  // null.
  return suite != nullptr && suite(objet, lobby, cle, transmise);
}

void JoinFix_Tic() {
  const GardeErreur garde;
  if (g.touche != 0) {
    const bool enfoncee = g_sources.toucheEnfoncee(static_cast<int>(g.touche));
    // Holding the key copies once; a new copy needs a release and another press.
    const bool front = enfoncee && !g.touchePrecedente;
    // The state updates even when another window is in front. A key pressed elsewhere and still
    // held on switching back therefore does not trigger.
    g.touchePrecedente = enfoncee;
    if (front && FenetreDuProcessus()) CopierLien();
  }
  void* matchmaking = g.matchmaking;
  if (g.inviteRetry && matchmaking != nullptr) Relancer(matchmaking, g_sources.maintenant());
}

void JoinFix_Rappel(int id, const uint8_t* payload) {
  if (payload == nullptr) return;
  const GardeErreur garde;
  const std::optional<RappelJoinFix> rappel = JoinFix_LireRappel(id, {payload, TailleRappel(id)});
  if (!rappel) return;
  // A failed data update is logged and goes no further: the invitation keeps waiting and its
  // retries continue.
  if (JoinFix_DonneesEchouees(g.etat, *rappel)) {
    Noter("invitation_donnees_echouees relances", static_cast<long>(g.etat.invitation.relances));
    return;
  }
  const std::optional<uint32_t> relances =
      JoinFix_AppliquerRappel(g.etat, *rappel, g.inviteRetry, g_sources.maintenant());
  if (relances) Noter("invitation_donnees_recues relances", static_cast<long>(*relances));
}

VESK_EXPORT void JoinFix_Demarrer() {
  // GetModuleHandleA(nullptr) gives the executable's own base, to which the session offset is
  // added.
  JoinFix_Preparer(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)));
  Noter(kVersion);
  AjouterTic(&JoinFix_Tic);
  // The handle is closed at once; the thread runs on by itself.
  HANDLE fil = CreateThread(nullptr, 0, JoinFix_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
