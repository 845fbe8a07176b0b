// The merge, once the archive has been read: the three files go after the raw pool's
// bytes in use, and a rebuilt TTDM child with K + 3 records, offsets and sizes goes
// after the common block; the old child stays where it was, unreferenced. Only the
// appended files and the new child are copied, never the existing texture data. Both
// are built in staging buffers first, so that nothing is written into the host's pools
// until every check has passed and the memory for them was found.
#include "extra/burst/common_merge.h"

#include <cstring>
#include <memory>
#include <new>

#include "extra/burst/common_archive.h"
#include "extra/burst/dds_format.h"

namespace vesk::extra::ridod {
namespace {

using detail::ArchiveLayout;
using detail::ReadU32;
using detail::WriteU32;

constexpr uint32_t kMaxPoolCapacity = 0x800000;
constexpr uint32_t kMinRawCapacity = 12;
constexpr uint32_t kMinPoolCapacity = 64;
constexpr uint32_t kTmcBlockSizeAt = 16;

constexpr char kInvalidPool[] = "invalid pool or capacity";
constexpr char kOverlapping[] = "overlapping pools";
constexpr char kInvalidTexture[] = "invalid appended DXT5 texture";
constexpr char kNoRoom[] = "insufficient native pool capacity";
constexpr char kNoStaging[] = "merge staging allocation failed";

uint64_t Align16(uint64_t value) { return (value + 15) & ~uint64_t{15}; }

// Where everything goes; every position in 64 bits until it is known to fit.
struct Plan {
  uint64_t rawAt[kAppendedTextures];  // p0, p1, p2 in the raw pool
  uint64_t rawSize;
  uint64_t records;  // R0, from the new TTDH
  uint64_t ttdhSize;
  uint64_t sizeTable;  // T1, from the new TTDL
  uint64_t ttdlSize;
  uint64_t ttdmSize;
  uint64_t ttdm;  // t'
  uint64_t blockSize;
};

Plan MakePlan(const ArchiveLayout& l, const Bytes* textures) {
  Plan plan{};
  uint64_t end = l.rawSize;
  for (int j = 0; j < kAppendedTextures; ++j) {
    plan.rawAt[j] = Align16(end);
    end = plan.rawAt[j] + textures[j].size;
  }
  plan.rawSize = end;
  const uint64_t tableBytes = 4 * (uint64_t{l.count} + kAppendedTextures);
  plan.records = Align16(detail::kTtdhHead + tableBytes);
  plan.ttdhSize = plan.records + detail::kRecordBytes * (uint64_t{l.count} + kAppendedTextures);
  plan.sizeTable = Align16(detail::kTtdlHead + tableBytes);
  plan.ttdlSize = Align16(plan.sizeTable + tableBytes);
  plan.ttdmSize = detail::kTtdmHead + plan.ttdhSize + plan.ttdlSize;
  plan.ttdm = Align16(l.blockSize);
  plan.blockSize = plan.ttdm + plan.ttdmSize;
  return plan;
}

bool PoolsApart(const uint8_t* pool, uint32_t poolCapacity, const uint8_t* raw, uint32_t rawCapacity) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(pool);
  const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t poolEnd = p + poolCapacity;
  const uintptr_t rawEnd = r + rawCapacity;
  if (poolEnd < p || rawEnd < r) return false;
  return poolEnd <= r || rawEnd <= p;
}

// The rebuilt TTDM child: the old heads of the TTDM, TTDH and TTDL with their sizes,
// counts and table offsets set for K + 3 textures, the old records, offsets and sizes
// in their old order, then one record, offset and size per appended file.
void BuildTtdm(const uint8_t* pool, const ArchiveLayout& l, const Plan& plan, const Bytes* textures, uint8_t* out) {
  const uint32_t count = l.count + kAppendedTextures;
  const uint8_t* oldTtdm = pool + l.ttdm;
  const uint8_t* oldTtdh = oldTtdm + detail::kTtdhAt;
  const uint8_t* oldTtdl = oldTtdm + l.ttdlOffset;
  const uint32_t ttdlAt = static_cast<uint32_t>(detail::kTtdmHead + plan.ttdhSize);
  uint8_t* ttdh = out + detail::kTtdhAt;
  uint8_t* ttdl = out + ttdlAt;
  std::memcpy(out, oldTtdm, detail::kTtdmHead);
  std::memcpy(ttdh, oldTtdh, detail::kTtdhHead);
  std::memcpy(ttdl, oldTtdl, detail::kTtdlHead);

  WriteU32(out + detail::kBlockSizeAt, static_cast<uint32_t>(plan.ttdmSize));
  WriteU32(out + detail::kTtdlOffsetAt, ttdlAt);
  WriteU32(ttdh + detail::kBlockSizeAt, static_cast<uint32_t>(plan.ttdhSize));
  WriteU32(ttdh + detail::kCountAt, count);
  WriteU32(ttdh + detail::kCountSecondAt, count);
  WriteU32(ttdh + detail::kTableAt, detail::kTtdhHead);
  WriteU32(ttdl + detail::kBlockSizeAt, static_cast<uint32_t>(plan.ttdlSize));
  WriteU32(ttdl + detail::kCountAt, count);
  WriteU32(ttdl + detail::kCountSecondAt, count);
  WriteU32(ttdl + detail::kTtdlCountThirdAt, count);
  WriteU32(ttdl + detail::kTableAt, detail::kTtdlHead);
  WriteU32(ttdl + detail::kSizeTableAt, static_cast<uint32_t>(plan.sizeTable));
  WriteU32(ttdl + detail::kTtdlPayloadAt, static_cast<uint32_t>(plan.rawSize - l.rawBase));

  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t record = static_cast<uint32_t>(plan.records + detail::kRecordBytes * k);
    WriteU32(ttdh + detail::kTtdhHead + 4 * k, record);
    uint32_t offset;
    uint32_t size;
    if (k < l.count) {
      std::memcpy(ttdh + record, oldTtdh + ReadU32(oldTtdh + l.recordTable + 4 * k), detail::kRecordBytes);
      offset = ReadU32(oldTtdl + l.offsetTable + 4 * k);
      size = ReadU32(oldTtdl + l.sizeTable + 4 * k);
    } else {
      const uint32_t j = k - l.count;
      WriteU32(ttdh + record, detail::kRecordTag);
      WriteU32(ttdh + record + 4, k);
      offset = static_cast<uint32_t>(plan.rawAt[j] - l.rawBase);
      size = textures[j].size;
    }
    WriteU32(ttdl + detail::kTtdlHead + 4 * k, offset);
    WriteU32(ttdl + plan.sizeTable + 4 * k, size);
  }
}

// The appended files as they will lie after the old bytes in use, padding zeroed.
void BuildRawTail(const ArchiveLayout& l, const Plan& plan, const Bytes* textures, uint8_t* out) {
  for (int j = 0; j < kAppendedTextures; ++j) {
    std::memcpy(out + (plan.rawAt[j] - l.rawSize), textures[j].data, textures[j].size);
  }
}

struct FreeStaging {
  void operator()(uint8_t* block) const { delete[] block; }
};
using Staging = std::unique_ptr<uint8_t, FreeStaging>;

Staging Allocate(uint64_t size) { return Staging(new (std::nothrow) uint8_t[static_cast<size_t>(size)]()); }

const char* Merge(uint8_t* pool, uint32_t poolCapacity, uint8_t* raw, uint32_t rawCapacity, const Bytes* textures,
                  MergeResult* result, uint32_t expectedCount, MergeDiagnostics* diagnostics) {
  if (rawCapacity > kMaxPoolCapacity || poolCapacity > kMaxPoolCapacity || rawCapacity < kMinRawCapacity ||
      poolCapacity < kMinPoolCapacity || pool == nullptr || raw == nullptr) {
    return kInvalidPool;
  }
  if (!PoolsApart(pool, poolCapacity, raw, rawCapacity)) return kOverlapping;
  ArchiveLayout l;
  if (const char* refusal = detail::ReadArchive(pool, poolCapacity, raw, rawCapacity, expectedCount, l, diagnostics)) {
    return refusal;
  }
  if (textures == nullptr) return kInvalidTexture;
  for (int j = 0; j < kAppendedTextures; ++j) {
    if (!detail::dds(textures[j])) return kInvalidTexture;
  }
  const Plan plan = MakePlan(l, textures);
  if (plan.blockSize > poolCapacity || plan.rawSize > rawCapacity) return kNoRoom;
  const Staging ttdm = Allocate(plan.ttdmSize);
  const Staging tail = Allocate(plan.rawSize - l.rawSize);
  if (!ttdm || !tail) return kNoStaging;

  BuildTtdm(pool, l, plan, textures, ttdm.get());
  BuildRawTail(l, plan, textures, tail.get());
  const uint32_t newRawSize = static_cast<uint32_t>(plan.rawSize);
  const uint32_t newTtdm = static_cast<uint32_t>(plan.ttdm);
  const uint32_t newBlockSize = static_cast<uint32_t>(plan.blockSize);
  std::memcpy(raw + l.rawSize, tail.get(), newRawSize - l.rawSize);
  std::memset(pool + l.blockSize, 0, newTtdm - l.blockSize);
  std::memcpy(pool + newTtdm, ttdm.get(), static_cast<size_t>(plan.ttdmSize));
  WriteU32(raw + detail::kRawSizeAt, newRawSize);
  WriteU32(pool + l.lheader + detail::kMirrorAt + detail::kRawSizeAt, newRawSize);
  WriteU32(pool + l.lheader + l.payloadField, newRawSize - l.rawBase);
  WriteU32(pool + l.childTable + 4 * l.ttdmEntry, newTtdm);
  WriteU32(pool + kTmcBlockSizeAt, newBlockSize);

  if (result != nullptr) {
    *result = {l.count, l.count + kAppendedTextures, newBlockSize, newRawSize, newTtdm,
               {l.count, l.count + 1, l.count + 2}};
  }
  return nullptr;
}

}  // namespace

namespace detail {

bool dds(Bytes span) {
  using namespace ddsformat;
  if (span.size != kFileBytes || span.data == nullptr) return false;
  const uint8_t* d = span.data;
  return std::memcmp(d + kMagicAt, kMagic, sizeof kMagic) == 0 && ReadU32(d + kHeaderSizeAt) == kHeaderSize &&
         ReadU32(d + kHeightAt) == kSide && ReadU32(d + kWidthAt) == kSide && ReadU32(d + kDepthAt) == 0 &&
         ReadU32(d + kMipmapCountAt) == 1 && ReadU32(d + kPixelFormatSizeAt) == kPixelFormatSize &&
         (ReadU32(d + kPixelFormatFlagsAt) & kFourCcFlag) != 0 &&
         std::memcmp(d + kFourCcAt, kFourCc, sizeof kFourCc) == 0 && ReadU32(d + kCaps2At) == 0;
}

}  // namespace detail

bool AppendImpactTextures(uint8_t* pool, uint32_t poolCapacity, uint8_t* raw, uint32_t rawCapacity,
                          const Bytes* textures, MergeResult* result, const char** errorText,
                          uint32_t expectedCount, MergeDiagnostics* diagnostics) {
  if (errorText != nullptr) *errorText = nullptr;
  if (diagnostics != nullptr) *diagnostics = {};
  const char* refusal = Merge(pool, poolCapacity, raw, rawCapacity, textures, result, expectedCount, diagnostics);
  if (refusal != nullptr && errorText != nullptr) *errorText = refusal;
  return refusal == nullptr;
}

}  // namespace vesk::extra::ridod
