// The replay menu's input: the host's pad words and the keyboard, read on the host's
// menu thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/frame/lieux_hote.h"

// Five pad records of 0x2C bytes; the first u32 of each holds its buttons.
inline constexpr uint32_t kRecordsPad = 5;
inline constexpr uint32_t kTailleRecordPad = 0x2C;

// Directions, twice: 0x1 up, 0x2 down, 0x4 left, 0x8 right and the same at 0x10000..0x80000.
inline constexpr uint32_t kBitsDirection = 0x000F000F;
inline constexpr uint32_t kBitsBas = 0x00020002;
inline constexpr uint32_t kBitsHaut = 0x00010001;
inline constexpr uint32_t kBitsDroite = 0x00080008;
inline constexpr uint32_t kBitsGauche = 0x00040004;
inline constexpr uint32_t kBitSupprimer = 0x80;

// Navigation values: one entry, or one page.
inline constexpr int32_t kPasUn = 1;
inline constexpr int32_t kPasPage = 1000;

// A direction moves once when pressed, again after 380 ms, then every 70 ms.
inline constexpr DWORD kPremiereRepetition = 380;
inline constexpr DWORD kRepetition = 70;

struct EtatPad {
  uint32_t tenus;      // direction bits held at the last call
  DWORD prochaine;     // tick of the next repeat
  bool repetition;     // the last value came from a held direction
};

// `ReplayMenu_Pad` on the ORed pad word at tick maintenant: +1 down, -1 up, +1000 right,
// -1000 left (the first that fits, among the newly pressed directions, or among the held
// ones when they repeat), or 0.
int32_t ReplayMenu_PasPad(EtatPad& etat, uint32_t pad, DWORD maintenant);

// The first u32 of the five pad records, ORed (guarded reads).
uint32_t ReplayMenu_LirePad();

// A key counted once when it goes down, and only while the foreground window is the
// game's; 0 is no key.
bool ReplayMenu_Touche(int vk);

#ifdef VESK_TEST_SEAMS
// Test build: whether a key is down (null: the keyboard and the foreground window).
void ReplayMenu_ClavierPourTest(bool (*enfoncee)(int vk));
#endif
