// The still backgrounds end to end on a real Direct3D 9 device (under Xvfb) in the fake
// host: a stand-in of HighFps swaps the draw slots 81 and 82 first, then the stage-select
// frames place the background hooks through a painted thumbnail's device. A frame that
// binds the menu's own 1280 x 720 L8 background and draws it shows the decoded picture
// instead; 301 ms after the menu's last update the host's draw runs again; a failed
// allocation ends a decode as a failure. The module's state lives for the process: one
// load, then the checks in order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "core/stages/stage_slots_fonds.h"
#include "core/stages/stage_slots_fonds_regles.h"
#include "tests/core_stageslots/vignettes_host.h"
#include "testsupport/tests_end.h"

namespace vesk::test::vignettes {
namespace {

constexpr uint32_t kNiveauFond = 0x2B;   // danger_zone's stage, given the background below
constexpr uint32_t kNiveauEchec = 0x2C;  // a stage given the second background by hand
constexpr UINT kLargeurEcran = 640, kHauteurEcran = 480;
// The picture's halves and the host's own draw, as X8R8G8B8.
constexpr uint32_t kGauche = 0xC83C1E, kDroite = 0x28A0C8, kHote = 0x50F050;

// HighFps as it hooks the device first: slots 81 and 82 compare-exchanged, counted, passed on.
using DrawPrimitiveFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT);
using DrawIndexedFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT);
std::atomic<uintptr_t> g_hfDraw{0}, g_hfIndexed{0};
int g_hfAppels = 0;
HRESULT STDMETHODCALLTYPE HighFpsDraw(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT a, UINT b) {
  ++g_hfAppels;
  return reinterpret_cast<DrawPrimitiveFn>(g_hfDraw.load())(d, t, a, b);
}
HRESULT STDMETHODCALLTYPE HighFpsIndexed(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, INT a, UINT b, UINT c, UINT e,
                                         UINT f) {
  ++g_hfAppels;
  return reinterpret_cast<DrawIndexedFn>(g_hfIndexed.load())(d, t, a, b, c, e, f);
}

// A 24-bit bottom-up BMP whose left and right halves have two colours.
std::vector<uint8_t> BmpDeuxMoities(int32_t w, int32_t h, uint32_t gauche, uint32_t droite) {
  const uint32_t pas = (3 * w + 3) & ~3u;
  const uint32_t taille = 54 + pas * h;
  std::vector<uint8_t> o(taille, 0);
  const auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&o[at], &v, 4); };
  o[0] = 'B';
  o[1] = 'M';
  u32(2, taille);
  u32(10, 54);
  u32(14, 40);
  u32(18, static_cast<uint32_t>(w));
  u32(22, static_cast<uint32_t>(h));
  o[26] = 1;
  o[28] = 24;
  u32(34, pas * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) std::memcpy(&o[54 + y * pas + 3 * x], x < w / 2 ? &gauche : &droite, 3);
  return o;
}

DWORD g_maintenant = 0;
DWORD Maintenant() { return g_maintenant; }

// The decode's allocations, the scaled picture's refused while asked.
std::atomic<bool> g_refuserSortie{false};
void* Allouer(size_t octets) {
  if (g_refuserSortie.load() && octets == sizeof(FondDecode)) return nullptr;
  return std::malloc(octets);
}

struct Sommet {
  float x, y, z, rhw;
  D3DCOLOR couleur;
};

struct Etat {
  std::wstring dossier;
  TestDevice* device = nullptr;
  std::vector<TexturesImage> hote;
  IDirect3DTexture9* fondMenu = nullptr;
  IDirect3DVertexBuffer9* quad = nullptr;
  Menu menu;
};
Etat& E() {
  static Etat etat;
  return etat;
}

// The backgrounds' textures, then the host's menu background and quad.
const auto* const g_lache = AtTheTestsEnd([] {
  Etat& e = E();
  VeskTest_LibererFonds();
  if (e.fondMenu != nullptr) e.fondMenu->Release();
  e.fondMenu = nullptr;
  if (e.quad != nullptr) e.quad->Release();
  e.quad = nullptr;
  LacherDevice(e.device, e.hote);
});

// The host's stage-select frame: its background bound at stage 0 and drawn as a quad of
// the host's colour over the screen (the L8 texture is white, so the colour shows).
void ImageHote() {
  IDirect3DDevice9* d = E().device->device;
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  d->BeginScene();
  d->SetTexture(0, E().fondMenu);
  d->SetStreamSource(0, E().quad, 0, sizeof(Sommet));
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  d->EndScene();
}

// The colours at the viewport's left and right edges, half-way down.
std::pair<uint32_t, uint32_t> Bords() {
  BackBuffer bb;
  if (!ReadBackBuffer(E().device->device, &bb)) return {1, 1};
  const size_t rangee = size_t{kHauteurEcran / 2} * bb.width;
  return {bb.pixels[rangee] & 0xFFFFFF, bb.pixels[rangee + bb.width - 1] & 0xFFFFFF};
}

bool Proche(uint32_t a, uint32_t b) {
  for (int decalage = 0; decalage < 24; decalage += 8) {
    const int ca = static_cast<int>((a >> decalage) & 0xFF), cb = static_cast<int>((b >> decalage) & 0xFF);
    if (std::abs(ca - cb) > 3) return false;
  }
  return true;
}

class Fonds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Etat& e = E();
    e.dossier = DossierTemporaire(L"fonds_");
    EcrireFichier(e.dossier + L"danger_zone.raw8", Raw8(1));
    EcrireFichier(e.dossier + L"fond.bmp", BmpDeuxMoities(320, 180, kGauche, kDroite));
    EcrireFichier(e.dossier + L"fond2.bmp", BmpDeuxMoities(64, 36, kGauche, kDroite));
    OuvrirJournal(e.dossier);
    VeskTest_HorlogeFonds(&Maintenant);
    VeskTest_AllocationFonds(&Allouer);
    e.device = new TestDevice(kLargeurEcran, kHauteurEcran);
    IDirect3DDevice9* d = e.device->device;
    if (d == nullptr) return;
    uintptr_t* table = reinterpret_cast<uintptr_t*>(vesk::MethodTableOf(d));
    vesk::ExchangeMethodSlot(table + 81, reinterpret_cast<uintptr_t>(&HighFpsDraw), &g_hfDraw);
    vesk::ExchangeMethodSlot(table + 82, reinterpret_cast<uintptr_t>(&HighFpsIndexed), &g_hfIndexed);
    e.hote = PoserImages(d);
    e.fondMenu = Texture(d, 1280, 720, D3DFMT_L8, 0xFF);
    d->CreateVertexBuffer(4 * sizeof(Sommet), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &e.quad, nullptr);
    void* sommets = nullptr;
    if (e.quad != nullptr && SUCCEEDED(e.quad->Lock(0, 0, &sommets, 0))) {
      const float w = kLargeurEcran, h = kHauteurEcran;
      const Sommet quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFF000000 | kHote},
                              {w - 0.5f, -0.5f, 0, 1, 0xFF000000 | kHote},
                              {-0.5f, h - 0.5f, 0, 1, 0xFF000000 | kHote},
                              {w - 0.5f, h - 0.5f, 0, 1, 0xFF000000 | kHote}};
      std::memcpy(sommets, quad, sizeof quad);
      e.quad->Unlock();
    }
    StageSlots_DossierVignettes(e.dossier.c_str());
    // The compiled table's danger_zone entry names a background too; a second one is
    // listed by name, as another entry would.
    EXPECT_EQ(StageSlots_IndexFond(L"fond2.bmp"), 0);
    for (uint32_t entree : {0x724EE0u, 0x7250F0u}) WriteHost(entree, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08});
    WriteHost(kImageRecord, kEntreeImage);
    WriteHost(kImageTexinfo, kEntreeImage);
    WriteHostU32(kStageMenuSlot, HostAddress(kStageMenuUpdate));
    ContexteGestionnaires contexte;
    contexte.base = vesk::HostBase();
    contexte.trouves = 27;
    contexte.nombre = 30;
    contexte.lire = [](const wchar_t* s, const wchar_t* c, const wchar_t* d, wchar_t* sortie, size_t taille) {
      const size_t n = StageSlots_LireDans(TableStageSlots, true, s, c, d, sortie, taille);
      if (c == nullptr || std::wcscmp(s, L"Stages") != 0 || std::wcscmp(c, L"0x2b") != 0) return n;
      std::wcsncat(sortie, L"|FOND.bmp", taille - n - 1);
      return std::wcslen(sortie);
    };
    StageSlots_EtapeNiveaux(contexte);
    g_tablesNiveaux.fonds[kNiveauEchec] = 0;
  }
  void SetUp() override {
    ASSERT_NE(E().device->device, nullptr);
    ASSERT_NE(E().quad, nullptr);
  }
};

TEST_F(Fonds, TheStagesBackgroundIsListedOnceAndTheDecoderStarts) {
  EXPECT_TRUE(Note("niveau_fond 43 1 0")) << LireJournal();
  EXPECT_EQ(StageSlots_IndexFond(L"fond.BMP"), 1) << "the same name, any case";
  EXPECT_EQ(g_tablesNiveaux.fonds[kNiveauFond], 1);
  EXPECT_EQ(LireJournal().find("fonds_sans_vignette"), std::string::npos);
}

TEST_F(Fonds, TheDecodedBackgroundReplacesTheMenusOwnWithHighFpsHooksStillCalled) {
  // The hooks need a thumbnail painted in the visit, so a few frames may pass first.
  for (int i = 0; i < 100 && !Note("fonds_crochets 2 0 0"); ++i) menu_update_before(E().menu.Adresse());
  ASSERT_TRUE(Note("fonds_crochets 2 0 0")) << LireJournal();
  bg_stage = kNiveauFond;
  g_maintenant = StageSlots_DerniereMiseAJour() + 300;

  // Nothing decoded yet: the host draws its own, through HighFps; the picture is asked for.
  const int avant = g_hfAppels;
  ImageHote();
  EXPECT_EQ(g_hfAppels, avant + 1);
  EXPECT_EQ(Bords(), std::make_pair(kHote, kHote));
  EXPECT_TRUE(Note("fond_menu_reconnu 0 0 0"));
  ASSERT_TRUE(WaitUntil([] { return Note("fond 1 1 0"); }, 60000)) << LireJournal();
  EXPECT_TRUE(Note("fond_decode 320 180 0"));

  ImageHote();
  const auto [gauche, droite] = Bords();
  EXPECT_TRUE(Proche(gauche, kGauche)) << std::hex << gauche;
  EXPECT_TRUE(Proche(droite, kDroite)) << std::hex << droite;
  EXPECT_TRUE(Note("fond_dessine 640 480 0")) << LireJournal();
  EXPECT_EQ(g_hfAppels, avant + 1) << "the host's draw made way for the background";

  // From the cache the next time, logged once.
  ImageHote();
  EXPECT_TRUE(Proche(Bords().first, kGauche));
  EXPECT_EQ(Compte("fond_dessine 640 480 0"), 1u);
  EXPECT_EQ(Compte("fond_menu_reconnu 0 0 0"), 1u);
}

TEST_F(Fonds, ThreeHundredAndOneMsAfterTheMenusLastUpdateTheHostDrawsItsOwn) {
  bg_stage = kNiveauFond;
  g_maintenant = StageSlots_DerniereMiseAJour() + 301;
  const int avant = g_hfAppels;
  ImageHote();
  EXPECT_EQ(g_hfAppels, avant + 1);
  EXPECT_EQ(Bords(), std::make_pair(kHote, kHote));
}

TEST_F(Fonds, AFailedAllocationEndsTheDecodeAsAFailure) {
  g_refuserSortie = true;
  bg_stage = kNiveauEchec;
  g_maintenant = StageSlots_DerniereMiseAJour();
  ImageHote();
  ASSERT_TRUE(WaitUntil([] { return Note("fond 0 0 0"); }, 60000)) << LireJournal();
  EXPECT_TRUE(Note("fond_decode 64 36 0"));
  g_refuserSortie = false;
  ImageHote();
  EXPECT_EQ(Bords(), std::make_pair(kHote, kHote)) << "the host's background stays";
}

}  // namespace
}  // namespace vesk::test::vignettes
