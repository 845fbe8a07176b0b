/*
 * Builds zip archives byte by byte for the reader tests, and supplies their test data and temp
 * files. MakeZip writes each entry's local header, name and data in order while collecting its
 * central record in a second string. It then appends that directory, an optional Zip64 end record
 * and locator, and the end record with its comment and trailing bytes. Sizes, counts, CRCs and
 * offsets can each be overridden to build malformed shapes. CRC-32 and raw DEFLATE come from zlib,
 * RandomBytes and WordText give repeatable data from a seed, and the last two helpers write and
 * read files through the Windows API.
 */
#include "zip_builder.h"

#include <windows.h>
#include <zlib.h>

namespace {

// Little-endian writers that keep only the low bits each needs, so Put32(s, 0x04034B50) appends
// the bytes 50 4B 03 04.
void Put16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}

}  // namespace

// zlib's crc32 started from 0, the CRC-32 form the zip headers hold.
uint32_t ZlibCrc(const std::string& bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

std::string Crc32Of(const std::string& bytes) {
  std::string s;
  Put32(s, ZlibCrc(bytes));
  return s;
}

// Window bits of -15 make zlib emit raw DEFLATE with no header or trailer, the form zip data uses.
// The buffer is sized from deflateBound plus slack so that a single Z_FINISH call can end the
// stream; it is then cut to total_out.
std::string DeflateRaw(const std::string& bytes, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::string out(deflateBound(&z, uLong(bytes.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A stored entry: data equals plain and method stays 0.
RawEntry StoredEntry(const std::string& name, const std::string& plain) {
  RawEntry e;
  e.name = name;
  e.plain = plain;
  e.data = plain;
  return e;
}

RawEntry DeflatedEntry(const std::string& name, const std::string& plain, int level) {
  RawEntry e;
  e.name = name;
  e.plain = plain;
  e.data = DeflateRaw(plain, level);
  // In the zip format, method 8 is Deflate.
  e.method = 8;
  return e;
}

std::string MakeZip(const std::vector<RawEntry>& entries, const ZipLayout& layout) {
  std::string zip, central;
  for (const RawEntry& e : entries) {
    // Where this local header starts; the central record and the Zip64 field both report it.
    const uint64_t offset = zip.size();
    const uint32_t crc = e.setCrc ? e.crc : ZlibCrc(e.plain);
    const uint64_t compressed = e.compressed >= 0 ? uint64_t(e.compressed) : e.data.size();
    const uint64_t uncompressed = e.uncompressed >= 0 ? uint64_t(e.uncompressed) : e.plain.size();
    // Local header: version 20, flags, method, zero time and date, CRC, sizes cut to 32 bits, and
    // name length. Its extra length is always 0, so Zip64 data appears only in the central record.
    Put32(zip, 0x04034B50);
    Put16(zip, 20);
    Put16(zip, e.flags);
    Put16(zip, e.method);
    Put32(zip, 0);
    Put32(zip, crc);
    Put32(zip, uint32_t(compressed));
    Put32(zip, uint32_t(uncompressed));
    Put16(zip, uint32_t(e.name.size()));
    Put16(zip, 0);
    zip += e.name;
    zip += e.data;

    // A custom extra field goes first. The Zip64 field (tag 1) follows, with uncompressed size,
    // compressed size and offset as 8 bytes each, then cut to zip64FieldBytes: 16 drops the offset
    // and 0 leaves an empty field.
    std::string extra = e.extra;
    if (e.zip64 && e.zip64FieldBytes >= 0) {
      std::string field;
      Put64(field, uncompressed);
      Put64(field, compressed);
      Put64(field, offset);
      field.resize(size_t(e.zip64FieldBytes));
      Put16(extra, 1);
      Put16(extra, uint32_t(field.size()));
      extra += field;
    }
    // Central record, made by 45 and needing 20. For Zip64 entries the sizes and offset become
    // 0xFFFFFFFF, so a reader must take them from the extra field. Comment length, disk and
    // internal attributes are 0.
    Put32(central, 0x02014B50);
    Put16(central, 45);
    Put16(central, 20);
    Put16(central, e.flags);
    Put16(central, e.method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, e.zip64 ? 0xFFFFFFFF : uint32_t(compressed));
    Put32(central, e.zip64 ? 0xFFFFFFFF : uint32_t(uncompressed));
    Put16(central, uint32_t(e.name.size()));
    Put16(central, uint32_t(extra.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, e.zip64 ? 0xFFFFFFFF : uint32_t(offset));
    central += e.name;
    central += extra;
  }
  const uint64_t directoryOffset = zip.size();
  zip += central;
  // entryCount may announce more or fewer entries than were written.
  const uint64_t count = layout.entryCount >= 0 ? uint64_t(layout.entryCount) : entries.size();
  // Zip64 end record: 44 is its length after that field (2+2+4+4+8+8+8+8). The locator then points
  // at the record, or at zip64EndOffset when that is set, and reports one disk.
  if (layout.zip64End) {
    const uint64_t endOffset = zip.size();
    Put32(zip, 0x06064B50);
    Put64(zip, 44);
    Put16(zip, 45);
    Put16(zip, 45);
    Put32(zip, 0);
    Put32(zip, 0);
    Put64(zip, count);
    Put64(zip, count);
    Put64(zip, central.size());
    Put64(zip, directoryOffset);
    Put32(zip, 0x07064B50);
    Put32(zip, 0);
    Put64(zip, layout.zip64EndOffset ? layout.zip64EndOffset : endOffset);
    Put32(zip, 1);
  }
  // The 22-byte end record, followed by the comment. Counts above 0xFFFF are written as 0xFFFF,
  // and commentLength may disagree with the comment actually appended. With no entries, the whole
  // zip is these 22 bytes.
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, uint32_t(count > 0xFFFF ? 0xFFFF : count));
  Put16(zip, uint32_t(count > 0xFFFF ? 0xFFFF : count));
  Put32(zip, uint32_t(central.size()));
  Put32(zip, uint32_t(directoryOffset));
  Put16(zip, uint32_t(layout.commentLength >= 0 ? layout.commentLength : int64_t(layout.comment.size())));
  zip += layout.comment;
  zip += layout.trailing;
  return zip;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // xorshift32, seeded through a multiply, keeping the top byte of each state; the same seed
  // always gives the same bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = char(x >> 24);
  }
  return s;
}

std::string WordText(size_t n, uint32_t seed) {
  static const char* Words[] = {"stage", "pack",  "rollback", "frame", "the",   "a",     "of",
                                "costume", "zip", "install",  "game",  "round", "player", "\n"};
  std::string s;
  // A linear congruential step picks each word from bits 16 and up. Each word is followed by a
  // space, and the text is cut to exactly n, so it may end mid-word.
  uint32_t x = seed * 2246822519u + 7;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += Words[(x >> 16) % (sizeof Words / sizeof Words[0])];
    s += ' ';
  }
  s.resize(n);
  return s;
}

std::wstring WriteTempFile(const std::wstring& name, const std::string& bytes) {
  wchar_t folder[MAX_PATH];
  // Files go to a vesk-installer-tests folder under the temp path. The result of CreateDirectoryW
  // is not checked, so an existing folder is reused, and CREATE_ALWAYS replaces an earlier file of
  // the same name.
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = std::wstring(folder) + L"vesk-installer-tests\\";
  CreateDirectoryW(path.c_str(), nullptr);
  path += name;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return path;
}

std::string ReadWholeFile(const std::wstring& path, bool* ok) {
  *ok = false;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  LARGE_INTEGER size;
  GetFileSizeEx(f, &size);
  std::string s(size_t(size.QuadPart), '\0');
  DWORD got = 0;
  *ok = ReadFile(f, s.data(), DWORD(s.size()), &got, nullptr) && got == s.size();
  CloseHandle(f);
  return s;
}
