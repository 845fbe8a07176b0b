// The one-line text box drawn over the game, shared by the modules that let the player
// type (the lobby chat, the room name): one BoiteTexte per module, built over the
// module's constants, with its own Present table and drawing cache. The module owns
// the line, the open flag and the change counter and lends them through a source; the
// box hooks IDirect3D9::CreateDevice and IDirect3DDevice9::Present, paints the line
// with GDI into a texture rendered again only when the text or the size moved, and
// installs the module's window-message hook on the game window's thread.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/graphics/device_slot_hooks.h"
#include "core/display/toile_gdi.h"

// A module's box: its log tag and its place in the 1920 x 1080 reference frame.
struct ModeleBoite {
  const char* module;
  int largeur;  // BW x BH
  int hauteur;
  int x;  // BX, BY
  int y;
  int partIndice;  // percent of the width kept for the hint, on the right
  const wchar_t* indice;
  size_t tamponLigne;  // units of the drawn text: the line and its caret
};

// What the module lends its box, read on the render thread.
struct SourceBoite {
  bool (*ouverte)();
  long (*compteur)();
  // Copies the line (terminated, at most `taille` units with the terminator) under the
  // module's lock.
  void (*ligne)(wchar_t* sortie, size_t taille);
};

// The 16:9 area centred in a W x H back buffer and its scale to the reference frame.
struct CadreBoite {
  float x;
  float y;
  float echelle;
};
CadreBoite Boite_Cadre(UINT largeur, UINT hauteur);

// The box in the back buffer: its size in pixels and the quad's top-left corner
// (pixel-aligned minus 0.5). Nothing when the box would be smaller than 16 x 8.
struct PlaceBoite {
  int w;
  int h;
  float x0;
  float y0;
};
std::optional<PlaceBoite> Boite_Place(const ModeleBoite& modele, UINT largeur, UINT hauteur);

// The first unit of `texte` (n units) still shown in `disponible` pixels: units go from
// the front while the rest is measured wider; n when even the last one is too wide.
using MesureTexte = bool (*)(void* contexte, const wchar_t* texte, int n, int* largeur);
size_t Boite_DebutVisible(const wchar_t* texte, size_t n, int disponible, MesureTexte mesure, void* contexte);

// The module's lock held for the scope of a block.
class VerrouSection {
 public:
  explicit VerrouSection(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~VerrouSection() { LeaveCriticalSection(&section_); }
  VerrouSection(const VerrouSection&) = delete;
  VerrouSection& operator=(const VerrouSection&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

// The line a module lends its box (Ligne: `char16_t texte[]`, `size_t longueur`), the
// module's lock that guards it and the counter the box paints again on.
template <typename Ligne>
struct LigneBoite {
  CRITICAL_SECTION verrou{};
  Ligne ligne;
  std::atomic<long> compteur{0};

  // SourceBoite::ligne.
  void Copier(wchar_t* sortie, size_t taille) {
    VerrouSection garde(verrou);
    const size_t n = ligne.longueur < taille ? ligne.longueur : taille - 1;
    for (size_t i = 0; i < n; ++i) sortie[i] = static_cast<wchar_t>(ligne.texte[i]);
    sortie[n] = L'\0';
  }

  // One edit of the line under the lock; the box paints it again.
  void Editer(bool (*edition)(Ligne&, char16_t), char16_t unite) {
    {
      VerrouSection garde(verrou);
      edition(ligne, unite);
    }
    compteur.fetch_add(1);
  }
};

class BoiteTexte {
 public:
  // present and createDevice: the module's own replacement functions, which forward
  // to Dessiner and CreateDevice; clavier: its WH_GETMESSAGE procedure.
  BoiteTexte(const ModeleBoite& modele, const SourceBoite& source, uintptr_t present, uintptr_t createDevice,
             HOOKPROC clavier);

  // Puts the module's CreateDevice into slot 16 of IDirect3D9's method table (null:
  // logs "affichage" 0); false when nothing was placed.
  bool PoserCreateDevice(void* methodes);
  // For the host's device already made: its Present and the message hook.
  void SurDevice(void* device);
  HRESULT CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type, HWND focus, DWORD comportement,
                       D3DPRESENT_PARAMETERS* parametres, IDirect3DDevice9** device);
  HRESULT Dessiner(IDirect3DDevice9* device, const RECT* source, const RECT* destination, HWND fenetre,
                   const RGNDATA* region);
#ifdef VESK_TEST_SEAMS
  // Lets go of the box's texture, so that a test can release its device.
  void LibererTexturePourTest() { ToileGdi_LibererTexture(cache_.toile); }
#endif

 private:
  struct Cache {
    ToileGdi toile;
    HFONT texte = nullptr;
    HFONT indice = nullptr;
    long rendu = -1;
  };

  void AccrocherPresent(void* device);
  void PoserClavier(HWND fenetre);
  bool Rendre(IDirect3DDevice9* device, int w, int h);
  bool PreparerDib(int w, int h);
  void Peindre(int w, int h);
  void Noter(const char* evenement, long a) const;

  const ModeleBoite& modele_;
  SourceBoite source_;
  uintptr_t createDevice_;
  HOOKPROC clavier_;
  vesk::DeviceSlotHooks present_;
  std::atomic<uintptr_t> createDeviceGarde_{0};
  std::atomic<bool> clavierPose_{false};
  Cache cache_;
};
