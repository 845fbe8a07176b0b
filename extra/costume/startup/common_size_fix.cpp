#include "extra/costume/startup/common_size_fix.h"

#include <windows.h>

#include <atomic>
#include <span>

#include "common/code/code_patch.h"
#include "common/data/file_digest.h"
#include "common/memory/guarded.h"
#include "extra/costume/glue/costume_stubs.h"
#include "extra/kit/code_block.h"
#include "extra/costume/glue/host_pattern.h"
#include "extra/costume/startup/cold_guard.h"
#include "extra/costume/startup/costume_journal.h"
#include "extra/costume/startup/startup_state.h"

namespace vesk::extra {
namespace {

struct HostWord {
  uint32_t offset;
  uint32_t value;
};

// mov eax, [host base + kCommonLoadOperand]
constexpr HostPattern kCommonLoad = {GameCommonLoad, 5, {0xA1}, 1, {{1, kCommonLoadOperand}}};

// The stock build's resource bindings that the four sizes belong to.
constexpr HostWord kStockBindings[] = {
    {0xE60638, 0xF9E00},
    {0xE60640, 0x2CA800},
    {0xE8BAD4, 0xC0002A73},
    {0xE8BADC, 0xC0002A74},
};

// The pack version's decoded sizes of those resources.
constexpr HostWord kPackSizes[] = {
    {0xE60638, 1133872},
    {0xE60640, 3493248},
    {0xE8BAD0, 399604},
    {0xE8BAD8, 1119092},
};

#ifdef VESK_TEST_SEAMS
std::atomic<const FileIdentity*> g_testIdentity{nullptr};
#endif

const FileIdentity& PackCommonArchive() {
#ifdef VESK_TEST_SEAMS
  if (const FileIdentity* identity = g_testIdentity.load()) return *identity;
#endif
  return kPackCommonArchive;
}

bool FileSizeIs(const char* path, uint64_t size) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER actual{};
  const bool known = GetFileSizeEx(file, &actual) != 0;
  CloseHandle(file);
  return known && static_cast<uint64_t>(actual.QuadPart) == size;
}

bool HostSiteIsStock(uintptr_t base) {
  const PatternBytes load = ExpectedBytes(kCommonLoad, base);
  if (!StartupBytesEqual(base + kCommonLoad.offset, load.data(), kCommonLoad.length)) return false;
  for (const HostWord& word : kStockBindings) {
    uint32_t value = 0;
    if (!ReadStartupU32(base + word.offset, &value) || value != word.value) return false;
  }
  return true;
}

}  // namespace

bool FileSha256Matches(const char* path, uint64_t size, const char* expectedHex) {
  if (path == nullptr || expectedHex == nullptr || !FileSizeIs(path, size)) return false;
  char hex[65];
  uint64_t hashed = 0;
  if (!Sha256File(path, hex, &hashed) || hashed != size) return false;
  return _stricmp(hex, expectedHex) == 0;
}

bool ArmCommonLoadFix() {
  const uintptr_t base = CostumeStartupBase();
  const FileIdentity& archive = PackCommonArchive();
  if (!FileSha256Matches(GameFolderPath(kCommonArchiveName).c_str(), archive.size, archive.sha256)) {
    JournalCostumes("Refused original particles: candidate archive fingerprint differs.");
    return false;
  }
  if (!HostSiteIsStock(base)) {
    JournalCostumes("Refused original particles: common-load signature or resource bindings differ.");
    return false;
  }
  const PatternBytes load = ExpectedBytes(kCommonLoad, base);
  const std::span<const uint8_t, CostumeStubs::kCommonLoadLength> loadBytes(load.data(),
                                                                            CostumeStubs::kCommonLoadLength);
  const uintptr_t stub = PlaceCode(CostumeStubs::kCommonLoadBlockSize, PAGE_EXECUTE_READ, [&](uintptr_t at) {
    return CostumeStubs::CommonLoadStub(at, reinterpret_cast<uintptr_t>(&ApplyCommonSizes), loadBytes,
                                        base + kCommonLoadContinue);
  });
  if (stub == 0) return false;
  const uintptr_t site = base + GameCommonLoad;
  const CostumeStubs::Bytes jump = CostumeStubs::JumpPatch(site, stub, CostumeStubs::kCommonLoadLength);
  const ByteChange change{site, load.data(), jump.data(), CostumeStubs::kCommonLoadLength};
  if (jump.empty() || !ApplyChanges(std::span(&change, 1)).applied) {
    FreeCodeBlock(reinterpret_cast<void*>(stub));
    return false;
  }
  JournalCostumes("Armed original particle candidate common-load metadata hook; offline runtime test pending.");
  return true;
}

void ApplyCommonSizes() {
  const uintptr_t base = CostumeStartupBase();
  for (const HostWord& word : kPackSizes) GuardedWrite(base + word.offset, &word.value, sizeof word.value);
  JournalCostumes("Original particle candidate: common-load decoded sizes 1133872/3493248 applied before requests.");
}

#ifdef VESK_TEST_SEAMS
void UseCommonArchiveForTests(const FileIdentity* identity) { g_testIdentity.store(identity); }
#endif

}  // namespace vesk::extra
