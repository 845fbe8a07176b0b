// The round-win marks after an instant return into another round: what the restore may
// write. The display object the host shows now is the only one ever written: the one
// recorded at the capture may have been freed since.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kMatchMarkRecords = 17;  // rounds 0-15 and one for no bank round
inline constexpr uint32_t kMarkSprites = 8;
inline constexpr uint32_t kMarkSpritePointers = 4;
inline constexpr uint32_t kMarkModelPointers = 2;
inline constexpr uint32_t kMarkBlockBytes = 240;
inline constexpr uint32_t kMatchStateBytes = 3;
inline constexpr uint32_t kRoundCountWordA = 512;
inline constexpr uint32_t kRoundCountWordB = 516;
inline constexpr uint32_t kFighterMarkByte = 9;  // in each GamePlayerBlock
inline constexpr uint32_t kGameRoundDisplayClass = 0xC0CAFC;
inline constexpr uint32_t kGameRoundDisplayRefresh = 0x6CED30;  // fastcall (display, 0)
inline constexpr uint32_t kHostRoundByte = 0x10885BC;

// A round display as seen: the object, its sprite array and sprite count.
struct RoundDisplayView {
  uint32_t object;
  uint32_t array;
  uint32_t count;
};

struct MarksRestorePlan {
  bool writeState;      // the three match-state bytes
  bool restoreSprites;  // the unlit model's blocks into the sprites that still hold them
  bool writeCounts;     // the fighters' marks into the display found now, then its refresh
  uint32_t display;     // the display found now (0: none)
};

// recordRoundByte is the round byte the record was captured with; found is the display
// the host holds now (object 0: none found).
MarksRestorePlan PlanRestoreMatchMarks(bool recordValid, uint8_t recordRoundByte, uint8_t hostRoundByte,
                                       const RoundDisplayView& recorded, const RoundDisplayView& found,
                                       const RoundDisplayView& model);

}  // namespace vesk::rollback
