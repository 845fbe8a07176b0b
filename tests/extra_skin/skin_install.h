// VoriZUR installed once per test process on a real Direct3D 9 device published in the
// fake host, with the device's own methods behind its hooks, the clock in the test's
// hands and every module line collected.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "extra/skin/vori_zur.h"
#include "testsupport/fake_host.h"
#include "testsupport/tests_end.h"

namespace vesk::extra::VoriZUR::skintest {

inline DWORD gNow = 100000;
inline DWORD Clock() { return gNow; }
inline void BuildNothing(int) {}

inline std::mutex gLinesLock;
inline std::vector<std::string> gLines;
inline void Collect(const char* line) {
  const std::lock_guard<std::mutex> hold(gLinesLock);
  gLines.push_back(line);
}
inline std::vector<std::string> Lines() {
  const std::lock_guard<std::mutex> hold(gLinesLock);
  return gLines;
}
inline void ForgetLines() {
  const std::lock_guard<std::mutex> hold(gLinesLock);
  gLines.clear();
}
inline size_t CountStarting(const std::string& head) {
  const std::vector<std::string> lines = Lines();
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; }));
}

inline test::GameFolder* gGame = nullptr;
inline test::HostDevice* gHost = nullptr;
inline IDirect3DDevice9* TestDevice() { return gHost->Device(); }

inline void WriteSettings(const std::string& text) { gGame->Write("scripts/VeskExtra.ini", text); }

// The settings file as it stands is read by the next Present.
inline void RereadAtNextPresent() { gNow += 1001; }
inline HRESULT Present() { return TestDevice()->Present(nullptr, nullptr, nullptr, nullptr); }

inline void Install(const std::string& settings) {
  static std::once_flag once;
  std::call_once(once, [&] {
    gGame = new test::GameFolder;
    gHost = new test::HostDevice;
    ASSERT_TRUE(gHost->Create());
    gHost->Publish();
    TestSeams seams;
    seams.clock = Clock;
    seams.buildKernel = BuildNothing;
    seams.observer = Collect;
    SetTestSeams(seams);
    WriteSettings(settings);
    Start((gGame->Path() / "scripts" / "VeskExtra.ini").string().c_str());
    ASSERT_TRUE(test::WaitUntil([] { return WorkerEnded(); }, test::kGenerousWaitMs));
    ASSERT_TRUE(Installed());
  });
}

// The present parameters the device was made with.
inline D3DPRESENT_PARAMETERS ParametersOf(IDirect3DDevice9* device) {
  D3DPRESENT_PARAMETERS parameters{};
  IDirect3DSwapChain9* chain = nullptr;
  if (SUCCEEDED(device->GetSwapChain(0, &chain))) {
    chain->GetPresentParameters(&parameters);
    chain->Release();
  }
  return parameters;
}

// The device goes before the process ends. A reset first has the module hand back what it made on the device, as at the game's
// resets; the test's own objects (`testsOwn`) go next.
inline void ReleaseTheDevice(void (*testsOwn)() = nullptr) {
  if (gHost == nullptr) return;
  D3DPRESENT_PARAMETERS parameters = ParametersOf(TestDevice());
  TestDevice()->Reset(&parameters);
  if (testsOwn != nullptr) testsOwn();
  delete gHost;
  gHost = nullptr;
}
inline const auto* const gDeviceGoesAtTheEnd = test::AtTheTestsEnd([] { ReleaseTheDevice(); });

// What a COM object's reference count is now.
inline ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

inline std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace vesk::extra::VoriZUR::skintest
