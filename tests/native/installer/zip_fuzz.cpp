// Fuzz target: the input as a zip (open, then extract every entry, whole and streamed:
// the two must agree on success and on every byte) and as a raw DEFLATE stream, decoded
// by our inflater and by zlib's; the two must agree on success and on every output byte,
// and the blocks our inflater reports on the way must add up to its output.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "installer/zip/heap_block.h"
#include "installer/zip/inflate.h"
#include "installer/zip/zip_reader.h"

namespace {

constexpr size_t OutputCapacity = 1 << 20;
// Entries may announce up to 512 MiB; the limit itself is covered by the unit tests, and
// allocating that much for every input would only slow the search down.
constexpr uint64_t LargestExtracted = 64ull << 20;

// The entry streamed piece by piece: the same verdict and the same bytes as extracted whole.
void CompareStreamed(const ZipEntry& e, const uint8_t* whole) {
  std::vector<uint8_t> streamed;
  const bool good = ZipStreamEntry(&e, [&streamed](const uint8_t* p, size_t n) {
    streamed.insert(streamed.end(), p, p + n);
    return true;
  }) != 0;
  if (good != (whole != nullptr)) std::abort();
  if (!good) return;
  if (streamed.size() != e.uncompressedSize) std::abort();
  if (!streamed.empty() && std::memcmp(streamed.data(), whole, streamed.size()) != 0) std::abort();
}

void ExtractAll(const uint8_t* data, size_t size) {
  if (!ZipOpenMemory(data, size)) {
    for (uint32_t i = 0; i < ZipEntryCount; ++i) {
      const ZipEntry& e = ZipEntries[i];
      if (e.uncompressedSize > LargestExtracted || e.compressedSize > LargestExtracted) continue;
      uint8_t* whole = ZipExtractEntry(&e);
      CompareStreamed(e, whole);
      HeapBlockFree(whole);
    }
    ZipFindEntry("manifest.json");
  }
  ZipClose();
}

bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t* written) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int result = inflate(&z, Z_FINISH);
  *written = z.total_out;
  inflateEnd(&z);
  return result == Z_STREAM_END;
}

// Kept between runs: clearing 2 MiB per input would dominate the run time.
std::vector<uint8_t> ours(OutputCapacity), theirs(OutputCapacity);

void CompareInflaters(const uint8_t* data, size_t size) {
  size_t oursWritten = 0, theirsWritten = 0;
  const bool oursGood = Inflate(ours.data(), ours.size(), &oursWritten, data, size) == 0;
  const bool theirsGood = ZlibInflate(data, size, theirs, &theirsWritten);
  if (oursGood != theirsGood) std::abort();
  if (oursGood && (oursWritten != theirsWritten || std::memcmp(ours.data(), theirs.data(), oursWritten) != 0)) std::abort();
  // Reported block by block, the output is the same, each byte told once and in order.
  size_t told = 0;
  size_t reportedWritten = 0;
  const bool reportedGood = InflateReporting(ours.data(), ours.size(), &reportedWritten, data, size,
                                             [&told](const uint8_t* p, size_t n) {
                                               if (p != ours.data() + told) std::abort();
                                               told += n;
                                               return true;
                                             }) == 0;
  if (reportedGood != oursGood || (reportedGood && (told != oursWritten || reportedWritten != oursWritten)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExtractAll(data, size);
  CompareInflaters(data, size);
  return 0;
}
