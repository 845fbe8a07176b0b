#include "core/lobby/name/lobby_name.h"

#include <atomic>
#include <cstring>

#include "common/memory/guarded.h"
#include "common/test_seams.h"
#include "core/display/boite_clavier.h"
#include "core/display/boite_texte.h"
#include "core/frame/frame.h"
#include "core/frame/garde_erreur.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/name/lobby_name_champ.h"
#include "core/lobby/name/lobby_name_regles.h"

namespace {

constexpr char kModule[] = "LobbyName";
constexpr char kVersion[] = "debut 1.0.1";

// GamePadWords: five records; the first word holds the buttons, Start is 0x100.
constexpr int kManettes = 5;
constexpr uint32_t kPasManette = 0x2C;
constexpr uint32_t kBoutonStart = 0x100;
// A Start press is looked at once it is 150 ms old.
constexpr uint32_t kReposStart = 150;

// GameRoomTextField: +4 the written flag, +0xC the text (20 units and the terminator).
constexpr uint32_t kChampDrapeau = 4;
constexpr uint32_t kChampTexte = 0xC;

// [LobbyName] Name: UTF-8 in at most 64 bytes with the terminator.
constexpr char kSection[] = "LobbyName";
constexpr char kCle[] = "Name";
constexpr int kOctetsNom = 64;
const char16_t kNomParDefaut[] = u"Fighting Online!";

// The field watch: every 100 ms; its counter reaches 0 about 60 s after the start.
constexpr DWORD kPas = 100;
constexpr int kToursAttente = 600;

uint32_t HorlogeSysteme() { return GetTickCount(); }

struct EtatNom {
  uintptr_t base = 0;
  uint32_t (*maintenant)() = &HorlogeSysteme;
  LigneBoite<NomSalon> saisie;
  std::atomic<long> ouverte{0};
  NomSalon initial;
  std::atomic<uint32_t> ouverteA{0};
  std::atomic<uint32_t> derniereEntree{0};
  bool startPrecedent = false;
  uint32_t pressionStart = 0;
};
EtatNom g;

void Noter(const char* evenement, long a = 0) { Journal(kModule, evenement, a, 0, 0); }

// The box's view of the module.
bool BoiteOuverte() { return g.ouverte.load() != 0; }
long BoiteCompteur() { return g.saisie.compteur.load(); }
void BoiteLigne(wchar_t* sortie, size_t taille) { g.saisie.Copier(sortie, taille); }

constexpr ModeleBoite kModele = {kModule, 955, 56, 405, 722, 34, L"Enter: OK    Esc: cancel", 24};
BoiteTexte g_boite(kModele, {&BoiteOuverte, &BoiteCompteur, &BoiteLigne},
                   reinterpret_cast<uintptr_t>(&LobbyName_Dessiner), reinterpret_cast<uintptr_t>(&LobbyName_CreateDevice),
                   &LobbyName_Clavier);

// The saved name, or the default one; a longer name is cut to 20 units.
NomSalon NomEnregistre() {
  char utf8[kOctetsNom] = {};
  GetPrivateProfileStringA(kSection, kCle, "", utf8, kOctetsNom, CheminIni());
  if (utf8[0] != '\0') {
    // Converted whole, then cut: a buffer of 21 units would refuse a longer name.
    wchar_t large[kOctetsNom] = {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, large, kOctetsNom);
    if (n > 1) return LobbyName_Nom(reinterpret_cast<const char16_t*>(large), static_cast<size_t>(n - 1));
  }
  return LobbyName_Nom(kNomParDefaut, sizeof kNomParDefaut / sizeof kNomParDefaut[0] - 1);
}

void Enregistrer(const NomSalon& nom) {
  wchar_t large[kNomSalonMax + 1] = {};
  for (size_t i = 0; i < nom.longueur; ++i) large[i] = static_cast<wchar_t>(nom.texte[i]);
  char utf8[kOctetsNom] = {};
  if (WideCharToMultiByte(CP_UTF8, 0, large, -1, utf8, kOctetsNom, nullptr, nullptr) > 0)
    WritePrivateProfileStringA(kSection, kCle, utf8, CheminIni());
}

// The host's room text field gets the text and its written flag, only while the host
// still shows that field: the page may have been left while the box was open, and the
// field's memory freed and reused.
void EcrireChamp(const NomSalon& texte) {
  const uintptr_t champ = LobbyName_ChampVivant(g.base);
  if (champ == 0) {
    Noter("champ_room (0=disparu, rien ecrit)", 0);
    return;
  }
  vesk::GuardedWrite(champ + kChampTexte, texte.texte, (texte.longueur + 1) * sizeof(char16_t));
  const uint8_t ecrit = 1;
  vesk::GuardedWrite(champ + kChampDrapeau, &ecrit, sizeof ecrit);
}

void Fermer(int raison) {
  if (g.ouverte.exchange(0) != 1) return;
  NomSalon texte;
  {
    VerrouSection verrou(g.saisie.verrou);
    texte = LobbyName_TexteFermeture(raison, g.saisie.ligne, g.initial);
  }
  EcrireChamp(texte);
  if (LobbyName_Sauver(raison, texte)) Enregistrer(texte);
  Noter("saisie_fermee (1=annulee,2=validee)", raison);
}

bool Effacer(NomSalon& nom, char16_t) { return LobbyName_Effacer(nom); }

void Taper(char16_t unite) { g.saisie.Editer(&LobbyName_Ajouter, unite); }

// A key in the open box; true when it is passed on to the game.
bool Touche(MSG& m, bool repetition) {
  switch (m.wParam) {
    case VK_ESCAPE:
      Fermer(kFermeAnnulee);
      return false;
    case VK_BACK:
      g.saisie.Editer(&Effacer, 0);
      return false;
    case VK_RETURN: {
      const uint32_t t = g.maintenant();
      g.derniereEntree.store(t | 1);
      if (!repetition && LobbyName_EntreeValide(g.ouverteA.load(), t)) Fermer(kFermeValidee);
      return false;
    }
    default:
      return Clavier_AutreTouche(m);
  }
}

// One message removed from the game window's queue; true when the game gets it.
bool Passer(MSG& m) {
  if (!BoiteOuverte()) return true;
  return Clavier_MessageBoiteOuverte(m, ClavierBoite{&Touche, &Taper});
}

bool StartTenu() {
  for (int i = 0; i < kManettes; ++i) {
    if (vesk::GuardedLoadU32(g.base + GamePadWords + i * kPasManette) & kBoutonStart) return true;
  }
  return false;
}

}  // namespace

uint32_t LobbyName_Maintenant() { return g.maintenant(); }

void LobbyName_Horloge(uint32_t (*maintenant)()) { g.maintenant = maintenant != nullptr ? maintenant : &HorlogeSysteme; }

bool LobbyName_Ouverte() { return BoiteOuverte(); }

void LobbyName_OuvrirBoite() {
  const NomSalon nom = NomEnregistre();
  {
    VerrouSection verrou(g.saisie.verrou);
    g.initial = nom;
    g.saisie.ligne = nom;
  }
  g.ouverteA.store(g.maintenant());
  g.saisie.compteur.fetch_add(1);
  g.ouverte.exchange(1);
  Noter("saisie_ouverte", 1);
}

LRESULT CALLBACK LobbyName_Clavier(int code, WPARAM retire, LPARAM message) {
  auto* m = reinterpret_cast<MSG*>(message);
  if (code == HC_ACTION && retire == PM_REMOVE && m != nullptr) {
    const GardeErreur garde;
    if (!Passer(*m)) m->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, retire, message);
}

void LobbyName_Tic() {
  const GardeErreur garde;
  const uint32_t t = g.maintenant();
  const bool bouton = StartTenu();
  if (bouton && !g.startPrecedent) g.pressionStart = t | 1;
  g.startPrecedent = bouton;
  if (g.pressionStart == 0 || t - g.pressionStart < kReposStart) return;
  const uint32_t pression = g.pressionStart;
  g.pressionStart = 0;
  if (LobbyName_StartAnnule(pression, g.derniereEntree.load(), BoiteOuverte(), g.ouverteA.load(), t))
    Fermer(kFermeAnnulee);
}

HRESULT STDMETHODCALLTYPE LobbyName_CreateDevice(IDirect3D9* direct3d, UINT adaptateur, D3DDEVTYPE type, HWND focus,
                                                 DWORD comportement, D3DPRESENT_PARAMETERS* parametres,
                                                 IDirect3DDevice9** device) {
  const GardeErreur garde;
  return g_boite.CreateDevice(direct3d, adaptateur, type, focus, comportement, parametres, device);
}

void LobbyName_SurDevice(void* device) { g_boite.SurDevice(device); }

#ifdef VESK_TEST_SEAMS
void LobbyName_LibererTexturePourTest() { g_boite.LibererTexturePourTest(); }
#endif

HRESULT STDMETHODCALLTYPE LobbyName_Dessiner(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                             HWND fenetre, const RGNDATA* region) {
  const GardeErreur garde;
  return g_boite.Dessiner(device, source, destination, fenetre, region);
}

DWORD WINAPI LobbyName_Poser(LPVOID) {
  if (g_boite.PoserCreateDevice(D3D9_Methodes())) D3D9_SurDevice(&LobbyName_SurDevice);
  Noter("liste (1=ok)", LobbyName_PoserListe(g.base));
  for (int attente = kToursAttente;;) {
    // Held at -1 once past 0, so that the wait line is written once.
    if (attente >= 0) --attente;
    LobbyName_Surveiller(g.base, attente);
    vesk::Attendre(kPas);
  }
}

VESK_EXPORT void LobbyName_Demarrer() {
  g.base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
  InitializeCriticalSection(&g.saisie.verrou);
  Noter(kVersion);
  AjouterTic(&LobbyName_Tic);
  HANDLE fil = CreateThread(nullptr, 0, LobbyName_Poser, nullptr, 0, nullptr);
  if (fil != nullptr) CloseHandle(fil);
}
