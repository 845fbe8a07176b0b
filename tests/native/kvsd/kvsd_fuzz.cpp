// libFuzzer target: any byte string given to the KvSD reader, judged by a reference
// reader written apart from it, straight from the format: both must agree on accept or
// refuse (and on why), and an accepted file must give every block's name, sizes and
// bytes, the 16-byte placement with zero gaps and the total. A refused file leaves the
// object with what it held before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/data/kvsd.h"

namespace {

struct RefBlock {
  std::string name;  // the N name bytes, NULs included
  uint32_t elementSize;
  uint32_t dataSize;
  size_t dataAt;  // offset of the data in the input
};

struct RefResult {
  vesk::KvsdRefus refus = vesk::KvsdRefus::None;
  std::vector<RefBlock> blocks;
};

// Consumes the input front to back; every read says whether the bytes were there.
struct Cursor {
  const uint8_t* data;
  size_t left;
  size_t at = 0;

  std::optional<uint64_t> Take(size_t bytes) {
    if (bytes > left) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= uint64_t{data[at + i]} << (8 * i);
    at += bytes;
    left -= bytes;
    return value;
  }
  bool Skip(uint64_t bytes) {
    if (bytes > left) return false;
    at += size_t(bytes);
    left -= size_t(bytes);
    return true;
  }
};

RefResult Refused(vesk::KvsdRefus refus) { return {refus, {}}; }

RefResult Reference(const uint8_t* data, size_t size) {
  using vesk::KvsdRefus;
  if (size < 12 || size > 67108863) return Refused(KvsdRefus::SizeOutOfRange);
  Cursor c{data, size};
  if (*c.Take(4) != (uint64_t{'K'} | uint64_t{'v'} << 8 | uint64_t{'S'} << 16 | uint64_t{'D'} << 24))
    return Refused(KvsdRefus::BadMagic);
  if (*c.Take(4) != 1) return Refused(KvsdRefus::BadVersion);
  const uint64_t count = *c.Take(4);
  if (count < 1 || count > 65535) return Refused(KvsdRefus::BadBlockCount);
  RefResult result;
  for (uint64_t i = 0; i < count; ++i) {
    const std::optional<uint64_t> nameLength = c.Take(2);
    if (!nameLength) return Refused(KvsdRefus::BlockHeaderPastEnd);
    if (*nameLength < 1 || *nameLength > 63) return Refused(KvsdRefus::BadNameLength);
    if (c.left < *nameLength + 8) return Refused(KvsdRefus::BlockHeaderPastEnd);
    RefBlock block;
    block.name.assign(reinterpret_cast<const char*>(data + c.at), size_t(*nameLength));
    c.Skip(*nameLength);
    block.elementSize = uint32_t(*c.Take(4));
    block.dataSize = uint32_t(*c.Take(4));
    block.dataAt = c.at;
    if (!c.Skip(block.dataSize)) return Refused(KvsdRefus::DataPastEnd);
    if (block.elementSize != 0 && block.dataSize % block.elementSize != 0) return Refused(KvsdRefus::PartialElement);
    result.blocks.push_back(block);
  }
  if (c.left != 0) return Refused(KvsdRefus::TrailingBytes);
  return result;
}

uint64_t Padded(uint32_t bytes) { return (uint64_t{bytes} + 15) / 16 * 16; }

// Names compare up to their first NUL.
std::string Lookup(const std::string& name) { return name.substr(0, name.find('\0')); }

void CheckAccepted(const vesk::KvSD& kvsd, const RefResult& want, const uint8_t* data) {
  if (kvsd.Count() != want.blocks.size() || kvsd.Blocs().size() != want.blocks.size()) std::abort();
  uint64_t total = 0;
  for (size_t i = 0; i < want.blocks.size(); ++i) {
    const vesk::KvSDBloc& got = kvsd.Blocs()[i];
    const RefBlock& block = want.blocks[i];
    char name[sizeof got.name] = {};
    std::memcpy(name, block.name.data(), block.name.size());
    if (std::memcmp(got.name, name, sizeof name) != 0) std::abort();
    if (got.elementSize != block.elementSize || got.dataSize != block.dataSize) std::abort();
    if (reinterpret_cast<uintptr_t>(got.data) % 16 != 0) std::abort();
    if (block.dataSize && std::memcmp(got.data, data + block.dataAt, block.dataSize) != 0) std::abort();
    // Each block follows the previous one at its padded size; the padding is zero.
    if (i > 0 && got.data != kvsd.Blocs()[i - 1].data + Padded(kvsd.Blocs()[i - 1].dataSize)) std::abort();
    for (uint64_t k = block.dataSize; k < Padded(block.dataSize); ++k)
      if (got.data[k] != 0) std::abort();
    total += Padded(block.dataSize);
  }
  if (kvsd.Total() != total || kvsd.Refus() != vesk::KvsdRefus::None) std::abort();
  for (const RefBlock& block : want.blocks) {
    size_t first = 0;
    while (Lookup(want.blocks[first].name) != Lookup(block.name)) ++first;
    if (kvsd.Find(Lookup(block.name).c_str()) != &kvsd.Blocs()[first]) std::abort();
  }
}

// A file the object holds before each input: a refusal must leave it in place.
const uint8_t kHeld[] = {'K', 'v', 'S', 'D', 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 'h', 'e', 'l', 'd',
                         1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};

void CheckRefused(const vesk::KvSD& kvsd, const RefResult& want) {
  if (kvsd.Refus() != want.refus) std::abort();
  if (kvsd.Count() != 1 || std::strcmp(kvsd.Blocs()[0].name, "held") != 0) std::abort();
  if (kvsd.Blocs()[0].dataSize != 3 || std::memcmp(kvsd.Blocs()[0].data, "abc", 3) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::KvSD kvsd;
  if (!kvsd.Decoder(kHeld, sizeof kHeld)) std::abort();
  const RefResult want = Reference(data, size);
  const bool accepted = kvsd.Decoder(data, size);
  if (accepted != (want.refus == vesk::KvsdRefus::None)) std::abort();
  if (accepted) CheckAccepted(kvsd, want, data);
  else CheckRefused(kvsd, want);
  return 0;
}
