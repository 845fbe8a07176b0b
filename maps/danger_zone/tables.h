// The Danger Zone parts' tables: the pack's files, the eleven free host resources they
// take, the eight profiles of the DangerZone part and the four sound mixes of
// DNZ-Complete, with the host values both parts compare before they write.
//
// Digests of the pack's files and of game.exe, and the host's stored names of the
// resources, are data only the released pack and the supported game can give. They are
// kept apart (HostData) and empty until recorded; an empty value never matches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "maps/frame/host_tables.h"

namespace TarnMaps::DangerZone {

inline constexpr char kPackFolder[] = "maps\\BrindleDangerZone\\";

// ---- the pack's files

struct DangerZoneFile {
  const char* path;  // relative to the game folder
  uint32_t size;
  const char* digest;  // SHA-256, 64 lower-case hexadecimal characters
};
inline constexpr size_t kFileCount = 13;
extern const DangerZoneFile DangerZoneFiles[kFileCount];

// ---- the eleven free host resources 22699..22709

inline constexpr uint32_t kFirstResource = 22699;
inline constexpr uint32_t kLastResource = 22709;

struct DangerZoneResource {
  uint32_t id;
  uint32_t type;
  uint32_t flags[2];       // the stock FLAG words
  uint32_t column;         // the stage-row column that names it
  const char* storedName;  // opaque host text (24 to 34 bytes), compared byte for byte
};
inline constexpr size_t kResourceCount = 11;
extern const DangerZoneResource DangerZoneResources[kResourceCount];

// ---- stage rows: the first 13 of a row's 15 words are compared and written

inline constexpr size_t kRowWords = 13;
inline constexpr size_t kRowBytes = 4 * kRowWords;
using StageRow = std::array<uint32_t, kRowWords>;
inline constexpr uint32_t kNoResource = 65535;

inline constexpr uint32_t kDojoStage = 27;
inline constexpr uint32_t kProfile8Stage = 13;
// Host offsets of the stock controllers.
inline constexpr uint32_t kDojoController = GameDojoFactory;
inline constexpr uint32_t kStage13Controller = 0x638A00;
inline constexpr uint32_t kDangerZoneController = 0x107080;

extern const StageRow kDojoStockRow;
extern const StageRow kStage13StockRow;
extern const StageRow kDangerZoneStockRow;  // stage 43

// ---- profiles

inline constexpr int32_t kNoFile = -1;
struct ResourcePair {
  uint32_t resourceId;
  int32_t fileIndex;  // kNoFile: the slot is unused and skipped
};
inline constexpr size_t kPairSlots = 11;

struct DangerZoneProfile {
  const char* description;
  uint32_t hostStage;
  uint32_t controllerOffset;  // the host stage's stock controller
  ResourcePair pairs[kPairSlots];
  StageRow stockRow;    // the host stage's
  StageRow writtenRow;  // the stock row with each pair's column set to its resource
};
inline constexpr size_t kProfileCount = 8;
extern const DangerZoneProfile DangerZoneProfiles[kProfileCount];
// Profile 7 (index 6): the complete one, the state DNZ-Complete builds on.
inline constexpr size_t kCompleteProfile = 6;

// ---- sound mixes of stage 43

struct DangerZoneMix {
  const char* setting;  // the [DangerZoneSound] Mix value, compared exactly
  const char* path;
  uint32_t size;
  const char* digest;
  const char* lines[2];  // logged in order; null: none
};
inline constexpr size_t kMixCount = 4;
extern const DangerZoneMix DangerZoneMixes[kMixCount];

// Stage 43's sound bank resource, which DNZ-Complete points at the mix's file.
inline constexpr uint32_t kBankResource = 22738;
inline constexpr uint32_t kBankType = 43;
inline constexpr uint32_t kBankFlags[2] = {0x2AD000, 0};

// ---- what only the released pack and the supported game can give

struct DangerZoneHostData {
  std::span<const DangerZoneFile, kFileCount> files;
  std::span<const DangerZoneResource, kResourceCount> resources;
  std::span<const DangerZoneMix, kMixCount> mixes;
  const char* bankStoredName;      // resource 22738's stored name, an 18-byte text
  const char* supportedExeDigest;  // game.exe's SHA-256; empty: not recorded
  const char* thumbnailDigest;     // the DNZ-Thumbnail file's SHA-256
  // Resource 21149's stored name, 37 opaque bytes (21150's is the extra-stage menu's).
  std::span<const uint8_t> thumbnailPairStoredName;
};
const DangerZoneHostData& HostData();
#ifdef VESK_TEST_SEAMS
// The test's own pack, names and digests in place of the recorded ones (null: those).
void SetHostDataForTest(const DangerZoneHostData* data);
#endif

// The resource's row of HostData().resources; null for an id outside 22699..22709.
const DangerZoneResource* ResourceRow(uint32_t id);

}  // namespace TarnMaps::DangerZone
