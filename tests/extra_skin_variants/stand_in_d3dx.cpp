// Stands for the game's d3dx9_43.dll in the variant tests, loaded by the test under
// that name. The wine library of that name disassembles in another form than the
// game's (every operand with its swizzle, "def c12 = ..."), so the disassembly handed
// out is the listing the test sets, in the game library's form; the assembly goes to
// wine's own assembler in d3dcompiler_43, whose blob has the buffer's layout.
#include <windows.h>
#include <unknwn.h>

#include <string>

namespace {

struct Buffer : IUnknown {
  virtual void* STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};

// A buffer holding a copy of the listing, NUL included, freed at its last release.
class TextBuffer final : public Buffer {
 public:
  explicit TextBuffer(std::string text) : text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      ++g_released;
      delete this;
    }
    return left;
  }
  void* STDMETHODCALLTYPE GetBufferPointer() override { return text_.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return static_cast<DWORD>(text_.size() + 1); }
  static inline int g_released = 0;

 private:
  std::string text_;
  ULONG references_ = 1;
};

using AssembleFn = HRESULT(WINAPI*)(const void* source, SIZE_T length, const char* name, const void* defines,
                                     void* include, UINT flags, Buffer** code, Buffer** errors);

std::string g_listing;
HRESULT g_disassembleResult = S_OK;
const void* g_disassembledFrom = nullptr;
int g_disassemblies = 0;
int g_assemblies = 0;

}  // namespace

// What the next disassemblies hand out, and how the call ends.
extern "C" __declspec(dllexport) void StandIn_SetListing(const char* listing, HRESULT result) {
  g_listing = listing;
  g_disassembleResult = result;
}
extern "C" __declspec(dllexport) const void* StandIn_DisassembledFrom() { return g_disassembledFrom; }
extern "C" __declspec(dllexport) int StandIn_Disassemblies() { return g_disassemblies; }
extern "C" __declspec(dllexport) int StandIn_Assemblies() { return g_assemblies; }
extern "C" __declspec(dllexport) int StandIn_ListingsReleased() { return TextBuffer::g_released; }

extern "C" __declspec(dllexport) HRESULT WINAPI D3DXDisassembleShader(const DWORD* shader, BOOL, const char*,
                                                                      Buffer** disassembly) {
  ++g_disassemblies;
  g_disassembledFrom = shader;
  *disassembly = nullptr;
  if (FAILED(g_disassembleResult)) return g_disassembleResult;
  *disassembly = new TextBuffer(g_listing);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI D3DXAssembleShader(const char* source, UINT length, const void* defines,
                                                                   void* include, DWORD flags, Buffer** shader,
                                                                   Buffer** errors) {
  ++g_assemblies;
  static const HMODULE compiler = LoadLibraryA("d3dcompiler_43.dll");
  const auto assemble =
      compiler != nullptr ? reinterpret_cast<AssembleFn>(GetProcAddress(compiler, "D3DAssemble")) : nullptr;
  if (assemble == nullptr) return E_FAIL;
  return assemble(source, length, nullptr, defines, include, flags, shader, errors);
}
