// The host places that several VeskTools modules reach, as offsets from the host's
// image base: one definition each, with the routine's convention beside it, so that two
// modules can never disagree on either. A place only one module reaches stays in it.
#pragma once

#include <cstdint>

// ---- scenes and stages

constexpr uint32_t GameCurrentStage = 0x5964E0;   // cdecl () -> the current stage id
constexpr uint32_t GameStageScenePtr = 0x2072580;  // u32: the stage scene, or 0
constexpr uint32_t GameSceneKind = 0xFCE5CC;       // u32
constexpr uint32_t GamePhase = 0xDD94D4;           // u32
constexpr uint32_t GameMenuState = 0xF8A7AC;       // u32: the menu the host shows
constexpr uint32_t GameMode = 0x1087A4C;           // u32, 4 while an online match runs
constexpr uint32_t GameStagePicture = 0x724EE0;    // cdecl (stage id) -> picture id
constexpr uint32_t GameStageName = 0x7250F0;       // cdecl (stage id) -> wide text or null

// ---- online and training words

// Either non-zero: the match counts as online.
constexpr uint32_t GameTrainingWordA = 0xF8F208;
constexpr uint32_t GameTrainingWordB = 0xF8189C;
constexpr uint32_t GameLobbyFlags = 0xF82884;
constexpr uint32_t GameOnlineFlags = 0xF82284;
constexpr uint32_t GameSessionWordA = 0xF827C8;
constexpr uint32_t GameSessionByteA = 0xF827BD;
// 4 bytes: player 1 choice, player 1 chosen flag, player 2 choice, player 2 chosen flag.
constexpr uint32_t GameMatchEndChoices = 0xF7A218;
constexpr uint32_t GameLobbyPtr = 0x20924BC;    // u32: the lobby object
constexpr uint32_t GameMemberList = 0xC8B90;    // cdecl () -> the lobby's member list

// ---- input

// Five pad records of 0x2C bytes; the first u32 of each holds its buttons (Start 0x100).
constexpr uint32_t GamePadWords = 0x2057928;
// 8 bytes that stop the host's own menu input while they are 01.
constexpr uint32_t GameInputHoldBytes = 0xF8A840;
constexpr uint32_t GameInputUpdate = 0x43B7F0;  // cdecl (): the per-frame input update
// The joystick open routine and the three read routines it picks between.
constexpr uint32_t GameJoyOpen = 0x838CF0;
constexpr uint32_t GameJoyReadGeneric = 0x838BD0;
constexpr uint32_t GameJoyReadSony = 0x838AB0;
constexpr uint32_t GameJoyReadXbox = 0x8387F0;

// ---- menus, texts and sounds

constexpr uint32_t GameMenuAddEntry = 0x7D80A0;  // this-call (list; four stack arguments)
constexpr uint32_t GameMenuAddLine = 0x7D6790;   // this-call (object; i, value)
constexpr uint32_t GameTextLookup = 0x745BA0;    // cdecl (group, text, text group) -> text
constexpr uint32_t GameSoundEntry = 0x557C40;    // cdecl (sound id, 0)
// The option sheets: kPlanches rows of kTaillePlanche bytes.
constexpr uint32_t GameSheetTable = 0xEC34A8;
constexpr int kPlanches = 48;
constexpr uint32_t kTaillePlanche = 48;

// ---- pictures

constexpr uint32_t GameFaceTexture = 0x7CF680;  // cdecl (picture id) -> its resource record, or null
constexpr uint32_t GameImageRecord = 0x7D5B90;
constexpr uint32_t GameImageTexinfo = 0x7D5B20;
// The picture groups: a u32 count, and beside it a pointer to 40-byte rows.
constexpr uint32_t GameImageTable = 0x20825D4;
constexpr uint32_t GameImageRows = 0x20825D8;
