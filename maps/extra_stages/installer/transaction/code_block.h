// The install's code block: one 12 KiB block that holds every piece of code and every
// table the install generates, read-write while it is filled, read-execute before the
// transaction makes it reachable. The code is x86-32 and its addresses are 32-bit, so
// the block lies below 4 GiB in the test build too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kCodeBlockSize = 0x3000;

struct CodeRegion {
  uint32_t offset;
  uint32_t size;
};

inline constexpr CodeRegion kStageListRegion{0x000, 0x100};          // the new stage-select list
inline constexpr CodeRegion kExtrasRegion{0x100, 0x100};             // one extras record per stage
inline constexpr CodeRegion kNameChainRegion{0x200, 0x200};          // name answers, then the old gateway
inline constexpr CodeRegion kAvailabilityChainRegion{0x400, 0x200};  // availability answers, likewise
inline constexpr CodeRegion kPoolChainRegion{0x600, 0x200};          // the stage-load pool chain
inline constexpr CodeRegion kPlainHostRegion{0x800, 0x400};          // the plain Dojo host class
inline constexpr CodeRegion kThumbnailRegion{0xC00, 0x80};           // thumbnail answers
inline constexpr CodeRegion kPetalRelayRegion{0xC80, 0x80};          // AZUCHI2 petal-field cleanup relay
inline constexpr CodeRegion kLevelCountRegion{0xD00, 0x110};         // level-count answers and relay
inline constexpr CodeRegion kAliasRegion{0xE10, 0x1F0};              // AZUCHI alias code
inline constexpr uint32_t kHostClassRecordSize = 0x400;
inline constexpr CodeRegion kHostClassRegion{0x1000, 3 * kHostClassRecordSize};  // TITAN, AZUCHI1, FIREWORKS
inline constexpr CodeRegion kAzuchi2HostRegion{0x2000, 0x1000};                  // the AZUCHI2 roof host

inline constexpr uint32_t kExtrasRecordSize = 16;

// The 32-bit address the host uses for the plug-in's own code or data. The product is
// 32-bit; the test build keeps the plug-in's code and data in its image below 4 GiB.
uint32_t HostWordOf(const void* address);

// Appends bytes to one region of the block; a piece that would pass the region's end
// is not written and marks the cursor overrun.
class CodeCursor {
 public:
  CodeCursor() = default;
  CodeCursor(uint8_t* region, uint32_t address, uint32_t capacity)
      : region_(region), address_(address), capacity_(capacity) {}

  // The host address of the next byte.
  uint32_t Address() const { return address_ + used_; }
  uint32_t Used() const { return used_; }
  bool Overrun() const { return overrun_; }

  void Put(std::span<const uint8_t> bytes);
  void PutU32(uint32_t value);
  // opcode (E8 call, E9 jump) and the rel32 from the cursor to target.
  void PutRel32(uint8_t opcode, uint32_t target);

 private:
  uint8_t* region_ = nullptr;
  uint32_t address_ = 0;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
  bool overrun_ = false;
};

class CodeBlock {
 public:
  // 12 KiB, zero-filled, read-write; false when none can be had.
  bool Allocate();
  void Free();
  bool Allocated() const { return base_ != nullptr; }

  uint8_t* At(uint32_t offset) const { return base_ + offset; }
  uint32_t Address(uint32_t offset) const { return HostWordOf(base_ + offset); }
  CodeCursor Cursor(CodeRegion region) const { return {At(region.offset), Address(region.offset), region.size}; }

  // Read-execute, and the instruction cache flushed for the whole block.
  bool MakeExecutable() const;

 private:
  uint8_t* base_ = nullptr;
};

}  // namespace TarnMaps::ExtraStages
