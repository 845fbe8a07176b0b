// The title-screen drawing entered as the host's title-text call enters it (cdecl, the
// record and a second argument), with the host's title-text routine (cdecl) and its
// text-width routine (thiscall, the width in ST0) emulated.
#include <cstring>

#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint32_t kRecordSize = 132;
constexpr uint32_t kHostText = 0x00D00D00;
constexpr uint32_t kFirstWord = 0xABCD1234;
constexpr uint32_t kSecond = 7;
constexpr float kX = 100.0f;
constexpr float kY = 400.0f;
// Half of it is 150.5, truncated to 150: x = 1100 - 150.
constexpr float kWidth = 301.0f;
constexpr uint32_t kEntry = 32;

TEST_F(X86Test, TheTitleIsDrawnThenACopyWithTheVersionTextCentredOn1100AndLower) {
  const uint64_t count = m.Alloc(4);
  const uint64_t log = m.Alloc(2 * kEntry);
  const uint64_t measured = m.Alloc(8);
  const uint64_t width = m.Alloc(4);
  m.Store<uint32_t>(width, Bits(kWidth));
  // GameTitleText: notes the record's address, text, x, y, first word and the second argument.
  const uint64_t title = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})      // mov eax, [esp+4]
                                       ({0x8B, 0x0D}).U32(count)         // mov ecx, [count]
                                       ({0xC1, 0xE1, 0x05})              // shl ecx, 5
                                       ({0x81, 0xC1}).U32(log)           // add ecx, log
                                       ({0x8B, 0x50, 0x40})              // mov edx, [eax+0x40]
                                       ({0x89, 0x11})                    // mov [ecx], edx
                                       ({0x8B, 0x50, 0x54})              // mov edx, [eax+0x54]
                                       ({0x89, 0x51, 0x04})              // mov [ecx+4], edx
                                       ({0x8B, 0x50, 0x58})              // mov edx, [eax+0x58]
                                       ({0x89, 0x51, 0x08})              // mov [ecx+8], edx
                                       ({0x89, 0x41, 0x0C})              // mov [ecx+12], eax
                                       ({0x8B, 0x54, 0x24, 0x08})        // mov edx, [esp+8]
                                       ({0x89, 0x51, 0x10})              // mov [ecx+16], edx
                                       ({0x8B, 0x10})                    // mov edx, [eax]
                                       ({0x89, 0x51, 0x14})              // mov [ecx+20], edx
                                       ({0xFF, 0x05}).U32(count)         // inc dword [count]
                                       .Append(Scratch())({0xC3})        // ...; ret
                                       .bytes());
  // GameTextRoutine: notes ECX and the text it measures, answers the width in ST0.
  const uint64_t measure = m.PutCode(Code()({0x89, 0x0D}).U32(measured)        // mov [measured], ecx
                                         ({0x8B, 0x41, 0x40})                  // mov eax, [ecx+0x40]
                                         ({0xA3}).U32(measured + 4)            // mov [measured+4], eax
                                         ({0xD9, 0x05}).U32(width)({0xC3})     // fld dword [width]; ret
                                         .bytes());
  const uint64_t record = m.Alloc(kRecordSize);
  m.Store<uint32_t>(record, kFirstWord);
  m.Store<uint32_t>(record + 0x40, kHostText);
  m.Store<uint32_t>(record + 0x54, Bits(kX));
  m.Store<uint32_t>(record + 0x58, Bits(kY));
  const std::vector<uint8_t> recordBefore = m.Read(record, kRecordSize);
  m.Call("ZirizadOredoCibles", {title, measure});
  const uint64_t entry = m.Call("ZirizadOredoDessin", {});
  const uint64_t version = m.Symbol("TEXTE_VERSION_VESKTOOLS");
  WriteRegisters(m, kMarkers);

  m.Call(entry, {record, kSecond});

  ASSERT_EQ(m.Load<uint32_t>(count), 2u);
  // First the host's own title, on its own record.
  EXPECT_EQ(m.Load<uint32_t>(log + 0), kHostText);
  EXPECT_EQ(m.Load<uint32_t>(log + 4), Bits(kX));
  EXPECT_EQ(m.Load<uint32_t>(log + 8), Bits(kY));
  EXPECT_EQ(m.Load<uint32_t>(log + 12), record);
  EXPECT_EQ(m.Load<uint32_t>(log + 16), kSecond);
  // Then the copy, measured and moved, with the version text.
  const uint32_t copy = m.Load<uint32_t>(log + kEntry + 12);
  EXPECT_NE(copy, record);
  EXPECT_EQ(m.Load<uint32_t>(measured), copy);
  EXPECT_EQ(m.Load<uint32_t>(measured + 4), version);
  EXPECT_EQ(m.Load<uint32_t>(log + kEntry + 0), version);
  EXPECT_EQ(m.Load<uint32_t>(log + kEntry + 4), Bits(950.0f));
  EXPECT_EQ(m.Load<uint32_t>(log + kEntry + 8), Bits(417.0f));
  EXPECT_EQ(m.Load<uint32_t>(log + kEntry + 16), kSecond);
  EXPECT_EQ(m.Load<uint32_t>(log + kEntry + 20), kFirstWord);
  const std::u16string expected = u"VeskTools 1.6.2";
  const std::vector<uint8_t> text = m.Read(version, (expected.size() + 1) * 2);
  EXPECT_EQ(0, std::memcmp(text.data(), expected.c_str(), text.size()));
  EXPECT_EQ(m.Read(record, kRecordSize), recordBefore);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

}  // namespace
}  // namespace emu
