/*
 * Keeps each costume actor's form, 0 or 1, and writes it into the host's node bytes. Events such
 * as confirmed hits and transforms set the form, OnBeforeRender applies it again on each draw, and
 * resets put back the bytes saved when the entry was made. The calls that touch the actor cache
 * take the single SRW lock with a try-acquire and refuse when it is busy. Actors are resolved
 * again on each call, so a dead or replaced actor is dropped rather than written. A render scope,
 * opened by BeginRenderScope and closed by EndRenderScope on the same thread, saves the block and
 * restores it at the end; a failed restore becomes that thread's pending restore, which every
 * later state change must first recover.
 */
#include "extra/costume/state_costumes.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/memory/guarded.h"
#include "extra/costume/costume_model.h"
#include "extra/costume/costume_settings.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

using RenderScope = StateCostumes::RenderScope;

// One actor of the cache; free while its actor field is 0.
struct CostumeActorEntry {
  // The identity the entry was made for; when a later resolution differs, the actor changed, and
  // the slot is cleared or filled again.
  ResolvedActor record;
  uint8_t native[kMaxNodeCount];  // the node block as it was when the entry was (re)initialised
  uint8_t form;
  uint8_t initialized;  // the form was applied or the first draw logged
  uint8_t directWrite;  // form bytes sit in the host's block, written outside any scope
};
// The asserts fix the layout: 28 bytes of record, then the node copy, then the three flag bytes,
// 604 bytes in all.
static_assert(offsetof(CostumeActorEntry, native) == 28);
static_assert(offsetof(CostumeActorEntry, form) == 28 + kMaxNodeCount);
static_assert(sizeof(CostumeActorEntry) == 604);

// A scope whose end could not put the host's bytes back: it blocks every state change
// of its thread until it is completed on the same actor or proven obsolete.
struct PendingRestore {
  // A full copy of the failed scope, its saved bytes included; active 0 means nothing is pending.
  RenderScope scope;
  uint8_t active;
};

// The value logged for each force before any was logged.
constexpr int kNotLogged = -2;

// Every field apart from the lock itself is read and written here only while lock is held.
struct ModuleState {
  SRWLOCK lock = SRWLOCK_INIT;
  CostumeActorEntry entries[StateCostumes::kCacheEntries] = {};
  // Once set, no new entry is made until ResetAll clears it, even for an actor whose slot would
  // free up.
  bool cacheFull = false;
  bool cacheFullLogged = false;
  DebugValues debug;
  bool debugLoaded = false;
  ULONGLONG debugReloadTick = 0;
  int forcesLogged[4] = {kNotLogged, kNotLogged, kNotLogged, kNotLogged};
};

ModuleState g_state;
// Atomics, so that Log and the setters work without the lock.
std::atomic<StateCostumes::Logger> g_logger{nullptr};
std::atomic<StateCostumes::RenderOnlyPredicate> g_predicate{nullptr};
#ifdef VESK_TEST_SEAMS
std::atomic<const CostumeTables*> g_testTables{nullptr};
#endif

// At most one open scope per thread. It points into the caller's RenderScope, which must stay
// alive until EndRenderScope.
thread_local RenderScope* t_activeScope = nullptr;
thread_local PendingRestore t_pending{};

constexpr size_t kLineCapacity = 192;
// Appending stops once the line reaches 167 characters; the room left (at least 25 of the 191)
// always holds the last " nN=XX/V" entry whole.
constexpr size_t kNativeLineStop = 167;
constexpr size_t kHistogramLineStop = 175;
constexpr size_t kClassifyNameCapacity = 64;
// This keeps the costume number to the three digits that %03u gives.
constexpr unsigned kCostumeNumberLimit = 1000;

// Indexed by the row's kind & 1 and then by the form & 1.
constexpr const char* kStateNames[2][2] = {{"intact", "broken"}, {"uniform", "battle"}};

class StateLock {
 public:
  // Never blocks: when another thread holds the lock, or this thread already does, the operation
  // refuses instead of waiting.
  StateLock() : held_(TryAcquireSRWLockExclusive(&g_state.lock) != 0) {}
  ~StateLock() {
    if (held_) ReleaseSRWLockExclusive(&g_state.lock);
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

// A line of fixed capacity that the logger receives; never longer than its buffer.
class Line {
 public:
  // vsnprintf returns the full length it wanted, so the length is clamped to the room left. For
  // example, at length 180 a 20-character piece leaves 11 characters of room, and the length
  // becomes 191 with the text cut there.
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (length_ >= sizeof text_ - 1) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text_ + length_, sizeof text_ - length_, format, args);
    va_end(args);
    // An encoding error or an empty piece leaves the line as it was.
    if (n <= 0) return;
    const size_t room = sizeof text_ - 1 - length_;
    length_ += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
  }
  size_t Length() const { return length_; }
  const char* Text() const { return text_; }

 private:
  char text_[kLineCapacity] = {};
  size_t length_ = 0;
};

void Log(const Line& line) {
  if (const StateCostumes::Logger logger = g_logger.load()) logger(line.Text());
}

const CostumeTables& Tables() { return StateCostumes::ActiveTables(); }

const CostumeModel& RowOf(uint32_t row) { return Tables().models[row]; }

// Actors are held as 32-bit words. An address above UINT32_MAX becomes 0, which Resolve refuses.
uint32_t ActorWord(const void* actor) {
  const auto address = reinterpret_cast<uintptr_t>(actor);
  return address > UINT32_MAX ? 0 : static_cast<uint32_t>(address);
}

std::optional<ResolvedActor> Resolve(uint32_t actor) {
  if (actor == 0) return std::nullopt;
  return ResolveCostumeActor(Tables(), actor);
}

// With no predicate set, the result is false, so direct writes outside a scope are allowed.
bool RenderOnly() {
  const StateCostumes::RenderOnlyPredicate predicate = g_predicate.load();
  return predicate != nullptr && predicate();
}

// Only the transformation kind reads the option selected by true; every other kind reads the false
// one.
bool OptionOn(uint8_t kind) { return StateCostumes::IsTransitionEnabled(kind == kTransformationKind); }

// --- node bytes ---------------------------------------------------------------------

// The block was proven writable when the actor resolved; the write stays guarded in case
// the host released it since.
void WriteNode(uint32_t start, uint16_t node, uint8_t value) { GuardedWrite(start + uintptr_t{node}, &value, 1); }

// When an op's value for the form is kNativeValue, the node gets the host byte saved for the
// entry; otherwise it gets the op's fixed byte. The form node, when the row has one, receives the
// form itself.
void WriteForm(uint32_t start, const CostumeModel& row, uint8_t form, const uint8_t* native) {
  for (const CostumeOp& op : Tables().OpsOf(row)) {
    const uint8_t value = form != 0 ? op.form1 : op.form0;
    WriteNode(start, op.node, value == kNativeValue ? native[op.node] : value);
  }
  if (HasFormNode(row)) WriteNode(start, kFormNode, form);
}

// Form 0 where it does not depend on the host's own bytes.
void WriteSafeForm(uint32_t start, const CostumeModel& row) {
  for (const CostumeOp& op : Tables().OpsOf(row)) {
    if (op.form0 != kNativeValue) WriteNode(start, op.node, op.form0);
  }
  if (HasFormNode(row)) WriteNode(start, kFormNode, 0);
}

// Puts the op nodes (and the form node) back from a copy of the whole block.
void RestoreNodes(uint32_t start, const CostumeModel& row, const uint8_t* bytes) {
  for (const CostumeOp& op : Tables().OpsOf(row)) WriteNode(start, op.node, bytes[op.node]);
  if (HasFormNode(row)) WriteNode(start, kFormNode, bytes[kFormNode]);
}

// --- render scopes and the pending restore --------------------------------------------

bool ScopeMatches(const RenderScope& scope, const ResolvedActor& actor) {
  return scope.actor == actor.actor && scope.modelBlock == actor.modelBlock && scope.nodeStart == actor.nodeStart &&
         scope.row == actor.row && scope.nodeCount == RowOf(actor.row).nodeCount &&
         scope.identity0 == actor.identity0 && scope.identity1 == actor.identity1;
}

bool OutsideScopeWritable() { return t_activeScope == nullptr && t_pending.active == 0 && !RenderOnly(); }

enum class WriteRight { kNone, kInScope, kDirect };

// Inside a scope only its own actor is written; outside one, only offline and with no
// restore pending.
WriteRight WriteRightFor(const ResolvedActor& actor) {
  if (t_activeScope != nullptr) return ScopeMatches(*t_activeScope, actor) ? WriteRight::kInScope : WriteRight::kNone;
  return OutsideScopeWritable() ? WriteRight::kDirect : WriteRight::kNone;
}

// True to proceed. Bytes are put back only on the identical actor; a pending restore
// whose actor is gone, was replaced or whose node block moved to fresh writable memory is
// dropped; otherwise it stays and the operation is refused.
bool RecoverPendingRestore() {
  if (t_pending.active == 0) return true;
  const RenderScope& scope = t_pending.scope;
  if (const std::optional<ResolvedActor> now = Resolve(scope.actor)) {
    if (ScopeMatches(scope, *now)) RestoreNodes(scope.nodeStart, RowOf(scope.row), scope.saved);
    t_pending.active = 0;
    return true;
  }
  if (ActorMemoryFree(scope.actor) || ActorReplaced(scope.actor, scope.identity0, scope.identity1, scope.modelBlock)) {
    t_pending.active = 0;
    return true;
  }
  // The actor is neither resolvable nor known to be gone. Only a block that has moved to a fresh,
  // writable range of at most kMaxNodeCount bytes lets the stale restore be dropped; the same
  // block, or a block that is unreadable, too long or not writable, keeps it pending and refuses
  // the operation.
  const std::optional<NodeBlock> block = ReadActorNodeBlock(scope.actor);
  if (!block || block->length > kMaxNodeCount) return false;
  if (block->start == scope.nodeStart && block->length == scope.nodeCount) return false;
  if (!RangeAccessible(block->start, block->length, true)) return false;
  t_pending.active = 0;
  return true;
}

// The actor resolved, once the thread's pending restore let the operation go on.
std::optional<ResolvedActor> RecoverThenResolve(const void* actor) {
  if (!RecoverPendingRestore()) return std::nullopt;
  return Resolve(ActorWord(actor));
}

// --- the actor cache ------------------------------------------------------------------

void Clear(CostumeActorEntry& entry) { std::memset(&entry, 0, sizeof entry); }

// A slot is free while its actor is 0, which is the state Clear leaves it in.
bool Used(const CostumeActorEntry& entry) { return entry.record.actor != 0; }

// Actor 0 returns nothing, so a free slot is never mistaken for an actor.
CostumeActorEntry* FindActorEntry(uint32_t actor) {
  if (actor == 0) return nullptr;
  for (CostumeActorEntry& entry : g_state.entries) {
    if (entry.record.actor == actor) return &entry;
  }
  return nullptr;
}

// A record that merely fails to resolve now is not obsolete; only a freed, replaced or different
// resolution frees the slot.
bool Obsolete(const ResolvedActor& record) {
  if (ActorMemoryFree(record.actor)) return true;
  if (ActorReplaced(record.actor, record.identity0, record.identity1, record.modelBlock)) return true;
  const std::optional<ResolvedActor> now = Resolve(record.actor);
  return now && *now != record;
}

// Frees the slots of dead, replaced or changed actors; one that merely does not resolve
// now (a model reloading) keeps its slot.
void SweepCache() {
  for (CostumeActorEntry& entry : g_state.entries) {
    if (Used(entry) && Obsolete(entry.record)) Clear(entry);
  }
}

CostumeActorEntry* FirstFreeEntry() {
  for (CostumeActorEntry& entry : g_state.entries) {
    if (!Used(entry)) return &entry;
  }
  return nullptr;
}

// Copies the host's current node block as the baseline that later resets restore. When the read
// fails, the slot is left free.
bool InitialiseEntry(CostumeActorEntry& entry, const ResolvedActor& actor) {
  Clear(entry);
  if (!GuardedRead(entry.native, actor.nodeStart, RowOf(actor.row).nodeCount)) {
    Clear(entry);
    return false;
  }
  entry.record = actor;
  return true;
}

// The same actor with an equal record reuses its slot. The same actor with a changed record is
// initialised again in that same slot, with no sweep. A new actor triggers a sweep, and if no slot
// frees up, the cache is marked full and refuses from then on.
CostumeActorEntry* FindOrCreateActorEntry(const ResolvedActor& actor) {
  CostumeActorEntry* entry = FindActorEntry(actor.actor);
  if (entry != nullptr && entry->record == actor) return entry;
  if (g_state.cacheFull) return nullptr;
  if (entry == nullptr) {
    SweepCache();
    entry = FirstFreeEntry();
    if (entry == nullptr) {
      g_state.cacheFull = true;
      return nullptr;
    }
  }
  return InitialiseEntry(*entry, actor) ? entry : nullptr;
}

// --- forms and log lines --------------------------------------------------------------

const char* StateName(const CostumeActorEntry& entry) {
  return kStateNames[RowOf(entry.record.row).kind & 1][entry.form & 1];
}

void LogState(const CostumeActorEntry& entry, const char* reason) {
  Line line;
  line.Append("StateCostumes actor=%p %s state=%s reason=%s",
              reinterpret_cast<void*>(static_cast<uintptr_t>(entry.record.actor)), RowOf(entry.record.row).name,
              StateName(entry), reason);
  Log(line);
}

// With the option off, the form falls back to 0. The entry counts as initialised even when no
// write is allowed. directWrite records that host bytes were changed outside a scope, so that a
// later scope or reset puts them back.
void ApplyEntryForm(CostumeActorEntry& entry) {
  const CostumeModel& row = RowOf(entry.record.row);
  if (!OptionOn(row.kind)) entry.form = 0;
  entry.initialized = 1;
  const WriteRight right = WriteRightFor(entry.record);
  if (right == WriteRight::kNone) return;
  if (right == WriteRight::kDirect) entry.directWrite = 1;
  WriteForm(entry.record.nodeStart, row, entry.form, entry.native);
}

// For an actor the full cache could not take: form 0 where it does not need the host's
// bytes, and the one line that says events are off until ResetAll.
void ApplySafeInitialForm(const ResolvedActor& actor) {
  if (WriteRightFor(actor) != WriteRight::kNone) WriteSafeForm(actor.nodeStart, RowOf(actor.row));
  // The cache-full line is written once until ResetAll clears the flag.
  if (g_state.cacheFullLogged) return;
  g_state.cacheFullLogged = true;
  Line line;
  line.Append(
      "StateCostumes cache-full: safe initial form; new events disabled until ResetAll plus native flag "
      "reinitialization");
  Log(line);
}

// Two lines: each op node's host byte next to its form-0 value, then how many nodes of the row
// hold each byte value.
void LogNativeLines(const CostumeActorEntry& entry) {
  const CostumeModel& row = RowOf(entry.record.row);
  Line ops;
  ops.Append("StateCostumes native %s:", row.name);
  for (const CostumeOp& op : Tables().OpsOf(row)) {
    if (ops.Length() >= kNativeLineStop) break;
    ops.Append(" n%u=%02X/%u", unsigned{op.node}, unsigned{entry.native[op.node]}, unsigned{op.form0});
  }
  Log(ops);

  unsigned counts[256] = {};
  for (uint16_t node = 0; node < row.nodeCount; ++node) ++counts[entry.native[node]];
  Line histogram;
  histogram.Append("StateCostumes native histogram %s (%u noeuds):", row.name, unsigned{row.nodeCount});
  // Stopping at 175 leaves at least 17 characters for the last " XX:count" entry.
  for (unsigned value = 0; value < 256 && histogram.Length() < kHistogramLineStop; ++value) {
    if (counts[value] != 0) histogram.Append(" %02X:%u", value, counts[value]);
  }
  Log(histogram);
}

// --- debug values -----------------------------------------------------------------------

void ReloadDebugIfDue() {
  const ULONGLONG now = GetTickCount64();
  if (g_state.debugLoaded && now - g_state.debugReloadTick < kDebugReloadMs) return;
  g_state.debugLoaded = true;
  g_state.debugReloadTick = now;
  g_state.debug = ReadDebugValues();
}

// A node below 0 or past the row's node count leaves the actor alone. The value is cut to a byte,
// so 300 writes 0x2C.
void ForceNode(const ResolvedActor& actor, int node, int value) {
  if (node < 0 || node >= RowOf(actor.row).nodeCount) return;
  WriteNode(actor.nodeStart, static_cast<uint16_t>(node), static_cast<uint8_t>(value));
}

// Offline only: a force written online would stay in the host's state.
void ApplyForces(const ResolvedActor& actor) {
  if (!OutsideScopeWritable()) return;
  const DebugValues& debug = g_state.debug;
  ForceNode(actor, debug.forceA, debug.forceAVal);
  ForceNode(actor, debug.forceB, debug.forceBVal);
  const int values[4] = {debug.forceA, debug.forceAVal, debug.forceB, debug.forceBVal};
  // The line is logged only when the four values differ from the last ones logged, for any actor.
  if (std::memcmp(values, g_state.forcesLogged, sizeof values) == 0) return;
  std::memcpy(g_state.forcesLogged, values, sizeof values);
  Line line;
  line.Append("StateCostumes Force %s: A=%d:%d B=%d:%d skip=%u", RowOf(actor.row).name, debug.forceA,
              debug.forceAVal, debug.forceB, debug.forceBVal, unsigned{debug.skipApply});
  Log(line);
}

// --- events -----------------------------------------------------------------------------

// The entry of an actor of the kind, under the state lock; none when refused. An actor
// the full cache cannot take gets the safe form and no event.
CostumeActorEntry* EventEntry(const void* actor, uint8_t kind) {
  const std::optional<ResolvedActor> resolved = RecoverThenResolve(actor);
  if (!resolved || RowOf(resolved->row).kind != kind) return nullptr;
  CostumeActorEntry* entry = FindOrCreateActorEntry(*resolved);
  // The entry is null here, so the caller treats the event as refused.
  if (entry == nullptr) ApplySafeInitialForm(*resolved);
  return entry;
}

// Returns true when the form is newly set to 1. A repeat on an already transformed entry writes
// the form again, and returns true only when onlyNew is false.
bool TransitionEvent(const void* actor, uint8_t kind, bool onlyNew) {
  if (!OptionOn(kind)) return false;
  const StateLock lock;
  if (!lock) return false;
  CostumeActorEntry* entry = EventEntry(actor, kind);
  if (entry == nullptr) return false;
  if (entry->initialized != 0 && entry->form == 1) {
    ApplyEntryForm(*entry);
    return !onlyNew;
  }
  entry->form = 1;
  ApplyEntryForm(*entry);
  LogState(*entry, kind == kDestructionKind ? "confirmed-victim-hit" : "actor-transform");
  return true;
}

// --- resets -----------------------------------------------------------------------------

void KeepAsNew(CostumeActorEntry& entry, bool soft) {
  if (!soft) {
    Clear(entry);
    return;
  }
  entry.form = 0;
  entry.initialized = 0;
}

// An entry that does not resolve now keeps its slot on a soft reset. An actor that now resolves
// differently loses its slot without any write.
void ResetActorEntry(CostumeActorEntry& entry, bool soft) {
  if (!Used(entry)) {
    Clear(entry);
    return;
  }
  const std::optional<ResolvedActor> now = Resolve(entry.record.actor);
  if (!now) {
    KeepAsNew(entry, soft);
    return;
  }
  if (*now != entry.record) {
    Clear(entry);
    return;
  }
  // The host bytes are written only when a direct write is allowed now, or when this entry left
  // direct bytes in the block.
  if (OutsideScopeWritable() || entry.directWrite != 0)
    RestoreNodes(entry.record.nodeStart, RowOf(entry.record.row), entry.native);
  entry.directWrite = 0;
  LogState(entry, "reset-native-baseline");
  KeepAsNew(entry, soft);
}

}  // namespace

// --- options ------------------------------------------------------------------------------

bool StateCostumes::IsTransitionEnabled(bool which) { return TransitionOptions::Get().Enabled(which); }

void StateCostumes::SetTransitionEnabled(bool which, bool on) { TransitionOptions::Get().Set(which, on); }

bool StateCostumes::SaveTransitionOptions() { return TransitionOptions::Get().Save(); }

void StateCostumes::SetRenderOnlyPredicate(RenderOnlyPredicate predicate) { g_predicate.store(predicate); }

// When the lock is busy, the logger is silently left unchanged.
void StateCostumes::SetLogger(Logger logger) {
  const StateLock lock;
  if (lock) g_logger.store(logger);
}

// --- render scope -------------------------------------------------------------------------

bool StateCostumes::BeginRenderScope(void* actor, RenderScope& scope) {
  // Only one scope per thread, and a RenderScope that is already active cannot be opened again.
  if (t_activeScope != nullptr || scope.active != 0) return false;
  const StateLock lock;
  // Scopes open only while the render-only predicate holds, and only after any pending restore of
  // this thread has been recovered.
  if (!lock || !RecoverPendingRestore() || !RenderOnly()) return false;
  const std::optional<ResolvedActor> resolved = Resolve(ActorWord(actor));
  if (!resolved) return false;
  const CostumeModel& row = RowOf(resolved->row);
  // Beyond kScopeCapacity, the saved copy could not hold the block.
  if (row.nodeCount > kScopeCapacity) return false;

  // Bytes an offline draw left in the host's block go back first, so that outside the
  // scope the host holds its own values.
  CostumeActorEntry* entry = FindActorEntry(resolved->actor);
  if (entry != nullptr && entry->record == *resolved && entry->directWrite != 0) {
    RestoreNodes(resolved->nodeStart, row, entry->native);
    entry->directWrite = 0;
  }

  scope.actor = resolved->actor;
  scope.modelBlock = resolved->modelBlock;
  scope.nodeStart = resolved->nodeStart;
  scope.row = resolved->row;
  scope.identity0 = resolved->identity0;
  scope.identity1 = resolved->identity1;
  scope.nodeCount = row.nodeCount;
  // On a failed read the scope stays inactive and is not registered, though any direct bytes were
  // already put back.
  if (!GuardedRead(scope.saved, scope.nodeStart, scope.nodeCount)) return false;
  scope.active = 1;
  t_activeScope = &scope;
  return true;
}

// Takes no lock. It must close this thread's open scope. When the actor no longer matches, the
// scope becomes the pending restore, and false is returned.
bool StateCostumes::EndRenderScope(RenderScope& scope) {
  if (scope.active == 0 || t_activeScope != &scope) return false;
  const std::optional<ResolvedActor> now = Resolve(scope.actor);
  const bool restored = now && ScopeMatches(scope, *now);
  if (restored) {
    RestoreNodes(scope.nodeStart, RowOf(scope.row), scope.saved);
  } else {
    t_pending.scope = scope;
    t_pending.active = 1;
  }
  t_activeScope = nullptr;
  scope.active = 0;
  return restored;
}

// Returns true whenever the actor resolves, even when the full cache allowed only the safe form.
bool StateCostumes::OnBeforeRender(void* actor) {
  const StateLock lock;
  if (!lock) return false;
  const std::optional<ResolvedActor> resolved = RecoverThenResolve(actor);
  if (!resolved) return false;
  CostumeActorEntry* entry = FindOrCreateActorEntry(*resolved);
  if (entry == nullptr) {
    ApplySafeInitialForm(*resolved);
    return true;
  }

  const bool wasInitialized = entry->initialized != 0;
  ReloadDebugIfDue();
  const bool skipApply = g_state.debug.skipApply;
  if (skipApply) {
    entry->initialized = 1;
    if (!wasInitialized) {
      Line line;
      line.Append("StateCostumes SkipApply: aucune ecriture pour %s", RowOf(resolved->row).name);
      Log(line);
    }
  } else {
    // Every draw: offline the host may have rewritten the bytes since the last one.
    ApplyEntryForm(*entry);
  }
  ApplyForces(*resolved);
  // The initial lines are built only when a logger is set, and only on the first draw that applied
  // the form.
  if (!wasInitialized && !skipApply && g_logger.load() != nullptr) {
    LogState(*entry, "initialize");
    LogNativeLines(*entry);
  }
  return true;
}

// --- events ---------------------------------------------------------------------------------

bool StateCostumes::OnConfirmedHit(void* actor) { return TransitionEvent(actor, kDestructionKind, false); }

bool StateCostumes::OnNewConfirmedHit(void* actor) { return TransitionEvent(actor, kDestructionKind, true); }

bool StateCostumes::OnSchoolgirlTransform(void* actor) { return TransitionEvent(actor, kTransformationKind, false); }

bool StateCostumes::OnTaunt(void* actor) { return TransitionEvent(actor, kTransformationKind, false); }

bool StateCostumes::OnNewSchoolgirlTransform(void* actor) { return TransitionEvent(actor, kTransformationKind, true); }

// Flips the form both ways, unlike the events, which only set form 1.
bool StateCostumes::OnToggleSchoolgirl(void* actor) {
  if (!OptionOn(kTransformationKind)) return false;
  const StateLock lock;
  if (!lock) return false;
  CostumeActorEntry* entry = EventEntry(actor, kTransformationKind);
  if (entry == nullptr) return false;
  entry->form ^= 1;
  ApplyEntryForm(*entry);
  LogState(*entry, entry->form == 1 ? "ps4-d1-transform" : "ps4-d1-revert");
  return true;
}

// Unlike the events, it checks no kind and writes no safe form when the cache is full. It returns
// true without writing when the entry is already initialised at that form.
bool StateCostumes::RevertForm(void* actor, bool form) {
  const StateLock lock;
  if (!lock) return false;
  const std::optional<ResolvedActor> resolved = RecoverThenResolve(actor);
  if (!resolved) return false;
  CostumeActorEntry* entry = FindOrCreateActorEntry(*resolved);
  if (entry == nullptr) return false;
  if (entry->initialized != 0 && entry->form == uint8_t{form}) return true;
  entry->form = form;
  ApplyEntryForm(*entry);
  LogState(*entry, "rollback-revert");
  return true;
}

// --- queries --------------------------------------------------------------------------------

bool StateCostumes::IsSchoolgirl(void* actor) {
  const std::optional<ResolvedActor> resolved = Resolve(ActorWord(actor));
  return resolved && RowOf(resolved->row).kind == kTransformationKind;
}

const char* StateCostumes::ModelName(void* actor) {
  const std::optional<ResolvedActor> resolved = Resolve(ActorWord(actor));
  return resolved ? RowOf(resolved->row).name : nullptr;
}

// Reports false when the lock is busy as well as when the actor is not cached.
bool StateCostumes::IsTransformed(void* actor) {
  const StateLock lock;
  if (!lock) return false;
  const CostumeActorEntry* entry = FindActorEntry(ActorWord(actor));
  return entry != nullptr && entry->form == 1;
}

// --- resets ---------------------------------------------------------------------------------

void StateCostumes::ResetActor(void* actor) {
  const StateLock lock;
  if (!lock || !RecoverPendingRestore()) return;
  if (CostumeActorEntry* entry = FindActorEntry(ActorWord(actor))) ResetActorEntry(*entry, false);
}

// A busy lock or a pending restore that stays blocks the whole reset. With keepBroken, each form-1
// entry keeps its form, but it is applied and logged again on its next draw.
bool StateCostumes::ResetForRound(bool keepBroken) {
  const StateLock lock;
  if (!lock || !RecoverPendingRestore()) return false;
  for (CostumeActorEntry& entry : g_state.entries) {
    if (keepBroken && Used(entry) && entry.form == 1) {
      entry.initialized = 0;
      LogState(entry, "keep-broken-next-round");
    } else {
      ResetActorEntry(entry, true);
    }
  }
  return true;
}

// Frees every slot after restoring what is allowed, then reopens the cache to new actors.
void StateCostumes::ResetAll() {
  const StateLock lock;
  if (!lock || !RecoverPendingRestore()) return;
  for (CostumeActorEntry& entry : g_state.entries) ResetActorEntry(entry, false);
  g_state.cacheFull = false;
  g_state.cacheFullLogged = false;
}

// --- tables -----------------------------------------------------------------------------------

int StateCostumes::ClassifyCostume(const char* character, unsigned number) {
  if (character == nullptr || number >= kCostumeNumberLimit) return 0;
  char name[kClassifyNameCapacity];
  std::snprintf(name, sizeof name, "%s_DLCU_%03u", character, number);
  for (const CostumeModel& row : Tables().models) {
    if (std::strcmp(row.name, name) == 0) return row.kind + 1;
  }
  return 0;
}

const CostumeModel* StateCostumes::IdentifyCostumeModel(uintptr_t modelBlock) {
  return vesk::extra::IdentifyCostumeModel(Tables(), modelBlock);
}

const CostumeModel* StateCostumes::MatchCostumeHeader(uintptr_t modelBlock) {
  return vesk::extra::MatchCostumeHeader(Tables(), modelBlock);
}

// The shipped tables are copied once, on the first call. A test table, when set, takes their
// place.
const CostumeTables& StateCostumes::ActiveTables() {
  static const CostumeTables shipped = Data::Tables();
#ifdef VESK_TEST_SEAMS
  if (const CostumeTables* tables = g_testTables.load()) return *tables;
#endif
  return shipped;
}

#ifdef VESK_TEST_SEAMS
void StateCostumes::UseTablesForTests(const CostumeTables* tables) { g_testTables.store(tables); }

// Forces the next draw to read the debug values again, unless the lock is busy.
void StateCostumes::UseSettingsFileForTests(const char* path) {
  UseCostumeSettingsFileForTests(path);
  const StateLock lock;
  if (lock) g_state.debugLoaded = false;
}

// Clears only the calling thread's scope and pending restore.
void StateCostumes::ForgetThreadStateForTests() {
  t_activeScope = nullptr;
  t_pending.active = 0;
}
#endif

}  // namespace vesk::extra
