// The console tables of the Velo soft engine: what SoftEngineVelo.kvsd must hold, how
// the engine's tables are filled from it and from the host's own physics tables, and
// the fiche lookup by character, costume and form.
//
// Format notes (blocks of a KvSD file, first block of each name):
//   opt_velo   48 bytes   bytes 0..31 go over option table bytes +64..+95; f32 at 32, 36,
//                         40, 44: limit B, limit C, press limit, press scale
//   swing_ps4  360 bytes  five 72-byte swing records, for swing indices 5..9
//   constantes 12 bytes   u32 clamp (used as f32), u32 state word 3, u32 state word 4
//   premier    128 bytes  64 u16: first fiche of each character id
//   nombre     128 bytes  64 u16: fiche count of each character id
//   fiches     n x 220    typed with element size 220 (an untyped block is refused even
//                         when 220 divides its size), at least one record
// A file is taken only when, for every character with fiches, first + count stays
// within the fiches block: a lookup then never leaves it.
//
// Plain C++ without Windows headers, so that the native fuzz target builds it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/data/kvsd.h"
#include "extra/kit/host_places.h"

namespace vesk::extra {

// The four failure texts of the loader.
inline constexpr char kVeloFileMissing[] = "SoftEngineVelo.kvsd absent ou illisible";
inline constexpr char kVeloBadBlock[] = "SoftEngineVelo.kvsd : bloc manquant ou de mauvaise taille";
inline constexpr char kVeloHostTables[] = "tables PC inattendues (game.exe 1.10C ?)";
inline constexpr char kVeloBadIndex[] = "SoftEngineVelo.kvsd : index de fiches incoherent";

inline constexpr char kVeloFile[] = "maps\\VeskStages\\SoftEngineVelo.kvsd";

inline constexpr uint32_t kOptVeloSize = 48;
inline constexpr uint32_t kSwingPs4Size = 360;
inline constexpr uint32_t kConstantesSize = 12;
inline constexpr uint32_t kCharacterIds = 64;
inline constexpr uint32_t kPremierSize = kCharacterIds * 2;
inline constexpr uint32_t kNombreSize = kCharacterIds * 2;

// Host physics tables from GameOptionTable on, offsets from the host's image base.
inline constexpr uint32_t kNativeTablesSpan = 2260;  // all of it must be readable
inline constexpr uint32_t kSwingTableOffset = 0xCBD7A0;
inline constexpr uint32_t kPressTableOffset = 0xCBDA48;
inline constexpr uint32_t kStateTableOffset = 0xCBDE60;
inline constexpr uint32_t kModeWordOffset = 0xCBDFF0;

inline constexpr uint32_t kSwingRecordSize = 68;
inline constexpr uint32_t kSwingRecords = 10;
inline constexpr uint32_t kNativeSwingRecords = 5;
inline constexpr uint32_t kConsoleSwingSize = 72;  // a console record; only 68 bytes reach the host
inline constexpr uint32_t kPressRecordSize = 76;
inline constexpr uint32_t kPressRecords = 4;
inline constexpr uint32_t kStateRecordSize = 20;
inline constexpr uint32_t kStateRecords = 20;
inline constexpr uint32_t kStateTableSize = kStateRecordSize * kStateRecords;  // 400
inline constexpr uint32_t kOptionSwapOffset = 64;
inline constexpr uint32_t kOptionSwapSize = 32;
// The host digests cover the first 340 bytes (5 records) of the swing table.
inline constexpr uint32_t kSwingDigestSize = kNativeSwingRecords * kSwingRecordSize;
inline constexpr uint32_t kPressTableSize = kPressRecords * kPressRecordSize;  // 304

// kOptVelo fields.
inline constexpr uint32_t kOptLimitB = 32;
inline constexpr uint32_t kOptLimitC = 36;
inline constexpr uint32_t kOptPressLimit = 40;
inline constexpr uint32_t kOptPressScale = 44;

// VeloFiche: one console record of a character's costume and form.
inline constexpr uint32_t kFicheSize = 220;
inline constexpr uint32_t kFicheCostume = 0;
inline constexpr uint32_t kFicheForm = 1;
inline constexpr uint32_t kFicheVib = 2;
inline constexpr uint32_t kFicheDef = 3;
inline constexpr uint32_t kFicheBal = 4;
inline constexpr uint32_t kFicheActorValues = 8;  // 7 f32 of side 0, then 7 of side 1
inline constexpr uint32_t kFichePress = 64;
inline constexpr uint32_t kFicheSwing = 148;

inline constexpr uint32_t kSideValues = 7;
inline constexpr uint32_t kSideBytes = kSideValues * 4;

// The fiche lookup's answers besides an index.
inline constexpr int32_t kFicheNotLooked = -1;
inline constexpr int32_t kFicheNone = -3;

// A host table's expected FNV-1a-64; one that is not known never matches.
struct HostDigest {
  bool known;
  uint64_t value;
};

struct HostTableDigests {
  HostDigest swing;  // first 340 bytes of the swing table
  HostDigest press;  // the 304 bytes of the press table
  HostDigest state;  // the 400 bytes of the state table
};

// The supported build's digests: data of the real game, not known here, so that a
// real game's tables are refused until they are filled in.
inline constexpr HostTableDigests kShippedHostDigests{{false, 0}, {false, 0}, {false, 0}};

// The host tables as the loader reads them (at least the sizes named above).
struct HostTablesView {
  const uint8_t* swing;
  const uint8_t* press;
  const uint8_t* state;
};

// The engine's console tables, filled once.
struct VeloTables {
  uint8_t kOptVelo[kOptVeloSize];
  uint8_t kSwing[kSwingRecords][kConsoleSwingSize];
  uint8_t kState[kStateTableSize];
  uint32_t kClamp;
  uint32_t kState3;
  uint32_t kState4;
  uint16_t kFirst[kCharacterIds];
  uint16_t kCount[kCharacterIds];
  const uint8_t* kRows;  // inside the loaded file, kNombreFiches x 220 bytes
  uint32_t kNombreFiches;
};

// Steps of the loader after the file was read; each returns null or its failure text.
// Checks the six blocks' presence and sizes.
const char* CheckVeloBlocks(const KvSD& file);
// Compares the three host tables with their digests, in order.
const char* CheckHostTables(const HostTablesView& host, const HostTableDigests& expected);
// Fills every table (the host swing and state tables included); the blocks were checked.
void FillVeloTables(const KvSD& file, const HostTablesView& host, VeloTables& out);
// Every character with fiches keeps first + count within the fiches.
const char* CheckFicheIndex(const VeloTables& tables);
// The whole sequence on a loaded file.
const char* DecodeVeloTables(const KvSD& file, const HostTablesView& host, const HostTableDigests& expected,
                             VeloTables& out);

// The characters that have console fiches.
bool CharacterHasFiches(uint32_t character);
// The first fiche of the character whose costume and form bytes match, or kFicheNone
// (also for an unlisted character or one without fiches).
int32_t FindFiche(const VeloTables& tables, uint32_t character, uint8_t costume, uint8_t form);
// The 220 bytes of fiche index (which FindFiche returned).
const uint8_t* FicheAt(const VeloTables& tables, int32_t index);

// The state table used inside scopes: every record {a, b, c, d, e} of kState becomes
// {min(clamp, a), b, min(clamp, c), kState3, kState4}.
void BuildVeloStateTable(const VeloTables& tables, uint8_t (&out)[kStateTableSize]);

float ReadF32(const uint8_t* at);
uint32_t ReadU32Le(const uint8_t* at);

}  // namespace vesk::extra
