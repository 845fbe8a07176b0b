// The fake host as the costume runtime glue finds it: the supported build's code at
// every site the glue checks, the alternate tables' slots and resource names, and the
// lines the glue logs.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extra/costume/alt/alt_tables.h"

namespace vesk::extra::test {

using Bytes = std::vector<uint8_t>;

// The fake host's image base; every host address of the tests is worked out from it.
inline constexpr uint32_t kBase = 0x400000;
inline constexpr uint32_t At(uint32_t offset) { return kBase + offset; }

// Bytes written as in a listing ("55 8B EC A1 addr"), each "addr" the next address.
Bytes Code(const std::string& text, std::initializer_list<uint32_t> addresses = {});

// Where the E8 or E9 at a host offset leads.
uint32_t JumpTarget(uint32_t offset);
// n bytes of our own memory (a stub, a trampoline).
Bytes CodeAt(uintptr_t address, size_t n);
// The rel32 of an instruction that ends at end and leads to target.
inline uint32_t Rel(uintptr_t target, uintptr_t end) { return static_cast<uint32_t>(target - end); }

// The guarded reads cache page protections per thread; after a test changes one, the
// cache's clock moves on so that the change is seen at once.
void MemoryChanged();
void ProtectHostPage(uint32_t offset, DWORD protect);

void LayRuntimeSignatures();
void LayScriptRuleSites();
void LayRngFunctions();
// The test rows: the supported host's slots, stock tables and ids, with a stored name per id.
const AltTableRow* TestAltRows();
const char* AltName(uint32_t id);
// Null slots, the stock tables of rows 3 and 5 in theirs, every name in the asset table.
void LayAltTables();

// Lines handed to the logger given to Prepare.
const std::vector<std::string>& LoggedLines();
void CaptureLine(const char* line);
void ClearLines();
size_t CountLine(const std::string& line);

class GlueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static bool PrepareHost();
};

}  // namespace vesk::extra::test
