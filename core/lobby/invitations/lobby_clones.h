// The three-entry online menu is built from copies of three host menu routines (clones
// A, B and C), each in its own block: every relative call or jump the copy holds is
// aimed again at the place it reached in the host, and a few edits make the copies
// walk three entries instead of two. This file holds the routines' operand and edit
// tables and the byte builder; the block itself is allocated by the module.
// Nothing here includes Windows: the emulator tests run the same builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Each clone's block: the routine at +0, B's moved bytes at +0x1000.
inline constexpr size_t kTailleBlocClone = 0x2000;

// A rel32 operand of the routine: its offset in the routine and the host offset (from the
// image base) the instruction reaches. A target inside the routine becomes the same
// place in the clone.
struct OperandeRelatif {
  uint16_t position;
  uint32_t cible;
};

enum class Retouche : uint8_t {
  Octet,         // one byte: valeur
  LectureTable,  // the three opcode bytes of octets, then the address of the entry table
  AdresseClone,  // the 32-bit address of the clone + valeur
  Deplacee,      // the 32-bit host address there, moved by clone - host
  SortieBloc,    // [position, valeur) moved to the block at +0x1000 (see lobby_clones.cpp)
};

struct RetoucheClone {
  uint16_t position;
  Retouche type;
  uint32_t valeur;
  uint8_t octets[3];
};

struct ModeleClone {
  uint32_t routine;  // host offset
  uint32_t taille;   // bytes copied
  std::span<const OperandeRelatif> operandes;
  std::span<const RetoucheClone> retouches;
};

// Clones A (0x707A20), B (0x708400) and C (0x708B70), in this order.
inline constexpr size_t kNombreClones = 3;
extern const ModeleClone kClonesMenu[kNombreClones];

// The three clones as the module built them; 0 where one is missing.
struct ClonesMenu {
  uintptr_t a = 0;
  uintptr_t b = 0;
  uintptr_t c = 0;
};

// The menu's three entry ids, in the order the clones walk them.
inline constexpr size_t kEntreesMenu = 3;
extern const uint32_t kTableEntreesMenu[kEntreesMenu];

// Lays the clone of `modele` out in `bloc`, for the block standing at address `clone`:
// the host routine's bytes (`hote`, the routine's taille bytes as the host holds them
// at base + routine), every listed operand aimed again, every edit applied, zeros
// elsewhere. `tableEntrees` is the 32-bit address of kTableEntreesMenu. False when the
// routine's bytes are missing or a target is out of rel32 reach.
bool Lobby_PreparerClone(const ModeleClone& modele, std::span<const uint8_t> hote, uintptr_t base, uintptr_t clone,
                         uint32_t tableEntrees, std::span<uint8_t, kTailleBlocClone> bloc);
