// The one place where the test build may shorten the plug-ins' waits, or give them a
// host value that only the real game holds.
//
// The product's waits and counts stay exactly as designed; the test build divides
// every wait by VESK_TEST_WAIT_DIVISOR (an environment variable, default 1) so that a
// wait of 600 x 100 ms ends in seconds. The product build compiles this to nothing.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vesk {

#ifdef VESK_TEST_SEAMS
DWORD ScaledWait(DWORD ms);
// A wait made of many steps too short to shorten (a step of 1 ms becomes no wait at
// all): its count of checks shrinks by the same divisor, so that the whole wait keeps its
// scale whatever the machine's load makes of a step of nothing.
int ScaledChecks(int checks);
// A host value that only the real game could give (a digest of one of its tables),
// given to the test build as hexadecimal text in the environment variable `name`.
std::optional<uint32_t> TestHostValue(const char* name);
#else
inline DWORD ScaledWait(DWORD ms) { return ms; }
inline int ScaledChecks(int checks) { return checks; }
inline std::optional<uint32_t> TestHostValue(const char*) { return std::nullopt; }
#endif

// A table of host data recorded in the product (empty until it is read from the game)
// that the test build may stand in with rows of its own; the product build only ever
// reads the recorded table.
template <typename Row>
class TestTable {
 public:
  std::span<const Row> Or(std::span<const Row> recorded) const {
#ifdef VESK_TEST_SEAMS
    if (const Row* rows = rows_.load()) return {rows, count_.load()};
#endif
    return recorded;
  }
#ifdef VESK_TEST_SEAMS
  // Rows in place of the recorded ones (an empty span: the recorded rows again).
  void Use(std::span<const Row> rows) {
    count_.store(rows.size());
    rows_.store(rows.empty() ? nullptr : rows.data());
  }

 private:
  std::atomic<const Row*> rows_{nullptr};
  std::atomic<size_t> count_{0};
#endif
};

// Sleep for a wait of the product's design.
inline void Attendre(DWORD ms) { Sleep(ScaledWait(ms)); }

}  // namespace vesk
