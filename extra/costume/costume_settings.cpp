/*
 * Reads and writes the costume settings with the Win32 private-profile calls, taking each section,
 * key and default from kCostumeSettings. CostumeSettingsFile picks the file: a test path when one
 * is set, otherwise Extra_Ini. ReadDebugValues reads the debug keys again on every call.
 * TransitionOptions loads its two options once on the first Get, and Save writes them back to the
 * path copied at that time.
 */
#include "extra/costume/costume_settings.h"

#include <cstring>

#include "extra/frame/frame.h"

namespace vesk::extra {
namespace {

#ifdef VESK_TEST_SEAMS
std::atomic<const char*> g_testSettingsFile{nullptr};
#endif

bool WriteOption(CostumeKey key, bool on, const char* path) {
  const CostumeSetting& row = CostumeSettingRow(key);
  // WritePrivateProfileStringA returns nonzero on success, and the value is written as "1" or "0".
  return WritePrivateProfileStringA(row.section, row.key, on ? "1" : "0", path) != 0;
}

}  // namespace

bool ProcessPathUsable() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // GetModuleFileNameA returns MAX_PATH when it truncates and 0 on failure, so both are rejected.
  return length >= 1 && length < MAX_PATH && std::strchr(path, '\\') != nullptr;
}

const char* CostumeSettingsFile() {
#ifdef VESK_TEST_SEAMS
  if (const char* path = g_testSettingsFile.load()) return path;
#endif
  return Extra_Ini();
}

int ReadCostumeSetting(CostumeKey key, const char* path) {
  const CostumeSetting& row = CostumeSettingRow(key);
  // The UINT result is cast back so that a default of -1 comes back as -1.
  return static_cast<int>(GetPrivateProfileIntA(row.section, row.key, row.defaultValue, path));
}

int ReadCostumeSetting(CostumeKey key) { return ReadCostumeSetting(key, CostumeSettingsFile()); }

DebugValues ReadDebugValues() {
  DebugValues values;
  const char* path = CostumeSettingsFile();
  // When there is no file, the struct's defaults are returned unread.
  if (path[0] == '\0') return values;
  values.skipApply = ReadCostumeSetting(CostumeKey::kSkipApply, path) != 0;
  values.forceA = ReadCostumeSetting(CostumeKey::kForceA, path);
  values.forceAVal = ReadCostumeSetting(CostumeKey::kForceAVal, path);
  values.forceB = ReadCostumeSetting(CostumeKey::kForceB, path);
  values.forceBVal = ReadCostumeSetting(CostumeKey::kForceBVal, path);
  return values;
}

TransitionOptions& TransitionOptions::Get() {
  static TransitionOptions options;
  return options;
}

TransitionOptions::TransitionOptions() {
  const char* path = CostumeSettingsFile();
  // On this early return, path_ stays empty and both options stay 1, so Save later returns false.
  if (!ProcessPathUsable() || path[0] == '\0') return;
  // Copies at most MAX_PATH - 1 bytes, so the zeroed last byte keeps the string terminated.
  std::strncpy(path_, path, sizeof path_ - 1);
  enabled_[0].store(ReadCostumeSetting(CostumeKey::kEnableCostumeDestruction, path_) != 0 ? 1u : 0u);
  enabled_[1].store(ReadCostumeSetting(CostumeKey::kEnableCostumeTransformation, path_) != 0 ? 1u : 0u);
}

bool TransitionOptions::Save() const {
  if (path_[0] == '\0') return false;
  // Both writes are made even if the first one fails; index false is destruction, and true is
  // transformation.
  const bool destruction = WriteOption(CostumeKey::kEnableCostumeDestruction, Enabled(false), path_);
  const bool transformation = WriteOption(CostumeKey::kEnableCostumeTransformation, Enabled(true), path_);
  return destruction && transformation;
}

#ifdef VESK_TEST_SEAMS
void UseCostumeSettingsFileForTests(const char* path) { g_testSettingsFile.store(path); }
#endif

}  // namespace vesk::extra
