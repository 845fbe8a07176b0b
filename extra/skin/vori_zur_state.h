// The run-time record the skin hooks share on the host's render thread.
#pragma once

#include <d3d9.h>

#include <atomic>
#include <cstdint>

namespace vesk::extra::VoriZUR {

// The skin variants write their three extra outputs into render targets 1 to 3.
inline constexpr DWORD kFirstExtraTarget = 1;
inline constexpr DWORD kLastExtraTarget = 3;

struct VoriZurState {
  int32_t currentRow = -1;            // skin-shader row of the shader set last; -1: not a skin shader
  std::atomic<int32_t> active{1};     // 0 once the toggle key switched the scattering off
  uint8_t sssFailed = 0;              // a refusal stopped the scattering until the next device reset
  uint8_t skinDrawn = 0;              // skin drawn into the extra targets since they were last cleared
  uint8_t sceneTargetKnown = 0;       // sceneTarget holds the scene's render target description
  uint8_t targetsChecked = 0;         // render target 0 was compared with the scene target
  uint8_t resourcesReady = 0;         // the last check found the scene target and made the resources
  uint8_t extraTargetsBound = 0;      // the three extra targets sit at render targets 1 to 3
  uint8_t insidePasses = 0;           // the module's own device calls of the passes are under way
  uint8_t hostExtraTargets = 0;       // the game's last SetRenderTarget of index 1 or more had a surface
  uint32_t skinDraws = 0;             // skin variant draws with the extra targets; the first is logged
  uint32_t offTargetLines = 0;        // skin draws refused off the scene target; the first 12 are logged
  uint32_t passesPlayed = 0;          // the first play is logged
  D3DSURFACE_DESC sceneTarget{};
};

// The one record of the process.
VoriZurState& TheVoriZurState();

}  // namespace vesk::extra::VoriZUR
