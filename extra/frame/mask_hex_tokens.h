// Masking of hexadecimal tokens in module log lines.
//
// Addresses and pointers change from one run to the next; masking them keeps two logs
// of the same session comparable line by line.
#pragma once

namespace vesk::extra {

// Rewrites text in place: "0x" with its digits, and any run of 8 or more hexadecimal
// digits (or 6 or more with a letter among them), each become one '?'. The result is
// never longer than the text.
void MaskHexTokens(char* text);

}  // namespace vesk::extra
