// The host functions the costume packs' mount calls, on the host's DLC check-pass
// thread, the way the host mounts its own DLC. Each is a cdecl function of the host
// (its arguments on the stack, read from [ebp+8] on), reached by its offset from the
// host base recorded at start-up; tests put functions of their own in its place.
#pragma once

#include <cstdint>

namespace vesk::extra {

// Host offsets.
inline constexpr uint32_t GameArchiveRegister = 0x430490;  // (archive key, data-archive path, link-table path)
inline constexpr uint32_t GameBlpParse = 0x436ED0;         // (BLP bytes) -> bool
inline constexpr uint32_t GameMountRefresh = 0xCC280;      // ()
inline constexpr uint32_t GameApplyBcm = 0xCD140;          // (BCM bytes, -1, fresh flag, pack number)
inline constexpr uint32_t GameMetadataSetter = 0x423570;   // compared, never called

namespace PackHost {

void ArchiveRegister(int32_t key, const char* dataArchive, const char* linkTable);
bool BlpParse(const uint8_t* blp);
void MountRefresh();
// The host's own list index argument is always -1 ("append").
void ApplyBcm(const uint8_t* bcm, uint32_t fresh, uint32_t pack);

#ifdef VESK_TEST_SEAMS
// Native functions in place of the host's, with the same arguments in the same order
// (null: the host's functions again).
struct Functions {
  void (*archiveRegister)(uintptr_t key, uintptr_t dataArchive, uintptr_t linkTable);
  bool (*blpParse)(uintptr_t blp);
  void (*mountRefresh)();
  void (*applyBcm)(uintptr_t bcm, uintptr_t list, uintptr_t fresh, uintptr_t pack);
};
void UseFunctionsForTests(const Functions* functions);
#endif

}  // namespace PackHost
}  // namespace vesk::extra
