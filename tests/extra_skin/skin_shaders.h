// Shader bytecode for the skin tests, made by wine's own assembler, apart from the
// module and the build.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extra/skin/skin_variants.h"

namespace vesk::extra::VoriZUR::skintest {

using Bytes = std::vector<uint8_t>;

// Empty, with the assembler's message as a test failure, when the text does not assemble.
inline Bytes AssembleApart(const std::string& text) {
  using AssembleFn = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const void*, void*, UINT, ID3DXBuffer**,
                                       ID3DXBuffer**);
  static const HMODULE compiler = LoadLibraryA("d3dcompiler_43.dll");
  const auto assemble = reinterpret_cast<AssembleFn>(GetProcAddress(compiler, "D3DAssemble"));
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  Bytes bytes;
  if (assemble != nullptr && SUCCEEDED(assemble(text.data(), text.size(), nullptr, nullptr, nullptr, 0, &code, &errors)) &&
      code != nullptr) {
    const auto* start = static_cast<const uint8_t*>(code->GetBufferPointer());
    bytes.assign(start, start + code->GetBufferSize());
  }
  if (errors != nullptr) {
    ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  if (code != nullptr) code->Release();
  return bytes;
}

}  // namespace vesk::extra::VoriZUR::skintest
