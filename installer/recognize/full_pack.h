// Full packs: one zip that holds the suite's zips, unpacked into the work folder and
// put on their cards one by one.
#pragma once

#include <cstddef>

constexpr int FullPackMaxZips = 16;
// A full pack inside a full pack is expanded; one nested deeper is not.
constexpr int FullPackMaxDepth = 2;

// The card placement of the main window: card index 0..5, -1 not recognised, -2 ignored.
using PutZipOnCardFunction = int (*)(const wchar_t* path, int targetCard);

// Unpacks the full pack at path into workFolder + "zips\" (workFolder ends with "\")
// and hands every inner zip written to put with no target card. Returns how many found
// a card, 0 when the pack held zips but none could be written (or it is nested too
// deep), -1 when the zip is not a full pack. Uses (and closes) the open zip.
int ExpandFullPack(const wchar_t* path, const wchar_t* workFolder, PutZipOnCardFunction put);

// The file name an inner zip entry may be written under: its last path element, which
// must end in ".zip" and must not be able to leave the folder or name a device (no "\",
// "/", ":", "..", control characters, reserved characters, device names, trailing dot
// or space). 1 with the name in out, else 0.
int FullPackInnerName(const char* entryName, char* out, size_t capacity);
