/*
 * Builds lookup tables from the key lists in settings.h and reads each setting from the part's ini
 * file, passing the key's table default as the fallback. Every reader uses the path stored at the
 * time of the call, so SetEsIniPath should run before the first read.
 */
#include "maps/extra_stages/core/settings.h"

#include <iterator>

#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

#define TARN_ES_KEY_ROW(section, key, value) {#section, #key, value},
// Both tables and both enums expand the same lists in the same order, so a key's enum value is the
// index of its own row.
constexpr IntSettingKey kIntKeys[] = {TARN_ES_INT_KEYS(TARN_ES_KEY_ROW)};
constexpr TextSettingKey kTextKeys[] = {TARN_ES_TEXT_KEYS(TARN_ES_KEY_ROW)};
#undef TARN_ES_KEY_ROW
static_assert(std::size(kIntKeys) == static_cast<size_t>(EsKey::Count));
static_assert(std::size(kTextKeys) == static_cast<size_t>(EsText::Count));

// Petal-field texts are numbers of a few characters; the floor height as well.
constexpr DWORD kTextBufferSize = 64;

std::string g_iniPath;

}  // namespace

const IntSettingKey& KeyOf(EsKey key) { return kIntKeys[static_cast<size_t>(key)]; }
const TextSettingKey& KeyOf(EsText key) { return kTextKeys[static_cast<size_t>(key)]; }

const std::string& EsIniPath() { return g_iniPath; }
void SetEsIniPath(std::string path) { g_iniPath = std::move(path); }

int32_t EsIniInt(EsKey key) {
  const IntSettingKey& row = KeyOf(key);
  return IniInt(row.section, row.key, row.value, g_iniPath.c_str());
}

int32_t EsFieldCount(int32_t computedDefault) {
  return IniInt("Gimmicks", "AZUCHI2_FieldCount", computedDefault, g_iniPath.c_str());
}

bool EsSwitch(EsKey key) { return EsIniInt(key) != 0; }

std::string EsIniText(EsText key) {
  const TextSettingKey& row = KeyOf(key);
  char text[kTextBufferSize] = {};
  IniString(row.section, row.key, row.value, text, sizeof text, g_iniPath.c_str());
  return text;
}

}  // namespace TarnMaps::ExtraStages
