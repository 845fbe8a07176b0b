// The zip reader's Windows file source: one handle, positioned reads.
#include <windows.h>

#include <new>

#include "installer/zip/zip_reader.h"

namespace {

// Owns the handle. ZipOpen builds it only with a valid handle, and the destructor closes it when
// the open zip is closed.
struct FileSource final : ZipByteSource {
  HANDLE file;
  explicit FileSource(HANDLE h) : file(h) {}
  ~FileSource() override {
    if (file && file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  bool Size(uint64_t* size) override {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file, &value)) return false;
    *size = uint64_t(value.QuadPart);
    return true;
  }
  // Seeks, then reads in pieces of at most 1 GiB. Any short read, including one that reaches the
  // end of the file, fails the whole call, so true means all n bytes arrived.
  bool ReadAt(uint64_t offset, void* buffer, size_t n) override {
    LARGE_INTEGER place;
    place.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(file, place, nullptr, FILE_BEGIN)) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    // ReadFile takes 32-bit counts; entries and directories can be hundreds of MiB.
    constexpr size_t Piece = 1u << 30;
    while (n) {
      const DWORD want = DWORD(n < Piece ? n : Piece);
      DWORD got = 0;
      if (!ReadFile(file, p, want, &got, nullptr) || got != want) return false;
      p += got;
      n -= got;
    }
    return true;
  }
};

}  // namespace

// Any zip already open is closed first. When the source cannot be allocated, the handle is closed
// here because nothing owns it yet. Otherwise ZipOpenSource takes the source and owns it from then
// on.
const wchar_t* ZipOpen(const wchar_t* path) {
  ZipClose();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"Cannot open the zip.";
  auto* source = new (std::nothrow) FileSource(file);
  if (!source) {
    CloseHandle(file);
    return L"Cannot read the zip.";
  }
  return ZipOpenSource(source);
}
