// The stage slots' changes of the host's stage select: the code rows (immediates and
// call displacement the module rewrites, applied and reverted together), the two host
// tables written offline, and the function-entry detour of the stage-select handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Host sites, as offsets from the image base.
inline constexpr uint32_t GameStageCount = 0x7280C3;
inline constexpr uint32_t GameStageListPtr = 0x7280C9;
inline constexpr uint32_t GameStageTileLimitB = 0x72AA82;
inline constexpr uint32_t GameStageTileLimitA = 0x72AA7E;
inline constexpr uint32_t GameStageListPtrB = 0x724C99;
inline constexpr uint32_t GameStageVariantLimit = 0x724CC9;
inline constexpr uint32_t GameStageVariantPtr = 0x724CD5;
inline constexpr uint32_t GameStageFillCall = 0x72AA63;
inline constexpr uint32_t GameStageFillTiles = 0x728060;
inline constexpr uint32_t GameStageList = 0xC107F0;
inline constexpr uint32_t GameStageVariants = 0xC1076C;

inline constexpr size_t kOctetsLigneMax = 8;
inline constexpr size_t kLignesMax = 10;

// One site the module rewrites: `longueur` bytes expected (stock) and written (nouveaux).
struct StageSlotsCodeRow {
  uint32_t offset = 0;
  uint8_t longueur = 0;
  uint8_t stock[kOctetsLigneMax] = {};
  uint8_t nouveaux[kOctetsLigneMax] = {};
  const char* libelle = "";
};

// What the eight rows are built from; addresses are as the host holds them (32-bit).
struct ParametresLignes {
  uint32_t base;          // the host's image base
  uint8_t trouves;        // the found count
  int32_t nombre;         // the entry count
  uint32_t listeAdoptee;  // Tarn-Maps' list, or 0 for the host's own
  uint32_t liste;         // the module's entry list
  uint32_t variantes;     // the module's variant table
  uint32_t remplissage;   // the tile fill call's new target
};

// The eight rows of the stage select, in their order.
std::vector<StageSlotsCodeRow> StageSlots_ConstruireLignes(const ParametresLignes& p);

// One log event: its name and three numbers.
using JournalCode = std::function<void(const char* evenement, long a, long b, long c)>;

enum class ResultatCode : uint8_t {
  Fait,
  Inattendu,  // a site does not hold the bytes the direction expects: nothing written
  Reessayer,  // a host thread stood inside a row, or a write failed: every row as before
};

// Applies (apply) or reverts the rows at base: every site is compared first, then all
// rows are written as one transaction with the host's other threads suspended. With no
// rows: done.
ResultatCode StageSlots_AppliquerLignes(uintptr_t base, std::span<const StageSlotsCodeRow> lignes, bool appliquer,
                                        const JournalCode& journal);

// Writes 25 stage numbers and 25 variant bytes over GameStageList and GameStageVariants.
bool StageSlots_EcrireTablesA(uintptr_t base, const uint32_t* liste, const uint8_t* variantes);

inline constexpr size_t kSuiteDetour = 16;

// The continuation of a detour, built for the address `at`: the `longueur` bytes of
// `tete` (the displaced instructions; none in front of another plug-in's jump), then
// E9 rel32 to `reprise`. Its length, 0 when it does not fit in 16 bytes or the jump
// cannot reach.
size_t BuildDetourTrampoline(uintptr_t at, const uint8_t* tete, size_t longueur, uintptr_t reprise,
                             uint8_t out[kSuiteDetour]);

// Puts a jump to `crochet` at the host function entry `offset` (base + offset) and
// returns the code to call for the host's own behaviour, or 0. On the expected bytes the
// continuation repeats them; in front of another plug-in's E9 it jumps to that jump's
// target ("detour_enchaine") and only 5 bytes are replaced.
// `cellule`, when given, holds the continuation before the jump is written, 0 on
// failure: a hook that reads it there never finds it empty once the host can enter.
uintptr_t StageSlots_DetourA(uintptr_t base, uint32_t offset, const uint8_t* attendus, size_t longueur,
                             uintptr_t crochet, const JournalCode& journal, uintptr_t* cellule = nullptr);
