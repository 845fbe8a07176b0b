// A stand-in for the host game in the tests.
//
// A test executable linked with vesk_host_test() holds the host's address space in its
// own image at base 0x400000: GetModuleHandle(nullptr) + offset lands in writable
// memory at every host offset, as in the game. Its import slots hold what the game
// imports: its per-frame tick, SetEvent and the SteamMatchmaking accessor. Plug-ins are
// loaded from a temporary game folder as the ASI loader would load them.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/wait_bound.h"

struct IDirect3D9;
struct IDirect3DDevice9;

namespace vesk::test {

// Size of the host's address space laid into the test image, from offset 0x1000.
inline constexpr uint32_t kHostImageSize = 0x2200000;

uint8_t* Host(uint32_t offset);
void WriteHost(uint32_t offset, const std::vector<uint8_t>& bytes);
// Host code the test runs: the game runs its code from executable pages, and installers
// give a page its own protection back after writing a jump.
void WriteHostCode(uint32_t offset, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadHost(uint32_t offset, size_t count);
void WriteHostU32(uint32_t offset, uint32_t value);
uint32_t ReadHostU32(uint32_t offset);

// The supported build's identity: the probe bytes, and the PE header's time stamp and
// image size written into this executable's own header.
void WriteStockIdentity();
// The PE header's machine word of the 32-bit game (0x14C). Kept apart from the identity:
// the loader reads this header when it maps a DLL, so call it only after the plug-ins
// and every other DLL the test needs are loaded.
void WriteHostMachineWord();

// Number of times the host's own per-frame import (the stock value of GameTickSlot) ran.
uint32_t HostTicks();
// Host address of that import, the stock value of GameTickSlot.
uint32_t HostTickImport();
// Called by that import each time it runs (null: nothing).
void SetHostTickObserver(void (*observer)());

// Unix path (as CMake gives it) to the Windows path wine maps it to.
std::wstring WindowsPath(const std::string& unixPath);

std::string ReadFileText(const std::filesystem::path& path);

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// A fresh game folder with its scripts folder, removed at the end.
class GameFolder {
 public:
  GameFolder();
  ~GameFolder();
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Copy(const std::filesystem::path& from, const std::string& relative) const;
  void Write(const std::string& relative, const std::string& text) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// LoadLibraryW, as the ASI loader loads a plug-in.
HMODULE LoadPlugin(const std::filesystem::path& path);

// The host's main loop: calls the function held in GameTickSlot once a frame.
class HostLoop {
 public:
  ~HostLoop();
  void Start();
  void Stop();
  uint64_t Frames() const { return frames_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> frames_{0};
};

// A real Direct3D 9 device on a window, published in the host's renderer object.
class HostDevice {
 public:
  ~HostDevice();
  bool Create();
  // Writes the renderer object's address at GameRendererPtr and GameRendererPtrB.
  void Publish();
  IDirect3DDevice9* Device() const { return device_; }
  IDirect3D9* Direct3D() const { return direct3d_; }

 private:
  HWND window_ = nullptr;
  IDirect3D9* direct3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

// A window and a Direct3D 9 device with an X8R8G8B8 back buffer of the given size, made
// as the host makes its own (device null when the display gives none).
struct TestDevice {
  TestDevice(UINT width, UINT height);
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  HWND window = nullptr;
  IDirect3D9* direct3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

// A device's back buffer read back, row after row.
struct BackBuffer {
  std::vector<uint32_t> pixels;
  UINT width = 0;
  UINT height = 0;
};
// False, with *out unchanged, when the back buffer cannot be read.
bool ReadBackBuffer(IDirect3DDevice9* device, BackBuffer* out);

}  // namespace vesk::test
