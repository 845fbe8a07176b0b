// Readers of the host's move data: where a move's record, frame entry, script and
// property list lie, and how many frames a move script runs before its marked point.
// Every read is a checked read of our own process, so an address that is not mapped in
// an unexpected host build gives the reader's "unknown" answer instead of a fault. The
// answers are 32-bit host addresses; every loop is bounded, as the readers run inside
// the game's frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra::VozoroZudozivu {

// Move tables: one 156-byte block per fighter slot from GameMoveBlocks; the shared
// script tables stand where the block of slot 4 would be.
inline constexpr uint32_t GameMoveBlocks = 0x2053B28;
inline constexpr uint32_t kMoveBlockSize = 156;
inline constexpr uint32_t kFrameTableField = 0x00;       // 16-byte frame entries
inline constexpr uint32_t kScriptPointerField = 0x04;    // u32 script address per entry
inline constexpr uint32_t kScriptKeyField = 0x10;        // u32 keys, 0 = direct indexing
inline constexpr uint32_t kRecordGroupField = 0x34;      // u32 offset per record group
inline constexpr uint32_t GameSharedScriptPointers = 0x2053D9C;
inline constexpr uint32_t GameSharedScriptKeys = 0x2053DA8;
inline constexpr uint32_t GameMovePointers = 0x20539B0;  // per slot: -> -> move data base
inline constexpr uint32_t GameCommonMoveBase = 0x2053868;  // -> -> shared move data base
inline constexpr uint32_t GameCommonMoveRecords = 0x2053DD4;
inline constexpr uint32_t GameScriptOpcodeTable = 0xD03460;

inline constexpr uint32_t kMovesPerGroup = 8000;
inline constexpr uint32_t kLastMoveId = 47999;
inline constexpr uint32_t kSharedGroup = 3;
inline constexpr uint32_t kMoveRecordSize = 12;
inline constexpr uint32_t kRecordKind = 2;        // u8
inline constexpr uint32_t kRecordProperties = 4;  // u32 offset from the move data base
inline constexpr uint32_t kRecordScript = 8;      // u16 script id
inline constexpr uint32_t kFrameEntrySize = 16;
inline constexpr uint32_t kSecondFrameGroupShift = 7663;
inline constexpr uint32_t kSharedScriptIds = 8192;
inline constexpr uint32_t kScriptIdMask = 0x1FFF;
inline constexpr uint32_t kDirectScriptIds = 1023;
inline constexpr int kScriptKeys = 8192;
inline constexpr int kOpcodeEntries = 400;
inline constexpr int kPropertyEntries = 256;
inline constexpr uint32_t kPropertyEntrySize = 8;
inline constexpr int kScriptInstructions = 2000;
inline constexpr uint32_t kLowestReadable = 0x10000;
inline constexpr uint32_t kEndKey = 0xFFFFFFFF;
inline constexpr uint32_t kPunishPropertyA = 125;
inline constexpr uint32_t kPunishPropertyB = 336;

// Script opcodes the walker knows.
inline constexpr uint16_t kOpFrameMark = 0x00;
inline constexpr uint16_t kOpAbsoluteFrame = 0x01;
inline constexpr uint16_t kOpDivider = 0x08;
inline constexpr uint16_t kOpMarkedPoint = 0x21;
inline constexpr uint16_t kOpEnd = 0xFFFF;
inline constexpr uint16_t kOpTableEnd = 0xFFFE;

// True when address is at least 0x10000 and all size bytes could be read.
bool ReadHostChecked(uintptr_t address, void* buffer, size_t size);

// The host address of the 12-byte record of a move; 0 when unknown.
uint32_t MoveRecordAt(uint32_t slot, uint32_t id);
// The sum of the two u16 of the move's frame entry; 0 when unknown.
uint32_t MoveFrameSum(uint32_t slot, uint32_t id);
// The host address of a script; 0 when unknown.
uint32_t MoveScriptAt(uint32_t slot, uint32_t scriptId);
// The argument-word count of an opcode: 0 when not in the table, -1 when unreadable.
int32_t ScriptOpcodeLength(uint16_t opcode);
// The next instruction's address; 0 at the end of the script or when unreadable.
uint32_t ScriptNextInstruction(uint32_t address);
// Frames of the script up to its first marked point (opcode 0x21); -1 when unknown.
int32_t ScriptFrameCount(uint32_t script);
// The host address of a move's own script (its record's script id); 0 when unknown.
uint32_t MoveScript(uint32_t slot, uint32_t id);
// The frame count of a move's own script; -1 when unknown.
int32_t MoveScriptFrames(uint32_t slot, uint32_t id);
bool MoveHasProperty(uint32_t slot, uint32_t id, uint32_t key);
// The value paired with key in the move's property list; false when the record, the
// list or the key is missing.
bool MovePropertyValue(uint32_t slot, uint32_t id, uint32_t key, uint32_t* value);
// Properties 125 and 336 both: what the judging asks of an observed move.
bool MoveHasPropertyPair(uint32_t slot, uint32_t id);

}  // namespace vesk::extra::VozoroZudozivu
