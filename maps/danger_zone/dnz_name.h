// The DNZ-Name part of Tarn-Maps: the stage select names stage 43 "THE DANGER ZONE".
// One 6-byte jump over the host's name function leads to a stub in a page of its own;
// every other stage id goes on to the host's function.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "maps/frame/part_helpers.h"
#include "maps/frame/patch_record.h"

namespace TarnMaps::DangerZone {

inline constexpr char kDnzNameLog[] = "Tarn-DNZ-Name.log";
extern const wchar_t kDangerZoneName[];  // L"THE DANGER ZONE"

inline constexpr size_t kNamePageBytes = 4096;

// A page holding the name stub at its start for the host at hostBase, made execute-read
// and flushed; null (and nothing kept) on a failure.
void* PrepareNamePage(uintptr_t hostBase);

// The jump over the name function's stock prologue, as one 16-byte record.
using NameRecord = PatchRecord<kSmallRecordWidth>;
bool BuildNameRecord(uintptr_t hostBase, uintptr_t stubAt, NameRecord* record);

// Prologue check, page, record, transaction: true when the name hook is in place. A
// failed transaction logs whether the rollback was complete.
bool ApplyDnzName(uintptr_t hostBase, const PartLog& log);

// ---- the part thread

void StartDnzName();
DWORD WINAPI DnzNameMain(LPVOID);

// Everything the part thread does once the game folder is known; true when applied.
bool RunDnzName(const std::string& gameFolder);

}  // namespace TarnMaps::DangerZone
