/*
 * Adds a typed lobby chat to the running host game by patching its image and hooking its input and
 * drawing. LobbyChat_Demarrer records the image base, readies the line's lock, adds a per-frame
 * tic and starts a worker. The worker hooks device creation for the text box, waits for the host's
 * message-list slot, swaps both menu slots to entries that note when the list and the lobby screen
 * run, re-points the line format and registers the Steam lobby chat callback. The keyboard hook
 * opens, edits and validates the box, while the tic holds input, sends a validated line and
 * handles Start. Received entries of the current lobby become lines of the host's message list;
 * the hook thread, the tic and Steam's callback share g through atomics and the line's critical
 * section.
 */
#include "core/lobby/chat/lobby_chat.h"

#include <atomic>
#include <cstring>
#include <cwchar>

#include "common/code/code_bytes.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/steam/steam_access.h"
#include "common/test_seams.h"
#include "core/display/boite_clavier.h"
#include "core/display/boite_texte.h"
#include "core/frame/garde_erreur.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/chat/lobby_chat_clavier.h"
#include "core/lobby/chat/lobby_chat_regles.h"

#if defined(__i386__)
#include "common/memory/low_memory.h"
#include "core/lobby/chat/lobby_chat_stubs.h"
#endif

// The host routine the list entry continues into: Remplacer sets it to the stock address before
// the slot leads to the entry, and PoserMenus puts it back into the slot when the second swap
// fails.
uint32_t lc_chat_original = 0;
uint32_t lc_lobby_original = 0;

namespace {

namespace steam = vesk::steam;

constexpr char kModule[] = "LobbyChat";
constexpr char kVersion[] = "debut 1.1";

// Host sites, as offsets from the image base.
constexpr uint32_t GameChatListSlot = 0xC0F640;
constexpr uint32_t GameChatListStock = 0x6F68F0;
constexpr uint32_t GameLobbyScreenSlot = 0xC0F9F0;
constexpr uint32_t GameLobbyScreenStock = 0x706F80;
// A push imm32 whose operand must equal base + GameChatLineFormatStock; PoserFormat rewrites only
// that operand.
constexpr uint32_t GameChatLineFormat = 0x6F6D64;
constexpr uint32_t GameChatLineFormatStock = 0xC0F554;
constexpr uint8_t kPushImm32 = 0x68;
constexpr uint32_t GameMessageList = 0xF81AD8;
constexpr uint32_t GameMessageListAdd = 0x5571A0;

// GameLobbyScreen fields: the chat opens only while all four are 0.
constexpr uint32_t kEcranOctet = 0x90;
constexpr uint32_t kEcranMots[] = {0xBF4, 0x2360, 0x3A1C};
// GameLobbyObject: the current lobby's Steam id.
constexpr uint32_t kLobbyId = 0xB0;
// GamePadWords: five records; the first word holds the buttons, Start is 0x100.
constexpr int kManettes = 5;
// Record i's button word is at GamePadWords + i * 0x2C, e.g. record 4 at +0xB0.
constexpr uint32_t kPasManette = 0x2C;
constexpr uint32_t kBoutonStart = 0x100;
constexpr size_t kOctetsRetenus = 8;
constexpr uint8_t kRetenu = 0x01;
// The host's record beside each message-list line, passed as zeros.
constexpr size_t kRecordMessage = 36;

// Waits of the worker: 100 ms apart.
constexpr DWORD kPas = 100;
// 600 waits of 100 ms give the menus about 60 s; 1200 give the Steam module about 120 s.
constexpr int kAttentesMenus = 600;
constexpr int kAttentesSteam = 1200;

// The 24-byte payload holds the lobby id (8 bytes) at 0 and the chat entry's index (4 bytes) at
// 20.
constexpr int kTaillePayload = 24;
constexpr uint32_t kPayloadLobby = 0;
constexpr uint32_t kPayloadEntree = 20;
// Room for the UTF-8 line after the prefix; the entry handed to Steam is 10 + n bytes.
constexpr int kPlaceUtf8 = 591;
// One byte more than Steam is allowed to write, so the zeroed buffer always keeps a 0 after the
// entry.
constexpr int kTamponRecu = kEntreeChatMax + 1;

// Values of g.action: set by the close paths, taken once by the tic's exchange.
constexpr long kPasDAction = 0;
constexpr long kFermee = 1;
constexpr long kEnvoi = 2;
constexpr long kRaisonAnnulee = 1;
constexpr long kRaisonFenetre = 3;

// The message list's line format, re-pointed at ours: the line shows as given.
const wchar_t kFormatLignes[] = L"%ls%ls";

uint32_t HorlogeSysteme() { return GetTickCount(); }

struct EtatChat {
  uintptr_t base = 0;
  uint32_t (*maintenant)() = &HorlogeSysteme;
  LigneBoite<LigneSaisie> saisie;
  // Only the caller whose exchange turns 1 into 0 carries out a close, so Esc, Start and Enter
  // can't close twice.
  std::atomic<long> ouverte{0};
  // The line taken at validation, copied under the lock for the tic's send.
  LigneSaisie envoi;
  std::atomic<uint32_t> ouverteA{0};
  // Stored as time | 1 so that a close at tick 0 still reads as non-zero.
  std::atomic<uint32_t> fermeeA{0};
  std::atomic<uint32_t> derniereEntree{0};
  // Written from the keyboard hook, consumed by the tic.
  std::atomic<long> action{kPasDAction};
  // Edge detection of Start, used only by the tic.
  bool startPrecedent = false;
  uint32_t pressionStart = 0;
  uint8_t retenus[kOctetsRetenus] = {};
  // Set only after the 8 bytes were actually read; until then the read is retried on each held
  // call.
  bool retenusSauves = false;
  std::atomic<uintptr_t> ecran{0};
  std::atomic<uint32_t> ecranVuA{0};
  std::atomic<uint32_t> listeVueA{0};
};
EtatChat g;

void Noter(const char* evenement, long a = 0, long b = 0, long c = 0) { Journal(kModule, evenement, a, b, c); }
uint32_t Maintenant() { return g.maintenant(); }

// The box's view of the module.
bool BoiteOuverte() { return g.ouverte.load() != 0; }
// Ouvrir bumps this counter on each open.
long BoiteCompteur() { return g.saisie.compteur.load(); }
void BoiteLigne(wchar_t* sortie, size_t taille) { g.saisie.Copier(sortie, taille); }

constexpr ModeleBoite kModele = {kModule, 1720, 56, 100, 890, 28, L"Enter: send    Esc: cancel", 124};
BoiteTexte g_boite(kModele, {&BoiteOuverte, &BoiteCompteur, &BoiteLigne},
                   reinterpret_cast<uintptr_t>(&LobbyChat_Dessiner), reinterpret_cast<uintptr_t>(&LobbyChat_CreateDevice),
                   &LobbyChat_Clavier);

void RecevoirPayload(const uint8_t* payload) { LobbyChat_Recevoir(payload); }
// Steam callback object expecting the 24-byte payload, registered by PoserReception.
steam::Callback LobbyChat_Rappel(kTaillePayload, &RecevoirPayload);

uintptr_t Hote(uint32_t offset) { return g.base + offset; }

// True only while the slot's page is readable and the slot still holds the stock routine, i.e.
// nobody has replaced it yet.
bool SlotTient(uint32_t slot, uint32_t stock) {
  const uintptr_t adresse = Hote(slot);
  return Page_Lisible(adresse) && vesk::LoadHostU32(adresse) == static_cast<uint32_t>(Hote(stock));
}

// The current lobby's id; 0 when not in a lobby or unreadable.
uint64_t LobbyCourant() {
  // Two guarded reads: the lobby pointer, then the id at +0xB0; a null pointer or a failed read
  // gives 0.
  uint32_t lobby = 0;
  if (!vesk::GuardedReadU32(Hote(GameLobbyPtr), &lobby) || lobby == 0) return 0;
  uint64_t id = 0;
  return vesk::GuardedRead(&id, vesk::HostPointer(lobby) + kLobbyId, sizeof id) ? id : 0;
}

bool ChampsNuls(uintptr_t ecran) {
  for (const uint32_t champ : kEcranMots) {
    if (vesk::GuardedLoadU32(ecran + champ) != 0) return false;
  }
  uint8_t octet = 1;  // unreadable: the box stays closed
  // Any unreadable byte counts as non-zero, keeping the box closed.
  if (!vesk::GuardedRead(&octet, ecran + kEcranOctet, 1)) octet = 1;
  return octet == 0;
}

// The input hold: the host's 8 bytes saved once and held at 0x01, put back after.
void Retenir(uint32_t t) {
  const uintptr_t octets = Hote(GameInputHoldBytes);
  if (LobbyChat_Retenue(BoiteOuverte(), t, g.fermeeA.load())) {
    if (!g.retenusSauves) g.retenusSauves = vesk::GuardedRead(g.retenus, octets, kOctetsRetenus);
    uint8_t tenus[kOctetsRetenus];
    std::memset(tenus, kRetenu, sizeof tenus);
    vesk::GuardedWrite(octets, tenus, sizeof tenus);
  } else if (g.retenusSauves) {
    vesk::GuardedWrite(octets, g.retenus, kOctetsRetenus);
    g.retenusSauves = false;
  }
}

// The line is cleared before ouverte is set so the box never shows the previous line; ouverteA is
// stored first so the Enter delay counts from this open, and the hold is applied at once rather
// than at the next tic.
void Ouvrir(long raison) {
  {
    VerrouSection verrou(g.saisie.verrou);
    g.saisie.ligne = {};
  }
  g.ouverteA.store(Maintenant());
  g.saisie.compteur.fetch_add(1);
  g.ouverte.exchange(1);
  Retenir(Maintenant());
  Noter("saisie_ouverte (1=entree,2=start)", raison);
}

void Fermer(long raison) {
  if (g.ouverte.exchange(0) != 1) return;
  g.fermeeA.store(Maintenant() | 1);
  g.action.store(kFermee);
  Noter("saisie_fermee (1=annulee,3=fenetre_partie)", raison);
}

bool LigneVide() {
  VerrouSection verrou(g.saisie.verrou);
  return g.saisie.ligne.longueur == 0;
}

// Runs on the tic thread: builds prefix + UTF-8 line and sends strlen + 1 bytes, so the
// terminating 0 goes too. WideCharToMultiByte with -1 converts the terminator as well and returns
// 0 when the text doesn't fit kPlaceUtf8 bytes, in which case nothing is sent and 0 is logged.
void Envoyer() {
  LigneSaisie ligne;
  {
    VerrouSection verrou(g.saisie.verrou);
    ligne = g.envoi;
  }
  const uint64_t lobby = LobbyCourant();
  // Matchmaking is asked for only once the Steam module is loaded.
  void* matchmaking = GetModuleHandleA(steam::kSteamModule) != nullptr ? steam::Matchmaking() : nullptr;
  bool envoye = false;
  if (matchmaking != nullptr && lobby != 0) {
    char corps[kTaillePrefixeChat + kPlaceUtf8] = {};
    std::memcpy(corps, kPrefixeChat, kTaillePrefixeChat);
    wchar_t large[kLigneSaisieMax + 1] = {};
    for (size_t i = 0; i < ligne.longueur; ++i) large[i] = static_cast<wchar_t>(ligne.texte[i]);
    const int n = WideCharToMultiByte(CP_UTF8, 0, large, -1, corps + kTaillePrefixeChat, kPlaceUtf8, nullptr, nullptr);
    if (n > 0) {
      const int taille = static_cast<int>(std::strlen(corps)) + 1;
      envoye = steam::Call<bool>(matchmaking, steam::matchmaking::SendLobbyChatMsg, lobby,
                                 static_cast<const void*>(corps), taille);
    }
  }
  Noter("envoi (1=ok)", envoye ? 1 : 0);
}

// Any of the five pads with the Start bit counts; a rising edge stamps pressionStart as t | 1.
void Start(uint32_t t) {
  bool bouton = false;
  for (int i = 0; i < kManettes; ++i) {
    if (vesk::GuardedLoadU32(Hote(GamePadWords + i * kPasManette)) & kBoutonStart) bouton = true;
  }
  if (bouton && !g.startPrecedent) g.pressionStart = t | 1;
  g.startPrecedent = bouton;

  const bool ouverte = BoiteOuverte();
  // Unsigned subtraction keeps the wait right across a GetTickCount wrap; until kReposStart has
  // passed, only a vanished message list closes the box.
  if (g.pressionStart == 0 || t - g.pressionStart < kReposStart) {
    if (LobbyChat_ListePartie(ouverte, t, g.listeVueA.load())) Fermer(kRaisonFenetre);
    return;
  }
  EtatStart etat;
  etat.maintenant = t;
  etat.pression = g.pressionStart;
  etat.entree = g.derniereEntree.load();
  etat.ouverte = ouverte;
  etat.ouverteA = g.ouverteA.load();
  etat.listeVueA = g.listeVueA.load();
  // Cleared here so one press acts only once.
  g.pressionStart = 0;
  // The line is read under the lock only when Start may cancel.
  etat.ligneVide = ouverte ? LigneVide() : true;
  switch (LobbyChat_ActionStart(etat)) {
    case ActionStart::kOuvrir:
      if (LobbyChat_PeutOuvrir()) Ouvrir(2);
      return;
    case ActionStart::kAnnuler:
      Fermer(kRaisonAnnulee);
      return;
    case ActionStart::kFermerFenetre:
      Fermer(kRaisonFenetre);
      return;
    case ActionStart::kRien:
      return;
  }
}

// Up to 600 checks 100 ms apart, then one last check.
bool AttendreMenus() {
  for (int attente = 0; attente < kAttentesMenus; ++attente) {
    if (SlotTient(GameChatListSlot, GameChatListStock)) return true;
    vesk::Attendre(kPas);
  }
  return SlotTient(GameChatListSlot, GameChatListStock);
}

#if defined(__i386__)
// The entries stand in blocks of their own below 4 GiB.
bool Entree(uintptr_t note, uint32_t* cellule, bool passerEcx, uint32_t* adresse) {
  void* bloc = vesk::AllocateLow(kTailleEntreeChat, PAGE_READWRITE);
  if (bloc == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const std::vector<uint8_t> octets = LobbyChat_OctetsEntree(at, note, reinterpret_cast<uintptr_t>(cellule), passerEcx);
  if (!vesk::FinishLowCode(bloc, kTailleEntreeChat, octets)) return false;
  *adresse = static_cast<uint32_t>(at);
  return true;
}

bool EntreeListe(uint32_t* adresse) {
  return Entree(reinterpret_cast<uintptr_t>(&lc_chat_seen), &lc_chat_original, false, adresse);
}
bool EntreeEcran(uint32_t* adresse) {
  return Entree(reinterpret_cast<uintptr_t>(&lc_lobby_seen), &lc_lobby_original, true, adresse);
}
#else
// Test build: the fake host calls the slots with the native convention, the object as
// the one argument.
using RoutineHote = uintptr_t (*)(uintptr_t);
// Test-build entries: note, then call the saved host routine with the same object.
uintptr_t ListeNatif(uintptr_t objet) {
  lc_chat_seen();
  return vesk::HostFunction<RoutineHote>(vesk::HostPointer(lc_chat_original))(objet);
}
uintptr_t EcranNatif(uintptr_t objet) {
  lc_lobby_seen(objet);
  return vesk::HostFunction<RoutineHote>(vesk::HostPointer(lc_lobby_original))(objet);
}
bool EntreeListe(uint32_t* adresse) { return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&ListeNatif), adresse); }
bool EntreeEcran(uint32_t* adresse) { return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&EcranNatif), adresse); }
#endif

// One slot from its stock value to the entry; the continuation is in place before the
// slot leads there.
bool Remplacer(uint32_t slot, uint32_t stock, uint32_t entree, uint32_t* original) {
  const auto valeur = static_cast<uint32_t>(Hote(stock));
  *original = valeur;
  bool echange = false;
  return vesk::CompareExchangeSlotU32(reinterpret_cast<uint32_t*>(Hote(slot)), valeur, entree, &echange) && echange;
}

// Both slots or none.
bool PoserMenus() {
  uint32_t liste = 0;
  uint32_t ecran = 0;
  if (!EntreeListe(&liste) || !EntreeEcran(&ecran)) return false;
  if (!Remplacer(GameChatListSlot, GameChatListStock, liste, &lc_chat_original)) return false;
  if (Remplacer(GameLobbyScreenSlot, GameLobbyScreenStock, ecran, &lc_lobby_original)) return true;
  bool echange = false;
  vesk::CompareExchangeSlotU32(reinterpret_cast<uint32_t*>(Hote(GameChatListSlot)), liste, lc_chat_original, &echange);
  return false;
}

// Checks the push opcode and its operand, then writes the 4 operand bytes at site + 1 so the host
// formats lines with kFormatLignes.
bool PoserFormat() {
  uint8_t octet = 0;
  uint32_t operande = 0;
  uint32_t format = 0;
  const uintptr_t site = Hote(GameChatLineFormat);
  if (!vesk::GuardedRead(&octet, site, 1) || octet != kPushImm32 || !vesk::GuardedReadU32(site + 1, &operande) ||
      operande != static_cast<uint32_t>(Hote(GameChatLineFormatStock)) ||
      !vesk::ToHostPointer(reinterpret_cast<uintptr_t>(kFormatLignes), &format))
    return false;
  return vesk::WriteCodeBytes(site + 1, &format, sizeof format) != 0;
}

// One check now, then up to 1199 more 100 ms apart.
bool PoserReception() {
  bool present = GetModuleHandleA(steam::kSteamModule) != nullptr;
  for (int attente = 1; !present && attente < kAttentesSteam; ++attente) {
    vesk::Attendre(kPas);
    present = GetModuleHandleA(steam::kSteamModule) != nullptr;
  }
  return present && steam::RegisterCallback(&LobbyChat_Rappel, steam::callback::kLobbyChatMessage);
}

// Adapts LobbyChat_Effacer to Editer's shape; the unit is ignored.
bool Effacer(LigneSaisie& ligne, char16_t) { return LobbyChat_Effacer(ligne); }

void Taper(char16_t unite) { g.saisie.Editer(&LobbyChat_Ajouter, unite); }

// A key in the open box; true when it is passed on to the game.
bool ToucheOuverte(MSG& m, bool repetition) {
  switch (m.wParam) {
    case VK_ESCAPE:
      Fermer(kRaisonAnnulee);
      return false;
    case VK_BACK:
      g.saisie.Editer(&Effacer, 0);
      return false;
    case VK_RETURN:
      // The delay keeps the Enter that opened the box, or its repeat, from validating at once;
      // Esc, Backspace and Enter are never passed on.
      if (!repetition && Maintenant() - g.ouverteA.load() >= kDelaiValider) LobbyChat_Valider();
      return false;
    default:
      return Clavier_AutreTouche(m);
  }
}

// One message removed from the game window's queue; true when the game gets it.
bool Passer(MSG& m) {
  const bool repetition = Clavier_Repetition(m);
  // Each fresh Enter press is stamped for Start's decision, even when the box is already open; the
  // Enter that opens the box is swallowed.
  if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN && !repetition) {
    g.derniereEntree.store(Maintenant() | 1);
    if (!BoiteOuverte()) {
      if (!LobbyChat_PeutOuvrir()) return true;
      Ouvrir(1);
      return false;
    }
  }
  if (!BoiteOuverte()) return true;
  return Clavier_MessageBoiteOuverte(m, ClavierBoite{&ToucheOuverte, &Taper});
}

}  // namespace

bool LobbyChat_Retenu() { return LobbyChat_Retenue(BoiteOuverte(), Maintenant(), g.fermeeA.load()); }

LRESULT CALLBACK LobbyChat_Clavier(int code, WPARAM retire, LPARAM message) {
  auto* m = reinterpret_cast<MSG*>(message);
  // Only messages being removed from the queue are looked at; a swallowed one becomes WM_NULL and
  // the chain is always called.
  if (code == HC_ACTION && retire == PM_REMOVE && m != nullptr) {
    const GardeErreur garde;
    if (!Passer(*m)) m->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, retire, message);
}

VESK_EXPORT void lc_chat_seen() {
  const GardeErreur garde;
  g.listeVueA.store(Maintenant());
}

VESK_EXPORT void lc_lobby_seen(uintptr_t ecran) {
  const GardeErreur garde;
  g.ecran.store(ecran);
  g.ecranVuA.store(Maintenant());
}

// Null puts GetTickCount back.
void LobbyChat_Horloge(uint32_t (*maintenant)()) { g.maintenant = maintenant != nullptr ? maintenant : &HorlogeSysteme; }

bool LobbyChat_Ouverte() { return BoiteOuverte(); }

bool LobbyChat_PeutOuvrir() {
  ConditionsOuverture c;
  c.maintenant = Maintenant();
  const uintptr_t ecran = g.ecran.load();
  c.salonVu = ecran != 0;
  c.salonVuA = g.ecranVuA.load();
  c.listeVueA = g.listeVueA.load();
  c.fermeeA = g.fermeeA.load();
  // The screen fields are read only once a lobby screen object has been noted.
  c.champsNuls = ecran != 0 && ChampsNuls(ecran);
  return LobbyChat_PeutOuvrirSelon(c);
}

// Order: hold, then the pending send (the exchange makes it happen once), then Start.
void LobbyChat_Tic() {
  const GardeErreur garde;
  const uint32_t t = Maintenant();
  Retenir(t);
  if (g.action.exchange(kPasDAction) == kEnvoi) Envoyer();
  Start(t);
}

// The length is read before the close; the thread whose exchange wins copies the line under the
// lock again. A non-empty line is left for the tic to send; an empty one closes as cancelled.
void LobbyChat_Valider() {
  size_t longueur = 0;
  {
    VerrouSection verrou(g.saisie.verrou);
    longueur = g.saisie.ligne.longueur;
  }
  if (g.ouverte.exchange(0) != 1) return;
  g.fermeeA.store(Maintenant() | 1);
  if (longueur > 0) {
    {
      VerrouSection verrou(g.saisie.verrou);
      g.envoi = g.saisie.ligne;
    }
    g.action.store(kEnvoi);
    return;
  }
  g.action.store(kFermee);
  Noter("saisie_fermee (1=annulee,3=fenetre_partie)", kRaisonAnnulee);
}

// Drops entries for any lobby but the current one, and entries Steam returns as empty or
// LobbyChat_Decoder rejects. The decoded line is copied with its terminator (i <= longueur) and
// passed with a zeroed 36-byte record to the host's add routine as a thiscall on the message list.
void LobbyChat_Recevoir(const uint8_t* payload) {
  if (payload == nullptr) return;
  const GardeErreur garde;
  void* matchmaking = steam::Matchmaking();
  void* friends = steam::Friends();
  if (matchmaking == nullptr || friends == nullptr) return;
  const uint64_t lobby = LobbyCourant();
  uint64_t lobbyRecu = 0;
  uint32_t entree = 0;
  std::memcpy(&lobbyRecu, payload + kPayloadLobby, sizeof lobbyRecu);
  std::memcpy(&entree, payload + kPayloadEntree, sizeof entree);
  if (lobby == 0 || lobbyRecu != lobby) return;

  uint8_t tampon[kTamponRecu] = {};
  uint64_t expediteur = 0;
  int type = 0;
  const int n = steam::Call<int>(matchmaking, steam::matchmaking::GetLobbyChatEntry, lobby, static_cast<int>(entree),
                                 &expediteur, static_cast<void*>(tampon), kEntreeChatMax, &type);
  if (n <= 0) return;
  const char* nom = steam::Call<const char*>(friends, steam::friends::GetFriendPersonaName, expediteur);
  const std::optional<LigneRecue> ligne = LobbyChat_Decoder(tampon, n, nom);
  if (!ligne) return;

  wchar_t texte[kLigneRecueMax] = {};
  for (size_t i = 0; i <= ligne->longueur; ++i) texte[i] = static_cast<wchar_t>(ligne->texte[i]);
  alignas(4) uint8_t record[kRecordMessage] = {};
  using AjouterFn = bool(VESK_THISCALL*)(uintptr_t, uintptr_t, uintptr_t);
  const bool ajoute = vesk::HostFunction<AjouterFn>(Hote(GameMessageListAdd))(
      Hote(GameMessageList), reinterpret_cast<uintptr_t>(record), reinterpret_cast<uintptr_t>(texte));
  Noter("recu ajoute", ajoute ? 1 : 0);
}

HRESULT STDMETHODCALLTYPE LobbyChat_CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type, HWND focus,
                                                 DWORD comportement, D3DPRESENT_PARAMETERS* parametres,
                                                 IDirect3DDevice9** device) {
  const GardeErreur garde;
  return g_boite.CreateDevice(direct3d, adaptateur, type, focus, comportement, parametres, device);
}

void LobbyChat_SurDevice(void* device) { g_boite.SurDevice(device); }

#ifdef VESK_TEST_SEAMS
void LobbyChat_LibererTexturePourTest() { g_boite.LibererTexturePourTest(); }
#endif

HRESULT STDMETHODCALLTYPE LobbyChat_Dessiner(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                             HWND fenetre, const RGNDATA* region) {
  const GardeErreur garde;
  return g_boite.Dessiner(device, source, destination, fenetre, region);
}

// The device hook is tried whatever happens next; without both menu slots nothing else is set,
// otherwise each remaining step is logged on its own.
DWORD WINAPI LobbyChat_Poser(LPVOID) {
  if (g_boite.PoserCreateDevice(D3D9_Methodes())) D3D9_SurDevice(&LobbyChat_SurDevice);
  const bool menus = AttendreMenus() && PoserMenus();
  Noter("menus (1=ok, 0=deja pris ou game.exe inattendu)", menus ? 1 : 0);
  if (!menus) return 0;
  Noter("format_lignes", PoserFormat() ? 1 : 0);
  Noter("reception_steam", PoserReception() ? 1 : 0);
  Noter("clavier_directinput (vtables)", LobbyChat_PoserDirectInput(g.base));
  return 0;
}

VESK_EXPORT void LobbyChat_Demarrer() {
  // GetModuleHandleW(nullptr) gives the executable's image, the base of every host offset.
  g.base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  // The lock is ready before the tic is added and the worker starts; the thread handle is closed
  // since it is never waited on.
  InitializeCriticalSection(&g.saisie.verrou);
  Noter(kVersion);
  AjouterTic(&LobbyChat_Tic);
  HANDLE fil = CreateThread(nullptr, 0, LobbyChat_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
