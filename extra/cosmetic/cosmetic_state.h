// What the cosmetic thread and the texture hook share, and their one log.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <atomic>
#include <cstdint>

#include "extra/cosmetic/cosmetic.h"
#include "extra/cosmetic/life_bar.h"
#include "extra/cosmetic/selection_logo.h"
#include "extra/cosmetic/texture_assets.h"

namespace vesk::extra::Cosmetic {

// Lives for the process: host threads load textures until the very end.
struct CosmeticState {
  CosmeticState() { InitializeCriticalSection(&textureLock); }
  CRITICAL_SECTION textureLock;
  std::atomic<uintptr_t> previousTextureLoad{0};
  std::atomic<uint32_t> gradient{kGradientDefault};
  std::atomic<long> textureLines{0};
  std::atomic<JournalObserver> observer{nullptr};
  AssetDigests digests = kAssetDigests;
  // Under textureLock.
  bool captured = false;
  SelectionColours colours;
  IDirect3DTexture9* held = nullptr;
  ColourCache cache{};
};

CosmeticState& State();

// "<event> <a> <b>" under the plug-in's own tag.
void Journal(const char* event, long a, long b);

}  // namespace vesk::extra::Cosmetic
