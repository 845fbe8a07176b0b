// A fake host process that plays an online match of the stand-in game with VeskRollback
// loaded: the fight records of the fake host, the stand-in's step at the host's step
// address, and a host loop that runs the update callback once an image. The loop plays
// the CPU at the host's patched sites: it follows each site to the plug-in function that
// its stub calls (the stubs hold i686 code) and calls that function, in the order the
// host's step runs them. The pads go through stand-ins of the host's pad functions: the
// netcode (the host's own, or the plug-in's) writes the fighters' pad records, and the
// pad read copies them where the stand-in's step reads its buttons. Each image runs the
// host's input update first (the local pad's buttons into its record), inside the Replay
// Takeover's hook bodies when the takeover is installed.
//
// After the match the process can replay it: the replay manager in its state 2, the
// fight restarted from its first state, and a stand-in of the host's replay reader that
// feeds the pad slots, before each step, what the last step of that frame consumed in
// the match; a restart the takeover asks for is honoured at the next image. The
// takeover's reader, input and fight-loop bodies are entered as its stubs would.
//
// Commands, one reply line each, on standard input:
//   join <slot> <lobby hex>   this member's pad at the slot, the host in the lobby
//   play <images> <ms> [<tick>]
//                             runs the host loop in the background, from that tick of
//                             GetTickCount64 on (default now), an image every ms
//   stop                      ends the loop at its next image
//   wait                      "ok" once the loop ended
//   stats                     "ok <frame> <images> <rollback images> <most steps> <held images>"
//   hash <frame>              "ok <hash>" of the state the last step of that frame left
//   probe <name>              "ok <value>" from the plug-in's test probe
//   act <name>                the plug-in's test action
//   stream <member hex>       the host's spectators' stream: a record (frame, state hash)
//                             written after each step, sent to that member on channel 6
//   received                  "ok <frame>:<hash> ..." of the stream records this member
//                             received, in arrival order
//   diverge <frame>           from that frame on, player 2's body position differs from
//                             the other side's (as a function of the frame, so that a
//                             re-run step leaves the same value)
//   round                     the host's round ends and the next one begins: the host
//                             phase leaves 2 for a few images of the running loop
//   buttons <hex>             these buttons held on the local pad, on top of its script
//   replay                    from now on the images replay the match from its start
//                             (and "hash" answers for the frames replayed since the last
//                             start); the local pad's third word plays a script of its own
//   along <frame>             in the replay, up to that frame the local pad plays what the
//                             match recorded for this member's slot, its script from it on
//   matchhash <frame>         "ok <hash>" as "hash" answered before the replay began
//   sequence <0|1>            a stage sequence of the host runs (1) or not (0)
//   fights <frame> ...        in the replay, the host's FIGHT byte is down for the ten
//                             frames before each of these frames and set from it on
//                             (three rounds beginning); the fight pause and resume stand
//                             in for the host's (no step while paused)
//   script <0|1>              the local pad plays its script under the held buttons (1,
//                             the default) or only the held buttons (0)
//   stage                     the stage gains one object of the rebuild-stage class in
//                             the host's heap, its handle streamed at every step; its two
//                             words follow the random state and the logic mix and count
//                             in the state hash; the zone functions stand in for the host's
//   recreate <0|1>            the zone apply makes the stage object anew elsewhere (1)
//                             or leaves it (0)
//   stageobject               "ok <handle> <object> <zone applies>" (host addresses)
//   now                       "ok <frame> <hash>" of the state standing now
//   pixels <x> <y> ...        presents one image on the host's device and answers
//                             "ok <rrggbb> ..." of its back buffer at those points, as a
//                             Present hook placed before the plug-in's reads it
//   size                      "ok <width> <height>" of the host device's back buffer
//   quit                      ends the loop, then the process
// Arguments: the game folder, the fake steam_api.dll, the shared world's name and this
// member's Steam id (hexadecimal).
#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/code/x86_code.h"
#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_address.h"
#include "tests/rollback/rollback_sites.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_steam_slots.h"
#include "testsupport/fight_host.h"
#include "testsupport/standin_game.h"

namespace {

using vesk::HostAt;
using vesk::test::ReadHostU32;
using vesk::test::StandinGame;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// Host places and sites, from the host's layout.
constexpr uint32_t kUpdateCallback = 0xF79E7C;
constexpr uint32_t kStockUpdate = 0x3F4DB0;
constexpr uint32_t kStepCounter = 0x108B490;
constexpr uint32_t kStepRecords = 0x108B448;
constexpr uint32_t kStepModes = 0x9C1DB0;
constexpr uint32_t kStepCountSite = 0x423420;
constexpr uint32_t kFightStepSite = 0x3F6810;
constexpr uint32_t kPadCopyCall = 0x3F6829;
constexpr uint32_t kFightStepCall = 0x3F6857;
constexpr uint32_t kNetcodeCall = 0x3F7E97;
constexpr uint32_t kPadWrite = 0x43B180;
constexpr uint32_t kPadRead = 0x3F52B0;
constexpr uint32_t kNetcode = 0x52ABC0;
constexpr uint32_t kMemberQuery = 0x5048C0;
constexpr uint32_t kSceneUpdate = 0x597AA0;
constexpr uint32_t kSeedGenerator = 0xFE010;
constexpr uint32_t kPadRecords = 0x2057928;
constexpr uint32_t kPadRecordBytes = 0x2C;
constexpr uint32_t kPlayerSlots = 0x10877B8;
constexpr uint32_t kPlayerSlotBytes = 0x10877C0;
constexpr uint32_t kGameState = 0xF818A0;
constexpr uint32_t kGamePhase = 0xDD94D4;
constexpr uint32_t kFightLive = 0xFCDE54;
constexpr uint32_t kFightPause = 0x313010;
constexpr uint32_t kFightResume = 0x313030;
constexpr uint32_t kPauseByte = 0x10879B1;
// The FIGHT byte is down this many frames before a round's start.
constexpr uint32_t kRoundIntroFrames = 10;
constexpr uint32_t kNetWaitByte = 0xF7A264;  // the host waits while it is set
constexpr uint32_t kSpeeds[] = {0xD2EA10, 0xF9CEC0};
constexpr uint32_t kOneAsFloat = 0x3F800000;
constexpr uint32_t kLobbyPtr = 0x20924BC;
constexpr uint32_t kLobbyObject = 0x21A0000;  // a free place for the lobby object
constexpr uint32_t kMemberCount = 0xF7A2D8;
constexpr uint32_t kMembersPresent = 0xF7A23C;
constexpr uint32_t kMemberTable = 0xF7A278;
constexpr uint32_t kMemberEntryBytes = 24;
constexpr uint32_t kFirstMemberId = 0x100;
// Outside a phase: slower than the game's 16.7 ms. The start agreement counts its lead
// in frames and holds for a fixed time; on a busy machine the packets that confirm it
// take longer than a few game frames.
constexpr uint32_t kHostImageMs = 40;
// Player 2's body position, read by the plug-in's state hash and not by the stand-in.
constexpr uint32_t kPlayerTwoBody = 0xFCBC80;
constexpr float kDivergedX = 1.5f;
// The host's spectators' stream: its object, the fields the stand-ins use, the two call
// sites of the frame and the host's stream functions.
constexpr uint32_t kStream = 0xF8F208;
constexpr uint32_t kStreamSlots = 0x110;
constexpr uint32_t kStreamSlotIndex = 0xCB0;
constexpr uint32_t kStreamPending = 0xCD4;
constexpr uint32_t kStreamWriteCall = 0x30D4E6;
constexpr uint32_t kStreamStepCall = 0x3F4D48;
constexpr uint32_t kStreamWrite = 0x526060;
constexpr uint32_t kStreamStep = 0x5260D0;
constexpr uint32_t kStreamIdle = 0x525D90;
constexpr uint32_t kStreamSend = 0x525230;
constexpr int kStreamChannel = 6;
// The stage-zone functions the plug-in's stream asks: one zone, no zone block.
constexpr uint32_t kCurrentZone = 0x5964C0;
constexpr uint32_t kZoneQuery = 0x313140;
// The stage object: its class table (read, write, finish), its stream methods, the
// host's stream finish, the host pool whose heap holds it, and the zone functions.
constexpr uint32_t kRebuildStageClass = 0xBF1548;
constexpr uint32_t kStageRead = 0x3C0000;
constexpr uint32_t kStageWrite = 0x3C0100;
constexpr uint32_t kStreamFinish = 0x59EBC0;
constexpr uint32_t kZoneSwitch = 0x597AF0;
constexpr uint32_t kZoneApply = 0x597B10;
constexpr uint32_t kHostPool = 0x2066D50;
constexpr uint32_t kPoolClass = 0xC1262C;
constexpr uint32_t kPoolHeaderSize = 0x0C;
constexpr uint32_t kPoolLow = 0x10;
constexpr uint32_t kPoolHigh = 0x18;
constexpr uint32_t kPoolHeaderBytes = 16;
constexpr uint32_t kStageHeap = 0x21B0000;  // free host memory for the pool's heap
constexpr uint32_t kStageHeapBytes = 0x1000;
// Two places for the object and its handle: a recreation takes the other one.
constexpr uint32_t kStageObjects[2] = {kStageHeap + 0x100, kStageHeap + 0x400};
constexpr uint32_t kStageHandles[2] = {0x21A8000, 0x21A8010};
constexpr uint32_t kStageBlockBytes = 0x40;
constexpr uint32_t kBlockSizeBack = 12;  // the block's size word, negative while it lives
constexpr uint32_t kStageLength = 4;     // +4 the bytes it streams, +8 on its words
constexpr uint32_t kStageWords = 8;
constexpr uint32_t kStageStreamBytes = 8;
constexpr uint32_t kStageMixFactor = 2654435761u;
// The streamed-object hook's stub: pushfd; pushad; push ecx; then its call.
constexpr uint32_t kStreamedSite = 0x59EC00;
constexpr size_t kStreamedStubCall = 3;
// The stub of a thiscall row: push ecx, then the call to the plug-in's function.
constexpr size_t kThiscallStubCall = 1;
// The fighters' pad records, by slot.
constexpr uint8_t kFighterPads[2] = {5, 6};
// Offsets inside the plug-in's stubs of the calls to its own functions.
constexpr size_t kPadStubHookCall = 18;
constexpr size_t kFightStubHookCall = 23;
constexpr size_t kGateHeldAddress = 2;
// The Replay Takeover's sites and, inside its stubs, the call of a saved call, the
// reader's cell (mov [cell], ecx) and the after-stubs handed to the host as return
// addresses (push imm32).
constexpr uint32_t kReplayReadSite = 0x3396B0;
constexpr uint32_t kInputUpdateSite = 0x43B7F0;
constexpr uint32_t kFightLoopSite = 0x337A10;
constexpr size_t kSavedCallAt = 18;
constexpr size_t kReaderCellAt = 2;
constexpr size_t kReaderAfterStubAt = 13;
constexpr size_t kInputAfterStubAt = 38;
// The replay: the manager's state while one plays, the kind of fight the host restarts,
// the host's restart request and the local pad's word that the fighter's slot takes.
constexpr uint32_t kReplayPlaying = 2;
constexpr uint32_t kFightKind = 0xD2EBB8;
constexpr uint32_t kRestartableKind = 1;
constexpr uint32_t kRestartWord = 0x10885F8;
constexpr uint32_t kRestartByte = 0x108851C;
constexpr uint32_t kLiveButtons = 8;
// The host's stage sequence table: its first word is non-zero while a sequence runs.
constexpr uint32_t kSequenceTable = 0xF9CB54;

using Plain = void (*)();
using StepCountFn = int32_t (*)();
using NetcodeFn = void (*)(uintptr_t, uintptr_t, uint32_t);

HMODULE g_plugin = nullptr;
vesk::test::FightHost* g_fight = nullptr;
uint32_t g_memberId = kFirstMemberId;
uint32_t g_slot = 0;

// The host's one fight thread: it runs each play the commands hand it, as the host's
// loop runs every image on the same thread (a checkpoint is bound to that thread).
struct Run {
  uint32_t images;
  uint32_t ms;
  ULONGLONG start;
};
std::thread g_loop;
std::mutex g_loopLock;
std::condition_variable g_loopChanged;
Run g_run = {};
bool g_runWaiting = false;
std::atomic<bool> g_playing{false};
std::atomic<bool> g_stopping{false};
std::atomic<bool> g_stopLoop{false};
std::mutex g_statsLock;
std::map<uint32_t, uint32_t> g_hashes;
uint32_t g_images = 0;
uint32_t g_rollbackImages = 0;
int32_t g_mostSteps = 0;
uint32_t g_heldImages = 0;
std::atomic<uint32_t> g_divergeFrame{0};
HMODULE g_steam = nullptr;
std::atomic<uint64_t> g_spectator{0};
std::atomic<uint32_t> g_buttons{0};
std::atomic<bool> g_script{true};
// The replay's round starts, set before it begins.
std::vector<uint32_t> g_fightFrames;
std::atomic<bool> g_replay{false};
// In a replay, the local pad plays what the match recorded for this member's slot up to
// this frame, and its own script from it on (one value an image: a catch-up's several
// steps in an image all get the value of its first).
std::atomic<uint32_t> g_ownFrom{0};
std::map<uint32_t, uint32_t> g_matchHashes;
// Loop thread only: the pads each frame's last step consumed in the match.
std::map<uint32_t, std::pair<uint32_t, uint32_t>> g_consumed;

// The takeover's hook bodies behind its stubs (0: not installed).
struct TakeoverBodies {
  uintptr_t readerCell = 0;
  uintptr_t readerAfter = 0;
  uintptr_t inputBefore = 0;
  uintptr_t inputAfter = 0;
  uintptr_t fightLoopBefore = 0;
} g_takeover;

// The stage object's handle (a host address; 0 while the stage has none), the place it
// stands in, whether the zone apply makes it anew, and how often the zone apply ran.
std::atomic<uint32_t> g_stageHandle{0};
uint32_t g_stagePlace = 0;
std::atomic<bool> g_recreate{false};
std::atomic<uint32_t> g_zoneApplies{0};

// The stand-in's fields at the fight's start, where a replay starts again.
constexpr uint32_t kStandinFields[] = {
    StandinGame::kPlayerBlocks + StandinGame::kPlayerPosition,
    StandinGame::kPlayerBlocks + StandinGame::kPlayerSpeed,
    StandinGame::kPlayerBlocks + StandinGame::kPlayerBlockBytes + StandinGame::kPlayerPosition,
    StandinGame::kPlayerBlocks + StandinGame::kPlayerBlockBytes + StandinGame::kPlayerSpeed,
    StandinGame::kRandomState,
    StandinGame::kLogicMix};
uint32_t g_firstState[std::size(kStandinFields)] = {};

uintptr_t CallTarget(uintptr_t at) { return vesk::DecodeRel32Target(at, reinterpret_cast<const uint8_t*>(at)); }
uintptr_t SiteTarget(uint32_t site) { return CallTarget(HostAt(site)); }

template <typename Fn>
Fn As(uintptr_t address) {
  return reinterpret_cast<Fn>(address);
}

// The host's step loop at the patched sites.
int32_t StepCount() {
  const uintptr_t stub = SiteTarget(kStepCountSite);  // E9 to the stub: push edx; call hook
  return As<StepCountFn>(CallTarget(stub + 1))();
}

bool StepHeld() {
  const uintptr_t gate = SiteTarget(kFightStepSite);
  uint32_t held = 0;
  std::memcpy(&held, reinterpret_cast<const void*>(gate + kGateHeldAddress), sizeof held);
  return *reinterpret_cast<const volatile uint32_t*>(static_cast<uintptr_t>(held)) != 0;
}

uint32_t StageObject() {
  const uint32_t handle = g_stageHandle.load();
  return handle == 0 ? 0 : vesk::test::PeekWord(handle);
}

uint32_t StateHash() {
  uint32_t hash = 2166136261u;
  auto mixValue = [&](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((value >> shift) & 0xFF)) * 16777619u;
  };
  auto mix = [&](uint32_t offset) { mixValue(ReadHostU32(offset)); };
  if (const uint32_t object = StageObject(); object != 0) {
    mixValue(vesk::test::PeekWord(object + kStageWords));
    mixValue(vesk::test::PeekWord(object + kStageWords + 4));
  }
  for (uint32_t player = 0; player < 2; ++player) {
    mix(StandinGame::kPlayerBlocks + player * StandinGame::kPlayerBlockBytes + StandinGame::kPlayerPosition);
    mix(StandinGame::kPlayerBlocks + player * StandinGame::kPlayerBlockBytes + StandinGame::kPlayerSpeed);
  }
  mix(StandinGame::kRandomState);
  mix(StandinGame::kLogicMix);
  return hash;
}

// The function a stream call site reaches: the host's own, or the plug-in's behind its stub.
uintptr_t StreamCallee(uint32_t site, uint32_t hostFunction) {
  const uintptr_t target = SiteTarget(site);
  return target == HostAt(hostFunction) ? target : CallTarget(target + kThiscallStubCall);
}

void WriteStreamRecord() {
  if (g_spectator.load() == 0) return;
  As<uint32_t (*)(uintptr_t)>(StreamCallee(kStreamWriteCall, kStreamWrite))(HostAt(kStream));
}

void StreamFrame() {
  if (g_spectator.load() == 0) return;
  As<uint8_t (*)(uintptr_t)>(StreamCallee(kStreamStepCall, kStreamStep))(HostAt(kStream));
}

void* Networking() {
  const auto accessor = reinterpret_cast<void* (*)()>(GetProcAddress(g_steam, "SteamNetworking"));
  return accessor == nullptr ? nullptr : accessor();
}

template <typename Fn>
Fn Method(void* object, int index) {
  return reinterpret_cast<Fn>((*static_cast<void* const* const*>(object))[index]);
}

// The host's stream functions: the write puts (frame, state hash) in the current slot;
// the host's own per-frame function sends a pending record at once.
uint32_t HostStreamWrite(uintptr_t self) {
  const uint32_t record[2] = {vesk::test::PeekWord(g_fight->Manager() + 0x1C), StateHash()};
  const uintptr_t slot = self + kStreamSlots + 124 * ReadHostU32(kStream + kStreamSlotIndex);
  std::memcpy(reinterpret_cast<void*>(slot), record, sizeof record);
  *vesk::test::Host(kStream + kStreamPending) = 1;
  return static_cast<uint32_t>(slot);
}
void HostStreamSend(uintptr_t self) {
  const uintptr_t slot = self + kStreamSlots + 124 * ReadHostU32(kStream + kStreamSlotIndex);
  using SendFn = bool (*)(void*, uint64_t, const void*, uint32_t, int, int);
  void* networking = Networking();
  if (networking != nullptr)
    Method<SendFn>(networking, fake_steam::slot::kSendP2PPacket)(networking, g_spectator.load(), reinterpret_cast<const void*>(slot), 8, 0,
                                  kStreamChannel);
}
uint8_t HostStreamStep(uintptr_t self) {
  uint8_t* pending = vesk::test::Host(kStream + kStreamPending);
  if (*pending == 0) return 0;
  HostStreamSend(self);
  *pending = 0;
  return 1;
}
uint8_t HostStreamIdle(uintptr_t) { return 1; }
uint32_t CurrentZone() { return 0; }
uint8_t ZoneQuery(uint32_t) { return 0; }

// The stage object's stream methods, as the host's streams run them: the wrapper's first
// word is the stream {class, buffer, limit, cursor}; the cursor counts every byte.
struct StreamView {
  uint32_t classTable;
  uint32_t buffer;
  uint32_t limit;
  uint32_t cursor;
};
StreamView& StreamOf(uintptr_t wrapper) {
  return *reinterpret_cast<StreamView*>(static_cast<uintptr_t>(*reinterpret_cast<const uint32_t*>(wrapper)));
}
uint32_t StreamRoom(const StreamView& stream) {
  return std::min(kStageStreamBytes, stream.limit - std::min(stream.limit, stream.cursor));
}
void StageRead(uintptr_t object, uintptr_t wrapper) {
  StreamView& stream = StreamOf(wrapper);
  std::memcpy(reinterpret_cast<void*>(object + kStageWords),
              reinterpret_cast<const void*>(static_cast<uintptr_t>(stream.buffer + stream.cursor)), StreamRoom(stream));
  stream.cursor += kStageStreamBytes;
}
void StageWrite(uintptr_t object, uintptr_t wrapper) {
  StreamView& stream = StreamOf(wrapper);
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(stream.buffer + stream.cursor)),
              reinterpret_cast<const void*>(object + kStageWords), StreamRoom(stream));
  stream.cursor += kStageStreamBytes;
}
void StreamFinish(uintptr_t, uintptr_t) {}

// The host streams the object's handle: the plug-in's streamed-object hook records it.
void StreamHandle(uint32_t handle) {
  if (*vesk::test::Host(kStreamedSite) != vesk::kOpJump) return;
  As<void (*)(uint32_t)>(CallTarget(SiteTarget(kStreamedSite) + kStreamedStubCall))(handle);
}

// A live block of the pool's heap at the place, its handle pointing at it.
void MakeStageObject(uint32_t place) {
  const uint32_t object = kStageObjects[place];
  const auto classTable = static_cast<uint32_t>(HostAt(kRebuildStageClass));
  WriteHostU32(object - kBlockSizeBack, static_cast<uint32_t>(-static_cast<int32_t>(kStageBlockBytes)));
  WriteHostU32(object, classTable);
  WriteHostU32(object + kStageLength, kStageStreamBytes);
  WriteHostU32(object + kStageWords, 0);
  WriteHostU32(object + kStageWords + 4, 0);
  WriteHostU32(kStageHandles[place], static_cast<uint32_t>(HostAt(object)));
  WriteHostU32(kStageHandles[place] + 4, classTable);
  g_stagePlace = place;
  g_stageHandle.store(static_cast<uint32_t>(HostAt(kStageHandles[place])));
}

// At the end of the stand-in's step: the object's words follow the random state and
// the logic mix, so that the same frame simulated again leaves the same words; the host
// streams it.
void LayStageWords() {
  const uint32_t object = StageObject();
  if (object == 0) return;
  const uint32_t random = ReadHostU32(StandinGame::kRandomState);
  vesk::test::PokeU32(object + kStageWords, random);
  vesk::test::PokeU32(object + kStageWords + 4, ReadHostU32(StandinGame::kLogicMix) * kStageMixFactor + random);
}

void AdvanceStage() {
  if (StageObject() == 0) return;
  LayStageWords();
  StreamHandle(g_stageHandle.load());
}

// The zone functions: one zone; the apply frees the object and makes it anew at the
// other place when asked to, and the host streams the new one.
void ZoneSwitch(uint32_t) {}
void ZoneApply() {
  ++g_zoneApplies;
  if (!g_recreate.load() || g_stageHandle.load() == 0) return;
  const uint32_t old = g_stagePlace;
  WriteHostU32(kStageObjects[old] - kBlockSizeBack, kStageBlockBytes);
  WriteHostU32(kStageHandles[old], 0);
  MakeStageObject(1 - old);
  StreamHandle(g_stageHandle.load());
}

// After the simulation and before the plug-in's fight-step hook takes its fingerprint.
void Diverge() {
  const uint32_t from = g_divergeFrame.load();
  if (from == 0) return;
  const uint32_t frame = vesk::test::PeekWord(g_fight->Manager() + 0x1C);
  const float x = frame >= from ? kDivergedX : 0.0f;
  std::memcpy(vesk::test::Host(kPlayerTwoBody), &x, sizeof x);
}

uint32_t U32At(uintptr_t address) {
  uint32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

void CallBody(uintptr_t body) {
  if (body != 0) As<Plain>(body)();
}

// A saved call's callee in the stub at address.
uintptr_t SavedCallee(uintptr_t stub) { return CallTarget(stub + kSavedCallAt); }

// Before the stand-in takes the fight loop's place: the takeover's bodies, when its
// jumps stand on its sites.
void FindTakeoverBodies() {
  auto stubAt = [](uint32_t site) {
    return *vesk::test::Host(site) == vesk::kOpJump ? SiteTarget(site) : uintptr_t{0};
  };
  const uintptr_t reader = stubAt(kReplayReadSite);
  const uintptr_t input = stubAt(kInputUpdateSite);
  const uintptr_t loop = stubAt(kFightLoopSite);
  if (reader == 0 || input == 0 || loop == 0) return;
  g_takeover.readerCell = U32At(reader + kReaderCellAt);
  g_takeover.readerAfter = SavedCallee(U32At(reader + kReaderAfterStubAt));
  g_takeover.inputBefore = SavedCallee(input);
  g_takeover.inputAfter = SavedCallee(U32At(input + kInputAfterStubAt));
  g_takeover.fightLoopBefore = SavedCallee(loop);
}

uint32_t ManagerFrame() { return vesk::test::PeekWord(g_fight->Manager() + 0x1C); }

uint32_t SlotButtons(uint32_t slot) {
  return ReadHostU32(StandinGame::kPadSlots + StandinGame::kPadSlotBytes * slot + StandinGame::kPadButtons);
}

// The host's replay reader (ECX the reader): the recorded frame's pads into the slots;
// then the takeover's body, with the reader kept as its stub keeps it.
void ReplayRead() {
  const auto it = g_consumed.find(ManagerFrame() + 1);
  const auto pads = it != g_consumed.end() ? it->second : std::pair<uint32_t, uint32_t>{0, 0};
  StandinGame::WritePads(pads.first, pads.second);
  if (g_takeover.readerCell == 0) return;
  *reinterpret_cast<volatile uint32_t*>(g_takeover.readerCell) = g_fight->Reader();
  CallBody(g_takeover.readerAfter);
}

// The replay from its start: the hashes of the frames played before are dropped, so
// that each one "hash" answers was computed since.
void RestartFromTheFirstState() {
  for (size_t i = 0; i < std::size(kStandinFields); ++i) WriteHostU32(kStandinFields[i], g_firstState[i]);
  g_fight->SetFrame(0);
  std::lock_guard<std::mutex> lock(g_statsLock);
  g_hashes.clear();
}

// The host restarts the replay the takeover asked for, and clears its request.
void HonourRestart() {
  if (*vesk::test::Host(kRestartByte) == 0) return;
  RestartFromTheFirstState();
  WriteHostU32(kRestartWord, 0);
  *vesk::test::Host(kRestartByte) = 0;
}

// The FIGHT byte at the step that plays frame (the reader's): down in each round's
// intro, set from its first frame on.
void LayFightByte(uint32_t frame) {
  uint8_t live = 1;
  for (const uint32_t start : g_fightFrames) {
    if (frame < start && frame + kRoundIntroFrames >= start) live = 0;
  }
  *vesk::test::Host(kFightLive) = live;
}

bool FightPaused() { return *vesk::test::Host(kPauseByte) != 0; }

void Step() {
  bool loopCalled = false;
  if (g_replay.load()) {
    // The host's fight paused: its loop runs, its step only once the loop resumed it.
    if (FightPaused()) {
      CallBody(g_takeover.fightLoopBefore);
      if (FightPaused()) return;
      loopCalled = true;
    }
    if (StepHeld()) return;
    ReplayRead();
    LayFightByte(ManagerFrame() + 1);
  } else {
    As<NetcodeFn>(SiteTarget(kNetcodeCall))(0, 0, 0);
    if (*vesk::test::Host(kNetWaitByte) != 0 || StepHeld()) return;
    As<Plain>(CallTarget(SiteTarget(kPadCopyCall) + kPadStubHookCall))();
    As<Plain>(HostAt(kPadRead))();
    g_consumed[ManagerFrame() + 1] = {SlotButtons(0), SlotButtons(1)};
  }
  if (!loopCalled) CallBody(g_takeover.fightLoopBefore);
  const uintptr_t fightStub = SiteTarget(kFightStepCall);
  As<Plain>(CallTarget(fightStub))();
  Diverge();
  As<Plain>(CallTarget(fightStub + kFightStubHookCall))();
  WriteStreamRecord();
  // The online photos of this host do not hold the stage object: a restore leaves its
  // words as the last step made them. In the match the host lays them again from the
  // state the restore left before it hashes; in a replay the plug-in's return is what
  // brings them back.
  if (!g_replay.load()) LayStageWords();
  const uint32_t frame = vesk::test::PeekWord(g_fight->Manager() + 0x1C);
  std::lock_guard<std::mutex> lock(g_statsLock);
  g_hashes[frame] = StateHash();
}

void HostUpdate() {
  const int32_t steps = StepCount();
  for (int32_t i = 0; i < steps; ++i) Step();
  StreamFrame();
  std::lock_guard<std::mutex> lock(g_statsLock);
  ++g_images;
  if (steps > 1) ++g_rollbackImages;
  if (steps == 0) ++g_heldImages;
  if (steps > g_mostSteps) g_mostSteps = steps;
}

// The pad functions: a record's current buttons at +0; the pad read hands the fighters'
// records to the stand-in's pad slots.
void PadWrite(uintptr_t record, uintptr_t, uint32_t current, uint32_t, uint32_t, uint32_t) {
  *reinterpret_cast<uint32_t*>(record) = current;
}
void PadRead() {
  StandinGame::WritePads(ReadHostU32(kPadRecords + kPadRecordBytes * kFighterPads[0]),
                         ReadHostU32(kPadRecords + kPadRecordBytes * kFighterPads[1]));
}
// The host's own netcode before a phase: neither fighter presses anything.
void HostNetcode(uintptr_t, uintptr_t, uint32_t) {
  for (const uint8_t pad : kFighterPads) WriteHostU32(kPadRecords + kPadRecordBytes * pad, 0);
  PadRead();
}
uint32_t MemberQuery() { return g_memberId; }
void SceneUpdate(float) {}
void Nothing() {}
void FightPause() { *vesk::test::Host(kPauseByte) = 1; }
void FightResume() { *vesk::test::Host(kPauseByte) = 0; }

void Plant(uint32_t offset, const void* function) {
  std::vector<uint8_t> code = {0x55, 0x5D, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};  // push rbp; pop rbp; jmp [rip]
  const auto address = reinterpret_cast<uint64_t>(function);
  for (int shift = 0; shift < 64; shift += 8) code.push_back(static_cast<uint8_t>(address >> shift));
  DWORD old = 0;
  VirtualProtect(vesk::test::Host(offset), code.size(), PAGE_EXECUTE_READWRITE, &old);
  WriteHost(offset, code);
  FlushInstructionCache(GetCurrentProcess(), vesk::test::Host(offset), code.size());
}

// Each side's buttons change every few images, from its own script.
uint32_t Script(uint32_t image) { return ((image / 7) * 2654435761u + g_slot * 97u) >> 28; }
// What the user plays in a replay: another script.
uint32_t ReplayScript(uint32_t image) { return ((image / 5) * 2246822519u + 13u) >> 28; }

// The local pad in a replay, for the frame the next step plays.
uint32_t ReplayButtons(uint32_t image) {
  const uint32_t next = ManagerFrame() + 1;
  if (next >= g_ownFrom.load()) return ReplayScript(image);
  const auto it = g_consumed.find(next);
  if (it == g_consumed.end()) return 0;
  return g_slot == 0 ? it->second.first : it->second.second;
}

// The host's input update: the local pad's record.
void InputUpdate(uint32_t image) {
  CallBody(g_takeover.inputBefore);
  WriteHostU32(kPadRecords, (g_script.load() ? Script(image) : 0) | g_buttons.load());
  if (g_replay.load()) WriteHostU32(kPadRecords + kLiveButtons, ReplayButtons(image));
  CallBody(g_takeover.inputAfter);
}

bool PhaseRuns() {
  using ProbeFn = int (*)(const char*, int64_t*);
  const auto probe = reinterpret_cast<ProbeFn>(GetProcAddress(g_plugin, "VeskRB_TestProbe"));
  int64_t active = 0;
  return probe != nullptr && probe("phaseActive", &active) != 0 && active != 0;
}

// Outside a phase the images keep to the clock, one every kHostImageMs, so that the
// start agreement has its lead in time; both peers' loops can start on one tick of the
// clock that every process shares. A loop that the machine held back goes on from where
// it is rather than running its late images at once, which would pass frames faster than
// its service thread reads the agreement. A phase runs faster, an image every ms, to keep
// the test short; there the frame advantage rule keeps the peers in step.
void Play(uint32_t images, uint32_t ms, ULONGLONG start) {
  ULONGLONG due = start;
  for (uint32_t i = 0; i < images && !g_stopping.load() && !g_stopLoop.load(); ++i) {
    const bool phase = PhaseRuns();
    const ULONGLONG now = GetTickCount64();
    if (!phase && due > now) Sleep(static_cast<DWORD>(due - now));
    InputUpdate(i);
    if (g_replay.load()) HonourRestart();
    As<Plain>(static_cast<uintptr_t>(ReadHostU32(kUpdateCallback)))();
    if (phase) Sleep(ms);
    due = std::max(due, GetTickCount64()) + (phase ? 0 : kHostImageMs);
  }
}

void HostLoop() {
  std::unique_lock<std::mutex> lock(g_loopLock);
  for (;;) {
    g_loopChanged.wait(lock, [] { return g_runWaiting || g_stopping.load(); });
    if (!g_runWaiting) return;
    g_runWaiting = false;
    const Run run = g_run;
    lock.unlock();
    Play(run.images, run.ms, run.start);
    lock.lock();
    g_playing.store(false);
    g_loopChanged.notify_all();
  }
}

void WaitForTheLoop() {
  std::unique_lock<std::mutex> lock(g_loopLock);
  g_loopChanged.wait(lock, [] { return !g_playing.load(); });
}

// The host's device behind GameRendererPtr, and another module's Present hook placed on
// its class before the plug-in loads: it keeps the back buffer it is handed.
constexpr size_t kPresentSlot = 17;
constexpr D3DCOLOR kClearColour = D3DCOLOR_XRGB(0, 0, 64);
vesk::test::HostDevice* g_device = nullptr;
vesk::test::BackBuffer g_back;
HRESULT STDMETHODCALLTYPE CapturePresent(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
vesk::DeviceSlotHooks g_captureHook(kPresentSlot, reinterpret_cast<uintptr_t>(&CapturePresent));

HRESULT STDMETHODCALLTYPE CapturePresent(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                         HWND window, const RGNDATA* dirty) {
  vesk::test::ReadBackBuffer(device, &g_back);
  using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
  return reinterpret_cast<PresentFn>(g_captureHook.Previous(device))(device, source, destination, window, dirty);
}

bool MakeHostDevice() {
  static vesk::test::HostDevice device;
  if (!device.Create()) return false;
  if (g_captureHook.Hook(device.Device()) != vesk::DeviceSlotHooks::Outcome::Placed) return false;
  device.Publish();
  g_device = &device;
  return true;
}

std::string Reply(bool ok, const std::string& text = "") { return ok ? "ok" + text : "error"; }

std::string Join(std::istringstream& in) {
  uint64_t lobby = 0;
  if (!(in >> g_slot >> std::hex >> lobby) || g_slot > 1) return Reply(false);
  g_memberId = kFirstMemberId + g_slot;
  // The plug-in checked the host's own step bytes at its start-up; the stand-in takes
  // their place now.
  FindTakeoverBodies();
  StandinGame::Plant();
  for (size_t i = 0; i < std::size(kStandinFields); ++i) g_firstState[i] = ReadHostU32(kStandinFields[i]);
  uint8_t pads[4] = {255, 255, 255, 255};
  pads[g_slot] = 0;
  WriteHost(kPlayerSlots, {pads[0], pads[1], pads[2], pads[3]});
  std::vector<uint8_t> id(8);
  for (int i = 0; i < 8; ++i) id[i] = static_cast<uint8_t>(lobby >> (8 * i));
  WriteHost(kLobbyObject + 0xB0, id);
  WriteHostU32(kLobbyPtr, static_cast<uint32_t>(HostAt(kLobbyObject)));
  WriteHostU32(kGameState, 3);
  return Reply(true);
}

std::string PlayCommand(std::istringstream& in) {
  uint32_t images = 0;
  uint32_t ms = 0;
  if (!(in >> images >> ms) || g_playing.load()) return Reply(false);
  ULONGLONG start = 0;
  if (!(in >> start)) start = GetTickCount64();
  std::lock_guard<std::mutex> lock(g_loopLock);
  g_stopLoop.store(false);
  g_playing.store(true);
  g_run = {images, ms, start};
  g_runWaiting = true;
  g_loopChanged.notify_all();
  return Reply(true);
}

std::string Stop(std::istringstream&) {
  g_stopLoop.store(true);
  return Reply(true);
}

std::string Wait(std::istringstream&) {
  WaitForTheLoop();
  return Reply(true);
}

// Images the host phase stays away from 2 between two rounds.
constexpr uint32_t kRoundBreakImages = 3;
constexpr DWORD kRoundBreakDeadline = 60000;

uint32_t Images() {
  std::lock_guard<std::mutex> lock(g_statsLock);
  return g_images;
}

std::string Round(std::istringstream&) {
  WriteHostU32(kGamePhase, 0);
  const uint32_t from = Images();
  const bool passed = vesk::test::WaitUntil([&] { return Images() >= from + kRoundBreakImages; }, kRoundBreakDeadline);
  WriteHostU32(kGamePhase, 2);
  return Reply(passed);
}

std::string Stats(std::istringstream&) {
  std::lock_guard<std::mutex> lock(g_statsLock);
  const uint32_t frame = vesk::test::PeekWord(g_fight->Manager() + 0x1C);
  return Reply(true, " " + std::to_string(frame) + " " + std::to_string(g_images) + " " +
                         std::to_string(g_rollbackImages) + " " + std::to_string(g_mostSteps) + " " +
                         std::to_string(g_heldImages));
}

std::string HashIn(std::istringstream& in, const std::map<uint32_t, uint32_t>& hashes) {
  uint32_t frame = 0;
  if (!(in >> frame)) return Reply(false);
  std::lock_guard<std::mutex> lock(g_statsLock);
  const auto it = hashes.find(frame);
  return Reply(it != hashes.end(), it == hashes.end() ? "" : " " + std::to_string(it->second));
}

std::string Hash(std::istringstream& in) { return HashIn(in, g_hashes); }
std::string MatchHash(std::istringstream& in) { return HashIn(in, g_matchHashes); }

std::string Buttons(std::istringstream& in) {
  uint32_t buttons = 0;
  if (!(in >> std::hex >> buttons)) return Reply(false);
  g_buttons.store(buttons);
  return Reply(true);
}

std::string Sequence(std::istringstream& in) {
  uint32_t running = 0;
  if (!(in >> running) || running > 1) return Reply(false);
  WriteHostU32(kSequenceTable, running);
  return Reply(true);
}

std::string Fights(std::istringstream& in) {
  if (g_playing.load() || g_replay.load()) return Reply(false);
  g_fightFrames.clear();
  uint32_t frame = 0;
  while (in >> frame) g_fightFrames.push_back(frame);
  return Reply(!g_fightFrames.empty());
}

std::string ScriptCommand(std::istringstream& in) {
  uint32_t on = 0;
  if (!(in >> on) || on > 1) return Reply(false);
  g_script.store(on != 0);
  return Reply(true);
}

std::string Along(std::istringstream& in) {
  uint32_t frame = 0;
  if (!(in >> frame)) return Reply(false);
  g_ownFrom.store(frame);
  return Reply(true);
}

std::string ReplayCommand(std::istringstream&) {
  if (g_playing.load() || g_replay.load()) return Reply(false);
  {
    std::lock_guard<std::mutex> lock(g_statsLock);
    g_matchHashes = g_hashes;
  }
  g_fight->SetManagerState(kReplayPlaying);
  WriteHostU32(kFightKind, kRestartableKind);
  RestartFromTheFirstState();
  g_replay.store(true);
  return Reply(true);
}

std::string Probe(std::istringstream& in) {
  using ProbeFn = int (*)(const char*, int64_t*);
  const auto probe = reinterpret_cast<ProbeFn>(GetProcAddress(g_plugin, "VeskRB_TestProbe"));
  std::string name;
  int64_t value = 0;
  if (!(in >> name) || probe == nullptr || !probe(name.c_str(), &value)) return Reply(false);
  return Reply(true, " " + std::to_string(value));
}

std::string Act(std::istringstream& in) {
  using ActFn = int (*)(const char*);
  const auto act = reinterpret_cast<ActFn>(GetProcAddress(g_plugin, "VeskRB_TestAct"));
  std::string name;
  return Reply((in >> name) && act != nullptr && act(name.c_str()) != 0);
}

std::string DivergeCommand(std::istringstream& in) {
  uint32_t frame = 0;
  if (!(in >> frame) || frame == 0) return Reply(false);
  g_divergeFrame.store(frame);
  return Reply(true);
}

std::string StreamCommand(std::istringstream& in) {
  uint64_t member = 0;
  if (!(in >> std::hex >> member) || member == 0) return Reply(false);
  // The zone function's stock bytes were checked at the plug-in's start-up; the stand-in
  // takes their place now.
  Plant(kCurrentZone, reinterpret_cast<const void*>(&CurrentZone));
  WriteHostU32(kStream, 1);  // the role word of a member that streams
  WriteHostU32(kStream + kStreamSlotIndex, 0);
  g_spectator.store(member);
  return Reply(true);
}

std::string StageCommand(std::istringstream&) {
  if (g_playing.load() || g_stageHandle.load() != 0) return Reply(false);
  Plant(kStageRead, reinterpret_cast<const void*>(&StageRead));
  Plant(kStageWrite, reinterpret_cast<const void*>(&StageWrite));
  Plant(kStreamFinish, reinterpret_cast<const void*>(&StreamFinish));
  // The zone functions' stock bytes were checked at the plug-in's start-up.
  Plant(kCurrentZone, reinterpret_cast<const void*>(&CurrentZone));
  Plant(kZoneSwitch, reinterpret_cast<const void*>(&ZoneSwitch));
  Plant(kZoneApply, reinterpret_cast<const void*>(&ZoneApply));
  WriteHostU32(kRebuildStageClass, static_cast<uint32_t>(HostAt(kStageRead)));
  WriteHostU32(kRebuildStageClass + 4, static_cast<uint32_t>(HostAt(kStageWrite)));
  WriteHostU32(kRebuildStageClass + 8, 0);
  WriteHostU32(kHostPool, static_cast<uint32_t>(HostAt(kPoolClass)));
  WriteHostU32(kHostPool + kPoolHeaderSize, kPoolHeaderBytes);
  WriteHostU32(kHostPool + kPoolLow, static_cast<uint32_t>(HostAt(kStageHeap)));
  WriteHostU32(kHostPool + kPoolHigh, static_cast<uint32_t>(HostAt(kStageHeap + kStageHeapBytes)));
  MakeStageObject(0);
  StandinGame::SetStageStep(&AdvanceStage);
  return Reply(true);
}

std::string Recreate(std::istringstream& in) {
  uint32_t recreate = 0;
  if (!(in >> recreate) || recreate > 1) return Reply(false);
  g_recreate.store(recreate != 0);
  return Reply(true);
}

std::string StageObjectCommand(std::istringstream&) {
  return Reply(true, " " + std::to_string(g_stageHandle.load()) + " " + std::to_string(StageObject()) + " " +
                         std::to_string(g_zoneApplies.load()));
}

std::string Now(std::istringstream&) {
  if (g_playing.load()) return Reply(false);
  return Reply(true, " " + std::to_string(ManagerFrame()) + " " + std::to_string(StateHash()));
}

std::string Received(std::istringstream&) {
  using AvailableFn = bool (*)(void*, uint32_t*, int);
  using ReadFn = bool (*)(void*, void*, uint32_t, uint32_t*, uint64_t*, int);
  void* networking = Networking();
  if (networking == nullptr) return Reply(false);
  static std::string received;
  uint32_t size = 0;
  while (Method<AvailableFn>(networking, fake_steam::slot::kIsP2PPacketAvailable)(networking, &size, kStreamChannel)) {
    uint32_t record[2] = {};
    uint64_t from = 0;
    if (!Method<ReadFn>(networking, fake_steam::slot::kReadP2PPacket)(networking, record, sizeof record, &size, &from, kStreamChannel)) break;
    received += " " + std::to_string(record[0]) + ":" + std::to_string(record[1]);
  }
  return Reply(true, received);
}

struct Command {
  const char* name;
  std::string (*run)(std::istringstream& in);
};

std::string Pixels(std::istringstream& in) {
  g_back.pixels.clear();
  IDirect3DDevice9* device = g_device->Device();
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0);
  if (FAILED(device->Present(nullptr, nullptr, nullptr, nullptr)) || g_back.pixels.empty()) return "error";
  std::string reply = "ok";
  for (int x = 0, y = 0; in >> x >> y;) {
    if (x < 0 || y < 0 || static_cast<UINT>(x) >= g_back.width || static_cast<UINT>(y) >= g_back.height) return "error";
    char text[8];
    std::snprintf(text, sizeof text, "%06x", g_back.pixels[static_cast<size_t>(y) * g_back.width + x] & 0xFFFFFF);
    reply += " " + std::string(text);
  }
  return reply;
}

std::string Size(std::istringstream&) {
  IDirect3DSurface9* back = nullptr;
  if (FAILED(g_device->Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || back == nullptr)
    return "error";
  D3DSURFACE_DESC description{};
  const HRESULT described = back->GetDesc(&description);
  back->Release();
  if (FAILED(described)) return "error";
  return "ok " + std::to_string(description.Width) + " " + std::to_string(description.Height);
}

constexpr Command kCommands[] = {{"join", Join},   {"play", PlayCommand}, {"wait", Wait}, {"stats", Stats},
                                 {"hash", Hash},   {"probe", Probe},      {"act", Act},
                                 {"diverge", DivergeCommand}, {"stream", StreamCommand}, {"received", Received},
                                 {"round", Round}, {"stop", Stop},
                                 {"buttons", Buttons}, {"replay", ReplayCommand}, {"matchhash", MatchHash}, {"size", Size},
                                 {"sequence", Sequence}, {"along", Along}, {"fights", Fights},
                                 {"script", ScriptCommand},
                                 {"stage", StageCommand}, {"recreate", Recreate},
                                 {"stageobject", StageObjectCommand}, {"now", Now},
                                 {"pixels", Pixels}};

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  for (const Command& command : kCommands)
    if (name == command.name) return command.run(in);
  return "error unknown";
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The fight as the plug-in expects it before it loads: an online match in host phase 2,
// two members, one step an image, the host's functions standing in.
void PrepareFight() {
  g_fight->SetManagerState(1);
  g_fight->SetFrame(0);
  WriteHostU32(StandinGame::kRandomState, 0x1234567);
  Plant(kPadWrite, reinterpret_cast<const void*>(&PadWrite));
  Plant(kPadRead, reinterpret_cast<const void*>(&PadRead));
  Plant(kNetcode, reinterpret_cast<const void*>(&HostNetcode));
  Plant(kMemberQuery, reinterpret_cast<const void*>(&MemberQuery));
  Plant(kSceneUpdate, reinterpret_cast<const void*>(&SceneUpdate));
  Plant(kFightPause, reinterpret_cast<const void*>(&FightPause));
  Plant(kFightResume, reinterpret_cast<const void*>(&FightResume));
  Plant(kSeedGenerator, reinterpret_cast<const void*>(&Nothing));
  Plant(kStockUpdate, reinterpret_cast<const void*>(&HostUpdate));
  Plant(kStreamWrite, reinterpret_cast<const void*>(&HostStreamWrite));
  Plant(kStreamStep, reinterpret_cast<const void*>(&HostStreamStep));
  Plant(kStreamIdle, reinterpret_cast<const void*>(&HostStreamIdle));
  Plant(kZoneQuery, reinterpret_cast<const void*>(&ZoneQuery));
  Plant(kStreamSend, reinterpret_cast<const void*>(&HostStreamSend));
  WriteHostU32(kUpdateCallback, static_cast<uint32_t>(HostAt(kStockUpdate)));
  WriteHostU32(kStepCounter, 5);  // record 3: mode 2, which runs one step
  WriteHostU32(kStepRecords + 48, 2);
  WriteHostU32(kStepModes + 24, 1);
  WriteHost(kPlayerSlotBytes, {kFighterPads[0], kFighterPads[1]});
  WriteHostU32(kGamePhase, 2);
  WriteHost(kFightLive, {1});
  for (const uint32_t speed : kSpeeds) WriteHostU32(speed, kOneAsFloat);
  WriteHostU32(kMembersPresent, 1);
  WriteHostU32(kMemberCount, 2);
  for (uint32_t i = 0; i < 2; ++i) WriteHostU32(kMemberTable + i * kMemberEntryBytes, kFirstMemberId + i);
}

bool PrepareHost(const char* steamDll, const char* world, uint64_t self) {
  vesk::test::WriteStockIdentity();
  vesk::rollback::WriteCoreSites();
  // The takeover's reader and input update with their stock bytes (the fight loop's are
  // among the core sites).
  WriteHost(kReplayReadSite, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x2C});
  WriteHost(kInputUpdateSite, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C});
  PrepareFight();
  if (!MakeHostDevice()) return false;
  g_steam = LoadLibraryA(steamDll);
  using UseSharedFn = bool (*)(const char*, uint64_t);
  const auto useShared = reinterpret_cast<UseSharedFn>(GetProcAddress(g_steam, "FakeSteam_UseShared"));
  return useShared != nullptr && useShared(world, self);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  vesk::test::FightHost fight;
  g_fight = &fight;
  if (!PrepareHost(argv[2], argv[3], std::strtoull(argv[4], nullptr, 16))) {
    Say("error steam");
    return 3;
  }
  g_plugin = vesk::test::LoadPlugin(std::filesystem::path(argv[1]) / "scripts" / "VeskRollback.asi");
  if (g_plugin == nullptr) {
    Say("error plugin");
    return 4;
  }
  g_loop = std::thread(HostLoop);
  Say("ready");
  for (std::string line; std::getline(std::cin, line) && line != "quit";) Say(Run(line));
  {
    std::lock_guard<std::mutex> lock(g_loopLock);
    g_stopping.store(true);
    g_loopChanged.notify_all();
  }
  g_loop.join();
  Say("bye");
  return 0;
}
