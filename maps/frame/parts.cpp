/*
 * Holds the table of part starters this build carries, in the order kPartOrder fixes, which
 * FollowsPartOrder can check, and StartPartThread, which runs a given thread routine detached.
 */
#include "maps/frame/parts.h"

#include <array>
#include <cstring>

#include "maps/crimson/crimson.h"
#include "maps/crimson/crimson_audio.h"
#include "maps/crimson_vfx/crimson_vfx.h"
#include "maps/danger_zone/danger_zone.h"
#include "maps/danger_zone/dnz_complete.h"
#include "maps/danger_zone/dnz_name.h"
#include "maps/danger_zone/dnz_preview.h"
#include "maps/danger_zone/dnz_thumbnail.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/frame/frame.h"
#include "maps/random_stages/random_stages.h"

namespace TarnMaps {
namespace {

// A part joins this table, at its place in kPartOrder, when it is built.
constexpr std::array<PartStarter, 10> kParts{{{"Crimson", &Crimson::StartCrimson},
                                              {"Crimson-Audio", &Crimson::StartCrimsonAudio},
                                              {"Crimson-VFX", &CrimsonVfx::StartCrimsonVfx},
                                             {"DangerZone", &DangerZone::StartDangerZone},
                                             {"DNZ-Complete", &DangerZone::StartDnzComplete},
                                             {"DNZ-Name", &DangerZone::StartDnzName},
                                             {"DNZ-Preview", &DangerZone::StartDnzPreview},
                                             {"DNZ-Thumbnail", &DangerZone::StartDnzThumbnail},
                                             {"ExtraStages", &ExtraStages::StartExtraStages},
                                             {"RandomStages", &RandomStages::StartRandomStages}}};

}  // namespace

// The span views a static table, so it stays valid for the whole process.
std::span<const PartStarter> PartStarters() { return kParts; }

bool FollowsPartOrder(std::span<const PartStarter> parts) {
  size_t next = 0;
  for (const PartStarter& part : parts) {
    if (part.name == nullptr || part.start == nullptr) return false;
    while (next < std::size(kPartOrder) && std::strcmp(kPartOrder[next], part.name) != 0) ++next;
    if (next == std::size(kPartOrder)) return false;
    ++next;
  }
  return true;
}

void StartPartThread(LPTHREAD_START_ROUTINE thread) {
  DisableThreadLibraryCalls(Plugin().module);
  HANDLE handle = CreateThread(nullptr, 0, thread, nullptr, 0, nullptr);
  // Closing the handle does not stop the thread; nothing waits for it or reads its exit code.
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace TarnMaps
