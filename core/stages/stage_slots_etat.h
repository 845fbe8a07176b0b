// What the stage slots find in the host before they take the stage select over: the
// digests of the host's stage tables, and the state of the stage-select bytes that
// Tarn-Maps may have changed. Plain functions of values read from the host (no Windows
// call here: they also build natively for the fuzz target).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

inline constexpr uint32_t kNiveauxStock = 25;
inline constexpr uint32_t kDangerZone = 43;
inline constexpr uint32_t kCrimson = 44;

// The host's stock list: FNV-1a of its 25 stage numbers as little-endian u32.
inline constexpr uint32_t kEmpreinteListeStock = 0x4EB96862u;

// The variant tables the module accepts; nothing: never recorded, never matching.
struct EmpreintesVariantes {
  std::optional<uint32_t> stock;
  std::optional<uint32_t> labDestroyed;  // as "Tarn-LabDestroyed.asi" leaves them
};
// The supported build's variant table (FNV-1a of its bytes at GameStageVariants), stock
// and as Tarn-LabDestroyed leaves it: not recorded, so the stage select stays stock.
inline constexpr EmpreintesVariantes kEmpreintesVariantes = {std::nullopt, std::nullopt};

enum class VerdictTables : uint8_t { Inattendues, Stock, LabDestroyed };

// Step 7 of the worker: the list must be the stock one, the variants stock or as the
// LabDestroyed plug-in leaves them; an unreadable table (nothing) is unexpected.
VerdictTables StageSlots_VerifierTables(std::optional<uint32_t> empreinteListe,
                                        std::optional<uint32_t> empreinteVariantes,
                                        const EmpreintesVariantes& attendues);

// The stage-select bytes as read: the entry count (GameStageCount), its two tile
// limits and the list address (GameStageListPtr).
struct OctetsMenu {
  uint8_t nombre;
  uint8_t limiteB;
  uint8_t limiteA;
  uint32_t liste;
};

enum class EtatMenu : uint8_t { Stock, Adopte, DejaModifie };

struct LectureMenu {
  EtatMenu etat = EtatMenu::DejaModifie;
  uint8_t trouves = 0;        // the found count: 25, 26 or 27
  uint32_t listeAdoptee = 0;  // Tarn-Maps' list address, 0 for the host's own
};

// How many stage numbers to read at the list address before deciding: c for a state
// that may be Tarn-Maps' (c = 26 or 27 with both limits following c), else 0.
uint32_t StageSlots_NiveauxALire(const OctetsMenu& octets);

// Step 9: the stock bytes with the host's own list (at `listeHote`); or Tarn-Maps' count
// with its list, whose first 25 numbers are the stock list and whose rest is 43 (26) or
// 43, 44 (27); anything else, or a list that could not be read (nothing), is someone
// else's change.
LectureMenu StageSlots_LireMenu(const OctetsMenu& octets, uint32_t listeHote,
                                std::optional<std::span<const uint32_t>> liste,
                                std::span<const uint32_t, kNiveauxStock> listeStock);
