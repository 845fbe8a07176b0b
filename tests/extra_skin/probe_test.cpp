// The skin-texture probe on a real Direct3D 9 device, in a process of its own (it looks
// at the first 4,000 skin draws of a process): of 49 different skin textures, 48 are
// logged, and every texture it took is handed back.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <string>
#include <vector>

#include "extra/skin/vori_zur_state.h"
#include "tests/extra_skin/skin_install.h"

namespace vesk::extra::VoriZUR {
namespace {

using namespace skintest;

TEST(SkinProbe, OfFortyNineDifferentSkinTexturesFortyEightAreLogged) {
  Install("[VoriZUR]\r\nEnabled=0\r\n[VoriZURSweat]\r\nProbe=1\r\n");
  IDirect3DDevice9* d = TestDevice();
  std::vector<IDirect3DTexture9*> textures;
  std::vector<std::string> wanted;
  for (UINT width = 1; width <= 49; ++width) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(width, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    textures.push_back(texture);
    if (width <= 48)
      wanted.push_back("Sueur : texture de peau etage 1 type 3 " + std::to_string(width) +
                       "x4x1 format 21 (carte de sueur)");
  }
  ForgetLines();
  TheVoriZurState().currentRow = 2;
  for (IDirect3DTexture9* texture : textures) {
    d->SetTexture(1, texture);
    const ULONG references = References(texture);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
    EXPECT_EQ(References(texture), references);
  }
  TheVoriZurState().currentRow = -1;
  EXPECT_EQ(Lines(), wanted);
  d->SetTexture(1, nullptr);
  for (IDirect3DTexture9* texture : textures) EXPECT_EQ(texture->Release(), 0u);
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
