/*
 * Turns the host's pad words and the keyboard into menu steps and one-time key presses.
 * ReplayMenu_LirePad ORs the pad records' button words together. ReplayMenu_PasPad turns their
 * direction bits into steps of ±1 or ±1000, with a repeat clock kept in the caller's EtatPad.
 * ReplayMenu_Touche latches each key in a table shared by the whole file, so a key held down
 * counts once until it is released.
 */
#include "core/replay/replay_saisie.h"

#include "common/host/foreground.h"
#include "core/replay/replay_etat.h"

namespace {

constexpr int kTouches = 256;
constexpr SHORT kToucheEnfoncee = static_cast<SHORT>(0x8000);

uint8_t g_loquets[kTouches];

#ifdef VESK_TEST_SEAMS
bool (*g_clavierTest)(int) = nullptr;
#endif

// A signed difference still compares correctly when the tick count wraps: maintenant 5 after
// moment 0xFFFFFFF0 gives 21, so the moment has passed.
bool Passe(DWORD maintenant, DWORD moment) { return static_cast<LONG>(maintenant - moment) >= 0; }

int32_t Valeur(uint32_t bits) {
  // The order of the tests sets the priority: down, then up, right, left; down and up held
  // together give +1.
  if ((bits & kBitsBas) != 0) return kPasUn;
  if ((bits & kBitsHaut) != 0) return -kPasUn;
  if ((bits & kBitsDroite) != 0) return kPasPage;
  if ((bits & kBitsGauche) != 0) return -kPasPage;
  return 0;
}

// Keys count only while the player is in the game's window, not typing elsewhere.
bool Enfoncee(int vk) {
#ifdef VESK_TEST_SEAMS
  if (g_clavierTest != nullptr) return g_clavierTest(vk);
#endif
  if (!vesk::OurWindowInFront()) return false;
  return (GetAsyncKeyState(vk) & kToucheEnfoncee) != 0;
}

}  // namespace

int32_t ReplayMenu_PasPad(EtatPad& etat, uint32_t pad, DWORD maintenant) {
  const uint32_t bits = pad & kBitsDirection;
  const uint32_t nouveaux = bits & ~etat.tenus;
  etat.tenus = bits;
  etat.repetition = false;
  // Only a newly pressed bit gives a step at once and restarts the 380 ms delay, so releasing a
  // direction and pressing it again starts a new repeat.
  if (nouveaux != 0) {
    etat.prochaine = maintenant + kPremiereRepetition;
    return Valeur(nouveaux);
  }
  if (bits == 0 || !Passe(maintenant, etat.prochaine)) return 0;
  etat.prochaine = maintenant + kRepetition;
  etat.repetition = true;
  return Valeur(bits);
}

uint32_t ReplayMenu_LirePad() {
  const uintptr_t debut = g_replayMenu.base + GamePadWords;
  uint32_t pad = 0;
  for (uint32_t r = 0; r < kRecordsPad; ++r) pad |= ReplayMenu_LireU32(debut + kTailleRecordPad * r);
  return pad;
}

bool ReplayMenu_Touche(int vk) {
  if (vk <= 0 || vk >= kTouches) return false;
  if (!Enfoncee(vk)) {
    g_loquets[vk] = 0;
    return false;
  }
  if (g_loquets[vk] != 0) return false;
  g_loquets[vk] = 1;
  return true;
}

#ifdef VESK_TEST_SEAMS
void ReplayMenu_ClavierPourTest(bool (*enfoncee)(int vk)) { g_clavierTest = enfoncee; }
#endif
