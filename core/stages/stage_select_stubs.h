// The x86-32 code of the stage-select hooks, as bytes built for the address they will
// stand at. The tables they read are given by address (75 bytes each, indexed by stage
// number); the continuations are cells holding a host address. Each builder returns
// nothing when an address is out of reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Room for one hook's code in the plug-in's image.
inline constexpr size_t kPlaceCrochet = 96;

// `add_entries_hook` and `menu_update_hook`: handler(ECX) with the flags, every general
// register and the FPU/SSE state kept, on a 16-byte aligned stack, then on into the
// continuation as the host entered:
//   9C                 pushfd
//   60                 pushad
//   FC                 cld
//   89 E5              mov ebp, esp
//   83 E4 F0           and esp, -16
//   81 EC 00 02 00 00  sub esp, 512
//   0F AE 04 24        fxsave [esp]
//   83 EC 0C           sub esp, 12
//   51                 push ecx                  aligned to 16 at the call
//   E8 rel32           call handler              handler(ECX), cdecl
//   0F AE 4C 24 10     fxrstor [esp+16]
//   89 EC              mov esp, ebp
//   61                 popad
//   9D                 popfd
//   FF 25 abs32        jmp dword [cellule]
std::vector<uint8_t> StageSlots_OctetsEtatComplet(uintptr_t at, uintptr_t handler, uintptr_t cellule);

// `picture_hook` and `name_hook`, entered by the jump at a cdecl host function's start:
//   51                 push ecx
//   52                 push edx
//   FF 74 24 0C        push dword [esp+12]       the host function's first argument
//   E8 rel32           call handler
//   83 C4 04           add esp, 4
//   5A                 pop edx
//   59                 pop ecx
//   C3                 ret                       the handler's EAX; the caller cleans
std::vector<uint8_t> StageSlots_OctetsEcxEdx(uintptr_t at, uintptr_t handler);

// `preview_hook`, entered by the jump at the host's preview start (menu in ECX, stage on
// the stack):
//   00 50                    push eax
//   01 8B 44 24 08           mov eax, [esp+8]           the stage
//   05 83 F8 4B              cmp eax, 75
//   08 73 1B                 jae suite
//   0A 80 B8 NP 00           cmp byte [eax+noPreview], 0
//   11 75 23                 jne sans_apercu
//   13 0F B6 80 AT           movzx eax, byte [eax+aliasTo]
//   1A 3D FF 00 00 00        cmp eax, 255
//   1F 74 04                 je suite
//   21 89 44 24 08           mov [esp+8], eax           the stage the tile stands for
//   25 C7 05 BG FF 00 00 00  suite: mov dword [bgStage], 255
//   2F 58                    pop eax
//   30 FF 25 abs32           jmp dword [cellule]
//   36 58                    sans_apercu: pop eax
//   37 60                    pushad
//   38 FF 74 24 24           push dword [esp+36]        the stage
//   3C 51                    push ecx                   the menu
//   3D E8 rel32              call sansApercu            sansApercu(menu, stage), cdecl
//   42 83 C4 08              add esp, 8
//   45 61                    popad
//   46 C2 04 00              ret 4
struct TablesCrochets {
  uintptr_t noPreview;
  uintptr_t aliasTo;
  uintptr_t bgStage;        // u32
  uintptr_t openNoPreview;  // byte
};
std::vector<uint8_t> StageSlots_OctetsApercu(uintptr_t at, const TablesCrochets& tables, uintptr_t sansApercu,
                                             uintptr_t cellule);

// `open_hook`, called in place of the host's `add edi, eax; mov [ebp-0x1C], edi`; the
// flags come back as that add leaves them. A skip cell holding 0 returns normally.
//   00 01 C7                 add edi, eax
//   02 9C                    pushfd
//   03 81 FF 4B 00 00 00     cmp edi, 75
//   09 73 25                 jae garde
//   0B 80 BF NP 00           cmp byte [edi+noPreview], 0
//   12 75 21                 jne sans_apercu
//   14 C7 05 BG FF 00 00 00  mov dword [bgStage], 255
//   1E 50                    push eax
//   1F 0F B6 87 AT           movzx eax, byte [edi+aliasTo]
//   26 3D FF 00 00 00        cmp eax, 255
//   2B 74 02                 je +2
//   2D 89 C7                 mov edi, eax
//   2F 58                    pop eax
//   30 89 7D E4              garde: mov [ebp-0x1C], edi
//   33 9D                    retour: popfd
//   34 C3                    ret
//   35 89 7D E4              sans_apercu: mov [ebp-0x1C], edi
//   38 C6 05 ON 01           mov byte [openNoPreview], 1
//   3F 89 3D BG              mov [bgStage], edi
//   45 83 3D SK 00           cmp dword [saut], 0
//   4C 74 E5                 je retour
//   4E 9D                    popfd
//   4F 8D 64 24 04           lea esp, [esp+4]           the host's return address dropped
//   53 FF 25 SK              jmp dword [saut]
std::vector<uint8_t> StageSlots_OctetsOuverture(uintptr_t at, const TablesCrochets& tables, uintptr_t saut);

// `select_hook`, entered by the jump at the host's confirmation start:
//   00 50                    push eax
//   01 8B 44 24 08           mov eax, [esp+8]           the first argument
//   05 83 F8 4B              cmp eax, 75
//   08 73 12                 jae suite
//   0A 0F B6 80 AT           movzx eax, byte [eax+aliasTo]
//   11 3D FF 00 00 00        cmp eax, 255
//   16 74 04                 je suite
//   18 89 44 24 08           mov [esp+8], eax
//   1C 58                    suite: pop eax
//   1D FF 25 abs32           jmp dword [cellule]
std::vector<uint8_t> StageSlots_OctetsConfirmation(uintptr_t at, uintptr_t aliasTo, uintptr_t cellule);

// `unlock_hook`, entered by the jump at the host's lock test; it answers itself with a
// plain return (the caller cleans its arguments):
//   00 50                    push eax
//   01 8B 44 24 0C           mov eax, [esp+12]          the second argument
//   05 83 F8 4B              cmp eax, 75
//   08 73 12                 jae suite
//   0A 0F B6 80 FU           movzx eax, byte [eax+forceUnlock]
//   11 85 C0                 test eax, eax
//   13 74 07                 je suite
//   15 83 E0 01              and eax, 1                 1 unlocked, 0 locked
//   18 83 C4 04              add esp, 4
//   1B C3                    ret
//   1C 58                    suite: pop eax
//   1D FF 25 abs32           jmp dword [cellule]
std::vector<uint8_t> StageSlots_OctetsDeverrouillage(uintptr_t at, uintptr_t forceUnlock, uintptr_t cellule);
