/*
 * Loads stage thumbnails from files and shows them in the stage-select menu in two ways. The first
 * kVignettesHote thumbnails are painted each frame into the host's own index and palette textures,
 * found through the host's picture lookup and texinfo entry and recognised by d3d9's texture
 * method table. Any further thumbnails become virtual pictures: records built in low memory from a
 * model copied off the host's picture kImageVignette0, which the two lookup detours answer before
 * the host does. StageSlots_ChargerVignette runs for each stage first, then
 * StageSlots_CrochetsImages places the hooks; per frame StageSlots_ImagesVirtuelles builds the
 * records once and StageSlots_PeindreVignettes repaints. g_virtuellesPretes, stored with release
 * order once the records are complete, is what the detour handlers read.
 */
#include "core/stages/stage_slots_vignettes.h"

#include <windows.h>

#include <d3d9.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "common/code/code_bytes.h"
#include "common/graphics/direct3d_creation.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "core/frame/frame.h"
#include "core/frame/images_hote.h"
#include "core/frame/lieux_hote.h"
#include "core/stages/stage_images_wic.h"
#include "core/stages/stage_select_handlers.h"
#include "core/stages/stage_select_stubs.h"
#include "core/stages/stage_slots.h"
#include "core/stages/stage_slots_code.h"
#include "core/stages/stage_slots_fonds.h"
#include "core/stages/stage_slots_vignettes_regles.h"

// Places for the lookups' code inside this image, written once by the worker.
VESK_EXPORT __attribute__((naked, used)) void record_hook() { __asm__(".fill 96, 1, 0xCC"); }
VESK_EXPORT __attribute__((naked, used)) void texinfo_hook() { __asm__(".fill 96, 1, 0xCC"); }

// Where each detour continues into the host's own lookup; Continuer answers 0 while a cell is
// still 0.
uintptr_t record_original = 0;
uintptr_t texinfo_original = 0;

namespace {

constexpr char kModule[] = "StageSlots";

// Host sites (offsets from the image base).
constexpr uint8_t kEntreeImage[7] = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};  // push ebp; mov ebp, esp; push esi; mov esi, [ebp+8]

// The host's picture container.
constexpr uint32_t kIndexDansGroupe = 0x14;
// A texture block starts this many bytes before the pointer its handle holds, and the texture
// pointer sits at that pointer.
constexpr uint32_t kAvantBloc = 8;
// Palette rows 0 to 7, the rows of a palette texture of kRangsPalette rows.
constexpr int kRangMax = 7;
// Values below this, or not 4-byte aligned, are never read as texture objects.
constexpr uint32_t kObjetMin = 0x10000;
constexpr uint32_t kLargeurPalette = 256;
constexpr uint32_t kRangsPalette = 8;

constexpr size_t kCaracteresFacteur = 32;
constexpr size_t kCaracteresFichier = 128;
constexpr size_t kChemin = MAX_PATH;
// Only the frame with this count logs why a host thumbnail could not be painted.
constexpr uint32_t kImagesLog = 600;
// Every frame whose count is a multiple of this repaints all host thumbnails.
constexpr uint32_t kImagesRevision = 60;
constexpr UINT kD3dVersion = 32;
constexpr D3DDEVTYPE kDeviceNulle = static_cast<D3DDEVTYPE>(4);
constexpr int kCoteFenetre = 8;
constexpr UINT kCoteSonde = 4;

// fichier is the key a later stage reuses the thumbnail by; peinte is set once both textures took
// the pixels; notee keeps "vignette_peinte" to one log per visit; index and palette are the
// textures last painted, compared to notice the host swapping them.
struct StageSlotsVignette {
  uint32_t image = 0;
  wchar_t fichier[kCaracteresFichier] = {};
  PixelsVignette pixels = {};
  uint32_t peinte = 0;
  uint32_t notee = 0;
  IDirect3DTexture9* index = nullptr;
  IDirect3DTexture9* palette = nullptr;
};

using RechercheImage = uint32_t(VESK_CDECL*)(uint32_t image);

FacteursVignette g_facteurs;
wchar_t g_dossier[kChemin] = {};
StageSlotsVignette g_vignettes[kVignettesMax];
int g_nombre = 0;
// Picture ids of thumbnails beyond the host's, held back until the virtual records exist.
uint32_t g_idsVirtuels[kNiveauxTables] = {};
// Zero until TrouverTableTexture succeeds; painting and the virtual build both wait for it.
uintptr_t g_tableTexture = 0;
volatile uint32_t g_virtuellesPretes = 0;
// Set once an attempt at the virtual pictures has started or a hook failed, so they are not
// retried.
bool g_virtuellesEchec = false;
uint8_t* g_imagesVirtuelles = nullptr;

void Noter(const char* evenement, long a, long b, long c) { Journal(kModule, evenement, a, b, c); }

template <typename T>
uintptr_t Adresse(T* x) {
  return reinterpret_cast<uintptr_t>(x);
}

// Address 0 is refused before any guarded read.
bool Lire32(uintptr_t adresse, uint32_t* valeur) { return adresse != 0 && vesk::GuardedReadU32(adresse, valeur); }

// A missing or empty value keeps the default; text wcstod cannot parse gives 0.
float Facteur(const wchar_t* cle, float defaut) {
  wchar_t texte[kCaracteresFacteur] = {};
  if (StageSlots_Lire(L"Advanced", cle, L"", texte, kCaracteresFacteur) == 0 || texte[0] == L'\0') return defaut;
  return static_cast<float>(std::wcstod(texte, nullptr));
}

// Reads both parts of a ".raw8" file, each read complete.
bool LireRaw8(const wchar_t* chemin, PixelsVignette& pixels) {
  // A file of the wrong size skips both reads; the handle is closed before decoding either way.
  const HANDLE fichier = CreateFileW(chemin, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> octets(kOctetsRaw8);
  DWORD lus = 0;
  DWORD suite = 0;
  const bool entier = GetFileSize(fichier, nullptr) == kOctetsRaw8 &&
                      ReadFile(fichier, octets.data(), kPixelsVignette, &lus, nullptr) && lus == kPixelsVignette &&
                      ReadFile(fichier, octets.data() + kPixelsVignette, kOctetsPalette, &suite, nullptr) &&
                      suite == kOctetsPalette;
  CloseHandle(fichier);
  return entier && StageSlots_DecoderRaw8(octets.data(), lus + suite, pixels);
}

// Any picture the imaging component decodes, cropped and scaled to 124 x 72 BGR.
bool Convertir(const wchar_t* chemin, PixelsVignette& pixels) {
  // Opens the picture as 24-bit BGR, crops it per StageSlots_Recadrer (no crop means the size is
  // refused), scales the crop to the thumbnail size and converts it with g_facteurs, so the
  // factors must be read first.
  ImageWic image;
  UINT largeur = 0;
  UINT hauteur = 0;
  if (!StageSlots_OuvrirImage(image, chemin, GUID_WICPixelFormat24bppBGR, &largeur, &hauteur)) return false;
  const auto recadrage = StageSlots_Recadrer(largeur, hauteur);
  if (!recadrage) return false;
  const WICRect rectangle{static_cast<INT>(recadrage->x), static_cast<INT>(recadrage->y),
                          static_cast<INT>(recadrage->largeur), static_cast<INT>(recadrage->hauteur)};
  std::vector<uint8_t> bgr(kOctetsBgr);
  if (!StageSlots_RedimensionnerImage(image, image.convertisseur, rectangle, kVignetteLargeur, kVignetteHauteur) ||
      FAILED(image.echelle->CopyPixels(nullptr, kPasBgr, kOctetsBgr, bgr.data())))
    return false;
  StageSlots_ConvertirBgr(bgr.data(), g_facteurs, pixels);
  return true;
}

// Thumbnails within the host's count get their id in the level table at once; later ones wait in
// g_idsVirtuels. Levels past the tables are ignored.
void DonnerImage(uint32_t niveau, int i) {
  if (niveau >= kNiveauxTables) return;
  if (i < kVignettesHote)
    g_tablesNiveaux.images[niveau] = g_vignettes[i].image;
  else
    g_idsVirtuels[niveau] = g_vignettes[i].image;
}

IDirect3DTexture9* Texture(uint32_t valeur) { return reinterpret_cast<IDirect3DTexture9*>(vesk::HostPointer(valeur)); }

// A host texture of d3d9's texture class with the expected level 0.
bool TextureAdmise(uint32_t texture, UINT largeur, UINT hauteur, D3DFORMAT format) {
  // The first word of the object must equal d3d9's texture method table before any method is
  // called, so GetLevelDesc only runs on a recognised texture. A height of 0 accepts any height,
  // as for palettes.
  uintptr_t table = 0;
  if (texture < kObjetMin || texture % sizeof(uint32_t) != 0 ||
      !vesk::GuardedRead(&table, vesk::HostPointer(texture), sizeof table) || table != g_tableTexture)
    return false;
  D3DSURFACE_DESC description{};
  return SUCCEEDED(Texture(texture)->GetLevelDesc(0, &description)) && description.Width == largeur &&
         (hauteur == 0 || description.Height == hauteur) && description.Format == format;
}

// A handle's pointer followed to the texture: handle, the block's +8, the texture.
bool Suivre(uintptr_t champ, uint32_t* texture) {
  // Three guarded reads: the handle, the block pointer it holds, then the texture at that pointer.
  uint32_t poignee = 0;
  uint32_t dansBloc = 0;
  return Lire32(champ, &poignee) && Lire32(poignee, &dansBloc) && Lire32(dansBloc, texture);
}

struct TexturesHote {
  uintptr_t entree = 0;
  uint32_t index = 0;
  uint32_t palette = 0;
  int rang = 0;
};

// Follows the host's path: the picture's record gives its index k within its group (the id's high
// 16 bits, e.g. 0xCA for 0xCA0019), which must be below the host's group count; the group's
// texinfo section gives entry k, whose +0 and +4 handles lead to the index and palette textures
// and whose float at +8 gives the palette row. Failures are logged only when `noter`.
std::optional<TexturesHote> TexturesVignette(uint32_t image, bool noter) {
  const uint32_t fiche = vesk::HostFunction<RechercheImage>(vesk::HostAt(GameFaceTexture))(image);
  if (fiche == 0) {
    if (noter) Noter("vignette_sans_fiche", static_cast<long>(image), 0, 0);
    return std::nullopt;
  }
  uint32_t k = 0;
  uint32_t groupes = 0;
  if (!Lire32(vesk::HostPointer(fiche) + kIndexDansGroupe, &k) || !Lire32(vesk::HostAt(GameImageTable), &groupes) ||
      (image >> 16) >= groupes)
    return std::nullopt;
  const uintptr_t section = Images_SectionTexinfo(image >> 16, kTexinfoAvecZero);
  const uintptr_t entree = section != 0 ? Images_EntreeTexinfo(section, k) : 0;
  if (entree == 0) {
    if (noter) Noter("vignette_sans_texinfo", static_cast<long>(image), 0, 0);
    return std::nullopt;
  }
  TexturesHote t;
  t.entree = entree;
  float fraction = 0;
  const bool lus = vesk::GuardedRead(&fraction, t.entree + 8, sizeof fraction) && Suivre(t.entree, &t.index) &&
                   Suivre(t.entree + 4, &t.palette);
  // A failed read leaves the row out of range, so the single check below rejects it.
  t.rang = lus ? StageSlots_RangPalette(fraction) : kRangMax + 1;
  if (!lus || t.rang < 0 || t.rang > kRangMax ||
      !TextureAdmise(t.index, kVignetteLargeur, kVignetteHauteur, D3DFMT_L8) ||
      !TextureAdmise(t.palette, kLargeurPalette, 0, D3DFMT_A8R8G8B8)) {
    if (noter) Noter("vignette_textures_inconnues", static_cast<long>(image), 0, 0);
    return std::nullopt;
  }
  return t;
}

// Rows of `largeur` bytes into a locked level at its pitch.
void CopierRangees(const D3DLOCKED_RECT& verrou, const uint8_t* source, size_t largeur, size_t rangees) {
  for (size_t y = 0; y < rangees; ++y)
    std::memcpy(static_cast<uint8_t*>(verrou.pBits) + y * verrou.Pitch, source + y * largeur, largeur);
}

// A null zone locks all of level 0; the level is unlocked once the rows are copied.
bool Remplir(IDirect3DTexture9* texture, const RECT* zone, const uint8_t* source, size_t largeur, size_t rangees) {
  D3DLOCKED_RECT verrou{};
  if (FAILED(texture->LockRect(0, &verrou, zone, 0))) return false;
  CopierRangees(verrou, source, largeur, rangees);
  texture->UnlockRect(0);
  return true;
}

// Rewrites the whole index texture but only row `rang` of the palette texture, leaving the other
// rows as they are. peinte is set only after both locks succeed, so a failed lock is retried next
// frame.
void Peindre(StageSlotsVignette& v, bool noter) {
  const auto t = TexturesVignette(v.image, noter);
  if (!t) return;
  if (!Remplir(Texture(t->index), nullptr, v.pixels.indices, kVignetteLargeur, kVignetteHauteur)) {
    Noter("vignette_verrou_image", static_cast<long>(v.image), 0, 0);
    return;
  }
  const RECT rangee{0, t->rang, static_cast<LONG>(kLargeurPalette), t->rang + 1};
  if (!Remplir(Texture(t->palette), &rangee, v.pixels.palette, kOctetsPalette, 1)) {
    Noter("vignette_verrou_palette", static_cast<long>(v.image), 0, 0);
    return;
  }
  if (v.notee == 0) Noter("vignette_peinte", static_cast<long>(v.image), t->rang, 0);
  v.notee = 1;
  v.index = Texture(t->index);
  v.palette = Texture(t->palette);
  v.peinte = 1;
}

// d3d9's texture class, from a texture of a null-reference device.
bool TrouverTableTexture() {
  // Creates a device on a hidden 8 x 8 popup window and a 4 x 4 L8 texture on it, and copies that
  // texture's first pointer-sized word into g_tableTexture. All objects and the window are
  // released whatever the outcome; success is a nonzero word.
  const vesk::Direct3DCreation creation;
  const HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
  using Creer = IDirect3D9*(WINAPI*)(UINT);
  const auto creer = d3d9 != nullptr ? reinterpret_cast<Creer>(GetProcAddress(d3d9, "Direct3DCreate9")) : nullptr;
  IDirect3D9* d3d = creer != nullptr ? creer(kD3dVersion) : nullptr;
  if (d3d == nullptr) return false;
  const HWND fenetre =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, kCoteFenetre, kCoteFenetre, nullptr, nullptr, nullptr, nullptr);
  D3DPRESENT_PARAMETERS parametres{};
  parametres.BackBufferWidth = kCoteFenetre;
  parametres.BackBufferHeight = kCoteFenetre;
  parametres.BackBufferFormat = D3DFMT_UNKNOWN;
  parametres.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parametres.hDeviceWindow = fenetre;
  parametres.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* texture = nullptr;
  if (fenetre != nullptr &&
      SUCCEEDED(d3d->CreateDevice(0, kDeviceNulle, fenetre, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parametres,
                                  &device)) &&
      SUCCEEDED(device->CreateTexture(kCoteSonde, kCoteSonde, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &texture, nullptr)))
    std::memcpy(&g_tableTexture, texture, sizeof g_tableTexture);
  RelacherCom(texture);
  RelacherCom(device);
  RelacherCom(d3d);
  if (fenetre != nullptr) DestroyWindow(fenetre);
  return g_tableTexture != 0;
}

// The lookups' code, once, then the two detours.
bool PoserRecherches() {
  // Writes code that calls `handler` into a 0xCC-filled place, refusing code longer than
  // kPlaceCrochet.
  const auto ecrire = [](void (*place)(), uint32_t (*handler)(uint32_t)) {
    const std::vector<uint8_t> octets = StageSlots_OctetsEcxEdx(Adresse(place), Adresse(handler));
    return !octets.empty() && octets.size() <= kPlaceCrochet &&
           vesk::WriteCodeBytes(Adresse(place), octets.data(), static_cast<uint32_t>(octets.size())) != 0;
  };
  // Both places get their code before any detour is placed, so no detour ever leads into the 0xCC
  // filler.
  if (!ecrire(record_hook, record_c) || !ecrire(texinfo_hook, texinfo_c)) return false;
  const auto detour = [](uint32_t offset, void (*place)(), uintptr_t& cellule) {
    return StageSlots_DetourA(vesk::HostBase(), offset, kEntreeImage, sizeof kEntreeImage, Adresse(place), Noter,
                              &cellule) != 0;
  };
  // The texinfo detour is only tried once the record detour is in place.
  return detour(GameImageRecord, record_hook, record_original) &&
         detour(GameImageTexinfo, texinfo_hook, texinfo_original);
}

// The model the virtual records copy: image 0xCA0019's record and both texture blocks,
// the blocks still holding the textures found.
bool LireModele(const TexturesHote& t, ModeleVirtuel& modele) {
  // Copies the record of kImageVignette0 and both texture blocks from 8 bytes before their
  // pointers; pointers below 8 are refused so that subtraction cannot wrap. The blocks must still
  // hold the textures TexturesVignette just checked, else the copy is not used.
  const uint32_t fiche = vesk::HostFunction<RechercheImage>(vesk::HostAt(GameFaceTexture))(kImageVignette0);
  uint32_t poignees[2] = {};
  uint32_t dansBlocs[2] = {};
  if (fiche == 0 || !vesk::GuardedRead(modele.fiche, vesk::HostPointer(fiche), kOctetsFiche) ||
      !vesk::GuardedRead(poignees, t.entree, sizeof poignees) || !Lire32(poignees[0], &dansBlocs[0]) ||
      !Lire32(poignees[1], &dansBlocs[1]) || dansBlocs[0] < kAvantBloc || dansBlocs[1] < kAvantBloc ||
      !vesk::GuardedRead(modele.blocIndex, vesk::HostPointer(dansBlocs[0]) - kAvantBloc, kOctetsBlocTexture) ||
      !vesk::GuardedRead(modele.blocPalette, vesk::HostPointer(dansBlocs[1]) - kAvantBloc, kOctetsBlocTexture))
    return false;
  uint32_t index = 0;
  uint32_t palette = 0;
  std::memcpy(&index, modele.blocIndex + kAvantBloc, sizeof index);
  std::memcpy(&palette, modele.blocPalette + kAvantBloc, sizeof palette);
  return index == t.index && palette == t.palette;
}

// A managed texture filled with rows of `largeur` bytes; its 32-bit address, or 0.
uint32_t CreerTexture(IDirect3DDevice9* device, UINT largeur, UINT hauteur, D3DFORMAT format, const uint8_t* source,
                      size_t octetsRangee) {
  // One managed level; the texture's address must fit a 32-bit host pointer and the fill must
  // succeed, else it is released. On success its reference is kept, as a record holds the address.
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device->CreateTexture(largeur, hauteur, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr))) return 0;
  uint32_t adresse = 0;
  if (!vesk::ToHostPointer(Adresse(texture), &adresse) || !Remplir(texture, nullptr, source, octetsRangee, hauteur)) {
    texture->Release();
    return 0;
  }
  return adresse;
}

bool Construire(IDirect3DDevice9* device, const ModeleVirtuel& modele) {
  // Groups round up: with 8 pictures a group, 10 pictures would make (10 + 7) / 8 = 2 palette
  // records.
  const auto n = static_cast<uint32_t>(g_nombre - kVignettesHote);
  const uint32_t groupes = (n + kImagesParGroupe - 1) / kImagesParGroupe;
  // Record addresses are later cast to 32 bits, stored in the records and returned by the lookup
  // handlers.
  auto* images = static_cast<uint8_t*>(vesk::AllocateLow(n * kOctetsImageVirtuelle, PAGE_READWRITE));
  auto* palettes = static_cast<uint8_t*>(vesk::AllocateLow(groupes * kOctetsPaletteVirtuelle, PAGE_READWRITE));
  if (images == nullptr || palettes == nullptr) return false;
  std::vector<uint8_t> rangees(kRangsPalette * kOctetsPalette);
  for (uint32_t p = 0; p < groupes; ++p) {
    // Rows past the last picture of a partly filled group stay zero.
    std::fill(rangees.begin(), rangees.end(), 0);
    for (uint32_t k = 0; k < kImagesParGroupe && p * kImagesParGroupe + k < n; ++k)
      std::memcpy(rangees.data() + k * kOctetsPalette,
                  g_vignettes[kVignettesHote + p * kImagesParGroupe + k].pixels.palette, kOctetsPalette);
    const uint32_t texture =
        CreerTexture(device, kLargeurPalette, kRangsPalette, D3DFMT_A8R8G8B8, rangees.data(), kOctetsPalette);
    if (texture == 0) {
      Noter("images_virtuelles_palette_echec", 0, 0, 0);
      return false;
    }
    uint8_t* record = palettes + p * kOctetsPaletteVirtuelle;
    // Each record is given its own 32-bit address along with the model and its palette texture.
    StageSlots_RemplirPaletteVirtuelle(record, static_cast<uint32_t>(Adresse(record)), modele, p, texture);
  }
  for (uint32_t v = 0; v < n; ++v) {
    const uint32_t texture = CreerTexture(device, kVignetteLargeur, kVignetteHauteur, D3DFMT_L8,
                                          g_vignettes[kVignettesHote + v].pixels.indices, kVignetteLargeur);
    if (texture == 0) {
      Noter("images_virtuelles_texture_echec", 0, 0, 0);
      return false;
    }
    uint8_t* record = images + v * kOctetsImageVirtuelle;
    // Picture v takes the palette record of its group, v / kImagesParGroupe.
    const uint8_t* palette = palettes + (v / kImagesParGroupe) * kOctetsPaletteVirtuelle;
    StageSlots_RemplirImageVirtuelle(record, static_cast<uint32_t>(Adresse(record)), modele, v,
                                     static_cast<uint32_t>(Adresse(palette)), texture);
  }
  // Published only after every record is filled; on a failure it stays null.
  g_imagesVirtuelles = images;
  return true;
}

uint32_t Continuer(uintptr_t original, uint32_t image) {
  return original != 0 ? vesk::HostFunction<RechercheImage>(original)(image) : 0;
}

}  // namespace

// lstrcpynW cuts a longer folder to MAX_PATH characters and always ends it.
void StageSlots_DossierVignettes(const wchar_t* dossier) { lstrcpynW(g_dossier, dossier, kChemin); }

// The name is cut to 127 characters and matched case-insensitively, so stages naming the same file
// share one picture id. A new file is read from folder + name, as raw8 directly or else through
// the imaging component; g_nombre grows only on success, so a failed slot is taken by the next
// file.
bool StageSlots_ChargerVignette(uint32_t niveau, std::wstring_view fichier) {
  const std::wstring nom(fichier.substr(0, kCaracteresFichier - 1));
  int i = 0;
  while (i < g_nombre && lstrcmpiW(g_vignettes[i].fichier, nom.c_str()) != 0) ++i;
  if (i == g_nombre) {
    if (g_nombre == kVignettesMax) {
      Noter("vignettes_trop_nombreuses", static_cast<long>(niveau), kVignettesMax, 0);
      return false;
    }
    StageSlotsVignette& v = g_vignettes[i];
    v = StageSlotsVignette{};
    v.image = StageSlots_IdVignette(i);
    lstrcpynW(v.fichier, nom.c_str(), kCaracteresFichier);
    wchar_t chemin[kChemin];
    std::swprintf(chemin, kChemin, L"%ls%ls", g_dossier, v.fichier);
    const bool lu = StageSlots_EstRaw8(chemin) ? LireRaw8(chemin, v.pixels) : Convertir(chemin, v.pixels);
    if (!lu) {
      Noter("vignette_illisible", static_cast<long>(niveau), 0, 0);
      return false;
    }
    ++g_nombre;
    Noter("vignette", static_cast<long>(niveau), static_cast<long>(v.image), 0);
  }
  DonnerImage(niveau, i);
  return true;
}

// Each factor defaults to its current value, so a missing key leaves it unchanged.
void StageSlots_LireFacteurs() {
  g_facteurs.luminosite = Facteur(L"ThumbBrightness", g_facteurs.luminosite);
  g_facteurs.contraste = Facteur(L"ThumbContrast", g_facteurs.contraste);
  g_facteurs.saturation = Facteur(L"ThumbSaturation", g_facteurs.saturation);
}

int StageSlots_VignettesChargees() { return g_nombre; }

const wchar_t* StageSlots_Dossier() { return g_dossier; }

// Only the host's thumbnails are looked at; the first with a painted index texture wins.
void* StageSlots_TexturePeinte() {
  for (int i = 0; i < std::min(g_nombre, kVignettesHote); ++i)
    if (g_vignettes[i].index != nullptr) return g_vignettes[i].index;
  return nullptr;
}

// Nothing without thumbnails. The method table comes first, since painting and the virtual build
// need it; the virtual hooks are placed only with more thumbnails than host slots, and their
// failure stops StageSlots_ImagesVirtuelles for good.
void StageSlots_CrochetsImages() {
  if (g_nombre == 0) return;
  if (!TrouverTableTexture()) {
    Noter("vtable_texture_absente", 0, 0, 0);
    return;
  }
  Noter("vignettes_crochet", StageSlots_CrochetMenu(), 0, 0);
  if (g_nombre <= kVignettesHote) return;
  if (PoserRecherches()) {
    Noter("images_virtuelles_prevues", g_nombre - kVignettesHote, 0, 0);
  } else {
    Noter("images_virtuelles_crochets_echec", 0, 0, 0);
    g_virtuellesEchec = true;
  }
}

// The cleared paint state makes the next frame repaint every host thumbnail.
void StageSlots_NouvelleVisite() {
  StageSlots_OublierTexturesVues();
  for (StageSlotsVignette& v : g_vignettes) {
    v.peinte = 0;
    v.notee = 0;
    v.index = nullptr;
    v.palette = nullptr;
  }
}

void StageSlots_ImagesVirtuelles() {
  if (g_nombre <= kVignettesHote || g_virtuellesPretes != 0 || g_virtuellesEchec || g_tableTexture == 0) return;
  // Until the host's own first thumbnail resolves with recognised textures, this returns without
  // marking failure and is tried again next frame.
  const auto t = TexturesVignette(kImageVignette0, false);
  if (!t) return;
  // The host's pictures were there: this attempt is the only one.
  g_virtuellesEchec = true;
  ModeleVirtuel modele{};
  if (!LireModele(*t, modele)) {
    Noter("images_virtuelles_objets_inattendus", 0, 0, 0);
    return;
  }
  IDirect3DDevice9* device = nullptr;
  // The textures are made on the host's own device, taken from its index texture; GetDevice's
  // reference is released after the build.
  if (FAILED(Texture(t->index)->GetDevice(&device)) || device == nullptr) {
    Noter("images_virtuelles_sans_device", 0, 0, 0);
    return;
  }
  const bool construites = Construire(device, modele);
  device->Release();
  if (!construites) return;
  // Release order pairs with the handlers' acquire loads, so a handler seeing 1 also sees the
  // filled records and g_imagesVirtuelles.
  __atomic_store_n(&g_virtuellesPretes, 1u, __ATOMIC_RELEASE);
  g_virtuellesEchec = false;
  // Virtual ids reach the level table only now, so the host never looks up a virtual picture
  // before its record exists.
  for (uint32_t niveau = 0; niveau < kNiveauxTables; ++niveau)
    if (g_idsVirtuels[niveau] != 0) g_tablesNiveaux.images[niveau] = g_idsVirtuels[niveau];
  Noter("images_virtuelles_pretes", g_nombre - kVignettesHote, 0, 0);
}

void StageSlots_PeindreVignettes(uint32_t& images) {
  // The frame is counted even while the method table is unknown. Example: frame 600 both logs and
  // repaints, since 600 is a multiple of 60.
  const uint32_t f = ++images;
  if (g_tableTexture == 0) return;
  const bool noter = f == kImagesLog;
  const bool revoir = f % kImagesRevision == 0;
  for (int i = 0; i < std::min(g_nombre, kVignettesHote); ++i) {
    StageSlotsVignette& v = g_vignettes[i];
    if (revoir) v.peinte = 0;
    // A painted thumbnail is skipped while its textures cannot be resolved or are still the ones
    // painted; a changed texture triggers a repaint.
    if (v.peinte != 0) {
      const auto t = TexturesVignette(v.image, false);
      if (!t || (Texture(t->index) == v.index && Texture(t->palette) == v.palette)) continue;
      v.peinte = 0;
    }
    Peindre(v, noter);
  }
}

VESK_EXPORT uint32_t record_c(uint32_t image) {
  // StageSlots_IndexVirtuel picks out a virtual picture only once the records are ready; anything
  // else goes to the host's lookup.
  const auto v = StageSlots_IndexVirtuel(image, __atomic_load_n(&g_virtuellesPretes, __ATOMIC_ACQUIRE) != 0, g_nombre);
  if (!v) return Continuer(record_original, image);
  return static_cast<uint32_t>(Adresse(g_imagesVirtuelles + *v * kOctetsImageVirtuelle));
}

VESK_EXPORT uint32_t texinfo_c(uint32_t image) {
  const auto v = StageSlots_IndexVirtuel(image, __atomic_load_n(&g_virtuellesPretes, __ATOMIC_ACQUIRE) != 0, g_nombre);
  if (!v) return Continuer(texinfo_original, image);
  // Same record as record_c, offset to its texinfo part.
  return static_cast<uint32_t>(Adresse(g_imagesVirtuelles + *v * kOctetsImageVirtuelle)) + kOffsetTexinfoVirtuel;
}
