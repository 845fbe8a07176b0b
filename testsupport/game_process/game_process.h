// The test's side of a fake host process (fake_game.exe): a game folder with the
// plug-in and its settings, the process started on it, its commands and replies, and
// the plug-in's log. Several of them meet in one shared Steam world.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "testsupport/fake_host.h"

namespace vesk::test {

// How long a reply or a log line may take on a loaded machine.
inline constexpr DWORD kReplyDeadline = kGenerousWaitMs;

struct GameOptions {
  std::string program;    // fake_game.exe (unix path, as CMake gives it)
  std::string plugin;     // VeskRollback.asi
  std::string steamDll;   // the fake steam_api.dll
  std::string world;      // the shared Steam world's name
  uint64_t steamId = 0;   // this member's Steam id
  std::string settings;   // more lines of [Rollback]
  std::string gimmicks;   // scripts\Tarn-ExtraStages.ini ("" for none)
  std::string waitDivisor = "25";  // VESK_TEST_WAIT_DIVISOR of the process
};

class GameProcess {
 public:
  GameProcess() = default;
  ~GameProcess();
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Prepares the folder and starts the process without waiting for it.
  bool Launch(const GameOptions& options);
  // True once the process answered "ready": the plug-in is loaded and starting.
  bool WaitReady() { return ReadLine(kReplyDeadline) == "ready"; }
  bool Start(const GameOptions& options) { return Launch(options) && WaitReady(); }
  // One command and its reply ("" when none came in time).
  std::string Command(const std::string& line);
  bool Ok(const std::string& line) { return Command(line).rfind("ok", 0) == 0; }
  // A probe of the plug-in; false when the process did not answer one.
  bool Probe(const std::string& name, int64_t* value);
  // Asks the process to end and waits for it; ends it when it does not.
  void Stop();

  std::string Log() const;
  bool WaitLog(const std::string& text, DWORD timeoutMs = kReplyDeadline) const;
  const GameFolder& Folder() const { return folder_; }

 private:
  std::string ReadLine(DWORD timeoutMs);

  GameFolder folder_;
  PROCESS_INFORMATION process_ = {};
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  std::string pending_;
};

}  // namespace vesk::test
