/*
 * Starts fake_game.exe as a child whose standard input and output are pipes, and speaks its line
 * protocol. Launch fills the game folder with the plug-in and a settings file, then starts the
 * child. Command writes one line to input_, and ReadLine collects the child's output in pending_
 * until a newline arrives or the deadline passes. Stop sends quit, waits, ends the child by force
 * if it does not exit, and closes both pipes. The destructor calls Stop, so a test that fails
 * still ends its child.
 */
#include "testsupport/game_process/game_process.h"

#include <cstdio>

#include "common/data/file_digest.h"

namespace vesk::test {
namespace {

// How long to wait after quit, and again after TerminateProcess.
constexpr DWORD kStopDeadline = 10000;
// ReadLine sleeps this long between polls while the pipe is empty, instead of blocking in
// ReadFile, so that it can keep its deadline.
constexpr DWORD kPollMs = 2;
constexpr size_t kReadChunk = 256;

// Each char becomes one wchar_t as it is, which keeps ASCII unchanged; bytes above 0x7F become
// Latin-1 code points and are not decoded as UTF-8.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Room for 64 hex digits and the terminator; a program that cannot be read gives an empty digest,
// which is still written into the settings.
std::string DigestOf(const std::wstring& path) {
  char hex[65] = {};
  uint64_t size = 0;
  return Sha256File(path.c_str(), hex, &size) ? hex : "";
}

// Lowercase hex with no prefix, the form fake_game reads with strtoull base 16; a 64-bit id takes
// at most 16 digits.
std::string SteamIdText(uint64_t id) {
  char text[20];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(id));
  return text;
}

// A launch that fails says which call failed and why, on the test's error output.
bool Failed(const char* call) {
  std::fprintf(stderr, "game process: %s failed, error %lu\n", call, GetLastError());
  return false;
}

// A pipe whose one end the child inherits.
bool ChildPipe(HANDLE* parentEnd, HANDLE* childEnd, bool childReads) {
  // Both ends start out inheritable; the parent's end is then made private, so the child holds
  // only its own end and sees end-of-file once the parent closes its end.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return Failed("CreatePipe");
  *parentEnd = childReads ? write : read;
  *childEnd = childReads ? read : write;
  SetHandleInformation(*parentEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

GameProcess::~GameProcess() { Stop(); }

bool GameProcess::Launch(const GameOptions& options) {
  const std::wstring program = WindowsPath(options.program);
  folder_.Copy(WindowsPath(options.plugin), "scripts/VeskRollback.asi");
  folder_.Write("scripts/VeskRollback.ini",
                "[Rollback]\r\nLog=1\r\nGameExeSha256=" + DigestOf(program) + "\r\n" + options.settings);
  if (!options.gimmicks.empty()) folder_.Write("scripts/Tarn-ExtraStages.ini", options.gimmicks);
  HANDLE childInput = nullptr;
  HANDLE childOutput = nullptr;
  // input_ is the parent's write end of the child's standard input, and output_ is the read end of
  // its standard output.
  if (!ChildPipe(&input_, &childInput, true) || !ChildPipe(&output_, &childOutput, false)) return false;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  // Standard error is shared with the test, so the child's messages appear in the test's own
  // output.
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // The order matches fake_game's argv: folder, steam dll, world, id. The paths are quoted; the
  // world name is not, so it must not contain spaces.
  std::wstring command = L"\"" + program + L"\" \"" + folder_.Path().wstring() + L"\" \"" +
                         WindowsPath(options.steamDll) + L"\" " + Widen(options.world) + L" " +
                         Widen(SteamIdText(options.steamId));
  // Set in this process's environment, which the child inherits because CreateProcessW gets no
  // environment block; the setting also stays for later launches.
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", options.waitDivisor.c_str());
  const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      folder_.Path().c_str(), &startup, &process_) != 0;
  if (!started) Failed("CreateProcessW");
  // The parent's copies of the child's ends are closed either way, so after the child exits its
  // output pipe breaks and ReadLine's PeekNamedPipe fails instead of waiting.
  CloseHandle(childInput);
  CloseHandle(childOutput);
  return started;
}

std::string GameProcess::ReadLine(DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    // A line already in the buffer is returned before the pipe is touched, so one ReadFile that
    // brought several lines serves several calls.
    const size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      // fake_game's text-mode stdout turns "\n" into "\r\n"; removing the CR lets replies compare
      // equal to "ready" or "ok".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    DWORD waiting = 0;
    // A broken pipe, as after the child exited, ends the wait at once with "".
    if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &waiting, nullptr)) return "";
    if (waiting == 0) {
      if (GetTickCount64() > end) return "";
      Sleep(kPollMs);
      continue;
    }
    char chunk[kReadChunk];
    DWORD read = 0;
    // Some bytes are known to be waiting, so ReadFile returns what is there, up to 256, without
    // blocking.
    if (!ReadFile(output_, chunk, sizeof chunk, &read, nullptr)) return "";
    pending_.append(chunk, read);
  }
}

std::string GameProcess::Command(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  if (input_ == nullptr || !WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return "";
  return ReadLine(kReplyDeadline);
}

bool GameProcess::Probe(const std::string& name, int64_t* value) {
  const std::string reply = Command("probe " + name);
  // Only a reply that begins with "ok " counts; "error" or the "" of a timeout gives false and
  // leaves *value untouched.
  if (reply.rfind("ok ", 0) != 0) return false;
  *value = std::stoll(reply.substr(3));
  return true;
}

void GameProcess::Stop() {
  if (process_.hProcess != nullptr) {
    // fake_game answers quit with "bye" before it ends; Command reads that reply and it is dropped
    // here.
    Command("quit");
    if (WaitForSingleObject(process_.hProcess, kStopDeadline) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, kStopDeadline);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
  }
  // The pipes are closed even when no process runs, as after a Launch that failed after creating
  // them.
  for (HANDLE* pipe : {&input_, &output_}) {
    if (*pipe != nullptr) CloseHandle(*pipe);
    *pipe = nullptr;
  }
}

std::string GameProcess::Log() const { return folder_.Read("scripts/VeskRollback.log"); }

// Each poll by WaitUntil reads the whole log file again.
bool GameProcess::WaitLog(const std::string& text, DWORD timeoutMs) const {
  return WaitUntil([&] { return Log().find(text) != std::string::npos; }, timeoutMs);
}

}  // namespace vesk::test
