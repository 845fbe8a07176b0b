/*
 * Turns the stage sound banks of stages 44 and 45, once the Crimson part has silenced them, into
 * two resources pointed at the pack's bank files. RunCrimsonAudio checks the executable and the
 * ini switch. It then polls until every bank's stage audio entry holds kNoSoundBank, and checks
 * each bank's resource entry and file before building any record. BuildAudioRecords prepares three
 * records per bank, and CommitAudioRecords writes all of them as one transaction. Each refusal or
 * failure ends the part with one log line.
 */
#include "maps/crimson/crimson_audio.h"

#include <cstdio>

#include "common/host/host_address.h"
#include "common/test_seams.h"
#include "maps/danger_zone/host_entries.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps::Crimson {
namespace {

using DangerZone::AssetWords;
using DangerZone::FlagWords;

constexpr char kFirstLine[] = "Startup v1: Crimson PS4 sound banks (22741/22742).";
constexpr char kExeDiffers[] = "Refused: executable differs.";
constexpr char kDisabled[] = "Disabled by configuration.";
constexpr char kNotSilenced[] = "Refused: Tarn-Crimson.asi not applied (stage audio table not silenced).";
constexpr char kResourceDiffers[] = "Refused: resource %lu differs.";
constexpr char kMissingFile[] = "Refused: missing file %s.";
constexpr char kWriteFailed[] = "Refused: write failed.";
constexpr char kApplied[] = "Applied v1: 22741 (%lu bytes) + 22742 (%lu bytes) -> stage audio 44/45.";

// Output is cut at 511 characters plus the terminator, because snprintf never writes past line;
// the returned string copies up to the first null.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

// True only when every bank row's stage audio entry reads back as kNoSoundBank. A failed read
// counts as not silenced yet, so polling goes on.
bool AudioSilenced(uintptr_t hostBase) {
  for (const CrimsonBank& bank : HostData().banks) {
    uint32_t entry = 0;
    if (!ReadHostBytes(hostBase + AudioEntryAt(bank.stage), &entry, sizeof entry) || entry != kNoSoundBank)
      return false;
  }
  return true;
}

// Polls up to kSilenceChecks times and skips the sleep after the last check: 240 checks and 239
// waits of 250 ms, about 60 seconds before the refusal.
bool WaitForSilence(uintptr_t hostBase) {
  for (uint32_t check = 1; check <= kSilenceChecks; ++check) {
    if (AudioSilenced(hostBase)) return true;
    if (check < kSilenceChecks) vesk::Attendre(kSilenceStepMs);
  }
  return false;
}

// Each bank's resource and file, in table order; the first refusal is logged.
bool BanksReady(uintptr_t hostBase, const std::string& gameFolder, std::array<uint32_t, kBankRows>* sizes,
                const PartLog& log) {
  // Stops at the first bank that fails, so only one refusal line is logged. sizes then holds only
  // the banks checked before it, and the caller drops them on false.
  for (size_t i = 0; i < kBankRows; ++i) {
    const CrimsonBank& bank = HostData().banks[i];
    if (!BankResourceStock(hostBase, bank)) {
      log(Format(kResourceDiffers, static_cast<unsigned long>(bank.resourceId)).c_str());
      return false;
    }
    // The size is read from gameFolder joined with the bank's path, while the records later hand
    // the host the bare path through its pointer.
    const std::optional<uint32_t> size = BankFileSize(gameFolder + bank.path);
    if (!size) {
      log(Format(kMissingFile, bank.path).c_str());
      return false;
    }
    (*sizes)[i] = *size;
  }
  return true;
}

}  // namespace

// Rejects directories and files of 4 GiB or more (nFileSizeHigh nonzero), because the size entry
// keeps 32 bits. A 3000-byte file fails the kMinBankBytes test and counts as missing.
std::optional<uint32_t> BankFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || data.nFileSizeHigh != 0 ||
      data.nFileSizeLow < kMinBankBytes)
    return std::nullopt;
  return data.nFileSizeLow;
}

// The tests short-circuit in order: a failed read returns false before any field is used, and link
// must be nonzero before it is turned into a host pointer and compared with kFreeLinkText.
bool BankResourceStock(uintptr_t hostBase, const CrimsonBank& bank) {
  AssetWords asset{};
  return ReadHostBytes(hostBase + AssetEntryAt(bank.resourceId), &asset, sizeof asset) && asset.type == kBankType &&
         asset.word == kAssetEntryWord && DangerZone::StoredNameIs(asset.name, bank.storedName) && asset.link != 0 &&
         HostTextEquals(vesk::HostPointer(asset.link), kFreeLinkText);
}

std::optional<AudioRecords> BuildAudioRecords(uintptr_t hostBase, const std::array<uint32_t, kBankRows>& sizes) {
  uint32_t link = 0;
  // The link text and each bank path must convert to 32-bit host words. Any failed conversion
  // yields nothing, so no partial set reaches the commit.
  if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(kPayloadLinkText), &link)) return std::nullopt;
  AudioRecords records;
  size_t next = 0;
  // Each call fills records[next] and advances next, so six successful calls for two banks fill
  // kAudioRecords exactly.
  auto add = [&](uint32_t offset, const void* replacement, uint32_t length) {
    return RecordOverCurrentBytes(hostBase + offset, replacement, length, &records[next++]);
  };
  for (size_t i = 0; i < kBankRows; ++i) {
    const CrimsonBank& bank = HostData().banks[i];
    uint32_t path = 0;
    if (!vesk::ToHostPointer(reinterpret_cast<uintptr_t>(bank.path), &path)) return std::nullopt;
    // The new entry holds the path pointer, the bank type, the payload link and kAssetEntryWord.
    // The size entry takes the file size with 0 beside it, so a 1,000,000-byte file gives
    // {1000000, 0}.
    const AssetWords asset = {path, kBankType, link, kAssetEntryWord};
    const FlagWords size = {sizes[i], 0};
    if (!add(AssetEntryAt(bank.resourceId), &asset, sizeof asset) ||
        !add(FlagEntryAt(bank.resourceId), &size, sizeof size) ||
        !add(AudioEntryAt(bank.stage), &bank.resourceId, sizeof bank.resourceId))
      return std::nullopt;
  }
  return records;
}

bool CommitAudioRecords(const AudioRecords& records) {
  return ApplyPatchTransaction<kCrimsonRecordWidth>(records).applied;
}

void StartCrimsonAudio() { StartPartThread(&CrimsonAudioMain); }

DWORD WINAPI CrimsonAudioMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part.
  try {
    // Without a game folder there is nowhere to log, so the part ends without a line.
    const std::optional<std::string> folder = HostGameFolder();
    if (folder) RunCrimsonAudio(*folder);
  } catch (...) {
  }
  return 0;
}

bool RunCrimsonAudio(const std::string& gameFolder) {
  const PartLog log = PartLog::Open(gameFolder, kCrimsonAudioLog);
  log(kFirstLine);
  // The module handle of the executable is its base. The image check comes before any settings or
  // table are read.
  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  if (!HostImageSupported(hostBase)) {
    log(kExeDiffers);
    return false;
  }
  const std::string settings = PartSettingsPath(gameFolder, kCrimsonAudioIni);
  // A missing key falls back to kEnabledInCode and leaves the part enabled; any other value
  // disables it.
  if (IniInt(kAudioSection, kEnabledKey, kEnabledInCode, settings.c_str()) != kEnabledInCode) {
    log(kDisabled);
    return false;
  }
  // Waits up to about a minute for the Crimson part's silencing before refusing.
  if (!WaitForSilence(hostBase)) {
    log(kNotSilenced);
    return false;
  }
  std::array<uint32_t, kBankRows> sizes{};
  if (!BanksReady(hostBase, gameFolder, &sizes, log)) return false;
  const std::optional<AudioRecords> records = BuildAudioRecords(hostBase, sizes);
  // A failed build and a failed transaction share one log line.
  if (!records || !CommitAudioRecords(*records)) {
    log(kWriteFailed);
    return false;
  }
  // sizes[0] and sizes[1] are the table rows of 22741 and 22742, as the line's text gives them.
  log(Format(kApplied, static_cast<unsigned long>(sizes[0]), static_cast<unsigned long>(sizes[1])).c_str());
  return true;
}

}  // namespace TarnMaps::Crimson
