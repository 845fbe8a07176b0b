/*
 * Wraps the host's text lookup so that the replay's help line gains a take-control hint, and notes
 * calls to the take-control prompt. HelpLineHook calls the continuation and passes its text to
 * HelpLineText, which formats the hinted line into one of two static buffers in turn.
 */
#include "rollback/takeover/hooks/help_line.h"

#include <windows.h>

#include <cwchar>

#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {

std::atomic<uintptr_t> HelpLineContinuation{0};

namespace {

using TextLookupFn = const wchar_t*(VESK_CDECL*)(uintptr_t, uintptr_t, uintptr_t);

constexpr const wchar_t* kPhotoMode = L"Photo mode";
constexpr const wchar_t* kL2Glyph = L"[pad:L2]";
constexpr const wchar_t* kHintFormat = L"%ls  @[pad:L2]Take control";
constexpr UINT_PTR kReadableChars = 2;

// The host keeps the text it gets for a while: two buffers taken in turn.
wchar_t g_lines[2][kHelpLineChars];
std::atomic<uint32_t> g_nextLine{0};

}  // namespace

const wchar_t* HelpLineText(const wchar_t* text) {
  // With the option off, a null pointer, or a text whose first two characters are unreadable, the
  // host's text goes back untouched.
  if (Takeover.helpLineL2 == 0 || text == nullptr || IsBadReadPtr(text, kReadableChars)) return text;
  // A text that already shows the L2 glyph is not hinted again.
  if (std::wcsstr(text, kPhotoMode) == nullptr || std::wcsstr(text, kL2Glyph) != nullptr) return text;
  // fetch_add alternates buffers 0, 1, 0, so the previous result stays intact for one more call.
  wchar_t* line = g_lines[g_nextLine.fetch_add(1) & 1];
  _snwprintf(line, kHelpLineChars, kHintFormat, text);
  // _snwprintf writes no terminator when the text fills the buffer, so one is forced at the end.
  line[kHelpLineChars - 1] = 0;
  return line;
}

const wchar_t* VESK_CDECL HelpLineHook(uintptr_t group, uintptr_t id, uintptr_t extra) {
  const LastErrorKept kept;
  const auto continuation = reinterpret_cast<TextLookupFn>(HelpLineContinuation.load());
  return HelpLineText(continuation(group, id, extra));
}

void VESK_CDECL NotePrompt(uint32_t object) {
  // The object and the tick of this call go to PromptObject and PromptTick.
  PromptObject.store(object);
  PromptTick.store(GetTickCount());
}

}  // namespace vesk::rollback
