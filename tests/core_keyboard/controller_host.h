// The host's controller side as the Gamepad module expects it: host routines planted at
// their offsets, open-controller records and a DirectInput device that answers
// GetCapabilities and GetProperty from its own fields.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "testsupport/fake_host.h"

namespace vesk::test {

inline constexpr uint32_t kGameJoyOpen = 0x838CF0;
inline constexpr uint32_t kGameJoyReadGeneric = 0x838BD0;
inline constexpr uint32_t kGameJoyReadSony = 0x838AB0;
inline constexpr uint32_t kGameJoyReadXbox = 0x8387F0;
inline constexpr uint32_t kGameJoyEnumCallback = 0x8391B0;
inline constexpr uint32_t kGameJoyEnumPush = 0x8392A8;
inline constexpr uint32_t kGameJoyOpenCall = 0x8393A8;
inline constexpr uint32_t kGameJoyList = 0x208C3FC;

inline constexpr uint32_t kRecordDevice = 0x00;
inline constexpr uint32_t kRecordId = 0x14;
inline constexpr uint32_t kRecordRead = 0x34;
inline constexpr uint32_t kRecordNext = 0x24C;
inline constexpr size_t kRecordSize = 0x250;
inline constexpr uint32_t kButtonsAt = 0x30;  // rgbButtons in DIJOYSTATE2
inline constexpr size_t kJoyStateSize = 0x110;

inline const std::vector<uint8_t> kEnumCallbackCode = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0x75, 0x08};

inline uint32_t Low(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline uint32_t HostLow(uint32_t offset) { return Low(Host(offset)); }

// mov rax, imm64; jmp rax: a host routine's entry leading to a test function.
inline void PlantJump(uint32_t offset, const void* target) {
  std::vector<uint8_t> code = {0x48, 0xB8};
  const auto address = reinterpret_cast<uint64_t>(target);
  for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(address >> (8 * i)));
  code.insert(code.end(), {0xFF, 0xE0});
  WriteHostCode(offset, code);
}

// A DirectInput controller: its capabilities, its device path, and a step run inside
// GetProperty (another module acting while the module asks).
struct FakeJoyDevice {
  const void* const* methods;
  uint32_t axes = 0;
  uint32_t buttons = 0;
  uint32_t povs = 0;
  std::wstring path;
  void (*duringProperty)() = nullptr;
  int capabilityCalls = 0;
  int propertyCalls = 0;
};

inline HRESULT STDMETHODCALLTYPE FakeJoyUnused(FakeJoyDevice*) { return E_NOTIMPL; }

// GetCapabilities: DIDEVCAPS (dwSize, dwFlags, dwDevType, dwAxes, dwButtons, dwPOVs, ...).
inline HRESULT STDMETHODCALLTYPE FakeJoyCapabilities(FakeJoyDevice* self, uint32_t* caps) {
  ++self->capabilityCalls;
  if (caps == nullptr || caps[0] != 44) return E_INVALIDARG;
  caps[3] = self->axes;
  caps[4] = self->buttons;
  caps[5] = self->povs;
  return S_OK;
}

// GetProperty DIPROP_GUIDANDPATH (12): header 0x228/0x10, object 0, DIPH_DEVICE (0); the
// path 32 bytes in. An empty path answers failure.
inline HRESULT STDMETHODCALLTYPE FakeJoyProperty(FakeJoyDevice* self, const GUID* property, uint32_t* header) {
  ++self->propertyCalls;
  if (self->duringProperty != nullptr) self->duringProperty();
  if (reinterpret_cast<uintptr_t>(property) != 12 || header[0] != 0x228 || header[1] != 0x10 || header[2] != 0 ||
      header[3] != 0 || self->path.empty()) {
    return E_FAIL;
  }
  auto* path = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(header) + 32);
  std::memset(path, 0x41, 260 * sizeof(wchar_t));  // no terminator of the device's own past the text
  std::memcpy(path, self->path.data(), std::min<size_t>(self->path.size(), 260) * sizeof(wchar_t));
  if (self->path.size() < 260) path[self->path.size()] = 0;
  return S_OK;
}

inline const void* const kFakeJoyMethods[] = {
    reinterpret_cast<const void*>(&FakeJoyUnused),       reinterpret_cast<const void*>(&FakeJoyUnused),
    reinterpret_cast<const void*>(&FakeJoyUnused),       reinterpret_cast<const void*>(&FakeJoyCapabilities),
    reinterpret_cast<const void*>(&FakeJoyUnused),       reinterpret_cast<const void*>(&FakeJoyProperty)};

inline FakeJoyDevice MakeJoyDevice(uint32_t axes, uint32_t buttons, uint32_t povs, std::wstring path = {}) {
  FakeJoyDevice device;
  device.methods = kFakeJoyMethods;
  device.axes = axes;
  device.buttons = buttons;
  device.povs = povs;
  device.path = std::move(path);
  return device;
}

// A GameJoyRecord as GameJoyOpen leaves it: the interface, the DeviceId, the generic read routine.
struct alignas(16) JoyRecord {
  uint8_t bytes[kRecordSize];
};

inline void FillRecord(JoyRecord& record, const FakeJoyDevice* device, uint32_t id, uint32_t read, uint32_t next = 0) {
  std::memset(record.bytes, 0, sizeof record.bytes);
  const uint32_t pointer = device != nullptr ? Low(device) : 0;
  std::memcpy(record.bytes + kRecordDevice, &pointer, 4);
  std::memcpy(record.bytes + kRecordId, &id, 4);
  std::memcpy(record.bytes + kRecordRead, &read, 4);
  std::memcpy(record.bytes + kRecordNext, &next, 4);
}

inline uint32_t RecordRead(const JoyRecord& record) {
  uint32_t read = 0;
  std::memcpy(&read, record.bytes + kRecordRead, 4);
  return read;
}

}  // namespace vesk::test
