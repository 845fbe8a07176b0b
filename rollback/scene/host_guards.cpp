#include "rollback/scene/host_guards.h"

#include <cstdio>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/diagnostics/reports.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"

namespace vesk::rollback {
namespace {

using CourtBreakFn = uint32_t(VESK_FASTCALL*)(uintptr_t, uintptr_t, uint32_t);

constexpr uint32_t kCourtIndexMask = 0x3FF;
constexpr size_t kDoubleReleaseLineChars = 400;
constexpr uint32_t kDoubleReleaseStackBytes = 768;
constexpr uint32_t kDoubleReleaseStackNames = 10;

bool ReadU32(uint32_t address, uint32_t* value) { return GuardedReadU32(HostPointer(address), value); }

uint32_t Magnitude(uint32_t sizeWord) { return static_cast<int32_t>(sizeWord) < 0 ? 0u - sizeWord : sizeWord; }

void NoteAllocator(uint32_t allocator) {
  const uint32_t count = AllocatorCount.load();
  const uint32_t known = count < kAllocatorListSize ? count : kAllocatorListSize;
  for (uint32_t i = 0; i < known; ++i) {
    if (AllocatorList[i] == allocator) return;
  }
  if (count >= kAllocatorListSize) return;
  const uint32_t index = AllocatorCount.fetch_add(1);
  if (index < kAllocatorListSize) AllocatorList[index] = allocator;
}

// The release of block is a double release; false also when the test faults. *sizeWord
// gets the header's size word.
bool IsDoubleRelease(uint32_t allocator, uint32_t block, uint32_t* sizeWord) {
  uint32_t active = 0;
  uint32_t headerSize = 0;
  if (!ReadU32(allocator + kAllocatorActive, &active) || active == 0) return false;
  if (!ReadU32(allocator + kAllocatorHeaderSize, &headerSize)) return false;
  const uint32_t header = block - headerSize;
  uint32_t link = 0;
  if (!ReadU32(header, &link) || !ReadU32(header + kHeaderSizeWord, sizeWord)) return false;
  if (static_cast<int32_t>(*sizeWord) >= 0) return true;
  if (link == 0) return false;
  // The block before it (at link) must end where this header starts.
  uint32_t linkSize = 0;
  if (!ReadU32(link + kHeaderSizeWord, &linkSize)) return false;
  return link + Magnitude(linkSize) + headerSize != header;
}

void LogDoubleRelease(uint32_t sizeWord, uintptr_t stack) {
  char line[kDoubleReleaseLineChars];
  std::snprintf(line, sizeof line, "TAS : double liberation IGNOREE (taille %ld, image %lu, %s) ; pile :",
                static_cast<long>(static_cast<int32_t>(sizeWord)), static_cast<unsigned long>(CurrentFrame),
                Resimulating != 0 ? "recalcul" : "normal");
  AppendStackScan(line, sizeof line, stack, 0, kDoubleReleaseStackBytes, kDoubleReleaseStackNames);
  LogLine(line, false);
}

}  // namespace

uint32_t AllocatorList[kAllocatorListSize] = {};
std::atomic<uint32_t> AllocatorCount{0};
std::atomic<uint32_t> DoubleReleaseCount{0};

uint32_t VESK_CDECL DoubleFreeFilter(uint32_t allocator, uint32_t block, uintptr_t stack) {
  if (block == 0) return 0;
  NoteAllocator(allocator);
  uint32_t sizeWord = 0;
  if (!IsDoubleRelease(allocator, block, &sizeWord)) return 0;
  if (DoubleReleaseCount.fetch_add(1) < kDoubleReleaseLines) LogDoubleRelease(sizeWord, stack);
  return 1;
}

void VESK_CDECL RenderStackRemove(uint32_t object) {
  uint32_t link = static_cast<uint32_t>(GetHostBase() + kGameRenderStackHead);
  uint32_t node = 0;
  for (uint32_t i = 0; i < kMaxRenderNodes && ReadU32(link, &node) && node != 0; ++i) {
    if (node == object) {
      uint32_t next = 0;
      const uint32_t cut = 0;
      if (!ReadU32(node + kRenderNext, &next)) return;
      if (!GuardedWrite(HostPointer(node + kRenderNext), &cut, sizeof cut)) return;
      GuardedWrite(HostPointer(link), &next, sizeof next);
      return;
    }
    link = node + kRenderNext;
  }
}

bool CourtBreakApplies(uintptr_t object, uint32_t index) {
  if (index == kNoCourtObject) return true;
  uint32_t scene = 0;
  uint32_t objects = 0;
  uint32_t count = 0;
  if (!GuardedReadU32(object, &scene) || scene == 0) return false;
  if (!ReadU32(scene + kSceneObjects, &objects) || !ReadU32(scene + kSceneObjectCount, &count)) return false;
  return objects != 0 && count <= kMaxSceneObjects && (index & kCourtIndexMask) < count;
}

uint32_t VESK_FASTCALL CourtBreakGuard(uintptr_t object, uintptr_t, uint32_t index) {
  if (!CourtBreakApplies(object, index)) return 0;
  return HostFunction<CourtBreakFn>(GetHostBase() + kGameCourtBreak)(object, 0, index);
}

}  // namespace vesk::rollback
