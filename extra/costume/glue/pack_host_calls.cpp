/*
 * Calls the host's pack-mount functions at host base plus offset, each cast to its cdecl type at
 * the moment of the call. In test builds, a Functions table stored through UseFunctionsForTests
 * takes over each call. Its pointers are widened to uintptr_t, and ApplyBcm's list argument is
 * fixed at kAppend just as it is for the host.
 */
#include "extra/costume/glue/pack_host_calls.h"

#include <atomic>

#include "common/host/host_call.h"
#include "extra/costume/startup/startup_state.h"

namespace vesk::extra::PackHost {
namespace {

using RegisterFn = void(VESK_CDECL*)(uintptr_t, uintptr_t, uintptr_t);
using ParseFn = bool(VESK_CDECL*)(uintptr_t);
using RefreshFn = void(VESK_CDECL*)();
using ApplyFn = void(VESK_CDECL*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// -1 at pointer width, with all bits set: the host's append index.
constexpr uintptr_t kAppend = static_cast<uintptr_t>(-1);

#ifdef VESK_TEST_SEAMS
std::atomic<const Functions*> g_test{nullptr};
#endif

template <typename Fn>
Fn Host(uint32_t offset) {
  // CostumeStartupBase is read again on every call, so it must be recorded before any of these
  // functions run.
  return HostFunction<Fn>(CostumeStartupBase() + offset);
}

uintptr_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace

void ArchiveRegister(int32_t key, const char* dataArchive, const char* linkTable) {
  // Goes through uint32_t first, so a negative key keeps its 32-bit pattern instead of being
  // sign-extended: -1 becomes 0xFFFFFFFF even where uintptr_t is wider.
  const auto wideKey = static_cast<uintptr_t>(static_cast<uint32_t>(key));
#ifdef VESK_TEST_SEAMS
  // The test table is loaded once per call, and a null table falls through to the host function.
  if (const Functions* f = g_test.load()) return f->archiveRegister(wideKey, Address(dataArchive), Address(linkTable));
#endif
  Host<RegisterFn>(GameArchiveRegister)(wideKey, Address(dataArchive), Address(linkTable));
}

bool BlpParse(const uint8_t* blp) {
#ifdef VESK_TEST_SEAMS
  if (const Functions* f = g_test.load()) return f->blpParse(Address(blp));
#endif
  return Host<ParseFn>(GameBlpParse)(Address(blp));
}

void MountRefresh() {
#ifdef VESK_TEST_SEAMS
  if (const Functions* f = g_test.load()) return f->mountRefresh();
#endif
  Host<RefreshFn>(GameMountRefresh)();
}

void ApplyBcm(const uint8_t* bcm, uint32_t fresh, uint32_t pack) {
#ifdef VESK_TEST_SEAMS
  if (const Functions* f = g_test.load()) return f->applyBcm(Address(bcm), kAppend, fresh, pack);
#endif
  Host<ApplyFn>(GameApplyBcm)(Address(bcm), kAppend, fresh, pack);
}

#ifdef VESK_TEST_SEAMS
void UseFunctionsForTests(const Functions* functions) { g_test.store(functions); }
#endif

}  // namespace vesk::extra::PackHost
