// MyButtonConfig: while the user plays a fighter of a replay, that fighter and its tag
// partner read their buttons through the configuration of the user's own seat, not
// through the one the replay was recorded with. Each fighter configuration the takeover
// changes is kept first and put back when the replay plays by itself again, when the
// replay ends and when the takeover falls asleep.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kSeats = 4;
inline constexpr uint32_t kFighterConfigs = 4;

// The seat whose slot byte holds pad: the first of the four, 0 when none does.
uint32_t SeatOfPad(const uint8_t (&slotPads)[kSeats], uint32_t pad);

// The host place of the fighters' configurations (GamePlayerConfigs); 0: none is known,
// and nothing is read or written.
uint32_t PlayerConfigsPlace();

// The configurations of fighter and fighter XOR 2 take the 16 bytes of seat's one where
// they differ, each kept before its first change.
void UseSeatConfiguration(int32_t fighter, uint32_t seat);
// Every kept configuration goes back as it was kept, and none is kept any more.
void PutBackConfigurations();
// Nothing kept (the takeover's state as at start).
void ForgetConfigurations();

#ifdef VESK_TEST_SEAMS
// A place of the test's own for GamePlayerConfigs (0: the product's).
void SetPlayerConfigsPlaceForTests(uint32_t place);
#endif

}  // namespace vesk::rollback
