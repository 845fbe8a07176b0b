// The titan figure's idle sounds: the pending bits of the driver's idle trigger, each
// played at its node once the TITAN sounds can be heard, and kept pending until then.
#include <cstdint>
#include <iterator>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/driver/titan_figure.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages {
namespace {

using NodeSoundFn = void(VESK_CDECL*)(uintptr_t event, uintptr_t node, uintptr_t a, uintptr_t b);

struct IdleSoundRow {
  uint32_t event;
  uint32_t node;
};
// One row per bit of the pending mask.
constexpr IdleSoundRow kIdleSoundRows[] = {
    {0x40310010, 58},
    {0x4031000F, 62},
    {0x40310013, 62},
    {0x40310014, 58},
};

// The trigger's host may play now: the live, tagged TITAN host whose sounds are served.
bool IdleSoundsHeard(uint32_t host, uint8_t enabled) {
  return host != 0 && enabled != 0 && host == TitanHost() && HostTagged(host) && TitanSoundsServe(host);
}

}  // namespace

void PlayIdleSounds(uint8_t enabled) {
  IdleTrigger& idle = SceneTriggers().idle;
  for (uint32_t bit = 0; bit < std::size(kIdleSoundRows); ++bit) {
    const uint32_t mask = 1u << bit;
    if ((idle.pending & mask) == 0 || !IdleSoundsHeard(idle.host, enabled)) continue;
    const uintptr_t node = NodeAt(idle.host, kIdleSoundRows[bit].node);
    if (node == 0) continue;
    HostAt<NodeSoundFn>(GameNodeSound)(TitanSoundEvent(kIdleSoundRows[bit].event), node, 1, 0);
    idle.pending &= ~mask;
  }
}

}  // namespace TarnMaps::ExtraStages
