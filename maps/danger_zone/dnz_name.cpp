/*
 * Names stage 43 in the stage select by diverting the host's name function at GameStageMenuSiteB
 * into a stub on a page of its own. RunDnzName checks the host image and waits for the menu bank
 * before calling ApplyDnzName. ApplyDnzName checks the site's stock prologue, builds the page with
 * PrepareNamePage and the one jump record with BuildNameRecord, then applies that record as a
 * single-record transaction. The stub is given the page's address, the site and the address of the
 * static kDangerZoneName, which stays in place for as long as the hook does.
 */
#include "maps/danger_zone/dnz_name.h"

#include <cstring>
#include <span>
#include <vector>

#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "maps/danger_zone/menu_bank.h"
#include "maps/danger_zone/name_stub.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps::DangerZone {
namespace {

constexpr char kFirstLine[] = "Startup: DNZ name only; no texture, sprite or resource edits.";
constexpr char kHostDiffers[] = "Refused: host metadata or menu bank hash differs.";
constexpr char kBankNotReady[] = "Refused: menu resource bank not initialized.";
constexpr char kApplied[] = "Applied: THE DANGER ZONE name only.";
constexpr char kRefused[] = "Refused: menu metadata or code differs.";
constexpr char kRestored[] = "Failed; all changed bytes restored.";
constexpr char kRollbackIncomplete[] = "Failed; rollback incomplete, restart required.";

}  // namespace

const wchar_t kDangerZoneName[] = L"THE DANGER ZONE";

void* PrepareNamePage(uintptr_t hostBase) {
  // The page is written while read-write and only then switched to execute-read, so it is never
  // writable and executable at once.
  auto* page = static_cast<uint8_t*>(vesk::AllocateLow(kNamePageBytes, PAGE_READWRITE));
  if (page == nullptr) return nullptr;
  const std::vector<uint8_t> stub = BuildNameStub(reinterpret_cast<uintptr_t>(page), hostBase + GameStageMenuSiteB,
                                                  reinterpret_cast<uintptr_t>(kDangerZoneName));
  // Only a stub of exactly kNameStubSize bytes is copied; any other size, empty included, frees
  // the page.
  if (stub.size() == kNameStubSize) {
    std::memcpy(page, stub.data(), stub.size());
    DWORD old = 0;
    if (VirtualProtect(page, kNamePageBytes, PAGE_EXECUTE_READ, &old)) {
      // The flush follows the protection change so that the processor fetches the newly written
      // stub rather than stale bytes.
      FlushInstructionCache(GetCurrentProcess(), page, kNamePageBytes);
      return page;
    }
  }
  vesk::FreeLow(page);
  return nullptr;
}

// The record is zeroed first, so the bytes past kNameSiteLength stay zero. It fails when either
// the site cannot be turned into a host pointer or the jump cannot be built.
bool BuildNameRecord(uintptr_t hostBase, uintptr_t stubAt, NameRecord* record) {
  *record = {};
  const uintptr_t site = hostBase + GameStageMenuSiteB;
  if (!vesk::ToHostPointer(site, &record->target) || !BuildNameSiteJump(site, stubAt, record->replacement))
    return false;
  record->length = kNameSiteLength;
  std::memcpy(record->expected, kNameSiteStock, kNameSiteLength);
  return true;
}

bool ApplyDnzName(uintptr_t hostBase, const PartLog& log) {
  // The prologue is checked before a page is taken, so a host with different bytes costs no
  // allocation.
  if (!vesk::BytesAt(hostBase + GameStageMenuSiteB, kNameSiteStock, kNameSiteLength)) return false;
  void* page = PrepareNamePage(hostBase);
  if (page == nullptr) return false;
  NameRecord record;
  if (!BuildNameRecord(hostBase, reinterpret_cast<uintptr_t>(page), &record)) {
    // Freeing is fine here because no jump has been written, so no host thread can be in the stub.
    vesk::FreeLow(page);
    return false;
  }
  // The page stays even when the transaction fails: a host thread may have entered the
  // stub while the jump stood, and nothing tells when it has left.
  const PatchOutcome outcome = ApplyPatchTransaction<kSmallRecordWidth>(std::span(&record, 1));
  if (outcome.applied) return true;
  // Only a failed transaction is logged here; the earlier returns leave RunDnzName to log
  // kRefused.
  log(outcome.rollbackComplete ? kRestored : kRollbackIncomplete);
  return false;
}

void StartDnzName() { StartPartThread(&DnzNameMain); }

DWORD WINAPI DnzNameMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part.
  try {
    const std::optional<std::string> folder = HostGameFolder();
    if (folder) RunDnzName(*folder);
  } catch (...) {
  }
  return 0;
}

bool RunDnzName(const std::string& gameFolder) {
  const PartLog log = PartLog::Open(gameFolder, kDnzNameLog);
  log(kFirstLine);
  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  if (!HostImageSupported(hostBase)) {
    log(kHostDiffers);
    return false;
  }
  // Nothing is patched until the menu bank is initialized; if the wait fails, the part is refused.
  if (!WaitForMenuBank(hostBase)) {
    log(kBankNotReady);
    return false;
  }
  const bool applied = ApplyDnzName(hostBase, log);
  log(applied ? kApplied : kRefused);
  return applied;
}

}  // namespace TarnMaps::DangerZone
