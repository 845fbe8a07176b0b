// Another plug-in's keyboard hook, standing for everything behind VeskTools' hook: it
// records each event it is handed.
#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

struct Seen {
  uint32_t record[5];
  const void* address;
};

constexpr int kMax = 256;
Seen g_seen[kMax];
volatile LONG g_count = 0;

}  // namespace

extern "C" __declspec(dllexport) uint32_t PeerKeyEvent(const uint32_t* record) {
  const LONG at = InterlockedIncrement(&g_count) - 1;
  if (at < kMax && record != nullptr) {
    std::memcpy(g_seen[at].record, record, sizeof g_seen[at].record);
    g_seen[at].address = record;
  }
  return 0x600D;
}

extern "C" __declspec(dllexport) int PeerKeyEventCount() { return g_count; }

// The i-th event: its five fields, and whether it is the record the caller passed.
extern "C" __declspec(dllexport) bool PeerKeyEventAt(int i, uint32_t* record, const void** address) {
  if (i < 0 || i >= kMax || i >= g_count) return false;
  std::memcpy(record, g_seen[i].record, sizeof g_seen[i].record);
  *address = g_seen[i].address;
  return true;
}
