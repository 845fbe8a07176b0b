/*
 * Filters the peers of the current Steam lobby for the host game: it holds joining players'
 * packets in the host's receive path, drops Steam P2P traffic of blocked members, publishes a
 * minimum bars digit as lobby data and mirrors the effective minimum into a host word.
 * ConnFilter_Demarrer registers ConnFilter_Tic and starts a thread running ConnFilter_Poser, which
 * waits for steam_api and its interfaces, registers two callbacks, replaces SendP2PPacket and
 * ReadP2PPacket, redirects the host's receive call and only then sets g_cf.pret. Before that flag
 * every tick returns at once. All state lives in g_cf, shared by the tick, the replaced calls, the
 * callbacks and the kick entry.
 */
#include "core/lobby/connfilter/connfilter.h"

#include <windows.h>

#include <cstring>
#include <string_view>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_check.h"
#include "common/memory/guarded.h"
#include "common/steam/steam_access.h"
#include "common/test_seams.h"
#include "core/frame/garde_erreur.h"
#include "core/lobby/connfilter/connfilter_interne.h"
#include "core/lobby/crochet_methode.h"

namespace steam = vesk::steam;

namespace connfilter {

Module g_cf;

namespace {

// When a module of this name is loaded in the process, ConnFilter_Poser only logs and installs
// nothing.
constexpr char kModuleSepare[] = "Tarn-ConnFilter.asi";
// Lobby data key whose value is one digit written by SurSalonCree and read back by Refleter on
// non-owners.
constexpr char kCle[] = "tvl_min_bars";

// steam_api.dll: 100 ms apart, about two minutes; its interfaces: 250 ms apart, five.
constexpr DWORD kPasSteam = 100;
constexpr int kEssaisSteam = 1200;
constexpr DWORD kPasInterfaces = 250;
constexpr int kEssaisInterfaces = 1200;

// LobbyCreated payload: result at offset 0, lobby id at 8; a session request carries only the
// remote id.
constexpr int32_t kTailleSalonCree = 16;
constexpr int32_t kTailleDemandeSession = 8;
constexpr uint32_t kSalonCreeOk = 1;
constexpr uint32_t kSalonCreeSalon = 8;

// Retirer lets this many ticks pass after a kick before removing the member.
constexpr uint32_t kCompteRetrait = 2;
constexpr uint32_t kTicsDialogue = 120;
constexpr uint32_t kDialogueDrapeaux = 8;
constexpr uint32_t kDialogueOctet = 0xC;
constexpr uint32_t kBitDialogue = 0x20;
// The dialogue object lies this many bytes before the address passed as the kick routine's first
// argument.
constexpr uint32_t kDecalageDialogue = 56;
constexpr uint32_t kCadrePremierArgument = 8;
constexpr uint32_t kPeriodeMot = 500;
constexpr uint32_t kObjetTable = 4;

// The member table and the kick routine's object.
constexpr uint8_t kOpLireMot = 0xA1;  // mov eax, [abs32]
constexpr uint8_t kOpRet = 0xC3;
// The getter is expected to be exactly mov eax,[abs32] followed by ret at byte 5.
constexpr uint32_t kGetterRet = 5;
constexpr uint32_t kObjetMembres = 8;
constexpr uint32_t kMembresNombre = 0x58;
constexpr uint32_t kMembresEntrees = 0x68;
constexpr uint32_t kTailleEntree = 32;
constexpr uint32_t kEntreeId = 8;
constexpr uint32_t kNombreMax = 64;

// The host's session object.
constexpr uint32_t kSessionTable = 0x1C;
constexpr uint32_t kSessionMarque = 0x24;
constexpr uint32_t kSessionSoi = 0x28;
// A full session object carries this marker at +0x24 and its own address at +0x28.
constexpr uint32_t kMarqueSession = 506;
constexpr size_t kTailleSession = 0x2C;
// A cached object is rechecked only on its first 32 bytes: lobby id and table, without marker and
// self address.
constexpr size_t kTailleCache = 32;
constexpr uintptr_t kScanDebut = 0x10000;
constexpr uintptr_t kScanFin = 0x7FFE0000;
constexpr size_t kRegionMin = 17;
constexpr size_t kBlocScan = 4096;

constexpr uint8_t kQuatreZeros[4] = {};

using RecevoirFn = bool(VESK_THISCALL*)(uintptr_t, uintptr_t, uint32_t*, uint32_t*, uint32_t*, uint64_t*);
using EnvoiFn = bool(VESK_THISCALL*)(void*, uint64_t, const void*, uint32_t, int, int);
using LectureFn = bool(VESK_THISCALL*)(void*, void*, uint32_t, uint32_t*, uint64_t*, int);
using EnvoiSessionFn = uint32_t(VESK_THISCALL*)(uintptr_t session, uint64_t membre, uint32_t type, uintptr_t donnees,
                                                uint32_t taille);
using RetraitSessionFn = void(VESK_THISCALL*)(uintptr_t session, uint64_t membre);

// timeGetTime, from the multimedia library the host itself loads; found on first use,
// never while the loader's lock is held.
using TempsFn = DWORD(WINAPI*)();
// The lookup runs once on first call; without winmm or its export the clock falls back to
// GetTickCount.
uint32_t HorlogeSysteme() {
  static const TempsFn temps = [] {
    HMODULE winmm = GetModuleHandleA("winmm.dll");
    if (winmm == nullptr) winmm = LoadLibraryA("winmm.dll");
    return winmm != nullptr ? reinterpret_cast<TempsFn>(GetProcAddress(winmm, "timeGetTime")) : nullptr;
  }();
  return temps != nullptr ? temps() : GetTickCount();
}
// Replaceable through VeskTest_HorlogeConnFilter; Maintenant reads time only through it.
HorlogeConnFilter g_horloge = &HorlogeSysteme;

std::optional<uint64_t> LireU64(uintptr_t adresse) {
  uint64_t v = 0;
  if (!Lire(adresse, &v, sizeof v)) return std::nullopt;
  return v;
}

// The id of the entry with `index` in a table {count at +0x58, 32-byte entries at +0x68}.
std::optional<uint64_t> IdDeIndex(uintptr_t table, uint32_t index) {
  const std::optional<uint32_t> nombre = LireU32(table + kMembresNombre);
  if (!nombre || *nombre == 0 || *nombre > kNombreMax) return std::nullopt;
  for (uint32_t i = 0; i < *nombre; ++i) {
    const uintptr_t entree = table + kMembresEntrees + kTailleEntree * i;
    const std::optional<uint32_t> lu = LireU32(entree);
    if (lu && *lu == index) return LireU64(entree + kEntreeId);
  }
  return std::nullopt;
}

// The host's member table, through the abs32 operand of its getter.
uintptr_t TableMembres() {
  uint8_t getter[kGetterRet + 1] = {};
  if (!Lire(Hote(GameMemberGetter), getter, sizeof getter) || getter[0] != kOpLireMot || getter[kGetterRet] != kOpRet)
    return 0;
  uint32_t globale = 0;
  std::memcpy(&globale, getter + 1, sizeof globale);
  const std::optional<uint32_t> objet = LireU32(vesk::HostPointer(globale));
  const std::optional<uint32_t> table = objet && *objet ? LireU32(vesk::HostPointer(*objet) + kObjetMembres)
                                                        : std::nullopt;
  return table ? vesk::HostPointer(*table) : 0;
}

// Reads taille bytes; with fewer than 0x2C only the lobby id and table are compared, otherwise the
// marker and self address must match as well.
bool SessionValide(uintptr_t objet, uint64_t salon, size_t taille) {
  uint8_t octets[kTailleSession] = {};
  if (!Lire(objet, octets, taille)) return false;
  uint64_t lobby = 0;
  uint32_t table = 0;
  std::memcpy(&lobby, octets, sizeof lobby);
  std::memcpy(&table, octets + kSessionTable, sizeof table);
  if (lobby != salon || table != AdresseHote(GameSessionVtbl)) return false;
  if (taille < kTailleSession) return true;
  uint32_t marque = 0;
  uint32_t soi = 0;
  std::memcpy(&marque, octets + kSessionMarque, sizeof marque);
  std::memcpy(&soi, octets + kSessionSoi, sizeof soi);
  return marque == kMarqueSession && soi == objet;
}

// One committed private read-write region, read a block at a time with the guarded
// read: another thread may free it meanwhile, and then its scan ends there.
uintptr_t ChercherDans(uintptr_t debut, uintptr_t fin, uint64_t salon) {
  const uint32_t table = AdresseHote(GameSessionVtbl);
  uint8_t bloc[kBlocScan];
  for (uintptr_t page = debut; page < fin; page += kBlocScan) {
    const size_t n = fin - page < kBlocScan ? fin - page : kBlocScan;
    if (!vesk::GuardedRead(bloc, page, n)) return 0;
    for (size_t j = 0; j + sizeof(uint32_t) <= n; j += sizeof(uint32_t)) {
      uint32_t mot = 0;
      std::memcpy(&mot, bloc + j, sizeof mot);
      // Skips matches whose object would start before the region.
      if (mot != table || page + j < debut + kSessionTable) continue;
      const uintptr_t objet = page + j - kSessionTable;
      // The candidate must end inside the region before its 0x2C bytes are read again and checked.
      if (objet + kTailleSession <= fin && SessionValide(objet, salon, kTailleSession)) return objet;
    }
  }
  return 0;
}

// Calls the host's send only if its bytes match; passage is raised around the call so
// ConnFilter_Envoi lets this module's own notice to a blocked member through. True means the call
// was made, not that it was accepted.
bool EnvoyerHote(uint64_t membre, uint32_t type, const uint8_t (&donnees)[4], uint64_t salon) {
  if (!OctetsHote(GameSessionSend, kSessionSendBytes, sizeof kSessionSendBytes)) return false;
  const uintptr_t session = ConnFilter_ObjetSession(salon);
  if (session == 0) return false;
  InterlockedExchange(&g_cf.passage, 1);
  vesk::HostFunction<EnvoiSessionFn>(Hote(GameSessionSend) + kDecalageAppel)(
      session, membre, type, reinterpret_cast<uintptr_t>(donnees), sizeof donnees);
  InterlockedExchange(&g_cf.passage, 0);
  return true;
}

void FermerSession(uint64_t distant) {
  if (g_cf.reseau != nullptr) steam::Call<bool>(g_cf.reseau, steam::networking::CloseP2PSessionWithUser, distant);
}

// The traffic of the last kicked member flows until its session is closed.
bool Filtre(uint64_t distant) {
  return ConnFilter_EstBloque(g_cf.etat.blocage, distant) && distant != g_cf.etat.expulse;
}

// Binds the block list to this lobby, adds the id, and makes it the kicked member whose traffic
// still flows until ConnFilter_Tic closes its session after kDelaiExpulseMs.
void Bloquer(uint64_t id, uint64_t salon) {
  ConnFilter_Lier(g_cf.etat.blocage, salon);
  if (const uint32_t nombre = ConnFilter_Ajouter(g_cf.etat.blocage, id)) Noter("bloque nombre", static_cast<long>(nombre));
  g_cf.etat.expulse = id;
  g_cf.etat.finExpulse = Maintenant() + kDelaiExpulseMs;
}

// Acts only on a successful creation; the digit published is also kept in minimumPublie, which
// owners use in SuivreJoueurs and Refleter.
void SurSalonCree(const uint8_t* payload) {
  GardeErreur garde;
  uint32_t resultat = 0;
  uint64_t salon = 0;
  std::memcpy(&resultat, payload, sizeof resultat);
  std::memcpy(&salon, payload + kSalonCreeSalon, sizeof salon);
  if (resultat != kSalonCreeOk || g_cf.matchmaking == nullptr) return;
  const uint32_t minimum = ConnFilter_MinimumPublie(g_cf.derniereValeur);
  g_cf.etat.minimumPublie = minimum;
  const char texte[2] = {ConnFilter_ChiffreCle(minimum), 0};
  steam::Call<bool>(g_cf.matchmaking, steam::matchmaking::SetLobbyData, salon, kCle, static_cast<const char*>(texte));
  Noter("salon_cree barres", static_cast<long>(minimum));
}

// A session request from a filtered peer is closed instead of left pending.
void SurDemandeSession(const uint8_t* payload) {
  GardeErreur garde;
  uint64_t distant = 0;
  std::memcpy(&distant, payload, sizeof distant);
  if (Filtre(distant)) FermerSession(distant);
}

// Built at static initialisation and registered with Steam only in ConnFilter_Poser.
steam::Callback g_rappelSalonCree(kTailleSalonCree, &SurSalonCree);
steam::Callback g_rappelSession(kTailleDemandeSession, &SurDemandeSession);

// Acceptance releases the held record; refusal sends the four-byte notice, blocks the id and
// clears the record, with the id copied before the clear.
void Porte(uint32_t index, uint64_t salon, bool accepter) {
  ConnFilter_Joueur& joueur = g_cf.etat.joueurs[index];
  const auto sequence = static_cast<long>(joueur.sequence);
  if (accepter) {
    // No free release slot: the record and its packet wait for the next tick.
    if (!ConnFilter_Liberer(g_cf.etat, index)) return;
    Noter("porte accepte joueur", sequence);
    return;
  }
  const uint64_t id = joueur.id;
  EnvoyerHote(id, kTypeAvis, kQuatreZeros, salon);
  Bloquer(id, salon);
  Noter("porte refuse joueur", sequence);
  std::memset(&joueur, 0, sizeof joueur);
}

// The payload is the current time; a failed send is recorded with a ping time of 0.
void Pinger(ConnFilter_Joueur& joueur, uint64_t salon, uint32_t maintenant) {
  uint8_t tampon[4] = {};
  std::memcpy(tampon, &maintenant, sizeof tampon);
  const bool envoye = EnvoyerHote(joueur.id, kTypePing, tampon, salon);
  ConnFilter_NoterPing(joueur, envoye ? maintenant : 0, maintenant);
}

// chasserEssaye is set once the kick object and its table are readable, so the attempt is made
// only once; the entry is replaced only if the table is the expected one and still holds the
// expected routine.
void PoserChasser() {
  const std::optional<uint32_t> objet = LireU32(Hote(GameKickObjectPtr));
  if (!objet || *objet == 0) return;
  const std::optional<uint32_t> table = LireU32(vesk::HostPointer(*objet) + kObjetTable);
  if (!table) return;
  g_cf.chasserEssaye = true;
  bool pose = false;
  const uintptr_t entree = vesk::HostPointer(*table) + kKickEntry;
  const std::optional<uint32_t> routine = *table == AdresseHote(GameKickTable) ? LireU32(entree) : std::nullopt;
  uint32_t stub = 0;
  if (routine && *routine == AdresseHote(GameMemberKickCall) && vesk::ToHostPointer(EcrireStubChasser(), &stub) &&
      stub != 0) {
    g_cf.suiteChasser = *routine;
    pose = Crochet_Pointeur(reinterpret_cast<uint32_t*>(entree), stub, &g_cf.suiteChasser) != 0;
  }
  Noter("chasser pose", pose ? 1 : 0);
}

// When flag 0x20 at +8 is set and the byte at +0xC is nonzero, that byte is cleared once and
// tracking ends; otherwise tracking stops after 120 ticks.
void SuivreDialogue() {
  if (g_cf.dialogue == 0) return;
  const std::optional<uint32_t> drapeaux = LireU32(g_cf.dialogue + kDialogueDrapeaux);
  uint8_t octet = 0;
  if (drapeaux && (*drapeaux & kBitDialogue) != 0 && Lire(g_cf.dialogue + kDialogueOctet, &octet, 1) && octet != 0) {
    const uint8_t zero = 0;
    vesk::GuardedWrite(g_cf.dialogue + kDialogueOctet, &zero, 1);
    g_cf.dialogue = 0;
    return;
  }
  if (++g_cf.ticsDialogue >= kTicsDialogue) g_cf.dialogue = 0;
}

// After a kick compteRetrait is 2, so ticks one and two count down and the third attempts removal;
// retrait is cleared first, so there is only one attempt.
void Retirer(uint64_t salon) {
  if (g_cf.retrait == 0) return;
  if (g_cf.compteRetrait > 0) {
    --g_cf.compteRetrait;
    return;
  }
  const uint64_t membre = g_cf.retrait;
  g_cf.retrait = 0;
  if (!Proprietaire(salon)) return;
  // Both host routines must match their expected bytes before the session object is looked for.
  const uintptr_t session =
      OctetsHote(GameSessionRemove, kSessionRemoveBytes, sizeof kSessionRemoveBytes) &&
              OctetsHote(GameSessionSend, kSessionSendBytes, sizeof kSessionSendBytes)
          ? ConnFilter_ObjetSession(salon)
          : 0;
  if (session == 0) {
    Noter("retrait impossible");
    return;
  }
  EnvoyerHote(membre, kTypeAvis, kQuatreZeros, salon);
  vesk::HostFunction<RetraitSessionFn>(Hote(GameSessionRemove) + kDecalageAppel)(session, membre);
}

// A record is dropped when the interfaces are missing, this player is not the owner, or the member
// is no longer in the host's table.
void SuivreJoueurs(uint64_t salon, uint32_t maintenant) {
  const bool interfaces = g_cf.matchmaking != nullptr && g_cf.utilisateur != nullptr;
  const bool proprietaire = Proprietaire(salon);
  for (uint32_t i = 0; i < kJoueursMax; ++i) {
    ConnFilter_Joueur& joueur = g_cf.etat.joueurs[i];
    if (joueur.id == 0) continue;
    if (!interfaces || !proprietaire || ConnFilter_EtatMembre(joueur.id) < 0) {
      Noter("porte parti joueur", static_cast<long>(joueur.sequence));
      std::memset(&joueur, 0, sizeof joueur);
      continue;
    }
    switch (ConnFilter_Decider(joueur, g_cf.etat.minimumPublie, maintenant)) {
      case ConnFilter_Suite::Accepter: Porte(i, salon, true); break;
      case ConnFilter_Suite::Refuser: Porte(i, salon, false); break;
      case ConnFilter_Suite::Pinger: Pinger(joueur, salon, maintenant); break;
      case ConnFilter_Suite::Attendre: break;
    }
  }
}

// Runs at most every 500 ms, the first call always; the owner writes its published minimum, others
// the lobby's key, and nothing is written when no value is known.
void Refleter(uint64_t salon, uint32_t maintenant) {
  if (g_cf.lectureFaite && maintenant - g_cf.derniereLecture < kPeriodeMot) return;
  g_cf.lectureFaite = true;
  g_cf.derniereLecture = maintenant;
  std::optional<int64_t> minimum;
  if (Proprietaire(salon)) {
    minimum = g_cf.etat.minimumPublie;
  } else if (g_cf.matchmaking != nullptr) {
    const char* texte = steam::Call<const char*>(g_cf.matchmaking, steam::matchmaking::GetLobbyData, salon, kCle);
    if (texte != nullptr) minimum = ConnFilter_LireCle(std::string_view(texte));
  }
  if (minimum) vesk::GuardedStoreU32(Hote(GameConnFilterWord), ConnFilter_MotFiltre(*minimum));
}

bool AttendreSteam() {
  for (int essai = 0; essai < kEssaisSteam; ++essai) {
    if (GetModuleHandleA(steam::kSteamModule) != nullptr) return true;
    vesk::Attendre(kPasSteam);
  }
  return false;
}

bool AttendreInterfaces() {
  for (int tour = 0; tour < kEssaisInterfaces; ++tour) {
    // Each interface is asked for until it is non-null and then kept.
    if (g_cf.matchmaking == nullptr) g_cf.matchmaking = steam::Matchmaking();
    if (g_cf.reseau == nullptr) g_cf.reseau = steam::Networking();
    if (g_cf.utilisateur == nullptr) g_cf.utilisateur = steam::User();
    if (g_cf.matchmaking != nullptr && g_cf.reseau != nullptr && g_cf.utilisateur != nullptr) return true;
    vesk::Attendre(kPasInterfaces);
  }
  return false;
}

// Redirects the call only while it still targets GameReceive; the original is saved first so
// ConnFilter_Reception can forward to it. Returns 1 only when the exchange happened.
long PoserPorte() {
  if (vesk::ReadCallTarget(Hote(GameReceiveCall)) != Hote(GameReceive)) return 0;
  g_cf.suiteReception = AdresseHote(GameReceive);
  bool echange = false;
  return vesk::ExchangeRel32Target(Hote(GameReceiveCall), vesk::kOpCall, Hote(GameReceive),
                                   reinterpret_cast<uintptr_t>(&ConnFilter_Reception), &echange) &&
                 echange
             ? 1
             : 0;
}

// ConnFilter_Poser may wait minutes for Steam, so it runs on its own thread.
DWORD WINAPI Fil(LPVOID) {
  ConnFilter_Poser();
  return 0;
}

}  // namespace

void Noter(const char* evenement, long a, long b, long c) { Journal(kModule, evenement, a, b, c); }
uint32_t Maintenant() { return g_horloge(); }

bool Lire(uintptr_t adresse, void* destination, size_t n) { return adresse != 0 && vesk::GuardedRead(destination, adresse, n); }

std::optional<uint32_t> LireU32(uintptr_t adresse) {
  uint32_t v = 0;
  if (adresse == 0 || !vesk::GuardedReadU32(adresse, &v)) return std::nullopt;
  return v;
}

bool OctetsHote(uint32_t offset, const uint8_t* octets, size_t n) { return vesk::BytesAt(Hote(offset), octets, n); }

// True only when the lobby's owner id is nonzero and equals this user's Steam id.
bool Proprietaire(uint64_t salon) {
  if (salon == 0 || g_cf.matchmaking == nullptr || g_cf.utilisateur == nullptr) return false;
  const uint64_t proprietaire = steam::CallForId(g_cf.matchmaking, steam::matchmaking::GetLobbyOwner, salon);
  return proprietaire != 0 && proprietaire == steam::CallForId(g_cf.utilisateur, steam::user::GetSteamID);
}

}  // namespace connfilter

using namespace connfilter;

// 0 when the lobby object is missing or its id is unreadable.
uint64_t ConnFilter_Salon() {
  const std::optional<uint32_t> objet = LireU32(Hote(GameLobbyPtr));
  if (!objet || *objet == 0) return 0;
  return LireU64(vesk::HostPointer(*objet) + kLobbyCurrent).value_or(0);
}

// -1 when the table is unreadable or the id absent; 0 when the entry's index is negative as int32;
// 1 otherwise.
int ConnFilter_EtatMembre(uint64_t id) {
  const uintptr_t table = TableMembres();
  const std::optional<uint32_t> nombre = table != 0 ? LireU32(table + kMembresNombre) : std::nullopt;
  if (!nombre || *nombre == 0 || *nombre > kNombreMax) return -1;
  for (uint32_t i = 0; i < *nombre; ++i) {
    const uintptr_t entree = table + kMembresEntrees + kTailleEntree * i;
    const std::optional<uint64_t> lu = LireU64(entree + kEntreeId);
    const std::optional<uint32_t> index = lu && *lu == id ? LireU32(entree) : std::nullopt;
    if (index) return static_cast<int32_t>(*index) < 0 ? 0 : 1;
  }
  return -1;
}

// The cached object is reused while the lobby is the same and its first 32 bytes still check out;
// otherwise the address space is walked with VirtualQuery and only committed private read-write
// regions are scanned.
uintptr_t ConnFilter_ObjetSession(uint64_t salon) {
  if (g_cf.session != 0 && g_cf.salonSession == salon && SessionValide(g_cf.session, salon, kTailleCache))
    return g_cf.session;
  g_cf.session = 0;
  for (uintptr_t adresse = kScanDebut; adresse < kScanFin;) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(adresse), &info, sizeof info) == 0) break;
    const auto debut = reinterpret_cast<uintptr_t>(info.BaseAddress);
    const uintptr_t fin = debut + info.RegionSize;
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE && info.Protect == PAGE_READWRITE &&
        info.RegionSize >= kRegionMin) {
      if (const uintptr_t objet = ChercherDans(debut, fin, salon)) {
        g_cf.session = objet;
        g_cf.salonSession = salon;
        return objet;
      }
    }
    // Stops if a region does not move the walk forward.
    if (fin <= adresse) break;
    adresse = fin;
  }
  return 0;
}

// A held packet that ConnFilter_PaquetPret offers for *taille is handed out first, its slot freed,
// and the host's routine is not called. Otherwise the original runs and its packet is sorted; a
// result of 0 hides the packet from the host.
uint32_t VESK_THISCALL ConnFilter_Reception(uintptr_t contexte, uintptr_t tampon, uint32_t* taille, uint32_t* extra,
                                            uint32_t* type, uint64_t* expediteur) {
  const bool pointeurs = tampon != 0 && taille != nullptr && extra != nullptr && type != nullptr && expediteur != nullptr;
  if (pointeurs) {
    if (const std::optional<uint32_t> pret = ConnFilter_PaquetPret(g_cf.etat, *taille)) {
      ConnFilter_Paquet& paquet = g_cf.etat.paquets[*pret];
      std::memcpy(reinterpret_cast<void*>(tampon), paquet.donnees, paquet.taille);
      *taille = paquet.taille;
      *extra = paquet.extra;
      *type = paquet.type;
      *expediteur = paquet.expediteur;
      paquet.utilise = 0;
      return 1;
    }
  }
  const uint32_t resultat = vesk::HostFunction<RecevoirFn>(vesk::HostPointer(g_cf.suiteReception))(
      contexte, tampon, taille, extra, type, expediteur);
  // Only the low byte is tested, as the host routine's bool result.
  if ((resultat & 0xFF) == 0 || !pointeurs) return resultat;
  GardeErreur garde;
  const ConnFilter_Recu recu{*expediteur, *type, *extra, *taille, reinterpret_cast<const uint8_t*>(tampon)};
  ConnFilter_Contexte contexteSalon{0, false, -1, Maintenant()};
  // The lobby, owner and member lookups are made only when ConnFilter_SalonUtile asks for them,
  // not for every packet.
  if (ConnFilter_SalonUtile(g_cf.etat, recu)) {
    contexteSalon.salon = ConnFilter_Salon();
    contexteSalon.proprietaire = Proprietaire(contexteSalon.salon);
    contexteSalon.etatMembre = contexteSalon.proprietaire ? ConnFilter_EtatMembre(recu.expediteur) : -1;
  }
  const ConnFilter_Verdict verdict = ConnFilter_Trier(g_cf.etat, recu, contexteSalon);
  if (verdict.sort == ConnFilter_Sort::NouveauTenu || verdict.sort == ConnFilter_Sort::NouveauLivre)
    Noter("porte joueur/bloque", static_cast<long>(verdict.sequence), verdict.bloque ? 1 : 0);
  if (verdict.sort == ConnFilter_Sort::NouveauLivre || verdict.sort == ConnFilter_Sort::Livre)
    Noter("porte trop_grand_livre joueur/taille", static_cast<long>(verdict.sequence), static_cast<long>(recu.taille));
  return ConnFilter_Livre(verdict.sort) ? resultat : 0;
}

bool VESK_THISCALL ConnFilter_Envoi(void* reseau, uint64_t distant, const void* donnees, uint32_t taille, int genre,
                                    int canal) {
  // Outside this module's own sends, traffic to a filtered peer is reported as sent and never
  // reaches Steam.
  if (g_cf.passage == 0 && Filtre(distant)) return true;
  return reinterpret_cast<EnvoiFn>(g_cf.suiteEnvoi)(reseau, distant, donnees, taille, genre, canal);
}

// The sender is read into a local, so filtering works even when the caller passes null; a filtered
// packet is already taken from Steam and is reported as not read with size and sender 0.
bool VESK_THISCALL ConnFilter_Lecture(void* reseau, void* tampon, uint32_t capacite, uint32_t* taille,
                                      uint64_t* distant, int canal) {
  uint64_t local = 0;
  const bool lu = reinterpret_cast<LectureFn>(g_cf.suiteLecture)(reseau, tampon, capacite, taille, &local, canal);
  if (lu && Filtre(local)) {
    if (taille != nullptr) *taille = 0;
    if (distant != nullptr) *distant = 0;
    return false;
  }
  if (distant != nullptr) *distant = local;
  return lu;
}

// The kick entry: 1 on every path that does nothing, including a wrong return address or a
// non-owner; 0 after it blocks the member, notes the dialogue at the first argument minus 56 and
// queues removal for Retirer.
VESK_EXPORT uint32_t cf_ejecter(uintptr_t objet, uint32_t index, uint32_t retour, uintptr_t cadre) {
  if (objet == 0 || retour != AdresseHote(GameKickButtonReturn)) return 1;
  GardeErreur garde;
  const std::optional<uint64_t> id = IdDeIndex(objet, index);
  const uint64_t salon = ConnFilter_Salon();
  if (!id || *id == 0 || salon == 0 || !Proprietaire(salon)) {
    Noter("chasser refuse membre", static_cast<long>(index));
    return 1;
  }
  Noter("chasser membre", static_cast<long>(index));
  Bloquer(*id, salon);
  const std::optional<uint32_t> argument = LireU32(cadre + kCadrePremierArgument);
  g_cf.dialogue = argument && *argument > kDecalageDialogue ? vesk::HostPointer(*argument - kDecalageDialogue) : 0;
  g_cf.ticsDialogue = 0;
  g_cf.retrait = *id;
  g_cf.compteRetrait = kCompteRetrait;
  return 0;
}

void ConnFilter_Preparer(uintptr_t base) { g_cf.base = base; }

// Order matters: callbacks and replaced calls are in place before pret is set, which lets
// ConnFilter_Tic run.
void ConnFilter_Poser() {
  if (!vesk::WaitForHostBuild()) {
    Noter("refus_version_game_exe");
    return;
  }
  if (GetModuleHandleA(kModuleSepare) != nullptr) {
    Noter("module_separe_present inactif");
    return;
  }
  const long menu = PoserMenu();
  if (!AttendreSteam()) {
    Noter("steam_api_absent", menu);
    return;
  }
  if (!AttendreInterfaces()) {
    Noter("interfaces_steam_absentes", menu);
    return;
  }
  steam::RegisterCallback(&g_rappelSalonCree, steam::callback::kLobbyCreated);
  steam::RegisterCallback(&g_rappelSession, steam::callback::kSessionRequest);
  const bool p2p =
      CrochetMethode(g_cf.reseau, steam::networking::SendP2PPacket, reinterpret_cast<uintptr_t>(&ConnFilter_Envoi),
                     &g_cf.suiteEnvoi) &&
      CrochetMethode(g_cf.reseau, steam::networking::ReadP2PPacket, reinterpret_cast<uintptr_t>(&ConnFilter_Lecture),
                     &g_cf.suiteLecture);
  const long porte = PoserPorte();
  InterlockedExchange(&g_cf.pret, 1);
  Noter("pose menu/p2p/porte", menu, p2p ? 1 : 0, porte);
}

// On a lobby change the block list is unbound; outside a lobby the player records are cleared. The
// kicked member's session is closed once finExpulse has passed, the signed difference staying
// correct across clock wrap.
void ConnFilter_Tic() {
  if (g_cf.pret == 0) return;
  GardeErreur garde;
  const uint32_t maintenant = Maintenant();
  const uint64_t salon = ConnFilter_Salon();
  if (g_cf.etat.blocage.salon != salon && ConnFilter_Lier(g_cf.etat.blocage, 0)) Noter("blocage_vide");
  if (salon == 0) {
    std::memset(g_cf.etat.joueurs, 0, sizeof g_cf.etat.joueurs);
    return;
  }
  if (!g_cf.chasserEssaye) PoserChasser();
  SuivreDialogue();
  Retirer(salon);
  SuivreJoueurs(salon, maintenant);
  if (g_cf.etat.expulse != 0 && static_cast<int32_t>(maintenant - g_cf.etat.finExpulse) >= 0) {
    FermerSession(g_cf.etat.expulse);
    g_cf.etat.expulse = 0;
  }
  Refleter(salon, maintenant);
}

#ifdef VESK_TEST_SEAMS
// A null clock restores the system clock.
VESK_EXPORT void VeskTest_HorlogeConnFilter(HorlogeConnFilter horloge) {
  g_horloge = horloge != nullptr ? horloge : &HorlogeSysteme;
}
const ConnFilter_Etat& ConnFilter_EtatCourant() { return g_cf.etat; }
#endif

// The tick is registered before the thread starts; the thread handle is closed at once, since
// nothing waits for it.
VESK_EXPORT void ConnFilter_Demarrer() {
  ConnFilter_Preparer(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)));
  AjouterTic(&ConnFilter_Tic);
  HANDLE fil = CreateThread(nullptr, 0, Fil, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
