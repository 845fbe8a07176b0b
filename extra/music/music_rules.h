// ConsoleMusic's host layout and its decisions, kept apart from the worker that acts on
// them: the node table's verdict, the cloned nodes, the stage rows, the menu order, the
// menu's code sites, the menu-text encoding and the names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "extra/kit/host_places.h"

namespace vesk::extra::ConsoleMusic {

// Host offsets from its image base.
inline constexpr uint32_t kGraphLookup = 0x55F8F0;      // GameMusicGraphLookup (u16 id, cdecl)
inline constexpr uint32_t kStageRowsPtr = 0x2071334;    // GameStageMusicRows
inline constexpr uint32_t kStageRowsCount = 0x20712E4;
inline constexpr uint32_t kArrivalRowsPtr = 0x2071338;  // GameStageArrivalRows
inline constexpr uint32_t kArrivalRowsCount = 0x20712E8;
inline constexpr uint32_t kTrackTablePtr = 0x2071340;   // GameMusicTrackTable
inline constexpr uint32_t kTrackCount = 0x20712F0;
inline constexpr uint32_t kMenuOrder = 0x973CE8;        // GameMusicMenuOrder, 140 bytes
inline constexpr uint32_t kTrackTextIds = 0x973A90;     // GameMusicTrackTextIds, 140 u32
inline constexpr uint32_t kTextLookup = 0x745BA0;       // GameTextLookup (language, text id, extra)

// The graph lookup as the supported build has it (22 bytes; bytes 5..8 hold the
// address of GameSoundBankPtr).
inline constexpr size_t kLookupSignatureLength = 22;
inline constexpr size_t kLookupBankAddressAt = 5;
std::array<uint8_t, kLookupSignatureLength> LookupSignature(uint32_t hostBase);

// Graph ids: the host's stop below 7851; the module serves five of its own.
inline constexpr uint32_t kFirstOwnGraph = 0x1EAB;  // 7851
inline constexpr uint32_t kLastOwnGraph = 0x1EAF;   // 7855
inline constexpr size_t kOwnGraphCount = kLastOwnGraph - kFirstOwnGraph + 1;
inline constexpr size_t kGraphRecordSize = 12;
extern const uint8_t kGraphRecords[kOwnGraphCount][kGraphRecordSize];
inline constexpr uint32_t kGraphEntrySize = 8;

// The music node table: 8-byte entries {node pointer, value word}.
inline constexpr uint32_t kNodeEntrySize = 8;
inline constexpr uint32_t kHostNodeCount = 14001;
inline constexpr uint32_t kFirstOwnNode = 14001;
inline constexpr size_t kOwnNodeCount = 3;
inline constexpr uint32_t kExtendedNodeCount = kHostNodeCount + kOwnNodeCount;
inline constexpr uint32_t kSourceNode = 6;  // the Danger Zone music node
inline constexpr size_t kNodeSize = 64;

// Fields of a host music node.
inline constexpr size_t kNodeHead = 0x00;    // u32, 0 in the source
inline constexpr size_t kNodeVolume = 0x08;  // f32
inline constexpr size_t kNodeWord14 = 0x14;  // u32, 0 in the source
inline constexpr size_t kNodeId = 0x1A;      // u16
inline constexpr size_t kNodeGroup = 0x1C;   // u16 sound group
inline constexpr size_t kNodeCue = 0x1E;     // u16
inline constexpr size_t kNodeByte20 = 0x20;  // u8, 15 in the source
inline constexpr size_t kNodeByte21 = 0x21;  // u8, set per clone
inline constexpr uint16_t kSourceGroup = 222;
inline constexpr uint16_t kSourceCue = 84;
inline constexpr uint8_t kSourceByte20 = 15;
inline constexpr uint16_t kCloneCues[kOwnNodeCount] = {91, 79, 77};
inline constexpr uint8_t kCloneByte21[kOwnNodeCount] = {0, 1, 0};

// What the worker reads of the node table before it decides.
struct NodeTableView {
  uint32_t count = 0;
  uint32_t entry14001 = 0;  // pointer word of entry 14001 (only looked at with 14004 entries)
  // Per own slot: readable and holding a zero pointer, and its 8 bytes writable.
  bool slotFree[kOwnNodeCount] = {};
  bool sourceReadable = false;  // entry 6 points somewhere and its 64 bytes were read
  uint8_t source[kNodeSize] = {};
};

enum class NodeVerdict : uint8_t {
  AlreadyInstalled,  // 14004 entries and entry 14001 is the own first node
  CountRefused,
  SlotRefused,
  SourceRefused,
  Clone,
};

struct NodeDecision {
  NodeVerdict verdict;
  uint32_t detail = 0;  // the count, or the slot id, or the source node id
};

NodeDecision DecideNodes(const NodeTableView& view, uint32_t ownFirstNode);

// The source node's signature: +0x00 and +0x14 zero, group 222, cue 84, byte +0x20 15.
bool IsDangerZoneNode(const uint8_t (&node)[kNodeSize]);

// Own node i: the source with volume 1.0, its id, its cue and its byte +0x21.
void CloneNode(const uint8_t (&source)[kNodeSize], size_t i, uint8_t (&out)[kNodeSize]);

// The stage rows the module assigns.
enum class RowSwitch : uint8_t { Fireworks, Azuchi, Titan };
struct StageRow {
  const char* name;
  uint32_t tableOffset;
  uint32_t countOffset;
  uint32_t row;  // the host's stage id
  uint32_t graph;
  RowSwitch on;
};
inline constexpr size_t kStageRowCount = 6;
extern const StageRow kStageRows[kStageRowCount];
inline constexpr uint32_t kNoMusic = 0xFFFFFFFF;

enum class RowAction : uint8_t { None, Write, Keep };
RowAction DecideRow(uint32_t current, uint32_t graph);

// The music menu.
inline constexpr uint32_t kHostTracks = 140;
inline constexpr uint32_t kOwnTracks = 3;
inline constexpr uint32_t kAllTracks = kHostTracks + kOwnTracks;
inline constexpr uint8_t kInsertBefore = 0x69;  // track 105
inline constexpr uint32_t kOwnTextId = 0x7FFF0000;
inline constexpr uint32_t kTrackGraphs[kOwnTracks] = {0x1EAB, 0x1EAC, 0x1EAF};

// The host's order with tracks 140..142 before the first track 105 (or at the end);
// returns the insertion position.
uint32_t BuildMenuOrder(const uint8_t (&host)[kHostTracks], uint8_t (&out)[kAllTracks]);
void BuildTextIds(const uint32_t (&host)[kHostTracks], uint32_t (&out)[kAllTracks]);
// Index 0..2 of an own text id, or -1.
int OwnTextIndex(uint32_t textId);

inline constexpr size_t kMenuSiteCount = 10;
inline constexpr size_t kMaxSiteLength = 7;
struct MenuSite {
  uint32_t offset;
  size_t length;
  uint8_t expected[kMaxSiteLength];
  uint8_t written[kMaxSiteLength];
};

// The ten sites in the order they are compared and written; false when a call cannot
// reach namesEntry.
bool BuildMenuSites(uint32_t hostBase, uint32_t ownTextIds, uint32_t ownOrder, uintptr_t namesEntry,
                    std::array<MenuSite, kMenuSiteCount>& out);

// Writes each site with `write`; on a failure gives the written ones back their expected
// bytes, newest first. Returns the index of the failed site, or kMenuSiteCount.
using SiteWriter = bool (*)(uintptr_t address, const void* bytes, size_t n);
size_t WriteMenuSites(uintptr_t hostBase, std::span<const MenuSite> sites, SiteWriter write);

// The game's menu text: UTF-16 when its first byte is not 0 and its second is.
enum class TextEncoding : uint8_t { Unknown, EightBit, Utf16 };
TextEncoding DetectEncoding(const uint8_t* text, size_t readable);
// The first bytes of a text as "%02X " each, at most 48, up to its terminator (a 0 byte;
// in UTF-16 two 0 bytes at an even position); the count of bytes shown.
std::string TextBytes(const uint8_t* text, size_t readable, TextEncoding encoding, unsigned* count);
inline constexpr size_t kTextBytesShown = 48;

// The names: 160 wide characters, and their UTF-8 form in 160 bytes.
inline constexpr size_t kNameCapacity = 160;
// Converts name to UTF-8, cut at a whole character so that it fits out with its
// terminator.
void NameToUtf8(const wchar_t* name, char (&out)[kNameCapacity]);

// The menu-names entry: calls for the three own text ids go to `answer` (cdecl, same
// stack), every other one to `textLookup` with the caller's stack untouched.
inline constexpr size_t kNamesStubLength = 24;
std::vector<uint8_t> MenuNamesStub(uintptr_t at, uintptr_t answer, uintptr_t textLookup);

// Diagnostics: the host's play-graph function and sound request entry, hooked over
// their 6-byte prologues.
inline constexpr uint32_t kPlayGraphVa = 0x957650;   // GamePlayGraph
inline constexpr uint32_t kSoundEntryVa = PreferredFromOffset(GameSoundEntry);
inline constexpr size_t kDiagSiteLength = 6;
inline constexpr uint8_t kPlayGraphStock[kDiagSiteLength] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x3C};
inline constexpr uint8_t kSoundEntryStock[kDiagSiteLength] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C};
inline constexpr size_t kDiagBlockSize = 32;
inline constexpr uint32_t kMusicRequestNibble = 6;  // the top four bits of a music request
inline constexpr uint32_t kTrackRequest = 0x60000043;
inline constexpr size_t kRequestTrackByte = 0x32;
inline constexpr uint32_t kNoGraphYet = 0xFFFFFFFE;

// The players' music settings the request line shows: a player's value (its u8 at
// GamePlayerBlock + 4) stands at position i of the host's 40-byte character order; its
// setting is the u8 at GameCharacterMusicSettings + i for i below kMusicSettingsSplit,
// at GameCharacterMusicSettingsRest + i from there.
inline constexpr size_t kCharacterOrderLength = 40;
inline constexpr uint32_t kMusicSettingsSplit = 38;
inline constexpr uint32_t GameCharacterMusicSettings = 0xF74196;
inline constexpr uint32_t GameCharacterMusicSettingsRest = 0xF7879D;
// The host offset of the setting of the value's first position in the order; none when
// the order does not hold the value.
std::optional<uint32_t> MusicSettingPlace(std::span<const uint8_t, kCharacterOrderLength> order, uint8_t value);

// The displaced prologue, then a jump back behind it.
std::vector<uint8_t> BuildDiagTrampoline(uintptr_t at, const uint8_t (&displaced)[kDiagSiteLength],
                                         uintptr_t continuation);
// The sound request hook's entry: music requests go to `handler` (cdecl, same stack),
// every other one to the address `trampolineCell` holds, untouched.
std::vector<uint8_t> BuildSoundProbeEntry(uintptr_t at, uintptr_t handler, uint32_t trampolineCell);

}  // namespace vesk::extra::ConsoleMusic
