// The x86-32 code of the ConnFilter hooks, as bytes built for the address each will
// stand at. Words are read through their absolute addresses (the creation-page flag,
// the continuation cells); handlers are cdecl and reached by rel32. Each builder
// returns nothing when an address is out of reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Room for one stub in the plug-in's image.
inline constexpr size_t kPlaceStub = 64;

// Item text, called in place of `mov dword [ebp-0x40], 0x0014006C` (the caller's frame):
//   9C                    pushfd
//   83 3D abs32 00        cmp dword [pageCreer], 0
//   74 09                 je stock
//   C7 45 C0 DF 01 14 00  mov dword [ebp-0x40], 0x001401DF
//   9D                    popfd
//   C3                    ret
//   C7 45 C0 6C 00 14 00  stock: mov dword [ebp-0x40], 0x0014006C
//   9D                    popfd
//   C3                    ret
std::vector<uint8_t> ConnFilter_OctetsTexteItem(uintptr_t at, uintptr_t pageCreer);

// Page text, a case of the host's switch reached by its jump:
//   9C                    pushfd
//   83 3D abs32 00        cmp dword [pageCreer], 0
//   74 07                 je region
//   9D                    popfd
//   FF 25 abs32           jmp dword [txtConn]
//   9D                    region: popfd
//   FF 25 abs32           jmp dword [txtRegion]
std::vector<uint8_t> ConnFilter_OctetsTextePage(uintptr_t at, uintptr_t pageCreer, uintptr_t txtConn,
                                                uintptr_t txtRegion);

// Page, called in place of the host's thiscall page routine (page in ECX, one argument):
//   55                    push ebp
//   8B EC                 mov ebp, esp
//   51                    push ecx                  [ebp-4] the page
//   FF 75 08              push dword [ebp+8]        the argument
//   FF 15 abs32           call dword [pageFn]       ECX the page; it removes its argument
//   50                    push eax                  its result
//   FF 75 08              push dword [ebp+8]
//   FF 75 FC              push dword [ebp-4]
//   E8 rel32              call apresPage            apresPage(page, argument), cdecl
//   83 C4 08              add esp, 8
//   58                    pop eax
//   C9                    leave
//   C2 04 00              ret 4
std::vector<uint8_t> ConnFilter_OctetsPage(uintptr_t at, uintptr_t pageFn, uintptr_t apresPage);

// Load, called in place of the host's thiscall page load (page in ECX):
//   55 8B EC              push ebp; mov ebp, esp
//   51                    push ecx                  [ebp-4] the page
//   FF 15 abs32           call dword [chargerFn]
//   50                    push eax
//   FF 75 FC              push dword [ebp-4]
//   E8 rel32              call apresCharger         apresCharger(page), cdecl
//   83 C4 04              add esp, 4
//   58                    pop eax
//   C9                    leave
//   C3                    ret
std::vector<uint8_t> ConnFilter_OctetsCharger(uintptr_t at, uintptr_t chargerFn, uintptr_t apresCharger);

// Validation, called in place of `mov [esi+0x310C], edi`; every register and the flags
// come back as they were:
//   60                    pushad
//   9C                    pushfd
//   FC                    cld
//   56                    push esi                  the page
//   E8 rel32              call ranger               ranger(page), cdecl
//   83 C4 04              add esp, 4
//   9D                    popfd
//   61                    popad
//   C3                    ret
std::vector<uint8_t> ConnFilter_OctetsRanger(uintptr_t at, uintptr_t ranger);

// Kick, in the host's class-table entry of the thiscall kick routine (object in ECX,
// the member index as its one argument):
//   51                    push ecx
//   52                    push edx
//   55                    push ebp                  the caller's frame
//   FF 74 24 0C           push dword [esp+12]       the return address
//   FF 74 24 14           push dword [esp+20]       the member index
//   51                    push ecx                  the object
//   E8 rel32              call ejecter              non-zero: the host routine runs
//   83 C4 10              add esp, 16
//   5A                    pop edx
//   59                    pop ecx
//   85 C0                 test eax, eax
//   74 06                 je fait
//   FF 25 abs32           jmp dword [suite]         into the host routine as called
//   C2 04 00              fait: ret 4               EAX 0
std::vector<uint8_t> ConnFilter_OctetsChasser(uintptr_t at, uintptr_t ejecter, uintptr_t suite);
