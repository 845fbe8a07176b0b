/*
 * Turns the host's end-of-match flow in a lobby into a rematch by patching host code in place and
 * steering it from shared globals. Rematch_Demarrer stores the image base and settings, adds
 * Rematch_Tic to the frame, and starts a worker that checks the host header, waits for the
 * expected code and runs Rematch_Installer. Installation walks kSites in Entree order and keeps
 * each stock target in g_suites, so every replacement can continue into it. At run time MenuFin
 * raises g_menu and Decision consumes it with the members' answers, while the skipping entries,
 * Sortie, Etat and Rotation consult conditions A and B.
 */
#include "core/lobby/rematch/rematch.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_check.h"
#include "common/test_seams.h"
#include "core/frame/garde_erreur.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/fiche.h"
#include "core/lobby/rematch/rematch_regles.h"

#if defined(__i386__)
#include "common/memory/low_memory.h"
#include "core/lobby/rematch/rematch_stub.h"
#endif

namespace {

constexpr char kModule[] = "Rematch";

// Host words, as offsets from the image base.
constexpr uint32_t GameState = 0xF818A0;
constexpr uint32_t GameStateWord = 0xDD94D8;
constexpr uint32_t GameZoneWord = 0xF8FF74;
constexpr uint32_t GameSubState = 0xF81764;
constexpr uint32_t GameRematchLock = 0x207EDD0;
constexpr uint32_t GameSelectionWord = 0xF83D64;
constexpr uint32_t GameSelectionByte = 0xF8A924;
constexpr uint32_t GameSelectionSource = 0xFCDBDE;
constexpr uint32_t GameExitFlags = 0xF7D9F0;
constexpr uint32_t GameExitObject = 0xF7A238;

// Host routines.
constexpr uint32_t GamePlayerCount = 0x5066A0;
constexpr uint32_t GameIsLobbyHost = 0x507F90;
constexpr uint32_t GameExitBusy = 0x529520;
constexpr uint32_t GameMenuSound = 0xD9790;
constexpr uint32_t GameExitToLobby = 0x417A00;
constexpr uint32_t GameRematchObject = 0xCDEC0;
constexpr uint32_t GameRematchStepA = 0x5290F0;
constexpr uint32_t GameRematchStepB = 0x528720;

constexpr uint32_t kListePrete = 0xCC;
constexpr uint32_t kRecordMarque = 0xC;
constexpr uint32_t kObjetEtat = 0xC;
constexpr uint32_t kRecordRotation = 0x40;
constexpr uint32_t kMenuEntree = 0x2F54;
constexpr uint32_t kTailleRotation = 68;
constexpr int32_t kArgumentHote = -1;
constexpr int32_t kArgumentRematch = 10;
constexpr uint32_t kSonSortie = 14;
constexpr uint32_t kDecalageSortie = 0x18;
constexpr uint8_t kBitSortie = 0x01;
constexpr uint32_t kEtatForce = 3;
constexpr uint32_t kTirageDefaut = 1;
constexpr uint32_t kLibelleDefaut = 1;

// Code wait: 100 ms apart, about a minute in all.
constexpr DWORD kPasAttente = 100;
constexpr int kAttentesMax = 600;

constexpr uint8_t kProloguePile[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};     // push ebp; mov ebp, esp; push -1
constexpr uint8_t kPrologueLibelle[] = {0x55, 0x8B, 0xEC, 0x8B, 0x55, 0x08};  // ...; mov edx, [ebp+8]

using HoteSansArgument = uint32_t(VESK_CDECL*)();
using HoteCdecl2 = uint32_t(VESK_CDECL*)(uint32_t, uint32_t);
using HoteThis = uint32_t(VESK_THISCALL*)(uintptr_t);
using HoteThisEntier = uint8_t(VESK_THISCALL*)(uintptr_t, int32_t);
using HoteThisLibelle = uint32_t(VESK_THISCALL*)(uintptr_t, uint32_t);

// The table's entries, in installation order; the label calls come after.
enum Entree : size_t {
  kMenuFin,
  kDecision,
  kSortie,
  kSautA1,
  kSautA2,
  kSautB1,
  kSautB2,
  kSautB3,
  kEtat,
  kRotation,
  kEntrees
};
// kSautA1 is 3 and kSautB3 is 7, so there are five skipping entries. They must stay adjacent in
// Entree because their replacements, cells and identifiers are all indexed as kSautA1 + i.
constexpr size_t kSauts = kSautB3 - kSautA1 + 1;

// Appel entries have their E8's rel32 re-pointed; Pointeur entries have a 32-bit code-pointer slot
// compared and exchanged.
enum class Genre { Appel, Pointeur };
struct Site {
  Genre genre;
  uint32_t site;      // the E8, or the code pointer's slot
  uint32_t cible;     // the stock target, or the slot's stock value
  uint32_t prologue;  // the routine whose first bytes must match (0: none)
  const uint8_t* octets;
  size_t longueur;
};

// Row i is installed as Entree i, so the rows must follow the enum; the kEtat row has no prologue
// to check.
constexpr Site kSites[kEntrees] = {
    {Genre::Appel, 0x69A647, 0x699FA0, 0x699FA0, kProloguePile, sizeof kProloguePile},
    {Genre::Appel, 0x521C0C, 0x520FE0, 0x520FE0, kProloguePile, sizeof kProloguePile},
    {Genre::Pointeur, 0x9C1034, 0x417C80, GameExitToLobby, kProloguePile, sizeof kProloguePile},
    {Genre::Appel, 0x418CBC, 0xD9790, 0xD9790, kProloguePile, sizeof kProloguePile},
    {Genre::Appel, 0x418CC3, 0xD9890, 0xD9890, kProloguePile, sizeof kProloguePile},
    {Genre::Appel, 0x5215E4, 0xD9790, 0xD9790, kProloguePile, sizeof kProloguePile},
    {Genre::Appel, 0x5215EB, 0xD9890, 0xD9890, kProloguePile, sizeof kProloguePile},
    {Genre::Appel, 0x5215F7, 0xF06C0, 0xF06C0, kProloguePile, sizeof kProloguePile},
    {Genre::Pointeur, 0xBE2A30, 0x1D1260, 0, nullptr, 0},
    {Genre::Appel, 0x51E495, 0x51E000, 0x51E000, kProloguePile, sizeof kProloguePile},
};
constexpr uint32_t kSitesLibelle[] = {0x69B694, 0x69B7DC, 0x69CD05, 0x69E615, 0x69E707};
constexpr uint32_t kCibleLibelle = 0x69A320;

// Which condition each skipping call asks, and whether it undoes the selection swap.
constexpr uint32_t kIdentifiantsSaut[kSauts] = {0, kSautAnnuleEchange, kSautConditionB,
                                                 kSautConditionB | kSautAnnuleEchange, kSautConditionB};

uint32_t HorlogeSysteme() { return GetTickCount(); }

uintptr_t g_base = 0;
HorlogeRematch g_horloge = &HorlogeSysteme;
// Raised by the worker once the host header is accepted; until then Rematch_Tic returns at once.
volatile LONG g_pret = 0;
uint32_t g_delai = 0;
uint32_t g_tirage = kTirageDefaut;
uint32_t g_libelle = kLibelleDefaut;

// The last logged state word, phase and role. Starting at -1 makes the first reading logged unless
// all three equal that value.
long g_triple[3] = {-1, -1, -1};
uint32_t g_dernierRole = 0;
// Set by Rematch_MenuFin when the menu opens on the rematch entry, and cleared by Rematch_Decision
// once it decides. ConditionB, Decision and Rematch_Libelle act only while it is set.
volatile LONG g_menu = 0;
Attente g_attenteReponses;
AttentesEtat g_attentesEtat;
long g_dernierTous = -1;

// The selection word and byte saved by PoserEchange; actif stops a second swap from overwriting
// the saved values before AnnulerEchange puts them back.
struct Echange {
  bool actif = false;
  uint32_t mot = 0;
  uint8_t octet = 0;
};
Echange g_echange;

bool g_rotationDifferee = false;
// The record handed to the stock rotation on replay. Only byte 0x40, the 65th of 68, is copied
// from the host's record; the rest stays zero.
alignas(16) uint8_t g_recordRotation[kTailleRotation] = {};

// The stock targets the replacements continue into; the skipping entries jump through
// these cells, so they hold 32-bit host addresses.
uint32_t g_suites[kEntrees] = {};
uint32_t g_suiteLibelle = 0;

uint32_t Mot(uint32_t offset) { return vesk::LoadHostU32(g_base + offset); }
uint8_t Octet(uint32_t offset) { return *reinterpret_cast<const uint8_t*>(g_base + offset); }
uint32_t MotA(uintptr_t adresse) { return vesk::LoadHostU32(adresse); }
void EcrireMot(uint32_t offset, uint32_t valeur) { std::memcpy(reinterpret_cast<void*>(g_base + offset), &valeur, 4); }

template <typename Fn>
Fn Hote(uint32_t offset) {
  return vesk::HostFunction<Fn>(g_base + offset);
}
template <typename Fn>
Fn Suite(uint32_t cellule) {
  return vesk::HostFunction<Fn>(vesk::HostPointer(cellule));
}

uint32_t Liste() { return Hote<HoteSansArgument>(GameMemberList)(); }
uint8_t JoueursV(uint32_t liste) {
  return liste == 0 ? 0 : static_cast<uint8_t>(Hote<HoteThis>(GamePlayerCount)(vesk::HostPointer(liste)));
}
uint8_t HoteDuSalon(uint32_t liste) {
  return liste == 0 ? 0
                    : static_cast<uint8_t>(Hote<HoteThisEntier>(GameIsLobbyHost)(vesk::HostPointer(liste), kArgumentHote));
}
// liste is tested first, and the byte's page is checked readable before the ready byte is read.
bool SalonPret(uint32_t liste) {
  const uintptr_t octet = vesk::HostPointer(liste) + kListePrete;
  return liste != 0 && Page_Lisible(octet, 1) && *reinterpret_cast<const uint8_t*>(octet) != 0;
}

Reponses LireReponses() {
  return {Octet(GameMatchEndChoices + 1), Octet(GameMatchEndChoices), Octet(GameMatchEndChoices + 3),
          Octet(GameMatchEndChoices + 2)};
}

// Condition A; every change of the members' answer is logged, the first one included.
bool ConditionA() {
  const uint32_t etat = Mot(GameState);
  if (etat != kEtatEnSalon) return false;
  const uint8_t v = JoueursV(Liste());
  const uint32_t sousEtat = Mot(GameSubState);
  // First asked with the members' answer taken as true, so Marque_TousVeskTools is queried and
  // logged only once state, two players and sub-state already allow a rematch.
  if (!Rematch_ConditionA(etat, v, sousEtat, true)) return false;
  const long tous = Marque_TousVeskTools();
  if (tous != g_dernierTous) {
    Journal(kModule, "autre_joueur_vesktools", tous, 0, 0);
    g_dernierTous = tous;
  }
  return Rematch_ConditionA(etat, v, sousEtat, tous == 1);
}

bool ConditionB() {
  const uint32_t etat = Mot(GameState);
  if (etat != kEtatEnSalon || g_menu == 0) return false;
  // Requires g_menu besides the pure rule, which is why the rule's menu argument is always true
  // here.
  return Rematch_ConditionB(etat, true, Mot(GameRematchLock), JoueursV(Liste()), LireReponses());
}

void PoserEchange() {
  // Swaps only when Tirage is 0, no swap is active and the selection byte is non-zero. The word is
  // saved and replaced by the source byte widened to 32 bits, and the byte is cleared.
  if (g_tirage != 0 || g_echange.actif || Octet(GameSelectionByte) == 0) return;
  g_echange = {true, Mot(GameSelectionWord), Octet(GameSelectionByte)};
  EcrireMot(GameSelectionWord, Octet(GameSelectionSource));
  *reinterpret_cast<uint8_t*>(g_base + GameSelectionByte) = 0;
}

void AnnulerEchange() {
  if (!g_echange.actif) return;
  EcrireMot(GameSelectionWord, g_echange.mot);
  *reinterpret_cast<uint8_t*>(g_base + GameSelectionByte) = g_echange.octet;
  g_echange = {};
}

// The lobby host's own calls on a rematch.
void AppelsRematch() {
  const uint32_t objet = Hote<HoteSansArgument>(GameRematchObject)();
  // A null object is logged and both steps are skipped; otherwise both steps run on it, in order,
  // with kArgumentRematch.
  if (objet == 0) {
    Journal(kModule, "objet_rematch_absent", 0, 0, 0);
    return;
  }
  Hote<HoteThisEntier>(GameRematchStepA)(vesk::HostPointer(objet), kArgumentRematch);
  Hote<HoteThisEntier>(GameRematchStepB)(vesk::HostPointer(objet), kArgumentRematch);
}

void RejouerRotation() {
  if (!g_rotationDifferee) return;
  g_rotationDifferee = false;
  Suite<HoteThis>(g_suites[kRotation])(reinterpret_cast<uintptr_t>(g_recordRotation));
  Journal(kModule, "rotation_faite", 0, 0, 0);
}

#if defined(__i386__)
// The skipping calls' entries, in one low block made executable.
constexpr size_t kTailleSaut = 32;

// Each entry gets a 32-byte slot, five slots making 160 bytes. Slot i sits at start + 32 × i and
// is built from its own address, Rematch_SauterAppel, identifier i and the address of cell kSautA1
// + i.
bool ConstruireSauts(uintptr_t (&entrees)[kSauts]) {
  void* bloc = vesk::AllocateLow(kTailleSaut * kSauts, PAGE_READWRITE);
  if (bloc == nullptr) return false;
  const auto debut = reinterpret_cast<uintptr_t>(bloc);
  for (size_t i = 0; i < kSauts; ++i) {
    const uintptr_t at = debut + i * kTailleSaut;
    const std::vector<uint8_t> octets = Rematch_OctetsSaut(at, reinterpret_cast<uintptr_t>(&Rematch_SauterAppel),
                                                            kIdentifiantsSaut[i],
                                                            reinterpret_cast<uintptr_t>(&g_suites[kSautA1 + i]));
    if (octets.empty() || octets.size() > kTailleSaut) {
      vesk::FreeLow(bloc);
      return false;
    }
    std::memcpy(reinterpret_cast<void*>(at), octets.data(), octets.size());
    entrees[i] = at;
  }
  return vesk::FinishLowCode(bloc, kTailleSaut * kSauts, true);
}
#else
// Test build: the fake host calls these routines natively with two arguments.
template <size_t I>
void SautNatif(uintptr_t a, uintptr_t b) {
  // A non-zero answer skips the stock routine; otherwise both arguments go on to the continuation
  // in cell kSautA1 + I.
  if (Rematch_SauterAppel(kIdentifiantsSaut[I]) != 0) return;
  Suite<void (*)(uintptr_t, uintptr_t)>(g_suites[kSautA1 + I])(a, b);
}

bool ConstruireSauts(uintptr_t (&entrees)[kSauts]) {
  const uintptr_t natifs[kSauts] = {
      reinterpret_cast<uintptr_t>(&SautNatif<0>), reinterpret_cast<uintptr_t>(&SautNatif<1>),
      reinterpret_cast<uintptr_t>(&SautNatif<2>), reinterpret_cast<uintptr_t>(&SautNatif<3>),
      reinterpret_cast<uintptr_t>(&SautNatif<4>)};
  std::memcpy(entrees, natifs, sizeof natifs);
  return true;
}
#endif

// The replacement of each entry, or 0 when the skipping entries could not be built.
void Remplacements(uintptr_t (&remplacements)[kEntrees]) {
  remplacements[kMenuFin] = reinterpret_cast<uintptr_t>(&Rematch_MenuFin);
  remplacements[kDecision] = reinterpret_cast<uintptr_t>(&Rematch_Decision);
  remplacements[kSortie] = reinterpret_cast<uintptr_t>(&Rematch_Sortie);
  remplacements[kEtat] = reinterpret_cast<uintptr_t>(&Rematch_Etat);
  remplacements[kRotation] = reinterpret_cast<uintptr_t>(&Rematch_Rotation);
  uintptr_t sauts[kSauts] = {};
  ConstruireSauts(sauts);
  for (size_t i = 0; i < kSauts; ++i) remplacements[kSautA1 + i] = sauts[i];
}

bool ProloguePresent(uint32_t routine, const uint8_t* octets, size_t longueur) {
  return routine == 0 || vesk::BytesAt(g_base + routine, octets, longueur);
}

// The E8 at site leads to cible, whose first bytes are octets; then its rel32 is
// re-pointed to the replacement, cible kept first as the continuation.
bool Rematch_Rediriger(uint32_t site, uint32_t cible, const uint8_t* octets, size_t longueur, uintptr_t remplacement,
                       uint32_t* suite, uint32_t imageSize) {
  // The call must still lead to the stock target, and that target must fit a 32-bit host pointer.
  // Any mismatch is logged with base-relative offsets, 0 when no call target was read.
  const uintptr_t trouvee = vesk::ReadCallTarget(g_base + site);
  uint32_t cibleHote = 0;
  if (trouvee != g_base + cible || !ProloguePresent(cible, octets, longueur) || remplacement == 0 ||
      !vesk::ToHostPointer(g_base + cible, &cibleHote)) {
    Journal(kModule, "site_inattendu site/attendu/trouve", static_cast<long>(site), static_cast<long>(cible),
            static_cast<long>(trouvee == 0 ? 0 : trouvee - g_base));
    return false;
  }
  *suite = cibleHote;
  uintptr_t precedente = 0;
  return vesk::RedirectCallSite(g_base, imageSize, g_base + site, g_base + cible, remplacement, &precedente);
}

// The slot holds its stock value and the checked routine its first bytes; then the
// replacement is exchanged in, the stock value kept first as the continuation.
bool Echanger(const Site& s, uintptr_t remplacement, uint32_t* suite) {
  // The continuation kept is the stock slot value itself, base plus cible truncated to 32 bits;
  // the replacement must also fit 32 bits.
  const uint32_t attendue = static_cast<uint32_t>(g_base + s.cible);
  const uint32_t trouvee = Mot(s.site);
  uint32_t nouvelle = 0;
  if (trouvee != attendue || !ProloguePresent(s.prologue, s.octets, s.longueur) || remplacement == 0 ||
      !vesk::ToHostPointer(remplacement, &nouvelle)) {
    Journal(kModule, "site_inattendu site/attendu/trouve", static_cast<long>(s.site), static_cast<long>(s.cible),
            static_cast<long>(trouvee - static_cast<uint32_t>(g_base)));
    return false;
  }
  *suite = attendue;
  bool echange = false;
  // Succeeds only when the exchange really happened, so a slot that changed since the read is left
  // alone.
  return vesk::CompareExchangeSlotU32(reinterpret_cast<uint32_t*>(g_base + s.site), attendue, nouvelle, &echange) &&
         echange;
}

// Polled by the worker: the first entry's site must hold an E8, and its target must start with the
// stack prologue.
bool CodeAttendu() {
  const uint8_t appel = vesk::kOpCall;
  return vesk::BytesAt(g_base + kSites[kMenuFin].site, &appel, 1) &&
         vesk::BytesAt(g_base + kSites[kMenuFin].cible, kProloguePile, sizeof kProloguePile);
}

DWORD WINAPI Rematch_Poser(LPVOID) {
  vesk::PeIdentity identite;
  if (!vesk::IsSupportedHostHeader(g_base) || !vesk::ReadPeIdentity(g_base, &identite)) {
    Journal(kModule, "refus_version_game_exe", 0, 0, 0);
    return 0;
  }
  // Raised before the wait, so Rematch_Tic starts logging even while the code is not yet as
  // expected.
  InterlockedExchange(&g_pret, 1);
  bool attendu = CodeAttendu();
  for (int attente = 0; !attendu && attente < kAttentesMax; ++attente) {
    vesk::Attendre(kPasAttente);
    attendu = CodeAttendu();
  }
  if (!attendu) {
    Journal(kModule, "refus_code_inattendu", 0, 0, 0);
    return 0;
  }
  Rematch_Installer(identite.sizeOfImage);
  return 0;
}

}  // namespace

bool Rematch_Installer(uint32_t imageSize) {
  uintptr_t remplacements[kEntrees] = {};
  Remplacements(remplacements);
  // Entries go in Entree order and stop at the first failure; those already placed stay in, and
  // posees counts them.
  size_t posees = 0;
  for (; posees < kEntrees; ++posees) {
    const Site& s = kSites[posees];
    const bool pose = s.genre == Genre::Appel ? Rematch_Rediriger(s.site, s.cible, s.octets, s.longueur,
                                                                  remplacements[posees], &g_suites[posees], imageSize)
                                              : Echanger(s, remplacements[posees], &g_suites[posees]);
    if (!pose) break;
  }
  const bool tous = posees == kEntrees;
  long libelles = 0;
  // Label sites are tried only when all ten entries are in; each is tried on its own and its
  // success counted.
  if (tous && g_libelle != 0) {
    for (const uint32_t site : kSitesLibelle) {
      if (Rematch_Rediriger(site, kCibleLibelle, kPrologueLibelle, sizeof kPrologueLibelle,
                            reinterpret_cast<uintptr_t>(&Rematch_Libelle), &g_suiteLibelle, imageSize))
        ++libelles;
    }
  }
  Journal(kModule, "pret module/libelles", tous ? 1 : 0, libelles, 0);
  Journal(kModule, "reglages tirage/delai/libelle_quit", static_cast<long>(g_tirage), static_cast<long>(g_delai),
          static_cast<long>(g_libelle));
  return tous;
}

void Rematch_Preparer(uintptr_t base) {
  // Must run before Rematch_Installer and before any replacement, since they all read g_base; the
  // defaults are DelaiRematch 0, Tirage 1 and LibelleQuit 1.
  g_base = base;
  g_delai = Rematch_DelaiLu(Reglage(kModule, "DelaiRematch", 0));
  g_tirage = Reglage(kModule, "Tirage", static_cast<int>(kTirageDefaut));
  g_libelle = Reglage(kModule, "LibelleQuit", static_cast<int>(kLibelleDefaut));
}

uint32_t VESK_THISCALL Rematch_MenuFin(uintptr_t objet) {
  // The stock routine runs first; only its result -1 while the game is in lobby state is turned
  // into the rematch entry, and only then is g_menu raised.
  const uint32_t resultat = Suite<HoteThis>(g_suites[kMenuFin])(objet);
  GardeErreur garde;
  if (static_cast<int32_t>(resultat) != -1 || Mot(GameState) != kEtatEnSalon) return resultat;
  InterlockedExchange(&g_menu, 1);
  Journal(kModule, "menu", JoueursV(Liste()), 0, 0);
  return kEntreeMenuRematch;
}

uint32_t VESK_THISCALL Rematch_Decision(uintptr_t record) {
  {
    GardeErreur garde;
    // A marker of 0 at record+0xC means this record is not decided yet. A rematch sets it to 1, so
    // later calls with this record go straight on to any replay and the stock routine.
    auto* marque = reinterpret_cast<uint8_t*>(record + kRecordMarque);
    if (Mot(GameState) == kEtatEnSalon && g_menu != 0 && *marque == 0) {
      const uint32_t verrou = Mot(GameRematchLock);
      const uint32_t liste = Liste();
      const uint8_t v = JoueursV(liste);
      const uint8_t hote = HoteDuSalon(liste);
      const Reponses reponses = LireReponses();
      const Decision d = Rematch_Decider(v, reponses, verrou, g_attenteReponses, g_horloge());
      // While answers are awaited the stock routine is skipped and g_menu stays set, so the next
      // call asks again.
      if (d.attendre) return 1;
      if (d.depassee) Journal(kModule, "attente_depassee", 0, 0, 0);
      InterlockedExchange(&g_menu, 0);
      Journal(kModule, "decision rematch/hote/entrees", d.rematch ? 1 : 0, hote != 0 ? 1 : 0,
              reponses.y1 * 10L + reponses.y2);
      if (d.rematch) {
        PoserEchange();
        // A rematch drops any deferred rotation instead of replaying it; only the lobby host makes
        // the rematch calls.
        g_rotationDifferee = false;
        if (hote != 0) AppelsRematch();
        *marque = 1;
        return 1;
      }
      AnnulerEchange();
    }
    RejouerRotation();
  }
  return Suite<HoteThis>(g_suites[kDecision])(record);
}

uint32_t VESK_THISCALL Rematch_Sortie(uintptr_t objet) {
  bool versSalon = false;
  {
    GardeErreur garde;
    // All three must hold: condition A, bit 0 of the exit flags, and the busy routine answering 0.
    versSalon = ConditionA() && (Octet(GameExitFlags) & kBitSortie) != 0 &&
                static_cast<uint8_t>(Hote<HoteThis>(GameExitBusy)(g_base + GameExitObject)) == 0;
  }
  if (!versSalon) return Suite<HoteThis>(g_suites[kSortie])(objet);
  Hote<HoteCdecl2>(GameMenuSound)(kSonSortie, 0);
  // Instead of the stock exit, the exit sound plays and the exit-to-lobby routine runs on the
  // object 0x18 below the one passed in.
  return Hote<HoteThis>(GameExitToLobby)(objet - kDecalageSortie);
}

uint32_t VESK_THISCALL Rematch_Etat(uintptr_t objet) {
  {
    GardeErreur garde;
    const uint32_t etatJeu = Mot(GameState);
    // The member list is read only in lobby state; elsewhere it stays 0, so the module counts as
    // not host and the rules reset their waits.
    const uint32_t liste = etatJeu == kEtatEnSalon ? Liste() : 0;
    const bool hote = HoteDuSalon(liste) != 0;
    const EntreeEtat entree{etatJeu, hote, MotA(objet + kObjetEtat), g_tirage != 0, g_delai, hote && SalonPret(liste)};
    const ActionEtat action = Rematch_DeciderEtat(entree, g_attentesEtat, g_horloge());
    if (action.etatTrois) std::memcpy(reinterpret_cast<void*>(objet + kObjetEtat), &kEtatForce, sizeof kEtatForce);
    if (action.retourner) return 1;
    if (action.jamaisPrete) Journal(kModule, "session_jamais_prete", 0, 0, 0);
  }
  return Suite<HoteThis>(g_suites[kEtat])(objet);
}

uint32_t VESK_THISCALL Rematch_Rotation(uintptr_t record) {
  {
    GardeErreur garde;
    if (ConditionA()) {
      // In place of the stock rotation, only byte 0x40 of the record is kept and the call reports
      // 0; Rematch_Decision later replays it or drops it.
      g_recordRotation[kRecordRotation] = *reinterpret_cast<const uint8_t*>(record + kRecordRotation);
      g_rotationDifferee = true;
      return 0;
    }
    g_rotationDifferee = false;
  }
  return Suite<HoteThis>(g_suites[kRotation])(record);
}

uint32_t VESK_THISCALL Rematch_Libelle(uintptr_t menu, uint32_t libelle) {
  // Gives the rematch label for the quit label only while the setting is on, the menu is open and
  // the menu's entry at 0x2F54 equals the rematch entry.
  if (libelle == kLibelleQuitter && g_libelle != 0 && g_menu != 0 &&
      Rematch_Relabel(true, true, libelle, MotA(menu + kMenuEntree)))
    return kLibelleRematch;
  return Suite<HoteThisLibelle>(g_suiteLibelle)(menu, libelle);
}

int VESK_CDECL Rematch_SauterAppel(uint32_t identifiant) {
  GardeErreur garde;
  // Example: identifier 3 asks condition B; if it fails, the selection swap is undone and 0 lets
  // the stock routine run.
  const bool sauter = (identifiant & kSautConditionB) != 0 ? ConditionB() : ConditionA();
  if (sauter) return 1;
  if ((identifiant & kSautAnnuleEchange) != 0) AnnulerEchange();
  return 0;
}

void Rematch_Tic() {
  if (g_pret == 0) return;
  const long triple[3] = {static_cast<long>(Mot(GameStateWord)), static_cast<long>(Mot(GamePhase)),
                          static_cast<long>(Mot(GameTrainingWordA))};
  if (std::memcmp(triple, g_triple, sizeof triple) != 0) {
    Journal(kModule, "mesure etat/sous_etat/role", triple[0], triple[1], triple[2]);
    std::memcpy(g_triple, triple, sizeof triple);
  }
  const auto role = static_cast<uint32_t>(triple[2]);
  // A non-zero role is only remembered. When the role reads 0 right after spectator (5) and the
  // zone word is non-zero, that word is cleared and the clearing logged.
  if (role != 0) {
    g_dernierRole = role;
  } else if (Rematch_ZoneARemettre(role, g_dernierRole, Mot(GameZoneWord))) {
    EcrireMot(GameZoneWord, 0);
    Journal(kModule, "spectateur bit_de_zone_remis", 0, 0, 0);
  }
}

#ifdef VESK_TEST_SEAMS
VESK_EXPORT void VeskTest_HorlogeRematch(HorlogeRematch horloge) {
  g_horloge = horloge != nullptr ? horloge : &HorlogeSysteme;
}
#endif

VESK_EXPORT void Rematch_Demarrer() {
  // Base and settings are set before the tick is added and the worker started, since both read
  // them. The thread handle is closed at once because the thread is never joined.
  Rematch_Preparer(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)));
  Journal(kModule, "debut 1.1", 0, 0, 0);
  AjouterTic(&Rematch_Tic);
  HANDLE fil = CreateThread(nullptr, 0, Rematch_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
