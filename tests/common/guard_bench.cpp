// Run by hand (scripts/bench.sh): a guarded 4-byte read on readable memory against a
// plain read, in turns over many rounds. Two kinds of reads: the same small array over
// and over (the guard's own cost, synthetic), and the fields of records spread over
// 32 MiB as the plug-ins read the host's records (realistic: most reads miss the cache).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/memory/guarded.h"
#include "testsupport/bench_rounds.h"

namespace {

constexpr int kRounds = 41;
constexpr int kReadsPerRound = 2'000'000;
constexpr size_t kSmallWords = 1024;
constexpr size_t kSpreadBytes = 32u << 20;
// A host record every 0x1F40 bytes, read at three of its fields.
constexpr size_t kRecordStride = 0x1F40;
constexpr size_t kFieldOffsets[] = {0x0, 0x1C4, 0x9A8};

std::vector<uintptr_t> SmallReads(const std::vector<uint32_t>& words) {
  std::vector<uintptr_t> at(kReadsPerRound);
  for (size_t i = 0; i < at.size(); ++i) at[i] = reinterpret_cast<uintptr_t>(&words[i % kSmallWords]);
  return at;
}

std::vector<uintptr_t> RecordReads(const std::vector<uint8_t>& memory) {
  std::vector<uintptr_t> at(kReadsPerRound);
  const size_t records = memory.size() / kRecordStride;
  for (size_t i = 0; i < at.size(); ++i) {
    const size_t record = (i / std::size(kFieldOffsets) * 7919) % records;
    at[i] = reinterpret_cast<uintptr_t>(&memory[record * kRecordStride + kFieldOffsets[i % std::size(kFieldOffsets)]]);
  }
  return at;
}

bool Compare(const char* what, const std::vector<uintptr_t>& at) {
  volatile uint32_t plainSum = 0, guardedSum = 0;
  const auto plain = [&] {
    uint32_t sum = 0;
    for (uintptr_t address : at) sum += *reinterpret_cast<const volatile uint32_t*>(address);
    plainSum = sum;
  };
  const auto guarded = [&] {
    uint32_t sum = 0;
    for (uintptr_t address : at) {
      uint32_t value = 0;
      vesk::GuardedReadU32(address, &value);
      sum += value;
    }
    guardedSum = sum;
  };
  vesk::test::PrintRatios(what, vesk::test::Interleave(kRounds, guarded, plain));
  return plainSum == guardedSum;
}

}  // namespace

int main() {
  vesk::InstallFaultGuard();
  std::vector<uint32_t> words(kSmallWords);
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = i * 2654435761u;
  std::vector<uint8_t> memory(kSpreadBytes);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 31);
  std::printf("guarded read / plain read, %d reads a round:\n", kReadsPerRound);
  const bool small = Compare("  one 4 KiB array (synthetic)", SmallReads(words));
  const bool spread = Compare("  record fields over 32 MiB (host-like)", RecordReads(memory));
  return small && spread ? 0 : 1;
}
