/*
 * Builds the fake world the velo tests run against. It encodes fiche records and the six file
 * blocks, fills the host's physics tables with recognisable byte patterns, and takes digests of
 * those tables for the loader to check. It also provides body objects in blocks of their own.
 * VeloTest::SetUp must write the tables before taking digests, so the digests match. Load writes
 * the file, asks PS4Velo::Charger to accept it, and keeps native copies only on success.
 */
#include "tests/extra_velo/velo_fixture.h"

#include <cstring>

namespace vesk::test {
namespace {

using namespace vesk::extra;

std::vector<std::string> g_lines;

void Capture(const char* line) { g_lines.emplace_back(line); }

void PutF32(std::vector<uint8_t>& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  kvsdtest::PutU32(out, bits);
}

void WriteF32(uint32_t offset, float value) { std::memcpy(Host(offset), &value, sizeof value); }

}  // namespace

// A fiche is 8 header bytes (costume, form, vib, def, bal, 3 zeros), 14 floats (56), 76 press
// bytes, 8 zeros, 68 swing bytes and 4 zeros: 220 bytes, the element size of the fiches block. The
// scope tests read the 14 floats back as both seven-float sides.
std::vector<uint8_t> FicheBytes(const FicheSpec& fiche) {
  std::vector<uint8_t> out = {fiche.costume, fiche.form, fiche.vib, fiche.def, fiche.bal, 0, 0, 0};
  for (int i = 0; i < 14; ++i) PutF32(out, fiche.value);
  out.insert(out.end(), 76, fiche.pressByte);
  out.insert(out.end(), 8, 0);
  out.insert(out.end(), 68, fiche.swingByte);
  out.insert(out.end(), 4, 0);
  return out;
}

std::vector<kvsdtest::Block> VeloBlocks(const std::vector<FicheSpec>& fiches,
                                        const std::vector<std::pair<uint32_t, std::pair<uint16_t, uint16_t>>>& index) {
  // opt_velo is 32 bytes 0xA0..0xBF followed by four floats, 48 bytes in all. The press scale sits
  // at offset 44.
  std::vector<uint8_t> opt;
  for (int i = 0; i < 32; ++i) opt.push_back(static_cast<uint8_t>(0xA0 + i));
  for (float limit : {kOptB, kOptC, kOptPressLimit, kOptPressScale}) PutF32(opt, limit);
  std::vector<uint8_t> swing;
  // Five console swing records of 72 bytes each. The loader keeps all 72 bytes, which is why
  // kSwing[5 + r][71] holds the console byte.
  for (int r = 0; r < 5; ++r) swing.insert(swing.end(), 72, static_cast<uint8_t>(kConsoleSwingByte + r));
  std::vector<uint8_t> constantes;
  PutF32(constantes, 0.5f);
  kvsdtest::PutU32(constantes, 0x33333333);
  kvsdtest::PutU32(constantes, 0x44444444);
  // Each character has a little-endian 16-bit first fiche and count at byte 2·character. The 128
  // bytes give characters 0..63 a slot, and unlisted characters keep 0, 0.
  std::vector<uint8_t> premier(128, 0);
  std::vector<uint8_t> nombre(128, 0);
  for (const auto& [character, range] : index) {
    premier[2 * character] = static_cast<uint8_t>(range.first);
    premier[2 * character + 1] = static_cast<uint8_t>(range.first >> 8);
    nombre[2 * character] = static_cast<uint8_t>(range.second);
    nombre[2 * character + 1] = static_cast<uint8_t>(range.second >> 8);
  }
  std::vector<uint8_t> rows;
  for (const FicheSpec& fiche : fiches) {
    const std::vector<uint8_t> bytes = FicheBytes(fiche);
    rows.insert(rows.end(), bytes.begin(), bytes.end());
  }
  // The element sizes are 0 for the untyped blocks, 4 for constantes, 2 for premier and nombre,
  // and 220 for fiches. The loader tests alter exactly these fields and sizes.
  return {{"opt_velo", 0, opt},       {"swing_ps4", 0, swing}, {"constantes", 4, constantes},
          {"premier", 2, premier},    {"nombre", 2, nombre},   {"fiches", 220, rows}};
}

void WriteNativeHostTables() {
  // A background pattern covers the whole span, so bytes outside the known tables also have values
  // to compare.
  for (uint32_t i = 0; i < kNativeTablesSpan; ++i) *Host(GameOptionTable + i) = static_cast<uint8_t>(i % 251);
  for (uint32_t r = 0; r < 10; ++r) std::memset(Host(kSwingTableOffset + r * 68), 0x20 + r, 68);
  for (uint32_t r = 0; r < 4; ++r) std::memset(Host(kPressTableOffset + r * 76), 0x30 + r, 76);
  // Twenty 20-byte state records. a = 0.3 + 0.05·r (record 2 is 0.4, record 10 is 0.8), an id of
  // 0x1000 + r, c = 0.9, and two marker words that the constants replace.
  for (uint32_t r = 0; r < 20; ++r) {
    const uint32_t at = kStateTableOffset + r * 20;
    WriteF32(at, 0.3f + 0.05f * static_cast<float>(r));
    WriteHostU32(at + 4, 0x1000 + r);
    WriteF32(at + 8, 0.9f);
    WriteHostU32(at + 12, 0xDDDD);
    WriteHostU32(at + 16, 0xEEEE);
  }
  WriteHostU32(kModeWordOffset, 1);
}

// The digests cover swing records 0..4 (5·68 = 340 bytes), all four press records (4·76 = 304) and
// all twenty state records (400). A flipped byte past 340 in the swing table therefore still
// loads.
HostTableDigests NativeDigests() {
  return {{true, Fnv64(Host(kSwingTableOffset), 340)},
          {true, Fnv64(Host(kPressTableOffset), 304)},
          {true, Fnv64(Host(kStateTableOffset), 400)}};
}

std::vector<uint8_t> HostPhysicsBytes() { return ReadHost(GameOptionTable, kNativeTablesSpan); }

BodyObject::BodyObject(uint32_t actor, uint32_t swing, uint32_t press) : block_(0x1000) {
  // Filling 0x400 bytes with i·7 gives every byte the scope must leave alone a known value for
  // Bytes() to compare. Word 0 = 1 is the live mark that the dead-object test clears.
  for (uint32_t i = 0; i < 0x400; ++i) block_.Bytes()[i] = static_cast<uint8_t>(i * 7);
  SetU32(0, 1);
  SetU32(kBodyActor, actor);
  SetU32(kBodySwingIndex, swing);
  SetU32(kBodyPressIndex, press);
  SetSide(kBodySide0, 1.0f);
  SetSide(kBodySide1, 11.0f);
}

uint32_t BodyObject::U32(uint32_t offset) const {
  uint32_t value;
  std::memcpy(&value, block_.Bytes() + offset, sizeof value);
  return value;
}

void BodyObject::SetU32(uint32_t offset, uint32_t value) { std::memcpy(block_.Bytes() + offset, &value, sizeof value); }

std::vector<float> BodyObject::Side(uint32_t offset) const {
  std::vector<float> out(7);
  std::memcpy(out.data(), block_.Bytes() + offset, 28);
  return out;
}

// Writes first, first+1 … first+6, so a side set to 11 ends in 17.
void BodyObject::SetSide(uint32_t offset, float first) {
  for (int i = 0; i < 7; ++i) {
    const float value = first + static_cast<float>(i);
    std::memcpy(block_.Bytes() + offset + 4 * i, &value, sizeof value);
  }
}

std::vector<uint8_t> BodyObject::Bytes() const { return {block_.Bytes(), block_.Bytes() + 0x400}; }

void VeloTest::SetUp() {
  WriteNativeHostTables();
  PS4Velo::SetHostDigestsForTests(NativeDigests());
  game_.Write("VeskExtra.ini", "[SoftEngineVelo]\r\nPS4LimitC=1\r\nPS4BodyInput=1\r\nPS4BodyEcho=1\r\n");
  SetEngineIniPath((game_.Path() / "VeskExtra.ini").string().c_str());
  ReloadEngineSettings(true);
  ResetActorSlotsForTests();
  g_lines.clear();
  CaptureVeloLogForTests(Capture);
}

void VeloTest::TearDown() {
  VeloFlag = 0;
  CaptureVeloLogForTests(nullptr);
  SetVeloCostumeTablesForTests(nullptr);
  // The shipped digests do not match the fake tables, so a later load without SetUp is refused.
  PS4Velo::SetHostDigestsForTests(kShippedHostDigests);
}

const char* VeloTest::Load(const std::vector<kvsdtest::Block>& blocks) {
  const std::vector<uint8_t> file = kvsdtest::File(blocks);
  game_.Write("maps\\VeskStages\\SoftEngineVelo.kvsd", std::string(file.begin(), file.end()));
  const std::string folder = game_.Path().string() + "\\";
  // The folder is passed with a trailing backslash, and the file is expected under maps\VeskStages
  // inside it.
  const char* refusal = PS4Velo::Charger(folder.c_str(), GameAddress);
  if (refusal == nullptr) PS4Velo::KeepNativeCopies();
  return refusal;
}

const std::vector<std::string>& VeloTest::Lines() { return g_lines; }

}  // namespace vesk::test
