/*
 * Shared helpers for the extra modules: hexadecimal byte texts tested against host memory, a
 * file's write time and size, and the ModulePattern steps a worker follows. Bind runs in Start
 * before the thread exists, and fixes the host base and settings path that At, ReadInt, ReadReal
 * and SettingsStamp use later. Log lines go through vsnprintf, hex masking and the journal under
 * the module's tag.
 */
#include "extra/physics/module_pattern.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/code/code_patch.h"
#include "common/test_seams.h"
#include "extra/frame/frame.h"
#include "extra/frame/mask_hex_tokens.h"

namespace vesk::extra {
namespace {

constexpr size_t kLogCapacity = 1024;
constexpr size_t kRealTextCapacity = 32;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int DecodeHex(const char* hexText, uint8_t (&out)[16]) {
  if (hexText == nullptr) return -1;
  const size_t length = std::strlen(hexText);
  if (length > kMaxHexText) return -1;
  // An odd last digit is dropped, so "0f8" decodes to the single byte 0x0F. The 33-character limit
  // therefore yields at most 16 bytes.
  const size_t n = length / 2;
  for (size_t i = 0; i < n; ++i) {
    const int high = HexValue(hexText[2 * i]);
    const int low = HexValue(hexText[2 * i + 1]);
    if (high < 0 || low < 0) return -1;
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return static_cast<int>(n);
}

bool MatchHexAt(uintptr_t address, const char* hexText) {
  uint8_t wanted[16];
  const int n = DecodeHex(hexText, wanted);
  return n >= 0 && BytesAt(address, wanted, static_cast<size_t>(n));
}

FileStamp StampOf(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return {};
  // Joins two 32-bit halves into one 64-bit value. A failed query has already returned the
  // all-zero stamp.
  const auto wide = [](DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; };
  return {wide(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
          wide(data.nFileSizeHigh, data.nFileSizeLow)};
}

void ModulePattern::Start(LPTHREAD_START_ROUTINE worker) { Start(worker, Extra_Ini()); }

void ModulePattern::Start(LPTHREAD_START_ROUTINE worker, const char* ini) {
  Bind(ini);
  HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr);
  // The handle is closed at once, so the worker runs detached. A failed CreateThread leaves the
  // module unstarted, with no log line.
  if (thread != nullptr) CloseHandle(thread);
}

void ModulePattern::Bind(const char* ini) {
  hostBase_ = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  // Copies at most one byte less than the buffer. Its last byte stays zero from the initializer,
  // so a long path is cut but stays terminated.
  std::strncpy(ini_, ini, sizeof ini_ - 1);
}

void ModulePattern::ModuleLog(const char* format, ...) const {
  char text[kLogCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  MaskHexTokens(text);
  Extra_Journal(tag_, text);
}

bool ModulePattern::BeginWorker(const char* olderPluginRefusal) const {
  Pause(kStartPauseMs);
  const std::string older = std::string("Tarn-") + tag_ + ".asi";
  if (GetModuleHandleA(older.c_str()) == nullptr) return true;
  ModuleLog("%s", olderPluginRefusal);
  return false;
}

int ModulePattern::ReadInt(const char* section, const char* key, int defaultValue) const {
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, ini_));
}

float ModulePattern::ReadReal(const char* section, const char* key, float defaultValue) const {
  char fallback[kRealTextCapacity];
  // The default goes in as %g text, so a missing key reads back as that default. %g keeps six
  // significant digits, so 0.1234567 comes back as 0.123457.
  std::snprintf(fallback, sizeof fallback, "%g", static_cast<double>(defaultValue));
  char text[kRealTextCapacity] = {};
  GetPrivateProfileStringA(section, key, fallback, text, sizeof text, ini_);
  return static_cast<float>(std::atof(text));
}

void ModulePattern::Pause(DWORD ms) { Attendre(ms); }

}  // namespace vesk::extra
