// Run by hand: the photo capture and restore against a plain copy loop over the same
// rows, for a 636 KiB and a 1 MiB layout of a fight, both sides interleaved over many
// rounds. Prints min and median ratios and the cost of one rolled-back image (a restore,
// 8 captures and 8 step checks) against 2% of a 16.683 ms step.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/photo/photo_tables.h"
#include "testsupport/fight_host.h"

namespace {

using namespace vesk::rollback;
using vesk::test::FightHost;

// Number of measured rounds; each one adds one capture pair and one restore pair to the series, so
// every Median and Min below sees exactly this many values.
constexpr int kRounds = 1000;
// Rounds not counted: every ring page is touched before the measured rounds.
constexpr int kWarmUpRounds = 2 * static_cast<int>(kRingSlots);
// Upper bound on one stage row; BuildLayout adds min(128 KiB, what remains) per pass, so the last
// row is the remainder and slotSize stops exactly on the target whenever each accepted row grows
// slotSize by its size.
constexpr uint32_t kStageRowMax = 0x20000;
// One step in microseconds; with kBudgetShare the per-image budget in Report is 16683 * 0.02 =
// 333.66 us.
constexpr double kStepMicros = 16683.0;
constexpr double kBudgetShare = 0.02;
// Captures counted into one rolled-back image in Report; the printed "8" in its format string has
// to be changed along with this value.
constexpr int kCapturesPerImage = 8;

// Converts a tick difference to microseconds as ticks * 1e6 / frequency; for example 10,000 ticks
// at a 10 MHz counter give 1000 us. The frequency is read once, on the first call, by the static's
// initializer.
double Micros(LARGE_INTEGER from, LARGE_INTEGER to) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  // The subtraction is done on 64-bit counts before the conversion to double, so a long run loses
  // no ticks.
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Times one call of body between two counter reads; the cost of the lambda call and the second
// read is part of every figure, on both sides alike.
template <typename F>
double Time(F&& body) {
  LARGE_INTEGER t0, t1;
  QueryPerformanceCounter(&t0);
  body();
  QueryPerformanceCounter(&t1);
  return Micros(t0, t1);
}

// Baseline for CapturePhoto: one memcpy per row, not per run, into the slot at the row's offset,
// with no guard, tag or protection work.
void PlainCopyOut(uint8_t* slot) {
  const PhotoLayout& layout = Layout(LayoutSide::Photo);
  for (uint32_t i = 0; i < layout.rangeCount; ++i)
    std::memcpy(slot + layout.ranges[i].offset, vesk::test::At(layout.ranges[i].address), layout.ranges[i].size);
}

// Baseline for RestorePhoto, the same rows copied the other way.
void PlainCopyIn(const uint8_t* slot) {
  const PhotoLayout& layout = Layout(LayoutSide::Photo);
  for (uint32_t i = 0; i < layout.rangeCount; ++i)
    std::memcpy(vesk::test::At(layout.ranges[i].address), slot + layout.ranges[i].offset, layout.ranges[i].size);
}

// The three vectors stay parallel, one entry per round; ratio holds each round's own quotient, so
// its min and median describe paired rounds rather than a quotient of two medians.
struct Series {
  std::vector<double> ours, plain, ratio;
  void Add(double o, double p) {
    ours.push_back(o);
    plain.push_back(p);
    ratio.push_back(o / p);
  }
};

// Takes the vector by value so sorting leaves the caller's order alone; for an even count it
// returns the upper middle value (1000 values give index 500). It needs a non-empty vector, and
// every caller here passes kRounds values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Like Median, this dereferences the first element and needs a non-empty vector.
double Min(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void Print(const char* what, const Series& s) {
  std::printf("  %-8s ours median %7.1f us  plain median %7.1f us  ratio min %.3f median %.3f\n", what, Median(s.ours),
              Median(s.plain), Min(s.ratio), Median(s.ratio));
}

// The fight's layout, then stage rows (the largest as large as a stage's node span)
// until the layout reaches target bytes.
bool BuildLayout(FightHost& fight, uint32_t target) {
  // A non-null result is the refusal reason; the fight layout must be built before any stage row
  // is appended.
  if (const char* reason = BuildPhotoLayout(fight.Reader(), fight.Manager())) {
    std::printf("build refused: %s\n", reason);
    return false;
  }
  // slotSize is read again on every pass because each AddPhotoRange grows it.
  while (Layout(LayoutSide::Photo).slotSize < target) {
    const uint32_t bytes = std::min(kStageRowMax, target - Layout(LayoutSide::Photo).slotSize);
    // Each stage row gets fresh memory from the fake host, so the rows never overlap the fight's
    // rows or each other.
    if (!AddPhotoRange(fight.Allocate(bytes), bytes, "stage")) return false;
  }
  // The ring is sized only after the last row is in; a capture fails on rows added after the ring
  // was prepared.
  return PreparePhotoRing();
}

struct Measures {
  Series capture, restore;
  std::vector<double> checks;
};

// plainRing: the plain loop's own ring of the same shape, so that neither side finds
// the other's slot in the cache.
void Measure(uint8_t* plainRing, Measures& m) {
  // The layout is final by now, so the slot size is read once for the plain ring's stride.
  const uint32_t slotSize = Layout(LayoutSide::Photo).slotSize;
  // Rounds start at -kWarmUpRounds so frame starts at 0 and keeps rising; with twice kRingSlots
  // warm-up rounds every slot of both rings is written twice before any value is kept.
  for (int round = -kWarmUpRounds; round < kRounds; ++round) {
    const uint32_t frame = static_cast<uint32_t>(round + kWarmUpRounds);
    // The same mask picks the plain slot, so both sides walk their rings with the same stride and
    // the same slot index.
    uint8_t* plainSlot = plainRing + size_t{frame & kRingSlotMask} * slotSize;
    double ours = 0, plain = 0;
    // The order alternates each round so that each side goes first in half of the rounds and
    // neither always meets the caches left by the other.
    const bool oursFirst = (round & 1) != 0;
    if (oursFirst) ours = Time([&] { CapturePhoto(frame); });
    plain = Time([&] { PlainCopyOut(plainSlot); });
    if (!oursFirst) ours = Time([&] { CapturePhoto(frame); });
    // Warm-up rounds are timed but not kept.
    if (round >= 0) m.capture.Add(ours, plain);
    // The restore reads back the slot that was just captured for the same frame.
    if (oursFirst) ours = Time([&] { RestorePhoto(frame); });
    plain = Time([&] { PlainCopyIn(plainSlot); });
    if (!oursFirst) ours = Time([&] { RestorePhoto(frame); });
    // The step check runs in every round, warm-up included, so its cost sits in the same cache
    // state as the copies around it.
    const double check = Time([] { PhotoStepGuardCheck(); });
    if (round < 0) continue;
    m.restore.Add(ours, plain);
    m.checks.push_back(check);
  }
}

void Report(const Measures& m) {
  const PhotoLayout& layout = Layout(LayoutSide::Photo);
  std::printf("layout %u bytes (%.0f KiB), %u rows in %u copies, %u guards\n", layout.slotSize,
              layout.slotSize / 1024.0, layout.rangeCount, layout.runCount, layout.guardCount);
  Print("capture", m.capture);
  Print("restore", m.restore);
  const double check = Median(m.checks);
  // A sum of medians: one restore plus eight captures and eight step checks, each taken at its own
  // median rather than as the median of per-round sums.
  const double image = Median(m.restore.ours) + kCapturesPerImage * (Median(m.capture.ours) + check);
  const double plainImage = Median(m.restore.plain) + kCapturesPerImage * Median(m.capture.plain);
  // The budget is 2% of a step, 333.66 us.
  const double budget = kStepMicros * kBudgetShare;
  std::printf("  step check median %.1f us\n", check);
  std::printf("  restore + 8 captures + 8 checks: %.1f us of %.1f us (%.2f%% of a step): %s\n", image, budget,
              100.0 * image / kStepMicros, image <= budget ? "within" : "over");
  std::printf("  the same with the plain loop, without checks: %.1f us (%.2f%%)\n", plainImage,
              100.0 * plainImage / kStepMicros);
}

bool Run(uint32_t target) {
  FightHost::Shape shape;
  shape.poseBytes[0] = shape.poseBytes[1] = 0x10000;
  shape.arrayC0Bytes[0] = shape.arrayC0Bytes[1] = 0x8000;
  shape.heapBytes = 0x200000;
  FightHost fight(shape);
  if (!BuildLayout(fight, target)) return false;
  // Same shape as the photo ring: kRingSlots slots of the final slot size.
  const size_t ringBytes = size_t{kRingSlots} * Layout(LayoutSide::Photo).slotSize;
  // Committed pages come back zeroed and are only mapped on first touch, which the warm-up rounds
  // do.
  auto* plainRing = static_cast<uint8_t*>(VirtualAlloc(nullptr, ringBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (plainRing == nullptr) return false;
  Measures measures;
  Measure(plainRing, measures);
  VirtualFree(plainRing, 0, MEM_RELEASE);
  // The last frame captured, kRounds + kWarmUpRounds - 1, must still be in the ring and the guards
  // must still hold; otherwise the run counts as failed and prints no report.
  if (!RingHoldsFrame(kRounds + kWarmUpRounds - 1) || PhotoStepGuardCheck() != nullptr) return false;
  Report(measures);
  return true;
}

}  // namespace

int main() {
  // The host base is set once, before either run builds its fight.
  SetHostBase(vesk::HostBase());
  // Each Run builds a new FightHost and layout; both runs go ahead even when the first fails,
  // since their results are only joined in the return.
  const bool small = Run(636 * 1024);
  const bool large = Run(1024 * 1024);
  return small && large ? 0 : 1;
}
