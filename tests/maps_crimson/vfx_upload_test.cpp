// The grouped pixel-constant uploads: the grouping as a table, the hook on a real
// Direct3D 9 device under Xvfb (its SetPixelShaderConstantF counted by a wrapper put in
// the device's method table), and the install's try while a thread stands inside the
// six bytes it changes.
#include <gtest/gtest.h>
#include <d3d9.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "maps/crimson_vfx/pixel_upload.h"
#include "testsupport/fake_host.h"

namespace {

using namespace TarnMaps::CrimsonVfx;
using vesk::test::ReadHost;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

constexpr uint32_t kRendererPointer = 0x2080938;
constexpr uint32_t kUploaderSite = 0x82F860;
constexpr size_t kSetPixelShaderConstantF = 109;  // its place in IDirect3DDevice9's method table
constexpr uint32_t kMapEntries = 65535 + 4096 + 1;

struct Call {
  uint32_t reg, count;
  bool operator==(const Call&) const = default;
};

using SetConstants = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, UINT, const float*, UINT);
SetConstants g_original = nullptr;
std::vector<Call> g_calls;
std::atomic<uint32_t> g_stockCalls{0};

HRESULT STDMETHODCALLTYPE CountingSet(IDirect3DDevice9* device, UINT reg, const float* data, UINT count) {
  g_calls.push_back({reg, count});
  return g_original(device, reg, data, count);
}

void VESK_THISCALL StockUploader(uintptr_t, uint32_t, uint32_t, uintptr_t) { ++g_stockCalls; }

// Host-side data the hook reads through 32-bit pointers: kept in this image.
struct alignas(16) UploadObject {
  uint8_t head[0x10];
  uint32_t map;
};
UploadObject g_object;
uint16_t g_map[kMapEntries];
float g_data[4096][4];

TEST(VfxUploadPlanTest, ContiguousRegistersGoInOneCallWithinTheBudget) {
  struct Case {
    std::vector<uint16_t> map;
    uint32_t budget;
    bool runsFail;
    std::vector<UploadCall> calls;
  };
  const auto eq = [](const std::vector<UploadCall>& a, const std::vector<UploadCall>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].reg != b[i].reg || a[i].index != b[i].index || a[i].count != b[i].count) return false;
    }
    return true;
  };
  const Case cases[] = {
      {{5, 6, 7}, 224, false, {{5, 0, 3}}},
      {{5, 7}, 224, false, {{5, 0, 1}, {7, 1, 1}}},
      {{0xFFFF, 5, 0xFFFF, 6}, 224, false, {{5, 1, 1}, {6, 3, 1}}},
      {{6, 7, 8, 9}, 8, false, {{6, 0, 2}, {8, 2, 1}, {9, 3, 1}}},
      {{30, 31, 32}, 32, false, {{30, 0, 2}, {32, 2, 1}}},
      {{5, 6, 7}, 224, true, {{5, 0, 3}, {5, 0, 1}, {6, 1, 1}, {7, 2, 1}}},
      {{9, 3, 4}, 224, false, {{9, 0, 1}, {3, 1, 2}}},
  };
  for (const Case& c : cases) EXPECT_TRUE(eq(PlanUploads(c.map, c.budget, c.runsFail), c.calls)) << c.map.size();
  EXPECT_EQ(RegisterBudget(D3DPS_VERSION(3, 0)), 224u);
  EXPECT_EQ(RegisterBudget(D3DPS_VERSION(2, 0)), 32u);
  EXPECT_EQ(RegisterBudget(D3DPS_VERSION(1, 4)), 8u);
  EXPECT_EQ(RegisterBudget(0), 8u);
}

class VfxUploadDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Create());
    host_.Publish();
    device_ = host_.Device();
    void** table = *reinterpret_cast<void***>(device_);
    slot_ = &table[kSetPixelShaderConstantF];
    g_original = reinterpret_cast<SetConstants>(*slot_);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old));
    *slot_ = reinterpret_cast<void*>(&CountingSet);
    VirtualProtect(slot_, sizeof *slot_, old, &old);
    std::fill(std::begin(g_map), std::end(g_map), uint16_t{0xFFFF});
    g_object.map = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_map));
    for (size_t i = 0; i < 4096; ++i) {
      for (size_t k = 0; k < 4; ++k) g_data[i][k] = static_cast<float>(i * 4 + k) + 0.25f;
    }
    SetUploadTarget({reinterpret_cast<uintptr_t>(&StockUploader), vesk::HostBase(),
                     reinterpret_cast<uintptr_t>(device_), kRegistersShader3});
    g_calls.clear();
    g_stockCalls = 0;
  }
  void TearDown() override {
    if (slot_ == nullptr) return;
    DWORD old = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = reinterpret_cast<void*>(g_original);
    VirtualProtect(slot_, sizeof *slot_, old, &old);
    WriteHostU32(kRendererPointer, 0);
  }
  void Upload(uint32_t first, uint32_t count, const void* data) {
    MappedPixelUploadHook(reinterpret_cast<uintptr_t>(&g_object), first, count, reinterpret_cast<uintptr_t>(data));
  }
  void ClearRegisters() {
    const std::vector<float> zero(16 * 4, 0.0f);
    g_original(device_, 0, zero.data(), 16);
  }

  vesk::test::HostDevice host_;
  IDirect3DDevice9* device_ = nullptr;
  void** slot_ = nullptr;
};

TEST_F(VfxUploadDeviceTest, RunsGoInOneCallAndTheDeviceHoldsWhatOneByOneUploadsGive) {
  const uint16_t map[] = {5, 6, 7, 0xFFFF, 9, 11};
  std::memcpy(g_map + 10, map, sizeof map);
  Upload(10, 6, g_data);
  EXPECT_EQ(g_calls, (std::vector<Call>{{5, 3}, {9, 1}, {11, 1}}));
  std::vector<float> grouped(16 * 4);
  device_->GetPixelShaderConstantF(0, grouped.data(), 16);

  ClearRegisters();
  for (size_t i = 0; i < std::size(map); ++i) {
    if (map[i] != 0xFFFF) g_original(device_, map[i], g_data[i], 1);
  }
  std::vector<float> single(16 * 4);
  device_->GetPixelShaderConstantF(0, single.data(), 16);
  EXPECT_EQ(grouped, single);
  EXPECT_EQ(grouped[5 * 4], g_data[0][0]);
  EXPECT_EQ(g_stockCalls.load(), 0u);

  g_calls.clear();
  const uint16_t apart[] = {5, 7};
  std::memcpy(g_map + 10, apart, sizeof apart);
  Upload(10, 2, g_data);
  EXPECT_EQ(g_calls, (std::vector<Call>{{5, 1}, {7, 1}}));
}

// A run beyond the device's registers fails whole and goes again register by register:
// the ones it has are set.
TEST_F(VfxUploadDeviceTest, ARunTheDeviceRefusesIsUploadedOneByOne) {
  SetUploadTarget({reinterpret_cast<uintptr_t>(&StockUploader), vesk::HostBase(), reinterpret_cast<uintptr_t>(device_),
                   300});
  D3DCAPS9 caps{};
  device_->GetDeviceCaps(&caps);
  const uint16_t last = static_cast<uint16_t>(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) >= 3 ? 223 : 31);
  const uint16_t map[] = {last, static_cast<uint16_t>(last + 1)};
  std::memcpy(g_map, map, sizeof map);
  Upload(0, 2, g_data);
  EXPECT_EQ(g_calls, (std::vector<Call>{{last, 2}, {last, 1}, {static_cast<uint32_t>(last + 1), 1}}));
  float value[4] = {};
  device_->GetPixelShaderConstantF(last, value, 1);
  EXPECT_EQ(value[0], g_data[0][0]);
}

TEST_F(VfxUploadDeviceTest, OutsideItsGuardsTheCallGoesToTheStockUploader) {
  struct Case {
    const char* what;
    uint32_t first, count;
    const void* data;
    bool stock;
  } cases[] = {
      {"no data", 0, 1, nullptr, true},
      {"count 4097", 0, 4097, g_data, true},
      {"count 4096", 0, 4096, g_data, false},
      {"first 65536", 65536, 1, g_data, true},
      {"first 65535", 65535, 1, g_data, false},
  };
  for (const Case& c : cases) {
    g_stockCalls = 0;
    Upload(c.first, c.count, c.data);
    EXPECT_EQ(g_stockCalls.load(), c.stock ? 1u : 0u) << c.what;
  }
  g_stockCalls = 0;
  WriteHostU32(kRendererPointer, 0);
  Upload(0, 1, g_data);
  EXPECT_EQ(g_stockCalls.load(), 1u) << "no renderer: not the device the budget was worked out for";
}

// A thread parked inside the six bytes: a suspended thread whose context points there.
// It is suspended only once it runs: the context of a thread that has not started yet
// is not one it can be given back and resume from.
class ParkedThread {
 public:
  explicit ParkedThread(uintptr_t at) {
    started_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Wait, this, 0, nullptr);
    WaitForSingleObject(started_, INFINITE);
    SuspendThread(thread_);
    context_.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread_, &context_);
    CONTEXT parked = context_;
    parked.Rip = at;
    parked_ = SetThreadContext(thread_, &parked) != 0;
  }
  ~ParkedThread() {
    Release();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(event_);
    CloseHandle(started_);
  }
  bool Parked() const { return parked_; }
  void Release() {
    if (released_) return;
    released_ = true;
    SetThreadContext(thread_, &context_);
    SetEvent(event_);
    ResumeThread(thread_);
  }

 private:
  static DWORD WINAPI Wait(LPVOID self) {
    auto* parked = static_cast<ParkedThread*>(self);
    SetEvent(parked->started_);
    return WaitForSingleObject(parked->event_, INFINITE);
  }
  HANDLE started_ = nullptr;
  HANDLE event_ = nullptr;
  HANDLE thread_ = nullptr;
  CONTEXT context_{};
  bool parked_ = false;
  bool released_ = false;
};

TEST_F(VfxUploadDeviceTest, AThreadInsideTheSixBytesFailsATryAndTheNextInstalls) {
  const std::vector<uint8_t> prologue = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
  WriteHost(kUploaderSite, prologue);
  {
    ParkedThread parked(vesk::HostAt(kUploaderSite) + 3);
    ASSERT_TRUE(parked.Parked());
    EXPECT_EQ(TryInstallMappedUploads(vesk::HostBase()), UploadTry::Held);
    EXPECT_EQ(ReadHost(kUploaderSite, 6), prologue);
    parked.Release();
  }
  EXPECT_EQ(TryInstallMappedUploads(vesk::HostBase()), UploadTry::Installed);
  const std::vector<uint8_t> written = ReadHost(kUploaderSite, 6);
  EXPECT_EQ(written[0], 0xE9);
  int32_t rel = 0;
  std::memcpy(&rel, written.data() + 1, sizeof rel);
  EXPECT_EQ(vesk::HostAt(kUploaderSite) + 5 + rel, reinterpret_cast<uintptr_t>(&MappedPixelUploadHook));
  EXPECT_EQ(written[5], 0x90);
  WriteHost(kUploaderSite, prologue);
}

TEST_F(VfxUploadDeviceTest, AnotherEntryIsRefusedAndNoRendererIsNotReadyYet) {
  WriteHost(kUploaderSite, {0xE9, 0, 0, 0, 0, 0x90});
  EXPECT_EQ(TryInstallMappedUploads(vesk::HostBase()), UploadTry::EntryDiffers);
  WriteHost(kUploaderSite, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08});
  WriteHostU32(kRendererPointer, 0);
  EXPECT_EQ(TryInstallMappedUploads(vesk::HostBase()), UploadTry::NotReady);
  EXPECT_EQ(ReadHost(kUploaderSite, 6), (std::vector<uint8_t>{0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08}));
}

}  // namespace
