// Options written back to their own files, and the live apply when the plug-in
// that would take the value is not loaded.
#include <gtest/gtest.h>

#include <string>

#include "tests/core_options/options_fixture.h"

namespace vesk::test {
namespace {

using Writes = OptionsFolder;

// A file as a user leaves it: comments, spacing, blank lines, another section
// after.
constexpr char kRollbackIni[] =
    "; VeskRollback settings\r\n"
    "[Rollback]\r\n"
    "Enabled=1\r\n"
    "  Delay = AUTO   \r\n"
    "\r\n"
    "Log = 0 ; quiet\r\n"
    "[Other]\r\n"
    "Delay=AUTO\r\n";

// Value index 4 writes "3", counting AUTO as index 0. The line keeps its indent and " = ", drops
// its trailing spaces, and leaves the same key in [Other] alone.
TEST_F(Writes, AValueChangesOnlyItsKeyByteForByte) {
  game_.Write("scripts/VeskRollback.ini", kRollbackIni);
  Load("[VeskTools]\r\n");
  const int delay = Find("Delay");
  ASSERT_GE(delay, 0);
  // Choosing only changes the value in memory. The write comes from EcrireSiChange, which compares
  // it with the file.
  ModOptions_ChoisirValeur(delay, 4);
  ModOptions_EcrireSiChange(delay);
  EXPECT_EQ(game_.Read("scripts/VeskRollback.ini"),
            "; VeskRollback settings\r\n"
            "[Rollback]\r\n"
            "Enabled=1\r\n"
            "  Delay = 3\r\n"
            "\r\n"
            "Log = 0 ; quiet\r\n"
            "[Other]\r\n"
            "Delay=AUTO\r\n");
  // Reading the value back through the Windows profile API shows the rewritten line still parses
  // as 3.
  EXPECT_EQ(GetPrivateProfileIntA("Rollback", "Delay", -1, Path("scripts\\VeskRollback.ini").c_str()), 3u);
}

// A switch writes 1 or 0. OpenBurst, absent from the file, is appended at the very end, after the
// trailing comment.
TEST_F(Writes, ASwitchWritesOneOrZeroAndAddsAMissingKey) {
  game_.Write("scripts/VeskExtra.ini", "[VeskExtra]\r\nHitbox=1\r\nSoftBody=0\r\n\r\n; end\r\n");
  Load("[VeskTools]\r\n");
  const int hitbox = Find("Hitbox"), burst = Find("OpenBurst");
  ASSERT_GE(hitbox, 0);
  ASSERT_GE(burst, 0);
  g_modOptions.options[hitbox].actif = 0;
  ModOptions_Ecrire(hitbox);
  g_modOptions.options[burst].actif = 0;
  ModOptions_Ecrire(burst);
  EXPECT_EQ(game_.Read("scripts/VeskExtra.ini"),
            "[VeskExtra]\r\nHitbox=0\r\nSoftBody=0\r\n\r\n; end\r\nOpenBurst=0\r\n");
}

// Hitbox is on in both memory and file, so nothing is written. "auto" matches AUTO regardless of
// case. OpenBurst loads as on with no key, so only it is written.
TEST_F(Writes, TheOptionsScreenWritesOnlyWhatDiffers) {
  const std::string extra = "[VeskExtra]\r\nHitbox = 1\r\n";
  game_.Write("scripts/VeskExtra.ini", extra);
  game_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nDelay = auto\r\n");
  Load("[VeskTools]\r\n");
  ModOptions_EcrireSiChange(Find("Hitbox"));
  ModOptions_EcrireSiChange(Find("Delay"));
  ModOptions_EcrireSiChange(Find("OpenBurst"));
  EXPECT_EQ(game_.Read("scripts/VeskExtra.ini"), extra + "OpenBurst=1\r\n") << "a missing key differs from on";
  EXPECT_EQ(game_.Read("scripts/VeskRollback.ini"), "[Rollback]\r\nDelay = auto\r\n")
      << "the same value in another case is no difference";
}

// Keys split on commas with or without spaces, and every key gets the same value. The missing
// section T is appended with both keys, and index 1 of "LOW HIGH" writes HIGH.
TEST_F(Writes, TwoKeysReceiveEveryWrite) {
  game_.Write("two.ini", "[S]\r\nA=0\r\n");
  Load(std::string("[ModOption40]\r\nNom=Two\r\nFichier=two.ini\r\nSection="
                   "S\r\nCles=A, B\r\nDefaut=0\r\n") +
       "[ModOption41]\r\nNom=Level\r\nFichier=two.ini\r\nSection=T\r\nCles=C,"
       "D\r\nValeurs=LOW HIGH\r\n");
  const int two = Find("A"), level = Find("C");
  ASSERT_GE(two, 0);
  ASSERT_GE(level, 0);
  EXPECT_EQ(g_modOptions.options[two].nbCles, 2);
  EXPECT_STREQ(g_modOptions.options[two].cles[1], "B");
  g_modOptions.options[two].actif = 1;
  ModOptions_Ecrire(two);
  ModOptions_ChoisirValeur(level, 1);
  ModOptions_Ecrire(level);
  EXPECT_EQ(game_.Read("two.ini"), "[S]\r\nA=1\r\nB=1\r\n[T]\r\nC=HIGH\r\nD=HIGH\r\n");
}

// With the plug-in not loaded, two applies log the line only once, and exportAbsent records the
// absence.
TEST_F(Writes, AMissingPlugInLeavesTheValueToTheFileAndIsLoggedOnce) {
  Load("[VeskTools]\r\n");
  const int delay = Find("Delay");
  ASSERT_GE(delay, 0);
  ASSERT_EQ(GetModuleHandleA("VeskRollback.asi"), nullptr);
  ModOptions_Appliquer(delay);
  ModOptions_Appliquer(delay);
  const std::string line =
      "VeskRollback.asi absent (ou sans VeskRB_SetDelay) : valeur ecrite dans "
      "l ini seulement, prise au prochain "
      "lancement.";
  EXPECT_TRUE(Logged(line)) << Log();
  // The first and last occurrence being at the same offset proves the line appears exactly once.
  EXPECT_EQ(Log().find(line), Log().rfind(line)) << "logged once";
  EXPECT_EQ(g_modOptions.options[delay].exportAbsent, 1);
}

}  // namespace
}  // namespace vesk::test
