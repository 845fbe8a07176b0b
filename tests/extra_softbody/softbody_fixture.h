// The fake host for SoftBody: the option table, the swing records, the floor jumps and
// the actor-update call at their offsets; the soft-data file; and host body objects
// with their actor, model block and bone matrices.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "extra/physics/soft_body.h"
#include "testsupport/fake_host.h"
#include "tests/extra_costume/costume_builder.h"
#include "tests/native/kvsd/kvsd_builder.h"

namespace vesk::test {

// The stock option table: t_i = i + 1.
std::array<float, 32> StockOptionTable();
std::array<float, 32> HostOptionTable();
// Host swing record r (0..9) is filled with 0x20 + r.
std::vector<uint8_t> StockSwingRecords();
std::vector<uint8_t> HostSwingRecords();

// opt_velo: 8 f32 0.5, 1.5, ..., 7.5 then four more f32; swing_ps4: console record r
// holds 68 bytes 0x60 + r and 4 bytes 0xEE that never reach the host.
std::vector<kvsdtest::Block> ConsoleBlocks();
inline constexpr float kConsoleOption0 = 0.5f;

// Lines the module logged since the fixture started, as the log shows them.
std::vector<std::string>& SoftLines();
size_t CountSoftLines(const std::string& line);

// The test's clock for the hook (milliseconds), set by the tests.
extern DWORD gSoftClock;

class SoftBodyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes VeskExtra.ini and runs the worker's steps on it.
  void Run(const std::string& ini);
  void WriteConsoleFile(const std::vector<kvsdtest::Block>& blocks) const;

  GameFolder game_;
};

// A host body object, its actor, the actor's cell, a model block whose node section
// names nodes 0..3 ("Hip" at +64, "L_Bust" at +72, "R_Bust" at +80, node 3 unnamed)
// and four bone matrices.
class FakeBody {
 public:
  FakeBody();
  uint32_t Object() const { return object_.Address(); }
  uint32_t Model() const { return model_.Address(); }
  uint32_t Bones() const { return bones_.Address(); }
  LowBlock& ObjectBlock() { return object_; }
  LowBlock& ModelBlock() { return model_; }
  LowBlock& BonesBlock() { return bones_; }

  void SetPosition(uint32_t node, const extra::SoftBody::Vec3& p);
  extra::SoftBody::Vec3 Position(uint32_t node) const;
  void SetU8(uint32_t offset, uint8_t value) { object_.Bytes()[offset] = value; }
  void SetU32(uint32_t offset, uint32_t value);
  uint32_t U32(uint32_t offset) const;

 private:
  LowBlock object_{0x400};
  LowBlock actor_{0x40};
  LowBlock model_{0x1000};
  LowBlock bones_{0x100};
};

// The hook as the host's call runs it: the first half, the host's update, the second.
void RunHook(FakeBody& body, float elapsed, uint32_t bones);

}  // namespace vesk::test
