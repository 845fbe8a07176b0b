// The Crimson-Audio part of Tarn-Maps: once the Crimson part has silenced stages 44 and
// 45, their stage sound banks become resources 22741 and 22742, pointed at two bank
// files of the pack. Six fields, written as one transaction: the audio of 44/45 stays
// silent unless every field was written.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "maps/crimson/crimson_tables.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/patch_record.h"

namespace TarnMaps::Crimson {

inline constexpr char kCrimsonAudioIni[] = "Tarn-Crimson-Audio.ini";
inline constexpr char kCrimsonAudioLog[] = "Tarn-Crimson-Audio.log";
inline constexpr char kAudioSection[] = "CrimsonAudio";
inline constexpr char kEnabledKey[] = "Enabled";
inline constexpr int kEnabledInCode = 1;  // no built-in row; any other value disables

// The Crimson part's silenced audio entries are polled this many times, this far apart.
inline constexpr uint32_t kSilenceChecks = 240;
inline constexpr DWORD kSilenceStepMs = 250;

// A bank file shorter than this counts as missing.
inline constexpr uint32_t kMinBankBytes = 4096;

// The bank file's size when it exists with at least 4096 bytes and under 4 GiB.
std::optional<uint32_t> BankFileSize(const std::string& path);

// Resource entry as the stock game keeps it for a free bank: type 43, -1 in the fourth
// word, the expected stored name and the link text "dummy".
bool BankResourceStock(uintptr_t hostBase, const CrimsonBank& bank);

// Per bank, in table order: its resource entry, its size entry, its stage's audio entry.
inline constexpr size_t kAudioRecords = 3 * kBankRows;
using AudioRecords = std::array<PatchRecord<kCrimsonRecordWidth>, kAudioRecords>;
std::optional<AudioRecords> BuildAudioRecords(uintptr_t hostBase, const std::array<uint32_t, kBankRows>& sizes);

// The six fields as one transaction; false (every written field restored) on a failure.
bool CommitAudioRecords(const AudioRecords& records);

// ---- the part thread

void StartCrimsonAudio();
DWORD WINAPI CrimsonAudioMain(LPVOID);

// Everything the part thread does once the game folder is known; true when applied.
bool RunCrimsonAudio(const std::string& gameFolder);

}  // namespace TarnMaps::Crimson
