#include "rollback/indicator/present_images.h"

#include <windows.h>

#include <atomic>

#include "common/graphics/device_slot_hooks.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

// Shared by both replacements: a device class may lead through both in one image.
std::atomic<uint32_t> g_imageCounter{0};
// Set while the thread's Present runs through a replacement of the plug-in: a Present
// is a call of the thread that presents, so the chain it goes through is that thread's.
thread_local bool t_inImage = false;

// The relay reads the entries on the render thread without a lock: an entry is
// complete before the count covers it.
struct PresentEntry {
  std::atomic<uintptr_t> methodTable{0};
  std::atomic<uintptr_t> present{0};
};
PresentEntry g_presentTable[kPresentTableSize];
std::atomic<int> g_presentCount{0};

}  // namespace

bool SkipsImage(uint32_t counter) { return counter % kShownImageEvery != 0; }

bool CatchUpSkipping() {
  return TakeoverActive.load() != 0 && Takeover.skipPresent != 0 && CatchUpTarget.load() >= 0 &&
         RestartPending.load() == 0;
}

bool SkipCatchUpImage() {
  if (!CatchUpSkipping()) return false;
  return SkipsImage(g_imageCounter.fetch_add(1) + 1);
}

uint32_t ImageCounter() { return g_imageCounter.load(); }

ImagePass::ImagePass() : first_(!t_inImage) { t_inImage = true; }

ImagePass::~ImagePass() {
  if (first_) t_inImage = false;
}

bool HookPresentSlot(uintptr_t* methodTable) {
  if (methodTable == nullptr) return false;
  // Every module changing a Direct3D method table holds this lock: none gives the page
  // its protection back while another one writes, and no hook placed on the same table
  // at the same moment drops out of the chain.
  const MethodTableLock lock;
  uintptr_t* slot = methodTable + kPresentSlot;
  const auto relay = reinterpret_cast<uintptr_t>(&TakeoverPresentRelay);
  if (__atomic_load_n(slot, __ATOMIC_ACQUIRE) == relay) return true;
  // A recorded table whose slot no longer holds the relay got another hook over it,
  // which calls the relay in turn. Recording the table again would make the relay
  // skip that hook (the first entry wins) or call itself through it.
  const auto table = reinterpret_cast<uintptr_t>(methodTable);
  if (PresentTableRecorded(table)) return true;
  const int count = g_presentCount.load();
  if (count >= kPresentTableSize) return false;
  // The entry is complete before the count covers it and before the slot leads here;
  // the exchange keeps in it what the slot really held.
  PresentEntry& entry = g_presentTable[count];
  entry.methodTable.store(table);
  entry.present.store(__atomic_load_n(slot, __ATOMIC_ACQUIRE));
  g_presentCount.store(count + 1);
  if (ExchangeMethodSlot(slot, relay, &entry.present)) return true;
  // The slot could not be made writable: it still leads where it did, and the entry goes.
  g_presentCount.store(count);
  return false;
}

bool PresentTableRecorded(uintptr_t methodTable) {
  const int count = g_presentCount.load();
  for (int i = 0; i < count; ++i) {
    if (g_presentTable[i].methodTable.load() == methodTable) return true;
  }
  return false;
}

uintptr_t PreviousPresent(uintptr_t methodTable) {
  const int count = g_presentCount.load();
  for (int i = 0; i < count; ++i) {
    if (g_presentTable[i].methodTable.load() == methodTable) return g_presentTable[i].present.load();
  }
  return count > 0 ? g_presentTable[0].present.load() : 0;
}

#ifdef VESK_TEST_SEAMS
void ForgetPresentTablesForTests() { g_presentCount.store(0); }
#endif

long VESK_STDCALL TakeoverPresentRelay(void* device, const void* sourceRect, const void* destRect, void* window,
                                       const void* dirtyRegion) {
  using PresentFn = long(VESK_STDCALL*)(void*, const void*, const void*, void*, const void*);
  const ImagePass pass;
  if (pass.Skips()) return kImageSkipped;
  if (pass.First()) DrawTakeoverOverlay(device);
  const uintptr_t methodTable = device != nullptr ? *static_cast<const uintptr_t*>(device) : 0;
  const uintptr_t present = PreviousPresent(methodTable);
  if (present == 0) return kInvalidCall;
  return reinterpret_cast<PresentFn>(present)(device, sourceRect, destRect, window, dirtyRegion);
}

}  // namespace vesk::rollback
