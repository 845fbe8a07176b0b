// The start-up rows that route the host's maths to the deterministic replacements: the
// D3DX import slots (row 14) and the three x87 code sites (row 15). Both go on silently
// when nothing matches; a site or slot that differs keeps the host's own code.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// Host offsets of the three code sites.
inline constexpr uint32_t kGameCosine = 0xA410;
inline constexpr uint32_t kGameSine = 0xA420;
inline constexpr uint32_t kGameArcTangent = 0xB7EF;

// Row 14: the host's imports of "d3dx9_43.dll", found through the import directory of
// its PE32 header. True when at least one slot was replaced.
bool ReplaceD3dxImports(uintptr_t base);
// The walk itself, from an import directory at base + importDirectory.
bool ReplaceD3dxImportsAt(uintptr_t base, uint32_t importDirectory);

// Row 15: each site compared byte for byte and patched on its own. True when at least
// one site was patched.
bool InstallMathsSites(uintptr_t base);

}  // namespace vesk::rollback
