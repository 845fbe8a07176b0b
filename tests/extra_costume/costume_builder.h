// Fake host actors, model blocks and node flag blocks in test memory, and the costume
// tables that describe them, for the costume tests.
//
// Host pointer fields are 32-bit, so every block lies below 4 GiB. Each block is its own
// allocation, so that a test can release an actor or change a node block's protection as
// the host would. The per-thread page cache of the guarded reads would otherwise answer
// from before such a change within the same millisecond: the builder drives that cache's
// clock and moves it on at every change of memory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "extra/costume/costume_tables.h"

namespace vesk::test {

// Committed memory below 4 GiB, released at the end or by Release().
class LowBlock {
 public:
  explicit LowBlock(size_t size);
  ~LowBlock();
  LowBlock(const LowBlock&) = delete;
  LowBlock& operator=(const LowBlock&) = delete;

  uint32_t Address() const { return address_; }
  uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address_)); }
  void Protect(DWORD protect);
  void Release();

 private:
  uint32_t address_ = 0;
  size_t size_ = 0;
};

// FNV-1a-64, worked out here from its definition.
uint64_t Fnv64(const uint8_t* bytes, size_t length, uint64_t seed = 0xCBF29CE484222325ull);

// A model block: "TMC" and a zero byte, the size word, then bytes that depend on the seed.
class FakeModel {
 public:
  FakeModel(uint32_t size, uint8_t seed);

  uint32_t Address() const { return block_.Address(); }
  uint32_t Size() const { return size_; }
  uint8_t* Bytes() const { return block_.Bytes(); }
  uint64_t HeaderHash() const;
  // The hash run on across the ranges in order.
  uint64_t GuardHash(std::span<const vesk::extra::CostumeGuard> guards) const;

 private:
  LowBlock block_;
  uint32_t size_;
};

struct ModelSpec {
  std::string name;
  uint8_t kind;
  uint16_t nodeCount;
  std::vector<vesk::extra::CostumeOp> ops;
  std::vector<vesk::extra::CostumeGuard> guards;
};

// Tables built row by row, each row describing a model block as it is when added.
class TableBuilder {
 public:
  // Returns the row's index.
  uint32_t Add(const ModelSpec& description, const FakeModel& model);
  // As Add, with the size and header hash given rather than read from a block.
  uint32_t AddRow(const ModelSpec& description, uint32_t modelSize, uint64_t headerHash, uint64_t guardHash);
  // A view of the rows added so far (taken again after each Add).
  const vesk::extra::CostumeTables& Tables();

 private:
  std::deque<std::string> names_;
  std::vector<vesk::extra::CostumeModel> models_;
  std::vector<vesk::extra::CostumeOp> ops_;
  std::vector<vesk::extra::CostumeGuard> guards_;
  vesk::extra::CostumeTables view_{};
};

// A host actor: identity words, a cell naming its model block, and its node flag block.
class FakeActor {
 public:
  FakeActor(const FakeModel& model, const std::vector<uint8_t>& nodes, uint32_t identity = 0x1000);

  void* Pointer() const { return record_.Bytes(); }
  uint32_t Address() const { return record_.Address(); }
  std::vector<uint8_t> Nodes() const;
  uint8_t& Node(size_t index) const { return nodes_->Bytes()[index]; }

  void SetIdentity(uint32_t identity0, uint32_t identity1);
  void SetModel(const FakeModel& model);
  // The end pointer of the node block, as a length from its start.
  void SetNodeLength(uint32_t length);
  // The node block's start and end pointers as given.
  void SetNodeRange(uint32_t start, uint32_t end);
  void ProtectNodes(DWORD protect) { nodes_->Protect(protect); }
  // The host gives the actor a new node block holding these bytes.
  void MoveNodes(const std::vector<uint8_t>& nodes);
  // The host frees the actor object (its node block stays).
  void Release() { record_.Release(); }

 private:
  LowBlock record_;
  std::unique_ptr<LowBlock> nodes_;
  uint32_t nodeCount_ = 0;
};

}  // namespace vesk::test
