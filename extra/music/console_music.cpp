/*
 * Adds console music tracks to the host's sound system, driven by a worker thread that calls
 * Module::Pass in a loop. The first pass that finds the expected bytes detours the host's graph
 * lookup to GraphLookup. Later passes clone three music nodes into free slots past the host's node
 * table, point enabled stage rows at the new graphs, and replace the host's track table with a
 * longer copy. Because the host may reload its tables, each pass checks them again. A menu patch
 * lists the extra tracks with names read from the ini, and diagnostic hooks can log music
 * requests.
 */
#include "extra/music/console_music.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"
#include "extra/physics/module_pattern.h"

namespace vesk::extra::ConsoleMusic {
namespace {

constexpr char kVersion[] = "1.2b";
constexpr char kSection[] = "ConsoleMusic";
constexpr wchar_t kNamesSectionW[] = L"ConsoleMusicNames";
constexpr const wchar_t* kNameKeys[kOwnTracks] = {L"Fireworks", L"Azuchi", L"Titan"};
constexpr char kOlderPlugin[] = "Refused: separate Tarn-ConsoleMusic.asi is loaded";
constexpr char kReloadSuffix[] = " after a sound script reload";
constexpr size_t kLogCapacity = 1024;
constexpr size_t kNamesEntrySize = 32;
// Text ids whose lookups are logged once the text encoding has been found.
constexpr uint32_t kProbeTextIds[] = {0x3900A4, 0x3900A5, 0x3900A7, 0x3900A8, 0x3900A9, 0x3900AA, 0x3900AB, 0x3900AC};

ModulePattern gPattern("ConsoleMusic");
Module gModule;

// Our own tables and nodes, as the host's 4-byte slots hold them.
uint32_t HostWord(const void* ours) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ours)); }

// A host table pointer plus id times kNodeEntrySize, as a native address.
uintptr_t NodeEntry(uint32_t table, uint32_t id) { return HostPointer(table) + static_cast<uintptr_t>(id) * kNodeEntrySize; }

void JournalSink(const char* line) { gPattern.ModuleLog("%s", line); }

const void* HostTextLookup(uintptr_t function, uint32_t language, uint32_t textId, uint32_t extra) {
  return reinterpret_cast<Module::TextLookup>(function)(language, textId, extra);
}

// Runs only if BeginWorker accepts, and then never returns; the pass number passed to Pass counts
// up from 0.
DWORD WINAPI ConsoleMusicMain(LPVOID) {
  if (!gPattern.BeginWorker(kOlderPlugin)) return 0;
  for (unsigned pass = 0;; ++pass) {
    gModule.Pass(pass);
    ModulePattern::Pause(gModule.SleepAfterPass());
  }
}

}  // namespace

Module& TheModule() { return gModule; }

uint32_t ConsoleGraphLookup(uint16_t id) { return gModule.GraphLookup(id); }

const void* MenuTrackNamesAnswer(uint32_t language, uint32_t textId, uint32_t extra) {
  return gModule.TrackName(language, textId, extra);
}

uint32_t PlayGraphProbe(uint32_t graphId) { return gModule.OnPlayGraph(graphId); }

uint32_t SoundRequestProbe(uint32_t request, uint32_t argument) { return gModule.OnSoundRequest(request, argument); }

// An empty ini value falls back to the default name. The copy is cut at kNameCapacity - 1
// characters and always terminated, and a UTF-8 copy is kept next to it for hosts whose text is
// 8-bit.
void SetName(Settings& settings, size_t track, const wchar_t* read) {
  const wchar_t* name = read[0] != L'\0' ? read : kDefaultNames[track];
  wcsncpy(settings.names[track], name, kNameCapacity - 1);
  settings.names[track][kNameCapacity - 1] = L'\0';
  NameToUtf8(settings.names[track], settings.namesUtf8[track]);
}

// Every switch is on by default except LogRequests. Names are read through the wide API on a path
// converted from the ANSI code page, so they can hold characters outside that page.
Settings ReadSettings(const char* iniPath) {
  Settings s;
  s.logRequests = GetPrivateProfileIntA(kSection, "LogRequests", 0, iniPath) != 0;
  s.fireworks = GetPrivateProfileIntA(kSection, "Fireworks", 1, iniPath) != 0;
  s.azuchi = GetPrivateProfileIntA(kSection, "Azuchi", 1, iniPath) != 0;
  s.titan = GetPrivateProfileIntA(kSection, "Titan", 1, iniPath) != 0;
  s.menu = GetPrivateProfileIntA(kSection, "Menu", 1, iniPath) != 0;
  wchar_t widePath[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, iniPath, -1, widePath, MAX_PATH);
  for (size_t k = 0; k < kOwnTracks; ++k) {
    wchar_t read[kNameCapacity] = {};
    GetPrivateProfileStringW(kNamesSectionW, kNameKeys[k], kDefaultNames[k], read, kNameCapacity, widePath);
    SetName(s, k, read);
  }
  return s;
}

// Puts every flag, remembered table and our own table back to zero, so the first Pass after it
// starts from the detour step.
void Module::Reset(uintptr_t hostBase, const Settings& settings, Sink sink) {
  hostBase_ = hostBase;
  settings_ = settings;
  sink_ = sink;
  writer_ = WriteProtectedBytes;
  nodeStore_ = GuardedStoreU32;
  textLookup_ = nullptr;
  places_ = {};
  detourInstalled_ = detourRefused_ = menuPatched_ = menuRefused_ = false;
  nodesInstalled_.store(false);
  lastNodeTable_ = lastTrackTable_ = 0;
  std::memset(lastRowTable_, 0, sizeof lastRowTable_);
  nodeRefusalLogged_ = trackRefusalLogged_ = false;
  encoding_ = TextEncoding::Unknown;
  namesEntry_ = 0;
  diagTried_ = diagOn_ = false;
  tracing_.store(0);
  lastGraph_ = 0;
  playTrampoline_ = soundTrampoline_ = 0;
  playContinue_ = nullptr;
  soundContinue_ = nullptr;
  std::memset(nodes_, 0, sizeof nodes_);
  std::memset(trackTable_, 0, sizeof trackTable_);
  std::memset(textIds_, 0, sizeof textIds_);
  std::memset(menuOrder_, 0, sizeof menuOrder_);
}

void Module::Log(const char* format, ...) const {
  if (sink_ == nullptr) return;
  char text[kLogCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  sink_(text);
}

// The graph lookup comes first: diagnostics and the menu wait for it. Rows and the track table are
// updated only while the nodes are installed, because GraphLookup answers our graph ids with 0
// until then.
void Module::Pass(unsigned pass) {
  if (!detourInstalled_ && !detourRefused_) TryDetour();
  if (detourInstalled_ && settings_.logRequests && !diagTried_) InstallDiagnostics();
  if (detourInstalled_ && settings_.menu && !menuPatched_ && !menuRefused_) PatchMenu();
  if (detourInstalled_) {
    UpdateNodes();
    if (NodesInstalled()) {
      UpdateRows();
      if (menuPatched_) UpdateTrackTable();
    }
  }
  // Logged once, on pass kWaitingLinePass, while the detour is neither placed nor refused.
  if (pass == kWaitingLinePass && !detourInstalled_ && !detourRefused_) {
    Log("Still waiting for the graph lookup (game.exe not 1.10C ?)");
  }
}

void Module::TryDetour() {
  const uintptr_t site = At(kGraphLookup);
  const auto signature = LookupSignature(static_cast<uint32_t>(hostBase_));
  // Bytes that differ but do not start with a jump are retried on the next pass. A jump already
  // there refuses the detour for good.
  if (!BytesAt(site, signature.data(), signature.size())) {
    uint8_t first = 0;
    if (GuardedRead(&first, site, 1) && first == kOpJump) {
      detourRefused_ = true;
      Log("Refused: graph lookup 0x%lX already patched by another module",
          static_cast<unsigned long>(PreferredFromOffset(kGraphLookup)));
    }
    return;
  }
  uint8_t jump[kRel32Size];
  const bool encoded = EncodeRel32(kOpJump, site, reinterpret_cast<uintptr_t>(&ConsoleGraphLookup), jump);
  if (!encoded || !writer_(site, jump, kRel32Size)) {
    // When encoding failed there is no system error to report, so ERROR_INVALID_ADDRESS stands in.
    const DWORD error = encoded ? GetLastError() : ERROR_INVALID_ADDRESS;
    detourRefused_ = true;
    Log("Refused: VirtualProtect 0x%lX failed (%lu)", static_cast<unsigned long>(PreferredFromOffset(kGraphLookup)),
        static_cast<unsigned long>(error));
    return;
  }
  detourInstalled_ = true;
  Log("Graph lookup detoured: ids 0x%X..0x%X = console music graphs", kFirstOwnGraph, kLastOwnGraph);
}

void Module::UpdateNodes() {
  // A null table pointer means the host has no table now; nothing is written, and the next pass
  // looks again.
  const uint32_t table = LoadHostU32(At(GameSoundDefinitionsPtr));
  if (table == 0) {
    nodesInstalled_.store(false);
    return;
  }
  NodeTableView view;
  view.count = LoadHostU32(At(GameSoundDefinitionCount));
  GuardedReadU32(NodeEntry(table, kFirstOwnNode), &view.entry14001);
  // The slots lie past the host's count: only zero words we can write count as free.
  for (uint32_t i = 0; i < kOwnNodeCount; ++i) {
    const uintptr_t entry = NodeEntry(table, kFirstOwnNode + i);
    // Starts nonzero, so a failed read leaves the slot counted as not free.
    uint32_t word = 1;
    view.slotFree[i] = GuardedReadU32(entry, &word) && word == 0 && RangeWritable(entry, kNodeEntrySize);
  }
  uint32_t source = 0;
  if (GuardedReadU32(NodeEntry(table, kSourceNode), &source) && source != 0) {
    view.sourceReadable = GuardedRead(view.source, HostPointer(source), kNodeSize);
  }
  const NodeDecision decision = DecideNodes(view, HostWord(nodes_[0]));
  if (decision.verdict == NodeVerdict::AlreadyInstalled) {
    nodesInstalled_.store(true);
    return;
  }
  nodesInstalled_.store(false);
  if (decision.verdict != NodeVerdict::Clone) {
    // Each refusal is logged only once per Reset, even though the check repeats every pass.
    if (nodeRefusalLogged_) return;
    nodeRefusalLogged_ = true;
    const unsigned long detail = decision.detail;
    if (decision.verdict == NodeVerdict::CountRefused) {
      Log("Refused: node table has %lu entries (expected %lu)", detail, static_cast<unsigned long>(kHostNodeCount));
    } else if (decision.verdict == NodeVerdict::SlotRefused) {
      Log("Refused: node slot %lu is not free", detail);
    } else {
      Log("Refused: node %lu is not the Danger Zone music node (group 222, cue 84)", detail);
    }
    return;
  }
  if (!InstallNodes(table, view.source)) {
    if (nodeRefusalLogged_) return;
    nodeRefusalLogged_ = true;
    Log("Refused: music nodes could not be written - entries put back, tried again next pass");
    return;
  }
  nodesInstalled_.store(true);
  // The install message is written only when the host's table changed, with the reload suffix when
  // an earlier table had been seen.
  if (table == lastNodeTable_) return;
  Log("Music nodes %lu..%lu installed (cues 91, 79, 77 of group 222)%s", static_cast<unsigned long>(kFirstOwnNode),
      static_cast<unsigned long>(kFirstOwnNode + kOwnNodeCount - 1), lastNodeTable_ != 0 ? kReloadSuffix : "");
  lastNodeTable_ = table;
}

// The entries first and the count last, so that a reader that sees 14004 finds every
// entry; each entry's value word before its pointer. A store that fails puts every
// entry written back to zero and leaves the count, so that the next pass finds the
// slots free and tries again.
bool Module::InstallNodes(uint32_t table, const uint8_t (&source)[kNodeSize]) {
  // Every clone gets the value word stored in the source node's entry.
  const uint32_t value = GuardedLoadU32(NodeEntry(table, kSourceNode) + sizeof(uint32_t));
  for (uint32_t i = 0; i < kOwnNodeCount; ++i) {
    CloneNode(source, i, nodes_[i]);
    const uintptr_t entry = NodeEntry(table, kFirstOwnNode + i);
    if (nodeStore_(entry + sizeof(uint32_t), value) && nodeStore_(entry, HostWord(nodes_[i]))) continue;
    // i + 1 entries are cleared, including the one whose store just failed, since its value word
    // may already be written.
    ClearNodeEntries(table, i + 1);
    return false;
  }
  // If the count cannot be raised, all three entries are cleared so that no entry is left past a
  // count that does not cover it.
  if (nodeStore_(At(GameSoundDefinitionCount), kExtendedNodeCount)) return true;
  ClearNodeEntries(table, kOwnNodeCount);
  return false;
}

// The newest first, each pointer before its value word.
void Module::ClearNodeEntries(uint32_t table, uint32_t written) {
  // Counts down from written - 1 to 0: with written = 2 it clears entries 1 and then 0.
  for (uint32_t i = written; i-- > 0;) {
    const uintptr_t entry = NodeEntry(table, kFirstOwnNode + i);
    nodeStore_(entry, 0);
    nodeStore_(entry + sizeof(uint32_t), 0);
  }
}

// Titan, and any value outside the three cases, answers settings_.titan.
bool Module::RowOn(RowSwitch on) const {
  switch (on) {
    case RowSwitch::Fireworks:
      return settings_.fireworks;
    case RowSwitch::Azuchi:
      return settings_.azuchi;
    case RowSwitch::Titan:
      break;
  }
  return settings_.titan;
}

void Module::UpdateRows() {
  for (size_t i = 0; i < kStageRowCount; ++i) {
    const StageRow& row = kStageRows[i];
    if (!RowOn(row.on)) continue;
    const uint32_t table = LoadHostU32(At(row.tableOffset));
    const uint32_t count = LoadHostU32(At(row.countOffset));
    // A missing table or a row at or past the host's count is skipped and tried again on the next
    // pass.
    if (table == 0 || row.row >= count) continue;
    const uintptr_t cell = HostPointer(table) + static_cast<uintptr_t>(row.row) * sizeof(uint32_t);
    uint32_t current = 0;
    if (!GuardedReadU32(cell, &current)) continue;
    const RowAction action = DecideRow(current, row.graph);
    if (action == RowAction::None) continue;
    if (action == RowAction::Write && !GuardedStoreU32(cell, row.graph)) continue;
    // Per row, logged only when the host table differs from the one last logged for it, so a
    // steady table does not log every pass.
    if (table == lastRowTable_[i]) continue;
    lastRowTable_[i] = table;
    if (action == RowAction::Write) {
      Log("%s row %lu -> graph 0x%lX", row.name, static_cast<unsigned long>(row.row),
          static_cast<unsigned long>(row.graph));
    } else {
      Log("Kept: %s row %lu already plays graph %ld", row.name, static_cast<unsigned long>(row.row),
          static_cast<long>(static_cast<int32_t>(current)));
    }
  }
}

void Module::UpdateTrackTable() {
  const uint32_t table = LoadHostU32(At(kTrackTablePtr));
  // Returns when the host's pointer is already our table, so the copy is made once per table the
  // host loads.
  if (table == 0 || table == HostWord(trackTable_)) return;
  const uint32_t count = LoadHostU32(At(kTrackCount));
  if (count != kHostTracks) {
    if (trackRefusalLogged_) return;
    trackRefusalLogged_ = true;
    Log("Menu: track table has %lu entries (expected %lu), not extended", static_cast<unsigned long>(count),
        static_cast<unsigned long>(kHostTracks));
    return;
  }
  if (!GuardedRead(trackTable_, HostPointer(table), kHostTracks * sizeof(uint32_t))) return;
  for (uint32_t k = 0; k < kOwnTracks; ++k) trackTable_[kHostTracks + k] = kTrackGraphs[k];
  // A reader that sees 143 must also see the 143-entry table.
  GuardedStoreU32(At(kTrackTablePtr), HostWord(trackTable_));
  // Pointer, then fence, then count: a reader that sees the larger count also sees the table that
  // holds those entries.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  GuardedStoreU32(At(kTrackCount), kAllTracks);
  Log("Track table extended: 140 -> graph 0x%lX, 141 -> 0x%lX, 142 -> 0x%lX%s",
      static_cast<unsigned long>(kTrackGraphs[0]), static_cast<unsigned long>(kTrackGraphs[1]),
      static_cast<unsigned long>(kTrackGraphs[2]), lastTrackTable_ != 0 ? kReloadSuffix : "");
  // Remembers the host's table, not ours, so that the next extension after a reload adds the
  // reload suffix.
  lastTrackTable_ = table;
}

void Module::PatchMenu() {
  uint8_t hostOrder[kHostTracks];
  uint32_t hostIds[kHostTracks];
  // Tables we could not read would give the host's menu our stack's bytes to index with.
  uint32_t unreadable = 0;
  if (!GuardedRead(hostOrder, At(kMenuOrder), sizeof hostOrder)) {
    unreadable = kMenuOrder;
  } else if (!GuardedRead(hostIds, At(kTrackTextIds), sizeof hostIds)) {
    unreadable = kTrackTextIds;
  }
  if (unreadable != 0) {
    menuRefused_ = true;
    Log("Menu refused: 0x%lX cannot be read - music list left as is",
        static_cast<unsigned long>(PreferredFromOffset(unreadable)));
    return;
  }
  // Our order and text-id tables are built from the host's tables on every attempt; only the names
  // entry below is kept between attempts.
  const uint32_t position = BuildMenuOrder(hostOrder, menuOrder_);
  BuildTextIds(hostIds, textIds_);

  if (namesEntry_ == 0) {
    void* block = VirtualAlloc(nullptr, kNamesEntrySize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const std::vector<uint8_t> code =
        block != nullptr ? MenuNamesStub(at, reinterpret_cast<uintptr_t>(&MenuTrackNamesAnswer), At(kTextLookup))
                         : std::vector<uint8_t>{};
    if (code.empty()) {
      if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
      menuRefused_ = true;
      Log("Menu refused: no room for the names entry - music list left as is");
      return;
    }
    std::memcpy(block, code.data(), code.size());
    FlushInstructionCache(GetCurrentProcess(), block, code.size());
    namesEntry_ = at;
  }
  std::array<MenuSite, kMenuSiteCount> sites;
  // All sites are built and checked against their expected bytes before any is written, so a
  // refusal leaves the host's code untouched.
  if (!BuildMenuSites(static_cast<uint32_t>(hostBase_), HostWord(textIds_), HostWord(menuOrder_), namesEntry_, sites)) {
    menuRefused_ = true;
    Log("Menu refused: the names entry is out of reach - music list left as is");
    return;
  }
  for (const MenuSite& site : sites) {
    if (BytesAt(At(site.offset), site.expected, site.length)) continue;
    menuRefused_ = true;
    Log("Menu refused: 0x%lX is not the original code (another module ?) - music list left as is",
        static_cast<unsigned long>(PreferredFromOffset(site.offset)));
    return;
  }
  // failed is the index of the first site whose write failed, and the site count when every write
  // succeeded.
  const size_t failed = WriteMenuSites(hostBase_, sites, writer_);
  if (failed < sites.size()) {
    const DWORD error = GetLastError();
    menuRefused_ = true;
    Log("Menu: VirtualProtect 0x%lX failed (%lu)", static_cast<unsigned long>(PreferredFromOffset(sites[failed].offset)),
        static_cast<unsigned long>(error));
    return;
  }
  menuPatched_ = true;
  Log("Menu patched: %lu tracks, console tracks %lu..%lu at list position %u", static_cast<unsigned long>(kAllTracks),
      static_cast<unsigned long>(kHostTracks), static_cast<unsigned long>(kHostTracks + kOwnTracks - 1), position);
}

uint32_t Module::GraphLookup(uint16_t id) const {
  // Ids below our range are read from the host's sound bank, and a null bank gives 0. Our ids
  // answer our records only while the nodes are installed; ids above our range answer 0.
  if (id < kFirstOwnGraph) {
    const uint32_t table = LoadHostU32(At(GameSoundBankPtr));
    if (table == 0) return 0;
    return GuardedLoadU32(HostPointer(table) + static_cast<uintptr_t>(id) * kGraphEntrySize);
  }
  if (id > kLastOwnGraph || !NodesInstalled()) return 0;
  return HostWord(kGraphRecords[id - kFirstOwnGraph]);
}

const void* Module::TrackName(uint32_t language, uint32_t textId, uint32_t extra) {
  // Ids outside our three tracks go to the host's lookup unchanged.
  const int index = OwnTextIndex(textId);
  if (index < 0) return Lookup(language, textId, extra);
  // The encoding is settled on the first request for one of our names, and from then on that
  // request and every later one use it.
  if (encoding_ == TextEncoding::Unknown) FindEncoding(language, extra);
  if (encoding_ == TextEncoding::Utf16) return settings_.names[index];
  return settings_.namesUtf8[index];
}

const void* Module::Lookup(uint32_t language, uint32_t textId, uint32_t extra) const {
  // textLookup_, when set, replaces the host's function at kTextLookup.
  if (textLookup_ != nullptr) return textLookup_(language, textId, extra);
  return HostTextLookup(At(kTextLookup), language, textId, extra);
}

void Module::FindEncoding(uint32_t language, uint32_t extra) {
  const uint32_t firstId = GuardedLoadU32(At(kTrackTextIds));
  const void* text = Lookup(language, firstId, extra);
  uint8_t bytes[kTextBytesShown] = {};
  size_t readable = 0;
  if (text != nullptr) {
    // Reads one byte at a time and stops at the first unreadable byte, so text near the end of a
    // readable region is still sampled.
    while (readable < sizeof bytes &&
           GuardedRead(&bytes[readable], reinterpret_cast<uintptr_t>(text) + readable, 1)) {
      ++readable;
    }
  }
  // Without any text to sample, 8-bit is assumed.
  encoding_ = text != nullptr ? DetectEncoding(bytes, readable) : TextEncoding::EightBit;
  Log("Menu names : game text is %s (language %lu)", encoding_ == TextEncoding::Utf16 ? "UTF-16" : "8-bit",
      static_cast<unsigned long>(language));
  LogText("track 0", firstId, text);
  for (const uint32_t id : kProbeTextIds) LogText("probe", id, Lookup(language, id, extra));
}

void Module::LogText(const char* label, uint32_t textId, const void* text) const {
  if (text == nullptr) {
    Log("Text %s 0x%lX : none", label, static_cast<unsigned long>(textId));
    return;
  }
  uint8_t bytes[kTextBytesShown] = {};
  size_t readable = 0;
  while (readable < sizeof bytes && GuardedRead(&bytes[readable], reinterpret_cast<uintptr_t>(text) + readable, 1)) {
    ++readable;
  }
  unsigned count = 0;
  const std::string shown = TextBytes(bytes, readable, encoding_, &count);
  Log("Text %s 0x%lX : %s(%u bytes)", label, static_cast<unsigned long>(textId), shown.c_str(), count);
}

void Start() {
  const Settings settings = ReadSettings(Extra_Ini());
  // The host base is this process's executable module, which every At() offset is taken from.
  gModule.Reset(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)), settings, JournalSink);
  gPattern.ModuleLog("Startup v%s (Fireworks=%d Azuchi=%d Titan=%d Menu=%d)", kVersion, settings.fireworks,
                     settings.azuchi, settings.titan, settings.menu);
  gPattern.Start(ConsoleMusicMain);
}

uintptr_t Module::InstallDiagDetour(uint32_t siteVa, const uint8_t (&expected)[kDiagSiteLength], uintptr_t hook,
                                    const char* label, uintptr_t* continuation) {
  // siteVa is a preferred-base address, converted to an offset and then to the address in this
  // process.
  const uintptr_t site = At(OffsetFromPreferred(siteVa));
  if (!BytesAt(site, expected, kDiagSiteLength)) {
    Log("Diagnostics: %s 0x%lX already patched, not hooked", label, static_cast<unsigned long>(siteVa));
    return 0;
  }
  void* block = VirtualAlloc(nullptr, kDiagBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  if (block == nullptr) return 0;
  const uintptr_t trampoline = reinterpret_cast<uintptr_t>(block);
  const std::vector<uint8_t> code = BuildDiagTrampoline(trampoline, expected, site + kDiagSiteLength);
  uint8_t jump[kDiagSiteLength];
  // The trampoline replays the kDiagSiteLength displaced bytes and then continues at site +
  // kDiagSiteLength.
  if (code.empty() || !BuildJumpPatch(site, hook, kDiagSiteLength, jump)) {
    VirtualFree(block, 0, MEM_RELEASE);
    return 0;
  }
  std::memcpy(block, code.data(), code.size());
  FlushInstructionCache(GetCurrentProcess(), block, code.size());
  // The hook may run as soon as the site is written: it must find its way on first.
  *continuation = trampoline;
  if (!writer_(site, jump, kDiagSiteLength)) return 0;
  return trampoline;
}

void Module::InstallDiagnostics() {
  // Set first, so diagnostics are tried only once whether or not they succeed.
  diagTried_ = true;
  const uintptr_t play = InstallDiagDetour(kPlayGraphVa, kPlayGraphStock, reinterpret_cast<uintptr_t>(&PlayGraphProbe),
                                           "play graph", &playTrampoline_);
  if (play == 0) return;
  void* entry = VirtualAlloc(nullptr, kDiagBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  if (entry == nullptr) return;
  // The entry stub is given the address of soundTrampoline_ rather than its value, and that field
  // is filled only by the detour installed below.
  const std::vector<uint8_t> code = BuildSoundProbeEntry(
      reinterpret_cast<uintptr_t>(entry), reinterpret_cast<uintptr_t>(&SoundRequestProbe), HostWord(&soundTrampoline_));
  if (code.empty()) return;
  std::memcpy(entry, code.data(), code.size());
  FlushInstructionCache(GetCurrentProcess(), entry, code.size());
  if (InstallDiagDetour(kSoundEntryVa, kSoundEntryStock, reinterpret_cast<uintptr_t>(entry), "sound request",
                        &soundTrampoline_) == 0) {
    return;
  }
  diagOn_ = true;
  Log("Diagnostics: music requests are logged");
}

uint32_t Module::OnPlayGraph(uint32_t graphId) {
  // The graph is recorded only while a music request is being traced by OnSoundRequest.
  if (tracing_.load() != 0) lastGraph_ = graphId;
  const PlayGraph next = playContinue_ != nullptr ? playContinue_ : reinterpret_cast<PlayGraph>(playTrampoline_);
  return next(graphId);
}

uint32_t Module::OnSoundRequest(uint32_t request, uint32_t argument) {
  const SoundRequest next = soundContinue_ != nullptr ? soundContinue_ : reinterpret_cast<SoundRequest>(soundTrampoline_);
  // Only requests whose top four bits equal kMusicRequestNibble are traced; the others pass
  // straight through.
  if ((request >> 28) != kMusicRequestNibble) return next(request, argument);
  // Cleared before the call, so the log shows kNoGraphYet when the request plays no graph.
  lastGraph_ = kNoGraphYet;
  tracing_.fetch_add(1);
  const uint32_t result = next(request, argument);
  tracing_.fetch_sub(1);
  // Logged after the host's call returns, when lastGraph_ holds the graph that the request played,
  // if any.
  LogRequest(request, argument);
  return result;
}

namespace {

// kUnknownValue tells an unreadable byte apart from every byte value from 0 to 255.
uint32_t GuardedByte(uintptr_t address) {
  uint8_t value = 0;
  return GuardedRead(&value, address, 1) ? value : kUnknownValue;
}

}  // namespace

// The setting of a player's value (kUnknownValue when its place cannot be found).
uint32_t Module::PlayerSetting(uint32_t player) const {
  // The music-setting place is found through the host's character order, and an unknown order
  // gives kUnknownValue.
  uint8_t order[kCharacterOrderLength];
  if (places_.characterOrder == 0 || !GuardedRead(order, At(places_.characterOrder), sizeof order)) return kUnknownValue;
  const std::optional<uint32_t> place = MusicSettingPlace(order, static_cast<uint8_t>(player));
  return place ? GuardedByte(At(*place)) : kUnknownValue;
}

void Module::LogRequest(uint32_t request, uint32_t argument) const {
  const uint32_t p1 = GuardedByte(At(kPlayerOneByte));
  const uint32_t p2 = GuardedByte(At(kPlayerTwoByte));
  const uint32_t bgmMode = places_.bgmMode != 0 ? GuardedByte(At(places_.bgmMode)) : kUnknownValue;
  uint32_t stage = kUnknownValue;
  const uint32_t scene = GuardedLoadU32(At(kStageScenePtr));
  // Each pointer in the chain is followed only if nonzero, so the stage stays kUnknownValue when
  // the scene or its object is missing.
  const uint32_t object = scene != 0 ? GuardedLoadU32(HostPointer(scene) + kSceneObject) : 0;
  if (object != 0) stage = GuardedLoadU32(HostPointer(object) + kObjectStage);
  int track = -1;
  // The track byte is read only for kTrackRequest with a nonzero argument, and -1 is logged
  // otherwise.
  if (request == kTrackRequest && argument != 0) {
    track = static_cast<int>(GuardedByte(HostPointer(argument) + kRequestTrackByte));
  }
  Log("Request 0x%08lX stage=%lu bgmMode=%u p1=%u(setting 0x%X) p2=%u(setting 0x%X) track=%d -> graph %ld",
      static_cast<unsigned long>(request), static_cast<unsigned long>(stage), bgmMode, p1, PlayerSetting(p1), p2,
      PlayerSetting(p2), track, static_cast<long>(static_cast<int32_t>(lastGraph_)));
}

}  // namespace vesk::extra::ConsoleMusic

// Exported name for starting the module; it only calls Start.
void ConsoleMusic_Demarrer() { vesk::extra::ConsoleMusic::Start(); }
