/*
 * Builds and writes the byte rows that widen the host's stage select. Each row holds an offset,
 * its stock bytes and its new bytes; applying checks every row for the expected side, then writes
 * all of them at once with the host's threads suspended, and reverting swaps the two sides. It
 * also writes the host's list and variant tables under changed page protection, and installs jump
 * detours with a low-memory trampoline, chaining behind another plug-in's jump.
 */
#include "core/stages/stage_slots_code.h"

#include <windows.h>

#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "core/frame/lecture_hote.h"

namespace {

// The other-mode limit byte is this minus the count, wrapped to a byte: 25 gives 241 (-15 signed),
// 30 gives 236.
constexpr uint8_t kBaseLimiteA = 10;
// 25 four-byte stage numbers, and one variant byte for each.
constexpr uint32_t kOctetsListe = 100;
constexpr uint32_t kOctetsVariantes = 25;
constexpr uint8_t kVariantesStock = 25;
// The rel32 of the tile fill call, counted from the end of its instruction.
constexpr uint32_t kRel32Remplissage = GameStageFillCall + 1;
// End of the call instruction, from which its displacement is counted.
constexpr uint32_t kFinRemplissage = GameStageFillCall + vesk::kRel32Size;

StageSlotsCodeRow Octet(uint32_t offset, uint8_t stock, uint8_t nouveau, const char* libelle) {
  StageSlotsCodeRow ligne;
  ligne.offset = offset;
  ligne.longueur = 1;
  ligne.stock[0] = stock;
  ligne.nouveaux[0] = nouveau;
  ligne.libelle = libelle;
  return ligne;
}

// Bytes are stored in host memory order, little-endian on x86.
StageSlotsCodeRow Mot(uint32_t offset, uint32_t stock, uint32_t nouveau, const char* libelle) {
  StageSlotsCodeRow ligne;
  ligne.offset = offset;
  ligne.longueur = sizeof(uint32_t);
  std::memcpy(ligne.stock, &stock, sizeof stock);
  std::memcpy(ligne.nouveaux, &nouveau, sizeof nouveau);
  ligne.libelle = libelle;
  return ligne;
}

// False for lengths beyond kOctetsLigneMax or a failed read.
bool Tient(uintptr_t adresse, const uint8_t* octets, size_t n) {
  uint8_t lus[kOctetsLigneMax];
  return n <= sizeof lus && Hote_Lire(adresse, lus, n) && std::memcmp(lus, octets, n) == 0;
}

// Logs addresses as they would be at the executable's preferred base, so logs match across runs.
long AdressePreferee(uint32_t offset) { return static_cast<long>(vesk::PreferredFromOffset(offset)); }

}  // namespace

// Each row's stock side is what the host holds before the change. The fill call displacement is
// target minus the end of the call, so a remplissage equal to the host's own routine leaves that
// row's sides identical.
std::vector<StageSlotsCodeRow> StageSlots_ConstruireLignes(const ParametresLignes& p) {
  // Cut to a byte; ConstruireCases keeps the count at 48 or below.
  const auto nombre = static_cast<uint8_t>(p.nombre);
  const uint32_t listeHote = p.base + GameStageList;
  const uint32_t finAppel = p.base + kFinRemplissage;
  return {
      Octet(GameStageTileLimitB, p.trouves, nombre, "carousel limit"),
      Octet(GameStageTileLimitA, static_cast<uint8_t>(kBaseLimiteA - p.trouves),
            static_cast<uint8_t>(kBaseLimiteA - nombre), "other mode limit"),
      Octet(GameStageCount, p.trouves, nombre, "tile index loop"),
      Octet(GameStageVariantLimit, kVariantesStock, nombre, "variant lookup"),
      Mot(kRel32Remplissage, p.base + GameStageFillTiles - finAppel, p.remplissage - finAppel, "tile fill call"),
      Mot(GameStageListPtrB, listeHote, p.liste, "index table (variants)"),
      Mot(GameStageListPtr, p.listeAdoptee != 0 ? p.listeAdoptee : listeHote, p.liste, "index table (carousel)"),
      Mot(GameStageVariantPtr, p.base + GameStageVariants, p.variantes, "variant table"),
  };
}

// Every row is checked before anything is written, so one mismatch writes nothing. An empty list
// succeeds, too many rows or an unexpected byte gives Inattendu, and any other transaction failure
// gives Reessayer.
ResultatCode StageSlots_AppliquerLignes(uintptr_t base, std::span<const StageSlotsCodeRow> lignes, bool appliquer,
                                        const JournalCode& journal) {
  if (lignes.size() > kLignesMax) return ResultatCode::Inattendu;
  vesk::ByteChange changements[kLignesMax];
  for (size_t i = 0; i < lignes.size(); ++i) {
    const StageSlotsCodeRow& ligne = lignes[i];
    const uint8_t* attendus = appliquer ? ligne.stock : ligne.nouveaux;
    const uint8_t* ecrits = appliquer ? ligne.nouveaux : ligne.stock;
    if (ligne.longueur == 0 || ligne.longueur > kOctetsLigneMax ||
        !Tient(base + ligne.offset, attendus, ligne.longueur)) {
      journal("code_inattendu", AdressePreferee(ligne.offset), 0, 0);
      return ResultatCode::Inattendu;
    }
    changements[i] = {base + ligne.offset, attendus, ecrits, ligne.longueur};
  }
  if (lignes.empty()) return ResultatCode::Fait;
  // The host reads these immediates while it runs: with its threads held, no thread
  // sees half of the rows, and a failure puts every row back.
  const vesk::TransactionResult resultat = vesk::ApplyChangesSuspended({changements, lignes.size()});
  if (resultat.applied) return ResultatCode::Fait;
  if (resultat.failure == vesk::ChangeFailure::Unexpected) {
    journal("code_inattendu", AdressePreferee(lignes[resultat.failedIndex].offset), 0, 0);
    return ResultatCode::Inattendu;
  }
  return ResultatCode::Reessayer;
}

// If the variant table cannot be unprotected, the list's protection is put back and nothing is
// written; protections are restored in reverse order.
bool StageSlots_EcrireTablesA(uintptr_t base, const uint32_t* liste, const uint8_t* variantes) {
  void* hoteListe = reinterpret_cast<void*>(base + GameStageList);
  void* hoteVariantes = reinterpret_cast<void*>(base + GameStageVariants);
  DWORD ancienneListe = 0;
  DWORD ancienneVariantes = 0;
  if (!VirtualProtect(hoteListe, kOctetsListe, PAGE_READWRITE, &ancienneListe)) return false;
  if (!VirtualProtect(hoteVariantes, kOctetsVariantes, PAGE_READWRITE, &ancienneVariantes)) {
    VirtualProtect(hoteListe, kOctetsListe, ancienneListe, &ancienneListe);
    return false;
  }
  std::memcpy(hoteListe, liste, kOctetsListe);
  std::memcpy(hoteVariantes, variantes, kOctetsVariantes);
  DWORD inutile = 0;
  VirtualProtect(hoteVariantes, kOctetsVariantes, ancienneVariantes, &inutile);
  VirtualProtect(hoteListe, kOctetsListe, ancienneListe, &inutile);
  return true;
}

// Copies the displaced head and ends with a jump back; a 6-byte head gives 11 bytes. It returns 0
// when that does not fit or the jump cannot be encoded.
size_t BuildDetourTrampoline(uintptr_t at, const uint8_t* tete, size_t longueur, uintptr_t reprise,
                             uint8_t out[kSuiteDetour]) {
  if (longueur + vesk::kRel32Size > kSuiteDetour) return 0;
  if (longueur != 0) std::memcpy(out, tete, longueur);
  // E9 rel32: jmp reprise, counted from the end of the jump.
  if (!vesk::EncodeRel32(vesk::kOpJump, at + longueur, reprise, out + longueur)) return 0;
  return longueur + vesk::kRel32Size;
}

uintptr_t StageSlots_DetourA(uintptr_t base, uint32_t offset, const uint8_t* attendus, size_t longueur,
                             uintptr_t crochet, const JournalCode& journal, uintptr_t* cellule) {
  const uintptr_t site = base + offset;
  if (cellule != nullptr) *cellule = 0;
  uint8_t actuels[kSuiteDetour];
  if (longueur < vesk::kRel32Size || longueur + vesk::kRel32Size > kSuiteDetour || !Hote_Lire(site, actuels, longueur))
    return 0;
  // A site holding a jump other than the expected bytes is treated as another plug-in's detour;
  // any other mismatch is refused.
  const bool etranger = actuels[0] == vesk::kOpJump && std::memcmp(actuels, attendus, longueur) != 0;
  if (!etranger && std::memcmp(actuels, attendus, longueur) != 0) return 0;
  // Low memory so the 4-byte jump operands can reach between the host and the trampoline.
  auto* suite = static_cast<uint8_t*>(vesk::AllocateLow(kSuiteDetour, PAGE_EXECUTE_READWRITE));
  if (suite == nullptr) return 0;
  const auto adresseSuite = reinterpret_cast<uintptr_t>(suite);
  // In front of another plug-in's jump only its 5 bytes are ours to replace: we run
  // first, then its code, then the host's.
  const size_t remplaces = etranger ? vesk::kRel32Size : longueur;
  const size_t construits =
      etranger ? BuildDetourTrampoline(adresseSuite, nullptr, 0, vesk::DecodeRel32Target(site, actuels), suite)
               : BuildDetourTrampoline(adresseSuite, attendus, longueur, site + longueur, suite);
  uint8_t saut[kSuiteDetour];
  FlushInstructionCache(GetCurrentProcess(), suite, kSuiteDetour);
  // The caller's cell holds the trampoline before the site is written, so a hook running right
  // after the write finds it; on failure it is cleared and the trampoline freed.
  if (cellule != nullptr) *cellule = adresseSuite;
  if (construits == 0 || !vesk::BuildJumpPatch(site, crochet, remplaces, saut) ||
      !vesk::WriteCodeUntorn(site, actuels, saut, remplaces)) {
    if (cellule != nullptr) *cellule = 0;
    vesk::FreeLow(suite);
    return 0;
  }
  if (etranger) journal("detour_enchaine", static_cast<long>(vesk::PreferredFromOffset(offset)), 0, 0);
  return adresseSuite;
}
