#include "core/display/intro_outro.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/graphics/device_slot_hooks.h"
#include "common/graphics/overlay_quad.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "common/test_seams.h"
#include "core/display/boite_texte.h"
#include "core/display/intro_outro_regles.h"
#include "core/display/intro_outro_stubs.h"
#include "core/display/toile_gdi.h"
#include "core/frame/garde_erreur.h"
#include "core/frame/lieux_hote.h"

uint32_t playwin_update = 0;
uint32_t after_update = 0;
uint32_t next_tramp = 0;

namespace {

constexpr char kModule[] = "IntroOutroSkip";
constexpr char kVersion[] = "debut 1.0";
constexpr char kAncien[] = "Tarn-IntroOutroSkip.asi";

// Host sites and records, as offsets from the image base.
constexpr uint32_t GameIntroCall = 0x3F6382;
constexpr uint32_t kRoutineIntro = 0x3F4690;
constexpr uint32_t GameIntroPhase = 0xCD6D80;
constexpr uint32_t GameIntroStep = 0xD3356C;
constexpr uint32_t GameIntroSkip = 0x108864B;
constexpr uint32_t GameSceneWord = 0xFCE348;
constexpr uint32_t GamePlayerSlotBytes = 0x10877C0;
constexpr uint32_t GameSlotBlock = 0x10878F8;
constexpr uint32_t GameWinPoseSlot = 0x9C0F74;
constexpr uint32_t kRoutinePose = 0x417840;
constexpr uint32_t GameNextStep = 0x414670;
constexpr uint32_t GameKoSlotA = 0x9C0878;
constexpr uint32_t kRoutineKoA = 0x40D690;
constexpr uint32_t GameKoSlotB = 0x9C07FC;
constexpr uint32_t kRoutineKoB = 0x40CF50;

// GameSceneWord: a value at least kPointeurMin is a pointer; the scene's acting fighter
// and that fighter's player index.
constexpr uint32_t kPointeurMin = 0x10001;
constexpr uint32_t kSceneCombattant = 0x1C;
constexpr uint32_t kCombattantJoueur = 4;
constexpr uint32_t kDernierJoueur = 3;
// The pad slot records.
constexpr uint32_t kPasManette = 0x2C;
constexpr uint32_t kBoutonsManette = 8;
// The match-end object's step list: its head, the head's first node, the node's step.
constexpr uint32_t kListeEtapes = 0x5C;
constexpr uint32_t kNoeudEtape = 8;
constexpr uint8_t kPasserIntro = 1;
// next_tramp's block.
constexpr size_t kTailleSuite = 32;

// Waits of the worker: 100 ms apart, 600 looks.
constexpr DWORD kPas = 100;
constexpr int kAttentes = 600;

constexpr size_t kSlotPresent = 17;
constexpr D3DDEVTYPE kMateriel = D3DDEVTYPE_HAL;

// The marks.
constexpr ModeleBoite kOverlay = {kModule, kOverlayLargeur, kOverlayHauteur, kOverlayX, kOverlayY, 0, L"", 0};
constexpr int kTailleMin = 16;
constexpr COLORREF kCouleurs[2] = {RGB(40, 150, 255), RGB(240, 40, 40)};
constexpr wchar_t kLibelles[2][3] = {L"P1", L"P2"};
constexpr wchar_t kPolice[] = L"Bahnschrift";
constexpr float kHauteurPolice = 20.0f;
constexpr int kPoidsPolice = 700;
constexpr float kLargeurLibelle = 60.0f;
constexpr float kEcartLibelle1 = 8.0f;
constexpr float kEcartLibelle2 = 4.0f;
constexpr float kDemiHauteurLibelle = 20.0f;
constexpr UINT kFormatLibelle = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP;
constexpr uint32_t kCouleurPixel = 0x00FFFFFF;
constexpr uint32_t kDecalageAlpha = 24;

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using CreateDeviceFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD,
                                                  D3DPRESENT_PARAMETERS*, IDirect3DDevice9**);

uint32_t HorlogeSysteme() { return GetTickCount(); }

// The drawing cache, kept between frames: the canvas and the font made for its size.
struct Dessin : ToileGdi {
  HFONT police = nullptr;
};

struct Etat {
  uintptr_t base = 0;
  uint32_t (*maintenant)() = &HorlogeSysteme;
  ReglagesIntroOutro reglages;
  long enLigneNote = 2;
  EtatIntro intro;
  EtatSortie sortie;
  std::atomic<long> menu{0};
  EtatMarque marques[2];
  uint32_t tousChoisis = 0;
  Dessin dessin;
  uint32_t introSuite = 0;
  uint32_t koBSuite = 0;
  std::atomic<uintptr_t> createDevice{0};
  std::atomic<bool> deviceVu{false};
};
Etat g;

vesk::DeviceSlotHooks g_present(kSlotPresent, reinterpret_cast<uintptr_t>(&IntroOutroSkip_Dessiner));

void Noter(const char* evenement, long a = 0, long b = 0, long c = 0) { Journal(kModule, evenement, a, b, c); }
uint32_t Maintenant() { return g.maintenant(); }
uintptr_t Hote(uint32_t offset) { return g.base + offset; }
uint32_t Lire(uintptr_t adresse) { return vesk::GuardedLoadU32(adresse); }

bool EnLigne() { return Lire(Hote(GameTrainingWordA)) != 0 || Lire(Hote(GameTrainingWordB)) != 0; }
uint32_t Boutons(int manette) { return Lire(Hote(GameSlotBlock + manette * kPasManette + kBoutonsManette)); }

std::optional<Combattant> LireCombattant() {
  const uint32_t scene = Lire(Hote(GameSceneWord));
  if (scene < kPointeurMin) return std::nullopt;
  const uint32_t combattant = Lire(vesk::HostPointer(scene) + kSceneCombattant);
  if (combattant < kPointeurMin) return std::nullopt;
  uint32_t joueur = 0;
  if (!vesk::GuardedReadU32(vesk::HostPointer(combattant) + kCombattantJoueur, &joueur) || joueur > kDernierJoueur)
    return std::nullopt;
  uint8_t slot = kSansManette;
  if (!vesk::GuardedRead(&slot, Hote(GamePlayerSlotBytes + joueur), sizeof slot)) return std::nullopt;
  return Combattant{joueur, slot};
}

// The match-end object's current step; nothing without a list or with an empty one.
std::optional<uintptr_t> LireEtape(uintptr_t objet) {
  uint32_t tete = 0;
  if (!vesk::GuardedReadU32(objet + kListeEtapes, &tete) || tete == 0) return std::nullopt;
  uint32_t premier = 0;
  if (!vesk::GuardedReadU32(vesk::HostPointer(tete), &premier) || premier == tete) return std::nullopt;
  uint32_t etape = 0;
  if (!vesk::GuardedReadU32(vesk::HostPointer(premier) + kNoeudEtape, &etape)) return std::nullopt;
  return vesk::HostPointer(etape);
}

void AvancerPose(uintptr_t objet) {
  using EtapeFn = bool(VESK_THISCALL*)(uintptr_t);  // answers in AL
  vesk::HostFunction<EtapeFn>(Hote(GameNextStep))(objet);
}

// Where each entry stands.
struct Entrees {
  uintptr_t intro = 0, pose = 0, koA = 0, koB = 0, etape = 0;
};

#if defined(__i386__)
// The five entries in one low block made executable once.
constexpr size_t kNombreEntrees = 5;

bool Placer(uint8_t* bloc, size_t rang, const std::vector<uint8_t>& octets) {
  if (octets.empty() || octets.size() > kTailleEntreeIntroOutro) return false;
  std::memcpy(bloc + rang * kTailleEntreeIntroOutro, octets.data(), octets.size());
  return true;
}

bool PreparerEntrees(Entrees* e) {
  static Entrees faites;
  if (faites.intro != 0) {
    *e = faites;
    return true;
  }
  constexpr size_t taille = kNombreEntrees * kTailleEntreeIntroOutro;
  auto* bloc = static_cast<uint8_t*>(vesk::AllocateLow(taille, PAGE_READWRITE));
  if (bloc == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const auto a = [](auto* x) { return reinterpret_cast<uintptr_t>(x); };
  const auto place = [at](size_t rang) { return at + rang * kTailleEntreeIntroOutro; };
  const bool places =
      Placer(bloc, 0, IntroOutroSkip_Intro(place(0), a(&IntroOutroSkip_NoteIntro), a(&g.introSuite))) &&
      Placer(bloc, 1, IntroOutroSkip_Pose(place(1), a(&playwin_note), a(&playwin_update))) &&
      Placer(bloc, 2, IntroOutroSkip_KoA(place(2), a(&after_note), a(&after_update))) &&
      Placer(bloc, 3, IntroOutroSkip_KoB(place(3), a(&after_note), a(&g.koBSuite))) &&
      Placer(bloc, 4, IntroOutroSkip_Etape(place(4), a(&next_note), a(&next_tramp)));
  if (!vesk::FinishLowCode(bloc, taille, places)) return false;
  faites = {place(0), place(1), place(2), place(3), place(4)};
  *e = faites;
  return true;
}
#else
// Test build: the entries reached with the native convention, the object as the one
// argument.
using RoutineHote = uintptr_t (*)(uintptr_t);
uintptr_t Continuer(uint32_t cellule, uintptr_t objet) {
  return vesk::HostFunction<RoutineHote>(vesk::HostPointer(cellule))(objet);
}
void IntroNatif() {
  IntroOutroSkip_NoteIntro();
  vesk::HostFunction<void (*)()>(vesk::HostPointer(g.introSuite))();
}
uintptr_t PoseNatif(uintptr_t objet) {
  playwin_note(objet);
  return Continuer(playwin_update, objet);
}
uintptr_t KoANatif(uintptr_t objet) {
  after_note();
  return Continuer(after_update, objet);
}
uintptr_t KoBNatif(uintptr_t objet) {
  after_note();
  return Continuer(g.koBSuite, objet);
}
uintptr_t EtapeNatif(uintptr_t objet) {
  if (next_note(objet, reinterpret_cast<uintptr_t>(__builtin_return_address(0))) != 0) return 1;
  return Continuer(next_tramp, objet);
}
bool PreparerEntrees(Entrees* e) {
  const auto a = [](auto* f) { return reinterpret_cast<uintptr_t>(f); };
  *e = {a(&IntroNatif), a(&PoseNatif), a(&KoANatif), a(&KoBNatif), a(&EtapeNatif)};
  return true;
}
#endif

bool Attendre(bool (*pret)()) {
  for (int attente = 0; attente < kAttentes; ++attente) {
    if (pret()) return true;
    vesk::Attendre(kPas);
  }
  return pret();
}

bool IntroStock() { return vesk::ReadCallTarget(Hote(GameIntroCall)) == Hote(kRoutineIntro); }

bool SlotTient(uint32_t slot, uint32_t stock) {
  uint32_t valeur = 0;
  return vesk::GuardedReadU32(Hote(slot), &valeur) && valeur == static_cast<uint32_t>(Hote(stock));
}
bool PoseStock() { return SlotTient(GameWinPoseSlot, kRoutinePose); }

// The slot from its stock value to the entry; the kept value is in place before the
// slot leads there.
bool Remplacer(uint32_t slot, uint32_t stock, uintptr_t entree, uint32_t* garde) {
  uint32_t vers = 0;
  if (!SlotTient(slot, stock) || !vesk::ToHostPointer(entree, &vers)) return false;
  __atomic_store_n(garde, static_cast<uint32_t>(Hote(stock)), __ATOMIC_SEQ_CST);
  bool echange = false;
  return vesk::CompareExchangeSlotU32(reinterpret_cast<uint32_t*>(Hote(slot)), static_cast<uint32_t>(Hote(stock)),
                                      vers, &echange) &&
         echange;
}

bool PoserIntro(const Entrees& e) {
  if (!Attendre(&IntroStock)) return false;
  g.introSuite = static_cast<uint32_t>(Hote(kRoutineIntro));
  bool echange = false;
  return vesk::ExchangeRel32Target(Hote(GameIntroCall), vesk::kOpCall, Hote(kRoutineIntro), e.intro, &echange) &&
         echange;
}

// The replay of GameNextStep's start is complete before the jump leads to the entry;
// the jump goes in by one untorn write over the stock bytes.
bool PoserEtape(const Entrees& e) {
  const uintptr_t site = Hote(GameNextStep);
  if (!vesk::BytesAt(site, kDebutEtapeSuivante, sizeof kDebutEtapeSuivante)) return false;
  void* bloc = vesk::AllocateLow(kTailleSuite, PAGE_EXECUTE_READWRITE);
  if (bloc == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const std::vector<uint8_t> suite = IntroOutroSkip_Suite(at, site + sizeof kDebutEtapeSuivante);
  uint32_t tramp = 0;
  uint8_t saut[sizeof kDebutEtapeSuivante] = {};
  if (suite.empty() || suite.size() > kTailleSuite || !vesk::ToHostPointer(at, &tramp) ||
      !vesk::BuildJumpPatch(site, e.etape, sizeof saut, saut)) {
    vesk::FreeLow(bloc);
    return false;
  }
  std::memcpy(bloc, suite.data(), suite.size());
  FlushInstructionCache(GetCurrentProcess(), bloc, kTailleSuite);
  __atomic_store_n(&next_tramp, tramp, __ATOMIC_SEQ_CST);
  if (vesk::WriteCodeUntorn(site, kDebutEtapeSuivante, saut, sizeof saut)) return true;
  __atomic_store_n(&next_tramp, 0u, __ATOMIC_SEQ_CST);
  vesk::FreeLow(bloc);
  return false;
}

bool PoserOutro(const Entrees& e) {
  if (!Attendre(&PoseStock) || !Remplacer(GameWinPoseSlot, kRoutinePose, e.pose, &playwin_update)) {
    Noter("outro_refus_version");
    return false;
  }
  if (!PoserEtape(e)) Noter("etape_suivante_inattendue");
  if (g.reglages.delaiKo < 0) return true;
  if (!Remplacer(GameKoSlotA, kRoutineKoA, e.koA, &after_update)) Noter("ko_refus_version", 0);
  if (!Remplacer(GameKoSlotB, kRoutineKoB, e.koB, &g.koBSuite)) Noter("ko_refus_version", 1);
  return true;
}

void PoserAffichage() {
  void* methodes = D3D9_Methodes();
  if (methodes == nullptr) {
    Noter("d3d9_indisponible");
    return;
  }
  vesk::ExchangeMethodSlot(static_cast<uintptr_t*>(methodes) + vesk::kDirect3DCreateDeviceSlot,
                           reinterpret_cast<uintptr_t>(&IntroOutroSkip_CreateDevice), &g.createDevice);
  D3D9_SurDevice(&IntroOutroSkip_SurDevice);
}

// The end menu's choice bytes, followed once a frame.
void SuivreChoix(uint32_t t) {
  uint8_t choix[4] = {};
  if (!vesk::GuardedRead(choix, Hote(GameMatchEndChoices), sizeof choix)) std::memset(choix, 0, sizeof choix);
  const bool menu = g.menu.load() != 0;
  for (int j = 0; j < 2; ++j) {
    if (IntroOutro_Choix(g.marques[j], menu, choix[2 * j], choix[2 * j + 1], t))
      Noter("choix", j + 1, choix[2 * j] + 1);
  }
  if (!menu || choix[1] == 0 || choix[3] == 0) {
    g.tousChoisis = 0;
  } else if (g.tousChoisis == 0) {
    g.tousChoisis = t;
  }
}

bool PreparerDib(int w, int h, float echelle) {
  Dessin& d = g.dessin;
  const PreparationDib preparation = ToileGdi_PreparerDib(d, w, h);
  if (preparation != PreparationDib::Refaite) return preparation == PreparationDib::Gardee;
  if (d.police != nullptr) DeleteObject(d.police);
  d.police = CreateFontW(-static_cast<int>(kHauteurPolice * echelle), 0, 0, 0, kPoidsPolice, TRUE, FALSE, FALSE,
                         DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, kPolice);
  return true;
}

void Libelle(HDC dc, int joueur, const Trace& trace, int item, float s) {
  const int y = IntroOutro_Ligne(item, s);
  const int demi = static_cast<int>(kDemiHauteurLibelle * s);
  const int largeur = static_cast<int>(kLargeurLibelle * s);
  RECT zone{0, y - demi, 0, y + demi};
  UINT format = kFormatLibelle;
  if (joueur == 1) {
    zone.right = trace.fin.x - static_cast<int>(kEcartLibelle1 * s);
    zone.left = zone.right - largeur;
    format |= DT_RIGHT;
  } else {
    zone.left = trace.fin.x + static_cast<int>(kEcartLibelle2 * s);
    zone.right = zone.left + largeur;
    format |= DT_LEFT;
  }
  DrawTextW(dc, kLibelles[joueur - 1], -1, &zone, format);
}

void PeindreMarque(HDC dc, int j, uint32_t t, float s) {
  const EtatMarque& marque = g.marques[j];
  const float progres = std::min(static_cast<float>(t - marque.depuis) / static_cast<float>(kDureeTrace), 1.0f);
  const std::optional<Trace> trace = IntroOutro_Trace(j + 1, marque.cle, s, progres);
  if (!trace) return;
  HPEN stylo = CreatePen(PS_SOLID, IntroOutro_Epaisseur(s), kCouleurs[j]);
  HGDIOBJ avant = SelectObject(dc, stylo);
  MoveToEx(dc, trace->points[0].x, trace->points[0].y, nullptr);
  for (int i = 1; i < trace->nombre; ++i) LineTo(dc, trace->points[i].x, trace->points[i].y);
  SelectObject(dc, avant);
  DeleteObject(stylo);
  if (progres < 1.0f) return;
  SetTextColor(dc, kCouleurs[j]);
  Libelle(dc, j + 1, *trace, marque.cle, s);
}

// Every pixel GDI left at 0 stays transparent; the others take the marks' opacity.
bool Copier(int w, int h, uint32_t opacite) {
  Dessin& d = g.dessin;
  D3DLOCKED_RECT verrou{};
  if (FAILED(d.texture->LockRect(0, &verrou, nullptr, 0))) return false;
  const uint32_t alpha = opacite << kDecalageAlpha;
  for (int y = 0; y < h; ++y) {
    const uint32_t* source = d.pixels + static_cast<size_t>(y) * w;
    auto* rangee = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(verrou.pBits) + static_cast<size_t>(y) * verrou.Pitch);
    for (int x = 0; x < w; ++x) {
      const uint32_t couleur = source[x] & kCouleurPixel;
      rangee[x] = couleur == 0 ? 0 : (alpha | couleur);
    }
  }
  d.texture->UnlockRect(0);
  return true;
}

bool Rendre(IDirect3DDevice9* device, int w, int h, float s, uint32_t t) {
  if (!PreparerDib(w, h, s) || !ToileGdi_PreparerTexture(g.dessin, device, w, h)) return false;
  Dessin& d = g.dessin;
  std::memset(d.pixels, 0, static_cast<size_t>(w) * h * sizeof(uint32_t));
  SetBkMode(d.dc, TRANSPARENT);
  SelectObject(d.dc, d.police);
  for (int j = 0; j < 2; ++j) PeindreMarque(d.dc, j, t, s);
  GdiFlush();
  return Copier(w, h, IntroOutro_Opacite(t, g.tousChoisis));
}

void Marquer(IDirect3DDevice9* device, uint32_t t) {
  IDirect3DSurface9* fond = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &fond)) || fond == nullptr) return;
  D3DSURFACE_DESC description{};
  fond->GetDesc(&description);
  const std::optional<PlaceBoite> place = Boite_Place(kOverlay, description.Width, description.Height);
  if (place && place->w >= kTailleMin && place->h >= kTailleMin &&
      Rendre(device, place->w, place->h, Boite_Cadre(description.Width, description.Height).echelle, t)) {
    const vesk::QuadArea zone{place->x0, place->y0, place->x0 + static_cast<float>(place->w),
                              place->y0 + static_cast<float>(place->h)};
    vesk::DrawStateBlockQuad(device, fond, description.Width, description.Height, g.dessin.texture, zone,
                             vesk::QuadAlpha{});
  }
  fond->Release();
}

bool AncienCharge() { return GetModuleHandleA(kAncien) != nullptr; }

}  // namespace

void IntroOutroSkip_Regler(const ReglagesIntroOutro& reglages) { g.reglages = reglages; }

void IntroOutroSkip_Horloge(uint32_t (*maintenant)()) {
  g.maintenant = maintenant != nullptr ? maintenant : &HorlogeSysteme;
}

void IntroOutroSkip_NoteIntro() {
  const GardeErreur garde;
  const bool enLigne = EnLigne();
  if (static_cast<long>(enLigne) != g.enLigneNote) {
    g.enLigneNote = enLigne;
    Noter("en_ligne", enLigne ? 1 : 0);
  }
  if (!g.reglages.intro) return;
  if (!IntroOutro_IntroOuverte(g.intro, Lire(Hote(GameIntroPhase)), Lire(Hote(GameIntroStep)))) return;
  const std::optional<Combattant> combattant = LireCombattant();
  uint32_t boutons[kManettes];
  for (int i = 0; i < kManettes; ++i) boutons[i] = Boutons(i);
  const std::optional<int> manette = IntroOutro_ManetteIntro(combattant, enLigne, boutons);
  if (!manette) return;
  vesk::GuardedWrite(Hote(GameIntroSkip), &kPasserIntro, sizeof kPasserIntro);
  g.intro.passe = g.intro.compte;
  Noter("intro_passee", g.intro.compte + 1, combattant ? static_cast<long>(combattant->joueur) + 1 : 0, *manette);
}

VESK_EXPORT void after_note() {
  const GardeErreur garde;
  const std::optional<AppuiGarde> appui =
      IntroOutro_Ko(g.sortie, Maintenant(), g.reglages.delaiKo, Boutons(0), Boutons(1));
  if (appui) Noter("ko_appui_garde", appui->joueur, appui->boutonB ? 1 : 0);
}

VESK_EXPORT void playwin_note(uintptr_t objet) {
  const GardeErreur garde;
  const PoseDecision decision = IntroOutro_Pose(g.sortie, objet, Maintenant(), Boutons(0), Boutons(1));
  if (decision.appuiApplique) Noter("ko_appui_applique");
  if (decision.joueur == 0) return;
  Noter("pose_passee", decision.joueur, decision.boutonB ? 1 : 0, EnLigne() ? 1 : 0);
  AvancerPose(objet);
}

VESK_EXPORT int next_note(uintptr_t objet, uintptr_t retour) {
  const GardeErreur garde;
  switch (IntroOutro_Etape(g.sortie, g.base, {objet, retour, LireEtape(objet)})) {
    case Etape::kAvaler:
      Noter("etape_suivante_ignoree");
      return 1;
    case Etape::kPoseVictoire:
      Noter("pose_victoire");
      return 0;
    case Etape::kMenuAffiche:
      g.menu.exchange(1);
      Noter("menu_fin_affiche");
      return 0;
    case Etape::kMenuFerme:
      if (g.menu.exchange(0) == 1) Noter("menu_fin_ferme");
      return 0;
    case Etape::kAutre:
      return 0;
  }
  return 0;
}

HRESULT STDMETHODCALLTYPE IntroOutroSkip_CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type,
                                                      HWND focus, DWORD comportement,
                                                      D3DPRESENT_PARAMETERS* parametres, IDirect3DDevice9** device) {
  const GardeErreur garde;
  const auto suite = reinterpret_cast<CreateDeviceFn>(g.createDevice.load());
  if (suite == nullptr) return D3DERR_INVALIDCALL;
  const HRESULT resultat = suite(direct3d, adaptateur, type, focus, comportement, parametres, device);
  if (SUCCEEDED(resultat) && type == kMateriel && device != nullptr && *device != nullptr)
    IntroOutroSkip_SurDevice(*device);
  return resultat;
}

// Only the first device ever seen: its class's Present leads to the marks.
void IntroOutroSkip_SurDevice(void* device) {
  if (device == nullptr || g.deviceVu.exchange(true)) return;
  if (g_present.Hook(device) == vesk::DeviceSlotHooks::Outcome::Placed) Noter("affichage_accroche", 1);
}

#ifdef VESK_TEST_SEAMS
void IntroOutroSkip_LibererTexturePourTest() { ToileGdi_LibererTexture(g.dessin); }
#endif

HRESULT STDMETHODCALLTYPE IntroOutroSkip_Dessiner(IDirect3DDevice9* device, const RECT* source,
                                                  const RECT* destination, HWND fenetre, const RGNDATA* region) {
  const GardeErreur garde;
  const auto suite = reinterpret_cast<PresentFn>(g_present.Previous(device));
  if (suite == nullptr) return D3DERR_INVALIDCALL;
  if (!g.reglages.marques) return suite(device, source, destination, fenetre, region);
  const uint32_t t = Maintenant();
  SuivreChoix(t);
  if (g.marques[0].cle >= 0 || g.marques[1].cle >= 0) Marquer(device, t);
  return suite(device, source, destination, fenetre, region);
}

DWORD WINAPI IntroOutroSkip_Poser(LPVOID) {
  const ReglagesIntroOutro& r = g.reglages;
  if (r.outro && r.marques) PoserAffichage();
  Entrees e;
  const bool entrees = PreparerEntrees(&e);
  bool intro = false;
  if (r.intro) {
    intro = entrees && PoserIntro(e);
    if (!intro) Noter("intro_refus_version");
  }
  bool outro = false;
  if (r.outro) {
    if (entrees) {
      outro = PoserOutro(e);
    } else {
      Noter("outro_refus_version");
    }
  }
  Noter("pret intro/outro/marques", intro ? 1 : 0, outro ? 1 : 0, r.marques && outro ? 1 : 0);
  return 0;
}

VESK_EXPORT void IntroOutroSkip_Demarrer() {
  if (AncienCharge()) {
    Noter("module_separe_present");
    return;
  }
  g.base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  ReglagesIntroOutro r;
  r.intro = Reglage(kModule, "Intro", 1) != 0;
  r.outro = Reglage(kModule, "Outro", 1) != 0;
  r.marques = Reglage(kModule, "Marks", 1) != 0;
  r.delaiKo = static_cast<int32_t>(Reglage(kModule, "KODelay", 1500));
  IntroOutroSkip_Regler(r);
  Noter(kVersion);
  HANDLE fil = CreateThread(nullptr, 0, IntroOutroSkip_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
