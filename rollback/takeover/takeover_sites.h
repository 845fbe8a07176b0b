// Host places of the Replay Takeover (offsets from the host's image base) and the
// shapes of the host records it reads and writes. The frame loop's places
// (GameRecorderPtr, GameMode, GamePlayerBlocks, GameRoundByte, GameSceneUpdate, the
// pause byte) are shared through host_view.h.
#pragma once

#include <cstdint>

#include "rollback/loop/state/host_view.h"
#include "rollback/net/desync/desync.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/stream/stream.h"

namespace vesk::rollback {

// The three hooked host functions and their stock first bytes.
inline constexpr uint32_t GameReplayReadStep = 0x3396B0;  // thiscall on the replay reader
inline constexpr uint8_t kReadStepBytes[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x2C};  // push ebp; mov ebp, esp; sub esp, 2C
inline constexpr uint32_t GameInputUpdate = 0x43B7F0;
inline constexpr uint8_t kInputUpdateBytes[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C};  // push ebp; mov ebp, esp; sub esp, 6C
inline constexpr uint8_t kFightLoopBytes[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};  // push ebp; mov ebp, esp; push -1
// Another module's jump over GameInputUpdate keeps its sixth byte (the 6C of sub esp)
// or fills it with a NOP.
inline constexpr uint8_t kForeignInputSixth[] = {0x6C, 0x90};

// The entry of a host method table that the take-control prompt calls, and its stock value.
inline constexpr uint32_t GameTakeoverPromptSlot = 0x99D0F0;
inline constexpr uint32_t kStockPromptEntry = 0x250AF0;
// The host's text lookup, cdecl (group, text id, extra) -> wide text.
inline constexpr uint32_t GameTextLookup = 0x745BA0;
inline constexpr uint8_t kTextLookupBytes[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};  // push ebp; mov ebp, esp; push -1

// GameReplayManager +8 state while a replay plays; GameReplayReader +0x2C its frame.
inline constexpr uint32_t kReplayPlayingState = 2;
inline constexpr uint32_t kReaderFrame = 0x2C;
// The replay file's header behind the manager's first word.
inline constexpr char kReplayMagic[4] = {'I', 'B', 'P', 'R'};
inline constexpr uint32_t kHeaderCharacter[2] = {78, 110};

// Host words that keep the takeover asleep while either is nonzero: the first is the
// spectators' stream object's role word (at +0).
inline constexpr uint32_t kAsleepWordA = kGameSpectatorStream + kStreamRoleWord;
inline constexpr uint32_t kAsleepWordB = 0xF8189C;
// The kind of fight: a replay fight the host can restart while it is 1 or 3.
inline constexpr uint32_t kFightKindWord = 0xD2EBB8;
inline constexpr uint32_t kRestartableKinds[] = {1, 3};
// GameReplayRestart: the word and the byte set to 1 ask the host to restart the replay;
// the host clears the byte once it did.
inline constexpr uint32_t kReplayRestartWord = 0x10885F8;
inline constexpr uint32_t kReplayRestartByte = 0x108851C;
// The fight's pause and resume, no arguments.
inline constexpr uint32_t GameFightPause = 0x313010;
inline constexpr uint32_t GameFightResume = 0x313030;

inline constexpr uint32_t kPadRecordBytes = 44;
inline constexpr uint32_t kPadRecords = 5;
inline constexpr uint32_t kPlayerPads = 4;
inline constexpr uint32_t kButtonWords = 3;
inline constexpr uint32_t kActivityWords = 5;
inline constexpr uint32_t kStickAxisX = 12;
inline constexpr uint32_t kStickAxisY = 16;
// GameSlotBlock (the frame loop's places): the four input slots the fighters read.
inline constexpr uint32_t kInputSlots = 4;
inline constexpr uint8_t kHighestPad = 3;
// The seats' button configurations, 16 bytes each, and the four fighter configurations
// (GamePlayerConfigs: the controlled fighter's and its tag partner's at +16 x fighter).
// Where the fighters' ones stand was never recorded for this build: 0 reads and writes
// nothing, and MyButtonConfig changes nothing until the offset is recorded here.
inline constexpr uint32_t kSeatConfigs = 0xF9CBA0;
inline constexpr uint32_t GamePlayerConfigs = 0;
inline constexpr uint32_t kConfigBytes = 16;

// The host's menu cue of the fighters' faces, cdecl.
inline constexpr uint32_t GameMenuCue = 0x7D59A0;        // (cue, 0, 0)
inline constexpr uint32_t GameMenuCueActive = 0x7D5A00;  // (cue): low byte
inline constexpr uint32_t GameMenuCueStop = 0x7D5A70;    // (cue)
inline constexpr uint32_t kFaceCue = 468;

// Two host words set while a catch-up runs (0 and 1) and put back after.
inline constexpr uint32_t kCatchUpWordA = 0xF0D178;
inline constexpr uint32_t kCatchUpWordB = 0xF0D170;
inline constexpr uint32_t kCatchUpValueA = 0;
inline constexpr uint32_t kCatchUpValueB = 1;

// The host record cleared at a take unless its first word is 7.
inline constexpr uint32_t kTakeRecord = 0xFC7168;
inline constexpr uint32_t kTakeRecordKept = 7;

// The fighters' lives (i16 at +0x2C of each GamePlayerBlock), the desync check's life words.
inline constexpr uint32_t kFighterLives[2] = {kGameP1LifeWord, kGameP2LifeWord};

}  // namespace vesk::rollback
