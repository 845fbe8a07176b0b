#include "extra/cosmetic/custom_titles.h"

#include "common/code/stub_builder.h"

namespace vesk::extra::Cosmetic {
namespace {

// The stub's fixed part, before the answer:
//   8B 44 24 04      mov eax, [esp+4]        the id
//   2D imm32         sub eax, 1035
//   83 F8 13         cmp eax, 19
//   0F 87 rel32      ja fallback
//   8B 04 85 abs32   mov eax, [table + eax*4]
//   85 C0            test eax, eax
//   0F 84 rel32      jz fallback
constexpr size_t kHeadLength = 33;
constexpr uint8_t kLastSlot = static_cast<uint8_t>(kTitleSlots - 1);
constexpr uint8_t kStackArgumentBytes = 4;

// The answer and the return, as bytes.
std::vector<uint8_t> AnswerBytes(TitleAnswer answer) {
  switch (answer) {
    case TitleAnswer::kKnown:
      return {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 1; ret
    case TitleAnswer::kText:
      return {0x8B, 0x40, offsetof(CustomTitle, text), 0xC3};  // mov eax, [eax+4]; ret
    case TitleAnswer::kByte:
      return {0x0F, 0xB6, 0x40, offsetof(CustomTitle, byteValue), 0xC3};  // movzx eax, byte [eax+8]; ret
    case TitleAnswer::kWord:
      return {0x8B, 0x40, offsetof(CustomTitle, wordValue), 0xC3};  // mov eax, [eax+12]; ret
    case TitleAnswer::kOwned:
      break;
  }
  return {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, kStackArgumentBytes, 0x00};  // mov eax, 1; ret 4
}

}  // namespace

const std::array<BuiltInTitle, kBuiltInTitleCount> kBuiltInTitles{{
    {1045, L"SUPPORTER", 24, 1},
    {1046, L"Vor SAVIOR", 24, 7},
    {1047, L"PAS DE RALENTIR", 31, 8},
    {1048, L"TOMBOLA", 18, 6},
    {1050, L"PUDDING", 14, 5},
    {1051, L"YAHOO!", 22, 6},
    {1052, L"LITERALLY WHO", 36, 7},
    {1053, L"CRAYON EATER", 5, 4},
}};

const std::array<TitleSite, kTitleSiteCount> kTitleSites{{
    {"GamePlayerTitleKnown", 0x6830D0, 10, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68}, TitleAnswer::kKnown},
    {"GamePlayerTitleText", 0x6831F0, 10, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68}, TitleAnswer::kText},
    {"GamePlayerTitleByte", 0x683290, 10, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68}, TitleAnswer::kByte},
    {"GamePlayerTitleWord", 0x683330, 10, {0x55, 0x8B, 0xEC, 0x6A, 0xFF, 0x68}, TitleAnswer::kWord},
    {"GamePlayerTitleOwned", 0x420260, 6, {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1}, TitleAnswer::kOwned},
}};

bool TitleSlot(uint32_t id, size_t* slot) {
  const uint32_t index = id - kFirstTitleId;
  if (index >= kTitleSlots) return false;
  *slot = index;
  return true;
}

size_t PlaceTitles(TitleTable& table, const std::array<uint32_t, kBuiltInTitleCount>& titles) {
  size_t alreadySet = 0;
  for (size_t i = 0; i < kBuiltInTitleCount; ++i) {
    size_t slot = 0;
    if (!TitleSlot(kBuiltInTitles[i].id, &slot)) continue;
    if (table[slot] != 0) {
      ++alreadySet;
      continue;
    }
    table[slot] = titles[i];
  }
  return alreadySet;
}

std::vector<uint8_t> TitleHookStub(uintptr_t at, TitleAnswer answer, uintptr_t table, uintptr_t trampolineCell) {
  const std::vector<uint8_t> answerBytes = AnswerBytes(answer);
  const uintptr_t fallback = at + kHeadLength + answerBytes.size();
  StubBuilder stub(at);
  stub.Bytes({0x8B, 0x44, 0x24, 0x04})  // mov eax, [esp+4]
      .Bytes({0x2D})
      .U32(kFirstTitleId)  // sub eax, 1035
      .Bytes({0x83, 0xF8, kLastSlot})  // cmp eax, 19
      .Jcc32(kJccAbove, fallback)
      .Bytes({0x8B, 0x04, 0x85})
      .Absolute(table)  // mov eax, [table + eax*4]
      .Bytes({0x85, 0xC0})  // test eax, eax
      .Jcc32(kJccEqual, fallback)
      .Bytes(answerBytes)
      .Bytes({0xFF, 0x25})
      .Absolute(trampolineCell);  // jmp [trampolineCell]
  return stub.Take();
}

}  // namespace vesk::extra::Cosmetic
