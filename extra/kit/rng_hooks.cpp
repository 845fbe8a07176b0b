/*
 * Routes the host's two random-number functions to per-thread generators by placing a jump at each
 * function's start that leads into a shim built in our own memory. ShimBytes lays out the shim's
 * bytes, and BuildShim puts them in a new block that it makes execute-read. InstallHooks runs
 * HookInstall as one transaction: check the request, list and open the threads, build both shims,
 * unlock the site pages, then suspend the other threads, check them again and write both jumps.
 * Release always runs afterwards and resumes the threads, restores page protection, and frees the
 * shims if no jump was written.
 */
#include "extra/kit/rng_hooks.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/thread_hold.h"
#include "extra/kit/host_access.h"
#include "extra/kit/kit_memory.h"

namespace vesk::extra::NativeEffectRngTls {
namespace {

// Writes the shim from its first byte on.
class Emitter {
 public:
  // out must hold kShimSize bytes and code is the address that out[0] will have once copied, so
  // rel32 displacements come out right for the final place.
  Emitter(uint8_t* out, uintptr_t code) : out_(out), code_(code) {}
  void Put(std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) Byte(byte);
  }
  void Put(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) Byte(bytes[i]);
  }
  // Little-endian, low byte first: 0x12345678 is emitted as 78 56 34 12.
  void U32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<uint8_t>(value >> shift));
  }
  // E8 or E9 with the displacement from this place to target.
  bool Rel32(uint8_t opcode, uintptr_t target) {
    uint8_t bytes[kRel32Size];
    // The instruction starts at code_ + at_, the address of the next byte to be written; a
    // displacement that does not fit makes the whole shim fail.
    if (!EncodeRel32(opcode, code_ + at_, target, bytes)) return false;
    Put(bytes, kRel32Size);
    return true;
  }
  size_t Size() const { return at_; }

 private:
  // Past kShimSize a byte is counted but not stored, so an overlong shim cannot overrun out, and
  // ShimBytes detects it through Size().
  void Byte(uint8_t byte) {
    if (at_ < kShimSize) out_[at_] = byte;
    ++at_;
  }
  uint8_t* out_;
  uintptr_t code_;
  size_t at_ = 0;
};

// Checked before any thread is touched, so that a missing export refuses the install with
// kNoSystemQuery.
bool SystemQueryPresent() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "NtQuerySystemInformation") != nullptr;
}

// The site must match the caller's expected bytes over their whole length, and those bytes must
// begin with kRngPrologue, the 7 bytes the shim replays. Unreadable ranges give kNotDone and a
// mismatch gives kSiteBytesDiffer.
uint32_t CheckTarget(const HookTarget& target) {
  if (target.site == 0 || target.expected == nullptr || target.length < kSiteLength) return kNotDone;
  const auto expected = reinterpret_cast<uintptr_t>(target.expected);
  if (!RangeCommitted(target.site, target.length) || !RangeCommitted(expected, target.length)) return kNotDone;
  if (!BytesAt(target.site, target.expected, target.length)) return kSiteBytesDiffer;
  if (std::memcmp(target.expected, kRngPrologue, kSiteLength) != 0) return kSiteBytesDiffer;
  return kInstalled;
}

// Builds the same E9 rel32 90 90 patch again and compares it with the live bytes, so any later
// overwrite of the site reads as not intact.
bool JumpIntact(uintptr_t site, const Shim& shim) {
  if (site == 0 || shim.code == 0 || !RangeCommitted(site, kSiteLength)) return false;
  uint8_t jump[kSiteLength];
  return BuildJumpPatch(site, shim.code, kSiteLength, jump) && BytesAt(site, jump, kSiteLength);
}

// Flushes only the 7 patched bytes; nonzero from FlushInstructionCache means success.
bool Flush(uintptr_t site) {
  return FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<const void*>(site), kSiteLength) != 0;
}

// One site of the transaction: where, its shim, its bytes before and after.
struct SiteWork {
  const HookTarget* target;
  Shim* shim;
  uintptr_t* recordedSite;
  uint8_t saved[kSiteLength];
  uint8_t jump[kSiteLength];
  bool built;  // the shim is this transaction's own
};

// The thread-suspending transaction, step by step; each step answers kInstalled to go
// on or the status that stops it. Release() undoes what is left to undo.
class HookInstall {
 public:
  // sites_[0] pairs the first target with hooks.a and hooks.siteA, and sites_[1] pairs the second
  // with hooks.b and hooks.siteB.
  HookInstall(Router& router, const HookTarget& first, const HookTarget& second, InstalledHooks& hooks)
      : router_(router),
        hooks_(hooks),
        sites_{{&first, &hooks.a, &hooks.siteA, {}, {}, false}, {&second, &hooks.b, &hooks.siteB, {}, {}, false}} {}

  // Release runs whatever Steps answered, so every refusal passes through the same undo path.
  InstallReport Run() {
    report_.status = Steps();
    Release();
    return report_;
  }

 private:
  // Each step runs only if all earlier ones answered kInstalled; the first other status is the
  // result.
  uint32_t Steps() {
    uint32_t status = CheckRequest();
    if (status == kInstalled) status = OpenThreads();
    if (status == kInstalled) status = BuildShims();
    if (status == kInstalled) status = UnlockPages();
    if (status == kInstalled) status = HoldAndWrite();
    return status;
  }

  uint32_t CheckRequest() {
    // Refuses if the record still holds a shim from an earlier attempt, so that it is never
    // overwritten and leaked.
    if (hooks_.a.code != 0 || hooks_.b.code != 0) return kShimAlreadyHeld;
    // Two identical sites would patch one function twice and leave the second shim's displaced
    // bytes pointing at a jump.
    if (!router_.IsConfigured() || sites_[0].target->site == sites_[1].target->site) return kNotDone;
    for (const SiteWork& work : sites_) {
      const uint32_t status = CheckTarget(*work.target);
      if (status != kInstalled) return status;
    }
    if (!SystemQueryPresent()) return kNoSystemQuery;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    pageSize_ = system.dwPageSize;
    if (pageSize_ == 0) return kNotDone;
    // The fault guard allocates when it is installed: never while threads are held.
    InstallFaultGuard();
    return kInstalled;
  }

  uint32_t OpenThreads() {
    const ThreadHold::Status status = hold_.Open();
    if (status != ThreadHold::Status::Ok) {
      report_.lastError = hold_.Error();
      return status == ThreadHold::Status::OpenFailed ? kOpenFailed : kEnumerationFailed;
    }
    const std::vector<DWORD>& listed = hold_.Listed();
    report_.threadCount = static_cast<uint32_t>(listed.size());
    // A listing that lacks the calling thread cannot be this process's current thread set, so it
    // is refused as an enumeration failure.
    if (std::find(listed.begin(), listed.end(), GetCurrentThreadId()) == listed.end()) return kEnumerationFailed;
    return kInstalled;
  }

  uint32_t BuildShims() {
    for (SiteWork& work : sites_) {
      const uintptr_t site = work.target->site;
      // built is set before the jump patch is checked, so Release frees a shim that exists even
      // when its patch could not be made.
      work.built = BuildShim(*work.shim, site, router_);
      if (!work.built || !BuildJumpPatch(site, work.shim->code, kSiteLength, work.jump)) {
        report_.lastError = GetLastError();
        return kShimFailed;
      }
      *work.recordedSite = site;
      // Only the page holding the site's first byte is unlocked, so a site that crosses a page is
      // refused. With 4096-byte pages and a site at page offset 0xFFC, 4092 + 7 = 4099 > 4096.
      if (site % pageSize_ + kSiteLength > pageSize_) return kNotDone;
      // The bytes saved here are what the rollback in WriteJumps puts back.
      if (!GuardedRead(work.saved, site, kSiteLength)) return kSiteBytesDiffer;
    }
    return kInstalled;
  }

  uint32_t UnlockPages() {
    // Page size is a power of two, so the mask drops the in-page offset: with 0x1000, site
    // 0x401234 gives page 0x401000.
    const uintptr_t mask = ~static_cast<uintptr_t>(pageSize_ - 1);
    pages_[0] = sites_[0].target->site & mask;
    pages_[1] = sites_[1].target->site & mask;
    // Both sites on one page are unlocked once, so the page's original protection is recorded once
    // and restored once.
    const size_t count = pages_[0] == pages_[1] ? 1 : 2;
    for (size_t i = 0; i < count; ++i) {
      if (!VirtualProtect(reinterpret_cast<void*>(pages_[i]), pageSize_, PAGE_EXECUTE_READWRITE, &oldProtect_[i])) {
        report_.lastError = GetLastError();
        return kProtectFailed;
      }
      // unlocked_ counts only pages whose protection was changed, so Release restores exactly
      // those.
      ++unlocked_;
    }
    return kInstalled;
  }

  // From the first suspension to the resumption nothing allocates or takes a lock.
  uint32_t HoldAndWrite() {
    const ThreadHold::Status suspended = hold_.Suspend();
    report_.suspended = static_cast<uint32_t>(hold_.Suspended());
    // Any refusal of the hold but a failed suspension: not every listed thread could be held.
    if (suspended != ThreadHold::Status::Ok) {
      report_.lastError = hold_.Error();
      return suspended == ThreadHold::Status::SuspendFailed ? kSuspendFailed : kThreadsChanged;
    }
    // No suspended thread may be stopped inside either 7-byte site, because overwriting those
    // bytes would leave it halfway through the new jump.
    const CodeRange ranges[] = {{sites_[0].target->site, kSiteLength}, {sites_[1].target->site, kSiteLength}};
    const ThreadHold::Status outside = hold_.CheckOutside(ranges, std::size(ranges));
    if (outside == ThreadHold::Status::ContextFailed) {
      report_.lastError = hold_.Error();
      return kContextFailed;
    }
    if (outside != ThreadHold::Status::Ok) return kThreadInsideSite;
    // After the threads are held, the listing is compared with the first one, so a thread that
    // started in between cannot run unheld while the sites are written.
    if (hold_.CheckListingUnchanged() != ThreadHold::Status::Ok) return kThreadsChanged;
    // The install is refused while any thread has a routing scope open.
    if (router_.activeScopes.load() != 0) return kScopeActive;
    for (const SiteWork& work : sites_) {
      // The bytes are checked again after suspension, because another thread could have changed a
      // site before it was held.
      if (!BytesAt(work.target->site, work.target->expected, work.target->length)) return kSiteBytesDiffer;
    }
    return WriteJumps();
  }

  uint32_t WriteJumps() {
    // Set before the first write, so Release keeps both shims even after a rollback: if the
    // rollback's flush fails, a processor may still run a jump into them.
    written_ = true;
    bool done = true;
    // The write call comes before && done, so the second site is still written after the first
    // fails, and done records any failure.
    for (const SiteWork& work : sites_) done = GuardedWrite(work.target->site, work.jump, kSiteLength) && done;
    for (const SiteWork& work : sites_) done = Flush(work.target->site) && done;
    if (done) {
      hooks_.installed = 1;
      report_.installed = 1;
      return kInstalled;
    }
    // A jump that may not be seen by every processor is worse than none.
    report_.lastError = GetLastError();
    // The saved prologues are written back on both sites, including one whose write appeared to
    // fail.
    for (const SiteWork& work : sites_) GuardedWrite(work.target->site, work.saved, kSiteLength);
    bool flushed = true;
    for (const SiteWork& work : sites_) flushed = Flush(work.target->site) && flushed;
    report_.rollbackFlushFailed = flushed ? 0 : 1;
    return kFlushFailed;
  }

  // Threads are resumed first and page protection is restored afterwards, and both happen even
  // when an earlier step refused.
  void Release() {
    report_.resumeFailures = static_cast<uint32_t>(hold_.Resume());
    for (size_t i = 0; i < unlocked_; ++i) {
      DWORD unused = 0;
      if (!VirtualProtect(reinterpret_cast<void*>(pages_[i]), pageSize_, oldProtect_[i], &unused))
        ++report_.protectionFailures;
    }
    // Once a jump was written, the shims stay alive for the life of the process.
    if (written_) return;
    for (SiteWork& work : sites_) {
      if (!work.built) continue;
      FreeCodeBlock(reinterpret_cast<void*>(work.shim->code));
      *work.shim = {};
    }
  }

  Router& router_;
  InstalledHooks& hooks_;
  SiteWork sites_[2];
  InstallReport report_;
  ThreadHold hold_;
  DWORD pageSize_ = 0;
  uintptr_t pages_[2] = {};
  DWORD oldProtect_[2] = {};
  size_t unlocked_ = 0;
  bool written_ = false;
};

}  // namespace

// Each address the shim embeds must convert to a 32-bit host pointer, or no bytes are produced.
bool ShimBytes(const ShimAddresses& at, uint8_t (&out)[kShimSize]) {
  uint32_t objectA = 0;
  uint32_t objectB = 0;
  uint32_t activeScopes = 0;
  uint32_t router = 0;
  if (!ToHostPointer(at.objectA, &objectA) || !ToHostPointer(at.objectB, &objectB) ||
      !ToHostPointer(at.activeScopes, &activeScopes) || !ToHostPointer(at.router, &router))
    return false;
  Emitter e(out, at.code);
  e.Put({0x9C});                                // pushfd
  e.Put({0x81, 0xF9});                          // cmp ecx, objectA
  e.U32(objectA);
  // The displacements count from the end of each jump. This je ends at offset 13, and 13 + 12 = 25
  // is the scope-count test.
  e.Put({0x0F, 0x84, 0x0C, 0x00, 0x00, 0x00});  // je +12: to the scope-count test
  e.Put({0x81, 0xF9});                          // cmp ecx, objectB
  e.U32(objectB);
  // This jne ends at offset 25, and 25 + 0x51 = 106, which is the popfd. An object other than A or
  // B therefore runs the prologue with ECX untouched. Any byte added between here and the popfd
  // moves these targets.
  e.Put({0x0F, 0x85, 0x51, 0x00, 0x00, 0x00});  // jne +0x51: to popfd
  e.Put({0x83, 0x3D});                          // cmp dword [activeScopes], 0
  e.U32(activeScopes);
  e.Put({0x00});
  // This je ends at offset 38, and 38 + 0x44 = 106: with no scope open on any thread, no registers
  // are saved and RouteThunk is not called.
  e.Put({0x0F, 0x84, 0x44, 0x00, 0x00, 0x00});  // je +0x44: to popfd
  e.Put({0x60});                                // pushad
  e.Put({0x89, 0xE5});                          // mov ebp, esp
  // 0x220 bytes give the 512-byte fxsave area at [esp] plus the word at [esp+0x200] that ldmxcsr
  // reads.
  e.Put({0x81, 0xEC, 0x20, 0x02, 0x00, 0x00});  // sub esp, 0x220
  e.Put({0x83, 0xE4, 0xF0});                    // and esp, -16: fxsave needs 16-byte alignment
  e.Put({0x0F, 0xAE, 0x04, 0x24});              // fxsave [esp]
  e.Put({0xDB, 0xE3});                          // fninit
  e.Put({0xC7, 0x84, 0x24, 0x00, 0x02, 0x00, 0x00, 0x80, 0x1F, 0x00, 0x00});  // mov dword [esp+0x200], 0x1F80
  e.Put({0x0F, 0xAE, 0x94, 0x24, 0x00, 0x02, 0x00, 0x00});                    // ldmxcsr [esp+0x200]
  e.Put({0xFC});                                                              // cld
  e.Put({0x8B, 0x45, 0x18});  // mov eax, [ebp+0x18]: the ECX that pushad saved
  // The 8 bytes here plus the two 4-byte pushes make 16, so esp is still 16-byte aligned at the
  // call, and add esp, 16 removes all of it.
  e.Put({0x83, 0xEC, 0x08});  // sub esp, 8: the call stays 16-byte aligned
  e.Put({0x50});              // push eax
  e.Put({0x68});              // push router
  e.U32(router);
  if (!e.Rel32(kOpCall, at.thunk)) return false;  // call RouteThunk
  e.Put({0x83, 0xC4, 0x10});                      // add esp, 16
  e.Put({0x89, 0x45, 0x18});                      // mov [ebp+0x18], eax: popad loads it into ECX
  e.Put({0x0F, 0xAE, 0x0C, 0x24});                // fxrstor [esp]
  e.Put({0x89, 0xEC});                            // mov esp, ebp
  e.Put({0x61});                                  // popad
  e.Put({0x9D});                                  // popfd
  // After popfd every register and flag is as the host left it, except for ECX when it was routed.
  e.Put(kRngPrologue, kSiteLength);               // the displaced instructions
  if (!e.Rel32(kOpJump, at.site + kSiteLength)) return false;
  // 119 bytes exactly; any other count means the layout changed and kShimSize no longer matches.
  return e.Size() == kShimSize;
}

// The site must still hold kRngPrologue because the shim replays those bytes and then jumps to
// site + 7.
bool BuildShim(Shim& shim, uintptr_t site, Router& router) {
  if (shim.code != 0 || !router.IsConfigured() || site == 0) return false;
  if (!BytesAt(site, kRngPrologue, kSiteLength)) return false;
  if (!IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) return false;
  void* block = AllocateCodeBlock(kShimBlockSize);
  if (block == nullptr) return false;
  const auto code = reinterpret_cast<uintptr_t>(block);
  ShimAddresses at;
  at.code = code;
  at.objectA = router.objectA;
  at.objectB = router.objectB;
  at.activeScopes = reinterpret_cast<uintptr_t>(&router.activeScopes);
  at.router = reinterpret_cast<uintptr_t>(&router);
  at.thunk = reinterpret_cast<uintptr_t>(&RouteThunk);
  at.site = site;
  uint8_t bytes[kShimSize];
  bool made = ShimBytes(at, bytes);
  if (made) {
    std::memcpy(block, bytes, kShimSize);
    DWORD old = 0;
    // The block is writable only until the code is in it, and then it is made execute-read before
    // the instructions are flushed.
    made = VirtualProtect(block, kShimBlockSize, PAGE_EXECUTE_READ, &old) &&
           FlushInstructionCache(GetCurrentProcess(), block, kShimSize);
  }
  if (!made) {
    // The error is kept across FreeCodeBlock, so the caller's GetLastError still names the step
    // that failed.
    const DWORD error = GetLastError();
    FreeCodeBlock(block);
    SetLastError(error);
    return false;
  }
  shim = {code, kShimSize};
  return true;
}

InstallReport InstallHooks(Router& router, const HookTarget& first, const HookTarget& second,
                           InstalledHooks& hooks) {
  if (hooks.installed == 1) {
    InstallReport report;
    // A second call for the same two sites reports kAlreadyInstalled or kSiteBytesDiffer.
    // Different sites leave the report's default kNotDone, because there is no uninstall.
    if (hooks.siteA == first.site && hooks.siteB == second.site)
      report.status = HooksIntact(hooks) ? kAlreadyInstalled : kSiteBytesDiffer;
    return report;
  }
  return HookInstall(router, first, second, hooks).Run();
}

// installed alone is not enough: both live jumps must still match the patch rebuilt from the
// recorded sites and shims.
bool HooksIntact(const InstalledHooks& hooks) {
  return hooks.installed == 1 && JumpIntact(hooks.siteA, hooks.a) && JumpIntact(hooks.siteB, hooks.b);
}

}  // namespace vesk::extra::NativeEffectRngTls
