// The content cards: the user's stage pack (card 3) with the stage modules shipped
// beside the installer, and the console costume and particle packs (cards 4 and 5).
//
// Every file is extracted to a ".kvp-tmp" file beside its target and verified first;
// only when all files of a card are verified is the card's previous install undone and
// the new files committed. A commit that fails part-way is rolled back through the new
// log, so the files that were in the game folder before are as they were. After a
// failure the worker runs DeleteAllTemps (then FreePackFiles).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ReasonCapacity = 260;            // narrow detail of a failure
constexpr uint64_t FreeSpaceMargin = 268435456;   // 256 MiB beyond the costume files
constexpr size_t StagePackPathMax = 200;

// 1 when a manifest path may be installed: 1..200 printable ASCII characters under
// "maps/" or "Tarn-StageSlots/", no reserved character, no empty, "." or ".." element,
// no element ending in a space or "." or naming a device, no program or settings ending.
int IsStagePackPathAllowed(const char* path);

// Installs the stage pack at zipPath on the content card, then the stage modules of
// ModulesFolder into the same log. Null on success with the files and modules counts,
// else the error text with the detail in reason (ReasonCapacity bytes, may stay empty).
const wchar_t* InstallStagePack(const wchar_t* zipPath, int* files, int* modules, char* reason);

// Installs the costumes (card 4) or particles (card 5) zip; cardName names the card in
// the status line and heads the install log. Null on success, else the error text.
const wchar_t* InstallCostumes(int card, const wchar_t* zipPath, const wchar_t* cardName, int* files, char* reason);

// Copies ModulesFolder + sub (ending with "\" or empty) recursively into the game folder
// through CommitFile into the open log; obsolete module files are deleted from the
// modules folder instead. 1 on success (also when the folder does not exist), else 0.
int CopyStageModules(const wchar_t* sub, int* count);

// Counts the module files that differ from the game folder (a settings file only when
// the game has none) and, with copy set, installs them into the open log. 1 or 0.
int CompareStageModules(const wchar_t* sub, int copy, int* count);
