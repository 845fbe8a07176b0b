/*
 * Puts marks into the member card the host sends and reads them back from the records the host
 * receives, so that the other lobby members can be counted by whether they run the same tools,
 * pack count or fix flag. Fiche_Demarrer must run first: it sets the image base and the pack
 * source, then starts a thread that waits for the host's card slot and hooks it. Each send then
 * passes through Fiche_Envoi, which rewrites two mark bytes and the connection byte. While g_base
 * is 0, the readers return 0, -1 or nothing.
 */
#include "core/lobby/fiche.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/test_seams.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/wifi_wired.h"

#if defined(__i386__)
#include "common/memory/low_memory.h"
#include "core/lobby/fiche_stub.h"
#endif

namespace {

constexpr char kModule[] = "Fiche";

// Host sites, as offsets from the image base.
constexpr uint32_t GameMemberCardSlot = 0xBE22EC;
// These are offsets from g_base. The card slot counts as stock only while it holds the address of
// the host's build routine.
constexpr uint32_t GameBuildMemberCard = 0x515540;
constexpr uint32_t GameMemberRecords = 0xF82A28;
constexpr uint32_t GameMemberRecordsValid = 0xF83BF4;
constexpr uint32_t GameMemberQuery = 0x5048C0;

// Bytes of the outgoing card the host sends as they are after its own routine.
constexpr uint32_t kCarteSecond = 239;
constexpr uint32_t kCartePresence = 278;
constexpr uint32_t kCarteConnexion = 279;

// The member list object holds its entries from here on.
constexpr uint32_t kListeEntrees = 0xD4;
// Records are read only while bit 0 of the flag byte at GameMemberRecordsValid is set.
constexpr uint8_t kRecordsValides = 0x01;

// Mark layout (see Marques_Pour).
constexpr uint8_t kPresence = 0xA0;
constexpr uint8_t kPresenceMasque = 0xF0;
constexpr uint8_t kPresencePacksPetits = 0x08;
constexpr uint8_t kPacksBas = 0x07;
constexpr uint32_t kPacksPetits = 8;
constexpr uint8_t kSecond = 0xC0;
constexpr uint8_t kSecondMasque = 0xE0;
constexpr uint8_t kSecondCorrectifs = 0x04;
constexpr uint8_t kPacksHaut = 0x03;
constexpr int kDecalagePacksHaut = 3;
constexpr uint8_t kCorrectifsMasque = kSecondMasque | kSecondCorrectifs;

// Slot watch: 100 ms apart, about a minute in all.
constexpr DWORD kPasAttente = 100;
// 600 waits of 100 ms each give about 60 s before the hook is abandoned.
constexpr int kAttentesMax = 600;
constexpr LONG kEnvoisJournalises = 3;
// Reponse gives 0 or 1, the member count is at least -1 and the match count is at least 0, so -2
// never matches and the first result is always journaled.
constexpr long kJamaisJournalise = -2;

#pragma pack(push, 1)
// One of the 16 received member records.
struct GameMemberRecord {
  uint32_t inconnu;
  uint32_t index;
  uint8_t avantSecond[219];
  uint8_t second;
  uint8_t avantPresence[38];
  uint8_t presence;
  uint8_t fin;
};
// One entry of the lobby member list; an index above 15 marks an empty entry.
struct GameMemberEntry {
  uint32_t index;
  uint8_t reste[24];
};
#pragma pack(pop)
static_assert(sizeof(GameMemberRecord) == 268);
static_assert(offsetof(GameMemberRecord, index) == 4);
// 4 + 4 + 219 puts `second` at 227, and 227 + 1 + 38 puts `presence` at 266.
static_assert(offsetof(GameMemberRecord, second) == 227);
static_assert(offsetof(GameMemberRecord, presence) == 266);
static_assert(sizeof(GameMemberEntry) == 28);

using HostSansArgument = uint32_t(VESK_CDECL*)();
using SourcePacks = int (*)();

// This is the host executable's image base, set by Fiche_Demarrer and read by every host access
// here.
uintptr_t g_base = 0;
// It is found by name in this module's exports; when it is null, the pack count is 0.
SourcePacks g_packs = nullptr;
volatile LONG g_correctifs = 0;
// Crochet_Pointeur fills it with the slot's previous value, and the entry stub and EnvoiNatif
// continue into the host routine through it.
uint32_t g_continuation = 0;
volatile LONG g_envois = 0;
long g_dernierNiveaux[3] = {kJamaisJournalise, kJamaisJournalise, kJamaisJournalise};

// The stage packs we have now; 0 while the stage slots are absent or switched off.
uint32_t PacksActuels() { return g_packs != nullptr ? static_cast<uint32_t>(g_packs()) : 0; }

MarquesFiche MarquesActuelles() { return Marques_Pour(PacksActuels(), g_correctifs != 0); }

uint32_t AppelHote(uint32_t offset) { return vesk::HostFunction<HostSansArgument>(g_base + offset)(); }

bool RecordsValides() {
  const uintptr_t drapeau = g_base + GameMemberRecordsValid;
  return Page_Lisible(drapeau, 1) && (*reinterpret_cast<const uint8_t*>(drapeau) & kRecordsValides) != 0;
}

// Each 28-byte entry is copied out with memcpy, and only its index is kept; readability of the
// whole run of entries is checked once before the loop.
bool LireListe(std::array<uint32_t, kMembresMax>* indices) {
  const uint32_t liste = AppelHote(GameMemberList);
  if (liste == 0) return false;
  const uintptr_t entrees = vesk::HostPointer(liste) + kListeEntrees;
  if (!Page_Lisible(entrees, sizeof(GameMemberEntry) * kMembresMax)) return false;
  for (uint32_t i = 0; i < kMembresMax; ++i) {
    GameMemberEntry entree;
    std::memcpy(&entree, reinterpret_cast<const void*>(entrees + i * sizeof entree), sizeof entree);
    (*indices)[i] = entree.index;
  }
  return true;
}

// In Correctifs mode the pack count is ignored. Otherwise a non-zero `voulus` needs a decoded
// count equal to it, so an undecodable mark never matches, and 0 asks only for the presence
// nibble.
bool Concorde(const MarquesFiche* recues, uint32_t voulus, ModeCompte mode) {
  if (mode == ModeCompte::Correctifs) return Marques_Correctifs(recues);
  if (voulus != 0) return Marques_Packs(recues) == voulus;
  return Marques_Presence(recues);
}

bool EmplacementStock() {
  const uintptr_t emplacement = g_base + GameMemberCardSlot;
  return Page_Lisible(emplacement) &&
         vesk::LoadHostU32(emplacement) == static_cast<uint32_t>(g_base + GameBuildMemberCard);
}

#if defined(__i386__)
// The host calls the slot as a thiscall with the card in ECX: a small entry hands the
// card to Fiche_Envoi and jumps on into the host routine, which returns to its caller.
constexpr size_t kTailleEntree = 16;

// The entry is built in a 16-byte low block and given the address of g_continuation, so it jumps
// through whatever the hook later stores there.
bool AdresseCrochet(uint32_t* adresse) {
  void* bloc = vesk::AllocateLow(kTailleEntree, PAGE_READWRITE);
  if (bloc == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const std::vector<uint8_t> entree =
      Fiche_EntreeEnvoi(at, reinterpret_cast<uintptr_t>(&Fiche_Envoi), reinterpret_cast<uintptr_t>(&g_continuation));
  if (!vesk::FinishLowCode(bloc, kTailleEntree, entree)) return false;
  *adresse = static_cast<uint32_t>(at);
  return true;
}
#else
// Test build: the fake host calls the slot with the native convention.
void EnvoiNatif(uintptr_t carte) {
  Fiche_Envoi(carte);
  vesk::HostFunction<void (*)(uintptr_t)>(vesk::HostPointer(g_continuation))(carte);
}

bool AdresseCrochet(uint32_t* adresse) {
  return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(&EnvoiNatif), adresse);
}
#endif

// The slot is polled until it holds the stock routine. When it never does, refus_version_game_exe
// is journaled and nothing is hooked. A zero from Crochet_Pointeur leaves the slot as it was, with
// no log.
DWORD WINAPI Fiche_Poser(LPVOID) {
  bool stock = EmplacementStock();
  for (int attente = 0; !stock && attente < kAttentesMax; ++attente) {
    vesk::Attendre(kPasAttente);
    stock = EmplacementStock();
  }
  if (!stock) {
    Journal(kModule, "refus_version_game_exe", 0, 0, 0);
    return 0;
  }
  uint32_t crochet = 0;
  if (!AdresseCrochet(&crochet)) return 0;
  auto* emplacement = reinterpret_cast<uint32_t*>(g_base + GameMemberCardSlot);
  if (Crochet_Pointeur(emplacement, crochet, &g_continuation) == 0) return 0;
  Journal(kModule, "pose", MarquesActuelles().presence, 0, 0);
  return 0;
}

// This is the module that contains this code, taken without adding a reference, so the export
// lookup searches this plug-in and not the host.
HMODULE ModulePropre() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ModulePropre), &module);
  return module;
}

// 3 members with 3 matches gives 1. With 0 members, or -1 from an unreadable list, the result is
// 0, so an empty lobby never counts as all matching.
long Reponse(long membres, long concordants) { return membres > 0 && concordants == membres ? 1 : 0; }

}  // namespace

MarquesFiche Marques_Pour(uint32_t packs, bool correctifs) {
  const auto presence = static_cast<uint8_t>(kPresence | (packs & kPacksBas) |
                                             (packs < kPacksPetits ? kPresencePacksPetits : 0));
  const auto second = static_cast<uint8_t>(kSecond | ((packs >> kDecalagePacksHaut) & kPacksHaut) |
                                           (correctifs ? kSecondCorrectifs : 0));
  return {presence, second};
}

// Decoding, in this order: no record or no presence nibble is unknown; a second mark
// with its 110 top bits gives all five bits; else only a sender below 8 packs (bit 3
// of the presence mark) is told by the presence mark alone.
std::optional<uint32_t> Marques_Packs(const MarquesFiche* recues) {
  if (!Marques_Presence(recues)) return std::nullopt;
  const uint32_t bas = recues->presence & kPacksBas;
  // 0xA5 with 0xC5 gives 5 + (1 << 3) = 13.
  if ((recues->second & kSecondMasque) == kSecond) return bas + ((recues->second & kPacksHaut) << kDecalagePacksHaut);
  if ((recues->presence & kPresencePacksPetits) != 0) return bas;
  return std::nullopt;
}

bool Marques_Presence(const MarquesFiche* recues) {
  return recues != nullptr && (recues->presence & kPresenceMasque) == kPresence;
}

bool Marques_Correctifs(const MarquesFiche* recues) {
  return Marques_Presence(recues) && (recues->second & kCorrectifsMasque) == (kSecond | kSecondCorrectifs);
}

// The member's index is only compared: a peer's bytes never size or index anything.
std::optional<MarquesFiche> Fiche_DuMembre(uint32_t index) {
  if (g_base == 0 || index >= kMembresMax || !RecordsValides()) return std::nullopt;
  const uintptr_t table = g_base + GameMemberRecords;
  if (!Page_Lisible(table, sizeof(GameMemberRecord) * kMembresMax)) return std::nullopt;
  // The records are not stored in member order, so all 16 are scanned for the one whose index
  // field matches, and the first match wins.
  for (uint32_t i = 0; i < kMembresMax; ++i) {
    GameMemberRecord record;
    std::memcpy(&record, reinterpret_cast<const void*>(table + i * sizeof record), sizeof record);
    if (record.index == index) return MarquesFiche{record.presence, record.second};
  }
  return std::nullopt;
}

// The count is -1 when the member list cannot be read. Empty entries and the local member are
// skipped. A member whose record is absent counts as a member that does not match, because each
// Concorde test is false for null.
long Marque_Compter(uint32_t voulus, ModeCompte mode, long* concordants) {
  *concordants = 0;
  std::array<uint32_t, kMembresMax> indices{};
  if (g_base == 0 || !LireListe(&indices)) return -1;
  const uint32_t local = AppelHote(GameMemberQuery);
  long membres = 0;
  for (const uint32_t index : indices) {
    if (index >= kMembresMax || index == local) continue;
    ++membres;
    const std::optional<MarquesFiche> recues = Fiche_DuMembre(index);
    if (Concorde(recues ? &*recues : nullptr, voulus, mode)) ++*concordants;
  }
  return membres;
}

// The last error is saved and restored because this runs inside the host's send path. The
// connection byte is left as the host set it when WiFiWired_Type gives 0. The first three sends
// are journaled with the bytes the host had written.
void Fiche_Envoi(uintptr_t carte) {
  const DWORD erreur = GetLastError();
  auto* octets = reinterpret_cast<uint8_t*>(carte);
  const uint8_t originePresence = octets[kCartePresence];
  const uint8_t origineSecond = octets[kCarteSecond];
  const MarquesFiche marques = MarquesActuelles();
  octets[kCartePresence] = marques.presence;
  octets[kCarteSecond] = marques.second;
  const int type = WiFiWired_Type();
  if (type != 0) octets[kCarteConnexion] = static_cast<uint8_t>(type);
  if (InterlockedIncrement(&g_envois) <= kEnvoisJournalises) {
    Journal(kModule, "envoi origine/marque/type", originePresence, marques.presence, type);
    Journal(kModule, "envoi origine2_non_nul/marque2", origineSecond != 0 ? 1 : 0, marques.second, 0);
  }
  SetLastError(erreur);
}

VESK_EXPORT void Fiche_Demarrer() {
  g_base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  g_packs = reinterpret_cast<SourcePacks>(GetProcAddress(ModulePropre(), "StageSlots_Packs"));
  // The handle is closed at once; the thread keeps running until the hook is placed or abandoned.
  HANDLE fil = CreateThread(nullptr, 0, Fiche_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

VESK_EXPORT void Fiche_Correctifs(int flag) { InterlockedExchange(&g_correctifs, flag != 0 ? 1 : 0); }

// The result is -1 for a negative index or no readable record, 0 for a record without the presence
// nibble, and otherwise the presence byte.
VESK_EXPORT int Marque_DuMembre(int index) {
  if (index < 0) return -1;
  const std::optional<MarquesFiche> recues = Fiche_DuMembre(static_cast<uint32_t>(index));
  if (!recues) return -1;
  return Marques_Presence(&*recues) ? recues->presence : 0;
}

VESK_EXPORT int Marque_TousVeskTools() {
  if (g_base == 0) return 0;
  long concordants = 0;
  const long membres = Marque_Compter(0, ModeCompte::Marques, &concordants);
  return static_cast<int>(Reponse(membres, concordants));
}

// The result is 0 while our own pack count is 0. The triple is journaled only when it differs from
// the last one journaled.
VESK_EXPORT int Marque_TousNiveaux() {
  if (g_base == 0) return 0;
  const uint32_t packs = PacksActuels();
  if (packs == 0) return 0;
  long concordants = 0;
  const long membres = Marque_Compter(packs, ModeCompte::Marques, &concordants);
  const long triple[3] = {Reponse(membres, concordants), membres, concordants};
  if (std::memcmp(triple, g_dernierNiveaux, sizeof triple) != 0) {
    Journal(kModule, "niveaux tous/membres/marques", triple[0], triple[1], triple[2]);
    std::memcpy(g_dernierNiveaux, triple, sizeof triple);
  }
  return static_cast<int>(triple[0]);
}

// This answers only while our own fix flag is set, and it journals on every call.
VESK_EXPORT int Marque_TousCorrectifs() {
  if (g_base == 0 || g_correctifs == 0) return 0;
  long concordants = 0;
  const long membres = Marque_Compter(0, ModeCompte::Correctifs, &concordants);
  const long reponse = Reponse(membres, concordants);
  Journal(kModule, "correctifs tous/membres/marques", reponse, membres, concordants);
  return static_cast<int>(reponse);
}
