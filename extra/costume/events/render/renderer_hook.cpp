/*
 * Runs as the host's per-actor render call and decides for each actor whether to draw it through
 * the saved trampoline or to suppress it by returning 0. Both decisions are taken under
 * non-blocking locks. DrawUnderLock first applies any reset the reset observer counted, then
 * follows the online bit, and validates costume bodies with the state machine, inside a visibility
 * scope when online. Only then does it run the fight rules and draw. The fight rules take one
 * actor snapshot and compare each native event with the side's RenderEdgeRecord, acting only on
 * rising edges. All state lives in g_render, which the draw path and the test reset share.
 */
#include "extra/costume/events/render/renderer_hook.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "extra/costume/alt/alt_tables.h"
#include "extra/costume/costume_model.h"
#include "extra/costume/costume_settings.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/events/event_kit.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/pl_contact_allow_list.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/events/tables/taunt_table.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"

namespace vesk::extra {
namespace {

// Side indexes 0 and 1 address every per-side array in RendererState.
constexpr uint32_t kSides = 2;
constexpr uint32_t kVfCharacters[] = {31, 32, 33, 41};
// Cliff attacks come in two choice/action pairs: choice 2 goes with action 322, and choice 3 with
// action 323.
constexpr uint32_t kCliffChoiceA = 2;
constexpr uint32_t kCliffActionA = 322;
constexpr uint32_t kCliffChoiceB = 3;
constexpr uint32_t kCliffActionB = 323;
constexpr size_t kLineCapacity = 160;
constexpr size_t kShortLineCapacity = 128;
constexpr size_t kResetLineCapacity = 96;

// Per-side memory of last frame's event flags, each 0 or 1, so that an event acts only on the
// frame it turns on. Actor, character and identity say whose flags these are, and EdgeOf clears
// the flags when any of them changes.
struct RenderEdgeRecord {
  uint32_t actor;
  uint32_t character;
  uint32_t identity;
  uint8_t powerBlow;
  uint8_t taunt;
  uint8_t plContact;
  uint8_t cliffAuthor;
  uint8_t reaction;
};

// Tries the lock; releases it at the end of the scope when it was taken.
class TryLock {
 public:
  // Never waits: a thread that finds the lock taken gets a false TryLock and takes its fallback
  // path.
  explicit TryLock(SRWLOCK& lock) : lock_(lock), held_(TryAcquireSRWLockExclusive(&lock) != 0) {}
  ~TryLock() {
    if (held_) ReleaseSRWLockExclusive(&lock_);
  }
  TryLock(const TryLock&) = delete;
  TryLock& operator=(const TryLock&) = delete;
  explicit operator bool() const { return held_; }

 private:
  SRWLOCK& lock_;
  bool held_;
};

// At most one line per interval.
struct RateLimit {
  uint64_t last = 0;
  // A last of 0 means nothing was logged yet. With the 1000 ms interval and last at 5000, now 5600
  // is refused and now 6000 is allowed, because the gap is no longer under the interval.
  bool Allow(uint64_t now) {
    if (last != 0 && now - last < kDiagnosticIntervalMs) return false;
    last = now;
    return true;
  }
};

struct RendererState {
  // renderLock serializes whole draws. eventLock is taken inside it on the draw path and guards
  // the edges and switches.
  SRWLOCK renderLock = SRWLOCK_INIT;
  SRWLOCK eventLock = SRWLOCK_INIT;
  // Zero until SetRenderTrampoline runs; it is loaded atomically on every draw.
  std::atomic<uintptr_t> trampoline{0};
  // The observer's reset count already applied; a different CostumeResetCount means a reset is
  // pending.
  uint32_t processedResets = 0;
  RenderEdgeRecord edges[kSides] = {};
  uint32_t vfLastAction[kSides] = {};
  uint32_t logAction[kSides] = {};
  uint8_t logMode[kSides] = {};
  bool onlineSeen = false;
  bool lastOnline = false;
  bool switchesRead = false;
  uint64_t switchesTime = 0;
  bool actionLog = false;
  bool vfR1 = false;
  RateLimit suppressed;
  RateLimit rejected;
  RateLimit kokoro;
};

RendererState g_render;

uint32_t Draw(uintptr_t actor, uintptr_t a2, uintptr_t a3) {
  const uintptr_t trampoline = g_render.trampoline.load();
  // With no trampoline the host is not called and the draw reports 0, the same result as a
  // suppressed draw.
  if (trampoline == 0) return 0;
  return HostFunction<RenderFunction>(trampoline)(actor, a2, a3);
}

void ReadSwitches(uint64_t now) {
  // The first call always reads. Later calls reread both settings only after kDebugSwitchReloadMs
  // (2001 ms) has passed.
  if (g_render.switchesRead && now - g_render.switchesTime < kDebugSwitchReloadMs) return;
  g_render.switchesRead = true;
  g_render.switchesTime = now;
  g_render.actionLog = ReadCostumeSetting(CostumeKey::kActionLog) != 0;
  g_render.vfR1 = ReadCostumeSetting(CostumeKey::kVfR1) != 0;
}

void ClearEdges() {
  for (RenderEdgeRecord& edge : g_render.edges) edge = RenderEdgeRecord{};
}

// Step 3: a reset the observer counted; false when the state machine was busy (the
// reset waits for the next draw, the full-reset flag with it).
bool ApplyPendingReset() {
  const uint32_t count = CostumeResetCount();
  // The counts are compared for equality, so one ResetForRound covers any number of resets since
  // the last apply.
  if (count == g_render.processedResets) return true;
  // The unknown site is taken and logged even when the state machine then refuses, so it is
  // reported only once.
  if (const uint32_t site = TakeUnknownResetSite())
    Log(kResetLineCapacity, "Reset site inconnu 0x%08X : etat des costumes conserve.", site);
  // The flag is taken before asking and put back on refusal, so the retry at the next draw still
  // sees a full reset. ResetForRound receives the flag negated.
  const bool full = TakeFullReset();
  if (!StateCostumes::ResetForRound(!full)) {
    if (full) PutBackFullReset();
    return false;
  }
  ClearEdges();
  // The count is recorded only after success, which keeps the reset pending while the state
  // machine is busy.
  g_render.processedResets = count;
  ResetCostumeEventRing();
  PushCostumeLog("Completed native round/training reset observed: controlled baselines restored; event edges cleared.");
  return true;
}

// Step 4: the online bit and the known-site resets seen online.
void FollowOnlineBit() {
  uint8_t flags = 0;
  if (!ReadEventU8(EventHostAt(GameOnlineFlags), flags)) return;
  const bool online = (flags & kOnlineBit) != 0;
  // With no earlier reading, the first one counts as a change only when it is online. Example: a
  // first reading of online is a change; offline followed by online is also a change.
  const bool changed = g_render.onlineSeen ? online != g_render.lastOnline : online;
  g_render.onlineSeen = true;
  g_render.lastOnline = online;
  bool taken = false;
  const uint32_t known = KnownSiteResetCount();
  // Only a known-site reset that ApplyPendingReset has already applied is taken. The
  // compare-exchange takes exactly that count, so a newer count stored in between is left for a
  // later draw.
  if (online && known != 0 && known <= g_render.processedResets) taken = TakeKnownSiteResetCount(known);
  if (changed || taken) RunOnlineTrialReset();
}

bool AuthorIsCliffAttacker(const ActorSnapshot& s) {
  uint32_t victim = 0;
  uint32_t author = 0;
  uint32_t count = 0;
  uint32_t choice = 0;
  if (!ReadEventU32(EventHostAt(GameCliffVictim), victim) || !ReadEventU32(EventHostAt(GameCliffAuthor), author) ||
      !ReadEventU32(EventHostAt(GameCliffCount), count) || !ReadEventU32(EventHostAt(GameCliffChoice), choice))
    return false;
  // s must be the recorded victim, the author must be the other side (0 or 1), and the count must
  // lie in 1..30.
  if (victim != s.side || author > 1 || author == s.side || count < 1 || count > kCliffCountMax) return false;
  if (s.mode != kCliffMode) return false;
  if (!(choice == kCliffChoiceA && s.action == kCliffActionA) && !(choice == kCliffChoiceB && s.action == kCliffActionB))
    return false;
  ActorSnapshot a{};
  // The author side must also yield a snapshot whose side agrees.
  return TakeSideSnapshot(author, &a) && a.side == author;
}

void CliffDiagnostic(const ActorSnapshot& s, RenderEdgeRecord& edge) {
  const bool now = AuthorIsCliffAttacker(s);
  // Logged only on the frame the cliff attack begins; transform_applied is always printed as 0.
  if (now && edge.cliffAuthor == 0) {
    uint32_t choice = 0;
    ReadEventU32(EventHostAt(GameCliffChoice), choice);
    Log(kLineCapacity, "Native cliffhanger author edge: side=%u choice=%u action=%u transform_applied=%u", s.side,
        choice, s.action, 0u);
  }
  edge.cliffAuthor = now ? 1 : 0;
}

void ActionLog(const ActorSnapshot& s) {
  if (!g_render.actionLog) return;
  // One line per change of action or mode on a side, not one per frame.
  if (g_render.logAction[s.side] == s.action && g_render.logMode[s.side] == s.mode) return;
  g_render.logAction[s.side] = s.action;
  g_render.logMode[s.side] = s.mode;
  Log(kShortLineCapacity, "ACTION side=%u character=%u action=%u mode=%u", s.side, s.character, s.action, s.mode);
}

void VfToggle(const ActorSnapshot& s) {
  uint32_t& last = g_render.vfLastAction[s.side];
  // Fires once per entry into the move: while the move is held, last equals kVfMoveAction, which
  // blocks repeats.
  if (s.action == kVfMoveAction && IsVfCharacter(s.character) && !IsOnlineRenderOnly() && g_render.vfR1 &&
      last != kVfMoveAction && StateCostumes::IsSchoolgirl(ActorPointer(s.actor))) {
    CostumeEventSeamTable.playTransitionSound(&s, 1);
    CostumeEventSeamTable.emitTransitionBurst(&s, 1, 1);
    StateCostumes::OnToggleSchoolgirl(ActorPointer(s.actor));
    Log(kLineCapacity, "VF H+P+K bascule side=%u character=%u", s.side, s.character);
  }
  // Updated on every call, including frames where other conditions fail. So turning the setting on
  // while the move is held does not toggle.
  last = s.action;
}

// The victim's costume breaks on a committed contact of an allowed PL attack of the other side.
bool CommittedPlContact(const ActorSnapshot& victim, uint32_t* author) {
  *author = HostContactPartner(victim.actor + kActorContact);
  ActorSnapshot a{};
  if (!TakeActorSnapshot(*author, &a) || a.side == victim.side) return false;
  // A character above 255 cannot match the allow list's uint8 column, so it is refused before the
  // lookup.
  if (a.character > UINT8_MAX || !IsPlContactAllowed(static_cast<uint8_t>(a.character), a.action)) return false;
  // The host query on the author's action block decides whether the contact is committed.
  return HostContactQuery(a.playerBlock + kBlockAction, a.selector);
}

void BreakVictim(const ActorSnapshot& s, bool* broken) {
  *broken = StateCostumes::OnNewConfirmedHit(ActorPointer(s.actor));
  // The burst's second argument is 1 only when the state machine reported a break.
  CostumeEventSeamTable.emitTransitionBurst(&s, *broken ? 1 : 0, 0);
  MarkBreakEventsSeen(s.actor);
}

void PlContact(const ActorSnapshot& s, RenderEdgeRecord& edge) {
  const bool hit = (s.action == kPlVictimActionA || s.action == kPlVictimActionB) && s.mode == kPlVictimMode;
  uint32_t author = 0;
  // Checked only on the frame the hit state begins. If that frame's contact is not committed,
  // there is no retry until the victim leaves the hit state and enters it again.
  if (hit && edge.plContact == 0 && CommittedPlContact(s, &author)) {
    CostumeEventSeamTable.plContactRule(author);
    bool broken = false;
    BreakVictim(s, &broken);
    PushCostumeLog("Committed PL contact: author toggle and destructible victim considered.");
  }
  edge.plContact = hit ? 1 : 0;
}

void VictimReaction(const ActorSnapshot& s, RenderEdgeRecord& edge) {
  const bool known = s.mode == kReactionMode && (s.action == kKnownReactionA || s.action == kKnownReactionB);
  if (known && edge.reaction == 0) {
    bool broken = false;
    BreakVictim(s, &broken);
    Log(kLineCapacity, "Native Vudozavu Rovev edge (victim reaction %u/8): victim side=%u character=%u broken=%u",
        s.action, s.side, s.character, broken ? 1u : 0u);
  } else if (!known && s.mode == kReactionMode && s.action >= kReactionFirst && s.action <= kReactionLast) {
    Log(kShortLineCapacity, "CB diagnostic: unknown 2466x reaction %u/8 side=%u character=%u", s.action, s.side,
        s.character);
  }
  edge.reaction = known ? 1 : 0;
}

RenderEdgeRecord& EdgeOf(const ActorSnapshot& s) {
  RenderEdgeRecord& edge = g_render.edges[s.side];
  // A new actor, character or identity on the side starts all flags at 0, so events the previous
  // fighter held do not mask new edges.
  if (edge.actor != s.actor || edge.character != s.character || edge.identity != s.identity)
    edge = {s.actor, s.character, s.identity, 0, 0, 0, 0, 0};
  return edge;
}

void NativeEdges(const ActorSnapshot& s, bool body, uint64_t now) {
  RenderEdgeRecord& edge = EdgeOf(s);
  CliffDiagnostic(s, edge);
  ActionLog(s);
  // Both flags are read before any rule runs and stored only after, so each rising-edge test
  // compares against the previous frame.
  const bool powerBlow = HostPowerBlowActive(s.side);
  const bool listed = IsTauntAction(s.character, s.action);
  const bool taunt = listed && HostTauntActive(s.side);
  // At most one line per second. native_taunt reads not_called when the action is not in the taunt
  // table, because HostTauntActive is then skipped.
  if (s.character == kKokoroCharacter && g_render.kokoro.Allow(now)) {
    const bool allowed = s.character <= UINT8_MAX && IsPlContactAllowed(static_cast<uint8_t>(s.character), s.action);
    Log(kLineCapacity,
        "Kokoro diagnostic actor=%p side=%u action=%u mode=%u selector=%u controlled=%u allowlist=%u native_taunt=%s",
        ActorPointer(s.actor), s.side, s.action, s.mode, s.selector, body ? 1u : 0u, allowed ? 1u : 0u,
        listed ? (taunt ? "true" : "false") : "not_called");
  }
  if (powerBlow && edge.powerBlow == 0)
    PushCostumeLog("Native PB rising edge: author Schoolgirl considered; victim break left to PS4 script rule "
                   "(0xCF/danger).");
  if (taunt && edge.taunt == 0)
    Log(kLineCapacity, "Native taunt rising edge: actor=%p character=%u action=%u transform_applied=%u",
        ActorPointer(s.actor), s.character, s.action, 0u);
  VfToggle(s);
  PlContact(s, edge);
  VictimReaction(s, edge);
  edge.powerBlow = powerBlow ? 1 : 0;
  edge.taunt = taunt ? 1 : 0;
}

// Step 6: only while a fight runs (and online, only inside the admitted trial).
void FightEvents(uint32_t actor, bool body) {
  if (ReadGameMode() != kFightMode) return;
  if (IsOnlineRenderOnly() && !CostumeEventSeamTable.admitOnlineTrial()) return;
  // The danger check and D1 tick run before eventLock is tried, so they still run on a draw that
  // finds the lock taken; only the snapshot and edges need it.
  RunDangerCheck();
  RunD1Tick();
  const TryLock events(g_render.eventLock);
  if (!events) return;
  const uint64_t now = EventTickCount();
  ReadSwitches(now);
  ActorSnapshot s{};
  if (!TakeActorSnapshot(actor, &s)) {
    // Only costume bodies are reported, at most once per second.
    if (body && g_render.rejected.Allow(now))
      PushCostumeLog("Costume diagnostic: recognized body rejected by native active-actor identity/context guard.");
    return;
  }
  NativeEdges(s, body, now);
}

// The value returned in place of the host's result when a draw is refused.
uint32_t Suppress() { return 0; }

uint32_t DrawUnderLock(uintptr_t actor, uintptr_t a2, uintptr_t a3, bool body) {
  // While a reset is pending, costume bodies are not drawn and other actors draw plainly, skipping
  // the online bit and the fight rules.
  if (!ApplyPendingReset()) return body ? Suppress() : Draw(actor, a2, a3);
  FollowOnlineBit();
  StateCostumes::RenderScope scope;
  scope.active = 0;
  bool scoped = false;
  if (body) {
    // Online, the visibility scope opens before OnBeforeRender, so that every later exit can close
    // it.
    if (IsOnlineRenderOnly()) {
      if (!StateCostumes::BeginRenderScope(ActorPointer(static_cast<uint32_t>(actor)), scope)) {
        PushCostumeLog("Suppressed online controlled draw: native visibility snapshot unavailable.");
        return Suppress();
      }
      scoped = true;
    }
    if (!StateCostumes::OnBeforeRender(ActorPointer(static_cast<uint32_t>(actor)))) {
      if (g_render.suppressed.Allow(EventTickCount()))
        PushCostumeLog("Suppressed controlled body draw: state validation/ownership refused (maximum one diagnostic "
                       "per second).");
      // The scope opened above is closed on this refusal path as well.
      if (scoped) StateCostumes::EndRenderScope(scope);
      return Suppress();
    }
  }
  FightEvents(static_cast<uint32_t>(actor), body);
  const uint32_t result = Draw(actor, a2, a3);
  // Only a scope this draw opened is ended. A refused restore is logged, but the host's result is
  // still returned.
  if (scoped && !StateCostumes::EndRenderScope(scope))
    PushCostumeLog("Online visibility restore refused: native entity/flags identity changed during render.");
  return result;
}

}  // namespace

void SetRenderTrampoline(uintptr_t trampoline) { g_render.trampoline.store(trampoline); }

uint32_t VESK_CDECL RendererHook(uintptr_t actor, uintptr_t a2, uintptr_t a3) {
  // With control off, every actor goes straight to the host.
  if (!ControlActive()) return Draw(actor, a2, a3);
  // A value above 32 bits is never treated as a costume body, because IsCostumeBody takes a 32-bit
  // actor.
  const bool body = actor <= UINT32_MAX && IsCostumeBody(static_cast<uint32_t>(actor));
  const TryLock render(g_render.renderLock);
  // A draw that finds renderLock held does not wait: a costume body is skipped and any other actor
  // draws without the costume path.
  if (!render) return body ? Suppress() : Draw(actor, a2, a3);
  return DrawUnderLock(actor, a2, a3, body);
}

bool IsCostumeBody(uint32_t actor) {
  uint32_t cell = 0;
  uint32_t block = 0;
  // Two reads: first the actor's modelCell word, then the word it points at, which is the block
  // matched against costume headers. A failed read at either step means the actor is not a body.
  if (!ReadEventU32(uintptr_t{actor} + offsetof(GameActor, modelCell), cell) || !ReadEventU32(cell, block)) return false;
  return StateCostumes::MatchCostumeHeader(block) != nullptr;
}

void MarkBreakEventsSeen(uint32_t actor) {
  if (RollbackTracking()) CostumeEvents().MarkBreaksSeen(actor);
}

void RunOnlineTrialReset() {
  const CostumeEventSeams& seams = CostumeEventSeamTable;
  seams.resetOnlineTrialClock();
  ClearEdges();
  ResetScriptTracks();
  seams.resetRuleWindows();
  ResetD1State();
  seams.clearPlRecords();
  ResetCostumeEventRing();
  PushCostumeLog("ONLINE TRIAL: native match/round reset; timers and transition edges cleared.");
}

bool IsVfCharacter(uint32_t character) {
  for (uint32_t vf : kVfCharacters) {
    if (vf == character) return true;
  }
  return false;
}

#ifdef VESK_TEST_SEAMS
void ForgetRendererForTests() {
  g_render.processedResets = 0;
  ClearEdges();
  for (uint32_t side = 0; side < kSides; ++side) {
    g_render.vfLastAction[side] = 0;
    g_render.logAction[side] = 0;
    g_render.logMode[side] = 0;
  }
  g_render.onlineSeen = false;
  g_render.lastOnline = false;
  // switchesRead false forces the settings to be reread at the next fight frame; the trampoline is
  // kept.
  g_render.switchesRead = false;
  g_render.suppressed = {};
  g_render.rejected = {};
  g_render.kokoro = {};
}
#endif

}  // namespace vesk::extra
