#include "core/display/high_fps_stub.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

std::vector<uint8_t> HighFps_EntreeTransmise(uintptr_t at, uintptr_t avant, uintptr_t cellule) {
  return vesk::StubBuilder(at)
      .Bytes({0x51, 0x52})
      .Rel32(vesk::kOpCall, avant)
      .Bytes({0x5A, 0x59, 0x85, 0xC0, 0x74, 0x03, 0x31, 0xC0, 0xC3, 0xFF, 0x25})
      .Absolute(cellule)
      .Take();
}

std::vector<uint8_t> HighFps_EntreeEdxGarde(uintptr_t at, uintptr_t fonction) {
  return vesk::StubBuilder(at).Bytes({0x52}).Rel32(vesk::kOpCall, fonction).Bytes({0x5A, 0xC3}).Take();
}
