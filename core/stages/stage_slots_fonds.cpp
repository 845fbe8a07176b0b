// The still backgrounds of the stages without a 3D preview: the file list the stage
// entries fill, the decoder thread, the hooks on the host device's method table and the
// drawing that takes the place of the stage-select menu's own background.
#include "core/stages/stage_slots_fonds.h"

#include <windows.h>

#include <d3d9.h>
#include <objbase.h>
#include <wincodec.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/graphics/device_slot_hooks.h"
#include "core/frame/frame.h"
#include "core/stages/stage_images_wic.h"
#include "core/stages/stage_select_handlers.h"
#include "core/stages/stage_slots_fonds_regles.h"
#include "core/stages/stage_slots_vignettes.h"

namespace {

constexpr char kModule[] = "StageSlots";
constexpr size_t kChemin = MAX_PATH;
// Capacity of the texture verdict list: once it is full, new textures are judged again on every
// call without being remembered.
constexpr int kReconnusMax = 256;

// IDirect3DDevice9's method slots taken over, and the 80 bytes from the first to the last.
constexpr size_t kSlotSetTexture = 65;
constexpr size_t kSlotDrawPrimitive = 81;
constexpr size_t kSlotDrawIndexedPrimitive = 82;
constexpr size_t kSlotDrawPrimitiveUP = 83;
constexpr size_t kSlotDrawIndexedPrimitiveUP = 84;
// Slots 65 to 84 are 20 pointers of 4 bytes each in this 32-bit process, so 80 bytes are made
// writable around the exchanges.
constexpr size_t kOctetsSlots = 80;

// With pretransformed vertices under Direct3D 9 rules, shifting the quad by half a pixel puts each
// texel on a pixel centre.
constexpr float kDemiPixel = 0.5f;
// A triangle strip of four vertices draws two triangles.
constexpr UINT kTrianglesQuad = 2;

using SetTextureFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, DWORD, IDirect3DBaseTexture9*);
using DrawPrimitiveFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT);
using DrawIndexedPrimitiveFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT,
                                                           UINT);
using DrawPrimitiveUPFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, const void*, UINT);
using DrawIndexedPrimitiveUPFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT, UINT,
                                                             const void*, D3DFORMAT, const void*, UINT);

// A cached background: its list index (-1 when empty), the uploaded texture it holds a reference
// to, and the tick of its last use, which decides the eviction.
struct StageSlotsFond {
  int32_t index = -1;
  IDirect3DTexture9* texture = nullptr;
  uint32_t derniereUtilisation = 0;
};

// A remembered verdict, keyed only by the texture pointer: it lasts until
// StageSlots_OublierTexturesVues clears the list.
struct Reconnu {
  IDirect3DBaseTexture9* texture;
  bool fond;
};

// Matches D3DFVF_XYZRHW | D3DFVF_TEX1 as PoserEtats sets it: a screen position, rhw 1 and one
// coordinate pair.
struct Sommet {
  float x, y, z, rhw, u, v;
};
static_assert(sizeof(Sommet) == 24, "the quad's vertices are 24 bytes");

// StageSlots_IndexFond fills a slot before it stores the new count, so the decoder thread only
// reads slots that are filled.
wchar_t* g_fonds[kFondsMax] = {};
std::atomic<int> g_nombreFonds{0};
// An auto-reset event that the drawing side sets after posting a request, to wake the decoder
// thread.
HANDLE g_evenement = nullptr;
// The hand-over between the threads: the requested index, and the published picture with its
// index.
RemiseFonds g_remise;
// Uploaded textures, touched only on the render thread.
StageSlotsFond g_cache[kEmplacementsFond];

bool g_crochetsPoses = false;
// Each of these holds what its slot held before the hook went in, and the hook calls through it.
std::atomic<uintptr_t> g_setTexture{0};
std::atomic<uintptr_t> g_drawPrimitive{0};
std::atomic<uintptr_t> g_drawIndexedPrimitive{0};
std::atomic<uintptr_t> g_drawPrimitiveUP{0};
std::atomic<uintptr_t> g_drawIndexedPrimitiveUP{0};
// The texture the host last bound to stage 0, which the draw hooks check.
std::atomic<IDirect3DBaseTexture9*> g_texture0{nullptr};
Reconnu g_reconnus[kReconnusMax] = {};
int g_nombreReconnus = 0;
// Makes the first draw log once for the whole process.
bool g_dessinNote = false;

// The allocator and clock go through these pointers so that the VESK_TEST_SEAMS exports can swap
// them.
void* AllouerSysteme(size_t octets) { return std::malloc(octets); }
void* (*g_allouer)(size_t) = AllouerSysteme;
DWORD Horloge() { return GetTickCount(); }
DWORD (*g_horloge)() = Horloge;

void Noter(const char* evenement, long a, long b, long c) { Journal(kModule, evenement, a, b, c); }

void Liberer(FondDecode* fond) { std::free(fond); }

template <typename Fn>
Fn Sauve(const std::atomic<uintptr_t>& methode) {
  return reinterpret_cast<Fn>(methode.load(std::memory_order_acquire));
}

// The file name of a listed path: the text after the folder.
const wchar_t* NomFichier(const wchar_t* chemin) { return chemin + std::wcslen(StageSlots_Dossier()); }

// ---- The decoder ----

// The source kept whole in memory, for the border cut to read.
struct Decodage {
  ImageWic image;
  IWICBitmap* bitmap = nullptr;
  uint8_t* source = nullptr;
  // Runs on every return of Decoder, so no failure leaks the bitmap or the source.
  ~Decodage() {
    RelacherCom(bitmap);
    std::free(source);
  }
};

// The source in memory as 32-bit BGRA, or false.
bool LireSource(const wchar_t* chemin, Decodage& d, UINT& largeur, UINT& hauteur) {
  // A file that does not open as BGRA, or whose size is refused, fails before the large
  // allocation.
  if (!StageSlots_OuvrirImage(d.image, chemin, GUID_WICPixelFormat32bppBGRA, &largeur, &hauteur) ||
      !StageSlots_TailleFondAdmise(largeur, hauteur))
    return false;
  // Four bytes per pixel: a 1920 x 1080 picture needs 8,294,400 bytes.
  const size_t octets = size_t{largeur} * hauteur * 4;
  // Up to 256 MiB, which a 32-bit process may not have.
  d.source = static_cast<uint8_t*>(g_allouer(octets));
  return d.source != nullptr &&
         SUCCEEDED(d.image.convertisseur->CopyPixels(nullptr, largeur * 4, static_cast<UINT>(octets), d.source));
}

// Background idx cut, cropped and scaled to 1280 x 720, or null.
FondDecode* Decoder(int32_t idx) {
  Decodage d;
  UINT largeur = 0;
  UINT hauteur = 0;
  if (!LireSource(g_fonds[idx], d, largeur, hauteur)) return nullptr;
  Noter("fond_decode", static_cast<long>(largeur), static_cast<long>(hauteur), 0);
  // Black borders are trimmed from the source first, and then what is left is centred to 16:9, so
  // a letterboxed picture loses its bars before the crop.
  const RectangleFond garde = StageSlots_Recadrer169(StageSlots_CouperBords(largeur, hauteur, d.source));
  const WICRect rectangle{static_cast<INT>(garde.x), static_cast<INT>(garde.y), static_cast<INT>(garde.largeur),
                          static_cast<INT>(garde.hauteur)};
  // The source is wrapped as a WIC bitmap so that the scaler reads only the kept rectangle.
  if (FAILED(d.image.fabrique->CreateBitmapFromMemory(largeur, hauteur, GUID_WICPixelFormat32bppBGRA, largeur * 4,
                                                      largeur * hauteur * 4, d.source, &d.bitmap)) ||
      !StageSlots_RedimensionnerImage(d.image, d.bitmap, rectangle, kFondLargeur, kFondHauteur))
    return nullptr;
  // From here on, each failure frees the picture before returning null.
  auto* fond = static_cast<FondDecode*>(g_allouer(sizeof(FondDecode)));
  if (fond == nullptr) return nullptr;
  fond->index = idx;
  if (FAILED(d.image.echelle->CopyPixels(nullptr, kPasFond, static_cast<UINT>(kOctetsFond), fond->pixels))) {
    Liberer(fond);
    return nullptr;
  }
  return fond;
}

// The thread sleeps on the event and takes the latest request, resetting it to -1, so requests
// made while it decoded collapse into one. It skips -1 (a wake with nothing asked), an index out
// of range, or the one already published. It publishes each good picture, freeing the one it
// replaces, and it never exits.
DWORD WINAPI StageSlots_DecoderFonds(void*) {
  // COM for WIC on this thread; the result is not checked.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (;;) {
    WaitForSingleObject(g_evenement, INFINITE);
    const int32_t idx = g_remise.demande.exchange(-1);
    if (idx < 0 || idx >= g_nombreFonds.load() || idx == g_remise.indexPublie.load()) continue;
    FondDecode* fond = Decoder(idx);
    if (fond == nullptr) {
      Noter("fond", idx, 0, 0);
      continue;
    }
    Noter("fond", idx, 1, 0);
    StageSlots_PublierFond(g_remise, fond, Liberer);
  }
}

// ---- The drawing ----

bool EstFondMenu(IDirect3DBaseTexture9* texture) {
  // Cached verdicts come first, so GetLevelDesc runs once per texture until the list is cleared or
  // full.
  for (int i = 0; i < g_nombreReconnus; ++i)
    if (g_reconnus[i].texture == texture) return g_reconnus[i].fond;
  D3DSURFACE_DESC description{};
  const D3DRESOURCETYPE type = texture->GetType();
  // Only 2D textures are cast and queried; any other resource type is judged not to be the
  // background.
  const bool fond = type == D3DRTYPE_TEXTURE &&
                    SUCCEEDED(static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &description)) &&
                    StageSlots_EstFondMenu(type, description.Format, description.Pool, description.Width,
                                           description.Height);
  if (g_nombreReconnus < kReconnusMax) g_reconnus[g_nombreReconnus++] = {texture, fond};
  if (fond) Noter("fond_menu_reconnu", 0, 0, 0);
  return fond;
}

// Copies row by row because the locked Pitch may be larger than kPasFond; a managed texture
// outlives a device reset.
IDirect3DTexture9* Televerser(IDirect3DDevice9* device, const FondDecode& fond) {
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device->CreateTexture(kFondLargeur, kFondHauteur, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture,
                                   nullptr)))
    return nullptr;
  D3DLOCKED_RECT verrou{};
  if (FAILED(texture->LockRect(0, &verrou, nullptr, 0))) {
    texture->Release();
    return nullptr;
  }
  for (uint32_t y = 0; y < kFondHauteur; ++y)
    std::memcpy(static_cast<uint8_t*>(verrou.pBits) + y * verrou.Pitch, fond.pixels + y * kPasFond, kPasFond);
  texture->UnlockRect(0);
  return texture;
}

// The texture of background idx: cached, freshly decoded, or asked of the decoder (null).
IDirect3DTexture9* TextureFond(IDirect3DDevice9* device, int32_t idx, uint32_t maintenant) {
  // A hit refreshes the tick that the eviction compares.
  for (StageSlotsFond& e : g_cache)
    if (e.texture != nullptr && e.index == idx) {
      e.derniereUtilisation = maintenant;
      return e.texture;
    }
  // Returns a picture only when it was published for idx.
  FondDecode* fond = StageSlots_PrendreFond(g_remise, idx, Liberer);
  if (fond == nullptr) {
    // A request is posted and signalled once per index: while the same idx is pending, later
    // frames draw the host's own background without signalling again.
    if (g_remise.demande.load() != idx) {
      g_remise.demande.exchange(idx);
      if (g_evenement != nullptr) SetEvent(g_evenement);
    }
    return nullptr;
  }
  IDirect3DTexture9* texture = Televerser(device, *fond);
  Liberer(fond);
  if (texture == nullptr) return nullptr;
  // StageSlots_ChoisirEmplacement prefers a free slot, and otherwise the least recently used one;
  // that slot's old texture is released before it is replaced.
  UsageFond usages[kEmplacementsFond];
  for (int i = 0; i < kEmplacementsFond; ++i) usages[i] = {g_cache[i].texture != nullptr, g_cache[i].derniereUtilisation};
  StageSlotsFond& choisi = g_cache[StageSlots_ChoisirEmplacement(usages)];
  RelacherCom(choisi.texture);
  choisi = {idx, texture, maintenant};
  return texture;
}

// Fixed-function states for a plain textured quad: no shaders, the texture's colour and alpha
// passed straight through, stage 1 off, linear clamped sampling, and blending, tests, fog,
// lighting and culling off, so that leftover menu states neither tint nor clip the picture.
void PoserEtats(IDirect3DDevice9* device) {
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
  for (const D3DRENDERSTATETYPE etat : {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ZENABLE,
                                        D3DRS_ZWRITEENABLE, D3DRS_STENCILENABLE, D3DRS_SCISSORTESTENABLE,
                                        D3DRS_FOGENABLE, D3DRS_LIGHTING})
    device->SetRenderState(etat, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                     D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
}

// The background over the whole viewport, the device's states kept around it.
bool Dessiner(IDirect3DDevice9* device, IDirect3DTexture9* fond) {
  // A full state block captures everything PoserEtats changes, and its Apply puts the host's
  // states back.
  IDirect3DStateBlock9* bloc = nullptr;
  if (FAILED(device->CreateStateBlock(D3DSBT_ALL, &bloc)) || bloc == nullptr) return false;
  D3DVIEWPORT9 vue{};
  device->GetViewport(&vue);
  // Stage 1's texture is read here and bound again after the block applies; then the reference
  // from GetTexture is released.
  IDirect3DBaseTexture9* texture1 = nullptr;
  device->GetTexture(1, &texture1);
  PoserEtats(device);
  // Calls the saved SetTexture rather than the device's slot, so Fond_SetTexture does not record
  // the background as the host's stage-0 texture.
  const auto setTexture = Sauve<SetTextureFn>(g_setTexture);
  setTexture(device, 0, fond);
  setTexture(device, 1, nullptr);
  // For a 1280 x 720 viewport at 0,0, the quad spans -0.5 to 1279.5 by -0.5 to 719.5, with UVs
  // from 0 to 1.
  const float x = static_cast<float>(vue.X) - kDemiPixel;
  const float y = static_cast<float>(vue.Y) - kDemiPixel;
  const float w = static_cast<float>(vue.Width);
  const float h = static_cast<float>(vue.Height);
  const Sommet quad[4] = {{x, y, 0, 1, 0, 0}, {x + w, y, 0, 1, 1, 0}, {x, y + h, 0, 1, 0, 1}, {x + w, y + h, 0, 1, 1, 1}};
  // The saved method is called directly, so the hook does not run StageSlots_DessinerFond again.
  const HRESULT resultat =
      Sauve<DrawPrimitiveUPFn>(g_drawPrimitiveUP)(device, D3DPT_TRIANGLESTRIP, kTrianglesQuad, quad, sizeof(Sommet));
  bloc->Apply();
  bloc->Release();
  setTexture(device, 1, texture1);
  RelacherCom(texture1);
  if (!g_dessinNote) {
    g_dessinNote = true;
    Noter("fond_dessine", static_cast<long>(vue.Width), static_cast<long>(vue.Height), resultat);
  }
  // Returns true even when the draw failed; the HRESULT is only logged.
  return true;
}

// The host's draw calls go on unchanged unless the menu's background is drawn instead.
int StageSlots_DessinerFond(IDirect3DDevice9* device) {
  // Replaces the host's call only when stage 0 holds a texture, the menu was updated within
  // kDelaiMenuMs, and that texture looks like the menu background; 0 lets the hook forward the
  // call.
  IDirect3DBaseTexture9* texture0 = g_texture0.load(std::memory_order_acquire);
  const uint32_t maintenant = g_horloge();
  const uint32_t niveau = bg_stage;
  if (texture0 == nullptr || !StageSlots_MenuRecent(niveau, maintenant, StageSlots_DerniereMiseAJour()) ||
      !EstFondMenu(texture0))
    return 0;
  // A level with no still background has a negative entry and is left to the host.
  const int idx = StageSlots_IndexDuNiveau(niveau, g_tablesNiveaux.fonds, kNiveauxTables);
  if (idx < 0) return 0;
  IDirect3DTexture9* fond = TextureFond(device, idx, maintenant);
  // Until the decoder delivers, the host's own draw runs, so a visit's first frames show the stock
  // background.
  return fond != nullptr && Dessiner(device, fond) ? 1 : 0;
}

}  // namespace

// Records stage 0 only, and always forwards, so the host's binding is unchanged.
HRESULT STDMETHODCALLTYPE Fond_SetTexture(IDirect3DDevice9* device, DWORD etape, IDirect3DBaseTexture9* texture) {
  if (etape == 0) g_texture0.store(texture, std::memory_order_release);
  return Sauve<SetTextureFn>(g_setTexture)(device, etape, texture);
}

HRESULT STDMETHODCALLTYPE Fond_DrawPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT debut,
                                             UINT nombre) {
  // A nonzero result means the quad replaced this call, so the host's draw is skipped and D3D_OK
  // is returned.
  if (StageSlots_DessinerFond(device) != 0) return D3D_OK;
  return Sauve<DrawPrimitiveFn>(g_drawPrimitive)(device, type, debut, nombre);
}

HRESULT STDMETHODCALLTYPE Fond_DrawIndexedPrimitive(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT base,
                                                    UINT indexMin, UINT sommets, UINT debut, UINT nombre) {
  if (StageSlots_DessinerFond(device) != 0) return D3D_OK;
  return Sauve<DrawIndexedPrimitiveFn>(g_drawIndexedPrimitive)(device, type, base, indexMin, sommets, debut, nombre);
}

HRESULT STDMETHODCALLTYPE Fond_DrawPrimitiveUP(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT nombre,
                                               const void* donnees, UINT pas) {
  if (StageSlots_DessinerFond(device) != 0) return D3D_OK;
  return Sauve<DrawPrimitiveUPFn>(g_drawPrimitiveUP)(device, type, nombre, donnees, pas);
}

HRESULT STDMETHODCALLTYPE Fond_DrawIndexedPrimitiveUP(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT indexMin,
                                                      UINT sommets, UINT nombre, const void* index,
                                                      D3DFORMAT format, const void* donnees, UINT pas) {
  if (StageSlots_DessinerFond(device) != 0) return D3D_OK;
  return Sauve<DrawIndexedPrimitiveUPFn>(g_drawIndexedPrimitiveUP)(device, type, indexMin, sommets, nombre, index,
                                                                   format, donnees, pas);
}

// Looks for the file name case-insensitively, newest entry first, and otherwise appends a path
// under the folder. Returns -1 when kFondsMax entries exist or the allocation fails. The count is
// loaded and then stored rather than incremented, so calls must not overlap.
int StageSlots_IndexFond(std::wstring_view fichier) {
  const std::wstring nom(fichier);
  const int nombre = g_nombreFonds.load();
  for (int i = nombre - 1; i >= 0; --i)
    if (lstrcmpiW(NomFichier(g_fonds[i]), nom.c_str()) == 0) return i;
  if (nombre == kFondsMax) return -1;
  auto* chemin = static_cast<wchar_t*>(std::calloc(kChemin, sizeof(wchar_t)));
  if (chemin == nullptr) return -1;
  // A path longer than MAX_PATH characters is truncated by swprintf and does not overrun.
  std::swprintf(chemin, kChemin, L"%ls%ls", StageSlots_Dossier(), nom.c_str());
  g_fonds[nombre] = chemin;
  g_nombreFonds.store(nombre + 1);
  return nombre;
}

// Needs at least one listed file and loaded thumbnails. The thread's handle is closed at once
// because the thread is never joined.
void StageSlots_DemarrerFonds() {
  if (g_nombreFonds.load() == 0) return;
  if (StageSlots_VignettesChargees() == 0) {
    Noter("fonds_sans_vignette", 0, 0, 0);
    return;
  }
  g_evenement = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_evenement == nullptr) return;
  const HANDLE fil = CreateThread(nullptr, 0, StageSlots_DecoderFonds, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}

// Placed once, through the device that owns the painted thumbnail texture.
void StageSlots_CrochetsFonds() {
  if (g_crochetsPoses || g_nombreFonds.load() == 0 || StageSlots_VignettesChargees() == 0) return;
  auto* texture = static_cast<IDirect3DTexture9*>(StageSlots_TexturePeinte());
  IDirect3DDevice9* device = nullptr;
  if (texture == nullptr || FAILED(texture->GetDevice(&device)) || device == nullptr) return;
  auto* table = reinterpret_cast<uintptr_t*>(vesk::MethodTableOf(device));
  const vesk::MethodTableLock verrou;
  DWORD ancienne = 0;
  // If the slots cannot be made writable, nothing is hooked and g_crochetsPoses stays false, so a
  // later call tries again.
  if (!VirtualProtect(table + kSlotSetTexture, kOctetsSlots, PAGE_EXECUTE_READWRITE, &ancienne)) {
    device->Release();
    return;
  }
  // Other plug-ins swap these slots too: each is exchanged from what it holds, which our
  // hook then calls, so neither their hook nor ours is lost.
  const auto echanger = [table](size_t slot, auto* hook, std::atomic<uintptr_t>& sauve) {
    vesk::ExchangeMethodSlot(table + slot, reinterpret_cast<uintptr_t>(hook), &sauve);
  };
  echanger(kSlotDrawPrimitive, &Fond_DrawPrimitive, g_drawPrimitive);
  echanger(kSlotDrawIndexedPrimitive, &Fond_DrawIndexedPrimitive, g_drawIndexedPrimitive);
  echanger(kSlotDrawPrimitiveUP, &Fond_DrawPrimitiveUP, g_drawPrimitiveUP);
  echanger(kSlotDrawIndexedPrimitiveUP, &Fond_DrawIndexedPrimitiveUP, g_drawIndexedPrimitiveUP);
  echanger(kSlotSetTexture, &Fond_SetTexture, g_setTexture);
  // Puts the earlier protection back over the same 80 bytes.
  VirtualProtect(table + kSlotSetTexture, kOctetsSlots, ancienne, &ancienne);
  g_crochetsPoses = true;
  Noter("fonds_crochets", g_nombreFonds.load(), 0, 0);
  // Drops the reference that GetDevice added.
  device->Release();
}

// Forgets every verdict, so each texture bound afterwards is judged again.
void StageSlots_OublierTexturesVues() { g_nombreReconnus = 0; }

#ifdef VESK_TEST_SEAMS
VESK_EXPORT void VeskTest_AllocationFonds(void* (*allouer)(size_t)) {
  // Null restores the system allocator.
  g_allouer = allouer != nullptr ? allouer : AllouerSysteme;
}
VESK_EXPORT void VeskTest_HorlogeFonds(DWORD (*horloge)()) { g_horloge = horloge != nullptr ? horloge : Horloge; }
VESK_EXPORT void VeskTest_LibererFonds() {
  // Releases each cached texture and leaves its slot empty.
  for (StageSlotsFond& e : g_cache) {
    RelacherCom(e.texture);
    e = StageSlotsFond{};
  }
}
#endif
