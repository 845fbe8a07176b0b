// The challenge list: the dummy's move strings that leave it punishable on block, built
// from the dummy character's own command list, and the rules that pick, filter and
// navigate them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::extra::VozoroZudozivu {

inline constexpr int kMaxChallenges = 120;
inline constexpr int kMaxCandidates = 220;
inline constexpr int kMaxStringMoves = 6;
inline constexpr int kCommandPages = 15;
inline constexpr uint32_t kCommandEntrySize = 68;
inline constexpr int kMinBlockValue = 5;
inline constexpr size_t kNotationBytes = 24;
inline constexpr size_t kCompactedLength = 23;

// Command-list entry fields.
namespace entry {
inline constexpr uint32_t kNotation = 0;     // u32 host address of the notation text
inline constexpr uint32_t kMove = 8;         // u16 move id; as a u32, where a throw's ids end
inline constexpr uint32_t kStance = 12;      // u32
inline constexpr uint32_t kDemoOld = 36;     // u16
inline constexpr uint32_t kExcluded = 40;    // u32, 0xFFFFFFFF: not a challenge
inline constexpr uint32_t kCommandWord = 48;  // u32
inline constexpr uint32_t kDemo = 64;        // u16
}  // namespace entry

inline constexpr uint8_t kKindNormal = 0;
inline constexpr uint8_t kKindUnplayable = 1;
inline constexpr uint8_t kKindUnblockable = 2;
inline constexpr int32_t kDelayUnknown = -999;
// The dummy keeps the initiative by an amount nobody knows.
inline constexpr int32_t kDelayInitiative = -99;

struct PunishChallenge {
  uint32_t candidate = 0;
  uint32_t steps = 0;
  int32_t blockValue = 0;
  uint32_t moves[kMaxStringMoves] = {};
  uint32_t cleared = 0;
  uint8_t kind = kKindNormal;
  int32_t learnedDelay = kDelayUnknown;
  int32_t bestPunish = -1;
  char bestPunishData[8] = {};
  float reach = 0.0f;
};
static_assert(sizeof(PunishChallenge) == 64);

struct Candidate {
  std::string compacted;
  char notation[kNotationBytes] = {};
  uint32_t move = 0;
  uint32_t entry = 0;  // host address of the command-list entry
  uint8_t page = 0;
  uint8_t index = 0;
  uint8_t kind = 0;
  uint32_t stance = 0;
  bool excluded = false;  // the entry's word at +40 is 0xFFFFFFFF
  int32_t blockValue = 0;
};

// Spaces dropped, at most 23 characters.
std::string Compact(const char* notation, size_t length);

// Stances the dummy cannot be placed in; some pass for one or two characters only.
bool StancePasses(uint32_t stance, uint32_t character);

// The challenges of a candidate table (block values filled in): only the ends of
// strings of kind 2 or 3, placeable, at least 5 frames behind on block, each with its
// predecessors (at most 6 moves); at most 120.
std::vector<PunishChallenge> BuildChallenges(const std::vector<Candidate>& candidates, uint32_t character);

// The dummy is side 1 unless side 1 is player-controlled; -1 when both are.
int DummySide(uint8_t control0, uint8_t control1);

// One step of the list's selection, wrapping by one and stopping at the ends by ten.
int32_t ApplyListStep(int32_t selection, int32_t count, int32_t step);

// The list's step this frame from the pad (auto-repeat) and the keys, which win in
// rising order: Up, Down, Page Up, Page Down.
struct ListKeys {
  uint32_t padPressed = 0;
  uint32_t padHeld = 0;
  bool up = false;
  bool down = false;
  bool pageUp = false;
  bool pageDown = false;
};
inline constexpr uint32_t kPadListDirections = 0x30003;
inline constexpr uint32_t kPadListDown = 0x20002;
inline constexpr uint32_t kFirstRepeatMs = 380;
inline constexpr uint32_t kRepeatMs = 70;
int32_t ListStep(const ListKeys& keys, uint32_t now, uint32_t& repeatTime);

}  // namespace vesk::extra::VozoroZudozivu
