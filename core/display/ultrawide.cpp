/*
 * Reads the [Ultrawide] settings, then starts a high-priority worker that polls until every site
 * in kUltrawideTable holds its stock bytes and installs what the settings ask. The forced size
 * reaches the handlers' state before any hook is written. Each hook checks its site again, builds
 * a block in low memory that calls the handler and replays the site's bytes, then writes a jump
 * over the site.
 */
#include "core/display/ultrawide.h"

#include <windows.h>

#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "common/test_seams.h"

namespace {

constexpr char kModule[] = "Ultrawide";
constexpr char kSection[] = "Ultrawide";

// 60000 checks 1 ms apart.
constexpr int kEssais = 60000;
constexpr DWORD kPas = 1;

constexpr uint8_t kNop = 0x90;
constexpr uint8_t kJeCourt = 0x74;
constexpr uint8_t kJmpCourt = 0xEB;
// The resolution site's first two bytes (its ja) become nops.
constexpr size_t kNopsResolution = 2;
// The 90 90 and the resolution hook, counted as what they stand for.
constexpr long kEcrituresResolution = 3;

// Filled on the starting thread before the worker is created, then only read by the worker.
UltrawideReglages g_reglages = {};

bool SiteStock(const UltrawideCrochet& crochet) {
  uint8_t octets[kUltrawideLongueurMax];
  return vesk::GuardedRead(octets, vesk::HostAt(crochet.site), crochet.longueur) && Ultrawide_Stock(crochet, octets);
}

UltrawideTaille Bureau() {
  DEVMODEW mode = {};
  mode.dmSize = sizeof mode;
  // If the mode cannot be read the size is 0 x 0, which turns forcing off unless both Width and
  // Height were set.
  if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return {};
  return {static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight)};
}

// Up to 8 bytes go in with one locked exchange; the 10- and 12-byte sites with the host's
// other threads held, none of them inside the site.
bool EcrireSite(uintptr_t site, const uint8_t* attendus, const uint8_t* nouveaux, size_t n) {
  if (n <= vesk::kUntornWindow) return vesk::WriteCodeUntorn(site, attendus, nouveaux, n);
  const vesk::ByteChange changement{site, attendus, nouveaux, n};
  return vesk::ApplyChangesSuspended({&changement, 1}).applied;
}

// The block replays the site's bytes as read, the first `nops` of them as 90.
int Accrocher(const UltrawideCrochet& crochet, GestionnaireUltrawide gestionnaire, size_t nops) {
  const uintptr_t site = vesk::HostAt(crochet.site);
  uint8_t actuels[kUltrawideLongueurMax];
  // The bytes read here are the ones the block replays and the ones passed to the write as
  // expected, so both work from the same view of the site.
  if (!vesk::GuardedRead(actuels, site, crochet.longueur) || !Ultrawide_Stock(crochet, actuels)) return 0;
  uint8_t rejoues[kUltrawideLongueurMax];
  std::memcpy(rejoues, actuels, crochet.longueur);
  // For the resolution site the replayed ja becomes two nops, so the block always goes on to the
  // mov after it.
  std::memset(rejoues, kNop, nops);

  void* bloc = vesk::AllocateLow(kUltrawideTailleBloc, PAGE_READWRITE);
  if (bloc == nullptr) return 0;
  const auto at = reinterpret_cast<uintptr_t>(bloc);
  const std::vector<uint8_t> octets =
      Ultrawide_OctetsBloc(at, site, {rejoues, crochet.longueur}, crochet.decalageRel32,
                           reinterpret_cast<uintptr_t>(gestionnaire));
  if (!vesk::FinishLowCode(bloc, kUltrawideTailleBloc, octets)) return 0;
  uint8_t saut[vesk::kMaxDetourLength];
  // When the jump cannot be built or written, the block is freed and the site keeps its bytes.
  if (!vesk::BuildJumpPatch(site, at, crochet.longueur, saut) || !EcrireSite(site, actuels, saut, crochet.longueur)) {
    vesk::FreeLow(bloc);
    return 0;
  }
  return 1;
}

long Sauter() {
  const uintptr_t site = vesk::HostAt(kUltrawideSaut.site);
  // Only the opcode changes, from the short je to a short jmp with the same offset, so that branch
  // is always taken.
  return vesk::WriteCodeUntorn(site, &kJeCourt, &kJmpCourt, 1) ? 1 : 0;
}

DWORD WINAPI Ultrawide_Poser(LPVOID) {
  bool stock = Ultrawide_SitesStock();
  const int essais = vesk::ScaledChecks(kEssais);
  // One check runs before any wait, then up to kEssais more 1 ms apart, as scaled by ScaledChecks.
  for (int essai = 0; essai < essais && !stock; ++essai) {
    vesk::Attendre(kPas);
    stock = Ultrawide_SitesStock();
  }
  if (!stock) {
    Journal(kModule, "refus_version_game_exe", 0, 0, 0);
    return 0;
  }
  const UltrawideCompte compte = Ultrawide_Installer(g_reglages);
  Journal(kModule, "pret resolution/hud (nombre de crochets)", compte.resolution, compte.hud, 0);
  return 0;
}

}  // namespace

bool Ultrawide_SitesStock() {
  for (const UltrawideCrochet* crochet : kUltrawideTable)
    if (!SiteStock(*crochet)) return false;
  return true;
}

int Ultrawide_Crochet(const UltrawideCrochet& crochet, GestionnaireUltrawide gestionnaire) {
  return Accrocher(crochet, gestionnaire, 0);
}

UltrawideCompte Ultrawide_Installer(const UltrawideReglages& reglages) {
  UltrawideCompte compte = {};
  UltrawideTaille taille = {};
  // Example: Width 0 and Height 1440 on a 3440 x 1440 desktop give 3440 x 1440. A result below 1
  // in either dimension turns forcing off.
  bool forcer = reglages.resolutionForcee;
  if (forcer) {
    taille = Ultrawide_Taille(reglages.taille, Bureau());
    forcer = taille.largeur >= 1 && taille.hauteur >= 1;
  }
  // The handlers know what to force before any of them can run.
  Ultrawide_Regler(forcer, taille);
  if (forcer) {
    compte.resolution += Sauter();
    compte.resolution += Ultrawide_Crochet(kUltrawideCamera, &Ultrawide_Camera);
  }
  // The ja's 90 90 and the hook go in as one write: the host never runs one without the other.
  if (Accrocher(kUltrawideResolution, &Ultrawide_Resolution, kNopsResolution) != 0)
    compte.resolution += kEcrituresResolution;
  if (reglages.corrigerHud) {
    compte.hud += Ultrawide_Crochet(kUltrawideHud1, &Ultrawide_Hud1);
    compte.hud += Ultrawide_Crochet(kUltrawideHud2, &Ultrawide_Hud2);
    compte.hud += Ultrawide_Crochet(kUltrawideHud3, &Ultrawide_Hud3);
    compte.hud += Ultrawide_Crochet(kUltrawideHud4, &Ultrawide_Hud4);
  }
  return compte;
}

VESK_EXPORT void Ultrawide_Demarrer() {
  g_reglages = {Reglage(kSection, "CustomResolution", 1) != 0,
                {static_cast<int32_t>(Reglage(kSection, "Width", 0)), static_cast<int32_t>(Reglage(kSection, "Height", 0))},
                Reglage(kSection, "FixHUD", 1) != 0};
  // Created suspended so that its priority is raised before it runs. The handle is closed because
  // nothing waits on the worker.
  HANDLE fil = CreateThread(nullptr, 0, Ultrawide_Poser, nullptr, CREATE_SUSPENDED, nullptr);
  if (fil == nullptr) return;
  SetThreadPriority(fil, THREAD_PRIORITY_HIGHEST);
  ResumeThread(fil);
  CloseHandle(fil);
}
