/*
 * Lays the host game's address space into the test executable and gives the tests their tools
 * around it. A 0x2200000-byte section placed at base+0x1000 covers every host offset. Before main,
 * a static object checks that placement and fills the import slots for the tick, SetEvent and the
 * matchmaking accessor. The read and write helpers reach that section by offset, and two functions
 * patch this image's own PE header. HostLoop calls whatever GameTickSlot holds once a frame, so a
 * plug-in that rewrites the slot is called from the loop thread. GameFolder, HostDevice and
 * TestDevice supply the folder and Direct3D 9 device a plug-in expects.
 */
#include "testsupport/fake_host.h"

#include <d3d9.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/steam/steam_access.h"

// The host's address space: a zero-filled section that the link options of
// vesk_host_image() place at RVA 0x1000 of an image based at 0x400000. It is declared
// as uninitialised data ("b") so the test executables stay small on disk.
__asm__(
    ".section .host,\"bw\"\n"
    ".p2align 12\n"
    ".globl vesk_host_space\n"
    "vesk_host_space:\n"
    ".space 0x2200000\n"
    ".text\n");
// The section's first byte, which HostSpaceCheck requires to sit at HostBase() + 0x1000, so that
// host offset N is byte N - 0x1000 of this array.
extern "C" uint8_t vesk_host_space[];

namespace vesk::test {
namespace {

// Atomic because the HostLoop thread runs the import while the test thread reads the count and
// sets the observer.
std::atomic<uint32_t> g_hostTicks{0};
std::atomic<void (*)()> g_hostTickObserver{nullptr};

// The host's own import behind GameTickSlot: a function without arguments.
void HostImportedTick() {
  g_hostTicks.fetch_add(1);
  if (auto observer = g_hostTickObserver.load()) observer();
}

// The host imports SteamMatchmaking; its import slot holds this function.
void* HostMatchmakingImport() { return steam::Matchmaking(); }

// Renderer object of the host; it must sit below 4 GiB, as this image does.
alignas(16) uint8_t g_renderer[0x200];

// Shortens a pointer of this process to the host's 32-bit address, aborting the test when
// ToHostPointer refuses it, so a host slot never holds a truncated address.
uint32_t Narrow(const void* pointer) {
  uint32_t value = 0;
  if (!ToHostPointer(reinterpret_cast<uintptr_t>(pointer), &value)) std::abort();
  return value;
}

// A static object: its constructor runs before main, so every test starts with the section checked
// and the three import slots holding their stock values.
struct HostSpaceCheck {
  HostSpaceCheck() {
    if (HostBase() + 0x1000 != reinterpret_cast<uintptr_t>(vesk_host_space)) std::abort();
    // The slot holds the 32-bit address of HostImportedTick; HostLoop turns it back with
    // HostPointer, and HostTickImport returns the same value for tests that compare it.
    WriteHostU32(game::GameTickSlot, Narrow(reinterpret_cast<const void*>(&HostImportedTick)));
    const auto setEvent = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetEvent");
    WriteHostU32(game::GameSetEventSlot, Narrow(reinterpret_cast<const void*>(setEvent)));
    WriteHostU32(game::GameMatchmakingSlot, Narrow(reinterpret_cast<const void*>(&HostMatchmakingImport)));
  }
} g_hostSpaceCheck;

// Changes one field of this image's PE header: the page is made read-write for the store, and the
// protection found before is put back.
template <typename T>
void WriteHeaderField(T* field, T value) {
  DWORD old = 0;
  VirtualProtect(field, sizeof value, PAGE_READWRITE, &old);
  *field = value;
  VirtualProtect(field, sizeof value, old, &old);
}

IMAGE_NT_HEADERS* HostHeaders() {
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(HostBase());
  return reinterpret_cast<IMAGE_NT_HEADERS*>(HostBase() + dos->e_lfanew);
}

}  // namespace

// The returned pointer is valid for any offset inside the section, which spans host offsets 0x1000
// up to 0x1000 + kHostImageSize.
uint8_t* Host(uint32_t offset) { return reinterpret_cast<uint8_t*>(HostAt(offset)); }

void WriteHost(uint32_t offset, const std::vector<uint8_t>& bytes) {
  std::memcpy(Host(offset), bytes.data(), bytes.size());
}

// The pages stay PAGE_EXECUTE_READWRITE after the write, and the instruction cache is flushed so
// the new bytes run on the next call.
void WriteHostCode(uint32_t offset, const std::vector<uint8_t>& bytes) {
  DWORD old = 0;
  VirtualProtect(Host(offset), bytes.size(), PAGE_EXECUTE_READWRITE, &old);
  WriteHost(offset, bytes);
  FlushInstructionCache(GetCurrentProcess(), Host(offset), bytes.size());
}

// Copies count bytes starting at offset; the caller keeps offset + count inside the section.
std::vector<uint8_t> ReadHost(uint32_t offset, size_t count) {
  return std::vector<uint8_t>(Host(offset), Host(offset) + count);
}

void WriteHostU32(uint32_t offset, uint32_t value) { std::memcpy(Host(offset), &value, sizeof value); }

uint32_t ReadHostU32(uint32_t offset) { return LoadHostU32(HostAt(offset)); }

// Gives the probes and header fields the values of the supported build, so a plug-in's version
// check finds the stock game.
void WriteStockIdentity() {
  WriteHost(game::GameVersionProbe,
            {std::begin(game::kGameVersionProbeBytes), std::end(game::kGameVersionProbeBytes)});
  WriteHost(game::GameReplayMenuProbe,
            {std::begin(game::kGameReplayMenuProbeBytes), std::end(game::kGameReplayMenuProbeBytes)});
  IMAGE_NT_HEADERS* nt = HostHeaders();
  WriteHeaderField<DWORD>(&nt->FileHeader.TimeDateStamp, game::kHostTimeDateStamp);
  WriteHeaderField<DWORD>(&nt->OptionalHeader.SizeOfImage, game::kHostSizeOfImage);
}

void WriteHostMachineWord() {
  WriteHeaderField<WORD>(&HostHeaders()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
}

uint32_t HostTicks() { return g_hostTicks.load(); }

void SetHostTickObserver(void (*observer)()) { g_hostTickObserver = observer; }

// The value HostSpaceCheck put into GameTickSlot, for tests that check whether a plug-in restored
// or chained the stock import.
uint32_t HostTickImport() { return Narrow(reinterpret_cast<const void*>(&HostImportedTick)); }

// Prefixes Z: and turns each slash into a backslash; every byte is widened on its own as an
// unsigned char, so "/tmp/a" becomes "Z:\tmp\a".
std::wstring WindowsPath(const std::string& unixPath) {
  std::wstring path = L"Z:";
  for (char c : unixPath) path += (c == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

// Shared for deletion too: a test that polls a plug-in's log must never keep the
// plug-in from moving it aside.
std::string ReadFileText(const std::filesystem::path& path) {
  // Opened for reading only, and an absent or locked file gives the empty string rather than an
  // error.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}

// Checks the condition before any sleep, then every 5 ms. It returns false only once the deadline
// has passed with the condition still false, so a condition already met returns true even with a
// zero timeout.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() > end) return false;
    Sleep(5);
  }
  return true;
}

GameFolder::GameFolder() {
  // Several folders of one process may be made within the same millisecond.
  static std::atomic<uint32_t> made{0};
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  path_ = std::filesystem::path(temp) / (L"vesk-game-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                         std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(made++));
  // The scripts folder is made up front, where the ASI loader looks for plug-ins.
  std::filesystem::create_directories(path_ / "scripts");
}

GameFolder::~GameFolder() {
  std::error_code ignored;
  // Errors are ignored so that a file still held open, such as a plug-in's log, cannot throw from
  // the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path GameFolder::Copy(const std::filesystem::path& from, const std::string& relative) const {
  auto to = path_ / relative;
  std::filesystem::create_directories(to.parent_path());
  // Creates missing parent folders and replaces a file already at the target.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

void GameFolder::Write(const std::string& relative, const std::string& text) const {
  auto to = path_ / relative;
  std::filesystem::create_directories(to.parent_path());
  std::ofstream(to, std::ios::binary) << text;
}

std::string GameFolder::Read(const std::string& relative) const { return ReadFileText(path_ / relative); }

bool GameFolder::Exists(const std::string& relative) const { return std::filesystem::exists(path_ / relative); }

HMODULE LoadPlugin(const std::filesystem::path& path) { return LoadLibraryW(path.c_str()); }

HostLoop::~HostLoop() { Stop(); }

// The slot is read afresh each frame, so a plug-in that rewrites GameTickSlot takes effect on the
// next frame. A zero slot skips the call, yet the frame is still counted.
void HostLoop::Start() {
  running_ = true;
  thread_ = std::thread([this] {
    while (running_) {
      uint32_t function = ReadHostU32(game::GameTickSlot);
      if (function != 0) reinterpret_cast<void (*)()>(HostPointer(function))();
      frames_.fetch_add(1);
      Sleep(1);
    }
  });
}

// Clears the flag and then joins, so the loop thread finishes the frame it is in first; the
// destructor calls this, so a running loop always stops before the object goes.
void HostLoop::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

HostDevice::~HostDevice() {
  if (device_) device_->Release();
  if (direct3d_) direct3d_->Release();
  if (window_) DestroyWindow(window_);
}

// Software vertex processing and the multithreaded flag let the device work without hardware T&L
// and be used from the loop thread as well as the test thread.
bool HostDevice::Create() {
  window_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                            nullptr, nullptr);
  direct3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  if (!window_ || !direct3d_) return false;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window_;
  HRESULT result = direct3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                           &parameters, &device_);
  return SUCCEEDED(result) && device_;
}

// Any failure leaves the member null: the window or Direct3D object stops the set-up early, and a
// failed CreateDevice leaves device null for the test to check.
TestDevice::TestDevice(UINT width, UINT height) {
  window = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (window == nullptr || direct3d == nullptr) return;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = width;
  parameters.BackBufferHeight = height;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                         D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &parameters, &device);
}

TestDevice::~TestDevice() {
  if (device != nullptr) device->Release();
  if (direct3d != nullptr) direct3d->Release();
  if (window != nullptr) DestroyWindow(window);
}

// Render targets cannot be locked directly, so the back buffer is copied into a system-memory
// surface first. Each row copies Width * 4 bytes and skips to the next Pitch, so padding at the
// end of a row is dropped.
bool ReadBackBuffer(IDirect3DDevice9* device, BackBuffer* out) {
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return false;
  D3DSURFACE_DESC description{};
  back->GetDesc(&description);
  IDirect3DSurface9* copy = nullptr;
  bool read = false;
  if (SUCCEEDED(device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                    D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
      SUCCEEDED(device->GetRenderTargetData(back, copy))) {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      // out is written only here, after the lock has succeeded, so any earlier failure leaves it
      // untouched.
      out->width = description.Width;
      out->height = description.Height;
      out->pixels.resize(static_cast<size_t>(description.Width) * description.Height);
      for (UINT y = 0; y < description.Height; ++y)
        std::memcpy(&out->pixels[static_cast<size_t>(y) * description.Width],
                    static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, description.Width * 4);
      copy->UnlockRect();
      read = true;
    }
  }
  if (copy != nullptr) copy->Release();
  back->Release();
  return read;
}

// Both pointers are narrowed to 32 bits and stored at the host's offsets inside g_renderer, and
// g_renderer's own address goes into GameRendererPtr; Create must have succeeded first, or Narrow
// gets null members.
void HostDevice::Publish() {
  uint32_t device = Narrow(device_);
  uint32_t direct3d = Narrow(direct3d_);
  std::memcpy(g_renderer + game::kRendererDevice, &device, sizeof device);
  std::memcpy(g_renderer + game::kRendererDirect3D, &direct3d, sizeof direct3d);
  WriteHostU32(game::GameRendererPtr, Narrow(g_renderer));
}

}  // namespace vesk::test
