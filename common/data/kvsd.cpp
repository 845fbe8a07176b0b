/*
 * Loads KvSD containers into memory, checking every structural rule of the format before anything
 * is kept. Charger builds the path, reads the whole file into a temporary image and passes it to
 * Decoder. Decoder walks the blocks once to validate them and point into the image, then copies
 * all data into one zeroed, 16-byte-aligned allocation and repoints each block there. Only a fully
 * accepted file replaces the object's members; every refusal goes through Refuse, which records a
 * KvsdRefus and leaves any earlier loaded data in place.
 */
#include "common/data/kvsd.h"

#include <cstdio>
#ifdef _WIN32
#include <share.h>
#endif
#include <cstring>
#include <new>

namespace vesk {
namespace {

// Every position is kept in 64 bits so that no sum of a position and a size read
// from the file can wrap.
uint16_t ReadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Assembles little-endian bytes one at a time, so host byte order and alignment do not matter: 01
// 02 00 00 reads as 0x201.
uint32_t ReadU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

// Rounds up to a multiple of 16: 0 stays 0, 20 becomes 32, 32 stays 32.
uint64_t AlignUp(uint64_t value) { return (value + kKvsdAlignment - 1) & ~uint64_t{kKvsdAlignment - 1}; }

// Magic, version and block count, four bytes each.
constexpr size_t kHeaderSize = 12;
constexpr size_t kNameLengthSize = 2;
// The element size and data size that follow a block's name.
constexpr size_t kSizeFieldsSize = 8;

// Lets unique_ptr close the file on each early return.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Others may read the file meanwhile but not write it, so the whole read sees one file.
std::FILE* OpenForReading(const char* path) {
#ifdef _WIN32
  return _fsopen(path, "rb", _SH_DENYWR);
#else
  return std::fopen(path, "rb");
#endif
}

}  // namespace

// A value outside the enumeration reads "unknown".
const char* KvsdRefusText(KvsdRefus refus) {
  switch (refus) {
    case KvsdRefus::None: return "ok";
    case KvsdRefus::PathTooLong: return "path too long";
    case KvsdRefus::OpenFailed: return "file missing or unreadable";
    case KvsdRefus::SizeOutOfRange: return "file size out of range";
    case KvsdRefus::ShortRead: return "short read";
    case KvsdRefus::BadMagic: return "magic is not KvSD";
    case KvsdRefus::BadVersion: return "version is not 1";
    case KvsdRefus::BadBlockCount: return "block count out of range";
    case KvsdRefus::BlockHeaderPastEnd: return "block header runs past the end";
    case KvsdRefus::BadNameLength: return "block name length out of range";
    case KvsdRefus::DataPastEnd: return "block data runs past the end";
    case KvsdRefus::PartialElement: return "block data is not a whole number of elements";
    case KvsdRefus::TrailingBytes: return "bytes after the last block";
    case KvsdRefus::OutOfMemory: return "out of memory";
  }
  return "unknown";
}

// Records the reason and returns false, so each check can end with return Refuse(...); the loaded
// data is not touched.
bool KvSD::Refuse(KvsdRefus refus) {
  refus_ = refus;
  return false;
}

bool KvSD::Charger(const char* dir, const char* relpath) {
  // Null pointers are reported as PathTooLong.
  if (dir == nullptr || relpath == nullptr) return Refuse(KvsdRefus::PathTooLong);
  const size_t dirLength = std::strlen(dir);
  const size_t relLength = std::strlen(relpath);
  // The sum must leave a byte for the NUL: 200 + 59 fits in 260 bytes, 200 + 60 does not.
  if (dirLength + relLength >= kKvsdMaxPath) return Refuse(KvsdRefus::PathTooLong);
  char path[kKvsdMaxPath];
  std::memcpy(path, dir, dirLength);
  std::memcpy(path + dirLength, relpath, relLength + 1);

  std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(path));
  if (!file) return Refuse(KvsdRefus::OpenFailed);
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return Refuse(KvsdRefus::OpenFailed);
  const long size = std::ftell(file.get());
  if (size < static_cast<long>(kKvsdMinFileSize) || size > static_cast<long>(kKvsdMaxFileSize)) {
    return Refuse(KvsdRefus::SizeOutOfRange);
  }
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return Refuse(KvsdRefus::OpenFailed);

  // With nothrow, a failed allocation becomes OutOfMemory instead of an exception.
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!image) return Refuse(KvsdRefus::OutOfMemory);
  if (std::fread(image.get(), 1, static_cast<size_t>(size), file.get()) != static_cast<size_t>(size)) {
    return Refuse(KvsdRefus::ShortRead);
  }
  // A size that a narrow file offset cut short (or a file that grew) leaves bytes
  // behind: the file is not what was measured, so it is not read whole.
  if (std::fgetc(file.get()) != EOF) return Refuse(KvsdRefus::SizeOutOfRange);
  // The file is closed before decoding; the image lives until Charger returns, after Decoder has
  // copied out of it.
  file.reset();
  return Decoder(image.get(), static_cast<size_t>(size));
}

bool KvSD::Decoder(const uint8_t* file, size_t size) {
  // The size checks are repeated because Decoder may be called directly on an image from
  // elsewhere.
  if (file == nullptr || size < kKvsdMinFileSize || size > kKvsdMaxFileSize) return Refuse(KvsdRefus::SizeOutOfRange);
  if (std::memcmp(file, "KvSD", 4) != 0) return Refuse(KvsdRefus::BadMagic);
  if (ReadU32(file + 4) != kKvsdVersion) return Refuse(KvsdRefus::BadVersion);
  const uint32_t count = ReadU32(file + 8);
  if (count == 0 || count > kKvsdMaxBlocks) return Refuse(KvsdRefus::BadBlockCount);

  // Value-initialised, so every name array starts zeroed and stays NUL-terminated after a copy of
  // at most 63 bytes.
  std::unique_ptr<KvSDBloc[]> blocs(new (std::nothrow) KvSDBloc[count]());
  if (!blocs) return Refuse(KvsdRefus::OutOfMemory);

  // First pass: check every block and point its data into the file image.
  uint64_t p = kHeaderSize;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    KvSDBloc& bloc = blocs[i];
    if (p + kNameLengthSize > size) return Refuse(KvsdRefus::BlockHeaderPastEnd);
    const uint16_t nameLength = ReadU16(file + p);
    if (nameLength == 0 || nameLength > kKvsdMaxNameLength) return Refuse(KvsdRefus::BadNameLength);
    // After this check dataAt is at most size, so size - dataAt below cannot wrap.
    if (p + kNameLengthSize + nameLength + kSizeFieldsSize > size) return Refuse(KvsdRefus::BlockHeaderPastEnd);
    std::memcpy(bloc.name, file + p + kNameLengthSize, nameLength);
    // Example: a block at 12 named "ab" has its size fields at 16 and its data at 24; with 20 data
    // bytes the next block starts at 44 and total grows by 32.
    const uint64_t sizes = p + kNameLengthSize + nameLength;
    bloc.elementSize = ReadU32(file + sizes);
    bloc.dataSize = ReadU32(file + sizes + 4);
    const uint64_t dataAt = sizes + kSizeFieldsSize;
    if (bloc.dataSize > size - dataAt) return Refuse(KvsdRefus::DataPastEnd);
    // An element size of 0 marks untyped data and skips the modulo, which would otherwise divide
    // by zero.
    if (bloc.elementSize != 0 && bloc.dataSize % bloc.elementSize != 0) return Refuse(KvsdRefus::PartialElement);
    bloc.data = file + dataAt;
    p = dataAt + bloc.dataSize;
    total += AlignUp(bloc.dataSize);
  }
  // The last block must end exactly at the end of the image.
  if (p != size) return Refuse(KvsdRefus::TrailingBytes);

  // Second pass: one zeroed block, each block's data on a 16-byte boundary. total is
  // at most the file size plus 15 bytes per block, so it fits in 32 bits.
  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[total + kKvsdAlignment]());
  if (!raw) return Refuse(KvsdRefus::OutOfMemory);
  // The allocation holds 16 spare bytes so that its start can move to the next 16-byte boundary:
  // an address ending in 8 moves 8 bytes.
  const uintptr_t rawAt = reinterpret_cast<uintptr_t>(raw.get());
  uint8_t* place = raw.get() + (AlignUp(rawAt) - rawAt);
  for (uint32_t i = 0; i < count; ++i) {
    KvSDBloc& bloc = blocs[i];
    if (bloc.dataSize != 0) std::memcpy(place, bloc.data, bloc.dataSize);
    // Once data points into the copy, the caller may free the image after Decoder returns.
    bloc.data = place;
    // Zeroed gaps of up to 15 bytes separate the blocks and keep each start aligned.
    place += AlignUp(bloc.dataSize);
  }

  // Members are replaced only here, after every check has passed; these moves free the previously
  // loaded data.
  raw_ = std::move(raw);
  blocs_ = std::move(blocs);
  total_ = static_cast<uint32_t>(total);
  count_ = count;
  refus_ = KvsdRefus::None;
  return true;
}

// A linear scan with a case-sensitive comparison, so a later block with the same name is never
// returned.
const KvSDBloc* KvSD::Find(const char* name) const {
  if (name == nullptr) return nullptr;
  for (uint32_t i = 0; i < count_; ++i) {
    if (std::strcmp(blocs_[i].name, name) == 0) return &blocs_[i];
  }
  return nullptr;
}

}  // namespace vesk
