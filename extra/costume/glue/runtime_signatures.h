// The host code the costume runtime calls or patches, as the supported build holds it.
// Every comparison is a guarded one (HostBytesEqual), so a host whose code lies
// elsewhere is a plain mismatch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extra/costume/glue/host_pattern.h"

namespace vesk::extra {

// Host offsets of the two jump hooks and how many bytes each jump covers.
inline constexpr uint32_t GameActorRender = 0x36E960;
inline constexpr size_t kRenderHookLength = 6;
inline constexpr uint32_t GameActorReset = 0x28B380;
inline constexpr size_t kResetHookLength = 8;

// The render function's first bytes, and the reset function's (their first words are the
// bytes the trampolines run).
extern const HostPattern kRenderSignature;
extern const HostPattern kResetSignature;

// The pattern's bytes, for the host base given to Prepare, lie at its offset.
bool HostPatternEqual(const HostPattern& pattern);

// Every function the runtime calls or patches is the supported build's.
bool CheckRuntimeSignatures();

}  // namespace vesk::extra
