// The stage pack's "manifest.json" (format "veskpack/1"), read by a strict JSON reader.
#pragma once

#include <cstddef>
#include <cstdint>

// The one size limit of "manifest.json" (uncompressed), for recognition and install.
constexpr uint64_t ManifestMaxBytes = 1048576;
constexpr int PackFileMax = 4096;
constexpr int32_t PackFileMaxSize = 536870912;
constexpr int JsonMaxDepth = 16;
constexpr char PackFormatName[] = "veskpack/1";

struct PackFile {
  char path[260];    // relative, "/" separators, as written in the manifest
  char sha256[65];   // 64 hexadecimal characters, lower case
  int32_t size;      // 0..536870912; -1 while missing
};

// Results of the last ParseManifest. PackFiles is a heap block of PackFileMax rows
// owned by its user (FreePackFiles); a new parse frees the previous one first.
extern char PackName[64];
extern char PackFormat[32];
extern int PackFileCount;
extern PackFile* PackFiles;

// Parses a NUL-terminated manifest: null on success, else one of
//   "Out of memory."  "manifest.json is not valid."  "manifest.json: bad pack name."
//   "manifest.json: bad file entry."  "Too many files in the pack."
//   "Unknown pack format (veskpack/1 expected)."  "The pack is empty."
const wchar_t* ParseManifest(const char* text);
void FreePackFiles();

// Pieces of the strict reader: 1 on success, 0 on failure; both advance *cursor.
// A string of capacity characters or more fails.
int JsonReadString(const char** cursor, char* buffer, size_t capacity);
int JsonSkipValue(const char** cursor, int depth);
