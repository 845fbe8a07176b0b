/*
 * Writes x86-32 answer and hook pieces byte by byte through a CodeCursor, each function appending
 * one piece at the cursor's current position. Every answer starts with the test that PutTest
 * builds. Its jne distance equals the length of the answer body the caller writes next, so an
 * unmatched id lands on the following piece. The alias and pool-hook pieces are fixed byte runs
 * with the caller's ids or hook address spliced in as 32-bit immediates.
 */
#include "maps/extra_stages/menu/answer_code.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr uint8_t kCompareFirstArgument[] = {0x83, 0x7C, 0x24, 0x04};  // cmp dword [esp+4], imm8
constexpr uint8_t kJumpUnequal = 0x75;
constexpr uint8_t kMoveEax = 0xB8;
constexpr uint8_t kReturn = 0xC3;
constexpr uint8_t kThumbnailPage = 0xCA;  // the answer is 0x00CA0000 + picture index

void PutByte(CodeCursor& cursor, uint8_t value) { cursor.Put({&value, 1}); }

// skip is the byte count the jne jumps over. It must equal the size of whatever the caller writes
// right after this test, or an unmatched id lands mid-instruction.
void PutTest(CodeCursor& cursor, uint8_t id, uint8_t skip) {
  cursor.Put(kCompareFirstArgument);
  const uint8_t tail[] = {id, kJumpUnequal, skip};
  cursor.Put(tail);
}

void PutMoveToArgument(CodeCursor& cursor, uint32_t value) {
  constexpr uint8_t kMoveArgument[] = {0xC7, 0x44, 0x24, 0x08};  // mov dword [esp+8], imm32
  cursor.Put(kMoveArgument);
  cursor.PutU32(value);
}

}  // namespace

void EmitNameAnswer(CodeCursor& cursor, uint8_t id, uint32_t text) {
  // 6 skips the 5-byte mov eax, imm32 and the 1-byte ret.
  PutTest(cursor, id, 6);
  PutByte(cursor, kMoveEax);
  cursor.PutU32(text);
  PutByte(cursor, kReturn);
}

void EmitAvailabilityAnswer(CodeCursor& cursor, uint8_t id) {
  // 3 skips the 2-byte mov al, 1 and the 1-byte ret.
  PutTest(cursor, id, 3);
  constexpr uint8_t kAvailable[] = {0xB0, 0x01, kReturn};  // mov al, 1; ret
  cursor.Put(kAvailable);
}

void EmitLevelCountAnswer(CodeCursor& cursor, uint8_t id) {
  // 13 is the length of kTwoLevels, so a non-matching id skips the whole second test as well.
  PutTest(cursor, id, 13);
  // cmp byte [esp+8], 0; jne +6; mov eax, 2; ret
  constexpr uint8_t kTwoLevels[] = {0x80, 0x7C, 0x24, 0x08, 0x00, kJumpUnequal, 0x06,
                                    kMoveEax, 0x02, 0x00, 0x00, 0x00, kReturn};
  cursor.Put(kTwoLevels);
}

void EmitThumbnailAnswer(CodeCursor& cursor, uint8_t id, uint8_t index) {
  PutTest(cursor, id, 6);
  // The little-endian immediate bytes index, 0, 0xCA, 0 give eax = 0x00CA0000 + index; for
  // example, index 55 gives 0x00CA0037.
  const uint8_t picture[] = {kMoveEax, index, 0x00, kThumbnailPage, 0x00, kReturn};
  cursor.Put(picture);
}

void EmitAliasMap(CodeCursor& cursor, uint32_t azuchi1, uint32_t azuchi2) {
  constexpr uint8_t kHead[] = {0x50, 0x8B, 0x44, 0x24, 0x08, 0x83, 0xF8, 0x43, kJumpUnequal, 0x0A};
  constexpr uint8_t kSecond[] = {0xEB, 0x0D, 0x83, 0xF8, 0x44, kJumpUnequal, 0x08};
  // The map totals 10 + 8 + 7 + 8 + 1 = 34 bytes, kAliasMapSize. jne +10 skips the first 8-byte
  // store and the 2-byte jmp, and jmp +13 skips the second 3-byte cmp, 2-byte jne and 8-byte
  // store.
  cursor.Put(kHead);
  PutMoveToArgument(cursor, azuchi1);
  cursor.Put(kSecond);
  PutMoveToArgument(cursor, azuchi2);
  PutByte(cursor, 0x58);
}

void EmitAliasOpening(CodeCursor& cursor, uint32_t azuchi1, uint32_t azuchi2) {
  constexpr uint8_t kHead[] = {0x03, 0xF8, 0x83, 0xFF, 0x43, kJumpUnequal, 0x07, 0xBF};
  constexpr uint8_t kSecond[] = {0xEB, 0x0A, 0x83, 0xFF, 0x44, kJumpUnequal, 0x05, 0xBF};
  constexpr uint8_t kStore[] = {0x89, 0x7D, 0xE4, kReturn};
  // Each head ends on the mov edi opcode whose immediate the next PutU32 supplies. jne +7 skips
  // the 5-byte mov and 2-byte jmp, and jmp +10 skips the 3-byte cmp, 2-byte jne and 5-byte mov.
  cursor.Put(kHead);
  cursor.PutU32(azuchi1);
  cursor.Put(kSecond);
  cursor.PutU32(azuchi2);
  cursor.Put(kStore);
}

void EmitPoolHookCall(CodeCursor& cursor, uint32_t hook, uint8_t phase) {
  // phase is pushed before ecx, so the hook receives the load object as its first cdecl argument
  // and phase as its second. add esp, 8 drops both before popad and popfd restore every register
  // and flag.
  const uint8_t head[] = {0x9C, 0x60, 0x6A, phase, 0x51, kMoveEax};
  constexpr uint8_t kCall[] = {0xFF, 0xD0, 0x83, 0xC4, 0x08, 0x61, 0x9D};
  cursor.Put(head);
  cursor.PutU32(hook);
  cursor.Put(kCall);
}

void EmitCrimsonPoolCall(CodeCursor& cursor, uint32_t hook) {
  constexpr uint8_t kHead[] = {0x9C, 0x60, 0x51, kMoveEax};
  constexpr uint8_t kCall[] = {0xFF, 0xD0, 0x83, 0xC4, 0x04, 0x61, 0x9D};
  cursor.Put(kHead);
  cursor.PutU32(hook);
  cursor.Put(kCall);
}

}  // namespace TarnMaps::ExtraStages
