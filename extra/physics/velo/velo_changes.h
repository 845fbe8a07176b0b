// The Velo engine's queued code changes and the prologue hooks that produce them.
//
// The installer checks every site and queues what it will write; nothing reaches the
// host until the whole list is committed at once. The list only grows and lives as long
// as the process: a commit that fails restores the host from the expected bytes kept
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/code/code_patch.h"

namespace vesk::extra {

// One queued change: the bytes that must stand at address (written back on a roll-back)
// and the bytes that replace them, of the same length.
struct Change {
  uintptr_t address = 0;
  std::vector<uint8_t> expected;
  std::vector<uint8_t> replacement;

  ByteChange View() const { return {address, expected.data(), replacement.data(), expected.size()}; }
};

// The process-wide list in queue order.
std::vector<Change>& ChangeList();

// Queues E9 rel32 to target, then length - 5 bytes 90, over the length bytes at site,
// when they can be read and equal expectedBytes (length at least 5).
bool QueueJumpPatch(uintptr_t site, const uint8_t* expectedBytes, size_t length, uintptr_t target);

// hexText is the site's prologue; when it stands there, builds a trampoline (the
// prologue, then E9 rel32 to the instruction after it), queues the jump to target over
// the prologue and returns the trampoline; null otherwise, with nothing queued. A
// trampoline is never freed: the host may be running it whatever became of the commit.
uintptr_t HookPrologue(uintptr_t site, const char* hexText, uintptr_t target);

}  // namespace vesk::extra
