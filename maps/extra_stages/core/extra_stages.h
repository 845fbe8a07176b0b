// The extra-stage part of Tarn-Maps: its module globals, its one thread, its log, and
// the three functions the plug-in exports to the other plug-ins.
//
// The part thread loads the stage-pack tables, checks the host build, waits for the
// Danger Zone and Crimson parts' changes and hands over to the installer; after that
// every piece of the part runs on the host's own threads.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "maps/frame/host_tables.h"

#define TARN_MAPS_EXPORT extern "C" __declspec(dllexport)

// 0 while the part thread has not finished, 1 when the console stages were installed,
// 2 when the part refused or the install failed.
TARN_MAPS_EXPORT int32_t ExtraStagesState();
// 1 when the installer state is 1 and the host stage id (at most 73) received a
// console stage; else 0.
TARN_MAPS_EXPORT int32_t ExtraStagesHostReady(uint32_t hostStageId);
// 1 while a console-stage host is alive in the host game.
TARN_MAPS_EXPORT int32_t VeskES_NoPredict();

namespace TarnMaps::ExtraStages {

enum class InstallerState : int32_t { Starting = 0, Installed = 1, Refused = 2 };

inline constexpr uint32_t kHostStageIds = 74;  // host stage ids 0..73
inline constexpr char kLogName[] = "Tarn-ExtraStages.log";
// At start the log moves to ".old" when it is larger than this, or logging is off.
inline constexpr uint64_t kLogRotateAbove = 0x40000;

// Host sites the part waits for: the Danger Zone name and availability jumps (at
// GameStageMenuSiteB and GameStageMenuSiteA), the Crimson stage-load jump, and the
// stage-select count that Crimson raises to 27.
inline constexpr uint32_t GameStageLoadSite = TarnMaps::GameStageLoadHook;
using TarnMaps::GameStageCount;
inline constexpr uint8_t kJumpOpcode = 0xE9;
inline constexpr uint8_t kCrimsonStageCount = 27;
inline constexpr uint32_t kDependencyChecks = 480;
inline constexpr DWORD kDependencyStepMs = 250;
inline constexpr DWORD kInstallDelayMs = 1000;

// ---- module globals (written by the part thread before it sets the state)

uintptr_t HostBase();
void SetHostBase(uintptr_t hostBase);
const std::string& EsGameFolder();
const std::string& EsLogPath();
bool LogSwitch();
bool TilesSwitch();
bool ReleaseSwitch();
// One byte per host stage id, 1 when that id received a console stage; the installer
// sets them while it queues the stages and clears them all when its transaction fails.
std::span<uint8_t, kHostStageIds> HostReadyBytes();
InstallerState State();

// The console-stage hosts alive in the host: raised by the host initialisers, lowered
// atomically by the teardown (never below 0: a clamp writes one line). The peak is the
// most ever alive at once.
void LiveHostAdded();
void LiveHostRemoved();
int32_t LiveHostCount();
int32_t LiveHostPeak();

// ---- rules

// What ExtraStagesHostReady answers for a state, an id and the ready bytes.
int32_t HostReadyAnswer(int32_t state, uint32_t hostStageId, std::span<const uint8_t, kHostStageIds> ready);

// An existing log is moved to ".old" at start when logging is off or it is too large.
bool LogNeedsRotation(bool exists, uint64_t size, bool logOn);

// Every dependency site holds its jump and, with the tiles switch on, the stage-select
// count is 27. Reads are guarded; an unreadable site counts as not applied.
bool DependenciesApplied(uintptr_t hostBase, bool tiles);

// ---- the part's log

// One line "%8lu %s\n" (milliseconds since the unit was loaded, then the text with its
// hexadecimal runs masked), appended to the part's log while the log switch is on.
void EsLog(const char* text);

// ---- the part thread

// The install step of the part thread; true when the queue was applied.
using InstallStep = bool (*)();

// Starter called by the plug-in's entry point: the part thread, detached.
void StartExtraStages();
DWORD WINAPI ExtraStagesMain(LPVOID);

// The game folder, the log path (with the move-in of older logs) and the settings path.
void PreparePaths(const std::string& gameFolder);

// Everything the part thread does once the game folder is known; returns the final
// state, which is also the exported one.
InstallerState RunExtraStages(const std::string& gameFolder, InstallStep install);

}  // namespace TarnMaps::ExtraStages
