#include "core/display/ultrawide_regles.h"

#include <climits>
#include <cstring>

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"

namespace {

constexpr uint8_t kComparer = 0xFF;

// 0x3F5621: ja +0x13; mov [ecx+0x18], edi.
constexpr uint8_t kResolutionStock[] = {0x77, 0x13, 0x89, 0x79, 0x18};
// 0x37B6B4: movss xmm0, [eax+0xC4].
constexpr uint8_t kCameraStock[] = {0xF3, 0x0F, 0x10, 0x80, 0xC4, 0x00, 0x00, 0x00};
// 0x834FFE: je +0x0E.
constexpr uint8_t kSautStock[] = {0x74, 0x0E};
// 0x259983: mov [ebp+8], edx; push esi; mov esi, [abs32] (the address not compared).
constexpr uint8_t kHud1Stock[] = {0x89, 0x55, 0x08, 0x56, 0x8B, 0x35, 0, 0, 0, 0};
// 0x2599C1: divsd xmm2, xmm0; movsd xmm0, [abs32] (the address not compared).
constexpr uint8_t kHud2Stock[] = {0xF2, 0x0F, 0x5E, 0xD0, 0xF2, 0x0F, 0x10, 0x05, 0, 0, 0, 0};
// 0x7D067B: cmp byte [ebx+0x7C], 0; jnz rel32 0x1A9.
constexpr uint8_t kHud3Stock[] = {0x80, 0x7B, 0x7C, 0x00, 0x0F, 0x85, 0xA9, 0x01, 0x00, 0x00};
// 0x746C10: mov dl, [ebp-8]; sub al, dl.
constexpr uint8_t kHud4Stock[] = {0x8A, 0x55, 0xF8, 0x2A, 0xC2};

constexpr uint8_t kTout[kUltrawideLongueurMax] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kSixPremiers[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
constexpr uint8_t kHuitPremiers[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

constexpr int8_t kHud3Rel32 = 6;

// Before the copied bytes: pushfd .. fxsave [esp], push ebp; after the call: add esp, 4
// .. popfd.
constexpr uint8_t kEntreeBloc[] = {0x9C, 0x60, 0x89, 0xE5, 0x81, 0xEC, 0x10, 0x02, 0x00,
                                   0x00, 0x83, 0xE4, 0xF0, 0x0F, 0xAE, 0x04, 0x24, 0x55};
constexpr uint8_t kSortieBloc[] = {0x83, 0xC4, 0x04, 0x0F, 0xAE, 0x0C, 0x24, 0x89, 0xEC, 0x61, 0x9D};
static_assert(sizeof kEntreeBloc + vesk::kRel32Size + sizeof kSortieBloc == kUltrawideDebutRejoues);
static_assert(kUltrawideDebutRejoues + kUltrawideLongueurMax + vesk::kRel32Size <= kUltrawideTailleBloc);

// The HUD's 1280 x 720 layout and its correction constants.
constexpr float kHudLargeur = 1280.0f;
constexpr float kHudHauteur = 720.0f;
constexpr float kMoitie = 0.5f;
constexpr float kHud1Bord = -1.0007813f;
constexpr float kHud1Echelle = 0.9986111f;

// The host fields the handlers set, from the register that holds their record.
constexpr uint32_t kLargeurHote = 0xC;   // ECX, the render size
constexpr uint32_t kHauteurHote = 0x10;
constexpr uint32_t kAspectCamera = 0xC4;  // EAX, the camera
constexpr uint32_t kHud1EchelleLarge = 0x8;  // EBX, the HUD's projection
constexpr uint32_t kHud1BordLarge = 0x38;
constexpr uint32_t kHud1EchelleEtroite = 0x1C;
constexpr uint32_t kHud1BordEtroit = 0x3C;
constexpr uint32_t kHud4GaucheLarge = 0x18;  // below EBP, the HUD's frame
constexpr uint32_t kHud4DroiteLarge = 0x10;
constexpr uint32_t kHud4HautEtroit = 0x14;
constexpr uint32_t kHud4BasEtroit = 0xC;

// Render size and aspect: written by the worker before any hook goes in, then by the
// resolution handler on the render thread.
struct EtatUltrawide {
  bool forcer = false;
  UltrawideTaille taille = {};
  float aspect = kAspectStandard;
  float ratio = 1.0f;
  int32_t vueLargeur = 0;
  int32_t vueHauteur = 0;
};
EtatUltrawide g_etat;

bool Large() { return g_etat.aspect > kAspectStandard; }

// float to int as cvttss2si does: toward zero, and INT_MIN for what does not fit.
int32_t Tronquer(float valeur) {
  constexpr float kSousMin = -2147483904.0f;  // the float below -2^31
  constexpr float kAuDela = 2147483648.0f;    // 2^31
  if (!(valeur > kSousMin && valeur < kAuDela)) return INT_MIN;
  return static_cast<int32_t>(valeur);
}

// The host's fields are reached through its registers: a bad one fails the write, not
// the render thread.
void Ecrire(uint32_t adresse, const void* valeur) { vesk::GuardedWrite(vesk::HostPointer(adresse), valeur, 4); }
void EcrireFloat(uint32_t adresse, float valeur) { Ecrire(adresse, &valeur); }

}  // namespace

const UltrawideCrochet kUltrawideResolution = {0x3F5621, sizeof kResolutionStock, kResolutionStock, kTout, kSansRel32};
const UltrawideCrochet kUltrawideCamera = {0x37B6B4, sizeof kCameraStock, kCameraStock, kTout, kSansRel32};
const UltrawideCrochet kUltrawideSaut = {0x834FFE, sizeof kSautStock, kSautStock, kTout, kSansRel32};
const UltrawideCrochet kUltrawideHud1 = {0x259983, sizeof kHud1Stock, kHud1Stock, kSixPremiers, kSansRel32};
const UltrawideCrochet kUltrawideHud2 = {0x2599C1, sizeof kHud2Stock, kHud2Stock, kHuitPremiers, kSansRel32};
const UltrawideCrochet kUltrawideHud3 = {0x7D067B, sizeof kHud3Stock, kHud3Stock, kTout, kHud3Rel32};
const UltrawideCrochet kUltrawideHud4 = {0x746C10, sizeof kHud4Stock, kHud4Stock, kTout, kSansRel32};
const UltrawideCrochet* const kUltrawideTable[kUltrawideLignes] = {
    &kUltrawideResolution, &kUltrawideCamera, &kUltrawideSaut, &kUltrawideHud3,
    &kUltrawideHud1,       &kUltrawideHud2,   &kUltrawideHud4};

bool Ultrawide_Stock(const UltrawideCrochet& crochet, const uint8_t* octets) {
  for (uint32_t i = 0; i < crochet.longueur; ++i)
    if (crochet.masque[i] == kComparer && octets[i] != crochet.attendus[i]) return false;
  return true;
}

std::vector<uint8_t> Ultrawide_OctetsBloc(uintptr_t at, uintptr_t site, std::span<const uint8_t> rejoues,
                                          int decalageRel32, uintptr_t gestionnaire) {
  const size_t n = rejoues.size();
  if (n < kUltrawideLongueurMin || n > kUltrawideLongueurMax) return {};
  uint8_t copie[kUltrawideLongueurMax];
  std::memcpy(copie, rejoues.data(), n);
  if (decalageRel32 != kSansRel32) {
    // The operand ends its instruction: the displacement counts from just after it.
    if (decalageRel32 < 0 || static_cast<size_t>(decalageRel32) + sizeof(int32_t) > n) return {};
    const size_t fin = static_cast<size_t>(decalageRel32) + sizeof(int32_t);
    int32_t ancien = 0;
    std::memcpy(&ancien, copie + decalageRel32, sizeof ancien);
    const int64_t cible = static_cast<int64_t>(site + fin) + ancien;
    const int64_t nouveau = cible - static_cast<int64_t>(at + kUltrawideDebutRejoues + fin);
    if (nouveau < INT32_MIN || nouveau > INT32_MAX) return {};
    const auto operande = static_cast<int32_t>(nouveau);
    std::memcpy(copie + decalageRel32, &operande, sizeof operande);
  }
  return vesk::StubBuilder(at)
      .Bytes(kEntreeBloc)
      .Rel32(vesk::kOpCall, gestionnaire)
      .Bytes(kSortieBloc)
      .Bytes(std::span<const uint8_t>(copie, n))
      .Rel32(vesk::kOpJump, site + n)
      .Take();
}

UltrawideTaille Ultrawide_Taille(UltrawideTaille reglee, UltrawideTaille bureau) {
  return {reglee.largeur < 1 ? bureau.largeur : reglee.largeur, reglee.hauteur < 1 ? bureau.hauteur : reglee.hauteur};
}

void Ultrawide_Regler(bool forcer, UltrawideTaille taille) { g_etat = {forcer, taille}; }
float Ultrawide_Aspect() { return g_etat.aspect; }
float Ultrawide_Ratio() { return g_etat.ratio; }

void VESK_CDECL Ultrawide_Resolution(UltrawideRegistres* r) {
  if (g_etat.forcer) {
    r->edx = static_cast<uint32_t>(g_etat.taille.largeur);
    r->edi = static_cast<uint32_t>(g_etat.taille.hauteur);
    Ecrire(r->ecx + kLargeurHote, &r->edx);
    Ecrire(r->ecx + kHauteurHote, &r->edi);
  }
  const auto largeur = static_cast<int32_t>(r->edx);
  const auto hauteur = static_cast<int32_t>(r->edi);
  if (largeur == g_etat.vueLargeur && hauteur == g_etat.vueHauteur) return;
  g_etat.vueLargeur = largeur;
  g_etat.vueHauteur = hauteur;
  if (largeur < 1 || hauteur < 1) return;
  g_etat.aspect = static_cast<float>(largeur) / static_cast<float>(hauteur);
  g_etat.ratio = g_etat.aspect / kAspectStandard;
}

void VESK_CDECL Ultrawide_Camera(UltrawideRegistres* r) {
  EcrireFloat(r->eax + kAspectCamera, g_etat.aspect);
}

void VESK_CDECL Ultrawide_Hud1(UltrawideRegistres* r) {
  if (Large()) {
    EcrireFloat(r->ebx + kHud1EchelleLarge, 2.0f / (g_etat.aspect * kHudHauteur));
    EcrireFloat(r->ebx + kHud1BordLarge, kHud1Bord / g_etat.ratio);
  } else {
    EcrireFloat(r->ebx + kHud1EchelleEtroite, -2.0f / (kHudLargeur / g_etat.aspect));
    EcrireFloat(r->ebx + kHud1BordEtroit, g_etat.ratio * kHud1Echelle);
  }
}

void VESK_CDECL Ultrawide_Hud2(UltrawideRegistres* r) {
  if (!Large()) return;
  const float largeur = kHudHauteur * g_etat.aspect;
  r->edx = static_cast<uint32_t>(Tronquer(largeur));
  r->ecx += static_cast<uint32_t>(Tronquer((largeur - kHudLargeur) * kMoitie));
}

void VESK_CDECL Ultrawide_Hud3(UltrawideRegistres* r) {
  if (!(g_etat.aspect < kAspectStandard)) return;
  const float hauteur = kHudLargeur / g_etat.aspect;
  r->esi = static_cast<uint32_t>(Tronquer(hauteur));
  r->ecx += static_cast<uint32_t>(Tronquer((hauteur - kHudHauteur) * kMoitie));
}

void VESK_CDECL Ultrawide_Hud4(UltrawideRegistres* r) {
  if (Large()) {
    EcrireFloat(r->ebp - kHud4GaucheLarge, -1.0f / g_etat.ratio);
    EcrireFloat(r->ebp - kHud4DroiteLarge, 1.0f / g_etat.ratio);
  } else {
    EcrireFloat(r->ebp - kHud4HautEtroit, g_etat.ratio);
    EcrireFloat(r->ebp - kHud4BasEtroit, -g_etat.ratio);
  }
}
