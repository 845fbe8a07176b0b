/*
 * Adds the stages that the stages plug-in has ready to the host's Arcade and Time Attack routes
 * and to its Survival course draw. A worker thread waits for the host's route-fetch routine, then
 * chains three call sites: the route fetch into ArcadeConsole_Parcours, stage availability into
 * ArcadeConsole_Dispo and the Survival pick into ArcadeConsole_Survie. Parcours reads the route
 * the host returned, appends an entry for each mask bit set, and hands back a copy in low memory
 * that a 32-bit host field can point at; it leaves the mask in a thread-local that Dispo reads for
 * the availability asked next on that thread. Survie replaces the host's answer with a random
 * entry of the extended Survival route whose stage can be played. ArcadeConsole_Preparer must run
 * before ArcadeConsole_Poser.
 */
#include "core/lobby/arcade_console.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/code/call_chain.h"
#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "common/test_seams.h"
#include "core/frame/frame.h"
#include "core/frame/garde_erreur.h"

// The C runtime declares it only on request, and the shared precompiled headers come
// first.
extern "C" errno_t __cdecl rand_s(unsigned int* valeur);

namespace {

// Names the settings section read by ArcadeConsole_Demarrer and the log lines.
constexpr char kModule[] = "ArcadeConsole";
// With this plug-in loaded, ArcadeConsole_Poser redirects nothing.
constexpr char kModuleSepare[] = "Tarn-ArcadeConsole.asi";

// Host routines and call sites, as offsets from the image base.
constexpr uint32_t GameRouteGet = 0x428EC0;
// The call to GameRouteGet that is redirected; the bytes after it, at GameRouteCallNext, must
// match kApresAppelRoute.
constexpr uint32_t GameRouteCall = 0x400E76;
constexpr uint32_t GameRouteCallNext = 0x400E7B;
// A host word holding the route table object that ArcadeConsole_Tirage asks for the Survival
// route.
constexpr uint32_t GameRouteTable = 0xDD9B88;
constexpr uint32_t GameStageAvailable = 0x41AC60;
constexpr uint32_t GameStageAvailableCall = 0x400F3D;
constexpr uint32_t GameCourseEntry = 0x42B020;
// A host word holding the object handed to GameCourseEntry for each entry of the Survival draw.
constexpr uint32_t GameStartPositions = 0xD05268;
constexpr uint32_t GameSurvivalPick = 0x401A50;
constexpr uint32_t GameSurvivalPickCall = 0x40BA0E;
constexpr uint32_t GameSurvivalPickNext = 0x40BA13;
constexpr uint32_t GameArcadeMode = 0xF8A930;
constexpr uint32_t GameSurvivalCourse = 0xF8A8B8;
constexpr uint32_t GameSurvivalCourses = 0xCD251C;
constexpr uint32_t GameAssetTable = 0xDDACF0;

// The bytes compared at each host address before redirecting; a mismatch refuses the redirection
// that depends on it.
constexpr uint8_t kRouteGetStock[] = {0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x6C, 0x8B, 0x49, 0x70};
constexpr uint8_t kApresAppelRoute[] = {0x8B, 0xD8, 0x8B, 0x4B, 0x04, 0x8B, 0x43, 0x08};
constexpr uint8_t kDispoStock[] = {0x55, 0x8B, 0xEC, 0x68, 0x80, 0x00, 0x00, 0x00};
constexpr uint8_t kCourseEntryStock[] = {0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x4C, 0x8B, 0x49, 0x50};
constexpr uint8_t kSurvieStock[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
constexpr uint8_t kApresAppelSurvie[] = {0x50, 0xB9};

// Worker wait for the route fetch: 100 ms apart, about a minute in all.
constexpr DWORD kPasAttente = 100;
// ArcadeConsole_Poser retries the GameRouteGet check at most this many times.
constexpr int kAttentesMax = 600;

// Route ids the switches hand over.
constexpr uint32_t kArcadePremiere = 1, kArcadeDerniere = 8;
constexpr uint32_t kTimeAttackPremiere = 17, kTimeAttackDerniere = 24;
// Only the first hundred route fetches are logged.
constexpr long kParcoursNotes = 100;

// Stages the host and the stages plug-in answer for, and what each mask bit adds.
constexpr uint32_t kHoteFireworks = 18, kHoteAzuchi1 = 23, kHoteAzuchi2 = 32, kHoteTitan = 28;
// The stage numbers ArcadeConsole_AjouteeOuverte opens when their mask bit is set.
constexpr uint32_t kStageDangerZone = 43, kStageCrimson = 44;
// The resource id and type Ressource_NoLink must confirm before the Danger Zone bit is set;
// Crimson needs both of its ids.
constexpr uint32_t kRessourceDangerZone = 22738, kTypeDangerZone = 43;
constexpr uint32_t kRessourcesCrimson[] = {22710, 22724};
constexpr uint32_t kTypeCrimson = 27;
// A mask bit and the route entry appended when that bit is set.
struct Ajout {
  uint32_t bit;
  uint32_t entree;
};
// Appended in this order by ArcadeConsole_Etendre.
constexpr Ajout kAjouts[kEntreesAjoutees] = {
    {kBitFireworks, 20}, {kBitAzuchi, 25}, {kBitTitan, 30}, {kBitDangerZone, 45}, {kBitCrimson, 46}};

// The host's resource entry and its payload mark.
constexpr uint32_t kTailleRessource = 16;
// Word indexes in a 16-byte resource entry: its type, the host address of its link text, and the
// word that must hold kDernierMarque.
constexpr uint32_t kMotType = 1, kMotLien = 2, kMotDernier = 3;
constexpr uint32_t kDernierMarque = 0xFFFFFFFF;
// Eight bytes with the terminator, all compared.
constexpr char kNoLink[8] = "NO_LINK";

// Survival: the request and answer acted on, the mode, the courses.
constexpr uint32_t kCleSurvie = 32;
// The value of GameArcadeMode that CourseSurvie requires.
constexpr uint32_t kModeSurvie = 4;
// Course indexes 0..7 are accepted.
constexpr uint32_t kCourseMax = 7;
// Byte offsets, in the courses object, of the words holding the start and end of its records.
constexpr uint32_t kCoursesDebut = 0x4C, kCoursesFin = 0x50;
// Sixteen records of 12 bytes, so the span between start and end must be exactly 192 bytes.
constexpr uint32_t kTailleCourse = 12;
constexpr uint32_t kCourses = 16;
// A course record's second word must be its index plus this value.
constexpr uint32_t kCleCoursePremiere = 150;
// The route id ArcadeConsole_Tirage fetches for the Survival draw.
constexpr uint32_t kRouteSurvie = 1;
// The offset of the stage byte in a record returned by GameCourseEntry.
constexpr uint32_t kDecalageStage = 4;
// Higher stage numbers are not put to the host's availability routine.
constexpr uint32_t kStageHoteMax = 73;

// The copies handed to the host: a route record followed by its own list.
struct CopieRoute {
  RouteHote route;
  // The copy's own list, so route.premier points inside the same record.
  uint32_t entrees[kEntreesMax];
};
static_assert(sizeof(CopieRoute) == 552);
// Copies are never freed; once this many distinct copies exist, new extensions get 0 and the
// host's route stands.
constexpr size_t kCopiesMax = 512;

using HoteRoute = uint32_t(VESK_THISCALL*)(uintptr_t objet, uint32_t id);
using HoteUnArgument = uint32_t(VESK_THISCALL*)(uintptr_t ecx, uint32_t argument);

// False when rand_s fails, and the value is then left as it was.
bool HasardSysteme(uint32_t* valeur) {
  unsigned int tire = 0;
  if (rand_s(&tire) != 0) return false;
  *valeur = tire;
  return true;
}

uintptr_t g_base = 0;
ReglagesArcade g_reglages;
// The draw's random source; test builds can replace it through ArcadeConsole_ChoisirHasard.
HasardArcade g_hasard = &HasardSysteme;

// What each redirected call continues into: the host's routine or another module's.
uintptr_t g_suiteParcours = 0;
uintptr_t g_suiteDispo = 0;
uintptr_t g_suiteSurvie = 0;

// Guards g_copies and g_nombreCopies, which threads fetching routes share.
SRWLOCK g_verrouCopies = SRWLOCK_INIT;
// Allocated once, on the first copy, through AllocateLow, so that ToHostPointer can turn each
// copy's address into a 32-bit host field.
CopieRoute* g_copies = nullptr;
size_t g_nombreCopies = 0;
// Counted with InterlockedIncrement so concurrent fetches each get a distinct count for the log
// limit.
volatile LONG g_parcoursVus = 0;

// The mask of the last extended route this thread fetched, for the availability asked
// right after it.
thread_local uint32_t t_masqueRoute = 0;

uintptr_t Hote(uint32_t offset) { return g_base + offset; }

// Loads the continuation cell with acquire ordering, so a hook sees the whole value ChainCallSite
// stored.
template <typename Fn>
Fn Suite(const uintptr_t& cellule) {
  return reinterpret_cast<Fn>(__atomic_load_n(&cellule, __ATOMIC_ACQUIRE));
}

// A zero address is refused and the page is checked before the guarded copy; false on any failure.
bool Lire(uintptr_t adresse, void* sortie, size_t n) {
  return adresse != 0 && Page_Lisible(adresse, n) && vesk::GuardedRead(sortie, adresse, n);
}

bool LireMot(uintptr_t adresse, uint32_t* valeur) { return Lire(adresse, valeur, sizeof *valeur); }

bool LireRoute(uint32_t adresse, RouteHote* route) { return Lire(vesk::HostPointer(adresse), route, sizeof *route); }

// Ids 1..8 when the Arcade setting is on, 17..24 when Time Attack is on; any other route is left
// to the host.
bool RouteGeree(uint32_t id) {
  return (g_reglages.arcade && id >= kArcadePremiere && id <= kArcadeDerniere) ||
         (g_reglages.timeAttack && id >= kTimeAttackPremiere && id <= kTimeAttackDerniere);
}

bool Contient(const uint32_t* liste, size_t n, uint32_t entree) {
  for (size_t i = 0; i < n; ++i) {
    if (liste[i] == entree) return true;
  }
  return false;
}

// Entries 4-byte aligned, start not past end, end within capacity and at most kEntreesHoteMax
// entries, so the list fits the local buffer in ArcadeConsole_Etendre; start 0x1000 and end 0x1010
// give 4 entries.
bool ListeBienFormee(const RouteHote& r) {
  constexpr uint32_t kAlignement = sizeof(uint32_t);
  return r.premier % kAlignement == 0 && r.fin % kAlignement == 0 && r.fin >= r.premier && r.fin <= r.capacite &&
         r.fin - r.premier <= kEntreesHoteMax * sizeof(uint32_t);
}

// Same id, same dernier and the same entries: the copy is reused, so fetching a route again with
// the same mask returns the same address instead of using up the pool.
bool MemeCopie(const CopieRoute& copie, const RouteHote& route, const uint32_t* entrees, size_t n) {
  const size_t longueur = (copie.route.fin - copie.route.premier) / sizeof(uint32_t);
  return copie.route.id == route.id && copie.route.dernier == route.dernier && longueur == n &&
         std::memcmp(copie.entrees, entrees, n * sizeof(uint32_t)) == 0;
}

// A new copy in the next free place; false when its address does not fit a host field.
bool Remplir(CopieRoute& copie, const RouteHote& route, const uint32_t* entrees, size_t n) {
  uint32_t premier = 0;
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(copie.entrees), &premier)) return false;
  std::memcpy(copie.entrees, entrees, n * sizeof(uint32_t));
  const auto fin = static_cast<uint32_t>(premier + n * sizeof(uint32_t));
  copie.route = {route.id, premier, fin, fin, route.dernier};
  return true;
}

// The copy with these entries, made when new and room is left; 0 otherwise.
uint32_t Copie(const RouteHote& route, const uint32_t* entrees, size_t n) {
  AcquireSRWLockExclusive(&g_verrouCopies);
  if (g_copies == nullptr) g_copies = static_cast<CopieRoute*>(vesk::AllocateLow(sizeof(CopieRoute) * kCopiesMax, PAGE_READWRITE));
  CopieRoute* trouvee = nullptr;
  for (size_t i = 0; g_copies != nullptr && i < g_nombreCopies && trouvee == nullptr; ++i) {
    if (MemeCopie(g_copies[i], route, entrees, n)) trouvee = &g_copies[i];
  }
  if (trouvee == nullptr && g_copies != nullptr && g_nombreCopies < kCopiesMax &&
      Remplir(g_copies[g_nombreCopies], route, entrees, n))
    trouvee = &g_copies[g_nombreCopies++];
  ReleaseSRWLockExclusive(&g_verrouCopies);
  uint32_t adresse = 0;
  return trouvee != nullptr && vesk::ToHostPointer(reinterpret_cast<uintptr_t>(trouvee), &adresse) ? adresse : 0;
}

// The extended copy of the host's route r for this mask, or 0 to leave r.
uint32_t Etendue(uint32_t r, uint32_t id, uint32_t masque) {
  RouteHote route{};
  if (r == 0 || masque == 0 || !LireRoute(r, &route) || route.id != id) return 0;
  uint32_t entrees[kEntreesMax] = {};
  size_t longueurHote = 0;
  const size_t n = ArcadeConsole_Etendre(route, masque, entrees, &longueurHote);
  return n == longueurHote ? 0 : Copie(route, entrees, n);
}

// The running Survival course, when the host's words show one as expected.
bool CourseSurvie(uint32_t* course) {
  uint32_t mode = 0, c = 0, objet = 0, debut = 0, fin = 0, numero = 0, cle = 0;
  if (!LireMot(Hote(GameArcadeMode), &mode) || mode != kModeSurvie) return false;
  if (!LireMot(Hote(GameSurvivalCourse), &c) || c > kCourseMax) return false;
  if (!LireMot(Hote(GameSurvivalCourses), &objet) || objet == 0) return false;
  const uintptr_t o = vesk::HostPointer(objet);
  if (!LireMot(o + kCoursesDebut, &debut) || !LireMot(o + kCoursesFin, &fin)) return false;
  if (fin < debut || fin - debut != kCourses * kTailleCourse) return false;
  const uintptr_t record = vesk::HostPointer(debut) + c * kTailleCourse;
  if (!LireMot(record, &numero) || !LireMot(record + sizeof(uint32_t), &cle)) return false;
  if (numero != c + 1 || cle != c + kCleCoursePremiere) return false;
  *course = c;
  return true;
}

// The route entry's stage may be drawn: a host stage the host has available, or an
// added stage the mask opens.
bool EntreeGardee(uint32_t positions, uint32_t entree, uint32_t masque) {
  const uint32_t record = vesk::HostFunction<HoteRoute>(Hote(GameCourseEntry))(vesk::HostPointer(positions), entree);
  uint8_t stage = 0;
  if (record == 0 || !Lire(vesk::HostPointer(record) + kDecalageStage, &stage, sizeof stage)) return false;
  if (stage > kStageHoteMax) return false;
  const uint32_t disponible = vesk::HostFunction<HoteUnArgument>(Hote(GameStageAvailable))(0, stage);
  return static_cast<uint8_t>(disponible) != 0 || ArcadeConsole_AjouteeOuverte(stage, masque);
}

// True only when ChainCallSite reports kInstalled; suite receives the routine the call site now
// continues into.
bool Rediriger(uint32_t site, uint32_t attendue, uintptr_t nouvelle, uintptr_t* suite) {
  return vesk::ChainCallSite(g_base, Hote(site), Hote(attendue), nouvelle, suite) == vesk::CallChain::kInstalled;
}

// Polled by ArcadeConsole_Poser until these bytes match or the wait runs out.
bool RouteGetPresent() { return vesk::BytesAt(Hote(GameRouteGet), kRouteGetStock, sizeof kRouteGetStock); }

// All three places must match before the Survival pick is redirected.
bool SurvieAttendue() {
  return vesk::BytesAt(Hote(GameSurvivalPickNext), kApresAppelSurvie, sizeof kApresAppelSurvie) &&
         vesk::BytesAt(Hote(GameSurvivalPick), kSurvieStock, sizeof kSurvieStock) &&
         vesk::BytesAt(Hote(GameCourseEntry), kCourseEntryStock, sizeof kCourseEntryStock);
}

void Noter(const char* evenement, long a = 0, long b = 0, long c = 0) { Journal(kModule, evenement, a, b, c); }

DWORD WINAPI Fil(LPVOID) {
  ArcadeConsole_Poser();
  return 0;
}

}  // namespace

void ArcadeConsole_Preparer(uintptr_t base, const ReglagesArcade& reglages) {
  g_base = base;
  g_reglages = reglages;
}

// The availability call is redirected only once the route fetch is, since ArcadeConsole_Dispo
// relies on the mask ArcadeConsole_Parcours leaves. The Survival pick is independent of both and
// depends on its setting and its own byte checks.
void ArcadeConsole_Poser() {
  bool present = RouteGetPresent();
  for (int attente = 0; !present && attente < kAttentesMax; ++attente) {
    vesk::Attendre(kPasAttente);
    present = RouteGetPresent();
  }
  const bool separe = GetModuleHandleA(kModuleSepare) != nullptr;
  if (!present || separe) {
    Noter(separe ? "module_separe_present inactif" : "refus_version_game_exe");
    return;
  }
  if (!vesk::BytesAt(Hote(GameRouteCallNext), kApresAppelRoute, sizeof kApresAppelRoute) ||
      !vesk::BytesAt(Hote(GameStageAvailable), kDispoStock, sizeof kDispoStock)) {
    Noter("refus_version_game_exe");
    return;
  }
  const bool parcours = Rediriger(GameRouteCall, GameRouteGet, reinterpret_cast<uintptr_t>(&ArcadeConsole_Parcours),
                                  &g_suiteParcours);
  const bool dispo = parcours && Rediriger(GameStageAvailableCall, GameStageAvailable,
                                           reinterpret_cast<uintptr_t>(&ArcadeConsole_Dispo), &g_suiteDispo);
  const bool survie = g_reglages.survival && SurvieAttendue() &&
                      Rediriger(GameSurvivalPickCall, GameSurvivalPick,
                                reinterpret_cast<uintptr_t>(&ArcadeConsole_Survie), &g_suiteSurvie);
  Noter("pose parcours/dispo/survival", parcours ? 1 : 0, dispo ? 1 : 0, survie ? 1 : 0);
  // Said once: while the stages plug-in has no added stage ready, no route gets a stage
  // added.
  if (ArcadeConsole_Disponibles() == 0) Noter("aucun_niveau_ajoute_masque_0");
}

// Host stages count when hotePret answers 1 for their ids, Azuchi needing both; added stages need
// etat to answer 1 and their resources to pass the check. A missing callback leaves its bits off.
// If hotePret answers 1 only for 18 and 28 and etat is absent, the mask is kBitFireworks |
// kBitTitan.
uint32_t ArcadeConsole_MasqueDe(const LiaisonExtraStages& liaison, MarqueRessource marque) {
  uint32_t masque = 0;
  const auto pret = [&](uint32_t id) { return liaison.hotePret != nullptr && liaison.hotePret(id) == 1; };
  if (pret(kHoteFireworks)) masque |= kBitFireworks;
  if (pret(kHoteAzuchi1) && pret(kHoteAzuchi2)) masque |= kBitAzuchi;
  if (pret(kHoteTitan)) masque |= kBitTitan;
  const auto installe = [&] { return liaison.etat != nullptr && liaison.etat() == 1; };
  if (installe() && marque(kRessourceDangerZone, kTypeDangerZone)) masque |= kBitDangerZone;
  if (installe() && marque(kRessourcesCrimson[0], kTypeCrimson) && marque(kRessourcesCrimson[1], kTypeCrimson))
    masque |= kBitCrimson;
  return masque;
}

// Recomputed on every call, so the mask follows the stages plug-in as it changes.
uint32_t ArcadeConsole_Disponibles() {
  return ArcadeConsole_MasqueDe(ExtraStages_Trouver(kModulesArcade), &Ressource_NoLink);
}

// Reads the 16-byte entry at GameAssetTable + id × 16; type, last marker and a nonzero link must
// match, and the link's eight bytes must equal kNoLink.
bool Ressource_NoLink(uint32_t id, uint32_t type) {
  uint32_t entree[kTailleRessource / sizeof(uint32_t)] = {};
  if (!Lire(Hote(GameAssetTable) + static_cast<uintptr_t>(id) * kTailleRessource, entree, sizeof entree)) return false;
  if (entree[kMotType] != type || entree[kMotDernier] != kDernierMarque || entree[kMotLien] == 0) return false;
  char texte[sizeof kNoLink] = {};
  return Lire(vesk::HostPointer(entree[kMotLien]), texte, sizeof texte) && std::memcmp(texte, kNoLink, sizeof texte) == 0;
}

// Host entries are copied up to the first 0 or the end of the list, their count goes to
// longueurHote, and each mask entry not already present is appended. The host list {3, 7} with the
// Titan bit gives {3, 7, 30}: 3 returned, 2 stored. A malformed or unreadable route gives 0 with
// length 0.
size_t ArcadeConsole_Etendre(const RouteHote& route, uint32_t masque, uint32_t (&sortie)[kEntreesMax],
                             size_t* longueurHote) {
  *longueurHote = 0;
  if (!ListeBienFormee(route)) return 0;
  const size_t octets = route.fin - route.premier;
  uint32_t liste[kEntreesHoteMax] = {};
  if (octets != 0 && !Lire(vesk::HostPointer(route.premier), liste, octets)) return 0;
  size_t n = 0;
  while (n < octets / sizeof(uint32_t) && liste[n] != 0) {
    sortie[n] = liste[n];
    ++n;
  }
  *longueurHote = n;
  for (const Ajout& ajout : kAjouts) {
    if ((masque & ajout.bit) != 0 && !Contient(sortie, n, ajout.entree)) sortie[n++] = ajout.entree;
  }
  return n;
}

bool ArcadeConsole_AjouteeOuverte(uint32_t stage, uint32_t masque) {
  return (stage == kStageDangerZone && (masque & kBitDangerZone) != 0) ||
         (stage == kStageCrimson && (masque & kBitCrimson) != 0);
}

// The thread-local mask is cleared first so a route left unextended cannot open stages by a mask
// left from an earlier fetch. The host routine always runs first, and its route is returned
// unchanged for unhandled ids.
uint32_t VESK_THISCALL ArcadeConsole_Parcours(uintptr_t objet, uint32_t id) {
  t_masqueRoute = 0;
  const uint32_t r = Suite<HoteRoute>(g_suiteParcours)(objet, id);
  if (!RouteGeree(id)) return r;
  GardeErreur garde;
  const uint32_t masque = ArcadeConsole_Disponibles();
  const uint32_t copie = Etendue(r, id, masque);
  // The bits in kBitsReponseHote are left out of what ArcadeConsole_Dispo sees.
  if (copie != 0) t_masqueRoute = masque & ~kBitsReponseHote;
  if (InterlockedIncrement(&g_parcoursVus) <= kParcoursNotes)
    Noter("parcours id/masque/etendu", static_cast<long>(id), static_cast<long>(masque), copie != 0 ? 1 : 0);
  return copie != 0 ? copie : r;
}

// A yes from the host, any nonzero low byte, is kept; otherwise 1 when the stage is one the mask
// from this thread's last extended route opens.
uint32_t VESK_THISCALL ArcadeConsole_Dispo(uintptr_t ecx, uint32_t stage) {
  const uint32_t reponse = Suite<HoteUnArgument>(g_suiteDispo)(ecx, stage);
  if (static_cast<uint8_t>(reponse) != 0) return reponse;
  return ArcadeConsole_AjouteeOuverte(stage, t_masqueRoute) ? 1 : reponse;
}

uint32_t VESK_THISCALL ArcadeConsole_Survie(uintptr_t ecx, uint32_t valeur) {
  const uint32_t reponse = Suite<HoteUnArgument>(g_suiteSurvie)(ecx, valeur);
  // Only a request of kCleSurvie that the host also answers with kCleSurvie is acted on; any other
  // answer is the host's.
  if (valeur != kCleSurvie || reponse != kCleSurvie) return reponse;
  GardeErreur garde;
  uint32_t course = 0;
  // An unconfirmed course keeps the host's own answer.
  if (!CourseSurvie(&course)) return kCleSurvie;
  const uint32_t masque = ArcadeConsole_Disponibles();
  const uint32_t cle = ArcadeConsole_Tirage(masque);
  Noter("survival parcours/masque/cle", static_cast<long>(course), static_cast<long>(masque), static_cast<long>(cle));
  return cle;
}

// Any failure gives kCleSurvie, the host's answer: a missing table or positions object, an
// unreadable route, no entry kept, or a failed draw. With 3 entries kept and a draw of 10, the
// pick is index 1.
uint32_t ArcadeConsole_Tirage(uint32_t masque) {
  uint32_t table = 0, positions = 0;
  if (!LireMot(Hote(GameRouteTable), &table) || table == 0) return kCleSurvie;
  if (!LireMot(Hote(GameStartPositions), &positions) || positions == 0) return kCleSurvie;
  RouteHote route{};
  // Called directly, so ArcadeConsole_Parcours does not run for this fetch.
  const uint32_t r = vesk::HostFunction<HoteRoute>(Hote(GameRouteGet))(vesk::HostPointer(table), kRouteSurvie);
  if (r == 0 || !LireRoute(r, &route)) return kCleSurvie;
  uint32_t entrees[kEntreesMax] = {};
  size_t longueurHote = 0;
  const size_t n = ArcadeConsole_Etendre(route, masque, entrees, &longueurHote);
  uint32_t gardees[kEntreesMax] = {};
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (EntreeGardee(positions, entrees[i], masque)) gardees[k++] = entrees[i];
  }
  uint32_t valeur = 0;
  if (k == 0 || !g_hasard(&valeur)) return kCleSurvie;
  return gardees[valeur % k];
}

#ifdef VESK_TEST_SEAMS
// A null source restores rand_s.
void ArcadeConsole_ChoisirHasard(HasardArcade hasard) { g_hasard = hasard != nullptr ? hasard : &HasardSysteme; }
#endif

// Each switch defaults to 1 (on). The thread is not waited on, so its handle is closed at once.
VESK_EXPORT void ArcadeConsole_Demarrer() {
  ReglagesArcade reglages;
  reglages.arcade = Reglage(kModule, "Arcade", 1) != 0;
  reglages.timeAttack = Reglage(kModule, "TimeAttack", 1) != 0;
  reglages.survival = Reglage(kModule, "Survival", 1) != 0;
  ArcadeConsole_Preparer(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)), reglages);
  HANDLE fil = CreateThread(nullptr, 0, Fil, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
