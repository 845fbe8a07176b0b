// The installer's zip reader: one open zip per process, its central directory loaded
// into a table of file entries, single entries extracted whole into memory and checked
// against their CRC-32.
//
// The open zip and its table are process-wide and unguarded: the user-interface thread
// uses them while no worker runs, the one worker thread while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

constexpr size_t ZipNameCapacity = 260;                 // 1..259 name bytes and a NUL
constexpr uint64_t ZipMaxFileSize = 1ull << 34;         // 16 GiB, exclusive
constexpr uint64_t ZipMinFileSize = 22;                 // one end record
constexpr uint64_t ZipTailBytes = 65557;                // end record + longest comment
constexpr uint64_t ZipMaxEntries = 4096;
constexpr uint64_t ZipMaxDirectoryBytes = 67108864;     // 64 MiB
constexpr uint64_t ZipMaxEntryBytes = 536870912;        // 512 MiB, each size of an entry

constexpr uint32_t ZipMethodStored = 0;
constexpr uint32_t ZipMethodDeflate = 8;

struct ZipEntry {
  char name[ZipNameCapacity];  // raw bytes as stored, "/" between folders
  uint32_t method;             // 0 stored or 8 DEFLATE
  uint32_t crc;                // from the central directory
  uint64_t compressedSize;     // after the Zip64 extra field
  uint64_t uncompressedSize;
  uint64_t localHeaderOffset;
};

// Where the open zip's bytes come from: a file in the installer, memory in tests and
// in the fuzz targets.
struct ZipByteSource {
  virtual ~ZipByteSource() = default;
  virtual bool Size(uint64_t* size) = 0;
  // True only when all n bytes at offset were read.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t n) = 0;
};

// The open zip's kept entries (files only; folders are not kept).
extern ZipEntry* ZipEntries;
extern uint32_t ZipEntryCount;

// Opens the zip file at path (Windows: read, shared for reading, existing only) and
// loads its entries. Null on success, else the error text:
//   "Cannot open the zip."  "Not a supported zip (too small, or over 16 GB)."
//   "Cannot read the zip."  "Not a zip file."  "Damaged zip."
//   "Encrypted zip: not supported."  "File name too long in the zip."
//   "Zip compression method not supported (use Deflate)."
// Whatever happened, the caller calls ZipClose afterwards.
const wchar_t* ZipOpen(const wchar_t* path);
// The same over any byte source; the open zip owns it (ZipClose deletes it).
const wchar_t* ZipOpenSource(ZipByteSource* source);
// The same over bytes in memory, which must stay valid until ZipClose (not copied).
const wchar_t* ZipOpenMemory(const void* data, size_t size);

// Closes the source, frees the table, sets the count to 0.
void ZipClose();

// First kept entry whose name equals name byte for byte, or null.
const ZipEntry* ZipFindEntry(const char* name);

// The entry's bytes followed by one NUL, in a heap block (HeapBlockFree, or HeapFree on
// Windows), or null on any failure (sizes over 512 MiB, bad local header, short read,
// bad DEFLATE data, wrong length, CRC mismatch).
uint8_t* ZipExtractEntry(const ZipEntry* entry);

// Receives an entry's bytes as they come out, in order, each byte once; false stops the
// extraction.
using ZipSink = std::function<bool(const uint8_t* data, size_t n)>;
constexpr size_t ZipStreamPieceBytes = 1u << 20;  // a stored entry comes in 1 MiB pieces
// Extracts the entry through sink as it goes: a stored entry in pieces read one after
// another (never held whole), a DEFLATE one block by block (decoded into memory, at
// most 512 MiB). 1 only when every byte came out and the sink took it, and the length
// and CRC-32 are the entry's; on 0 the sink may have had part of the bytes.
int ZipStreamEntry(const ZipEntry* entry, const ZipSink& sink);

// Reads n bytes at offset of the open zip: 1 only when all were read.
int ZipReadAt(uint64_t offset, void* buffer, size_t n);

// Offset of the entry's data, after its local header (signature checked): 1 on success.
// Lets a caller stream a large stored entry itself.
int ZipEntryDataOffset(const ZipEntry* entry, uint64_t* offset);
