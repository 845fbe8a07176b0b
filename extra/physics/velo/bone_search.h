// The search of a node by name in the host's model data, on bytes already known to be
// readable. It reads nothing outside [block, block + size), whatever the block holds.
#pragma once

#include <cstdint>

namespace vesk::extra {

// The node index whose name (at node +64, else +72, else +80, with its NUL) equals
// name, or -1 when the block has no usable node section or no such node.
int32_t FindBoneInBlock(const uint8_t* block, uint32_t size, const char* name);

}  // namespace vesk::extra
