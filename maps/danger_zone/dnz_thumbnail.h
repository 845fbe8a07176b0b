// The DNZ-Thumbnail part of Tarn-Maps: the host's stage-thumbnail sheet (resource 21150)
// is read from the pack's file, which holds the same pictures, palette, counts and sizes
// plus Danger Zone's thumbnail. Only the entry's name and link change; its type and
// fourth word stay.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "maps/frame/patch_record.h"

namespace TarnMaps::DangerZone {

inline constexpr char kDnzThumbnailLog[] = "Tarn-DNZ-Thumbnail.log";

// Two host words that name the menu bank's resources 15631 and 15632.
inline constexpr uint32_t GameMenuResourceIds = 0xC0A878;
// The fourth words of resources 15631 and 15632, naming 21149 and 21150 back.
inline constexpr uint32_t kMenuEntryWords[2] = {0x529DFFFF, 0x529EFFFF};
inline constexpr uint32_t kThumbnailPairSize = 65200;  // resource 21149's size

// The pack's thumbnail file: exactly the host sheet's size and its recorded digest.
bool VerifyDnzThumbnail(const std::string& gameFolder);

// Every host value the record relies on: the menu bank, the two id words, resources
// 21149 and 21150 stock and their menu entries naming them.
bool ThumbnailPreconditionsHold(uintptr_t hostBase);

using ThumbnailRecord = PatchRecord<kSmallRecordWidth>;

// Preconditions, then entry 21150 pointed at the pack's file; a failed write is undone
// at once. True when the entry was redirected.
bool ApplyDnzThumbnail(uintptr_t hostBase);

// ---- the part thread

void StartDnzThumbnail();
DWORD WINAPI DnzThumbnailMain(LPVOID);

// Everything the part thread does once the game folder is known; true when applied.
bool RunDnzThumbnail(const std::string& gameFolder);

}  // namespace TarnMaps::DangerZone
