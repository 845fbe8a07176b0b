// Benchmarks run by hand (scripts/bench.sh), never as tests: our side and its reference
// are timed in turns over many rounds, the order swapped every round, so that a loaded
// machine slows both alike; each round gives one ratio, and the minimum and median of
// those ratios are printed.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vesk::test {

struct BenchRounds {
  std::vector<double> ours, reference, ratio;  // seconds per round, ours / reference
};

template <typename F>
double BenchSeconds(F&& body) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  body();
  QueryPerformanceCounter(&end);
  return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// after(), when given, runs untimed after each side (to delete what it wrote, for example).
template <typename Ours, typename Reference, typename After>
BenchRounds Interleave(int rounds, Ours&& ours, Reference&& reference, After&& after) {
  BenchRounds result;
  for (int round = 0; round < rounds; ++round) {
    double o = 0, r = 0;
    if (round % 2 == 0) {
      o = BenchSeconds(ours), after();
      r = BenchSeconds(reference), after();
    } else {
      r = BenchSeconds(reference), after();
      o = BenchSeconds(ours), after();
    }
    result.ours.push_back(o);
    result.reference.push_back(r);
    result.ratio.push_back(o / r);
  }
  return result;
}

template <typename Ours, typename Reference>
BenchRounds Interleave(int rounds, Ours&& ours, Reference&& reference) {
  return Interleave(rounds, ours, reference, [] {});
}

inline double BenchMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double BenchMin(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// "what: ratio min 0.93 median 1.02 (ours median 12.3 ms, reference median 12.1 ms, 21 rounds)"
inline void PrintRatios(const char* what, const BenchRounds& rounds) {
  std::printf("%-44s ratio min %.2f median %.2f  (ours median %.2f ms, reference median %.2f ms, %zu rounds)\n", what,
              BenchMin(rounds.ratio), BenchMedian(rounds.ratio), 1e3 * BenchMedian(rounds.ours),
              1e3 * BenchMedian(rounds.reference), rounds.ratio.size());
}

}  // namespace vesk::test
