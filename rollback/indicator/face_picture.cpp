/*
 * Copies a fighter's face out of the host's Direct3D 9 textures into an ARGB buffer.
 * LoadFacePicture asks the host for the picture's object, takes a record index from it, and
 * FindTexinfoRecord walks the host's image table to a texinfo record naming a one-byte-per-pixel
 * picture, a palette texture and a fraction. CheckHostTexture vets both textures before any
 * Direct3D call on them, PaletteRow turns the fraction into a palette row, and MapPicture looks
 * every pixel up in that row. The whole walk runs inside GuardedRun, and PictureOfCharacter is the
 * separate host call that gives a character's picture id.
 */
#include "rollback/indicator/face_picture.h"

#include <windows.h>
#include <d3d9.h>

#include <cmath>
#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

using PictureFn = uint32_t(VESK_CDECL*)(uint32_t);

// Values below this are refused as texture pointers before anything is read through them.
constexpr uintptr_t kLowestObject = 0x10000;
constexpr uint32_t kTextureIndex = 20;
constexpr uint32_t kArchiveShift = 16;
// Each image table entry is this many bytes, with the resource pointer kEntryResource bytes into
// it.
constexpr uint32_t kImageEntryBytes = 40;
constexpr uint32_t kEntryResource = 12;
constexpr uint32_t kResourceChunk = 32;
constexpr uint32_t kChunkTexinfo = 4;
constexpr char kTexinfoTag[8] = {'t', 'e', 'x', 'i', 'n', 'f', 'o', 0};
constexpr uint32_t kTexinfoCount = 16;
// Records start this many bytes into the texinfo block and are kTexinfoRecordBytes apart; their
// count is read at kTexinfoCount.
constexpr uint32_t kTexinfoRecords = 32;
constexpr uint32_t kTexinfoRecordBytes = 12;
constexpr uint32_t kRecordPalette = 4;
constexpr uint32_t kRecordFraction = 8;
// Stands in for the palette's row count when its level description cannot be read.
constexpr uint32_t kRowsWhenUnknown = 8;

bool Read32(uintptr_t address, uint32_t* value) { return SafeRead(value, address, sizeof *value); }

// A field holding a pointer to a pointer to the texture pointer.
bool FollowTriple(uint32_t field, uint32_t* texture) {
  uint32_t inner = 0;
  // Two reads, field to inner and inner to the texture value; a zero at either level fails instead
  // of being followed.
  return field != 0 && Read32(HostPointer(field), &inner) && inner != 0 && Read32(HostPointer(inner), texture);
}

struct TexinfoRecord {
  uint32_t picture;
  uint32_t palette;
  float fraction;
};

// The texinfo record of a picture id, through the host's image table.
bool FindTexinfoRecord(uint32_t picture, uint32_t index, TexinfoRecord* out) {
  const uintptr_t base = TakeoverHostBase();
  uint32_t count = 0, entries = 0, resource = 0, chunkOffset = 0, texinfoOffset = 0, records = 0;
  // The top 16 bits pick the archive: picture 0x00030005 gives archive 3, which must be below the
  // table count.
  const uint32_t archive = picture >> kArchiveShift;
  if (!Read32(base + GameImageTableCount, &count) || archive >= count) return false;
  if (!Read32(base + GameImageTableEntries, &entries) || entries == 0) return false;
  if (!Read32(HostPointer(entries) + kImageEntryBytes * archive + kEntryResource, &resource) || resource == 0)
    return false;
  const uintptr_t r = HostPointer(resource);
  // Both offsets count from the resource start: the chunk offset sits at +32, and the texinfo
  // offset sits 4 bytes into that chunk.
  if (!Read32(r + kResourceChunk, &chunkOffset) || !Read32(r + chunkOffset + kChunkTexinfo, &texinfoOffset))
    return false;
  const uintptr_t texinfo = r + texinfoOffset;
  char tag[sizeof kTexinfoTag] = {};
  // The block must begin with all eight bytes of kTexinfoTag, terminator included, or the walk
  // stops.
  if (!SafeRead(tag, texinfo, sizeof tag) || std::memcmp(tag, kTexinfoTag, sizeof tag) != 0) return false;
  if (!Read32(texinfo + kTexinfoCount, &records) || index >= records) return false;
  // For index 2 the record starts 32 + 12 * 2 = 56 bytes into the texinfo block.
  const uintptr_t record = texinfo + kTexinfoRecords + kTexinfoRecordBytes * index;
  uint32_t pictureField = 0, paletteField = 0;
  if (!Read32(record, &pictureField) || !Read32(record + kRecordPalette, &paletteField) ||
      !SafeRead(&out->fraction, record + kRecordFraction, sizeof out->fraction))
    return false;
  // out->fraction is already written even when one of these two follows fails.
  return FollowTriple(pictureField, &out->picture) && FollowTriple(paletteField, &out->palette);
}

IDirect3DTexture9* AsTexture(uint32_t texture) { return reinterpret_cast<IDirect3DTexture9*>(HostPointer(texture)); }

bool ReadPaletteRow(IDirect3DTexture9* palette, int32_t row, uint32_t (&colours)[kPaletteWidth]) {
  // Locks just that one row, all kPaletteWidth texels of it, read-only.
  const RECT line{0, row, static_cast<LONG>(kPaletteWidth), row + 1};
  D3DLOCKED_RECT locked{};
  if (FAILED(palette->LockRect(0, &locked, &line, D3DLOCK_READONLY)) || locked.pBits == nullptr) return false;
  // One 32-bit colour for each of the 256 values a picture byte can take.
  std::memcpy(colours, locked.pBits, sizeof colours);
  palette->UnlockRect(0);
  return true;
}

bool MapPicture(IDirect3DTexture9* picture, const uint32_t (&colours)[kPaletteWidth], uint32_t w, uint32_t h,
                uint32_t* out) {
  D3DLOCKED_RECT locked{};
  if (FAILED(picture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)) || locked.pBits == nullptr) return false;
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are stepped by the locked Pitch, which can exceed w, so any padding after each row is
    // skipped.
    const auto* line = static_cast<const uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
    // Each picture byte indexes the palette row; out is row-major with w values per row.
    for (uint32_t x = 0; x < w; ++x) out[y * w + x] = colours[line[x]];
  }
  picture->UnlockRect(0);
  return true;
}

}  // namespace

bool CheckHostTexture(uintptr_t texture, uint32_t w, uint32_t h, uint32_t format) {
  uintptr_t table = 0;
  // A COM object's first pointer-size value is its method table; a zero or unreadable one is
  // refused.
  if (texture < kLowestObject || !SafeRead(&table, texture, sizeof table) || table == 0) return false;
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(reinterpret_cast<const void*>(table), &region, sizeof region) != sizeof region ||
      region.State != MEM_COMMIT || region.Type != MEM_IMAGE)
    return false;
  D3DSURFACE_DESC description{};
  if (FAILED(reinterpret_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &description))) return false;
  // A zero w or h accepts any size; the format must match in every case.
  return (w == 0 || description.Width == w) && (h == 0 || description.Height == h) &&
         static_cast<uint32_t>(description.Format) == format;
}

int32_t PaletteRow(uint32_t rows, float fraction) {
  // NaN and infinities give -1 before any multiply.
  if (!std::isfinite(fraction)) return -1;
  // With 8 rows, fraction 0.5 gives row 4; fraction 1.0 gives 8, outside, so -1; -0.1 truncates to
  // -0, which is not below 0, so row 0.
  const double row = std::trunc(static_cast<double>(rows) * fraction);
  if (row < 0 || row >= rows) return -1;
  return static_cast<int32_t>(row);
}

bool LoadFacePicture(uint32_t picture, uint32_t w, uint32_t h, uint32_t* out) {
  if (picture == kNoPicture) return false;
  bool filled = false;
  auto load = [&] {
    const uintptr_t base = TakeoverHostBase();
    const uint32_t object = HostFunction<PictureFn>(base + GameFaceTexture)(picture);
    uint32_t index = 0;
    TexinfoRecord record{};
    if (object == 0 || !Read32(HostPointer(object) + kTextureIndex, &index) ||
        !FindTexinfoRecord(picture, index, &record))
      return;
    if (!CheckHostTexture(HostPointer(record.picture), w, h, kPictureFormat) ||
        !CheckHostTexture(HostPointer(record.palette), kPaletteWidth, 0, kPaletteFormat))
      return;
    D3DSURFACE_DESC palette{};
    // The palette's height sets how many rows the fraction spreads over.
    const uint32_t rows =
        SUCCEEDED(AsTexture(record.palette)->GetLevelDesc(0, &palette)) ? palette.Height : kRowsWhenUnknown;
    const int32_t row = PaletteRow(rows, record.fraction);
    uint32_t colours[kPaletteWidth];
    // A failed row read returns before out is touched.
    if (row < 0 || !ReadPaletteRow(AsTexture(record.palette), row, colours)) return;
    filled = MapPicture(AsTexture(record.picture), colours, w, h, out);
  };
  // filled stays false when the lambda returns early, so the call is false then even though
  // GuardedRun succeeds.
  return GuardedRun(load) && filled;
}

uint32_t PictureOfCharacter(uint32_t character) {
  // Ids above kHighestCharacter never reach the host.
  if (character > kHighestCharacter) return kNoPicture;
  uint32_t picture = kNoPicture;
  auto call = [&] { picture = HostFunction<PictureFn>(TakeoverHostBase() + GamePictureOfCharacter)(character); };
  // A failed guarded call yields kNoPicture rather than whatever picture held.
  return GuardedRun(call) ? picture : kNoPicture;
}

}  // namespace vesk::rollback
