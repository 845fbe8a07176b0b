/*
 * Copies the stage-pack file's 61 tables into one static aligned store and turns their listed
 * pointer fields into 32-bit addresses into a string pool copied below 4 GiB. LoadStageData reads
 * the file and keeps the pool first. It then runs LoadTable on each table in list order; each call
 * copies the exact-size block and passes that table's .ptr list to FixUpPointers. The first
 * failure logs one refusal line and ends the load.
 */
#include "maps/extra_stages/core/stage_data.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/frame/soft_data.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr size_t kTableAlignment = 16;
constexpr size_t kFieldSize = sizeof(uint32_t);
// A block name (at most 63 characters) and its NUL.
constexpr size_t kPointerListNameSize = 64;
constexpr size_t kLineSize = 160;

// Rounds up to the next multiple of 16, which the mask does because 16 is a power of two. For
// example, 23 becomes 32 and 64 stays 64.
constexpr size_t AlignUp(size_t value) { return (value + kTableAlignment - 1) & ~(kTableAlignment - 1); }

// Each table starts on a 16-byte boundary of one static store: the tables are part of
// the module image, below 4 GiB in both builds.
constexpr std::array<size_t, kStageTableCount + 1> kTableOffsets = [] {
  std::array<size_t, kStageTableCount + 1> offsets{};
  // offsets[i] is where table i starts, and offsets[count] is the size of the whole store. With
  // the first sizes 1408, 506 and 56, the first tables start at 0, 1408, 1920 and 1984.
  for (size_t i = 0; i < kStageTableCount; ++i) offsets[i + 1] = offsets[i] + AlignUp(kExtraStagesTables[i].size);
  return offsets;
}();

constexpr uint32_t TotalTableBytes() {
  uint32_t total = 0;
  for (const StageTableSpec& entry : kExtraStagesTables) total += entry.size;
  return total;
}
// Sums the unpadded sizes, so the build fails if a size in the list changes without this total
// changing with it.
static_assert(TotalTableBytes() == 58455);

alignas(kTableAlignment) uint8_t g_tables[kTableOffsets[kStageTableCount]];

uint32_t ReadU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

struct StringPool {
  uint32_t address = 0;
  uint32_t size = 0;
};

// The pool is copied out of the file's data into a block of its own below 4 GiB; the
// rest of the file's data is released once the tables are copied.
bool KeepStringPool(const vesk::KvSD& file, StringPool* pool) {
  const vesk::KvSDBloc* block = SoftData::Find(file, kStringPoolBlock);
  // A missing or empty pool block is not refused. The pool then stays at address 0 with size 0, so
  // FixUpPointers refuses any non-zero index in a listed field as out of range.
  if (block == nullptr || block->dataSize == 0) return true;
  void* copy = vesk::AllocateLow(block->dataSize, PAGE_READWRITE);
  if (copy == nullptr) return false;
  uint32_t address = 0;
  // The copy must be reachable as a 32-bit host address. If it is not, the block is freed and the
  // whole load is refused.
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(copy), &address)) {
    vesk::FreeLow(copy);
    return false;
  }
  std::memcpy(copy, block->data, block->dataSize);
  pool->address = address;
  pool->size = block->dataSize;
  return true;
}

void LogRefusal(const char* format, const char* name) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, format, name);
  EsLog(line);
}

bool LoadTable(const vesk::KvSD& file, StageTable table, const StringPool& pool) {
  const StageTableSpec& entry = kExtraStagesTables[static_cast<size_t>(table)];
  const vesk::KvSDBloc* block = SoftData::Find(file, entry.name);
  if (block == nullptr || block->dataSize != entry.size) {
    LogRefusal("Refused: ExtraStages.kvsd table %s missing or of another size.", entry.name);
    return false;
  }
  const std::span<uint8_t> bytes = TableBytes(table);
  std::memcpy(bytes.data(), block->data, entry.size);

  char listName[kPointerListNameSize];
  std::snprintf(listName, sizeof listName, kPointerListFormat, entry.name);
  const vesk::KvSDBloc* list = SoftData::Find(file, listName);
  if (list == nullptr) return true;
  const FixUpResult result = FixUpPointers(bytes, {list->data, list->dataSize}, pool.address, pool.size);
  switch (result.status) {
    case FixUpStatus::Done:
      return true;
    case FixUpStatus::OffsetBeyondTable: {
      char line[kLineSize];
      std::snprintf(line, sizeof line, "Refused: ExtraStages.kvsd table %s pointer offset %lu beyond its %lu bytes.",
                    entry.name, static_cast<unsigned long>(result.offset), static_cast<unsigned long>(entry.size));
      EsLog(line);
      return false;
    }
    case FixUpStatus::StringOutOfRange:
      EsLog("Refused: ExtraStages.kvsd string out of range.");
      return false;
  }
  return false;
}

}  // namespace

std::span<uint8_t> TableBytes(StageTable table) {
  const size_t index = static_cast<size_t>(table);
  return {g_tables + kTableOffsets[index], kExtraStagesTables[index].size};
}

FixUpResult FixUpPointers(std::span<uint8_t> table, std::span<const uint8_t> offsets, uint32_t poolAddress,
                          uint32_t poolSize) {
  // Only whole 4-byte entries are read, so trailing bytes of a list whose length is not a multiple
  // of four are ignored.
  for (size_t at = 0; at + kFieldSize <= offsets.size(); at += kFieldSize) {
    const uint32_t offset = ReadU32(offsets.data() + at);
    // The sum is widened to 64 bits, so an offset near 0xFFFFFFFF cannot wrap past this test. For
    // example, offset 1405 in a 1408-byte table is refused, because 1405 + 4 = 1409.
    if (uint64_t{offset} + kFieldSize > table.size()) return {FixUpStatus::OffsetBeyondTable, offset};
    uint8_t* field = table.data() + offset;
    const uint32_t index = ReadU32(field);
    if (index == 0) continue;
    // Index 0 was skipped above, so index - 1 cannot wrap. In a 5-byte pool, index 5 points at the
    // last byte and is kept, while index 6 is refused.
    if (index - 1 >= poolSize) return {FixUpStatus::StringOutOfRange, offset};
    const uint32_t address = poolAddress + (index - 1);
    std::memcpy(field, &address, sizeof address);
  }
  return {};
}

bool LoadStageData(const std::string& gameFolder) {
  std::unique_ptr<vesk::KvSD> file = SoftData::Read(gameFolder, kStageDataPath);
  StringPool pool;
  if (!file || !KeepStringPool(*file, &pool)) {
    EsLog("Refused: maps\\VeskStages\\ExtraStages.kvsd missing or invalid (stage pack data).");
    return false;
  }
  for (size_t i = 0; i < kStageTableCount; ++i) {
    if (!LoadTable(*file, static_cast<StageTable>(i), pool)) return false;
  }
  return true;
}

}  // namespace TarnMaps::ExtraStages
