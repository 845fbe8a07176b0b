// The replay's help line with the take-control hint, on the host's text lookup, and
// the note of the take-control prompt's calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

inline constexpr size_t kHelpLineChars = 400;

// What the text lookup continues into: the replayed head of the host's function, or
// the hook another module placed before ours.
extern std::atomic<uintptr_t> HelpLineContinuation;

// In place of the host's text lookup (cdecl, the host's three arguments).
const wchar_t* VESK_CDECL HelpLineHook(uintptr_t group, uintptr_t id, uintptr_t extra);
// The text with the hint, once: a readable text that names the photo mode and has no
// L2 glyph yet gets "  @[pad:L2]Take control" behind it, cut to the buffer; any other
// text comes back unchanged.
const wchar_t* HelpLineText(const wchar_t* text);

// The take-control prompt's object and the time of the call.
void VESK_CDECL NotePrompt(uint32_t object);

}  // namespace vesk::rollback
