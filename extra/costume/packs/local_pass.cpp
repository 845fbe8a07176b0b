/*
 * Runs the local pack pass. RunPass mounts the base pack through MountLocalPack, and the stateful
 * pack through MountStateful when it is enabled and the base pack was not rejected, then logs the
 * tallies. MountLocalPack preflights a pack and reads the host's two archive maps. It then either
 * retains an existing mount (Retain) or mounts afresh (MountFresh): check bindings, take a free
 * key, redirect names, register, let the host parse the BLP and apply the BCM. g_pass remembers
 * the stateful pack's committed key, so later passes only rescan and reapply it.
 */
#include "extra/costume/packs/local_pass.h"

#include <windows.h>

#include <deque>
#include <new>
#include <string>

#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/glue/pack_host_calls.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/packs/archive_maps.h"
#include "extra/costume/packs/asset_names.h"
#include "extra/costume/packs/pack_format.h"
#include "extra/costume/packs/stateful_reload.h"
#include "extra/costume/startup/costume_journal.h"
#include "extra/costume/startup/startup_state.h"

namespace vesk::extra {
namespace {

constexpr char kBasePackFolder[] = "DLC\\990015";
constexpr char kStatefulPackFolder[] = "DLC\\990016";
// The mode passed to PackHost::ApplyBcm: kFreshMount right after a new registration, kReapply for
// a pack that was already mounted.
constexpr uint32_t kFreshMount = 1;
constexpr uint32_t kReapply = 0;

// Set by the first successful mount of the stateful pack and never cleared: every later
// pass takes the verify-and-reapply road for it.
struct LocalPassState {
  bool statefulCommitted = false;
  // The key of that mount; a later pass goes on only while both maps hold the pack under exactly
  // this key.
  int32_t statefulKey = 0;
  bool postMountPending = false;  // set right before the stateful pack's host mount
};
LocalPassState g_pass;

// The paths handed to the host's registration: the host may keep the pointers, so they
// live as long as the process.
std::deque<std::string> g_registeredPaths;

// Tallies for the closing log line; a base-pack rejection also counts the skipped stateful pack,
// so rejected can reach 2.
struct Counters {
  uint32_t loaded = 0;
  uint32_t already = 0;
  uint32_t rejected = 0;
};

void Count(Counters& counters, MountResult result) {
  switch (result) {
    case MountResult::kLoaded:
      ++counters.loaded;
      return;
    case MountResult::kAlreadyMounted:
      ++counters.already;
      return;
    case MountResult::kRejected:
      ++counters.rejected;
      return;
  }
}

MountResult Rejected(const char* format, const Pack& pack) {
  JournalCostumesF(format, pack.name.c_str());
  return MountResult::kRejected;
}

// True when some entry carries exactly this key and a path equal by SameArchivePath; matches under
// other keys do not count.
bool HoldsWithKey(const ArchiveMap& map, const std::string& path, int32_t key) {
  for (const ArchiveMapEntry& entry : map) {
    if (entry.key == key && SameArchivePath(entry.path, path)) return true;
  }
  return false;
}

// Both counts must be 1; a path seen twice, or under two keys, fails.
bool HeldOnce(const ArchiveMatches& matches) { return matches.paths == 1 && matches.keys == 1; }

// A failure after the registration: the host holds a partial mount, and must not read
// the pack's resources through it. The names go back to the host's own.
void UndoAfterPartialMount(const Pack& pack, NameRedirects& redirects) {
  // Undo restores newest first and empties the list; either way the archive registration stays in
  // the host, hence the restart line.
  if (redirects.Undo()) {
    JournalCostumesF("Unique-name redirects for %u undone after a partial native mount; restart required.",
                     pack.number);
    return;
  }
  JournalCostumesF("Unique-name redirects for %u not all undone after a partial native mount; restart required.",
                   pack.number);
}

uint32_t RecordCount(const Pack& pack) {
  const std::optional<BlpList> blp = ParseBlp(pack.blp);
  return blp ? static_cast<uint32_t>(blp->records.size()) : 0;
}

// Step 5: mounted before, by the host or by an earlier pass, under one key.
MountResult Retain(Pack& pack, const ArchiveMaps& maps, int32_t key, uintptr_t base) {
  // MountLocalPack already found the same first key in both maps; this also demands that each file
  // appears only once.
  if (!HeldOnce(CountArchiveMatches(maps.lnk, pack.lnkPath)) || !HeldOnce(CountArchiveMatches(maps.bin, pack.binPath)))
    return Rejected("Rejected %s: ambiguous existing archive identity.", pack);
  // No key, registration or redirection happens on this road; the names must already be native or
  // unique.
  if (!CheckAssetBindings(pack, base)) return Rejected("Rejected %s: existing custom ASSET bindings differ.", pack);
  JournalCostumesF("Retained %s: already mounted natively at %d.", pack.name.c_str(), key);
  PackHost::ApplyBcm(pack.bcm.data(), kReapply, pack.number);
  JournalCostumesF("Reapplied %s costume availability/options; no archive mount or resource-counter increment.",
                   pack.name.c_str());
  return MountResult::kAlreadyMounted;
}

// Steps 6f to 6i; the caller undoes the name redirections when this fails.
bool RegisterAndApply(Pack& pack, int32_t key, const std::string& lnk, const std::string& bin, uintptr_t base) {
  PackHost::ArchiveRegister(key, lnk.c_str(), bin.c_str());
  ArchiveMaps maps;
  if (!ReadBothArchiveMaps(base, maps) || !HoldsWithKey(maps.lnk, pack.lnkPath, key) ||
      !HoldsWithKey(maps.bin, pack.binPath, key)) {
    Rejected("Rejected %s: native mount verification failed; no BLP or BCM applied.", pack);
    return false;
  }
  // For the stateful pack, presence under key is not enough: a second path or key for either file
  // also fails.
  if (pack.number == kStatefulPackNumber && (!HeldOnce(CountArchiveMatches(maps.lnk, pack.lnkPath)) ||
                                             !HeldOnce(CountArchiveMatches(maps.bin, pack.binPath)))) {
    JournalCostumes("Rejected 990016: native mount produced duplicate paths or keys; no BLP or BCM applied.");
    return false;
  }
  // The BCM is applied only after the host's own parser accepts the BLP and the mount is
  // refreshed.
  if (!PackHost::BlpParse(pack.blp.data())) {
    Rejected("Rejected %s: native BLP parser rejected pack; no BCM applied.", pack);
    return false;
  }
  PackHost::MountRefresh();
  PackHost::ApplyBcm(pack.bcm.data(), kFreshMount, pack.number);
  return true;
}

// Step 6: neither map holds the pack.
MountResult MountFresh(Pack& pack, const ArchiveMaps& maps, uintptr_t base) {
  if (!CheckAssetBindings(pack, base))
    return Rejected("Rejected %s: current ASSET names or stored-size bindings differ.", pack);
  const std::optional<int32_t> key = FreeArchiveKey(maps);
  if (!key) return Rejected("Rejected %s: no free archive key.", pack);
  std::string lnk;
  std::string bin;
  // Both native paths are resolved before any host state changes, so this rejection needs no undo.
  if (!NativeArchivePath(pack.lnkPath, lnk) || !NativeArchivePath(pack.binPath, bin))
    return Rejected("Rejected %s: native archive path exceeds 255 bytes or cannot resolve.", pack);
  const bool stateful = pack.number == kStatefulPackNumber;
  if (stateful) {
    // Controller activation precedes any name redirection; postMountPending then tells
    // FirstStatefulMount that host state may have changed.
    if (!RuntimeGlue::ActivateControlBeforeMount()) {
      JournalCostumes("Stateful refused before native mount: controller activation guards changed.");
      return MountResult::kRejected;
    }
    g_pass.postMountPending = true;
  }
  NameRedirects redirects;
  // A failure here leaves nothing registered; redirections that succeed stay noted for
  // UndoAfterPartialMount.
  if (!CommitUniqueNames(pack, base, redirects)) return MountResult::kRejected;
  // A deque's push_back leaves references to earlier elements valid, so lnkKept still names the
  // first path after the second is added.
  g_registeredPaths.push_back(std::move(lnk));
  const std::string& lnkKept = g_registeredPaths.back();
  g_registeredPaths.push_back(std::move(bin));
  if (!RegisterAndApply(pack, *key, lnkKept, g_registeredPaths.back(), base)) {
    UndoAfterPartialMount(pack, redirects);
    return MountResult::kRejected;
  }
  // Committed only after RegisterAndApply fully succeeds; any earlier failure leaves
  // statefulCommitted false.
  if (stateful) {
    g_pass.statefulKey = *key;
    g_pass.statefulCommitted = true;
  }
  const std::optional<BcmList> list = ParseBcm(pack.bcm, pack.number);
  JournalCostumesF("Loaded %s at archive key %d: %u resources, BCM type=%u count=%u.", pack.name.c_str(), *key,
                   RecordCount(pack), list ? list->listType : 0u, list ? list->entryCount : 0u);
  return MountResult::kLoaded;
}

// The stateful pack's checks before its mount, in order; the first failure logs its line.
bool StatefulChecks(Pack& pack, PackReadLocks& locks, ArchiveMaps& maps, uintptr_t base) {
  const auto refuse = [](const char* line) {
    JournalCostumes(line);
    return false;
  };
  // The locks stay open until MountStateful returns, so the checked files are the mounted ones;
  // they share reads, so the preflight's own opens still succeed.
  if (!locks.Open(pack)) return refuse("Stateful refused: four archive read locks unavailable.");
  if (!PackPreflight(pack)) return refuse("Stateful refused: archive/BCM/BLP structural preflight failed.");
  // true also hashes the large data archive, run only after the cheaper structural preflight
  // passed.
  if (!MatchStatefulCandidate(pack, true)) return refuse("Stateful refused: exact four-file 990016 fingerprint differs.");
  if (!CheckAssetBindings(pack, base))
    return refuse("Stateful refused: ASSET names or catalogue stored-size bindings differ.");
  if (!RuntimeGlue::RendererArmed()) return refuse("Stateful refused: renderer/reset hooks no longer match.");
  if (!RuntimeGlue::ValidateAlternateTables())
    return refuse("Stateful refused: ALT pointer, pairs or asset-name guard failed.");
  if (!ReadBothArchiveMaps(base, maps)) return refuse("Stateful refused: native archive maps invalid.");
  return true;
}

MountResult FirstStatefulMount(Pack& pack) {
  // The ALT tables go in before the mount and the renderer is checked again; either failure rolls
  // the tables back.
  if (!RuntimeGlue::InstallAlternateTables() || !RuntimeGlue::RendererArmed()) {
    RuntimeGlue::RollbackAlternateTables();
    JournalCostumes("Stateful refused before mount: ALT commit or renderer readiness failed.");
    return MountResult::kRejected;
  }
  // Cleared so that afterwards it is true only if MountFresh got past controller activation in
  // this call.
  g_pass.postMountPending = false;
  if (MountLocalPack(pack) == MountResult::kLoaded) {
    JournalCostumesF(
        "Stateful 990016 mounted LAST: 73 costumes,%u resources; accepted content variants: the 924-resource and "
        "the 1314-resource builds, each an exact four-file copy.",
        RecordCount(pack));
    return MountResult::kLoaded;
  }
  // Still true: names may be redirected or archives registered, so ALT storage stays; false: the
  // failure came before that point and the tables are rolled back.
  if (g_pass.postMountPending) {
    JournalCostumes(
        "Stateful post-mount failure: retain renderer and ALT storage because native archive operations may "
        "have applied partially; restart/rollback required.");
  } else {
    RuntimeGlue::RollbackAlternateTables();
  }
  return MountResult::kRejected;
}

MountResult LaterStatefulPass(const Pack& pack, uintptr_t base) {
  // Names and metadata must still match the committed key; nothing is registered or redirected
  // again.
  if (!RescanUniqueNames(pack, base) || !RescanMetadata(pack, base, g_pass.statefulKey))
    return MountResult::kRejected;
  PackHost::ApplyBcm(pack.bcm.data(), kReapply, kStatefulPackNumber);
  JournalCostumes("Reapplied 990016 costume availability/options LAST; no archive mount or resource-counter increment.");
  return MountResult::kAlreadyMounted;
}

MountResult MountStateful() {
  const uintptr_t base = CostumeStartupBase();
  Pack pack(kStatefulPackNumber, GameFolderPath(kStatefulPackFolder));
  PackReadLocks locks;
  ArchiveMaps maps;
  if (!StatefulChecks(pack, locks, maps, base)) return MountResult::kRejected;
  const ArchiveMatches lnk = CountArchiveMatches(maps.lnk, pack.lnkPath);
  const ArchiveMatches bin = CountArchiveMatches(maps.bin, pack.binPath);
  if (lnk.paths == 0 && bin.paths == 0 && !g_pass.statefulCommitted) return FirstStatefulMount(pack);
  // Example: committed at key 7 but found at key 8 falls through to the refusal below.
  if (HeldOnce(lnk) && HeldOnce(bin) && lnk.key == bin.key && g_pass.statefulCommitted &&
      lnk.key == g_pass.statefulKey)
    return LaterStatefulPass(pack, base);
  JournalCostumesF(
      "Stateful refused: archive identity differs; LNK=%d paths=%u keys=%u BIN=%d paths=%u keys=%u committed=%u "
      "expected=%d.",
      lnk.key, lnk.paths, lnk.keys, bin.key, bin.paths, bin.keys, g_pass.statefulCommitted ? 1u : 0u,
      g_pass.statefulKey);
  return MountResult::kRejected;
}

void RunPass() {
  JournalCostumes("Begin local pass: 990015 then optional stateful990016 last.");
  Counters counters;
  Pack base(kBasePack, GameFolderPath(kBasePackFolder));
  Count(counters, MountLocalPack(base));
  const bool stateful = StatefulCostumesEnabled();
  // Example: base rejected with stateful enabled logs rejected=2, configured=2.
  if (stateful && counters.rejected != 0) {
    JournalCostumes("Stateful refused before mount: an earlier local package failed.");
    ++counters.rejected;
  } else if (stateful) {
    Count(counters, MountStateful());
  }
  JournalCostumesF(
      "Local pass complete: loaded_or_applied=%u already_mounted=%u rejected=%u configured=%u. Existing tail "
      "handler follows.",
      counters.loaded, counters.already, counters.rejected, stateful ? 2u : 1u);
}

}  // namespace

MountResult MountLocalPack(Pack& pack) {
  if (!PackPreflight(pack)) return Rejected("Rejected %s: bounded preflight or allowlist fingerprint failed.", pack);
  const uintptr_t base = CostumeStartupBase();
  ArchiveMaps maps;
  if (!ReadBothArchiveMaps(base, maps)) return Rejected("Rejected %s: archive maps invalid.", pack);
  // -1 in both goes to MountFresh, one equal key to Retain; a mismatch such as (3, -1) is
  // rejected.
  const int32_t lnkKey = FirstArchiveKey(maps.lnk, pack.lnkPath);
  const int32_t binKey = FirstArchiveKey(maps.bin, pack.binPath);
  if (lnkKey != binKey) {
    JournalCostumesF("Rejected %s: required existing or consistent mount absent (%d, %d).", pack.name.c_str(), lnkKey,
                     binKey);
    return MountResult::kRejected;
  }
  return lnkKey == -1 ? MountFresh(pack, maps, base) : Retain(pack, maps, lnkKey, base);
}

// On the host's thread: nothing may leave it but the return to the stub, and the
// thread's last error stays as the host left it.
void VESK_CDECL LocalPackPass() {
  // Saved before any Win32 call here and restored on both the normal and the out-of-memory exit.
  const DWORD lastError = GetLastError();
  try {
    RunPass();
  } catch (const std::bad_alloc&) {
    JournalCostumes("Local pass abandoned: out of memory. Existing tail handler follows.");
  }
  SetLastError(lastError);
}

#ifdef VESK_TEST_SEAMS
// All three fields reset, so the next pass takes the first-mount road again.
void ForgetLocalPassStateForTests() { g_pass = LocalPassState{}; }
#endif

}  // namespace vesk::extra
