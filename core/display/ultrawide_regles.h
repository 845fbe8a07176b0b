// Ultrawide's rules, apart from the installation: the host sites it hooks, the block each
// hook jumps to, and the handlers the blocks call on the host's render thread with the
// registers pushad saved. The handlers share the render size and aspect floats without
// locks: each is one 32-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/host/host_call.h"

// What pushad leaves at ESP, lowest address first; a handler may change any of them but
// ESP, which popad skips.
struct UltrawideRegistres {
  uint32_t edi;
  uint32_t esi;
  uint32_t ebp;
  uint32_t esp;
  uint32_t ebx;
  uint32_t edx;
  uint32_t ecx;
  uint32_t eax;
};
static_assert(sizeof(UltrawideRegistres) == 32);
static_assert(offsetof(UltrawideRegistres, edi) == 0);
static_assert(offsetof(UltrawideRegistres, ebx) == 16);
static_assert(offsetof(UltrawideRegistres, eax) == 28);

using GestionnaireUltrawide = void(VESK_CDECL*)(UltrawideRegistres* registres);

// One host site: where, how many bytes, what they must hold (where the mask byte is FF)
// and the offset of a rel32 operand among them that the block must move (-1: none).
struct UltrawideCrochet {
  uint32_t site;
  uint32_t longueur;
  const uint8_t* attendus;
  const uint8_t* masque;
  int8_t decalageRel32;
};

inline constexpr uint32_t kUltrawideLongueurMin = 5;
inline constexpr uint32_t kUltrawideLongueurMax = 12;
inline constexpr int8_t kSansRel32 = -1;

// The seven sites, in the order the wait checks them.
extern const UltrawideCrochet kUltrawideResolution;  // 0x3F5621, its 77 13 become 90 90
extern const UltrawideCrochet kUltrawideCamera;      // 0x37B6B4
extern const UltrawideCrochet kUltrawideSaut;        // 0x834FFE, 74 becomes EB (no hook)
extern const UltrawideCrochet kUltrawideHud1;        // 0x259983
extern const UltrawideCrochet kUltrawideHud2;        // 0x2599C1
extern const UltrawideCrochet kUltrawideHud3;        // 0x7D067B, rel32 at 6
extern const UltrawideCrochet kUltrawideHud4;        // 0x746C10
inline constexpr size_t kUltrawideLignes = 7;
extern const UltrawideCrochet* const kUltrawideTable[kUltrawideLignes];

// The 16:9 aspect the host's HUD is laid out for, as a 32-bit float.
inline constexpr float kAspectStandard = 1.7777778f;

// Whether the bytes read at a site hold its stock bytes where they are compared.
bool Ultrawide_Stock(const UltrawideCrochet& crochet, const uint8_t* octets);

// Where the block's copy of the site's bytes starts, and the block's room.
inline constexpr size_t kUltrawideDebutRejoues = 34;
inline constexpr size_t kUltrawideTailleBloc = 128;

// The block a site's E9 leads to, for the address `at` it stands at:
//   9C                    pushfd
//   60                    pushad
//   89 E5                 mov ebp, esp              the saved registers
//   81 EC 10 02 00 00     sub esp, 0x210
//   83 E4 F0              and esp, -16
//   0F AE 04 24           fxsave [esp]              x87, MMX and SSE state, 16-byte aligned
//   55                    push ebp                  the handler's one cdecl argument
//   E8 rel32              call gestionnaire
//   83 C4 04              add esp, 4
//   0F AE 0C 24           fxrstor [esp]
//   89 EC                 mov esp, ebp
//   61                    popad                     the registers as the handler left them
//   9D                    popfd
//   the site's bytes      `rejoues`, a rel32 at `decalageRel32` moved to keep its target
//   E9 rel32              jmp site + length
// Empty when a length or offset is out of range or a target out of rel32 reach.
std::vector<uint8_t> Ultrawide_OctetsBloc(uintptr_t at, uintptr_t site, std::span<const uint8_t> rejoues,
                                          int decalageRel32, uintptr_t gestionnaire);

// The size to force: a width or height below 1 is the desktop's.
struct UltrawideTaille {
  int32_t largeur;
  int32_t hauteur;
};
UltrawideTaille Ultrawide_Taille(UltrawideTaille reglee, UltrawideTaille bureau);

// Sets what the handlers force (with `forcer`, the render size) and starts the aspect at
// 16:9 with no size seen yet.
void Ultrawide_Regler(bool forcer, UltrawideTaille taille);
float Ultrawide_Aspect();
float Ultrawide_Ratio();

// The handlers, one per hooked site.
void VESK_CDECL Ultrawide_Resolution(UltrawideRegistres* r);
void VESK_CDECL Ultrawide_Camera(UltrawideRegistres* r);
void VESK_CDECL Ultrawide_Hud1(UltrawideRegistres* r);
void VESK_CDECL Ultrawide_Hud2(UltrawideRegistres* r);
void VESK_CDECL Ultrawide_Hud3(UltrawideRegistres* r);
void VESK_CDECL Ultrawide_Hud4(UltrawideRegistres* r);
