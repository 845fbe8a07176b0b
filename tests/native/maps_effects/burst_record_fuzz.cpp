// The sky burst's record fit over a copy of the effect file.
// Input: 8 bytes of pass (u32 record offset, u8 pass count), then the copy itself. The
// oracle walks every byte a pass would read, one at a time, with arbitrary-width
// arithmetic (unsigned __int128), and answers whether all of them lie in the copy; it
// must agree with the fit, and every element the fit addresses must lie in the copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "maps/extra_stages/effects/burst_records.h"

namespace {

using TarnMaps::ExtraStages::BurstElementOffset;
using TarnMaps::ExtraStages::FitBurstRecord;
using TarnMaps::ExtraStages::RecordFit;

using Wide = unsigned __int128;

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Whether a pass of count elements may read the record at offset: the 40-byte head in
// the copy, enough elements, a stride of 1 to 4096 words, and the last byte of the last
// element read inside the copy.
bool Oracle(const uint8_t* copy, size_t size, uint32_t offset, uint32_t count) {
  if (static_cast<Wide>(offset) + 40 > size) return false;
  const uint32_t elements = Le32(copy + offset + 24);
  const uint32_t words = Le32(copy + offset + 28);
  const uint32_t data = Le32(copy + offset + 36);
  if (elements < count) return false;
  if (words == 0 || words > 4096) return false;
  const Wide first = static_cast<Wide>(offset) + data;
  if (first > size) return false;
  const Wide past = first + static_cast<Wide>(count) * words * 4;
  return past <= size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 8) return 0;
  const uint32_t offset = Le32(input);
  const uint32_t count = input[4];
  const uint8_t* copy = input + 8;
  const size_t copySize = size - 8;
  RecordFit fit{};
  const bool fits = FitBurstRecord(copy, static_cast<uint32_t>(copySize), offset, count, &fit);
  if (fits != Oracle(copy, copySize, offset, count)) std::abort();
  if (!fits) return 0;
  if (fit.record != offset || fit.stride == 0) std::abort();
  for (uint32_t e = 0; e < count; ++e) {
    const Wide at = BurstElementOffset(fit, e);
    if (at + fit.stride > copySize) std::abort();
    // The element's bytes, read, stay inside the copy (ASan watches).
    volatile uint8_t sink = copy[at] ^ copy[at + fit.stride - 1];
    (void)sink;
  }
  return 0;
}
