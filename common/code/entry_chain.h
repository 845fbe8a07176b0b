// The chained entry jump: an E9 over the start of a host function, placed on the
// function's stock bytes behind a continuation block, or in front of another module's
// E9, by one 8-byte compare-exchange so that a host thread running the start never sees
// half an instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {

// The bytes exchanged at the site: the E9 and its rel32, then the site's next 3 bytes
// as they were read.
inline constexpr size_t kEntryWindow = 8;
// The continuation block: the displaced stock bytes and an E9 back behind them.
inline constexpr size_t kEntryBlockSize = 32;

enum class EntryFound : uint8_t {
  kStock,        // the expected bytes: the hook goes in behind a continuation block
  kForeignJump,  // another module's E9: the hook goes in front of it
  kRefused,      // anything else, or the hook's own jump already
};

// What an entry's first n bytes are to a hook. target: the E9's target when bytes[0] is
// E9; foreign: that target lies in committed memory allocated outside the host module.
EntryFound ClassifyEntry(const uint8_t* bytes, const uint8_t* expected, size_t n, uintptr_t target, uintptr_t stub,
                         bool foreign);

// For the block at `at`: the n (5 to 8) expected bytes, then E9 rel32 to back (the site
// + n). Empty when n is out of range or back out of reach.
std::vector<uint8_t> BuildEntryContinuationBlock(uintptr_t at, const uint8_t* expected, size_t n, uintptr_t back);

// Makes the 8 bytes at site PAGE_EXECUTE_READWRITE, then: on the n expected bytes the
// continuation is a new 32-byte block (BuildEntryContinuationBlock); on another module's
// E9 (a target that is not stub, committed, allocated outside the module at hostBase)
// the continuation is that target. The continuation is stored through *continuation
// before the compare-exchange makes the stub reachable; when the 8 bytes changed
// meanwhile, they are examined again. The continuation, or 0 (nothing written at the
// site) on other bytes, on the stub's own jump, or when a step fails.
uintptr_t ChainEntryJump(uintptr_t hostBase, uintptr_t site, const uint8_t* expected, size_t n, uintptr_t stub,
                         uintptr_t* continuation);

}  // namespace vesk
