// The round-win marks kept with each banked round and put back after an instant return
// into another round. Where the host keeps its match state and its round display is not
// known yet: MarkSites is empty and nothing is kept until it is filled.
#pragma once

#include <cstdint>

#include "rollback/takeover/rounds/match_marks.h"

namespace vesk::rollback {

// Host offsets of the match state and of the array holding the round display, and the
// display's own offsets (0: unknown, no marks are kept).
struct MatchMarkSites {
  uint32_t matchState;     // GameMatchState: the three state bytes
  uint32_t displayList;    // host array of object pointers searched for GameRoundDisplay
  uint32_t displayListLength;
  uint32_t spriteCount;    // in the display
  uint32_t spriteArray;    // in the display: per sprite kMarkSpritePointers pointers
};
extern MatchMarkSites MarkSites;

struct MatchMarkRecord {
  uint8_t valid;
  uint8_t roundByte;  // the host round byte at the capture
  uint8_t state[kMatchStateBytes];
  RoundDisplayView display;
  uint32_t counts[2];  // +512 and +516
  uint32_t pointers[kMarkSprites][kMarkSpritePointers];
  uint8_t blocks[kMarkSprites][kMarkSpritePointers][kMarkBlockBytes];
};
extern MatchMarkRecord MatchMarks[kMatchMarkRecords];

// The display with no round won: its first two blocks per sprite.
struct UnlitMarksModel {
  RoundDisplayView display;
  uint32_t pointers[kMarkSprites][kMarkModelPointers];
  uint8_t blocks[kMarkSprites][kMarkModelPointers][kMarkBlockBytes];
};
extern UnlitMarksModel UnlitMarks;

// The display the host holds now (object 0: none).
RoundDisplayView FindRoundDisplay();
void CaptureMatchMarks(uint32_t record);
void RestoreMatchMarks(uint32_t record);
void ResetMatchMarks();

}  // namespace vesk::rollback
