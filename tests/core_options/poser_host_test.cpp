// The worker's hooks on the fake host: every site on its stock bytes hooked with the
// bytes around it unchanged, a site that is not what it should be stopping or leaving
// out what it must, and another plug-in's jump or call kept running behind ours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "core/options/mod_options_menu_hooks.h"
#include "core/options/mod_options_poser.h"
#include "tests/core_options/poser_fixture.h"

namespace vesk::test {
namespace {

// The handle from the first call is kept in a function-local static, so the peer plug-in is loaded
// once per test executable and every later call gets that same handle.
HMODULE Peer() {
  static HMODULE peer = LoadPlugin(WindowsPath(FIXES_PEER));
  return peer;
}
// Address of the peer's exported PeerEntry; the last test plants a jump and a call to it ahead of
// the worker, as another plug-in would.
uintptr_t PeerEntry() { return reinterpret_cast<uintptr_t>(GetProcAddress(Peer(), "PeerEntry")); }
// Calls the peer's exported PeerEntryCount; the last test reads it before and after each call to
// tell whether that call went on into the peer.
int PeerEntries() { return reinterpret_cast<int (*)()>(GetProcAddress(Peer(), "PeerEntryCount"))(); }
constexpr uint32_t kPeerAnswer = 0x5EE;


// On a fully stock host the worker sets every bit of All() (1 to 10, 12 and 13), stops nowhere and
// hooks all kAppelsTexte text calls.
TEST_F(Poser, EveryStockSiteIsHookedWithTheBytesAroundItUnchanged) {
  const PoseModOptions pose = ModOptions_Installer(HostBase());
  EXPECT_EQ(pose.poses, All());
  EXPECT_EQ(pose.arret, 0);
  EXPECT_EQ(pose.textes, kAppelsTexte);

  // Same order as kEntrees, so cellules[i] is the continuation cell of site i; index 2 is the
  // label site 0x6E8CD0, whose jump is called at the end.
  uintptr_t *const cellules[] = {&mo_record_suite, &mo_texinfo_suite, &mo_label_suite,
                                 &mo_help_suite,   &mo_known_suite,   &mo_pads_suite};
  for (size_t i = 0; i < kEntrees.size(); ++i) {
    const Entree &e = kEntrees[i];
    // Ten bytes: the guard before, the 8-byte window, then the guard after.
    const std::vector<uint8_t> now = Around(e.site, 8);
    EXPECT_EQ(now[0], kAutour);
    EXPECT_EQ(now[1], kOpJump) << std::hex << e.site;
    // The jump takes window bytes 0 to 4 only; bytes 5 to 7 keep their stock values even where
    // they belong to a displaced instruction.
    EXPECT_EQ(std::vector<uint8_t>(now.begin() + 6, now.end()),
              (std::vector<uint8_t>{e.stock[5], e.stock[6], e.stock[7], kAutour}))
        << "the window's last three bytes and the byte after it";
    // The continuation runs the displaced instructions and jumps back behind them.
    const uintptr_t bloc = *cellules[i];
    ASSERT_NE(bloc, 0u);
    // The continuation starts with the first kDeplaces[i] stock bytes, then jumps to site +
    // kDeplaces[i]; for the picture lookups that is site + 7, past the two stock bytes the 5-byte
    // jump left in place.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(bloc), e.stock.data(), kDeplaces[i]), 0);
    EXPECT_EQ(ReadJumpTarget(bloc + kDeplaces[i]), HostAt(e.site) + kDeplaces[i]);
  }
  // Each text site stays a 5-byte call between its guards, aimed away from the lookup, whose
  // address is kept in mo_text_suite[i] to go on into.
  for (int i = 0; i < kAppelsTexte; ++i) {
    const std::vector<uint8_t> now = Around(kTextes[i], 5);
    EXPECT_EQ(now.front(), kAutour);
    EXPECT_EQ(now[1], kOpCall);
    EXPECT_EQ(now.back(), kAutour);
    EXPECT_NE(ReadCallTarget(HostAt(kTextes[i])), HostAt(kTextLookup));
    EXPECT_EQ(mo_text_suite[i], HostAt(kTextLookup));
  }
  // Same order as kAppels: each suite cell must hold the target its site called before.
  uintptr_t *const suites[] = {&mo_decide_suite, &mo_errsnd_suite, &mo_frame_suite, &mo_build_suite};
  for (size_t i = 0; i < kAppels.size(); ++i) {
    const std::vector<uint8_t> now = Around(kAppels[i].site, 5);
    EXPECT_EQ(now.front(), kAutour);
    EXPECT_EQ(now[1], kOpCall);
    EXPECT_EQ(now.back(), kAutour);
    EXPECT_NE(ReadCallTarget(HostAt(kAppels[i].site)), HostAt(kAppels[i].cible));
    EXPECT_EQ(*suites[i], HostAt(kAppels[i].cible));
  }
  // The animator slot now points elsewhere, and its stock routine is kept in mo_anim_suite.
  EXPECT_NE(ReadHostU32(kSlot5), HostAddress(kSlot5Stock));
  EXPECT_EQ(mo_anim_suite, HostAt(kSlot5Stock));
  // 96 is the id the rewritten menu tables give the entry line.
  EXPECT_EQ(mo_frame_key, 96);
  EXPECT_TRUE(Logged("Pret : \"EXTRA OPTIONS\" en 10e ligne du menu principal, 1 option(s), hors ligne."))
      << Log();

  // The label's jump leads to its handler: a line of the module gets its picture.
  g_moEtiquettesPretes = 1;
  // The jump at the label site is called as the handler itself; 97 is the first sub-list line id
  // in the menu tables, and its answer is one above the entry line's 0x2607F0 in the peer test.
  const auto label = reinterpret_cast<uint32_t (*)(uint32_t)>(ReadJumpTarget(HostAt(0x6E8CD0)));
  EXPECT_EQ(label(97), 0x2607F1u);
  // Each text call leads to the handler: the option line's help while it is off.
  const auto texte =
      reinterpret_cast<uintptr_t (*)(uintptr_t, uint32_t, uintptr_t)>(ReadCallTarget(HostAt(kTextes[27])));
  // 0xC0FF1 pairs with lignes[1] here, as 0xC0FF0 pairs with lignes[0] in the peer test.
  EXPECT_EQ(texte(0, 0xC0FF1, 0), reinterpret_cast<uintptr_t>(g_modOptions.lignes[1].aideOff));
}

// Byte 5 of the label window no longer matches, so the worker stops with arret 3 after the two
// picture lookups (bits 1 and 2) and leaves every later site, call, pad start and slot on its
// stock bytes; the log names the site as 0x6E8CD0 + 0x400000.
TEST_F(Poser, AChangedByteAtTheLabelStopsTheWorkerBeforeTheHelp) {
  WriteHost(0x6E8CD5, {0x0C});
  const std::vector<uint8_t> label = Around(0x6E8CD0, 8);
  const PoseModOptions pose = ModOptions_Installer(HostBase());
  EXPECT_EQ(pose.arret, 3);
  EXPECT_EQ(pose.poses, (1u << 1) | (1u << 2)) << "the picture lookups stay hooked";
  EXPECT_EQ(Around(0x6E8CD0, 8), label);
  EXPECT_EQ(Around(0x6E8A00, 8), (std::vector<uint8_t>{kAutour, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x53, 0x56, kAutour}));
  EXPECT_EQ(ReadCallTarget(HostAt(kTextes[0])), HostAt(kTextLookup));
  for (const Appel &a : kAppels) EXPECT_EQ(ReadCallTarget(HostAt(a.site)), HostAt(a.cible));
  EXPECT_EQ(ReadHost(0x43B7F0, 8), kManettes);
  EXPECT_EQ(ReadHostU32(kSlot5), HostAddress(kSlot5Stock));
  EXPECT_TRUE(Logged("0xae8cd0 : debut inattendu, rien fait."));
  EXPECT_EQ(Log().find("Pret :"), std::string::npos);
}

// A 0x90 on a site's first byte either stops the worker (nonzero arret, no "Pret :" line) or only
// drops that site's feature and lets the worker finish.
TEST_F(Poser, TheStopsAndWhatIsOnlyLeftOut) {
  struct Cas {
    uint32_t site;
    int arret;
    const char *ligne;
  };
  // Sites whose unexpected bytes stop the worker, and those that only lose a feature.
  const Cas cas[] = {
      {0x7D5B90, 1, "Recherche d images (0xbd5b90 / 0xbd5b20) : debut inattendu, rien fait."},
      {0x7D5B20, 2, "Recherche d images (0xbd5b90 / 0xbd5b20) : debut inattendu, rien fait."},
      {0x43B7F0, 12, "0x83b7f0 : debut inattendu, rien fait."},
      {0x6F0FAE, 13, "0xaf0fae : appel inattendu, rien fait."},
      {0x6E8A00, 0, "0xae8a00 : debut inattendu, pas d aides."},
      {0x6E8F90, 0, "0xae8f90 : debut inattendu, le retour ne fermera pas la fenetre."},
      {0x6F269C, 0, "0xaf269c : appel inattendu (son d erreur garde)."},
      {0x6F0A77, 0, "0xaf0a77 : appel inattendu, pas de cadre."},
      {kTextes[4], 0, "Aides : 27 appel(s) accroche(s) sur 28."},
  };
  for (const Cas &c : cas) {
    // SetUp lays every site back on its stock bytes and reopens the log before each case; from
    // keeps earlier cases' lines out of the search.
    SetUp();
    WriteHost(c.site, {0x90});
    const size_t from = Log().size();
    const PoseModOptions pose = ModOptions_Installer(HostBase());
    EXPECT_EQ(pose.arret, c.arret) << c.ligne;
    const std::string log = Log().substr(from);
    EXPECT_NE(log.find(std::string(" ModOptions ") + c.ligne + " 0 0 0"), std::string::npos) << log;
    // The worker writes nothing over a site it refuses.
    EXPECT_EQ(ReadHost(c.site, 1), std::vector<uint8_t>{0x90});
    EXPECT_EQ(log.find("Pret :") != std::string::npos, c.arret == 0) << c.ligne;
  }
  // No choice handled: the error sound is left alone too.
  SetUp();
  // With the choice call refused, bits 7 and 8 stay clear and the error-sound call keeps its stock
  // target 0x557C40.
  WriteHost(0x6F25EA, {0x90});
  const PoseModOptions pose = ModOptions_Installer(HostBase());
  EXPECT_EQ(pose.poses & ((1u << 7) | (1u << 8)), 0u);
  EXPECT_EQ(ReadCallTarget(HostAt(0x6F269C)), HostAt(0x557C40));
  EXPECT_TRUE(Logged("0xaf25ea : appel inattendu, options inactives."));
  // A slot that holds neither the host's routine nor another module's code.
  SetUp();
  // Host offset 0x100 is neither the stock routine nor module code, so the slot is left as found.
  WriteHostU32(kSlot5, HostAddress(0x100));
  ModOptions_Installer(HostBase());
  EXPECT_EQ(ReadHostU32(kSlot5), HostAddress(0x100));
  EXPECT_TRUE(Logged("Animator emplacement 5 inattendu : pas de resserrement des lignes."));
}

// With the peer's jump at the label site and its call at text site 3, the worker still hooks
// everything and goes on into the peer instead of the host.
TEST_F(Poser, AnotherPluginsJumpAndCallStayInTheChainForOtherIds) {
  uint8_t jump[5], call[5];
  ASSERT_TRUE(EncodeRel32(kOpJump, HostAt(0x6E8CD0), PeerEntry(), jump));
  ASSERT_TRUE(EncodeRel32(kOpCall, HostAt(kTextes[3]), PeerEntry(), call));
  WriteHost(0x6E8CD0, {jump, jump + 5});
  WriteHost(kTextes[3], {call, call + 5});
  const PoseModOptions pose = ModOptions_Installer(HostBase());
  EXPECT_EQ(pose.poses, All());
  EXPECT_EQ(mo_label_suite, PeerEntry());
  EXPECT_EQ(mo_text_suite[3], PeerEntry());
  EXPECT_EQ(mo_text_suite[2], HostAt(kTextLookup)) << "each site goes on into what it called";

  g_moEtiquettesPretes = 1;
  const int before = PeerEntries();
  // Id 96 is answered by the module without reaching the peer; id 5 is no module line, so it goes
  // on to the peer, whose count grows by one.
  const auto label = reinterpret_cast<uint32_t (*)(uint32_t)>(ReadJumpTarget(HostAt(0x6E8CD0)));
  EXPECT_EQ(label(96), 0x2607F0u);
  EXPECT_EQ(PeerEntries(), before);
  EXPECT_EQ(label(5), kPeerAnswer);
  EXPECT_EQ(PeerEntries(), before + 1);
  const auto texte =
      reinterpret_cast<uintptr_t (*)(uintptr_t, uint32_t, uintptr_t)>(ReadCallTarget(HostAt(kTextes[3])));
  // The text handler likewise answers the module's id 0xC0FF0 itself and passes 0x1234 on to the
  // peer.
  EXPECT_EQ(texte(0, 0xC0FF0, 0), reinterpret_cast<uintptr_t>(g_modOptions.lignes[0].aide));
  EXPECT_EQ(PeerEntries(), before + 1);
  EXPECT_EQ(texte(0, 0x1234, 0), kPeerAnswer);
  EXPECT_EQ(PeerEntries(), before + 2);
}

}  // namespace
}  // namespace vesk::test
