// Three test costumes in fake host memory, the tables that describe them, and the lines
// the state machine logs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extra/costume/state_costumes.h"
#include "tests/extra_costume/costume_builder.h"

namespace vesk::test {

using vesk::extra::StateCostumes;

// A destruction costume of 40 nodes: node 7 keeps the host's byte in form 0, node 9 in form 1.
inline const ModelSpec kDestruction{"DEST_DLCU_001",
                                    vesk::extra::kDestructionKind,
                                    40,
                                    {{3, 1, 0}, {5, 0, 1}, {7, 2, 1}, {9, 1, 2}},
                                    {{32, 4}, {100, 8}, {200, 22}}};
// A transformation costume of 24 nodes.
inline const ModelSpec kSchoolgirl{
    "SCHOOL_DLCU_002", vesk::extra::kTransformationKind, 24, {{2, 0, 1}, {4, 1, 0}}, {{32, 4}, {64, 6}}};
// The one model whose node 190 follows the form number.
inline const ModelSpec kNyotengu{"NYOTENGU_DLCU_028",
                                 vesk::extra::kTransformationKind,
                                 227,
                                 {{192, 1, 0}, {225, 1, 0}, {226, 0, 1}},
                                 {{32, 4}, {500, 12}}};

// The host's own node bytes in the tests: 0x10 + node % 4, never a form value.
std::vector<uint8_t> NativeNodes(size_t count);

// The node bytes with the given (node, value) pairs written over them.
std::vector<uint8_t> With(std::vector<uint8_t> nodes, const std::vector<std::pair<size_t, uint8_t>>& values);

// DEST_DLCU_001 on the native bytes, form by form.
std::vector<uint8_t> Intact();
std::vector<uint8_t> Broken();

class CostumeTest : public ::testing::Test {
 protected:
  CostumeTest();
  void SetUp() override;
  void TearDown() override;

  static void SetOnline(bool online);
  static const std::vector<std::string>& Lines();
  static size_t CountLines(const std::string& text);

  FakeModel destruction_{0x3000, 1};
  FakeModel schoolgirl_{0x2000, 2};
  FakeModel nyotengu_{0x4000, 3};
  TableBuilder tables_;
};

}  // namespace vesk::test
