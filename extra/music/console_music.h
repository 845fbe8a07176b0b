// ConsoleMusic: console music for the four console stages and three more menu tracks.
//
// The worker replaces the host's graph lookup so that five graphs of our own (7851 to
// 7855) can be served, clones three music nodes from the Danger Zone node, gives the
// console stages' silent rows those graphs and, when asked, extends the music menu from
// 140 to 143 tracks named from the settings. A reload of the host's sound script makes
// new tables; the worker notices and installs again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "extra/frame/frame.h"
#include "extra/kit/host_places.h"
#include "extra/music/music_rules.h"

VESK_EXTRA_EXPORT void ConsoleMusic_Demarrer();

namespace vesk::extra::ConsoleMusic {

// The jump target placed on the host's graph lookup: cdecl, one u16 argument.
uint32_t ConsoleGraphLookup(uint16_t id);
// What the menu-names entry hands on for the three own text ids (cdecl, same arguments
// as GameTextLookup); any other id is answered by GameTextLookup.
const void* MenuTrackNamesAnswer(uint32_t language, uint32_t textId, uint32_t extra);
// The diagnostic hooks (cdecl): the play-graph one in place of the host function, the
// sound request one behind its entry, which hands it the music requests only.
uint32_t PlayGraphProbe(uint32_t graphId);
uint32_t SoundRequestProbe(uint32_t request, uint32_t argument);

// What the request line shows for a value whose host pointer leads nowhere, or whose
// host place is not recorded.
inline constexpr uint32_t kUnknownValue = 255;
// The host places of the BGM mode (u8) and of the 40-byte character order that finds a
// player's music setting, not recorded for the supported build (0): until each is, the
// request line shows kUnknownValue for the BGM mode, or for both players' settings.
inline constexpr uint32_t GameBgmMode = 0;
inline constexpr uint32_t GameCharacterOrder = 0;
struct RequestPlaces {
  uint32_t bgmMode = GameBgmMode;
  uint32_t characterOrder = GameCharacterOrder;
};
inline constexpr uint32_t kPlayerOneByte = GamePlayerBlock + 4;
inline constexpr uint32_t kPlayerTwoByte = GamePlayerBlock + kPlayerBlockSize + 4;
inline constexpr uint32_t kStageScenePtr = 0x2072580;  // GameStageScenePtr
inline constexpr uint32_t kSceneObject = 0xC;
inline constexpr uint32_t kObjectStage = 0x8;

struct Settings {
  bool logRequests = false;
  bool fireworks = true;
  bool azuchi = true;
  bool titan = true;
  bool menu = true;
  wchar_t names[kOwnTracks][kNameCapacity] = {};
  char namesUtf8[kOwnTracks][kNameCapacity] = {};
};

inline constexpr const wchar_t* kDefaultNames[kOwnTracks] = {L"Tropical Beat", L"Look Ahead",
                                                             L"Against the mega disastrous blow -Velo mix-"};

// Reads [ConsoleMusic] and [ConsoleMusicNames] from the settings file; an empty name
// takes its default.
Settings ReadSettings(const char* iniPath);
// A name as read (empty: the default), with its UTF-8 form.
void SetName(Settings& settings, size_t track, const wchar_t* read);

inline constexpr unsigned kWaitingLinePass = 600;
inline constexpr unsigned long kSettledSleepMs = 500;
inline constexpr unsigned long kPassSleepMs = 100;

// The module's process-wide state and one pass of its worker.
class Module {
 public:
  using Sink = void (*)(const char* line);
  using TextLookup = const void* (*)(uint32_t language, uint32_t textId, uint32_t extra);

  // Starts afresh on a host (tests start each case afresh).
  void Reset(uintptr_t hostBase, const Settings& settings, Sink sink);
  void SetSiteWriter(SiteWriter writer) { writer_ = writer; }
  // How the node table's words are stored (tests play a store that fails).
  using WordStore = bool (*)(uintptr_t address, uint32_t value);
  void SetNodeStore(WordStore store) { nodeStore_ = store; }
  void SetTextLookup(TextLookup lookup) { textLookup_ = lookup; }
  // Where the request line reads the BGM mode and the character order (tests give
  // places of their own; Reset puts the recorded ones back).
  void SetRequestPlaces(const RequestPlaces& places) { places_ = places; }

  // Steps 1 to 5 of one pass (passes counted from 0), without the sleep.
  void Pass(unsigned pass);
  unsigned long SleepAfterPass() const { return detourInstalled_ && NodesInstalled() ? kSettledSleepMs : kPassSleepMs; }

  bool DetourInstalled() const { return detourInstalled_; }
  bool DetourRefused() const { return detourRefused_; }
  bool NodesInstalled() const { return nodesInstalled_.load(std::memory_order_relaxed); }
  bool MenuPatched() const { return menuPatched_; }
  bool MenuRefused() const { return menuRefused_; }
  uintptr_t HostBase() const { return hostBase_; }
  TextEncoding Encoding() const { return encoding_; }

  uint32_t GraphLookup(uint16_t id) const;
  const void* TrackName(uint32_t language, uint32_t textId, uint32_t extra);

  using PlayGraph = uint32_t (*)(uint32_t graphId);
  using SoundRequest = uint32_t (*)(uint32_t request, uint32_t argument);
  // Hooks the 6 bytes at a site (an address at the host's preferred base) when they are
  // `expected`: the trampoline's address goes into *continuation before the site jumps
  // to hook. Returns the trampoline, or 0.
  uintptr_t InstallDiagDetour(uint32_t siteVa, const uint8_t (&expected)[kDiagSiteLength], uintptr_t hook,
                              const char* label, uintptr_t* continuation);
  uint32_t OnPlayGraph(uint32_t graphId);
  uint32_t OnSoundRequest(uint32_t request, uint32_t argument);
  bool DiagnosticsOn() const { return diagOn_; }
  // Tests continue in these in place of the trampolines.
  void SetDiagContinuations(PlayGraph play, SoundRequest sound) {
    playContinue_ = play;
    soundContinue_ = sound;
  }

  const uint8_t* OwnNode(size_t i) const { return nodes_[i]; }
  const uint32_t* OwnTrackTable() const { return trackTable_; }
  const uint32_t* OwnTextIds() const { return textIds_; }
  const uint8_t* OwnMenuOrder() const { return menuOrder_; }
  uintptr_t NamesEntry() const { return namesEntry_; }

 private:
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  uintptr_t At(uint32_t offset) const { return hostBase_ + offset; }
  void TryDetour();
  void UpdateNodes();
  bool InstallNodes(uint32_t table, const uint8_t (&source)[kNodeSize]);
  void ClearNodeEntries(uint32_t table, uint32_t written);
  void UpdateRows();
  void UpdateTrackTable();
  void PatchMenu();
  bool RowOn(RowSwitch on) const;
  void FindEncoding(uint32_t language, uint32_t extra);
  void InstallDiagnostics();
  void LogRequest(uint32_t request, uint32_t argument) const;
  uint32_t PlayerSetting(uint32_t player) const;
  void LogText(const char* label, uint32_t textId, const void* text) const;
  const void* Lookup(uint32_t language, uint32_t textId, uint32_t extra) const;

  uintptr_t hostBase_ = 0;
  Settings settings_{};
  Sink sink_ = nullptr;
  SiteWriter writer_ = nullptr;
  WordStore nodeStore_ = nullptr;
  TextLookup textLookup_ = nullptr;
  RequestPlaces places_{};

  bool detourInstalled_ = false;
  bool detourRefused_ = false;
  bool menuPatched_ = false;
  bool menuRefused_ = false;
  std::atomic<bool> nodesInstalled_{false};
  uint32_t lastNodeTable_ = 0;
  uint32_t lastTrackTable_ = 0;
  uint32_t lastRowTable_[kStageRowCount] = {};
  bool nodeRefusalLogged_ = false;
  bool trackRefusalLogged_ = false;
  TextEncoding encoding_ = TextEncoding::Unknown;
  uintptr_t namesEntry_ = 0;

  bool diagTried_ = false;
  bool diagOn_ = false;
  std::atomic<int32_t> tracing_{0};
  uint32_t lastGraph_ = 0;
  uintptr_t playTrampoline_ = 0;
  uintptr_t soundTrampoline_ = 0;  // the cell the sound entry jumps through
  PlayGraph playContinue_ = nullptr;
  SoundRequest soundContinue_ = nullptr;

  alignas(16) uint8_t nodes_[kOwnNodeCount][kNodeSize] = {};
  uint32_t trackTable_[kAllTracks] = {};
  uint32_t textIds_[kAllTracks] = {};
  uint8_t menuOrder_[kAllTracks] = {};
};

Module& TheModule();
// The starter's work: settings, the start-up line, the worker.
void Start();

}  // namespace vesk::extra::ConsoleMusic
