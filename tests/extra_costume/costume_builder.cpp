/*
 * Gives the costume tests fake host memory. LowBlock commits its own block below 4 GiB so that its
 * address fits a 32-bit host pointer field. FakeModel fills such a block with seed-dependent bytes
 * behind a small header. FakeActor lays a GameActor record in one block and its node flags in
 * another. TableBuilder appends CostumeModel rows, with their ops and guard ranges, to flat
 * vectors. Every allocation, protection change and release advances the FastRegion test clock.
 */
#include "tests/extra_costume/costume_builder.h"

#include <cstring>

#include "extra/costume/costume_model.h"
#include "extra/kit/fast_region.h"

namespace vesk::test {
namespace {

using vesk::extra::CostumeGuard;
using vesk::extra::CostumeModel;
using vesk::extra::GameActor;

// The search window runs from 1 GiB up to, but not including, 4 GiB, so any address handed out
// converts to uint32_t without loss.
constexpr uintptr_t kLowStart = 0x40000000;
constexpr uintptr_t kLowEnd = 0x100000000;
constexpr uintptr_t kGranularity = 0x10000;
// This is the 64-bit FNV prime that Fnv64 multiplies by after each byte.
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// Where the actor's model cell sits in its block, past the GameActor fields.
constexpr size_t kCellOffset = 0x40;
// Each actor record takes one 4 KiB block, with the GameActor fields first and the model cell at
// 0x40.
constexpr size_t kActorBlock = 0x1000;

// The page cache's clock: it moves only when the builder changes memory.
vesk::extra::FastRegion::Clock g_clock{1000, 1000};

// Returns a copy of g_clock, so the cache sees the counters only as they stand at the moment of
// the call.
vesk::extra::FastRegion::Clock TestClock() { return g_clock; }

// The test clock is installed first and then both counters are moved on by one, so the cache never
// sees the same tick before and after a change to memory.
void MemoryChanged() {
  vesk::extra::FastRegion::SetClockForTests(TestClock);
  ++g_clock.tick;
  ++g_clock.tick64;
}

// Addresses are handed out going up, so a released block's address stays free.
uintptr_t g_nextLow = kLowStart;

// Tries VirtualAlloc at each 64 KiB step from g_nextLow until one succeeds. If the window is used
// up, a second pass starts again from kLowStart to reach blocks freed since. After two failed
// passes it returns 0.
uint32_t AllocateLow(size_t size) {
  for (int pass = 0; pass < 2; ++pass) {
    for (; g_nextLow + size <= kLowEnd; g_nextLow += kGranularity) {
      void* block = VirtualAlloc(reinterpret_cast<void*>(g_nextLow), size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
      if (block == nullptr) continue;
      // The cursor moves past the block rounded up to the granularity. A 0x1000-byte block moves
      // it by 0x10000, so the next search starts beyond it.
      g_nextLow += (size + kGranularity - 1) / kGranularity * kGranularity;
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    }
    g_nextLow = kLowStart;
  }
  // An address of 0 leaves the LowBlock empty, and Release then does nothing.
  return 0;
}

}  // namespace

// The clock moves even when AllocateLow returned 0.
LowBlock::LowBlock(size_t size) : address_(AllocateLow(size)), size_(size) { MemoryChanged(); }

LowBlock::~LowBlock() { Release(); }

void LowBlock::Protect(DWORD protect) {
  DWORD old = 0;
  VirtualProtect(Bytes(), size_, protect, &old);
  MemoryChanged();
}

void LowBlock::Release() {
  if (address_ == 0) return;
  // With MEM_RELEASE the size must be 0, and the whole allocation is freed. Zeroing address_ makes
  // the destructor's Release a no-op after an explicit one.
  VirtualFree(Bytes(), 0, MEM_RELEASE);
  address_ = 0;
  MemoryChanged();
}

// Each byte is XORed into the running value, which is then multiplied by the prime. Passing a
// previous result as the seed continues the same hash over a further range.
uint64_t Fnv64(const uint8_t* bytes, size_t length, uint64_t seed) {
  for (size_t i = 0; i < length; ++i) seed = (seed ^ bytes[i]) * kFnvPrime;
  return seed;
}

FakeModel::FakeModel(uint32_t size, uint8_t seed) : block_(size), size_(size) {
  uint8_t* bytes = Bytes();
  // Byte i becomes i*7 + seed*13 + i/256, truncated to 8 bits. For seed 1, byte 0 is 13 and byte 1
  // is 20. The header written next overwrites bytes 0 to 3 and 16 to 19.
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed * 13 + (i >> 8));
  const uint8_t magic[4] = {'T', 'M', 'C', 0};
  std::memcpy(bytes, magic, sizeof magic);
  std::memcpy(bytes + 16, &size, sizeof size);
}

// Hashes bytes 80 to 95, which are fill bytes only, so two models with different seeds get
// different header hashes.
uint64_t FakeModel::HeaderHash() const { return Fnv64(Bytes() + 80, 16); }

uint64_t FakeModel::GuardHash(std::span<const CostumeGuard> guards) const {
  uint64_t hash = 0xCBF29CE484222325ull;
  // Each range's hash seeds the next one, so the result depends on the order of the guards as well
  // as on their contents.
  for (const CostumeGuard& guard : guards) hash = Fnv64(Bytes() + guard.offset, guard.length, hash);
  return hash;
}

uint32_t TableBuilder::Add(const ModelSpec& description, const FakeModel& model) {
  return AddRow(description, model.Size(), model.HeaderHash(), model.GuardHash(description.guards));
}

uint32_t TableBuilder::AddRow(const ModelSpec& description, uint32_t modelSize, uint64_t headerHash,
                              uint64_t guardHash) {
  // names_ is a deque, so push_back leaves earlier strings in place, and the c_str pointers held
  // by earlier rows stay valid.
  names_.push_back(description.name);
  CostumeModel row{};
  row.name = names_.back().c_str();
  row.headerHash = headerHash;
  row.modelSize = modelSize;
  row.nodeCount = description.nodeCount;
  row.kind = description.kind;
  // The first indexes are taken before this row's guards and ops are appended, so they point at
  // where those items will start in the flat vectors.
  row.firstGuard = static_cast<uint32_t>(guards_.size());
  row.guardCount = static_cast<uint16_t>(description.guards.size());
  row.guardHash = guardHash;
  row.firstOp = static_cast<uint16_t>(ops_.size());
  row.opCount = static_cast<uint16_t>(description.ops.size());
  row.digest = "";
  models_.push_back(row);
  ops_.insert(ops_.end(), description.ops.begin(), description.ops.end());
  guards_.insert(guards_.end(), description.guards.begin(), description.guards.end());
  return static_cast<uint32_t>(models_.size() - 1);
}

const vesk::extra::CostumeTables& TableBuilder::Tables() {
  // The view is rebuilt from the vectors on each call, so it covers every row added so far.
  view_ = {models_, ops_, guards_};
  return view_;
}

// The identity words default to 0x1000 and 0x1001. The record points at its own model cell, the
// cell holds the model's address, and the node block is allocated last.
FakeActor::FakeActor(const FakeModel& model, const std::vector<uint8_t>& nodes, uint32_t identity)
    : record_(kActorBlock) {
  SetIdentity(identity, identity + 1);
  auto* actor = reinterpret_cast<GameActor*>(record_.Bytes());
  // The model is reached through two steps: modelCell holds the address of the cell at
  // record+0x40, and SetModel writes the model block's address into that cell.
  actor->modelCell = record_.Address() + kCellOffset;
  SetModel(model);
  MoveNodes(nodes);
}

std::vector<uint8_t> FakeActor::Nodes() const {
  // Reads nodeCount_ bytes from the current node block, whatever SetNodeRange or SetNodeLength
  // have put into the record's pointers.
  return std::vector<uint8_t>(nodes_->Bytes(), nodes_->Bytes() + nodeCount_);
}

void FakeActor::SetIdentity(uint32_t identity0, uint32_t identity1) {
  auto* actor = reinterpret_cast<GameActor*>(record_.Bytes());
  actor->identity0 = identity0;
  actor->identity1 = identity1;
}

void FakeActor::SetModel(const FakeModel& model) {
  const uint32_t address = model.Address();
  std::memcpy(record_.Bytes() + kCellOffset, &address, sizeof address);
}

void FakeActor::SetNodeLength(uint32_t length) {
  auto* actor = reinterpret_cast<GameActor*>(record_.Bytes());
  // The end pointer is derived from the current start, so SetNodeRange followed by SetNodeLength
  // keeps the start that was given.
  actor->nodeEnd = actor->nodeStart + length;
}

void FakeActor::SetNodeRange(uint32_t start, uint32_t end) {
  auto* actor = reinterpret_cast<GameActor*>(record_.Bytes());
  actor->nodeStart = start;
  actor->nodeEnd = end;
}

void FakeActor::MoveNodes(const std::vector<uint8_t>& nodes) {
  // The new block is allocated while the old one is still held, and the old one is freed only when
  // nodes_ takes the new block, so the two addresses always differ.
  auto block = std::make_unique<LowBlock>(nodes.size());
  std::memcpy(block->Bytes(), nodes.data(), nodes.size());
  nodes_ = std::move(block);
  nodeCount_ = static_cast<uint32_t>(nodes.size());
  auto* actor = reinterpret_cast<GameActor*>(record_.Bytes());
  actor->nodeStart = nodes_->Address();
  SetNodeLength(nodeCount_);
}

}  // namespace vesk::test
