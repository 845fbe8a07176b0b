/*
 * Sets up the host side for the burst hooks inside the test process. SetUp resets the recorded
 * calls and lines, binds the module to the host image, and overwrites each host function the hooks
 * reach with an absolute jump to a local function that counts the call or records its arguments in
 * gCalls. It then writes an effect system, a quad pool range and 32 effect objects with
 * descriptors into scratch space of the host image, so Create and Update can pass the hooks real
 * host addresses. TearDown removes the journal sink and the emitter again.
 */
#include "burst_host.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "common/host/host_address.h"
#include "extra/burst/burst_patch.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra::OpenBurst;
using vesk::extra::GameEffectSlot0;
using vesk::extra::GameEffectSlot1;
using vesk::extra::GameEffectSystemPtr;

// Four scratch areas 0x10000 apart; 32 objects of 0x40 bytes take 0x800 of the first.
constexpr uint32_t kObjects = 0x1F00000;  // host image scratch: the effect objects
constexpr uint32_t kObjectBytes = 0x40;
constexpr uint32_t kDescriptors = 0x1F10000;
constexpr uint32_t kSteps = 0x1F20000;
constexpr uint32_t kSystem = 0x1F30000;

// Globals, because the planted functions are reached by raw jumps and carry no context; SetUp
// clears them for each test.
HostCalls gCalls;
std::vector<std::string> gLines;
float gEye[3] = {0.0f, 1.0f, -5.0f};
float gUp[3] = {0.0f, 1.0f, 0.0f};

// Every journal line must carry the OpenBurst tag; the texts are kept in arrival order.
void Capture(const char* tag, const char* text) {
  EXPECT_STREQ(tag, "OpenBurst");
  gLines.emplace_back(text);
}

void StockLoader(uintptr_t pool, uintptr_t raw) {
  ++gCalls.loads;
  gCalls.loadPool = pool;
  gCalls.loadRaw = raw;
}
void StockCreate(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { ++gCalls.creates; }
// Records the object and value it was given and returns a fixed 0xD0D0, so the value handed back
// can be recognised.
uint32_t StockDestroy(uintptr_t object, uintptr_t value) {
  ++gCalls.destroys;
  gCalls.destroyObject = object;
  gCalls.destroyValue = value;
  return 0xD0D0;
}
void StockUpdate(uintptr_t, uintptr_t) { ++gCalls.updates; }
void StockRender(uintptr_t, uintptr_t) { ++gCalls.renders; }
// With the default textureBase 100, relative index 6 answers 106.
uint32_t TextureHandleOf(uintptr_t, uintptr_t relative) { return gCalls.textureBase + static_cast<uint32_t>(relative); }
// These return addresses, so the caller reads whatever gEye and gUp hold at the moment of the
// call.
uintptr_t CameraEye() { return reinterpret_cast<uintptr_t>(gEye); }
uintptr_t CameraUp() { return reinterpret_cast<uintptr_t>(gUp); }
// Takes the texture from the first 4 bytes of input and writes gCalls.accept at record+0x38, where
// the caller reads it.
void PrepareQuad(uintptr_t input, uintptr_t record, uintptr_t, uintptr_t, uintptr_t) {
  ++gCalls.prepares;
  uint32_t texture;
  std::memcpy(&texture, reinterpret_cast<const void*>(input), 4);
  gCalls.preparedTextures.push_back(texture);
  std::memcpy(reinterpret_cast<uint8_t*>(record) + 0x38, &gCalls.accept, 4);
}
// flags is a pointer: the 4 bytes it points to are recorded, not the argument itself.
void Submit(uintptr_t context, uintptr_t, uintptr_t passes, uintptr_t zero, uintptr_t flags) {
  ++gCalls.submits;
  gCalls.submitContext = context;
  gCalls.submitPasses = passes;
  gCalls.submitZero = zero;
  std::memcpy(&gCalls.submitFlags, reinterpret_cast<const void*>(flags), 4);
}

// jmp [rip+0]; the target's 8 bytes.
void PlantJump(uint32_t offset, const void* target) {
  // FF 25 with a zero displacement jumps through the 8 bytes right after the instruction, so the
  // stub is 14 bytes in all.
  std::vector<uint8_t> code = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  const auto address = reinterpret_cast<uint64_t>(target);
  // Appends the target address low byte first.
  for (int shift = 0; shift < 64; shift += 8) code.push_back(static_cast<uint8_t>(address >> shift));
  DWORD old = 0;
  // The host code page is made writable before the stub is written over it.
  VirtualProtect(Host(offset), code.size(), PAGE_EXECUTE_READWRITE, &old);
  WriteHost(offset, code);
  // Flushing makes the processor execute the new bytes rather than stale ones.
  FlushInstructionCache(GetCurrentProcess(), Host(offset), code.size());
}

// memcpy stores the float without an unaligned or type-punned write into the image.
void PutF32(uint32_t offset, float value) { std::memcpy(Host(offset), &value, 4); }

}  // namespace

HostCalls& Calls() { return gCalls; }

// Object k lives at kObjects + 0x40 * k; object 2, for example, is at 0x1F00080.
uint32_t BurstObject(int k) { return static_cast<uint32_t>(HostAt(kObjects + kObjectBytes * k)); }
uintptr_t BurstDescriptor(int k) { return HostAt(kDescriptors + kDescriptorBytes * k); }

void BurstHost::SetUp() {
  // Globals are reset before anything can log or call into them.
  gCalls = HostCalls{};
  gLines.clear();
  SetJournalSinkForTest(Capture);
  SetEmitterForTest(nullptr);
  // The module is bound to the host base and its state marked ready before any hook can run.
  Bind(HostBase());
  State() = ModuleState{};
  State().hostBase = HostBase();
  State().ready = 1;
  // Three consecutive texture indices, starting at 214.
  State().textureIndex[0] = 214;
  State().textureIndex[1] = 215;
  State().textureIndex[2] = 216;
  for (BurstSlot& slot : Slots()) slot = BurstSlot{};

  PlantJump(GameCommonLoader, reinterpret_cast<const void*>(StockLoader));
  PlantJump(GameEffectCreate, reinterpret_cast<const void*>(StockCreate));
  PlantJump(GameEffectSlot0, reinterpret_cast<const void*>(StockDestroy));
  PlantJump(GameEffectSlot1, reinterpret_cast<const void*>(StockUpdate));
  PlantJump(GameEffectSlot2, reinterpret_cast<const void*>(StockRender));
  PlantJump(GameTextureHandle, reinterpret_cast<const void*>(TextureHandleOf));
  PlantJump(GameCameraPosition, reinterpret_cast<const void*>(CameraEye));
  PlantJump(GameCameraUp, reinterpret_cast<const void*>(CameraUp));
  PlantJump(GameEffectCall3, reinterpret_cast<const void*>(PrepareQuad));
  PlantJump(GameDrawSubmit, reinterpret_cast<const void*>(Submit));
  // The system pointer is written as a 32-bit host address of kSystem, whose alpha field then
  // holds 0.75.
  WriteHostU32(GameEffectSystemPtr, static_cast<uint32_t>(HostAt(kSystem)));
  PutF32(kSystem + kSystemAlpha, 0.75f);
  // The quad pool spans 0x100000 bytes between cursor and end.
  WriteHostU32(GameQuadPoolCursor, 0x100000);
  WriteHostU32(GameQuadPoolEnd, 0x200000);

  for (int k = 0; k < 32; ++k) {
    const uint32_t object = kObjects + kObjectBytes * k;
    std::memset(Host(object), 0, kObjectBytes);
    // Each object's first word is the address of the burst effect class in the host image.
    WriteHostU32(object, static_cast<uint32_t>(HostBase() + GameBurstEffectClass));
    const uint32_t d = kDescriptors + kDescriptorBytes * k;
    std::memset(Host(d), 0, kDescriptorBytes);
    // x is 1 + k, so object 3's descriptor places it at (4, 2, 3).
    PutF32(d + 0, 1.0f + k);
    PutF32(d + 4, 2.0f);
    PutF32(d + 8, 3.0f);
    WriteHostU32(d + kDescriptorKind, kBurstKind);
    WriteHostU32(d + kDescriptorFirstTexture, kBurstFirstTexture);
    // The descriptor's member field points back into its own object at kMemberOffset.
    WriteHostU32(d + kDescriptorMember, static_cast<uint32_t>(HostAt(object + kMemberOffset)));
    // A stride of 5 floats puts 1.0 at elements 0, 5, 10 and 15, the diagonal of a 4x4 basis.
    for (int i = 0; i < 4; ++i) PutF32(d + kDescriptorBasis + 4 * (5 * i), 1.0f);  // identity
  }
}

void BurstHost::TearDown() {
  // Unhooking keeps lines from later tests out of gLines.
  SetJournalSinkForTest(nullptr);
  SetEmitterForTest(nullptr);
}

const std::vector<std::string>& BurstHost::Lines() const { return gLines; }

bool BurstHost::Logged(const std::string& line) const {
  return std::find(gLines.begin(), gLines.end(), line) != gLines.end();
}

// The hook receives the descriptor, 0, b and then mode, in that order.
void BurstHost::Create(int k, uintptr_t mode, uintptr_t b) { OpenBurst_CreatedHook(BurstDescriptor(k), 0, b, mode); }

void BurstHost::Update(int k, uint32_t frames) {
  // Each object has its own 16-byte step record; frames is written there before the hook reads it.
  const uint32_t step = kSteps + 16 * k;
  WriteHostU32(step + kStepFrames, frames);
  OpenBurst_UpdateHook(BurstObject(k), HostAt(step));
}

}  // namespace vesk::test
