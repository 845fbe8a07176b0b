// The online rule of the console-stage fixes, and the once-per-match question whether
// every lobby member carries the fixes mark. Both fix modules ask it, each with its own
// question record; an answer of 0 leaves the host to its own behaviour for the match.
#pragma once

#include <cstdint>

// What the rule reads of the host.
struct LectureCorrectifs {
  uint8_t drapeauxSalon;    // GameLobbyFlags, bit 0
  uint8_t drapeauxEnLigne;  // GameOnlineFlags, bit 3
  uint32_t sessionMot;      // GameSessionWordA
  uint8_t sessionOctet;     // GameSessionByteA
};

// Online: lobby bit 0 and online bit 3 set, and not both session values non-zero.
bool Correctifs_EnLigne(const LectureCorrectifs& lecture);
LectureCorrectifs Correctifs_Lire(uintptr_t base);

// One module's question for the current match. Written by the host's threads and the
// module's tick, one at a time in practice.
struct QuestionMatch {
  volatile uint8_t posee = 0;
  volatile int reponse = 0;
};

struct AvisCorrectifs {
  bool enLigne;
  bool permis;  // offline, or every other member carries the mark
};

// The rule for one hook call: offline clears the question; online asks it once per
// match (Marque_TousCorrectifs, logged under `module`) and keeps the answer.
AvisCorrectifs Correctifs_Avis(uintptr_t base, QuestionMatch& question, const char* module);

// The tick's part: no stage loaded (GameStageScenePtr 0) clears the question, so the
// next match asks again.
void Correctifs_FinDeMatch(uintptr_t base, QuestionMatch& question);

