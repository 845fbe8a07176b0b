/*
 * Builds the fake host the SoftBody tests run on. SetUp writes the stock option table, the ten
 * swing records and the stock bytes at the two floor jumps and the actor-update call into the host
 * image. It then sets digests computed from those same bytes and routes the module's clock, log
 * and page protection to test versions. Logged lines collect in one static vector that tests read
 * through SoftLines and CountSoftLines. FakeBody links four LowBlock blocks into a body object,
 * actor, model and bone matrices, and RunHook runs the hook's two halves on them in the host's
 * order.
 */
#include "tests/extra_softbody/softbody_fixture.h"

#include <cstring>

namespace vesk::test {
namespace {

using namespace vesk::extra::SoftBody;
using vesk::extra::GameOptionTable;

constexpr uint32_t kSwingTable = 0xCBD7A0;  // host swing records 0..9, 68 bytes each
constexpr uint32_t kSwingTableBytes = 10 * 68;

// The log sink SetUp installs; each line is appended in the order the module logs it.
void Capture(const char* line) { SoftLines().emplace_back(line); }
// The clock SetUp gives the module; tests move it by changing gSoftClock.
DWORD TestClock() { return gSoftClock; }

// Appends the float's bit pattern through PutU32, the form the soft-data blocks store f32 values
// in.
void PutF32(std::vector<uint8_t>& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  kvsdtest::PutU32(out, bits);
}

// Copies the name with its terminating NUL, so the node search sees a whole string.
void WriteName(uint8_t* at, const char* name) { std::memcpy(at, name, std::strlen(name) + 1); }

}  // namespace

DWORD gSoftClock = 0;

std::vector<std::string>& SoftLines() {
  static std::vector<std::string> lines;
  return lines;
}

size_t CountSoftLines(const std::string& line) {
  size_t n = 0;
  // The bool comparison adds 0 or 1, counting exact matches only.
  for (const std::string& l : SoftLines()) n += l == line;
  return n;
}

std::array<float, 32> StockOptionTable() {
  std::array<float, 32> t{};
  // Slot i holds i + 1, so every slot is distinct and nonzero and any factor applied to it shows.
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(i + 1);
  return t;
}

std::array<float, 32> HostOptionTable() {
  std::array<float, 32> t{};
  // Reads the table's 32 floats, 128 bytes, straight from host memory.
  std::memcpy(t.data(), Host(GameOptionTable), sizeof t);
  return t;
}

std::vector<uint8_t> StockSwingRecords() {
  std::vector<uint8_t> bytes;
  // Each record is filled with its own byte, so a shifted or partial copy is visible.
  for (uint8_t r = 0; r < 10; ++r) bytes.insert(bytes.end(), 68, static_cast<uint8_t>(0x20 + r));
  return bytes;
}

std::vector<uint8_t> HostSwingRecords() { return ReadHost(kSwingTable, kSwingTableBytes); }

std::vector<kvsdtest::Block> ConsoleBlocks() {
  std::vector<uint8_t> options;
  // Twelve f32 values 0.5, 1.5, ..., 11.5, 48 bytes; test 760 cuts this block to 44 to make it
  // misshapen.
  for (int i = 0; i < 12; ++i) PutF32(options, kConsoleOption0 + static_cast<float>(i));
  std::vector<uint8_t> swing;
  // Each console record is 72 bytes, 68 data bytes and 4 of 0xEE, so five records make 360 bytes;
  // test 760 grows it to 364.
  for (uint8_t r = 0; r < 5; ++r) {
    swing.insert(swing.end(), 68, static_cast<uint8_t>(0x60 + r));
    swing.insert(swing.end(), 4, 0xEE);
  }
  // Three blocks in file order: "constantes" with 12 bytes of 1, then the option floats, then the
  // swing records.
  return {{"constantes", 0, std::vector<uint8_t>(12, 1)}, {"opt_velo", 0, options}, {"swing_ps4", 0, swing}};
}

void SoftBodyTest::SetUp() {
  SoftLines().clear();
  gSoftClock = 10000;
  const std::array<float, 32> table = StockOptionTable();
  std::memcpy(Host(GameOptionTable), table.data(), sizeof table);
  WriteHost(kSwingTable, StockSwingRecords());
  // Puts the stock bytes back at both floor jumps and the actor-update call, since earlier tests
  // may have patched them.
  WriteHost(0xC3135, {0x0F, 0x84, 0x75, 0x10, 0x00, 0x00});
  WriteHost(0xC3694, {0x0F, 0x84, 0x16, 0x0B, 0x00, 0x00});
  WriteHost(kActorUpdateCall, {0xE8, 0xB0, 0x42, 0xB4, 0xFF});
  // The digests match the stock bytes just written: 128 bytes of option table and 340 of console
  // swing records. Tests change them to stand for a host with different tables.
  SetDigestsForTests({Fnv64(Host(GameOptionTable), 128), Fnv64(Host(kConsoleSwingRecords), 340)});
  SetClockForTests(TestClock);
  CaptureLogForTests(Capture);
  // Clears any refusing protection a previous test installed.
  SetProtectForTests(nullptr);
  SetHookSettings({});
  // Clears the hook's model entries and springs left by an earlier test.
  ResetHookForTests();
}

void SoftBodyTest::TearDown() {
  SetProtectForTests(nullptr);
  CaptureLogForTests(nullptr);
}

void SoftBodyTest::Run(const std::string& ini) {
  game_.Write("VeskExtra.ini", ini);
  const std::string path = (game_.Path() / "VeskExtra.ini").string();
  // The game folder with a trailing backslash, as RunForTests takes it.
  const std::string folder = game_.Path().string() + "\\";
  RunForTests(path.c_str(), folder.c_str());
}

void SoftBodyTest::WriteConsoleFile(const std::vector<kvsdtest::Block>& blocks) const {
  const std::vector<uint8_t> file = kvsdtest::File(blocks);
  game_.Write("maps\\VeskStages\\SoftEngineVelo.kvsd", std::string(file.begin(), file.end()));
}

FakeBody::FakeBody() {
  // The object points to the actor, whose model cell holds actor + 0x20, and that word holds the
  // model's address. The model is reached through two indirections.
  SetU32(kObjectActor, actor_.Address());
  const uint32_t cell = actor_.Address() + 0x20;
  std::memcpy(actor_.Bytes() + kActorModelCell, &cell, 4);
  const uint32_t model = model_.Address();
  std::memcpy(actor_.Bytes() + 0x20, &model, 4);

  uint8_t* m = model_.Bytes();
  // Header words as {offset, value} pairs; they lead the search to the section at +0x800, whose
  // type is kNodeSectionType.
  const uint32_t words[][2] = {{20, 2}, {32, 0x100}, {240, 1}, {244, kNodeSectionType}, {0x100, 0x400}, {0x104, 0x800}};
  for (const auto& [at, value] : words) std::memcpy(m + at, &value, 4);
  uint8_t* section = m + 0x800;
  // The node section holds 4 nodes whose table at +0x40 lists record offsets 0x100, 0x180, 0x200
  // and 0x280; the record at 0x280 gets no name.
  const uint32_t sectionWords[][2] = {{20, 4}, {32, 0x40}, {0x40, 0x100}, {0x44, 0x180}, {0x48, 0x200}, {0x4C, 0x280}};
  for (const auto& [at, value] : sectionWords) std::memcpy(section + at, &value, 4);
  WriteName(section + 0x100 + 64, "Hip");
  WriteName(section + 0x180 + 64, "xx");
  WriteName(section + 0x180 + 72, "L_Bust");
  // "L_Bus" at +64 and "L_Bust_long" at +72 sit beside "R_Bust", so only whole-name comparison
  // keeps this node from matching "L_Bust".
  WriteName(section + 0x200 + 64, "L_Bus");
  WriteName(section + 0x200 + 72, "L_Bust_long");
  WriteName(section + 0x200 + 80, "R_Bust");
}

void FakeBody::SetPosition(uint32_t node, const Vec3& p) {
  // Matrices are kMatrixBytes apart, with the position kMatrixPosition bytes into each.
  std::memcpy(bones_.Bytes() + node * kMatrixBytes + kMatrixPosition, &p, sizeof p);
}

Vec3 FakeBody::Position(uint32_t node) const {
  Vec3 p;
  std::memcpy(&p, bones_.Bytes() + node * kMatrixBytes + kMatrixPosition, sizeof p);
  return p;
}

void FakeBody::SetU32(uint32_t offset, uint32_t value) { std::memcpy(object_.Bytes() + offset, &value, 4); }

uint32_t FakeBody::U32(uint32_t offset) const {
  uint32_t value;
  std::memcpy(&value, object_.Bytes() + offset, 4);
  return value;
}

void RunHook(FakeBody& body, float elapsed, uint32_t bones) {
  // Before, then after, with no host update between, since the fake body has no host code to run.
  SoftBody_BeforeUpdate(body.Object());
  SoftBody_AfterUpdate(body.Object(), elapsed, bones);
}

}  // namespace vesk::test
