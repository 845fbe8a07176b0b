// KvSD soft-data files: a container of named, typed blocks that arrives with the
// user's stage pack. No program of the suite writes them; every reader checks the
// whole file and refuses it whole on the first fault.
//
// Format notes (all integers little-endian, no padding):
//   file   = "KvSD" | u32 version (1) | u32 block count (1..65535) | blocks back to back
//   block  = u16 name length N (1..63) | N name bytes, no NUL | u32 element size
//            (0 = untyped) | u32 data size (a whole number of elements when typed) | data
//   The file is 12..0x3FFFFFF bytes long and ends exactly after its last block.
//
// A loaded file keeps the block names and one zeroed copy of all block data in which
// every block starts on a 16-byte boundary; the file image itself is not kept.
//
// Plain C++ without Windows headers, so that the native fuzz target builds it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vesk {

inline constexpr uint32_t kKvsdMinFileSize = 12;
inline constexpr uint32_t kKvsdMaxFileSize = 0x3FFFFFF;
inline constexpr uint32_t kKvsdVersion = 1;
inline constexpr uint32_t kKvsdMaxBlocks = 65535;
inline constexpr uint32_t kKvsdMaxNameLength = 63;
inline constexpr uint32_t kKvsdAlignment = 16;
// dir + relpath must fit a 260-byte path buffer with its NUL.
inline constexpr size_t kKvsdMaxPath = 260;

// Why a file was refused; the caller logs its own line and may name the reason.
enum class KvsdRefus {
  None,
  PathTooLong,
  OpenFailed,
  SizeOutOfRange,
  ShortRead,
  BadMagic,
  BadVersion,
  BadBlockCount,
  BlockHeaderPastEnd,
  BadNameLength,
  DataPastEnd,
  PartialElement,
  TrailingBytes,
  OutOfMemory,
};

const char* KvsdRefusText(KvsdRefus refus);

// One block of a loaded file, in file order.
struct KvSDBloc {
  char name[kKvsdMaxNameLength + 1];  // the name and a NUL, the rest zero
  uint32_t elementSize;
  uint32_t dataSize;
  const uint8_t* data;  // inside the loaded file's data block, 16-byte aligned
};

class KvSD {
 public:
  // Loads the file dir + relpath (no separator inserted: dir ends with a backslash).
  // On failure the object keeps what it held and Refus() tells why.
  bool Charger(const char* dir, const char* relpath);

  // The same checks on a file image already in memory.
  bool Decoder(const uint8_t* file, size_t size);

  // First block, in file order, whose name equals name exactly (case matters).
  const KvSDBloc* Find(const char* name) const;

  std::span<const KvSDBloc> Blocs() const { return {blocs_.get(), count_}; }
  uint32_t Count() const { return count_; }
  // Sum of the data sizes, each rounded up to 16; the data block holds 16 bytes more.
  uint32_t Total() const { return total_; }
  KvsdRefus Refus() const { return refus_; }

 private:
  bool Refuse(KvsdRefus refus);

  std::unique_ptr<uint8_t[]> raw_;
  std::unique_ptr<KvSDBloc[]> blocs_;
  uint32_t total_ = 0;
  uint32_t count_ = 0;
  KvsdRefus refus_ = KvsdRefus::None;
};

}  // namespace vesk
