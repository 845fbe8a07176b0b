// Hand-made zip records for the reader's tests: every field can be set, so that each
// malformed shape can be built on purpose. CRC-32 and DEFLATE come from zlib, not from
// the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RawEntry {
  std::string name;
  std::string data;          // bytes after the local header (already compressed)
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc = 0;          // used when setCrc
  bool setCrc = false;       // else the CRC of plain
  std::string plain;         // uncompressed bytes (for the CRC and the size)
  int64_t compressed = -1;   // central sizes; -1: actual
  int64_t uncompressed = -1;
  bool zip64 = false;        // 0xFFFFFFFF sizes and offset with a Zip64 extra field
  int zip64FieldBytes = 24;  // length of that field (short on purpose when < 24, none when -1)
  std::string extra;         // central extra field placed before the Zip64 one
};

struct ZipLayout {
  std::string comment;
  int64_t commentLength = -1;   // -1: the comment's own length
  std::string trailing;         // bytes after the end record
  bool zip64End = false;        // Zip64 end record and locator before the end record
  uint64_t zip64EndOffset = 0;  // nonzero: where the locator claims the record is
  int64_t entryCount = -1;      // -1: the number of entries
};

std::string Crc32Of(const std::string& bytes);  // 4 bytes little-endian
uint32_t ZlibCrc(const std::string& bytes);
// Raw DEFLATE (no zlib header) of bytes at level and strategy.
std::string DeflateRaw(const std::string& bytes, int level, int strategy = 0);
// A stored or deflated entry with plain as its content.
RawEntry StoredEntry(const std::string& name, const std::string& plain);
RawEntry DeflatedEntry(const std::string& name, const std::string& plain, int level = 6);
std::string MakeZip(const std::vector<RawEntry>& entries, const ZipLayout& layout = {});

// Test data: seeded random bytes and text made of words.
std::string RandomBytes(size_t n, uint32_t seed);
std::string WordText(size_t n, uint32_t seed);

// Writes bytes to a new file in the test's temp folder; returns its wide path.
std::wstring WriteTempFile(const std::wstring& name, const std::string& bytes);
std::string ReadWholeFile(const std::wstring& path, bool* ok);
