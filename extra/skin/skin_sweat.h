// The host's sweat: the pixel-shader constant c62 its skin shaders read, recognised by
// its fixed z and w and its x + y = 1, rewritten by the [VoriZURSweat] rule, and the
// once-a-second summary of what the host sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extra/kit/host_places.h"
#include "extra/skin/skin_settings.h"

namespace vesk::extra::VoriZUR {

inline constexpr unsigned kSweatRegister = 62;
// A call of more registers is counted but never copied.
inline constexpr unsigned kMaxRewrittenRegisters = 64;
inline constexpr size_t kRegisterFloats = 4;

// The call sets c62: data given, the range starting below 63 and ending above 62.
bool SetsSweatRegister(unsigned start, const float* data, unsigned count);

// c62 as the host's sweat: z 0.25 and w 0.75 within 0.0001, x + y = 1 within 0.001,
// x between -0.0001 and 1.0001.
bool IsHostSweat(const float (&c62)[kRegisterFloats]);

// The sweat the device gets for the host's x: x itself when the rewrite is off (only
// when consultEnabled; the summary leaves it out), else Override when not negative,
// else min(x * Gain + Add, Max); then kept within 0..1 (a value that is no number is 0).
float SweatValue(float x, const SkinSettings& settings, bool consultEnabled);

// One second of sends as the summary sees it.
struct SweatSecond {
  int32_t option = 0;
  int32_t flag = 0;
  uint32_t sends = 0;
  float largest = -1.0f;
};

// The counts of the current second, reset after each summary step.
struct SweatStats {
  uint32_t sends = 0;      // c62 sends recognised as the host's sweat
  uint32_t skinDraws = 0;  // draws while a skin shader was set
  uint32_t retouches = 0;  // sends passed on rewritten
  float smallest = 2.0f;
  float largest = -1.0f;
  void Send(float x) {
    ++sends;
    smallest = x < smallest ? x : smallest;
    largest = x > largest ? x : largest;
  }
};

// What the summary remembers from one second to the next.
struct SweatMemory {
  int32_t lastOption = -9;
  int32_t lastFlag = -9;
  bool lastHadSends = false;
  float lastLargest = -2.0f;  // the largest value of the last summary
  uint32_t quiet = 0;         // seconds of sends since the last summary without a reason for one
};

inline constexpr uint32_t kQuietSeconds = 15;
// The largest value has moved when it differs by this much or more from the last
// summary's.
inline constexpr float kLargestMove = 0.01f;

// The summary is due: option or flag changed, sends started or stopped, or, while sends
// go on, the largest value moved by 0.01 or this is the 15th quiet second (the quiet
// counter is counted here).
bool SummaryDue(SweatMemory& memory, const SweatSecond& second);

// After every second, whether or not a summary was logged.
void RememberSecond(SweatMemory& memory, const SweatSecond& second);

// The summary's models text: "J<player>/<u8 at +0x34> <f32 at +0x60>" for each record,
// space-separated; an entry that does not fit is cut and ends the text.
inline constexpr size_t kModelsText = 160;
inline constexpr int kMaxModels = 8;
inline constexpr char kNoModels[] = "aucun";
struct ModelRecord {
  uint8_t player = 0;  // u8 at +0x36, logged plus one
  uint8_t slot = 0;    // u8 at +0x34
  float value = 0.0f;  // f32 at +0x60
};
// Appends one entry; false when it did not fit (the text then ends with its cut part).
bool AppendModel(char (&text)[kModelsText], const ModelRecord& record);

// The host's list of model records: its head at GameScenePtrB, the next record at +0x10;
// at most eight records, each read only when its first 100 bytes are readable.
inline constexpr uint32_t kModelNext = 0x10;
inline constexpr uint32_t kModelSlot = 0x34;
inline constexpr uint32_t kModelPlayer = 0x36;
inline constexpr uint32_t kModelValue = 0x60;
inline constexpr size_t kModelReadable = 100;
// The models text of the list at hostBase, "aucun" when it gives none.
void ReadModelsText(uintptr_t hostBase, char (&text)[kModelsText]);

// The skin-texture probe: the first 4,000 skin draws of the process look at the textures
// of stages 1 to 3; each new description is logged once, 48 at most.
inline constexpr uint32_t kMaxProbedDraws = 4000;
inline constexpr size_t kMaxProbeEntries = 48;
inline constexpr unsigned kFirstProbedStage = 1;
inline constexpr unsigned kLastProbedStage = 3;
struct TextureSeen {
  uint32_t stage = 0;
  int32_t type = 0;  // D3DRESOURCETYPE
  uint32_t width = 0, height = 0, depth = 0;
  int32_t format = 0;
  bool operator==(const TextureSeen&) const = default;
};
class ProbeList {
 public:
  // True when the description is new and was kept (then it is to be logged).
  bool Add(const TextureSeen& seen);
  size_t Size() const { return size_; }

 private:
  TextureSeen seen_[kMaxProbeEntries];
  size_t size_ = 0;
};
// What each probed stage holds: "carte de sueur", "volume normales peau/gouttes", "salete".
const char* StageName(uint32_t stage);

}  // namespace vesk::extra::VoriZUR
