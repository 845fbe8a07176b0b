// Run by hand: the cost of a guarded 4-byte read on a readable page against a plain read,
// measured in one run and printed as a ratio.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "common/memory/guarded.h"

namespace {

constexpr int kReads = 20'000'000;
alignas(64) volatile uint32_t g_words[1024];

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main() {
  for (uint32_t i = 0; i < 1024; ++i) g_words[i] = i * 2654435761u;
  vesk::InstallFaultGuard();
  LARGE_INTEGER frequency, t0, t1, t2;
  QueryPerformanceFrequency(&frequency);
  uint32_t plainSum = 0;
  uint32_t guardedSum = 0;
  QueryPerformanceCounter(&t0);
  for (int i = 0; i < kReads; ++i) plainSum += g_words[i & 1023];
  QueryPerformanceCounter(&t1);
  for (int i = 0; i < kReads; ++i) {
    uint32_t value = 0;
    vesk::GuardedReadU32(reinterpret_cast<uintptr_t>(&g_words[i & 1023]), &value);
    guardedSum += value;
  }
  QueryPerformanceCounter(&t2);
  const double plain = Seconds(t0, t1, frequency) * 1e9 / kReads;
  const double guarded = Seconds(t1, t2, frequency) * 1e9 / kReads;
  std::printf("plain read   %.2f ns\nguarded read %.2f ns\nratio        %.2f\n", plain, guarded, guarded / plain);
  return plainSum == guardedSum ? 0 : 1;
}
