// A fake host with its physics tables, a SoftEngineVelo.kvsd written block by block, and
// body objects with their actors, for the Velo engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extra/physics/velo/velo_engine.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume/costume_builder.h"
#include "tests/native/kvsd/kvsd_builder.h"

namespace vesk::test {

// One fiche as the file lays it out: costume, form, the three flags, then the actor
// values (14 f32), the press record (76 bytes) and the swing record (68 bytes), each
// filled with a byte of its own.
struct FicheSpec {
  uint8_t costume;
  uint8_t form;
  uint8_t vib;
  uint8_t def;
  uint8_t bal;
  float value = 7.5f;     // every actor value
  uint8_t pressByte = 0xD0;
  uint8_t swingByte = 0xE0;
};
std::vector<uint8_t> FicheBytes(const FicheSpec& fiche);

// The file's blocks: opt_velo, swing_ps4, constantes, premier, nombre, fiches.
std::vector<kvsdtest::Block> VeloBlocks(const std::vector<FicheSpec>& fiches,
                                        const std::vector<std::pair<uint32_t, std::pair<uint16_t, uint16_t>>>& index);
// The test's opt_velo: bytes 0..31 are 0xA0 + i; limits 0.05, 0.06, 0.07 and scale 1.5.
inline constexpr float kOptB = 0.05f, kOptC = 0.06f, kOptPressLimit = 0.07f, kOptPressScale = 1.5f;
// Console swing record r (for index 5 + r) is filled with 0x60 + r.
inline constexpr uint8_t kConsoleSwingByte = 0x60;

// The host's native tables written at their offsets, and their digests.
void WriteNativeHostTables();
extra::HostTableDigests NativeDigests();

// The whole host area the engine swaps, the mode word included.
std::vector<uint8_t> HostPhysicsBytes();

// A host body-physics object of 780 bytes and more, below 4 GiB.
class BodyObject {
 public:
  BodyObject(uint32_t actor, uint32_t swing, uint32_t press);
  uint32_t Address() const { return block_.Address(); }
  uint32_t U32(uint32_t offset) const;
  void SetU32(uint32_t offset, uint32_t value);
  std::vector<float> Side(uint32_t offset) const;  // 7 f32
  void SetSide(uint32_t offset, float first);       // first, first + 1, ...
  std::vector<uint8_t> Bytes() const;
  LowBlock& Block() { return block_; }

 private:
  LowBlock block_;
};

class VeloTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the file into the game folder and runs the loader.
  const char* Load(const std::vector<kvsdtest::Block>& blocks);
  // The three flags of the scope's log line, as text.
  static const std::vector<std::string>& Lines();

  GameFolder game_;
};

}  // namespace vesk::test
