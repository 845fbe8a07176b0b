// The cosmetic thread: after the supported host build is seen, it replaces the host's
// texture-from-memory import (to recolour the life bar, fix a few textures and put the
// new logo on the character-selection picture) and hooks the player-title functions so
// that the host knows eight custom titles. Everything it installs stays for the process.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/host/host_call.h"
#include "extra/cosmetic/texture_assets.h"

// The thread procedure the frame starts before every module; returns 0.
DWORD WINAPI Cosmetic_Worker(LPVOID);

// Takes the place of the host's create-texture-from-file-in-memory import: 15 stack
// arguments removed by the callee, the out texture last.
HRESULT VESK_STDCALL Cosmetic_TextureHook(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                          UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                          DWORD filter, DWORD mipFilter, D3DCOLOR colourKey, void* sourceInfo,
                                          PALETTEENTRY* palette, IDirect3DTexture9** texture);

namespace vesk::extra::Cosmetic {

// The host's import slot of its texture-from-memory function (4 bytes).
inline constexpr uint32_t GameTextureLoadSlot = 0x96639C;

using TextureLoadFn = HRESULT(VESK_STDCALL*)(IDirect3DDevice9*, const void*, UINT, UINT, UINT, UINT, DWORD, D3DFORMAT,
                                             D3DPOOL, DWORD, DWORD, D3DCOLOR, void*, PALETTEENTRY*,
                                             IDirect3DTexture9**);

inline constexpr size_t kSiteCheckLength = 6;

// A jump from the host function at siteOffset to hook, over length bytes (whole
// instructions) whose first six must be the expected ones. The trampoline (the
// replaced bytes, then a jump back after them) is published in trampolineCell before
// the jump is written, so the hook can fall through to it from its first run. The
// trampoline's address, or 0 with nothing changed.
uintptr_t InstallJumpHook(uint32_t siteOffset, std::span<const uint8_t, kSiteCheckLength> expected, size_t length,
                          uintptr_t hook, uint32_t* trampolineCell);

// Level 0 locked when it is exactly width x height of format in the managed pool;
// otherwise null, with "texture_inattendue" or "verrou_refuse" logged.
uint8_t* LockTextureLevel0(IDirect3DTexture9* texture, UINT width, UINT height, D3DFORMAT format, INT* pitch);

// The new logo over the old one on a selection picture, with the captured colour table
// (called under the texture lock).
void RewriteSelectionLogo(IDirect3DTexture9* texture);

// The mode read from [LifeBar] Gradient by the thread.
uint32_t Gradient();

// Test seams: the digests the recognition expects, the gradient mode, and every log
// line ("<event> <a> <b>") as it is written.
void SetAssetDigestsForTests(const AssetDigests& digests);
void SetGradientForTests(uint32_t mode);
void SetPreviousTextureLoadForTests(uintptr_t function);
using JournalObserver = void (*)(const char* line);
void SetJournalObserverForTests(JournalObserver observer);

}  // namespace vesk::extra::Cosmetic
