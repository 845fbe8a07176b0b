/*
 * Swaps fighter button configurations in host memory for a seat's configuration and restores them
 * later. UseSeatConfiguration reads the seat's bytes, then, under g_lock, writes them over fighter
 * and fighter XOR 2, keeping each target's original bytes the first time. PutBackConfigurations
 * writes the kept copies back, and ForgetConfigurations drops them without writing. g_anyKept lets
 * PutBackConfigurations return without locking when nothing is kept.
 */
#include "rollback/takeover/hooks/button_configs.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "rollback/memory/host_memory.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {
namespace {

// Fighter 0 pairs with 2 and fighter 1 with 3, covering the four configurations.
constexpr uint32_t kTagPartner = 2;  // fighter XOR 2: the controlled fighter's partner

struct KeptConfig {
  bool kept;
  uint8_t bytes[kConfigBytes];
};

// The reader's thread changes the configurations and the input update's thread may put
// them back: the kept bytes change under their own lock.
SRWLOCK g_lock = SRWLOCK_INIT;
KeptConfig g_kept[kFighterConfigs] = {};
std::atomic<uint32_t> g_anyKept{0};
uint32_t g_place = GamePlayerConfigs;

uint32_t ConfigOffset(uint32_t place, uint32_t index) { return place + kConfigBytes * index; }

bool ReadConfig(uint32_t offset, uint8_t (&bytes)[kConfigBytes]) {
  return SafeRead(bytes, TakeoverHostBase() + offset, sizeof bytes);
}

// Under g_lock.
void UseOn(uint32_t place, uint32_t index, const uint8_t (&seatBytes)[kConfigBytes]) {
  uint8_t current[kConfigBytes];
  // A failed read leaves the configuration unchanged and unkept.
  if (!ReadConfig(ConfigOffset(place, index), current)) return;
  KeptConfig& kept = g_kept[index];
  // Only the first change is kept. A later call with another seat still keeps the host's original
  // bytes, not a seat's bytes written earlier.
  if (!kept.kept) {
    std::memcpy(kept.bytes, current, sizeof kept.bytes);
    kept.kept = true;
    g_anyKept.store(1);
  }
  // Equal bytes are not rewritten.
  if (std::memcmp(current, seatBytes, sizeof current) != 0)
    TakeoverWrite(ConfigOffset(place, index), seatBytes, sizeof seatBytes);
}

}  // namespace

uint32_t SeatOfPad(const uint8_t (&slotPads)[kSeats], uint32_t pad) {
  for (uint32_t seat = 0; seat < kSeats; ++seat) {
    if (slotPads[seat] == pad) return seat;
  }
  // 0 doubles as not found, so a pad absent from all four slot bytes uses seat 0's configuration.
  return 0;
}

uint32_t PlayerConfigsPlace() { return g_place; }

void UseSeatConfiguration(int32_t fighter, uint32_t seat) {
  const uint32_t place = PlayerConfigsPlace();
  if (place == 0 || fighter < 0 || fighter >= kFighters || seat >= kSeats) return;
  uint8_t seatBytes[kConfigBytes];
  // The seat's bytes are read before the lock is taken; only the kept copies and their writes need
  // it.
  if (!ReadConfig(kSeatConfigs + kConfigBytes * seat, seatBytes)) return;
  const auto index = static_cast<uint32_t>(fighter);
  AcquireSRWLockExclusive(&g_lock);
  UseOn(place, index, seatBytes);
  UseOn(place, index ^ kTagPartner, seatBytes);
  ReleaseSRWLockExclusive(&g_lock);
}

void PutBackConfigurations() {
  if (g_anyKept.load() == 0) return;
  AcquireSRWLockExclusive(&g_lock);
  const uint32_t place = PlayerConfigsPlace();
  for (uint32_t index = 0; index < kFighterConfigs; ++index) {
    KeptConfig& kept = g_kept[index];
    if (!kept.kept) continue;
    TakeoverWrite(ConfigOffset(place, index), kept.bytes, sizeof kept.bytes);
    kept.kept = false;
  }
  g_anyKept.store(0);
  ReleaseSRWLockExclusive(&g_lock);
}

void ForgetConfigurations() {
  AcquireSRWLockExclusive(&g_lock);
  // The kept copies are dropped without being written, so the host keeps whatever bytes its
  // configurations hold now.
  for (KeptConfig& kept : g_kept) kept.kept = false;
  g_anyKept.store(0);
  ReleaseSRWLockExclusive(&g_lock);
}

#ifdef VESK_TEST_SEAMS
// 0 maps back to GamePlayerConfigs, so the place never becomes 0 through this seam.
void SetPlayerConfigsPlaceForTests(uint32_t place) { g_place = place != 0 ? place : GamePlayerConfigs; }
#endif

}  // namespace vesk::rollback
