#include "maps/crimson/dnz_hooks.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "common/code/x86_code.h"

namespace TarnMaps::Crimson {
namespace {

constexpr size_t kSiteBytes = 6;
constexpr size_t kStubBytes = 24;

// cmp dword [esp+4], 43; jne
constexpr uint8_t kDnzHead[] = {0x83, 0x7C, 0x24, 0x04, 0x2B, 0x75};

struct ShapeRule {
  uint8_t tail[13];   // the bytes after the head up to the jump back's E9, a 0 for the text
  size_t tailBytes;
  size_t textAt;      // where the 4-byte text address lies (0: none)
  size_t jumpAt;      // the E9 of the jump back
  size_t resumeAfter;  // the jump back lands this far behind the site
};

// Name: 06, B8 <text>, C3, 55 8B EC 8B 45 08, E9.
constexpr ShapeRule kNameRule{{0x06, 0xB8, 0, 0, 0, 0, 0xC3, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}, 13, 8, 19, 6};
// Availability: 03, B0 01, C3, 55 8B EC 56 8B 75 08, E9.
constexpr ShapeRule kAvailabilityRule{{0x03, 0xB0, 0x01, 0xC3, 0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08}, 11, 0, 17, 7};
constexpr size_t kTextBytes = 4;

bool ReadAll(uintptr_t address, void* buffer, size_t count) {
  SIZE_T read = 0;
  return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), buffer, count, &read) &&
         read == count;
}

bool TailMatches(const uint8_t* stub, const ShapeRule& rule) {
  const uint8_t* tail = stub + sizeof kDnzHead;
  for (size_t i = 0; i < rule.tailBytes; ++i) {
    const size_t at = sizeof kDnzHead + i;
    const bool text = rule.textAt != 0 && at >= rule.textAt && at < rule.textAt + kTextBytes;
    if (!text && tail[i] != rule.tail[i]) return false;
  }
  return true;
}

}  // namespace

bool RecognizeDnzHook(uintptr_t site, DnzHookShape shape, uintptr_t* target) {
  const ShapeRule& rule = shape == DnzHookShape::Name ? kNameRule : kAvailabilityRule;
  uint8_t jump[kSiteBytes];
  if (!ReadAll(site, jump, sizeof jump) || jump[0] != vesk::kOpJump) return false;
  const uintptr_t stubAt = vesk::DecodeRel32Target(site, jump);
  uint8_t stub[kStubBytes];
  if (!ReadAll(stubAt, stub, sizeof stub)) return false;
  if (std::memcmp(stub, kDnzHead, sizeof kDnzHead) != 0 || !TailMatches(stub, rule)) return false;
  if (stub[rule.jumpAt] != vesk::kOpJump) return false;
  if (vesk::DecodeRel32Target(stubAt + rule.jumpAt, stub + rule.jumpAt) != site + rule.resumeAfter) return false;
  *target = stubAt;
  return true;
}

}  // namespace TarnMaps::Crimson
