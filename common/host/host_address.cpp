#include "common/host/host_address.h"

#include <windows.h>

namespace vesk {

// A null name gives the executable's handle, which is its load address.
uintptr_t HostBase() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }

}  // namespace vesk
