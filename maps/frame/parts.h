// The ten parts of Tarn-Maps and their fixed start order.
//
// The parts never call each other; they order themselves by polling host memory, but
// they are started in this order so that the waits of the later ones begin last.
#pragma once

#include <windows.h>

#include <span>

namespace TarnMaps {

inline constexpr const char* kPartOrder[10] = {"Crimson",      "Crimson-Audio", "Crimson-VFX",   "DangerZone",
                                               "DNZ-Complete", "DNZ-Name",      "DNZ-Preview",   "DNZ-Thumbnail",
                                               "ExtraStages",  "RandomStages"};

struct PartStarter {
  const char* name;  // one of kPartOrder
  void (*start)();
};

// The parts this build carries, in start order.
std::span<const PartStarter> PartStarters();

// True when the names follow kPartOrder, each at most once, none unknown.
bool FollowsPartOrder(std::span<const PartStarter> parts);

// What every starter does: DisableThreadLibraryCalls on this module, then the part's
// thread with no argument and the default stack, its handle closed at once. A failed
// CreateThread is ignored: the part simply does not run.
void StartPartThread(LPTHREAD_START_ROUTINE thread);

}  // namespace TarnMaps
