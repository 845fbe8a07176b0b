// Crimson-VFX's grouped pixel-constant uploader run as 32-bit code: the six bytes over
// the host's uploader lead to the hook, entered as the host enters the uploader (this-
// call, the object in ECX, three stack arguments the callee removes); the hook hands runs
// of registers to the device's SetPixelShaderConstantF, and outside its guards reaches
// the stock uploader through the trampoline, which runs the six stock bytes first.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kUploader = kHostBase + 0x82F860;
constexpr uint64_t kRendererPointer = kHostBase + 0x2080938;
constexpr uint32_t kRendererDevice = 0xC4;
constexpr uint32_t kSetPixelShaderConstantF = 109;
constexpr uint32_t kMapAt = 0x10;

struct DeviceCall {
  uint32_t self, reg, data, count;
  bool operator==(const DeviceCall&) const = default;
};

class PixelUploadTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    stockSeen_ = m.Alloc(16);
    // The host's uploader: its stock prologue, then a stand-in that notes ECX and its
    // three arguments and unwinds as the host's does.
    m.Write(kUploader, Code()({0x55})                            // push ebp
                           ({0x8B, 0xEC})                        // mov ebp, esp
                           ({0x83, 0xEC, 0x08})                  // sub esp, 8
                           ({0x89, 0x0D}).U32(stockSeen_)        // mov [seen], ecx
                           ({0x8B, 0x45, 0x08})                  // mov eax, [ebp+8]
                           ({0xA3}).U32(stockSeen_ + 4)          // mov [seen+4], eax
                           ({0x8B, 0x45, 0x0C})                  // mov eax, [ebp+12]
                           ({0xA3}).U32(stockSeen_ + 8)          // mov [seen+8], eax
                           ({0x8B, 0x45, 0x10})                  // mov eax, [ebp+16]
                           ({0xA3}).U32(stockSeen_ + 12)         // mov [seen+12], eax
                           ({0x8B, 0xE5})                        // mov esp, ebp
                           ({0x5D})                              // pop ebp
                           ({0xC2, 0x0C, 0x00})                  // ret 12
                           .bytes());
    // The device: a method table whose SetPixelShaderConstantF journals its call.
    journal_ = m.Alloc(16 * 32);
    cursor_ = m.Alloc(4);
    m.Store<uint32_t>(cursor_, static_cast<uint32_t>(journal_));
    const uint64_t set = m.PutCode(Code()({0x8B, 0x15}).U32(cursor_)  // mov edx, [cursor]
                                       ({0x8B, 0x44, 0x24, 0x04})     // mov eax, [esp+4]   this
                                       ({0x89, 0x02})                 // mov [edx], eax
                                       ({0x8B, 0x44, 0x24, 0x08})     // mov eax, [esp+8]   register
                                       ({0x89, 0x42, 0x04})           // mov [edx+4], eax
                                       ({0x8B, 0x44, 0x24, 0x0C})     // mov eax, [esp+12]  data
                                       ({0x89, 0x42, 0x08})           // mov [edx+8], eax
                                       ({0x8B, 0x44, 0x24, 0x10})     // mov eax, [esp+16]  count
                                       ({0x89, 0x42, 0x0C})           // mov [edx+12], eax
                                       ({0x83, 0x05}).U32(cursor_)({0x10})  // add dword [cursor], 16
                                       ({0x33, 0xC0})                 // xor eax, eax  (D3D_OK)
                                       ({0xC2, 0x10, 0x00})           // ret 16
                                       .bytes());
    const uint64_t methods = m.Alloc(4 * 120);
    m.Store<uint32_t>(methods + 4 * kSetPixelShaderConstantF, static_cast<uint32_t>(set));
    device_ = m.Alloc(16);
    m.Store<uint32_t>(device_, static_cast<uint32_t>(methods));
    const uint64_t renderer = m.Alloc(0x100);
    m.Store<uint32_t>(renderer + kRendererDevice, static_cast<uint32_t>(device_));
    m.Store<uint32_t>(kRendererPointer, static_cast<uint32_t>(renderer));

    map_ = m.Alloc(64);
    object_ = m.Alloc(0x20);
    m.Store<uint32_t>(object_ + kMapAt, static_cast<uint32_t>(map_));
    data_ = m.Alloc(16 * 8);

    // The trampoline at its place, the six bytes over the uploader, then the target.
    const uint64_t trampoline = m.PutCode(std::vector<uint8_t>(32, 0xCC));
    const uint64_t out = m.Alloc(256);
    ASSERT_EQ(m.Call("BuildUploadTrampoline", {trampoline, kUploader, out}), 32u);
    m.Write(trampoline, m.Read(out, 32));
    ASSERT_TRUE(ReturnedTrue(m.Call("BuildUploaderPatch", {kUploader, m.Symbol("MappedPixelUploadHook"), out})));
    m.Write(kUploader, m.Read(out, 6));
    m.Call("SetUploadTarget", {trampoline, kHostBase, device_, 224});
  }

  void Map(const std::vector<uint16_t>& registers) {
    for (size_t i = 0; i < registers.size(); ++i) m.Store<uint16_t>(map_ + 2 * i, registers[i]);
  }

  // The host's call: ECX the object, three arguments pushed, the callee removes them.
  void Upload(uint32_t first, uint32_t count, uint64_t data) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object_);
    m.Call(kUploader, {first, count, data});
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 16);
  }

  std::vector<DeviceCall> Journal() {
    std::vector<DeviceCall> calls;
    for (uint64_t at = journal_; at < m.Load<uint32_t>(cursor_); at += 16)
      calls.push_back({m.Load<uint32_t>(at), m.Load<uint32_t>(at + 4), m.Load<uint32_t>(at + 8),
                       m.Load<uint32_t>(at + 12)});
    m.Store<uint32_t>(cursor_, static_cast<uint32_t>(journal_));
    return calls;
  }

  uint64_t stockSeen_ = 0, journal_ = 0, cursor_ = 0, device_ = 0, map_ = 0, object_ = 0, data_ = 0;
};

TEST_F(PixelUploadTest, ContiguousRegistersReachTheDeviceInOneCallAndOthersOneByOne) {
  const uint32_t device = static_cast<uint32_t>(device_);
  const uint32_t data = static_cast<uint32_t>(data_);
  Map({0xFFFF, 5, 6, 7});
  Upload(1, 3, data_);
  EXPECT_EQ(Journal(), (std::vector<DeviceCall>{{device, 5, data, 3}}));
  Map({0xFFFF, 5, 7, 0xFFFF, 300});
  Upload(1, 4, data_);
  EXPECT_EQ(Journal(), (std::vector<DeviceCall>{{device, 5, data, 1}, {device, 7, data + 16, 1},
                                                {device, 300, data + 48, 1}}));
  EXPECT_EQ(m.Load<uint32_t>(stockSeen_), 0u) << "the stock uploader never ran";
}

TEST_F(PixelUploadTest, WithoutDataTheStockUploaderRunsThroughTheTrampolineWithEcxAndItsArguments) {
  Map({5, 6});
  Upload(0, 2, 0);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(m.Load<uint32_t>(stockSeen_), static_cast<uint32_t>(object_));
  EXPECT_EQ(m.Load<uint32_t>(stockSeen_ + 4), 0u);
  EXPECT_EQ(m.Load<uint32_t>(stockSeen_ + 8), 2u);
  EXPECT_EQ(m.Load<uint32_t>(stockSeen_ + 12), 0u);
  m.Store<uint32_t>(stockSeen_, 0);
  Upload(0, 4097, data_);
  EXPECT_EQ(m.Load<uint32_t>(stockSeen_), static_cast<uint32_t>(object_)) << "a count above 4096";
  EXPECT_EQ(m.Load<uint32_t>(stockSeen_ + 12), static_cast<uint32_t>(data_));
}

}  // namespace
}  // namespace emu
