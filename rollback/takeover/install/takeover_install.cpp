/*
 * Installs the Replay Takeover after checking that every site it patches still holds the expected
 * code. InstallReplayTakeover reads the settings, checks the sites, allocates the checkpoint
 * allocation table and records shared state, then places the reader, input-update and fight-loop
 * hooks. Each after-stub is committed before its hook stub, which embeds its address, and the
 * return cells carry the caller's address between the two. The display relay, the prompt note and
 * the help line are placed independently; the takeover is marked active and its thread started
 * only when all three main hooks stand.
 */
#include "rollback/takeover/install/takeover_install.h"

#include <windows.h>

#include <cstring>
#include <span>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/hooks/loop_stubs.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/hooks/fight_loop.h"
#include "rollback/takeover/hooks/help_line.h"
#include "rollback/takeover/hooks/replay_input.h"
#include "rollback/takeover/hooks/takeover_stubs.h"
#include "rollback/takeover/install/own_device.h"
#include "rollback/takeover/install/takeover_thread.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {
namespace {

// ChainInputHook rewrites exactly this many bytes, and only at a site aligned to this size, so the
// window is one aligned block.
constexpr size_t kChainWindow = 8;

// The callers' return addresses while the host's reader and input update run
// (written by the stubs; one host thread each, never nested).
alignas(4) uint32_t g_readerReturn = 0;
alignas(4) uint32_t g_inputReturn = 0;

uintptr_t Address(auto* object) { return reinterpret_cast<uintptr_t>(object); }

// Usable means either the stock bytes, or a rel32 jump into another module's code whose sixth byte
// is one of the two accepted values; foreign is written, with the jump's target, only in the
// second case.
bool InputSiteUsable(uintptr_t site, uintptr_t base, uintptr_t* foreign) {
  if (BytesAt(site, kInputUpdateBytes, sizeof kInputUpdateBytes)) return true;
  uint8_t bytes[sizeof kInputUpdateBytes] = {};
  if (!SafeRead(bytes, site, sizeof bytes) || bytes[0] != kOpJump) return false;
  if (bytes[5] != kForeignInputSixth[0] && bytes[5] != kForeignInputSixth[1]) return false;
  const uintptr_t target = DecodeRel32Target(site, bytes);
  if (!IsForeignModuleCode(base, target)) return false;
  *foreign = target;
  return true;
}

bool PlaceReaderHook(uintptr_t base) {
  const uintptr_t site = base + GameReplayReadStep;
  // The after-stub comes first because the hook stub hands its address to the reader as the return
  // address; zero means no stub could be committed.
  const uintptr_t after =
      CommitNewStub([](uintptr_t at) { return BuildAfterStub(at, Address(&ReaderAfter), Address(&g_readerReturn)); });
  if (after == 0) return false;
  // The stub replaces the head at site and, after replaying it, continues just past it: for a head
  // of n bytes, at site + n.
  return DetourThroughStub(site, kReadStepBytes, [&](uintptr_t at) {
    return BuildReaderHookStub(at, Address(&ReplayReader), Address(&g_readerReturn), after, kReadStepBytes,
                               site + sizeof kReadStepBytes);
  });
}

bool PlaceInputHook(uintptr_t base, uintptr_t foreign) {
  const uintptr_t site = base + GameInputUpdate;
  const uintptr_t after =
      CommitNewStub([](uintptr_t at) { return BuildAfterStub(at, Address(&InputAfter), Address(&g_inputReturn)); });
  if (after == 0) return false;
  if (foreign == 0) {
    return DetourThroughStub(site, kInputUpdateBytes, [&](uintptr_t at) {
      return BuildInputHookStub(at, Address(&InputBefore), Address(&g_inputReturn), after, kInputUpdateBytes,
                                site + sizeof kInputUpdateBytes);
    });
  }
  // Another module already jumps from the site. Our stub has no head and ends by jumping to that
  // module's hook, and the site's jump is then redirected to our stub, so InputBefore runs ahead
  // of the other hook.
  const uintptr_t stub = CommitNewStub([&](uintptr_t at) {
    return BuildInputHookStub(at, Address(&InputBefore), Address(&g_inputReturn), after, {}, foreign);
  });
  const bool chained = stub != 0 && ChainInputHook(site, foreign, stub);
  LogPrintf(
      "Replay Takeover : lecture des manettes deja detournee par un autre module : accroche placee devant la "
      "sienne%s.",
      chained ? "" : " : ECHEC");
  return chained;
}

bool PlaceFightLoopHook(uintptr_t base) {
  const uintptr_t site = base + GameFightLoop;
  return DetourThroughStub(site, kFightLoopBytes, [&](uintptr_t at) {
    return BuildNoteStub(at, Address(&FightLoopBefore), false, kFightLoopBytes, site + sizeof kFightLoopBytes);
  });
}

// The prompt's method table entry, only while it holds its stock value.
void PlacePromptStub(uintptr_t base) {
  auto* entry = reinterpret_cast<uint32_t*>(base + GameTakeoverPromptSlot);
  uint32_t stock = 0;
  // The entry is left alone unless it holds the stock method's address as a host pointer.
  if (!ToHostPointer(base + kStockPromptEntry, &stock) || PeekU32(Address(entry)) != stock) return;
  const uintptr_t stub =
      CommitNewStub([&](uintptr_t at) { return BuildNoteStub(at, Address(&NotePrompt), true, {}, base + kStockPromptEntry); });
  uint32_t stubValue = 0;
  bool exchanged = false;
  // The stub is written only if the entry still holds the stock value. The outcome is not checked,
  // and a failed exchange leaves the stock entry.
  if (stub != 0 && ToHostPointer(stub, &stubValue)) CompareExchangeSlotU32(entry, stock, stubValue, &exchanged);
}

// Stock bytes: the hook's continuation is the head replayed. Another module's jump: its
// target is the continuation and the hook placed last runs first.
void PlaceHelpLineHook(uintptr_t base) {
  const uintptr_t site = base + GameTextLookup;
  const uintptr_t hook = Address(&HelpLineHook);
  if (BytesAt(site, kTextLookupBytes, sizeof kTextLookupBytes)) {
    const uintptr_t trampoline = CommitNewStub(
        [&](uintptr_t at) { return BuildHeadTrampoline(at, kTextLookupBytes, site + sizeof kTextLookupBytes); });
    if (trampoline == 0) return;
    // The continuation is stored before the detour goes in, so it is already in place when the
    // hook first runs.
    HelpLineContinuation.store(trampoline);
    uintptr_t continuation = 0;
    InstallDetour(site, kTextLookupBytes, sizeof kTextLookupBytes, hook, &continuation);
    return;
  }
  const uintptr_t other = ReadJumpTarget(site);
  if (other == 0) return;
  // This is likewise stored before the redirect, and the exchange happens only if the site still
  // jumps to other.
  HelpLineContinuation.store(other);
  bool exchanged = false;
  ExchangeRel32Target(site, kOpJump, other, hook, &exchanged);
}

bool ToAnsiPath(const wchar_t* path, char (&out)[kPathChars]) {
  // The -1 length converts the terminating null too; a path that does not fit kPathChars makes the
  // call return 0.
  return WideCharToMultiByte(CP_ACP, 0, path, -1, out, kPathChars, nullptr, nullptr) > 0;
}

}  // namespace

TakeoverSites CheckTakeoverSites(uintptr_t base, bool sceneHookPlaced) {
  TakeoverSites sites;
  sites.reader = BytesAt(base + GameReplayReadStep, kReadStepBytes, sizeof kReadStepBytes);
  sites.input = InputSiteUsable(base + GameInputUpdate, base, &sites.inputForeign);
  sites.fightLoop = BytesAt(base + GameFightLoop, kFightLoopBytes, sizeof kFightLoopBytes);
  sites.scene = sceneHookPlaced;
  return sites;
}

bool ChainInputHook(uintptr_t site, uintptr_t foreign, uintptr_t stub) {
  if (site % kChainWindow != 0) return false;
  uint8_t current[kChainWindow] = {};
  // The site must still hold the rel32 jump to foreign; a site that has changed is refused.
  if (!SafeRead(current, site, sizeof current) || current[0] != kOpJump || DecodeRel32Target(site, current) != foreign)
    return false;
  uint8_t replaced[kChainWindow];
  std::memcpy(replaced, current, sizeof replaced);
  // The copy keeps the bytes after the jump as they were read, and only the jump at its head is
  // re-encoded to reach stub.
  if (!EncodeRel32(kOpJump, site, stub, replaced)) return false;
  return WriteCodeUntorn(site, current, replaced, sizeof replaced);
}

void InstallReplayTakeover(uintptr_t base, const wchar_t* settingsPath) {
  char path[kPathChars] = {};
  if (!ToAnsiPath(settingsPath, path)) return;
  if (!ReadTakeoverEnabled(path)) {
    LogLine("Replay Takeover : coupe ([ReplayTakeover] Enabled=0).", false);
    return;
  }
  Takeover = ReadTakeoverSettings(path);
  // A refused site stops the install before any memory is taken or any hook is placed.
  const TakeoverSites sites = CheckTakeoverSites(base, SceneHookPlaced != 0);
  if (!sites.AllGood()) {
    LogPrintf("Replay Takeover : REFUS (lecteur %d, manettes %d, boucle du combat %d, scene %d : code different).",
              sites.reader, sites.input, sites.fightLoop, sites.scene);
    return;
  }
  auto* table = static_cast<AllocationEntry*>(
      VirtualAlloc(nullptr, kAllocationTableBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (table == nullptr) {
    LogLine("Replay Takeover : REFUS (memoire).", false);
    return;
  }
  SetCheckpointAllocationTable(table);
  SetTakeoverHostBase(base);
  TakeoverZoneSitesKnown = ZoneSitesKnown;
  TakeoverSceneHook = SceneHookPlaced;
  // All three hooks are attempted even when an earlier one fails; any that were placed stay in,
  // but the takeover is then not marked active.
  const bool reader = PlaceReaderHook(base);
  const bool input = PlaceInputHook(base, sites.inputForeign);
  const bool fightLoop = PlaceFightLoopHook(base);
  const bool active = reader && input && fightLoop;
  // The display, the prompt's note and the help line are placed on their own settings:
  // none needs the three hooks. While the takeover is inactive the relay skips no image
  // and draws no panel, and the prompt's note is read by that panel alone.
  const TakeoverDisplay display = PlaceTakeoverDisplay();
  // Stored as 1 only for the takeover's own relay, and 0 for the indicator or none.
  TakeoverOwnRelay.store(display == TakeoverDisplay::OwnRelay ? 1 : 0);
  if (Takeover.takeControlBox != 0) PlacePromptStub(base);
  if (Takeover.helpLineL2 != 0) PlaceHelpLineHook(base);
  LogPrintf(
      "Replay Takeover 2.7 integre : %s (lecteur %d, manettes %d, boucle du combat %d, affichage %s, decor remis a "
      "neuf %s, rattrapage %lu pas par image).",
      active ? "ACTIF hors ligne pendant les replays" : "REFUS", reader, input, fightLoop, DisplayWord(display),
      TakeoverZoneSitesKnown != 0 ? "oui" : "non", static_cast<unsigned long>(Takeover.catchUpSteps));
  if (!active) return;
  TakeoverActive.store(1);
  StartTakeoverThread();
}

}  // namespace vesk::rollback
