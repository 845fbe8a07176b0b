/*
 * Guards three host routines against states a rollback can leave behind: a double-release filter,
 * an unlink of one object from the host's render stack, and a check placed in front of the host's
 * court-break routine. Every host read and write goes through the guarded helpers, and a fault
 * makes the filter or check answer 0 or the unlink stop where it is. The release filter also adds
 * each allocator it sees to the shared host heap list. It counts double releases in
 * DoubleReleaseCount and logs only the first kDoubleReleaseLines of them, each with a stack scan.
 */
#include "rollback/scene/host_guards.h"

#include <cstdio>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/diagnostics/reports.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/host_heaps.h"

namespace vesk::rollback {
namespace {

using CourtBreakFn = uint32_t(VESK_FASTCALL*)(uintptr_t, uintptr_t, uint32_t);

// Only the low ten bits of the index are compared with the object count, e.g. 0x1405 is taken as
// object 5.
constexpr uint32_t kCourtIndexMask = 0x3FF;
constexpr size_t kDoubleReleaseLineChars = 400;
constexpr uint32_t kDoubleReleaseStackBytes = 768;
constexpr uint32_t kDoubleReleaseStackNames = 10;

bool ReadU32(uint32_t address, uint32_t* value) { return GuardedReadU32(HostPointer(address), value); }

// Negation is done in unsigned arithmetic, so the most negative int32 gives 0x80000000 without
// overflow.
uint32_t Magnitude(int32_t size) { return size < 0 ? 0u - static_cast<uint32_t>(size) : static_cast<uint32_t>(size); }

// The allocator joins the host heaps when it is not among them and the list has room.
void NoteAllocator(uint32_t allocator) {
  // HostHeapCount may run past kMaxHostHeaps, so the scan is clamped to the listed entries, and an
  // allocator already listed is not added twice.
  const uint32_t count = HostHeapCount.load();
  const uint32_t listed = count < kMaxHostHeaps ? count : kMaxHostHeaps;
  for (uint32_t i = 0; i < listed; ++i) {
    if (HostHeaps[i].load() == allocator) return;
  }
  if (count < kMaxHostHeaps) AddHostHeap(allocator);
}

// The release of block is a double release; false also when the test faults. *size
// gets the header's size word.
bool IsDoubleRelease(uint32_t allocator, uint32_t block, int32_t* size) {
  // A heap descriptor whose inUse is 0 never reports a double release.
  HostHeapDescriptor heap{};
  if (!SafeRead(&heap, allocator, sizeof heap) || heap.inUse == 0) return false;
  const uint32_t header = block - heap.headerSize;
  HostBlockHeader released{};
  if (!SafeRead(&released, header, sizeof released)) return false;
  *size = released.size;
  // A live block has a negative size.
  if (released.size >= 0) return true;
  // Worked case: previous header at 0x1000 with size -0x20 and headerSize 8 ends at 0x1028, so a
  // header at 0x1028 is consistent and not a double release; any other address is reported as one.
  if (released.previous == 0) return false;
  // The block before it must end where this header starts.
  HostBlockHeader previous{};
  if (!SafeRead(&previous, released.previous, sizeof previous)) return false;
  return released.previous + Magnitude(previous.size) + heap.headerSize != header;
}

void LogDoubleRelease(int32_t size, uintptr_t stack) {
  char line[kDoubleReleaseLineChars];
  std::snprintf(line, sizeof line,
                "TAS : double liberation IGNOREE (taille %ld, image %lu, %s) ; pile :", static_cast<long>(size),
                static_cast<unsigned long>(CurrentFrame), Resimulating != 0 ? "recalcul" : "normal");
  AppendStackScan(line, sizeof line, stack, 0, kDoubleReleaseStackBytes, kDoubleReleaseStackNames);
  LogLine(line, false);
}

}  // namespace

std::atomic<uint32_t> DoubleReleaseCount{0};

uint32_t VESK_CDECL DoubleFreeFilter(uint32_t allocator, uint32_t block, uintptr_t stack) {
  // A null block returns before the allocator is noted or any header is read.
  if (block == 0) return 0;
  NoteAllocator(allocator);
  int32_t size = 0;
  if (!IsDoubleRelease(allocator, block, &size)) return 0;
  // The counter grows on every double release, but only the first kDoubleReleaseLines are written
  // out.
  if (DoubleReleaseCount.fetch_add(1) < kDoubleReleaseLines) LogDoubleRelease(size, stack);
  return 1;
}

void VESK_CDECL RenderStackRemove(uint32_t object) {
  // link is the cell that points at node, starting with the host's head cell; the walk stops at a
  // null node, a failed read, or after kMaxRenderNodes nodes.
  uint32_t link = static_cast<uint32_t>(GetHostBase() + kGameRenderStackHead);
  uint32_t node = 0;
  for (uint32_t i = 0; i < kMaxRenderNodes && ReadU32(link, &node) && node != 0; ++i) {
    if (node == object) {
      uint32_t next = 0;
      const uint32_t cut = 0;
      // The node's own next cell is cleared before the previous link is redirected, so a fault
      // while clearing leaves the list unchanged.
      if (!ReadU32(node + kRenderNext, &next)) return;
      if (!GuardedWrite(HostPointer(node + kRenderNext), &cut, sizeof cut)) return;
      GuardedWrite(HostPointer(link), &next, sizeof next);
      return;
    }
    link = node + kRenderNext;
  }
}

bool CourtBreakApplies(uintptr_t object, uint32_t index) {
  // kNoCourtObject always lets the host routine run; any other index needs a readable scene with
  // an object array, a count no larger than kMaxSceneObjects, and a masked index below that count.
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
  // The host routine is called with 0 as its second register argument, whatever the caller passed
  // there; when the check fails it is not called and 0 is returned.
  return HostFunction<CourtBreakFn>(GetHostBase() + kGameCourtBreak)(object, 0, index);
}

}  // namespace vesk::rollback
