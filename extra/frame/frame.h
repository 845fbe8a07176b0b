// VeskExtra's frame: what process attach does, and the services every module uses.
#pragma once

#include <windows.h>

#include "common/export.h"

#define VESK_EXTRA_EXPORT VESK_EXPORT

// Full path of VeskExtra.ini beside the plug-in; empty when the plug-in's path was unusable.
VESK_EXTRA_EXPORT const char* Extra_Ini();
VESK_EXTRA_EXPORT const wchar_t* Extra_IniW();
// One line "t=<ms> <tag> <text>" in VeskExtra.log while it is open and under budget.
VESK_EXTRA_EXPORT void Extra_Journal(const char* tag, const char* text);

namespace vesk::extra {

inline constexpr char kFrameTag[] = "VeskExtra";
inline constexpr char kStartText[] = "debut 1.3.1";

// Process attach: paths, log, start line, then the switched-on starters in order.
void AttachFrame(HMODULE self);

}  // namespace vesk::extra
