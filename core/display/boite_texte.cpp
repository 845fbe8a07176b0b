/*
 * Draws a text-entry box over a Direct3D 9 game frame. A replacement CreateDevice placed in the
 * Direct3D method table calls the one it replaced, then hooks the new HAL device's Present slot
 * and places a WH_GETMESSAGE hook on the window's thread; SurDevice does the same for a device
 * that already exists. On each Present while the source reports the box open, the box is painted
 * with GDI into a DIB and copied to a texture. The texture is redrawn only when the source's
 * counter changed or the texture is no longer valid. It is then drawn as a quad on the back buffer
 * before the replaced Present runs.
 */
#include "core/display/boite_texte.h"

#include <cmath>
#include <cwchar>
#include <vector>

#include "common/graphics/overlay_quad.h"
#include "core/frame/frame.h"

namespace {

using vesk::DeviceSlotHooks;

// A 1920x1080 design, scaled into the 16:9 area centred in the back buffer.
constexpr float kLargeurReference = 1920.0f;
constexpr float kHauteurReference = 1080.0f;
// Subtracted after truncation so the quad's edges fall on pixel centres, as Direct3D 9 maps
// texels.
constexpr float kDemiPixel = 0.5f;
constexpr int kLargeurMin = 16;
constexpr int kHauteurMin = 8;
// Indices of Present and GetCreationParameters in IDirect3DDevice9's method table.
constexpr size_t kSlotPresent = 17;
constexpr size_t kSlotCreationParameters = 9;
// Only devices created with this type get hooked by CreateDevice.
constexpr D3DDEVTYPE kMateriel = D3DDEVTYPE_HAL;

constexpr COLORREF kFond = RGB(20, 12, 14);
constexpr COLORREF kBarres = RGB(170, 40, 48);
constexpr COLORREF kCouleurIndice = RGB(170, 170, 170);
constexpr COLORREF kCouleurTexte = RGB(255, 255, 255);
constexpr int kBarreBas = 2;
constexpr int kBarreGauche = 4;
constexpr int kPartTexte = 52;   // font heights, percent of the box height
constexpr int kPartIndiceFont = 38;
constexpr int kPoids = 400;
constexpr wchar_t kPolice[] = L"Bahnschrift";
constexpr wchar_t kCurseur = L'|';
constexpr UINT kFormatIndice = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
constexpr UINT kFormatLigne = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using CreateDeviceFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD,
                                                  D3DPRESENT_PARAMETERS*, IDirect3DDevice9**);

// Adapts GetTextExtentPoint32W to MesureTexte; the context is the HDC.
bool MesureGdi(void* contexte, const wchar_t* texte, int n, int* largeur) {
  SIZE taille{};
  if (!GetTextExtentPoint32W(static_cast<HDC>(contexte), texte, n, &taille)) return false;
  *largeur = taille.cx;
  return true;
}

}  // namespace

// Example: 2560x1080 gives a 1920-wide area at x 320, scale 1; 1920x1200 is too narrow, so the
// area is 1080 high at y 60, scale 1.
CadreBoite Boite_Cadre(UINT largeur, UINT hauteur) {
  const auto W = static_cast<float>(largeur);
  const auto H = static_cast<float>(hauteur);
  if (H * 16.0f / 9.0f > W) {
    const float aire = W * 9.0f / 16.0f;
    return {0.0f, (H - aire) / 2.0f, aire / kHauteurReference};
  }
  return {(W - H * 16.0f / 9.0f) / 2.0f, 0.0f, H / kHauteurReference};
}

// Example: a 600x40 model at (660, 900) in 1280x720 gives scale 2/3, w 400, h 26 and corner
// (439.5, 599.5). Below 16x8 pixels nothing is placed.
std::optional<PlaceBoite> Boite_Place(const ModeleBoite& modele, UINT largeur, UINT hauteur) {
  const CadreBoite cadre = Boite_Cadre(largeur, hauteur);
  const auto w = static_cast<int>(static_cast<float>(modele.largeur) * cadre.echelle);
  const auto h = static_cast<int>(static_cast<float>(modele.hauteur) * cadre.echelle);
  if (w < kLargeurMin || h < kHauteurMin) return std::nullopt;
  const float x0 = std::trunc(cadre.x + static_cast<float>(modele.x) * cadre.echelle) - kDemiPixel;
  const float y0 = std::trunc(cadre.y + static_cast<float>(modele.y) * cadre.echelle) - kDemiPixel;
  return PlaceBoite{w, h, x0, y0};
}

// Drops leading characters one at a time until the rest fits, so the end of the line, where the
// caret is, stays visible. A failed measurement stops at the current start, and empty text gives
// 0.
size_t Boite_DebutVisible(const wchar_t* texte, size_t n, int disponible, MesureTexte mesure, void* contexte) {
  size_t debut = 0;
  int largeur = 0;
  while (debut < n && mesure(contexte, texte + debut, static_cast<int>(n - debut), &largeur) && largeur > disponible)
    ++debut;
  return debut;
}

BoiteTexte::BoiteTexte(const ModeleBoite& modele, const SourceBoite& source, uintptr_t present,
                       uintptr_t createDevice, HOOKPROC clavier)
    : modele_(modele), source_(source), createDevice_(createDevice), clavier_(clavier), present_(kSlotPresent, present) {}

void BoiteTexte::Noter(const char* evenement, long a) const { Journal(modele_.module, evenement, a, 0, 0); }

// A null table is logged with 0 and nothing is exchanged.
bool BoiteTexte::PoserCreateDevice(void* methodes) {
  if (methodes == nullptr) {
    Noter("affichage", 0);
    return false;
  }
  // Another plug-in may place its own at the same moment: what it put there is what
  // this replacement calls.
  return vesk::ExchangeMethodSlot(static_cast<uintptr_t*>(methodes) + vesk::kDirect3DCreateDeviceSlot, createDevice_,
                                  &createDeviceGarde_);
}

void BoiteTexte::AccrocherPresent(void* device) {
  // Logged only on the Placed outcome.
  if (present_.Hook(device) == DeviceSlotHooks::Outcome::Placed) Noter("affichage", 1);
}

void BoiteTexte::PoserClavier(HWND fenetre) {
  // The exchange lets only the first caller with a window place the hook, even when CreateDevice
  // and SurDevice both reach here; a null window leaves the flag unset.
  if (fenetre == nullptr || clavierPose_.exchange(true)) return;
  const DWORD fil = GetWindowThreadProcessId(fenetre, nullptr);
  HHOOK crochet = fil != 0 ? SetWindowsHookExW(WH_GETMESSAGE, clavier_, nullptr, fil) : nullptr;
  Noter("clavier_fenetre", crochet != nullptr ? 1 : 0);
}

void BoiteTexte::SurDevice(void* device) {
  if (device == nullptr) return;
  AccrocherPresent(device);
  D3DDEVICE_CREATION_PARAMETERS creation{};
  using CreationFn = HRESULT(STDMETHODCALLTYPE*)(void*, D3DDEVICE_CREATION_PARAMETERS*);
  // GetCreationParameters is taken from the device's own method table and called directly.
  const auto lire = reinterpret_cast<CreationFn>(reinterpret_cast<void**>(vesk::MethodTableOf(device))[kSlotCreationParameters]);
  if (SUCCEEDED(lire(device, &creation))) PoserClavier(creation.hFocusWindow);
}

HRESULT BoiteTexte::CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type, HWND focus,
                                 DWORD comportement, D3DPRESENT_PARAMETERS* parametres, IDirect3DDevice9** device) {
  // Until PoserCreateDevice has recorded the replaced function, the call fails with
  // D3DERR_INVALIDCALL.
  const auto suite = reinterpret_cast<CreateDeviceFn>(createDeviceGarde_.load(std::memory_order_acquire));
  if (suite == nullptr) return D3DERR_INVALIDCALL;
  const HRESULT resultat = suite(direct3d, adaptateur, type, focus, comportement, parametres, device);
  // Failed creations, null outputs and non-HAL devices are returned untouched.
  if (FAILED(resultat) || device == nullptr || *device == nullptr || type != kMateriel) return resultat;
  AccrocherPresent(*device);
  // The device window is preferred; the focus window is used when none is given.
  const HWND fenetre = parametres != nullptr && parametres->hDeviceWindow != nullptr ? parametres->hDeviceWindow : focus;
  PoserClavier(fenetre);
  return resultat;
}

// Fonts are rebuilt only when the DIB is remade; a kept DIB returns true at once, any other
// outcome false.
bool BoiteTexte::PreparerDib(int w, int h) {
  Cache& c = cache_;
  const PreparationDib preparation = ToileGdi_PreparerDib(c.toile, w, h);
  if (preparation != PreparationDib::Refaite) return preparation == PreparationDib::Gardee;
  if (c.texte != nullptr) DeleteObject(c.texte);
  if (c.indice != nullptr) DeleteObject(c.indice);
  // Example: h 26 gives a 13-pixel text font and a 9-pixel hint font.
  c.texte = Gdi_Police(kPolice, kPartTexte * h / 100, kPoids);
  c.indice = Gdi_Police(kPolice, kPartIndiceFont * h / 100, kPoids);
  return true;
}

void BoiteTexte::Peindre(int w, int h) {
  const HDC dc = cache_.toile.dc;
  Gdi_Remplir(dc, RECT{0, 0, w, h}, kFond);
  Gdi_Remplir(dc, RECT{0, h - kBarreBas, w, h}, kBarres);
  Gdi_Remplir(dc, RECT{0, 0, kBarreGauche, h}, kBarres);
  SetBkMode(dc, TRANSPARENT);
  // Example: w 400, h 26 and partIndice 25 give pad 8 and a hint drawn between x 300 and 392.
  const int pad = h / 3;
  const int debutIndice = w - w * modele_.partIndice / 100;

  SelectObject(dc, cache_.indice);
  SetTextColor(dc, kCouleurIndice);
  RECT zoneIndice{debutIndice, 0, w - pad, h};
  DrawTextW(dc, modele_.indice, -1, &zoneIndice, kFormatIndice);

  // The line and its caret, in LB units at most.
  std::vector<wchar_t> texte(modele_.tamponLigne + 1, L'\0');
  // The buffer has one zeroed unit past tamponLigne, so the line is terminated even when the
  // source fills it all.
  source_.ligne(texte.data(), modele_.tamponLigne);
  size_t n = wcsnlen(texte.data(), modele_.tamponLigne);
  // Keeps room for the caret and the terminator: with tamponLigne 64 and 63 units read, n becomes
  // 62, the caret goes at 62 and the terminator at 63. tamponLigne must be at least 2.
  if (n + 1 >= modele_.tamponLigne) n = modele_.tamponLigne - 2;
  texte[n++] = kCurseur;
  texte[n] = L'\0';
  SelectObject(dc, cache_.texte);
  SetTextColor(dc, kCouleurTexte);
  // The line's width is the space left of the hint, less a pad on each side: 300 - 16 = 284 in the
  // example above.
  const int disponible = debutIndice - 2 * pad;
  const size_t debut = Boite_DebutVisible(texte.data(), n, disponible, &MesureGdi, dc);
  RECT zoneLigne{pad, 0, pad + disponible, h};
  DrawTextW(dc, texte.data() + debut, static_cast<int>(n - debut), &zoneLigne, kFormatLigne);
  // Finishes GDI drawing before the DIB is copied into the texture.
  GdiFlush();
}

bool BoiteTexte::Rendre(IDirect3DDevice9* device, int w, int h) {
  const long compteur = source_.compteur();
  // Nothing is repainted while the source's counter is unchanged and the texture still fits this
  // device and size.
  if (compteur == cache_.rendu && ToileGdi_TextureValide(cache_.toile, device, w, h)) return true;
  if (!PreparerDib(w, h) || !ToileGdi_PreparerTexture(cache_.toile, device, w, h)) return false;
  Peindre(w, h);
  if (!ToileGdi_Copier(cache_.toile)) return false;
  // The counter is recorded only after a successful copy, so a failed frame is tried again on the
  // next Present.
  cache_.rendu = compteur;
  return true;
}

HRESULT BoiteTexte::Dessiner(IDirect3DDevice9* device, const RECT* source, const RECT* destination, HWND fenetre,
                             const RGNDATA* region) {
  const auto suite = reinterpret_cast<PresentFn>(present_.Previous(device));
  if (suite == nullptr) return D3DERR_INVALIDCALL;
  // With the box closed the frame passes straight to the replaced Present.
  if (!source_.ouverte()) return suite(device, source, destination, fenetre, region);
  IDirect3DSurface9* fond = nullptr;
  // The back buffer's size drives the box's place and scale.
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &fond)) && fond != nullptr) {
    D3DSURFACE_DESC description{};
    fond->GetDesc(&description);
    const std::optional<PlaceBoite> place = Boite_Place(modele_, description.Width, description.Height);
    if (place && Rendre(device, place->w, place->h)) {
      const vesk::QuadArea area{place->x0, place->y0, place->x0 + static_cast<float>(place->w),
                                place->y0 + static_cast<float>(place->h)};
      vesk::DrawStateBlockQuad(device, fond, description.Width, description.Height, cache_.toile.texture, area,
                               vesk::QuadAlpha{});
    }
  }
  // The back buffer is released and the replaced Present called whether or not the box was drawn.
  if (fond != nullptr) fond->Release();
  return suite(device, source, destination, fenetre, region);
}
