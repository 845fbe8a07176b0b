// What the costume starters record before the worker starts: the host image's base and
// the game folder, which every path of the module is formed from. Written once on the
// loader's thread, before any thread of the module runs, then only read.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::extra {

// The host base and the game folder (the host executable's path cut after its last
// backslash). False, with nothing recorded, when the host's path cannot be had, was
// cut, or has no backslash.
bool RecordCostumeStartup();

uintptr_t CostumeStartupBase();
// Ends with a backslash.
const char* CostumeGameFolder();
// The game folder followed by relative.
std::string GameFolderPath(const char* relative);

// [StatefulCostumes] EnableStatefulCostumes = 1, as the worker read it.
bool StatefulCostumesEnabled();
void SetStatefulCostumesEnabled(bool on);

// The outside module's function that the host's DLC check pass ends with (0: the host's
// own store ends it).
uintptr_t AutoLinkTarget();
void SetAutoLinkTarget(uintptr_t target);

#ifdef VESK_TEST_SEAMS
// After RecordCostumeStartup: another game folder (with its final backslash).
void UseGameFolderForTests(const char* folder);
#endif

}  // namespace vesk::extra
