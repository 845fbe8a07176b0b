/*
 * Answers the random-stage export from two sources: seven host values read out of our own process,
 * and the stage-slot module's running flag. VeskTools_NiveauxRandom passes the reads from
 * EnLigne_Lire through EnLigne_Decider. It then lets NiveauxRandom_Decider return either the
 * members' answer from Marque_TousNiveaux or the offline rule. The running flag is the one piece
 * of state kept here; StageSlots_SignalerMarche sets it atomically and each query reads it.
 */
#include "core/lobby/niveaux_random.h"

#include <windows.h>

#include "core/frame/frame.h"
#include "core/frame/lecture_hote.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/fiche.h"

namespace {

// Host sites of the online test, as offsets from the image base.
constexpr uint32_t GameOnlineFlagsB = 0xF83D80;

constexpr uint8_t kBitEnLigneB = 0x01;
constexpr uint8_t kBitSalon = 0x01;
constexpr uint8_t kBitEnLigne = 0x08;

volatile LONG g_stageSlotsEnMarche = 0;

}  // namespace

// Example: training words 0, second online flags 0, lobby flags 1, online flags 8, session word 5,
// session byte 0. The lobby bit is set, bit 3 is set and the byte is 0, so the answer is online.
bool EnLigne_Decider(const LectureEnLigne& l) {
  if (l.entrainementA.value_or(0) != 0 || l.entrainementB.value_or(0) != 0) return true;
  if ((l.drapeauxEnLigneB.value_or(0) & kBitEnLigneB) != 0) return true;
  if (!l.drapeauxSalon || (*l.drapeauxSalon & kBitSalon) == 0) return false;
  if (!l.drapeauxEnLigne || !l.sessionMotA || !l.sessionOctetA) return true;
  if ((*l.drapeauxEnLigne & kBitEnLigne) == 0) return false;
  return *l.sessionMotA == 0 || *l.sessionOctetA == 0;
}

LectureEnLigne EnLigne_Lire(uintptr_t base) {
  return {Hote_Valeur<uint32_t>(base + GameTrainingWordA), Hote_Valeur<uint32_t>(base + GameTrainingWordB),
          Hote_Valeur<uint8_t>(base + GameOnlineFlagsB),   Hote_Valeur<uint8_t>(base + GameLobbyFlags),
          Hote_Valeur<uint8_t>(base + GameOnlineFlags),    Hote_Valeur<uint32_t>(base + GameSessionWordA),
          Hote_Valeur<uint8_t>(base + GameSessionByteA)};
}

int NiveauxRandom_Decider(bool enLigne, int tousNiveaux, bool stageSlotsEnMarche, bool tuilesExtra) {
  if (enLigne) return tousNiveaux;
  return stageSlotsEnMarche && tuilesExtra ? 1 : 0;
}

void StageSlots_SignalerMarche(bool enMarche) { InterlockedExchange(&g_stageSlotsEnMarche, enMarche ? 1 : 0); }

bool StageSlots_EnMarche() { return g_stageSlotsEnMarche != 0; }

bool StageSlots_TuilesExtra() { return Reglage("StageSlots", "Extra", 1) != 0; }

VESK_EXPORT int VeskTools_NiveauxRandom() {
  const uintptr_t base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  if (EnLigne_Decider(EnLigne_Lire(base))) return NiveauxRandom_Decider(true, Marque_TousNiveaux(), false, false);
  const bool enMarche = StageSlots_EnMarche();
  // The && keeps the setting unread while the loop is stopped.
  return NiveauxRandom_Decider(false, 0, enMarche, enMarche && StageSlots_TuilesExtra());
}
