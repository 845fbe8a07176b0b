// Full packs: a zip of 1 to 16 zips, each written to the work folder's "zips\" folder
// and placed on its card. The inner names come from the zip, so only a plain file name
// that stays in that folder is used, and nesting stops at a fixed depth so that a pack
// of packs cannot recurse without end.
#include <windows.h>

#include <cstring>

#include "installer/recognize/full_pack.h"
#include "installer/zip/heap_block.h"
#include "installer/recognize/recognize.h"
#include "installer/zip/zip_reader.h"

namespace {

constexpr size_t PathCapacity = 260;
constexpr wchar_t ZipsFolder[] = L"zips\\";
constexpr char ZipSuffix[] = ".zip";
constexpr size_t ZipSuffixLength = sizeof ZipSuffix - 1;
// Characters Windows refuses in a file name (besides the separators, handled first).
constexpr char ReservedCharacters[] = ":*?\"<>|";
// Names Windows opens as devices whatever their extension.
constexpr const char* DeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr const char* NumberedDevices[] = {"COM", "LPT"};

int Depth = 0;  // full packs being expanded right now (the user-interface thread only)

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool EndsWithZip(const char* name) {
  const size_t n = std::strlen(name);
  if (n < ZipSuffixLength) return false;
  for (size_t i = 0; i < ZipSuffixLength; ++i)
    if (Upper(name[n - ZipSuffixLength + i]) != Upper(ZipSuffix[i])) return false;
  return true;
}

// The part before the first dot, without trailing spaces, compared as Windows compares
// device names.
bool IsDeviceName(const char* name) {
  size_t base = 0;
  while (name[base] && name[base] != '.') ++base;
  while (base && name[base - 1] == ' ') --base;
  char upper[8];
  if (base >= sizeof upper) return false;
  for (size_t i = 0; i < base; ++i) upper[i] = Upper(name[i]);
  upper[base] = 0;
  for (const char* device : DeviceNames)
    if (std::strcmp(upper, device) == 0) return true;
  for (const char* device : NumberedDevices)
    if (base == 4 && std::strncmp(upper, device, 3) == 0 && upper[3] >= '1' && upper[3] <= '9') return true;
  return false;
}

bool IsFullPack() {
  if (ZipEntryCount < 1 || ZipEntryCount > uint32_t(FullPackMaxZips)) return false;
  for (uint32_t i = 0; i < ZipEntryCount; ++i)
    if (!EndsWithZip(ZipEntries[i].name)) return false;
  return true;
}

bool WriteWhole(const wchar_t* path, const uint8_t* data, uint64_t size) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool good = WriteFile(file, data, DWORD(size), &written, nullptr) && written == size;
  CloseHandle(file);
  if (!good) DeleteFileW(path);
  return good;
}

// Writes one inner zip under its cleaned name; false when it is skipped or not whole.
bool WriteInnerZip(const ZipEntry& entry, const wchar_t* folder, wchar_t* path) {
  char name[PathCapacity];
  if (!FullPackInnerName(entry.name, name, sizeof name)) return false;
  wchar_t wide[PathCapacity];
  const int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, int(PathCapacity));
  if (chars <= 0) return false;
  const size_t folderLength = wcslen(folder);
  if (folderLength + size_t(chars - 1) > PathCapacity - 1) return false;
  wcscpy(path, folder);
  wcscat(path, wide);
  uint8_t* bytes = ZipExtractEntry(&entry);
  if (!bytes) return false;
  const bool good = WriteWhole(path, bytes, entry.uncompressedSize);
  HeapBlockFree(bytes);
  return good;
}

}  // namespace

int FullPackInnerName(const char* entryName, char* out, size_t capacity) {
  const char* name = entryName;
  for (const char* p = entryName; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  const size_t length = std::strlen(name);
  if (length <= ZipSuffixLength || !EndsWithZip(name)) return 0;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || std::strchr(ReservedCharacters, c)) return 0;
  }
  if (name[0] == ' ' || name[0] == '.' || IsDeviceName(name)) return 0;
  if (length + 1 > capacity) return 0;
  std::memcpy(out, name, length + 1);
  return 1;
}

int ExpandFullPack(const wchar_t* path, const wchar_t* workFolder, PutZipOnCardFunction put) {
  if (ZipOpen(path) || !IsFullPack()) {
    ZipClose();
    return -1;
  }
  wchar_t folder[PathCapacity];
  if (Depth >= FullPackMaxDepth || !put || wcslen(workFolder) + wcslen(ZipsFolder) > PathCapacity - 1) {
    ZipClose();
    return 0;
  }
  wcscpy(folder, workFolder);
  CreateDirectoryW(folder, nullptr);
  wcscat(folder, ZipsFolder);
  CreateDirectoryW(folder, nullptr);

  static_assert(FullPackMaxZips <= 16, "one path buffer per inner zip");
  wchar_t written[FullPackMaxZips][PathCapacity];
  int count = 0;
  for (uint32_t i = 0; i < ZipEntryCount; ++i)
    if (WriteInnerZip(ZipEntries[i], folder, written[count])) ++count;
  ZipClose();

  int placed = 0;
  ++Depth;
  for (int i = 0; i < count; ++i) {
    const int card = put(written[i], -1);
    if (card >= CardTools && card <= CardParticles) ++placed;
  }
  --Depth;
  return placed;
}
