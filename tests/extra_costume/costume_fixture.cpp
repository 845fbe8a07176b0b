/*
 * Sets up the CostumeTest fixture. The constructor adds the three models' rows in the order
 * destruction, schoolgirl, nyotengu, giving them indexes 0 to 2. SetUp points StateCostumes at
 * those tables, sends its log lines to g_lines and makes its render-only predicate read g_online.
 * TearDown clears the state and detaches the tables. The node helpers build expected byte vectors
 * from NativeNodes.
 */
#include "tests/extra_costume/costume_fixture.h"

#include <atomic>

namespace vesk::test {
namespace {

std::atomic<bool> g_online{false};
std::vector<std::string> g_lines;

bool Online() { return g_online.load(); }

void Capture(const char* text) { g_lines.emplace_back(text); }

}  // namespace

std::vector<uint8_t> NativeNodes(size_t count) {
  std::vector<uint8_t> nodes(count);
  // Bytes run 0x10, 0x11, 0x12, 0x13 and then repeat, so node 3 holds 0x13 and node 5 holds 0x11,
  // never 0, 1 or 2.
  for (size_t i = 0; i < count; ++i) nodes[i] = static_cast<uint8_t>(0x10 + i % 4);
  return nodes;
}

std::vector<uint8_t> With(std::vector<uint8_t> nodes, const std::vector<std::pair<size_t, uint8_t>>& values) {
  for (const auto& [node, value] : values) nodes[node] = value;
  return nodes;
}

// These are kDestruction's form-0 values. Node 7 is left out because its op value 2 keeps the
// host's byte; in Broken, node 9 is left out for the same reason.
std::vector<uint8_t> Intact() { return With(NativeNodes(40), {{3, 1}, {5, 0}, {9, 1}}); }

std::vector<uint8_t> Broken() { return With(NativeNodes(40), {{3, 0}, {5, 1}, {7, 1}}); }

CostumeTest::CostumeTest() {
  tables_.Add(kDestruction, destruction_);
  tables_.Add(kSchoolgirl, schoolgirl_);
  tables_.Add(kNyotengu, nyotengu_);
}

void CostumeTest::SetUp() {
  // Thread state is forgotten before the tables are installed, and ResetAll runs with the
  // predicate reporting offline.
  StateCostumes::ForgetThreadStateForTests();
  StateCostumes::UseTablesForTests(&tables_.Tables());
  StateCostumes::SetLogger(Capture);
  StateCostumes::SetRenderOnlyPredicate(Online);
  SetOnline(false);
  StateCostumes::ResetAll();
  g_lines.clear();
}

void CostumeTest::TearDown() {
  SetOnline(false);
  StateCostumes::ResetAll();
  StateCostumes::UseTablesForTests(nullptr);
}

void CostumeTest::SetOnline(bool online) { g_online.store(online); }

const std::vector<std::string>& CostumeTest::Lines() { return g_lines; }

size_t CostumeTest::CountLines(const std::string& text) {
  size_t count = 0;
  // A line counts when it contains the text anywhere, not only when it equals it.
  for (const std::string& line : g_lines) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

}  // namespace vesk::test
