// The way VeskExtra's physics, music and shading modules start, wait for the host,
// test host bytes and log.
//
// A starter keeps the host base and the settings path and starts one detached worker.
// The worker sleeps a second, stands down while the module's older stand-alone plug-in
// (Tarn-<Module>.asi) is loaded, waits in 100 ms steps for the host code it needs,
// reads its settings, checks each site's bytes again just before writing it, and logs
// one line per decision.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/host/host_address.h"

namespace vesk::extra {

// The longest hexadecimal text MatchHexAt accepts (16 bytes; an odd last digit is ignored).
inline constexpr size_t kMaxHexText = 33;

// Decodes up to 16 bytes written as hexadecimal text (either case) into out; returns the
// byte count, or -1 when the text is too long or holds a non-hexadecimal character.
int DecodeHex(const char* hexText, uint8_t (&out)[16]);

// True when the bytes at address read back as hexText; an unreadable address is a
// plain mismatch, an empty text always matches.
bool MatchHexAt(uintptr_t address, const char* hexText);

// What the file system tells of a file without opening it: its last write time and
// size, both 0 while it cannot be found.
struct FileStamp {
  uint64_t written = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const char* path);

class ModulePattern {
 public:
  // The one-second pause before a worker looks at anything.
  static constexpr DWORD kStartPauseMs = 1000;
  // The step between two tests of the host code while waiting for it.
  static constexpr DWORD kWaitStepMs = 100;

  explicit constexpr ModulePattern(const char* tag) : tag_(tag) {}

  // Starter: keeps the host base and the settings path, starts the worker detached.
  void Start(LPTHREAD_START_ROUTINE worker);
  // The same with the settings path given (tests start a module on a file of their own).
  void Start(LPTHREAD_START_ROUTINE worker, const char* ini);
  // What a starter keeps, without the worker: the host base and the settings path.
  void Bind(const char* ini);

  // printf-style; cut at 1023 characters, hexadecimal tokens masked, logged with the tag.
  void ModuleLog(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // Worker steps 1 and 2: the pause, then false (with the refusal line logged) while
  // the older stand-alone plug-in is loaded.
  bool BeginWorker(const char* olderPluginRefusal) const;

  // Worker step 3: tests up to `attempts` times, 100 ms apart; true at the first success.
  template <typename Test>
  bool WaitForHost(Test test, int attempts) const {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      if (test()) return true;
      Pause(kWaitStepMs);
    }
    return false;
  }

  uintptr_t At(uint32_t offset) const { return hostBase_ + offset; }
  uintptr_t HostBaseAddress() const { return hostBase_; }
  const char* Ini() const { return ini_; }
  // A site as the logs name it: its address at the host's preferred base.
  uint32_t Preferred(uintptr_t siteAddress) const {
    return PreferredFromOffset(static_cast<uint32_t>(siteAddress - hostBase_));
  }

  int ReadInt(const char* section, const char* key, int defaultValue) const;
  // The settings file's stamp. A worker that follows the file for ever reads its keys
  // again only when the stamp moves: the process may end at any instant and the system
  // then kills the worker wherever it is, and one killed inside the profile reader leaves
  // that reader's lock and shared cache half-changed for the shutdown code that frees
  // them (wine's shutdown then loops for ever over the broken cache).
  FileStamp SettingsStamp() const { return StampOf(ini_); }
  // Real keys are text; a text that is not a number reads as 0.
  float ReadReal(const char* section, const char* key, float defaultValue) const;

  static void Pause(DWORD ms);

 private:
  const char* tag_;
  uintptr_t hostBase_ = 0;
  char ini_[MAX_PATH] = {};
};

}  // namespace vesk::extra
