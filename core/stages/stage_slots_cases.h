// The stage slots' tile list and stage-pack mask, as plain functions of what the worker
// found: the host's stock tables, the [Tiles] rows, the hidden groups, the stage-select
// count Tarn-Maps left and the answers of its two exports.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/lobby/liaison_niveaux.h"
#include "core/stages/stage_slots_table.h"

inline constexpr int kCasesStock = 25;
inline constexpr int kCasesMax = 48;
inline constexpr uint32_t kNiveauMax = 74;
inline constexpr uint32_t kDojo = 27;
inline constexpr uint8_t kTrouvesDangerZone = 26;
inline constexpr uint8_t kTrouvesCrimson = 27;

// One log event: its name and three numbers.
using JournalCases = std::function<void(const char* evenement, long a, long b, long c)>;

struct EntreeCases {
  std::span<const LigneStageSlots> table;  // [Tiles] Tile0..Tile47
  const wchar_t* groupesMasques;           // [General] HideGroups, names separated by commas
  const uint32_t* listeStock;              // the 25 stage numbers of the host's list
  const uint8_t* variantesStock;           // its 25 variant bytes
  uint8_t trouves;                         // GameStageCount when the module took over: 25, 26 or 27
  LiaisonExtraStages liaison;
  bool ordrePs4;  // [StageSlots] PS4Order: the Dojo goes behind the extra tiles
};

struct CasesStageSlots {
  uint32_t liste[kCasesMax] = {};
  uint8_t variantes[kCasesMax] = {};
  int32_t nombre = 0;
  // The first 25 entries before the Dojo moves: what is written over the host's own
  // tables offline when a tile replaced a stock slot.
  uint32_t listeHorsLigne[kCasesStock] = {};
  uint8_t variantesHorsLigne[kCasesStock] = {};
  int remplacees = 0;  // stock slots a tile replaced
};

// The entry list: the stock 25, tiles 0..24 in their slot, then each available tile from
// 25 on, with the Dojo moved last in console order.
CasesStageSlots StageSlots_Cases(const EntreeCases& entree, const JournalCases& journal);

// Whether a stage (an alias tile 0x43 or 0x44 counting as 23 or 32) can be offered.
bool StageSlots_Disponible(uint32_t niveau, uint8_t trouves, const LiaisonExtraStages& liaison);

// MasquePacks: 0 unless the module runs, its extra tiles are shown and Tarn-Maps' Crimson
// count was found; then 1, +2 console stages installed, +4 AZUCHI1 and AZUCHI2, +8
// FIREWORKS, +16 TITAN.
uint32_t StageSlots_PacksDe(bool enMarche, bool tuilesExtra, uint8_t trouves, const LiaisonExtraStages& liaison);
