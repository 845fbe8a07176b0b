/*
 * Builds the fake host's fight state in memory below 4 GiB and points the host's global records at
 * it. LowMemory finds such a block by trying fixed candidate addresses and hands out aligned,
 * zero-filled pieces in order. FakeHostHeap lays out a host allocator's descriptor and block
 * headers inside one of these blocks. FightHost's constructor writes the mode, round and lives,
 * then builds the replay objects, owners, animation descriptors and channel tables from its heap,
 * in that order. Its destructor restores page protections and clears the host globals before its
 * blocks are released.
 */
#include "testsupport/fight_host.h"

#include <cstdlib>
#include <cstring>

#include "common/host/host_address.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

// Candidate places for low memory: clear of the test image and of the plug-ins' bases.
constexpr uintptr_t kLowFirst = 0x30000000;
constexpr uintptr_t kLowLast = 0xF0000000;
constexpr uintptr_t kLowStride = 0x1000000;
constexpr size_t kPage = 0x1000;

// GameReplayManager: +8 state, +12 reader, +0x18 24 bytes of scalars (+0x1C frame).
constexpr uint32_t kManagerBytes = 0x30;
// GameReplayReader: +4 stream A, +8 B (whose first word is A), +0x20 116 bytes of
// scalars (+0x2C frame).
constexpr uint32_t kReaderBytes = 0x94;
// Stream A: class table, +8 limit, +0xC cursor.
constexpr uint32_t kStreamBytes = 0x10;
constexpr uint32_t kStreamLimit = 0x1000;
constexpr uint32_t kStreamCursor = 0x40;
// Owner: +8 16 guarded bytes, +0x10 next, +0x18 and +0xC0 {start, end}, +0x30 flags.
constexpr uint32_t kOwnerBytes = 0xC8;
// Descriptor: +0/+4 matrix arrays (21 x 64 bytes), groups of three vector arrays
// (21 x 16 bytes) at +8, +36, +64, +108, four selector words at +0x5C, bone count u8
// at +148.
constexpr uint32_t kGroupOffsets[4] = {8, 36, 64, 108};
constexpr uint32_t kBones = 21;
constexpr uint32_t kMatrixArrayBytes = kBones * 64;
constexpr uint32_t kVectorArrayBytes = kBones * 16;
// Channel table: three group array pointers, then the count of groups (21).
constexpr uint32_t kChannelCount = 21;
constexpr uint32_t kMotionBytes = 16;
constexpr size_t kMotionBlockBytes = 0x10000;

// Host heap descriptor: +12 header size, +16 in use, +20 start, +24 end. Block header:
// word 0 the previous header, word 1 the size.
constexpr uint32_t kHeapHeaderSize = 12;
constexpr uint32_t kHeapInUse = 16;
constexpr uint32_t kHeapStart = 20;
constexpr uint32_t kHeapEnd = 24;
constexpr uint32_t kBlockSizeWord = 4;

constexpr uint32_t kLife = 100;
constexpr uint8_t kRoundOne = 1;
constexpr uint32_t kFightMode = 4;
constexpr uint32_t kOnlineState = 1;

// Aborts when ToHostPointer refuses the address, because every host pointer built here must fit in
// 32 bits.
uint32_t Narrow(uintptr_t address) {
  uint32_t value = 0;
  if (!ToHostPointer(address, &value)) std::abort();
  return value;
}

// Each byte is seed + 7*i truncated to a byte, so regions filled with different seeds differ.
// Example: seed 0x11 gives 0x11, 0x18, 0x1F.
void Fill(uint32_t address, size_t bytes, uint8_t seed) {
  for (size_t i = 0; i < bytes; ++i) At(address)[i] = static_cast<uint8_t>(seed + i * 7);
}

}  // namespace

LowMemory::LowMemory(size_t bytes, DWORD protect) : size_(bytes) {
  // Tries addresses from 0x30000000 upward in 16 MiB steps and keeps the first one VirtualAlloc
  // commits. Aborts when none below kLowLast is free.
  for (uintptr_t at = kLowFirst; at < kLowLast; at += kLowStride) {
    void* block = VirtualAlloc(reinterpret_cast<void*>(at), bytes, MEM_RESERVE | MEM_COMMIT, protect);
    if (block == nullptr) continue;
    address_ = Narrow(reinterpret_cast<uintptr_t>(block));
    return;
  }
  std::abort();
}

LowMemory::~LowMemory() { VirtualFree(reinterpret_cast<void*>(HostPointer(address_)), 0, MEM_RELEASE); }

uint32_t LowMemory::Take(size_t bytes, size_t align) {
  // The mask rounds correctly only when align is a power of two. Example: used_ 0x1C with align 16
  // gives start 0x20. Space is never reused, so each piece is still zero from the commit.
  const size_t start = (used_ + align - 1) & ~(align - 1);
  if (start + bytes > size_) std::abort();
  used_ = start + bytes;
  return address_ + static_cast<uint32_t>(start);
}

FakeHostHeap::FakeHostHeap(size_t bytes) : memory_(bytes, PAGE_READWRITE) {
  descriptor_ = memory_.Take(kDescriptorBytes);
  // Take(0) only rounds up: the 28-byte descriptor is followed by heap memory starting at offset
  // 32 and running to the block's end.
  start_ = memory_.Take(0);
  end_ = memory_.Address() + static_cast<uint32_t>(memory_.Size());
  next_ = start_;
  PokeU32(descriptor_ + kHeapHeaderSize, kHeaderSize);
  PokeU32(descriptor_ + kHeapInUse, 1);
  PokeU32(descriptor_ + kHeapStart, start_);
  PokeU32(descriptor_ + kHeapEnd, end_);
}

uint32_t FakeHostHeap::Allocate(uint32_t bytes) {
  // The 64-bit sum keeps a huge bytes from wrapping past end_.
  if (bytes % 4 != 0 || uint64_t{next_} + kHeaderSize + bytes > end_) std::abort();
  PokeU32(next_, previous_);
  // The negated size marks the block as allocated. Example: 64 bytes stores 0xFFFFFFC0. The
  // header's other 8 bytes stay zero.
  PokeU32(next_ + kBlockSizeWord, 0u - bytes);
  previous_ = next_;
  next_ += kHeaderSize + bytes;
  // This header becomes the next block's word 0. The returned address lies just past the 16-byte
  // header.
  return previous_ + kHeaderSize;
}

void FakeHostHeap::SetInUse(bool inUse) { PokeU32(descriptor_ + kHeapInUse, inUse ? 1 : 0); }

uint8_t* At(uint32_t address) { return reinterpret_cast<uint8_t*>(HostPointer(address)); }

void PokeU32(uint32_t address, uint32_t value) { std::memcpy(At(address), &value, sizeof value); }

uint32_t PeekWord(uint32_t address) { return LoadHostU32(HostPointer(address)); }

FightHost::FightHost() : FightHost(Shape{}) {}

FightHost::FightHost(const Shape& shape)
    : heap_(shape.heapBytes, PAGE_READWRITE), motion_(kMotionBlockBytes, PAGE_READWRITE) {
  WriteHostU32(kMode, kFightMode);
  Host(kRoundByte)[0] = kRoundOne;
  for (int player = 0; player < 2; ++player) SetLife(player, kLife);
  BuildReplay();
  BuildOwners(shape);
  // Takes no bytes but moves the cursor to a page boundary, so the animation data never shares the
  // last owner array's page.
  heap_.Take(0, kPage);
  BuildAnimation();
  BuildChannels();
}

FightHost::~FightHost() {
  // Restores in reverse order, so overlapping calls end at the oldest recorded protection. This
  // happens before the members release their memory.
  for (auto it = protections_.rbegin(); it != protections_.rend(); ++it) {
    DWORD old = 0;
    VirtualProtect(At(it->address), it->bytes, it->previous, &old);
  }
  // These globals point into heap_, which is released when the members are destroyed after this
  // body.
  WriteHostU32(kRecorderPtr, 0);
  WriteHostU32(kOwnerList, 0);
  // 32 bytes covers both channel tables, which lie 16 bytes apart, each holding three pointers and
  // a count.
  std::memset(Host(kChannelTables[0]), 0, 32);
  std::memset(Host(kAnimDescriptors), 0, 2 * kDescriptorBytes);
}

uint32_t FightHost::HostAddress(uint32_t offset) { return Narrow(HostAt(offset)); }

uint32_t FightHost::Channel(int t, int i, uint32_t g, uint32_t j) const {
  // Example: group 2, record 1 lies 2*136 + 44 = 316 bytes into the group array.
  return channelArrays_[t][i] + g * kChannelGroupBytes + j * kChannelRecordBytes;
}

void FightHost::SetManagerState(uint32_t state) { PokeU32(manager_ + 8, state); }

void FightHost::SetFrame(uint32_t frame) {
  PokeU32(manager_ + 0x1C, frame);
  PokeU32(reader_ + 0x2C, frame);
}

void FightHost::SetLife(int player, int16_t life) {
  // Player 1's block starts 0x6C8 bytes after player 0's.
  std::memcpy(Host(kPlayerBlocks + player * kPlayerBlockBytes + 0x2C), &life, sizeof life);
}

void FightHost::Protect(uint32_t address, size_t bytes, DWORD protect) {
  DWORD previous = 0;
  if (!VirtualProtect(At(address), bytes, protect, &previous)) std::abort();
  // Saves the previous protection for the destructor to put back.
  protections_.push_back({address, bytes, previous});
}

void FightHost::BuildReplay() {
  manager_ = heap_.Take(kManagerBytes);
  reader_ = heap_.Take(kReaderBytes);
  stream_ = heap_.Take(kStreamBytes);
  streamLink_ = heap_.Take(4);
  // Filled first, so the pointer fields written afterwards override the pattern while the other
  // bytes keep it.
  Fill(manager_, kManagerBytes, 0x11);
  Fill(reader_, kReaderBytes, 0x22);
  PokeU32(manager_ + 8, kOnlineState);
  PokeU32(manager_ + 12, reader_);
  PokeU32(reader_ + 4, stream_);
  PokeU32(reader_ + 8, streamLink_);
  PokeU32(stream_, HostAddress(kStreamClass));
  PokeU32(stream_ + 8, kStreamLimit);
  PokeU32(stream_ + 0xC, kStreamCursor);
  PokeU32(streamLink_, stream_);
  WriteHostU32(kRecorderPtr, manager_);
}

void FightHost::BuildOwners(const Shape& shape) {
  for (int i = 0; i < 2; ++i) {
    owners_[i] = heap_.Take(kOwnerBytes);
    Fill(owners_[i], kOwnerBytes, static_cast<uint8_t>(0x33 + i));
    poseArrays_[i] = heap_.Take(shape.poseBytes[i], kPage);
    arraysC0_[i] = heap_.Take(shape.arrayC0Bytes[i], kPage);
    Fill(poseArrays_[i], shape.poseBytes[i], 0x44);
    Fill(arraysC0_[i], shape.arrayC0Bytes[i], 0x55);
    PokeU32(owners_[i] + 0x18, poseArrays_[i]);
    PokeU32(owners_[i] + 0x1C, poseArrays_[i] + shape.poseBytes[i]);
    PokeU32(owners_[i] + 0xC0, arraysC0_[i]);
    PokeU32(owners_[i] + 0xC4, arraysC0_[i] + shape.arrayC0Bytes[i]);
  }
  // The two owners form a list through +0x10 that ends with 0, and the kOwnerList global points at
  // its head.
  PokeU32(owners_[0] + 0x10, owners_[1]);
  PokeU32(owners_[1] + 0x10, 0);
  WriteHostU32(kOwnerList, owners_[0]);
}

// Player 0 selects descriptor 0, player 1 descriptor 1. The selector words name the
// groups 0, 1, 2, 0: the first is free, the last three differ.
void FightHost::BuildAnimation() {
  for (uint32_t player = 0; player < 2; ++player) {
    // The selector byte equals the player index, which is the descriptor number Descriptor(player)
    // uses.
    Host(kAnimSelectors + player * kPlayerBlockBytes)[0] = static_cast<uint8_t>(player);
    const uint32_t d = Descriptor(player);
    Fill(d, kDescriptorBytes, static_cast<uint8_t>(0x66 + player));
    // Two matrix arrays of 21 x 64 = 1344 bytes, then three vector arrays of 21 x 16 = 336 bytes
    // for each of the four groups.
    for (uint32_t k = 0; k < 2; ++k) PokeU32(d + 4 * k, heap_.Take(kMatrixArrayBytes));
    for (uint32_t group : kGroupOffsets)
      for (uint32_t j = 0; j < 3; ++j) PokeU32(d + group + 4 * j, heap_.Take(kVectorArrayBytes));
    const uint32_t named[4] = {0, 1, 2, 0};
    // Word w points at the group kGroupOffsets[named[w]], so words 0 and 3 both name the group at
    // +8.
    for (uint32_t w = 0; w < 4; ++w) PokeU32(d + 0x5C + 4 * w, d + kGroupOffsets[named[w]]);
    At(d + 148)[0] = kBones;
  }
}

// Every fourth channel has no motion data; the others point at 16 bytes of their own.
void FightHost::BuildChannels() {
  // channel counts across both tables. Each table has (1 + 21 + 21) x 3 = 129 records, 258 in all.
  uint32_t channel = 0;
  for (int t = 0; t < 2; ++t) {
    const uint32_t table = HostAddress(kChannelTables[t]);
    for (int i = 0; i < 3; ++i) {
      channelArrays_[t][i] = heap_.Take(kGroupsPerArray[i] * kChannelGroupBytes);
      PokeU32(table + 4 * i, channelArrays_[t][i]);
      for (uint32_t g = 0; g < kGroupsPerArray[i]; ++g) {
        for (uint32_t j = 0; j < 3; ++j, ++channel) {
          // Channels 3, 7, 11 and so on get a null pointer, and 194 of the 258 get 16 bytes each,
          // 3104 bytes in all. Example: record 0 of group 0 of array 1 in table 0 is channel 3.
          const uint32_t motion = channel % 4 == 3 ? 0 : motion_.Take(kMotionBytes);
          if (motion != 0) Fill(motion, kMotionBytes, static_cast<uint8_t>(channel));
          PokeU32(Channel(t, i, g, j) + 4, motion);
        }
      }
    }
    // The group count follows the three array pointers, at +12.
    PokeU32(table + 12, kChannelCount);
  }
}

}  // namespace vesk::test
