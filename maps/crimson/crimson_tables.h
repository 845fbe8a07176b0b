// The Crimson parts' tables: the 28 pack files that take free host resources, the stock
// rows and controllers of stages 44 and 45, and the two sound banks of Crimson-Audio.
//
// The digests of the pack's files and the host's stored names of the 30 resources are
// data only the released pack and the supported game can give. They are kept apart
// (HostData) and empty until recorded; an empty value never matches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "maps/frame/payload.h"

namespace TarnMaps::Crimson {

inline constexpr uint32_t kCrimsonStage = 44;
inline constexpr uint32_t kCrimson2Stage = 45;

// ---- the pack's files on free host resources, in write order

inline constexpr size_t kPayloadRows = 28;
extern const PayloadEntry CrimsonPayload[kPayloadRows];

// ---- stage rows: the first 13 of a row's 15 words are compared

inline constexpr size_t kRowWords = 13;
inline constexpr size_t kRowBytes = 4 * kRowWords;
using StageRow = std::array<uint32_t, kRowWords>;
extern const StageRow kCrimsonStockRow;   // stage 44
extern const StageRow kCrimson2StockRow;  // stage 45

// Host offsets of the stock controllers of stages 44 and 45.
inline constexpr uint32_t kCrimsonController = 0xFA6F0;
inline constexpr uint32_t kCrimson2Controller = 0x103750;

// The stock sound banks of stages 44 and 45, silenced by the Crimson part.
inline constexpr uint32_t kNoSoundBank = 65535;

// ---- Crimson-Audio's banks

struct CrimsonBank {
  uint32_t resourceId;
  uint32_t stage;
  const char* storedName;  // opaque host text (19 and 20 bytes), compared byte for byte
  const char* path;        // relative to the game folder
};
inline constexpr size_t kBankRows = 2;
extern const CrimsonBank CrimsonBanks[kBankRows];
// The banks' resource type, the same as every stage sound bank's.
inline constexpr uint32_t kBankType = 43;

// ---- what only the released pack and the supported game can give

struct CrimsonHostData {
  std::span<const PayloadEntry, kPayloadRows> payload;
  std::span<const CrimsonBank, kBankRows> banks;
};
const CrimsonHostData& HostData();
#ifdef VESK_TEST_SEAMS
// The test's own payload rows and bank rows (null: the recorded ones).
void SetHostDataForTest(const CrimsonHostData* data);
#endif

}  // namespace TarnMaps::Crimson
