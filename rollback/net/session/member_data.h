// The lobby member data that tells the members running the plug-in apart: under the
// key "veskrb", the text "72:%08lX:%d" of (lobby nonce, slot). Free of Windows so that
// the parser also builds natively for fuzzing.
//
// Format notes: "72" is the protocol tag, then the nonce as 8 upper-case hexadecimal
// digits, then the slot in decimal: 0 or 1 for a fighter's local slot, 255 for a member
// that does not fight. A value counts when it begins with "72:", holds at least 13
// characters and has ':' at index 11; the slot is read with strtol base 10 from index 12.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

inline constexpr char kMemberDataKey[] = "veskrb";
// A copied value: at most 23 characters and a terminator.
inline constexpr size_t kMemberValueChars = 24;
inline constexpr size_t kNonceChars = 8;
inline constexpr int kSpectatorSlot = 255;

// The nonce of a newly seen lobby: (tick x 0x9E3779B1) xor the counter's low 32 bits,
// in wrapping 32-bit arithmetic.
uint32_t MakeLobbyNonce(uint32_t tick, uint32_t counterLow);

// "%08lX" of the nonce into out (9 characters with the terminator).
void NonceText(uint32_t nonce, char out[kNonceChars + 1]);
// "72:%08lX:%d" into out; false when it does not fit.
bool FormatMemberData(uint32_t nonce, int slot, char* out, size_t size);

// The value is a plug-in member's (see the format notes).
bool IsPluginValue(const char* value);
// Its slot, strtol base 10 from index 12 (a plug-in value only).
long MemberSlot(const char* value);
// Its 8 nonce characters (index 3..10) equal nonceText.
bool HasNonce(const char* value, const char* nonceText);

}  // namespace vesk::rollback
