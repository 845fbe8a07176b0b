// The x86-32 pieces the menu and stage-load changes are built from. Each answer tests
// the first stack argument of the host function it stands in front of and returns at
// once when it matches; otherwise it falls through to the next piece, the last piece
// leading on to the code that was there before.
#pragma once

#include <cstdint>

#include "maps/extra_stages/installer/transaction/code_block.h"

namespace TarnMaps::ExtraStages {

// cmp dword [esp+4], id8; jne +6; mov eax, text; ret
void EmitNameAnswer(CodeCursor& cursor, uint8_t id, uint32_t text);
// cmp dword [esp+4], id8; jne +3; mov al, 1; ret
void EmitAvailabilityAnswer(CodeCursor& cursor, uint8_t id);
// cmp dword [esp+4], id8; jne +13; cmp byte [esp+8], 0; jne +6; mov eax, 2; ret
void EmitLevelCountAnswer(CodeCursor& cursor, uint8_t id);
// cmp dword [esp+4], id8; jne +6; mov eax, 0x00CA0000 + index; ret
void EmitThumbnailAnswer(CodeCursor& cursor, uint8_t id, uint8_t index);

// The 34-byte argument map in front of a menu function: a first stack argument of 67
// becomes azuchi1, 68 becomes azuchi2, anything else stays; eax is kept.
//   push eax; mov eax, [esp+8]; cmp eax, 43h; jne +10; mov dword [esp+8], azuchi1;
//   jmp +13; cmp eax, 44h; jne +8; mov dword [esp+8], azuchi2; pop eax
void EmitAliasMap(CodeCursor& cursor, uint32_t azuchi1, uint32_t azuchi2);
inline constexpr uint32_t kAliasMapSize = 34;

// What the call at the menu opening runs in place of its add/store: the displayed id
// in edi becomes the played id before it is stored.
//   add edi, eax; cmp edi, 43h; jne +7; mov edi, azuchi1; jmp +10; cmp edi, 44h;
//   jne +5; mov edi, azuchi2; mov [ebp-1Ch], edi; ret
void EmitAliasOpening(CodeCursor& cursor, uint32_t azuchi1, uint32_t azuchi2);

// One call of the stage-load pool hook with everything saved, the load object in ecx:
//   pushfd; pushad; push phase; push ecx; mov eax, hook; call eax; add esp, 8; popad; popfd
void EmitPoolHookCall(CodeCursor& cursor, uint32_t hook, uint8_t phase);
// The Crimson part's call of its own pool hook, object only:
//   pushfd; pushad; push ecx; mov eax, hook; call eax; add esp, 4; popad; popfd
void EmitCrimsonPoolCall(CodeCursor& cursor, uint32_t hook);

}  // namespace TarnMaps::ExtraStages
