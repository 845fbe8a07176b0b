// The D3DX buffer read and the build's refusal while the game has no d3dx9_43 loaded.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/data/hash.h"
#include "extra/skin/skin_variants.h"
#include "extra/skin/vori_zur.h"

namespace vesk::extra::VoriZUR {
namespace {

// Lines reported through the observer seam, in order; the build test clears it right before the
// call whose output it compares.
std::vector<std::string> gLines;
void Collect(const char* line) { gLines.push_back(line); }

// An ID3DXBuffer over memory the test owns, with a public reference count so a test can see
// ReadD3DXBuffer release it. The count starts at 1, so exactly one Release brings it to 0.
class FakeBuffer : public ID3DXBuffer {
 public:
  FakeBuffer(const void* pointer, DWORD size) : pointer_(pointer), size_(size) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  void* STDMETHODCALLTYPE GetBufferPointer() override { return const_cast<void*>(pointer_); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return size_; }
  ULONG references = 1;

 private:
  const void* pointer_;
  DWORD size_;
};

TEST(SkinD3dxBuffer, NullIsFalseAtOnce) {
  std::string text = "kept";
  EXPECT_FALSE(ReadD3DXBuffer(nullptr, &text, nullptr));
  EXPECT_EQ(text, "kept");
}

// Even when the buffer gives no pointer, it must still be released, and both outputs must be left
// as they were.
TEST(SkinD3dxBuffer, ANullPointerIsFalseAndTheBufferIsReleased) {
  FakeBuffer buffer(nullptr, 16);
  std::string text = "kept";
  std::vector<uint8_t> bytes = {1};
  EXPECT_FALSE(ReadD3DXBuffer(&buffer, &text, &bytes));
  EXPECT_EQ(buffer.references, 0u);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(bytes, std::vector<uint8_t>{1});
}

// The text stops at the first NUL inside the first size bytes. Sizes 6 and 4 both reach the NUL at
// index 3 and give "ps\n". Size 3 ends just before it and also gives "ps\n". Size 2 gives "ps" and
// size 0 gives empty text. The byte vector always holds exactly size bytes, so at 6 it keeps the
// NUL and "xy".
TEST(SkinD3dxBuffer, TheTextEndsAtTheFirstNulWithinTheSizeAndTheBytesAreWhole) {
  const char contents[] = {'p', 's', '\n', '\0', 'x', 'y'};
  const struct {
    DWORD size;
    std::string text;
  } cases[] = {{6, std::string("ps\n")}, {4, std::string("ps\n")}, {3, std::string("ps\n")}, {2, std::string("ps")},
               {0, std::string()}};
  for (const auto& c : cases) {
    FakeBuffer buffer(contents, c.size);
    std::string text;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadD3DXBuffer(&buffer, &text, &bytes)) << c.size;
    EXPECT_EQ(text, c.text) << c.size;
    EXPECT_EQ(bytes, std::vector<uint8_t>(contents, contents + c.size)) << c.size;
    EXPECT_EQ(buffer.references, 0u) << c.size;
  }
}

// The test needs a process with no d3dx9_43 module. That sends the build down its refusal path,
// which logs one line for each of the labels ps_d5b400 and ps_d5f570.
TEST(SkinVariantBuild, WithoutTheGamesD3dxTheBuildIsRefusedWithItsLineAndNoShader) {
  ASSERT_EQ(GetModuleHandleA("d3dx9_43.dll"), nullptr);
  TestSeams seams;
  seams.observer = Collect;
  SetTestSeams(seams);
  gLines.clear();
  EXPECT_FALSE(BuildSkinVariant(0));
  EXPECT_EQ(SkinVariantFor(nullptr, 3), nullptr);  // no device is reached when the build fails
  const std::vector<std::string> expected = {"Variante ps_d5b400 : d3dx9_43 ou shader d'origine absent",
                                             "Variante ps_d5f570 : d3dx9_43 ou shader d'origine absent"};
  EXPECT_EQ(gLines, expected);
  EXPECT_EQ(GetModuleHandleA("d3dx9_43.dll"), nullptr);  // never loaded by the build
  // Clears the seams so later tests don't report into gLines.
  SetTestSeams({});
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
