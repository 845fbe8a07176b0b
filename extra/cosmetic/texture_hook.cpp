// The texture import's replacement: the host's function runs first and its result is
// returned as it is; a texture it made from one of the recognised files is then changed
// in place.
#include <windows.h>
#include <d3d9.h>

#include <cstring>
#include <optional>
#include <span>

#include "common/data/hash.h"
#include "extra/cosmetic/cosmetic.h"
#include "extra/cosmetic/cosmetic_art.h"
#include "extra/cosmetic/cosmetic_state.h"
#include "extra/cosmetic/life_bar.h"
#include "extra/cosmetic/selection_logo.h"

namespace vesk::extra::Cosmetic {
namespace {

// The first recognised textures each get a "texture" line; later ones none.
constexpr long kTextureLines = 8;

class LevelLock {
 public:
  LevelLock(IDirect3DTexture9* texture, const LockShape& shape)
      : texture_(texture),
        pixels_(LockTextureLevel0(texture, shape.width, shape.height, static_cast<D3DFORMAT>(shape.format), &pitch_)) {}
  ~LevelLock() {
    if (pixels_ != nullptr) texture_->UnlockRect(0);
  }
  LevelLock(const LevelLock&) = delete;
  LevelLock& operator=(const LevelLock&) = delete;

  uint8_t* Pixels() const { return pixels_; }
  size_t Pitch() const { return static_cast<size_t>(pitch_); }

 private:
  IDirect3DTexture9* texture_;
  INT pitch_ = 0;
  uint8_t* pixels_;
};

void RecolourLifeBarTexture(IDirect3DTexture9* texture) {
  const uint32_t mode = Gradient();
  if (mode == 0) return;
  LevelLock lock(texture, kStripShape);
  if (lock.Pixels() != nullptr) RecolourLifeBar(mode, lock.Pixels(), lock.Pitch());
}

void CopySmallImage(IDirect3DTexture9* texture, const LockShape& shape, std::span<const uint8_t> image) {
  LevelLock lock(texture, shape);
  if (lock.Pixels() == nullptr) return;
  for (uint32_t row = 0; row < shape.height; ++row)
    std::memcpy(lock.Pixels() + row * lock.Pitch(), image.data() + static_cast<size_t>(row) * shape.width, shape.width);
}

void CopyStripRow(IDirect3DTexture9* texture, int row, std::span<const uint32_t> pixels) {
  LevelLock lock(texture, kStripShape);
  if (lock.Pixels() != nullptr) std::memcpy(lock.Pixels() + row * lock.Pitch(), pixels.data(), pixels.size_bytes());
}

// Under the texture lock: the colour table is taken once, then a picture that arrived
// before it gets its logo.
void CaptureSelectionStrip(std::span<const uint8_t> file) {
  CosmeticState& state = State();
  if (!state.captured) state.captured = CaptureColourStrip(file, state.colours);
  if (state.captured && state.held != nullptr) {
    RewriteSelectionLogo(state.held);
    state.held->Release();
    state.held = nullptr;
  }
}

// Under the texture lock: a picture that comes before the colour table is kept until
// the table arrives (the newest one only).
void TakeSelectionPicture(IDirect3DTexture9* texture) {
  CosmeticState& state = State();
  if (state.captured) {
    RewriteSelectionLogo(texture);
    return;
  }
  texture->AddRef();
  if (state.held != nullptr) state.held->Release();
  state.held = texture;
}

void ChangeTexture(TextureAsset asset, IDirect3DTexture9* texture, std::span<const uint8_t> file) {
  switch (asset) {
    case TextureAsset::kLifeBar:
      RecolourLifeBarTexture(texture);
      break;
    case TextureAsset::kSelectionStrip:
      CaptureSelectionStrip(file);
      break;
    case TextureAsset::kSelectionPicture:
      TakeSelectionPicture(texture);
      break;
    case TextureAsset::kSmallImageA:
      CopySmallImage(texture, kSmallImageAShape, SmallImageA());
      break;
    case TextureAsset::kSmallImageB:
      CopySmallImage(texture, kSmallImageBShape, SmallImageB());
      break;
    case TextureAsset::kStripA:
      CopyStripRow(texture, kStripARow, StripARow());
      break;
    case TextureAsset::kStripB:
      CopyStripRow(texture, kStripBRow, StripBRow());
      break;
  }
}

// The digest is worked out outside the texture lock (the selection picture is close to
// a megabyte) and only for sizes some asset has a digest for; the comparison and the change
// run under the lock: the digests and the selection state are shared by every thread that
// loads textures.
void OnTextureLoaded(IDirect3DTexture9* texture, std::span<const uint8_t> file) {
  CosmeticState& state = State();
  EnterCriticalSection(&state.textureLock);
  const bool wanted = AnyDigestForSize(file.size(), state.digests);
  LeaveCriticalSection(&state.textureLock);
  if (!wanted) return;
  const uint32_t digest = Fnv1a32(file.data(), file.size());
  EnterCriticalSection(&state.textureLock);
  const std::optional<TextureAsset> asset = MatchDigest(file.size(), digest, state.digests);
  if (asset) ChangeTexture(*asset, texture, file);
  LeaveCriticalSection(&state.textureLock);
  if (asset && ++state.textureLines <= kTextureLines) Journal("texture", static_cast<long>(file.size()), 0);
}

}  // namespace

uint8_t* LockTextureLevel0(IDirect3DTexture9* texture, UINT width, UINT height, D3DFORMAT format, INT* pitch) {
  D3DSURFACE_DESC description{};
  if (FAILED(texture->GetLevelDesc(0, &description)) || description.Width != width || description.Height != height ||
      description.Format != format || description.Pool != D3DPOOL_MANAGED) {
    Journal("texture_inattendue", static_cast<long>(description.Width), static_cast<long>(description.Format));
    return nullptr;
  }
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) {
    Journal("verrou_refuse", static_cast<long>(width), 0);
    return nullptr;
  }
  *pitch = locked.Pitch;
  return static_cast<uint8_t*>(locked.pBits);
}

void RewriteSelectionLogo(IDirect3DTexture9* texture) {
  LevelLock lock(texture, kPictureShape);
  if (lock.Pixels() == nullptr) return;
  CosmeticState& state = State();
  const RewriteOutcome outcome = RewriteSelectionPixels(lock.Pixels(), lock.Pitch(), state.colours, state.cache, NewLogo());
  Journal("selection_velo_pixels", outcome.box.count, outcome.box.Width());
  if (!outcome.accepted) {
    Journal("selection_refus_zone_inattendue", outcome.box.Height(), 0);
    return;
  }
  Journal("selection_surge_pose", outcome.written, 0);
}

}  // namespace vesk::extra::Cosmetic

using namespace vesk::extra::Cosmetic;

// The host's result goes back unchanged in every case, and so does the thread's last
// error, whatever the texture work did to it.
HRESULT VESK_STDCALL Cosmetic_TextureHook(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                          UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                          DWORD filter, DWORD mipFilter, D3DCOLOR colourKey, void* sourceInfo,
                                          PALETTEENTRY* palette, IDirect3DTexture9** texture) {
  const auto previous = reinterpret_cast<TextureLoadFn>(State().previousTextureLoad.load());
  const HRESULT result = previous(device, data, size, width, height, mipLevels, usage, format, pool, filter, mipFilter,
                                  colourKey, sourceInfo, palette, texture);
  if (FAILED(result) || texture == nullptr || *texture == nullptr || data == nullptr || !IsCandidateSize(size))
    return result;
  const DWORD lastError = GetLastError();
  OnTextureLoaded(*texture, std::span(static_cast<const uint8_t*>(data), size));
  SetLastError(lastError);
  return result;
}
