// VeskRollback loaded into the fake host: the maths and scene-event rows stand on the
// host's sites after start-up and lead into the plug-in's own image, each with its line
// in the table's order; refused rows leave their sites as they were and start-up goes
// on; the sound wrapper chains in front of another module's jump. One plug-in load per
// process: one CTest entry per scenario.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "tests/rollback/plugin_start.h"
#include "tests/rollback/rollback_sites.h"
#include "tests/rollback/test_log.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t* At(uintptr_t address) { return reinterpret_cast<const uint8_t*>(address); }
uintptr_t TargetAt(uintptr_t instruction) { return DecodeRel32Target(instruction, At(instruction)); }
Bytes Read(uintptr_t address, size_t n) { return Bytes(At(address), At(address) + n); }
uint32_t U32At(uintptr_t address) {
  uint32_t value = 0;
  std::memcpy(&value, At(address), sizeof value);
  return value;
}

constexpr const char* kKoLine = "K.O. : bloqueur installe (coup mortel ramene a vie-1 dans les images predites).";
constexpr const char* kSoundLine = "Son : effets sonores des recalculs dedoublonnes.";
constexpr const char* kZoneLine = "Zones : bascules de zone notees (0x997AF0).";
constexpr const char* kFlowLine =
    "Flow haut : passages aux etats 2 et 3 traites comme des evenements de scene (0x9FF597, 0xA03BA8).";
constexpr const char* kRenderLine = "Rendu : retrait robuste de la pile des objets de rendu (0xBF1690).";
constexpr const char* kCourtLine =
    "Home (cour) : casses en attente verifiees (objet dans le tableau de la scene, 0x9FBEDD).";
constexpr const char* kLaunchLine = "Sequences : lancements notes (0x723960).";
constexpr const char* kCinematicLine =
    "Demandes : traitement des demandes de cinematique differe dans les images predites (Fuel).";
constexpr const char* kEndLine =
    "Sequences : fin de script differee dans les images provisoires (0x7241B3, PredictionSequences).";
constexpr const char* kHeapLine = "Tas : doubles liberations ignorees (allocateur 0xB667C0).";

class SceneStart : public PluginStart {};

TEST_F(SceneStart, RowsStandOnTheHostsSites) {
  const std::string log = LoadAndWait("Pret : ");
  EXPECT_EQ(StartRefusals(log), 0u) << log;
  size_t previous = 0;
  for (const char* line : {kKoLine, kSoundLine, kZoneLine, kFlowLine, kRenderLine, kCourtLine, kLaunchLine,
                           kCinematicLine, kEndLine, kHeapLine}) {
    const size_t at = log.find(std::string(line) + "\n");
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    EXPECT_GT(at, previous) << line;
    previous = at;
  }

  // The sound wrapper: its 58 bytes inside the plug-in's image, with both cells there.
  const uintptr_t sound = HostAt(0x557C40);
  EXPECT_EQ(Read(sound + 5, 1), Bytes{0x90});
  const uintptr_t wrapper = TargetAt(sound);
  ASSERT_TRUE(InPlugin(wrapper));
  EXPECT_EQ(Read(wrapper, 10), (Bytes{0x8B, 0x44, 0x24, 0x04, 0x8B, 0x0C, 0x24, 0x60, 0x51, 0x50}));
  EXPECT_TRUE(InPlugin(TargetAt(wrapper + 0x0A)));
  EXPECT_EQ(Read(wrapper + 0x24, 8), (Bytes{0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C, 0xFF, 0x25}));
  const uint32_t alternative = U32At(wrapper + 0x32);
  const uint32_t continuation = U32At(wrapper + 0x2C);
  EXPECT_TRUE(InPlugin(alternative));
  EXPECT_TRUE(InPlugin(continuation));
  EXPECT_EQ(U32At(continuation), static_cast<uint32_t>(HostAt(0x557C46)));
  EXPECT_EQ(U32At(alternative), 0u);
  EXPECT_EQ(Read(wrapper + 0x36, 4), (Bytes{0x83, 0xC8, 0xFF, 0xC3}));

  // Every other site leads into the plug-in.
  for (const uint32_t site : {0xA410u, 0xA420u, 0xB7EFu, 0x31B87Au, 0x597AF0u, 0x5FF597u, 0x603BA8u, 0x7F1690u,
                              0x5FBEDDu, 0x323960u, 0x366100u, 0x3241B3u, 0x7667C0u})
    EXPECT_TRUE(InPlugin(TargetAt(HostAt(site)))) << std::hex << site;
  for (const uint32_t entry : {56u, 145u, 147u}) EXPECT_TRUE(InPlugin(test::ReadHostU32(0xD0E048 + 4 * entry)));
}

TEST_F(SceneStart, RefusedRowsKeepTheirSitesAndStartUpGoesOn) {
  // Another module's jump on the sound entry; a KO compare, a heap release and the
  // second Flow call of other shapes.
  const uintptr_t other = HostAt(0x1F00000);
  uint8_t jump[5];
  ASSERT_TRUE(EncodeRel32(0xE9, HostAt(0x557C40), other, jump));
  test::WriteHost(0x557C40, {jump[0], jump[1], jump[2], jump[3], jump[4], 0x90});
  test::WriteHost(0x31B87A, {0x66, 0x39, 0x46, 0xFE, 0x0F, 0x86, 0x40, 0x01, 0x00, 0x00});
  test::WriteHost(0x7667C0, {0x55, 0x8B, 0xEC, 0x8B, 0xC2});
  WriteCall(0x603BA8, HostAt(0x5FDF60));
  const Bytes flowCall = test::ReadHost(0x603BA8, 5);

  const std::string log = LoadAndWait("Pret : ");
  EXPECT_EQ(Count(log, "REFUS : bloqueur de K.O. (code different).\n"), 1u) << log;
  EXPECT_EQ(Count(log, "Tas : REFUS de l accroche 0x7667C0.\n"), 1u) << log;
  EXPECT_EQ(Count(log, "Flow haut : etat 2 traite (0x9FF597) ; REFUS de l'accroche 0xA03BA8.\n"), 1u) << log;
  EXPECT_EQ(Count(log, kSoundLine), 1u) << log;
  EXPECT_EQ(Count(log, kKoLine), 0u) << log;
  EXPECT_EQ(Count(log, kHeapLine), 0u) << log;
  EXPECT_EQ(test::ReadHost(0x31B87A, 10), (Bytes{0x66, 0x39, 0x46, 0xFE, 0x0F, 0x86, 0x40, 0x01, 0x00, 0x00}));
  EXPECT_EQ(test::ReadHost(0x7667C0, 5), (Bytes{0x55, 0x8B, 0xEC, 0x8B, 0xC2}));
  EXPECT_EQ(test::ReadHost(0x603BA8, 5), flowCall);

  // The wrapper runs first, then continues in the other module's code.
  const uintptr_t wrapper = TargetAt(HostAt(0x557C40));
  ASSERT_TRUE(InPlugin(wrapper));
  EXPECT_EQ(test::ReadHost(0x557C45, 1), Bytes{0x90});
  EXPECT_EQ(U32At(U32At(wrapper + 0x32)), static_cast<uint32_t>(other));
}

}  // namespace
}  // namespace vesk::rollback
