/*
 * Builds and parses the plug-in's lobby member value "72:NNNNNNNN:slot". It provides the per-lobby
 * nonce, its 8-digit text and the formatted value, plus the checks and readers that ChooseOpponent
 * applies to other members' values.
 */
#include "rollback/net/session/member_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vesk::rollback {
namespace {

constexpr uint32_t kNonceFactor = 0x9E3779B1u;
constexpr char kProtocolTag[] = "72:";
constexpr size_t kProtocolTagChars = 3;
constexpr size_t kMinValueChars = 13;
constexpr size_t kSlotColonAt = 11;
constexpr size_t kSlotAt = 12;
constexpr int kDecimal = 10;

}  // namespace

uint32_t MakeLobbyNonce(uint32_t tick, uint32_t counterLow) { return (tick * kNonceFactor) ^ counterLow; }

void NonceText(uint32_t nonce, char out[kNonceChars + 1]) {
  std::snprintf(out, kNonceChars + 1, "%08lX", static_cast<unsigned long>(nonce));
}

bool FormatMemberData(uint32_t nonce, int slot, char* out, size_t size) {
  const int n = std::snprintf(out, size, "72:%08lX:%d", static_cast<unsigned long>(nonce), slot);
  // snprintf returns the length it wanted, so a result equal to size or more means the text was
  // cut. Example: nonce 0x00ABCDEF with slot 1 gives "72:00ABCDEF:1", 13 characters.
  return n > 0 && static_cast<size_t>(n) < size;
}

bool IsPluginValue(const char* value) {
  if (value == nullptr || std::strncmp(value, kProtocolTag, kProtocolTagChars) != 0) return false;
  // strnlen stops at 13, so a long value costs at most 13 reads. HasNonce and MemberSlot rely on
  // this check having passed first.
  return strnlen(value, kMinValueChars) >= kMinValueChars && value[kSlotColonAt] == ':';
}

long MemberSlot(const char* value) { return std::strtol(value + kSlotAt, nullptr, kDecimal); }

bool HasNonce(const char* value, const char* nonceText) {
  return std::memcmp(value + kProtocolTagChars, nonceText, kNonceChars) == 0;
}

}  // namespace vesk::rollback
