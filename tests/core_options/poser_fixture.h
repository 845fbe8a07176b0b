// The host's menu, text, screen and input sites on their stock bytes, each with a byte
// of its own on either side, and the module's definitions loaded, for the worker's
// installation on the fake host.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "core/options/mod_options_menu_hooks.h"
#include "core/options/mod_options_poser.h"
#include "tests/core_options/options_fixture.h"

namespace vesk::test {

// A stock start, and the byte after the 8-byte window the jump is written in.
struct Entree {
  uint32_t site;
  std::vector<uint8_t> stock;
};
const std::vector<uint8_t> kImage = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08, 0x57};
const std::vector<uint8_t> kMenu = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x53, 0x56};
const std::vector<uint8_t> kManettes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C, 0x53, 0x56};
const std::vector<Entree> kEntrees = {{0x7D5B90, kImage},  {0x7D5B20, kImage}, {0x6E8CD0, kMenu},
                                      {0x6E8A00, kMenu},   {0x6E8F90, kMenu},  {0x43B7F0, kManettes}};
// Sizes of the stock instructions each jump replaces.
const size_t kDeplaces[] = {7, 7, 6, 6, 6, 6};

struct Appel {
  uint32_t site, cible;
};
const uint32_t kTextLookup = 0x745BA0;
const uint32_t kTextes[kAppelsTexte] = {0x6EA5D8, 0x6EA5F2, 0x6EA821, 0x6EA83B, 0x6EA881, 0x6EA89B, 0x6EA9C5,
                                        0x6EA9DF, 0x6EB3EA, 0x6EB404, 0x6EB494, 0x6EB4B2, 0x6EB537, 0x6EB555,
                                        0x6EB821, 0x6EB83B, 0x6EBD83, 0x6EBD9D, 0x6EC1CC, 0x6EC1E6, 0x6ED02B,
                                        0x6ED045, 0x6ED0D5, 0x6ED0F3, 0x6ED17C, 0x6ED19A, 0x6ED8B3, 0x6ED8CD};
const std::vector<Appel> kAppels = {
    {0x6F25EA, 0x7D6B10}, {0x6F269C, 0x557C40}, {0x6F0A77, 0x6EB8C0}, {0x6F0FAE, 0x6900C0}};
constexpr uint32_t kSlot5 = 0xC21F6C, kSlot5Stock = 0x7CAC10;
constexpr uint8_t kAutour = 0xCC;

inline std::vector<uint8_t> Call(uint32_t site, uint32_t cible) {
  uint8_t e8[5];
  EXPECT_TRUE(EncodeRel32(kOpCall, HostAt(site), HostAt(cible), e8));
  return {e8, e8 + 5};
}

inline uint32_t All() {
  uint32_t bits = 0;
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13}) bits |= 1u << n;
  return bits;
}

class Poser : public OptionsFolder {
 protected:
  void SetUp() override {
    OptionsFolder::SetUp();
    game_.Write("two.ini", "[S]\r\nA=0\r\n");
    ASSERT_TRUE(Load(WithoutTableOptions() + Definitions()));
    for (const Entree &e : kEntrees) LayAround(e.site, e.stock);
    for (uint32_t site : kTextes) LayAround(site, Call(site, kTextLookup));
    for (const Appel &a : kAppels) LayAround(a.site, Call(a.site, a.cible));
    WriteHostU32(kSlot5, HostAddress(kSlot5Stock));
  }
  void TearDown() override {
    g_moEtiquettesPretes = 0;
    OptionsFolder::TearDown();
  }
  // The compiled table's lines and options left out, so the test's own (the first
  // DefinedOptions()) are the only ones.
  std::string WithoutTableOptions() const {
    std::string ini = "[ModOptionsLignes]\r\n";
    for (int k = 1; k <= 8; ++k) ini += "Ligne" + std::to_string(k) + "=\r\n";
    for (int n = DefinedOptions() + 1; n <= 80; ++n) ini += "[ModOption" + std::to_string(n) + "]\r\nFichier=\r\n";
    return ini;
  }
  virtual int DefinedOptions() const { return 1; }
  virtual std::string Definitions() const {
    return "[ModOptions]\r\nEcran=0\r\n[ModOption1]\r\nNom=Two\r\nFichier=two.ini\r\nSection=S\r\nCles=A\r\n";
  }
  static uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }
  // The bytes at site with a byte of its own on either side.
  static void LayAround(uint32_t site, const std::vector<uint8_t> &bytes) {
    WriteHost(site - 1, {kAutour});
    WriteHost(site, bytes);
    WriteHost(site + static_cast<uint32_t>(bytes.size()), {kAutour});
  }
  static std::vector<uint8_t> Around(uint32_t site, size_t n) { return ReadHost(site - 1, n + 2); }
};

}  // namespace vesk::test
