// Zip reader over a byte source. Format notes (all fields little-endian):
// - end of central directory record (22 bytes + comment) ends the file: signature
//   0x06054B50, entry count u16 at 10, directory size u32 at 12, offset u32 at 16; the
//   comment can be 65535 bytes, so the record lies within the last 65557 bytes;
// - a Zip64 locator (0x07064B50, 20 bytes) just before it points (u64 at 8) to the Zip64
//   end record (0x06064B50), whose u64 fields at 32, 40 and 48 replace the three values;
// - central directory entries (0x02014B50, 46 bytes + name + extra + comment) give
//   flags, method, CRC and sizes; a 32-bit value of 0xFFFFFFFF is taken from the Zip64
//   extra field (id 1), which holds only the replaced values, in a fixed order;
// - the local header (0x04034B50, 30 bytes + its own name and extra) precedes the data;
//   its sizes are not trusted (streamed zips leave them 0 and use data descriptors).
#include "installer/zip/zip_reader.h"

#include <cstring>
#include <new>

#include "installer/zip/crc32.h"
#include "installer/zip/heap_block.h"
#include "installer/zip/inflate.h"

ZipEntry* ZipEntries = nullptr;
uint32_t ZipEntryCount = 0;

namespace {

constexpr uint32_t EndRecordSignature = 0x06054B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t LocalSignature = 0x04034B50;
constexpr size_t EndRecordBytes = 22;
constexpr size_t Zip64LocatorBytes = 20;
constexpr size_t Zip64EndBytes = 56;
constexpr size_t CentralBytes = 46;
constexpr size_t LocalBytes = 30;
constexpr uint16_t Zip64ExtraId = 1;
constexpr uint16_t FlagEncrypted = 1;
constexpr uint32_t Zip64Marker = 0xFFFFFFFF;

constexpr wchar_t ErrorSize[] = L"Not a supported zip (too small, or over 16 GB).";
constexpr wchar_t ErrorCannotRead[] = L"Cannot read the zip.";
constexpr wchar_t ErrorNotZip[] = L"Not a zip file.";
constexpr wchar_t ErrorDamaged[] = L"Damaged zip.";
constexpr wchar_t ErrorEncrypted[] = L"Encrypted zip: not supported.";
constexpr wchar_t ErrorNameLength[] = L"File name too long in the zip.";
constexpr wchar_t ErrorMethod[] = L"Zip compression method not supported (use Deflate).";

ZipByteSource* OpenSource = nullptr;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }

struct MemorySource final : ZipByteSource {
  const uint8_t* data;
  size_t size;
  MemorySource(const void* d, size_t n) : data(static_cast<const uint8_t*>(d)), size(n) {}
  bool Size(uint64_t* out) override {
    *out = size;
    return true;
  }
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset > size || n > size - offset) return false;
    if (n) std::memcpy(buffer, data + offset, n);
    return true;
  }
};

// The three values that locate the central directory.
struct DirectoryPlace {
  uint64_t entries;
  uint64_t size;
  uint64_t offset;
};

// Steps 3 to 5: the end record in the file's tail, replaced by the Zip64 end record
// when a locator precedes it.
const wchar_t* FindDirectory(uint64_t fileSize, DirectoryPlace* place) {
  const size_t tailLength = size_t(fileSize < ZipTailBytes ? fileSize : ZipTailBytes);
  uint8_t* tail = static_cast<uint8_t*>(HeapBlockAlloc(tailLength));
  if (!tail) return ErrorCannotRead;
  if (!OpenSource->ReadAt(fileSize - tailLength, tail, tailLength)) {
    HeapBlockFree(tail);
    return ErrorCannotRead;
  }
  size_t pos = tailLength - EndRecordBytes + 1;
  bool found = false;
  while (pos-- > 0) {
    if (U32(tail + pos) == EndRecordSignature) {
      found = true;
      break;
    }
  }
  if (!found) {
    HeapBlockFree(tail);
    return ErrorNotZip;
  }
  const uint8_t* record = tail + pos;
  place->entries = U16(record + 10);
  place->size = U32(record + 12);
  place->offset = U32(record + 16);
  const bool zip64 = pos >= Zip64LocatorBytes && U32(record - Zip64LocatorBytes) == Zip64LocatorSignature;
  const uint64_t zip64End = zip64 ? U64(record - Zip64LocatorBytes + 8) : 0;
  HeapBlockFree(tail);
  if (!zip64) return nullptr;

  uint8_t end64[Zip64EndBytes];
  if (zip64End > fileSize || fileSize - zip64End < Zip64EndBytes) return ErrorDamaged;
  if (!OpenSource->ReadAt(zip64End, end64, Zip64EndBytes)) return ErrorDamaged;
  if (U32(end64) != Zip64EndSignature) return ErrorDamaged;
  place->entries = U64(end64 + 32);
  place->size = U64(end64 + 40);
  place->offset = U64(end64 + 48);
  return nullptr;
}

// The values of an entry that were 0xFFFFFFFF, from its first Zip64 extra field.
const wchar_t* ApplyZip64Extra(const uint8_t* extra, size_t length, bool wideUncompressed,
                               bool wideCompressed, bool wideOffset, ZipEntry* entry) {
  size_t pos = 0;
  for (;;) {
    if (length - pos < 4) return ErrorDamaged;  // no field with id 1, or a cut header
    const uint16_t id = U16(extra + pos);
    const size_t fieldLength = U16(extra + pos + 2);
    if (fieldLength > length - pos - 4) return ErrorDamaged;
    if (id == Zip64ExtraId) {
      extra += pos + 4;
      length = fieldLength;
      break;
    }
    pos += 4 + fieldLength;
  }
  size_t used = 0;
  uint64_t* targets[3] = {wideUncompressed ? &entry->uncompressedSize : nullptr,
                          wideCompressed ? &entry->compressedSize : nullptr,
                          wideOffset ? &entry->localHeaderOffset : nullptr};
  for (uint64_t* target : targets) {
    if (!target) continue;
    if (length - used < 8) return ErrorDamaged;
    *target = U64(extra + used);
    used += 8;
  }
  return nullptr;
}

// Step 8: one central directory entry at dir + pos; *kept tells whether the slot is used.
const wchar_t* ReadEntry(const uint8_t* dir, uint64_t dirSize, uint64_t* pos, ZipEntry* slot, bool* kept) {
  *kept = false;
  if (dirSize - *pos < CentralBytes) return ErrorDamaged;
  const uint8_t* p = dir + *pos;
  if (U32(p) != CentralSignature) return ErrorDamaged;
  const size_t nameLength = U16(p + 28);
  const size_t extraLength = U16(p + 30);
  const size_t commentLength = U16(p + 32);
  if (dirSize - *pos - CentralBytes < nameLength + extraLength + commentLength) return ErrorDamaged;

  const uint32_t compressed = U32(p + 20);
  const uint32_t uncompressed = U32(p + 24);
  const uint32_t offset = U32(p + 42);
  slot->method = U16(p + 10);
  slot->crc = U32(p + 16);
  slot->compressedSize = compressed;
  slot->uncompressedSize = uncompressed;
  slot->localHeaderOffset = offset;
  if (U16(p + 8) & FlagEncrypted) return ErrorEncrypted;
  if (compressed == Zip64Marker || uncompressed == Zip64Marker || offset == Zip64Marker) {
    const wchar_t* error = ApplyZip64Extra(p + CentralBytes + nameLength, extraLength, uncompressed == Zip64Marker,
                                           compressed == Zip64Marker, offset == Zip64Marker, slot);
    if (error) return error;
  }
  if (nameLength < 1 || nameLength >= ZipNameCapacity) return ErrorNameLength;
  std::memcpy(slot->name, p + CentralBytes, nameLength);
  slot->name[nameLength] = 0;
  *pos += CentralBytes + nameLength + extraLength + commentLength;

  if (slot->name[nameLength - 1] == '/') {
    if (slot->uncompressedSize != 0) return ErrorDamaged;  // a folder holds no data
    std::memset(slot, 0, sizeof *slot);
    return nullptr;
  }
  if (slot->method != ZipMethodStored && slot->method != ZipMethodDeflate) return ErrorMethod;
  *kept = true;
  return nullptr;
}

const wchar_t* LoadDirectory(const DirectoryPlace& place) {
  uint8_t* dir = static_cast<uint8_t*>(HeapBlockAlloc(size_t(place.size)));
  ZipEntries = static_cast<ZipEntry*>(HeapBlockAlloc(size_t(place.entries) * sizeof(ZipEntry)));
  if (!dir || !ZipEntries || !OpenSource->ReadAt(place.offset, dir, size_t(place.size))) {
    HeapBlockFree(dir);
    return ErrorCannotRead;
  }
  uint64_t pos = 0;
  for (uint64_t i = 0; i < place.entries; ++i) {
    bool kept = false;
    const wchar_t* error = ReadEntry(dir, place.size, &pos, &ZipEntries[ZipEntryCount], &kept);
    if (error) {
      HeapBlockFree(dir);
      return error;
    }
    if (kept) ++ZipEntryCount;
  }
  HeapBlockFree(dir);
  return nullptr;
}

}  // namespace

const wchar_t* ZipOpenSource(ZipByteSource* source) {
  ZipClose();
  OpenSource = source;
  if (!OpenSource) return ErrorCannotRead;  // the source could not be allocated
  uint64_t fileSize = 0;
  if (!OpenSource->Size(&fileSize)) return ErrorCannotRead;
  if (fileSize < ZipMinFileSize || fileSize >= ZipMaxFileSize) return ErrorSize;

  DirectoryPlace place{};
  if (const wchar_t* error = FindDirectory(fileSize, &place)) return error;
  if (place.entries < 1 || place.entries > ZipMaxEntries) return ErrorDamaged;
  if (place.size > ZipMaxDirectoryBytes) return ErrorDamaged;
  if (place.offset > fileSize || place.size > fileSize - place.offset) return ErrorDamaged;
  return LoadDirectory(place);
}

const wchar_t* ZipOpenMemory(const void* data, size_t size) {
  return ZipOpenSource(new (std::nothrow) MemorySource(data, size));
}

void ZipClose() {
  delete OpenSource;
  OpenSource = nullptr;
  HeapBlockFree(ZipEntries);
  ZipEntries = nullptr;
  ZipEntryCount = 0;
}

const ZipEntry* ZipFindEntry(const char* name) {
  for (uint32_t i = 0; i < ZipEntryCount; ++i)
    if (std::strcmp(ZipEntries[i].name, name) == 0) return &ZipEntries[i];
  return nullptr;
}

int ZipReadAt(uint64_t offset, void* buffer, size_t n) {
  return OpenSource && OpenSource->ReadAt(offset, buffer, n) ? 1 : 0;
}

int ZipEntryDataOffset(const ZipEntry* entry, uint64_t* offset) {
  uint8_t local[LocalBytes];
  if (!entry || entry->localHeaderOffset >= ZipMaxFileSize) return 0;
  if (!ZipReadAt(entry->localHeaderOffset, local, LocalBytes)) return 0;
  if (U32(local) != LocalSignature) return 0;
  *offset = entry->localHeaderOffset + LocalBytes + U16(local + 26) + U16(local + 28);
  return 1;
}

int ZipStreamEntry(const ZipEntry* entry, const ZipSink& sink) {
  uint64_t dataOffset = 0;
  if (!entry || !ZipEntryDataOffset(entry, &dataOffset)) return 0;
  const uint64_t packed = entry->compressedSize;
  const uint64_t size = entry->uncompressedSize;
  uint32_t crc = 0;
  const auto take = [&sink, &crc](const uint8_t* data, size_t n) {
    crc = Crc32Update(crc, data, n);
    return sink(data, n);
  };
  bool good = false;
  if (entry->method == ZipMethodStored) {
    uint8_t* piece = static_cast<uint8_t*>(HeapBlockAlloc(ZipStreamPieceBytes));
    // An empty entry is still read once at its data offset, as a whole extraction reads it.
    good = piece && packed == size && (size > 0 || ZipReadAt(dataOffset, piece, 0));
    for (uint64_t done = 0; good && done < size;) {
      const size_t n = size_t(size - done < ZipStreamPieceBytes ? size - done : ZipStreamPieceBytes);
      good = ZipReadAt(dataOffset + done, piece, n) && take(piece, n);
      done += n;
    }
    HeapBlockFree(piece);
  } else if (entry->method == ZipMethodDeflate && packed <= ZipMaxEntryBytes && size <= ZipMaxEntryBytes) {
    uint8_t* in = static_cast<uint8_t*>(HeapBlockAlloc(size_t(packed) + 1));
    uint8_t* out = static_cast<uint8_t*>(HeapBlockAlloc(size_t(size) + 1));
    size_t written = 0;
    good = in && out && ZipReadAt(dataOffset, in, size_t(packed)) &&
           InflateReporting(out, size_t(size), &written, in, size_t(packed), take) == 0 && written == size;
    HeapBlockFree(in);
    HeapBlockFree(out);
  }
  return good && crc == entry->crc ? 1 : 0;
}

uint8_t* ZipExtractEntry(const ZipEntry* entry) {
  if (!entry) return nullptr;
  const uint64_t packed = entry->compressedSize;
  const uint64_t size = entry->uncompressedSize;
  if (packed > ZipMaxEntryBytes || size > ZipMaxEntryBytes) return nullptr;
  uint64_t dataOffset = 0;
  if (!ZipEntryDataOffset(entry, &dataOffset)) return nullptr;
  if (entry->method == ZipMethodStored && packed != size) return nullptr;
  if (entry->method != ZipMethodStored && entry->method != ZipMethodDeflate) return nullptr;

  uint8_t* out = static_cast<uint8_t*>(HeapBlockAlloc(size_t(size) + 1));
  if (!out) return nullptr;
  bool good = false;
  if (entry->method == ZipMethodStored) {
    // Stored bytes go straight to the output: no second copy of up to 512 MiB.
    good = ZipReadAt(dataOffset, out, size_t(size));
  } else {
    uint8_t* in = static_cast<uint8_t*>(HeapBlockAlloc(size_t(packed)));
    size_t written = 0;
    good = in && ZipReadAt(dataOffset, in, size_t(packed)) &&
           Inflate(out, size_t(size), &written, in, size_t(packed)) == 0 && written == size;
    HeapBlockFree(in);
  }
  if (!good || Crc32Update(0, out, size_t(size)) != entry->crc) {
    HeapBlockFree(out);
    return nullptr;
  }
  out[size] = 0;
  return out;
}
