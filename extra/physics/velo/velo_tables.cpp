/*
 * Checks the table file's blocks and the host's physics tables, builds VeloTables from both, and
 * answers fiche lookups in it. DecodeVeloTables runs the steps in order: block sizes, host
 * digests, filling, then the fiche index, and it stops at the first failure text. FillVeloTables
 * dereferences each block unchecked, so it relies on CheckVeloBlocks having passed. kRows points
 * into the file's fiches data, so the tables hold only while that data lives.
 */
#include "extra/physics/velo/velo_tables.h"

#include <cstring>

#include "common/data/hash.h"

namespace vesk::extra {
namespace {

constexpr char kOptVeloName[] = "opt_velo";
constexpr char kSwingPs4Name[] = "swing_ps4";
constexpr char kConstantesName[] = "constantes";
constexpr char kPremierName[] = "premier";
constexpr char kNombreName[] = "nombre";
constexpr char kFichesName[] = "fiches";

// Only these ids reach the kFirst and kCount indexing in FindFiche. All are below kCharacterIds
// (64), so the index stays in range.
constexpr uint32_t kFicheCharacters[] = {1, 5, 7, 10, 12, 13, 15, 16, 20, 21, 30,
                                         32, 33, 39, 40, 42, 43, 44, 45, 47, 48};

// Little-endian whatever the machine's byte order.
uint16_t ReadU16Le(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// A missing block fails like a wrongly sized one.
bool SizeIs(const KvSDBloc* block, uint32_t size) { return block != nullptr && block->dataSize == size; }

bool Matches(const uint8_t* bytes, uint32_t size, const HostDigest& expected) {
  // An unknown digest fails before any hashing.
  return expected.known && Fnv1a64(bytes, size) == expected.value;
}

void PutU32Le(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t F32Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A NaN value fails the comparison and yields clamp.
float Lower(float clamp, float value) { return value < clamp ? value : clamp; }

}  // namespace

float ReadF32(const uint8_t* at) {
  const uint32_t bits = ReadU32Le(at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t ReadU32Le(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

const char* CheckVeloBlocks(const KvSD& file) {
  const KvSDBloc* fiches = file.Find(kFichesName);
  const bool sized = SizeIs(file.Find(kOptVeloName), kOptVeloSize) &&
                     SizeIs(file.Find(kSwingPs4Name), kSwingPs4Size) &&
                     SizeIs(file.Find(kConstantesName), kConstantesSize) &&
                     SizeIs(file.Find(kPremierName), kPremierSize) && SizeIs(file.Find(kNombreName), kNombreSize);
  // Typed records only: an untyped block of a size that 220 happens to divide is not fiches.
  const bool fichesTyped = fiches != nullptr && fiches->elementSize == kFicheSize && fiches->dataSize != 0;
  return sized && fichesTyped ? nullptr : kVeloBadBlock;
}

const char* CheckHostTables(const HostTablesView& host, const HostTableDigests& expected) {
  // Checked in order swing, press, state; the first mismatch stops the check.
  if (!Matches(host.swing, kSwingDigestSize, expected.swing)) return kVeloHostTables;
  if (!Matches(host.press, kPressTableSize, expected.press)) return kVeloHostTables;
  if (!Matches(host.state, kStateTableSize, expected.state)) return kVeloHostTables;
  return nullptr;
}

void FillVeloTables(const KvSD& file, const HostTablesView& host, VeloTables& out) {
  std::memcpy(out.kOptVelo, file.Find(kOptVeloName)->data, kOptVeloSize);
  // Host records are 68 bytes, so zeroing leaves bytes 68..71 of records 0..4 at zero.
  std::memset(out.kSwing, 0, sizeof out.kSwing);
  for (uint32_t i = 0; i < kNativeSwingRecords; ++i)
    std::memcpy(out.kSwing[i], host.swing + i * kSwingRecordSize, kSwingRecordSize);
  const uint8_t* console = file.Find(kSwingPs4Name)->data;
  // Console record i lands at index 5 + i. For example, record 7 comes from console bytes
  // 144..215.
  for (uint32_t i = 0; i < kSwingRecords - kNativeSwingRecords; ++i)
    std::memcpy(out.kSwing[kNativeSwingRecords + i], console + i * kConsoleSwingSize, kConsoleSwingSize);
  std::memcpy(out.kState, host.state, kStateTableSize);
  const uint8_t* constantes = file.Find(kConstantesName)->data;
  out.kClamp = ReadU32Le(constantes);
  out.kState3 = ReadU32Le(constantes + 4);
  out.kState4 = ReadU32Le(constantes + 8);
  const uint8_t* premier = file.Find(kPremierName)->data;
  const uint8_t* nombre = file.Find(kNombreName)->data;
  for (uint32_t c = 0; c < kCharacterIds; ++c) {
    out.kFirst[c] = ReadU16Le(premier + 2 * c);
    out.kCount[c] = ReadU16Le(nombre + 2 * c);
  }
  const KvSDBloc* fiches = file.Find(kFichesName);
  out.kRows = fiches->data;
  // For example, a 660-byte block gives 3 fiches.
  out.kNombreFiches = fiches->dataSize / kFicheSize;
}

const char* CheckFicheIndex(const VeloTables& tables) {
  for (uint32_t c = 0; c < kCharacterIds; ++c) {
    if (tables.kCount[c] == 0) continue;
    // Summed in uint32_t. With 5 fiches, first 3 and count 2 passes (3 + 2 = 5), but first 4 fails
    // (6 > 5). A count of 0 skips the check whatever first holds.
    if (uint32_t{tables.kFirst[c]} + tables.kCount[c] > tables.kNombreFiches) return kVeloBadIndex;
  }
  return nullptr;
}

const char* DecodeVeloTables(const KvSD& file, const HostTablesView& host, const HostTableDigests& expected,
                             VeloTables& out) {
  if (const char* refusal = CheckVeloBlocks(file)) return refusal;
  if (const char* refusal = CheckHostTables(host, expected)) return refusal;
  FillVeloTables(file, host, out);
  return CheckFicheIndex(out);
}

bool CharacterHasFiches(uint32_t character) {
  for (uint32_t listed : kFicheCharacters) {
    if (listed == character) return true;
  }
  return false;
}

int32_t FindFiche(const VeloTables& tables, uint32_t character, uint8_t costume, uint8_t form) {
  // The list check comes first so that kCount is indexed only for a listed id.
  if (!CharacterHasFiches(character) || tables.kCount[character] == 0) return kFicheNone;
  const uint32_t first = tables.kFirst[character];
  // The first fiche in first..first+count-1 whose costume and form bytes match wins, and
  // CheckFicheIndex keeps that range inside kRows.
  for (uint32_t i = first; i < first + tables.kCount[character]; ++i) {
    const uint8_t* fiche = FicheAt(tables, static_cast<int32_t>(i));
    if (fiche[kFicheCostume] == costume && fiche[kFicheForm] == form) return static_cast<int32_t>(i);
  }
  return kFicheNone;
}

const uint8_t* FicheAt(const VeloTables& tables, int32_t index) {
  // No bounds check, so index must be a non-negative value returned by FindFiche.
  return tables.kRows + static_cast<size_t>(index) * kFicheSize;
}

void BuildVeloStateTable(const VeloTables& tables, uint8_t (&out)[kStateTableSize]) {
  float clamp;
  std::memcpy(&clamp, &tables.kClamp, sizeof clamp);
  for (uint32_t r = 0; r < kStateRecords; ++r) {
    const uint8_t* in = tables.kState + r * kStateRecordSize;
    uint8_t* record = out + r * kStateRecordSize;
    // With clamp 1.0, an a of 2.5 becomes 1.0 and a c of 0.5 stays 0.5; the b bytes are copied
    // unchanged.
    PutU32Le(record, F32Bits(Lower(clamp, ReadF32(in))));
    std::memcpy(record + 4, in + 4, 4);
    PutU32Le(record + 8, F32Bits(Lower(clamp, ReadF32(in + 8))));
    PutU32Le(record + 12, tables.kState3);
    PutU32Le(record + 16, tables.kState4);
  }
}

}  // namespace vesk::extra
