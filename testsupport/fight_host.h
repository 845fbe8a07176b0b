// A fight in progress in the fake host, as VeskRollback's photo layout finds it: the
// replay manager and its reader with the stream, the two character owners with their
// pose arrays, the two players' animation descriptors with their matrix and vector
// arrays, the two animation channel tables with their channel records and motion data,
// lives, round byte and game mode. The host's heap objects sit in low memory (below
// 4 GiB) so that the host's 32-bit pointers reach them.
//
// Built from the game's own layout of these records, not from the plug-in's constants.
// Tests break one piece through the accessors and the host helpers of fake_host.h.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::test {

// Committed memory at a free address below 4 GiB, released at the end.
class LowMemory {
 public:
  LowMemory(size_t bytes, DWORD protect);
  ~LowMemory();
  LowMemory(const LowMemory&) = delete;
  LowMemory& operator=(const LowMemory&) = delete;

  uint32_t Address() const { return address_; }
  size_t Size() const { return size_; }
  // Zero-filled bytes at a multiple of align (a power of two); aborts when the block is
  // full.
  uint32_t Take(size_t bytes, size_t align = 16);

 private:
  uint32_t address_ = 0;
  size_t size_ = 0;
  size_t used_ = 0;
};

// Plain access to 32-bit host addresses (the fake host's memory is ours).
uint8_t* At(uint32_t address);
void PokeU32(uint32_t address, uint32_t value);
uint32_t PeekWord(uint32_t address);

// A heap of the host's own allocator as its descriptor and block headers describe it:
// the descriptor's +12 is the header size, +16 non-zero while the heap is in use, +20
// and +24 the start and end of its memory; every block has a header in front of it,
// word 0 the previous block's header (0 for the first block) and word 1 the block's
// size, negative while the block is allocated.
class FakeHostHeap {
 public:
  static constexpr uint32_t kDescriptorBytes = 28;
  static constexpr uint32_t kHeaderSize = 16;

  explicit FakeHostHeap(size_t bytes);

  uint32_t Descriptor() const { return descriptor_; }
  uint32_t Start() const { return start_; }
  uint32_t End() const { return end_; }
  // An allocated block of bytes (a multiple of 4) right after the previous one; its
  // address (just past its header).
  uint32_t Allocate(uint32_t bytes);
  static uint32_t Header(uint32_t block) { return block - kHeaderSize; }
  void SetInUse(bool inUse);

 private:
  LowMemory memory_;
  uint32_t descriptor_ = 0;
  uint32_t start_ = 0;
  uint32_t end_ = 0;
  uint32_t next_ = 0;      // where the next header goes
  uint32_t previous_ = 0;  // the last block's header (0: none yet)
};

class FightHost {
 public:
  // Host offsets of the records the fight lives in.
  static constexpr uint32_t kRecorderPtr = 0xFCE790;
  static constexpr uint32_t kMode = 0x1087A4C;
  static constexpr uint32_t kRoundByte = 0x10885DA;
  static constexpr uint32_t kPlayerBlocks = 0xFD0540;
  static constexpr uint32_t kPlayerBlockBytes = 0x6C8;
  static constexpr uint32_t kOwnerList = 0x20720D4;
  static constexpr uint32_t kStreamClass = 0x9BA1F4;
  static constexpr uint32_t kAnimSelectors = 0xFD0568;
  static constexpr uint32_t kAnimDescriptors = 0xFCC760;
  static constexpr uint32_t kDescriptorBytes = 156;
  static constexpr uint32_t kChannelTables[2] = {0xFCC9D0, 0xFCC9E0};
  static constexpr uint32_t kChannelGroupBytes = 136;
  static constexpr uint32_t kChannelRecordBytes = 44;
  // Channel groups per group array of a table: 1, 21, 21.
  static constexpr uint32_t kGroupsPerArray[3] = {1, 21, 21};

  struct Shape {
    // Bytes of each owner's pose array (+0x18) and second array (+0xC0); each array
    // starts a page of its own, so a test can change its protection alone.
    uint32_t poseBytes[2] = {0x400, 0x300};
    uint32_t arrayC0Bytes[2] = {0x200, 0x100};
    // Low memory for the host objects and for what tests add.
    size_t heapBytes = 0x100000;
  };

  FightHost();
  explicit FightHost(const Shape& shape);
  ~FightHost();
  FightHost(const FightHost&) = delete;
  FightHost& operator=(const FightHost&) = delete;

  static uint32_t HostAddress(uint32_t offset);

  uint32_t Manager() const { return manager_; }
  uint32_t Reader() const { return reader_; }
  uint32_t Stream() const { return stream_; }
  uint32_t StreamLink() const { return streamLink_; }
  uint32_t Owner(int i) const { return owners_[i]; }
  uint32_t PoseArray(int owner) const { return poseArrays_[owner]; }
  uint32_t ArrayC0(int owner) const { return arraysC0_[owner]; }
  // The descriptor that selector value s names.
  static uint32_t Descriptor(uint32_t s) { return HostAddress(kAnimDescriptors) + s * kDescriptorBytes; }
  // Group array i (0..2) of channel table t (0..1).
  uint32_t ChannelArray(int t, int i) const { return channelArrays_[t][i]; }
  // Channel record j (0..2) of group g of group array i of table t.
  uint32_t Channel(int t, int i, uint32_t g, uint32_t j) const;
  // The block the channels' motion data lives in (its own allocation).
  uint32_t MotionBlock() const { return motion_.Address(); }

  // Manager state (+8): 1 while an online match plays, 2 while a replay plays.
  void SetManagerState(uint32_t state);
  // The frame number in the manager (+0x1C) and in the reader (+0x2C).
  void SetFrame(uint32_t frame);
  void SetLife(int player, int16_t life);

  // More host objects for a test (zero-filled, low memory).
  uint32_t Allocate(size_t bytes) { return heap_.Take(bytes); }
  // Protection of the pages of [address, address + bytes), put back at the end.
  void Protect(uint32_t address, size_t bytes, DWORD protect);

 private:
  void BuildReplay();
  void BuildOwners(const Shape& shape);
  void BuildAnimation();
  void BuildChannels();

  LowMemory heap_;
  LowMemory motion_;
  uint32_t manager_ = 0;
  uint32_t reader_ = 0;
  uint32_t stream_ = 0;
  uint32_t streamLink_ = 0;
  uint32_t owners_[2] = {};
  uint32_t poseArrays_[2] = {};
  uint32_t arraysC0_[2] = {};
  uint32_t channelArrays_[2][3] = {};
  struct Protection {
    uint32_t address;
    size_t bytes;
    DWORD previous;
  };
  std::vector<Protection> protections_;
};

}  // namespace vesk::test
