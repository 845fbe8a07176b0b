// The stage pack's manifest: one JSON object read by a strict reader.
//
//   {"format": "veskpack/1", "name": "My stages",
//    "files": {"maps/x/y.kvsd": {"sha256": "<64 hex>", "size": 1234}, ...}}
//
// Format notes: whitespace is space, tab, line feed and carriage return only; strings
// hold printable ASCII, with the escapes \" \/ \\ and \u of a printable ASCII value;
// unknown members are skipped to a bounded depth; nothing after the closing brace is
// read. Keys may repeat: a later "format" or "name" wins, every "files" adds rows.
#include "installer/recognize/manifest.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "installer/zip/heap_block.h"

// A name longer than 63 characters makes JsonReadString fail, which gives ErrorPackName.
char PackName[64];
char PackFormat[32];
// PackFiles has room for PackFileMax rows once ParseManifest allocates it; PackFileCount is how
// many rows are filled.
int PackFileCount = 0;
PackFile* PackFiles = nullptr;

namespace {

// A longer key fails JsonReadString, so the member gives ErrorNotValid.
constexpr size_t KeyCapacity = 64;        // top-level keys: at most 63 characters
constexpr size_t FileKeyCapacity = 32;    // keys inside a file object: at most 31
constexpr size_t SkippedStringCapacity = 512;
constexpr size_t DigestLength = 64;
// These are the starting depths passed to JsonSkipValue. A value skipped inside a file object
// therefore reaches JsonMaxDepth one level sooner than a top-level one.
constexpr int TopLevelDepth = 1;
constexpr int FileObjectDepth = 2;
constexpr char DefaultPackName[] = "pack";

constexpr wchar_t ErrorMemory[] = L"Out of memory.";
constexpr wchar_t ErrorNotValid[] = L"manifest.json is not valid.";
constexpr wchar_t ErrorPackName[] = L"manifest.json: bad pack name.";
constexpr wchar_t ErrorFileEntry[] = L"manifest.json: bad file entry.";
constexpr wchar_t ErrorTooMany[] = L"Too many files in the pack.";
constexpr wchar_t ErrorFormat[] = L"Unknown pack format (veskpack/1 expected).";
constexpr wchar_t ErrorEmpty[] = L"The pack is empty.";

void SkipSpace(const char** cursor) {
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  *cursor = p;
}

// Takes c after whitespace; false (cursor unchanged past the whitespace) otherwise.
bool Take(const char** cursor, char c) {
  // The whitespace is consumed even when c does not follow.
  SkipSpace(cursor);
  if (**cursor != c) return false;
  ++*cursor;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool TakeWord(const char** cursor, const char* word) {
  const size_t n = std::strlen(word);
  if (std::strncmp(*cursor, word, n) != 0) return false;
  *cursor += n;
  return true;
}

bool SkipNumber(const char** cursor) {
  char* end = nullptr;
  std::strtod(*cursor, &end);
  // An end equal to the start means strtod read no number.
  if (end == *cursor) return false;
  *cursor = end;
  return true;
}

// "size": a whole number 0..536870912, read as strtod reads it.
bool ReadSize(const char** cursor, int32_t* size) {
  SkipSpace(cursor);
  char* end = nullptr;
  // For "12abc", strtod reads 12 and leaves the cursor at "abc", which the caller's next Take then
  // refuses.
  const double value = std::strtod(*cursor, &end);
  if (end == *cursor) return false;
  *cursor = end;
  // NaN fails this test too, because every comparison with NaN is false.
  if (!(value >= 0 && value <= double(PackFileMaxSize))) return false;
  // 12.5 is refused here, while "1e3" passes as 1000.
  if (value != std::floor(value)) return false;
  *size = int32_t(value);
  return true;
}

// Upper-case hex is rewritten in lower case, so digests that differ only in case end up the same
// text.
bool LowerDigest(char* digest) {
  if (std::strlen(digest) != DigestLength) return false;
  for (size_t i = 0; i < DigestLength; ++i) {
    const int v = HexValue(digest[i]);
    if (v < 0) return false;
    digest[i] = "0123456789abcdef"[v];
  }
  return true;
}

// One file object {"sha256": ..., "size": ..., other members skipped}.
bool ReadFileObject(const char** cursor, PackFile* row) {
  if (!Take(cursor, '{')) return false;
  // "{}" is refused as a file entry.
  if (Take(cursor, '}')) return false;  // a file entry needs at least one member
  // The -1 marks "size" as missing, so the check at the end rejects an entry without one.
  row->size = -1;
  for (;;) {
    char key[FileKeyCapacity];
    if (!JsonReadString(cursor, key, sizeof key) || !Take(cursor, ':')) return false;
    bool good;
    if (std::strcmp(key, "sha256") == 0) good = JsonReadString(cursor, row->sha256, sizeof row->sha256);
    else if (std::strcmp(key, "size") == 0) good = ReadSize(cursor, &row->size);
    else good = JsonSkipValue(cursor, FileObjectDepth);
    if (!good) return false;
    if (Take(cursor, ',')) continue;
    if (Take(cursor, '}')) break;
    return false;
  }
  return LowerDigest(row->sha256) && row->size >= 0;
}

const wchar_t* ReadFiles(const char** cursor) {
  if (!Take(cursor, '{')) return ErrorNotValid;
  if (Take(cursor, '}')) return nullptr;
  for (;;) {
    char path[sizeof PackFiles[0].path];
    if (!JsonReadString(cursor, path, sizeof path)) return ErrorFileEntry;
    // The count is checked before the row is written, which keeps writes inside the PackFileMax
    // rows. A repeated "files" key keeps counting from the rows already read.
    if (PackFileCount >= PackFileMax) return ErrorTooMany;
    if (!Take(cursor, ':')) return ErrorFileEntry;
    PackFile* row = &PackFiles[PackFileCount];
    // The row is filled before its object is read. If that fails, PackFileCount is not raised, so
    // the row does not count.
    std::memcpy(row->path, path, sizeof path);
    if (!ReadFileObject(cursor, row)) return ErrorFileEntry;
    ++PackFileCount;
    if (Take(cursor, ',')) continue;
    if (Take(cursor, '}')) return nullptr;
    return ErrorFileEntry;
  }
}

// Returns null on success, or the error text to show.
const wchar_t* ReadMember(const char** cursor) {
  char key[KeyCapacity];
  if (!JsonReadString(cursor, key, sizeof key) || !Take(cursor, ':')) return ErrorNotValid;
  if (std::strcmp(key, "format") == 0)
    return JsonReadString(cursor, PackFormat, sizeof PackFormat) ? nullptr : ErrorNotValid;
  if (std::strcmp(key, "name") == 0)
    return JsonReadString(cursor, PackName, sizeof PackName) ? nullptr : ErrorPackName;
  if (std::strcmp(key, "files") == 0) return ReadFiles(cursor);
  return JsonSkipValue(cursor, TopLevelDepth) ? nullptr : ErrorNotValid;
}

}  // namespace

int JsonReadString(const char** cursor, char* buffer, size_t capacity) {
  // A capacity of 0 is refused because the terminator needs a slot.
  if (capacity == 0 || !Take(cursor, '"')) return 0;
  const char* p = *cursor;
  size_t n = 0;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*p++);
    if (c == '"') break;
    if (c == '\\') {
      const char escape = *p++;
      if (escape == '"' || escape == '/' || escape == '\\') {
        c = static_cast<unsigned char>(escape);
      } else if (escape == 'u') {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = HexValue(*p++);
          if (digit < 0) return 0;
          value = value * 16 + digit;
        }
        if (value < 0x20 || value > 0x7E) return 0;
        c = static_cast<unsigned char>(value);
      } else {
        return 0;
      }
    } else if (c < 0x20 || c > 0x7E) {
      // The text's terminating 0 is below 0x20, so a string with no closing quote fails here
      // rather than reading on.
      return 0;  // control characters (the text's end too) and bytes above ASCII
    }
    // A capacity of 4 holds at most 3 characters plus the terminator.
    if (n + 1 >= capacity) return 0;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  *cursor = p;
  return 1;
}

int JsonSkipValue(const char** cursor, int depth) {
  // This bound also limits how deep the recursion below can go.
  if (depth > JsonMaxDepth) return 0;
  SkipSpace(cursor);
  char scratch[SkippedStringCapacity];
  const char open = **cursor;
  // A skipped string longer than 511 characters makes the whole value fail.
  if (open == '"') return JsonReadString(cursor, scratch, sizeof scratch);
  if (open == '{' || open == '[') {
    const char close = open == '{' ? '}' : ']';
    ++*cursor;
    if (Take(cursor, close)) return 1;
    for (;;) {
      if (open == '{' && (!JsonReadString(cursor, scratch, sizeof scratch) || !Take(cursor, ':'))) return 0;
      if (!JsonSkipValue(cursor, depth + 1)) return 0;
      if (Take(cursor, ',')) continue;
      // After a value, only ',' continues; anything else must be the matching closer.
      return Take(cursor, close) ? 1 : 0;
    }
  }
  // TakeWord matches a prefix. So "trueX" takes "true" and leaves "X" for the caller, which
  // rejects it.
  if (TakeWord(cursor, "true") || TakeWord(cursor, "false") || TakeWord(cursor, "null")) return 1;
  return SkipNumber(cursor) ? 1 : 0;
}

void FreePackFiles() {
  HeapBlockFree(PackFiles);
  PackFiles = nullptr;
  PackFileCount = 0;
}

const wchar_t* ParseManifest(const char* text) {
  // A second call frees the previous table before allocating a new one.
  FreePackFiles();
  PackName[0] = 0;
  PackFormat[0] = 0;
  PackFiles = static_cast<PackFile*>(HeapBlockAlloc(sizeof(PackFile) * PackFileMax));
  if (!PackFiles) return ErrorMemory;

  const char* cursor = text;
  if (!Take(&cursor, '{')) return ErrorNotValid;
  if (!Take(&cursor, '}')) {
    for (;;) {
      // The first error stops parsing. The rows read so far stay in PackFiles until the next
      // ParseManifest or FreePackFiles.
      if (const wchar_t* error = ReadMember(&cursor)) return error;
      if (Take(&cursor, ',')) continue;
      if (Take(&cursor, '}')) break;
      return ErrorNotValid;
    }
  }
  // The format is checked only once the whole object has been read, so "format" may follow
  // "files", and the last "format" read is the one compared.
  if (std::strcmp(PackFormat, PackFormatName) != 0) return ErrorFormat;
  if (PackFileCount == 0) return ErrorEmpty;
  // The copy includes the terminator, since sizeof counts it.
  if (PackName[0] == 0) std::memcpy(PackName, DefaultPackName, sizeof DefaultPackName);
  return nullptr;
}
