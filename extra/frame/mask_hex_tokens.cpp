#include "extra/frame/mask_hex_tokens.h"

#include <cstddef>
#include <cstring>

namespace vesk::extra {
namespace {

constexpr size_t kMaskedLength = 8;            // a run this long is always masked
constexpr size_t kMaskedLengthWithLetter = 6;  // shorter, when one digit is a letter

bool IsHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || IsHexLetter(c); }

bool StartsHexPrefix(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2]); }

}  // namespace

void MaskHexTokens(char* text) {
  if (text == nullptr) return;
  const char* in = text;
  char* out = text;
  while (*in != '\0') {
    if (StartsHexPrefix(in)) {
      in += 2;
      while (IsHexDigit(*in)) ++in;
      *out++ = '?';
      continue;
    }
    if (!IsHexDigit(*in)) {
      *out++ = *in++;
      continue;
    }
    // A run is judged once, as a whole: its inner characters never start another run.
    const char* run = in;
    bool letter = false;
    while (IsHexDigit(*in)) letter |= IsHexLetter(*in++);
    const size_t length = static_cast<size_t>(in - run);
    if (length >= kMaskedLength || (length >= kMaskedLengthWithLetter && letter)) {
      *out++ = '?';
    } else {
      std::memmove(out, run, length);
      out += length;
    }
  }
  *out = '\0';
}

}  // namespace vesk::extra
