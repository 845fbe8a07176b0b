/*
 * Reads four host values for the online rule, then asks once per match whether every lobby member
 * carries the fixes mark. The answer stays in the caller's QuestionMatch until going offline, or
 * the tick between matches, clears it.
 */
#include "core/fixes/correctifs_en_ligne.h"

#include <windows.h>

#include "common/host/host_address.h"
#include "core/frame/frame.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/fiche.h"

namespace {

constexpr uint8_t kBitSalon = 0x01;
constexpr uint8_t kBitEnLigne = 0x08;

// Plain volatile read, not guarded.
uint8_t Octet(uintptr_t adresse) { return *reinterpret_cast<const volatile uint8_t*>(adresse); }

}  // namespace

bool Correctifs_EnLigne(const LectureCorrectifs& l) {
  if ((l.drapeauxSalon & kBitSalon) == 0 || (l.drapeauxEnLigne & kBitEnLigne) == 0) return false;
  // Once both flag bits are set, a session word of 5 with a session byte of 0 still counts as
  // online.
  return l.sessionMot == 0 || l.sessionOctet == 0;
}

LectureCorrectifs Correctifs_Lire(uintptr_t base) {
  return {Octet(base + GameLobbyFlags), Octet(base + GameOnlineFlags), vesk::LoadHostU32(base + GameSessionWordA),
          Octet(base + GameSessionByteA)};
}

AvisCorrectifs Correctifs_Avis(uintptr_t base, QuestionMatch& question, const char* module) {
  // Going offline resets the question, so the next online match asks afresh, and offline calls are
  // always permitted.
  if (!Correctifs_EnLigne(Correctifs_Lire(base))) {
    question.posee = 0;
    return {false, true};
  }
  // Marque_TousCorrectifs is only called when no answer is kept for this match.
  if (question.posee == 0) {
    question.posee = 1;
    question.reponse = Marque_TousCorrectifs();
    Journal(module, "en_ligne tous_ont_le_correctif", question.reponse, 0, 0);
  }
  return {true, question.reponse != 0};
}

void Correctifs_FinDeMatch(uintptr_t base, QuestionMatch& question) {
  if (vesk::LoadHostU32(base + GameStageScenePtr) == 0) question.posee = 0;
}

