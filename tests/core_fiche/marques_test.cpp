// The mark bytes as a wire format, the entry's bytes, and the adapter decision.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/lobby/fiche.h"
#include "core/lobby/fiche_stub.h"
#include "core/lobby/wifi_wired.h"

namespace {

// One case: the arguments given to Marques_Pour and the two mark bytes expected back.
struct Encodage {
  uint32_t packs;
  bool correctifs;
  uint8_t presence;
  uint8_t second;
};

TEST(FicheMarques, EncodeThePacksAndTheFixesFlag) {
  // The cases show the layout. The presence byte keeps 0xA on top, packs mod 8 in its low three
  // bits, and bit 3 set only under 8 packs. The second byte keeps 0xC0 on top, the fixes flag in
  // bit 2 and packs / 8 in its low two bits. So 9 packs give 0xA1 and 0xC1, and 16 packs with
  // fixes give 0xA0 and 0xC6.
  const Encodage cas[] = {
      {0, false, 0xA8, 0xC0}, {0, true, 0xA8, 0xC4}, {7, false, 0xAF, 0xC0}, {8, false, 0xA0, 0xC1},
      {9, false, 0xA1, 0xC1}, {31, false, 0xA7, 0xC3}, {31, true, 0xA7, 0xC7}, {16, true, 0xA0, 0xC6},
  };
  for (const Encodage& c : cas) {
    const MarquesFiche m = Marques_Pour(c.packs, c.correctifs);
    EXPECT_EQ(m.presence, c.presence) << c.packs << " " << c.correctifs;
    EXPECT_EQ(m.second, c.second) << c.packs << " " << c.correctifs;
  }
}

struct Decodage {
  uint8_t presence;
  uint8_t second;
  std::optional<uint32_t> packs;
  bool correctifs;
};

TEST(FicheMarques, DecodeTheReceivedMarks) {
  // With bit 3 set, the presence byte alone gives the count, as 0xAD gives 5. With it clear, the
  // count needs a second byte topped by 0xC0, so 0xA1 alone gives nothing and 0xA1 with 0xC1 gives
  // 1 + 8 = 9.
  const Decodage cas[] = {
      {0xAD, 0x00, 5, false},             // an older sender: the presence mark alone
      {0xA1, 0x00, std::nullopt, false},  // 8 packs or more without the second mark
      {0xA1, 0xC1, 9, false},
      {0xA7, 0xC3, 31, false},
      {0xA8, 0xC4, 0, true},
      {0xA0, 0xC5, 8, true},
      {0xAD, 0xE4, 5, false},             // second mark's top bits wrong: not a second mark
      {0xB8, 0xC4, std::nullopt, false},  // no presence nibble
      {0x00, 0x00, std::nullopt, false},
  };
  for (const Decodage& c : cas) {
    const MarquesFiche recues{c.presence, c.second};
    EXPECT_EQ(Marques_Packs(&recues), c.packs) << int{c.presence} << " " << int{c.second};
    EXPECT_EQ(Marques_Correctifs(&recues), c.correctifs) << int{c.presence} << " " << int{c.second};
  }
  EXPECT_EQ(Marques_Packs(nullptr), std::nullopt);
  EXPECT_FALSE(Marques_Correctifs(nullptr));
  EXPECT_FALSE(Marques_Presence(nullptr));
}

TEST(FicheMarques, EveryPacksValueAndFlagComesBackFromTheBytesSent) {
  for (uint32_t packs = 0; packs < 32; ++packs) {
    for (const bool correctifs : {false, true}) {
      const MarquesFiche m = Marques_Pour(packs, correctifs);
      EXPECT_EQ(Marques_Packs(&m), packs);
      EXPECT_EQ(Marques_Correctifs(&m), correctifs);
    }
  }
}

TEST(FicheEntree, PushesTheCardCallsAndJumpsThroughTheContinuationCell) {
  // The call is relative to its own end at 0x10000006: 0x10001000 - 0x10000006 = 0xFFA, stored
  // little-endian. The jump reads its target from the absolute cell address.
  const std::vector<uint8_t> attendu = {0x51,                          // push ecx
                                        0xE8, 0xFA, 0x0F, 0x00, 0x00,  // call 0x10001000
                                        0x59,                          // pop ecx
                                        0xFF, 0x25, 0x00, 0x20, 0x00, 0x10};  // jmp [0x10002000]
  EXPECT_EQ(Fiche_EntreeEnvoi(0x10000000, 0x10001000, 0x10002000), attendu);
  // 0x0F000000 lies behind the call, so its displacement is stored as a negative two's-complement
  // value.
  const std::vector<uint8_t> enArriere = Fiche_EntreeEnvoi(0x10000000, 0x0F000000, 0x10002000);
  ASSERT_EQ(enArriere.size(), attendu.size());
  EXPECT_EQ(std::vector<uint8_t>(enArriere.begin() + 2, enArriere.begin() + 6),
            (std::vector<uint8_t>{0xFA, 0xFF, 0xFF, 0xFE}));  // 0x0F000000 - 0x10000006
}

// Only 64-bit builds can pass a cell above 32 bits, or a call target beyond a signed 32-bit
// distance; either one yields an empty vector.
TEST(FicheEntree, NothingWhenATargetIsOutOfReach) {
  if constexpr (sizeof(uintptr_t) > sizeof(uint32_t)) {
    EXPECT_TRUE(Fiche_EntreeEnvoi(0x10000000, 0x10001000, uintptr_t{0x100000000}).empty());
    EXPECT_TRUE(Fiche_EntreeEnvoi(0x10000000, uintptr_t{0x190000000}, 0x10002000).empty());
  }
}

struct CasAdaptateurs {
  const char* nom;
  std::vector<Adaptateur> adaptateurs;
  int type;
};

// Each adapter is given as type, status and gateway. Only type 71 with status 1 and a gateway
// gives 2; any other list gives 1. The last case shows a qualifying adapter still counts after
// entries that do not qualify.
TEST(WiFiWired, WiFiOnlyForAnAdapterThatIsWirelessUpAndHasAGateway) {
  const CasAdaptateurs cas[] = {
      {"none", {}, 1},
      {"wireless up with gateway", {{71, 1, true}}, 2},
      {"wireless without gateway", {{71, 1, false}}, 1},
      {"wireless down", {{71, 2, true}}, 1},
      {"ethernet up with gateway", {{6, 1, true}}, 1},
      {"down wireless before an ethernet", {{71, 2, true}, {6, 1, true}}, 1},
      {"ethernet then wireless", {{6, 1, true}, {24, 1, false}, {71, 1, true}}, 2},
  };
  for (const CasAdaptateurs& c : cas) EXPECT_EQ(WiFiWired_Decider(c.adaptateurs), c.type) << c.nom;
}

}  // namespace
