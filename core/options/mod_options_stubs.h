// The x86-32 entries in front of the host's menu, text, screen and input code, as bytes
// for the address `at` they stand at. Handlers are cdecl; a continuation cell holds
// where the host code goes on (a block with the displaced start, the host target of a
// call, or another module's code). Each is empty when a call or an address is out of
// reach.
#pragma once

#include <cstdint>
#include <vector>

// Bytes the host's label, help, list, picture and text lookups remove from the stack
// when they return. Taken as cdecl (a plain ret); to be checked in the game.
inline constexpr uint16_t kOctetsRetourRecherche = 0;
// Bytes GameSoundEntry removes when it returns: cdecl, as it is called with (id, 0).
inline constexpr uint16_t kOctetsRetourSon = 0;

// In front of a lookup whose one stack argument the handler may answer or change
// (entered by the jump at the host function's start):
//   51 52             push ecx; push edx
//   8D 44 24 0C       lea eax, [esp+12]      the first stack argument
//   50                push eax
//   E8 rel32          call handler           1: the answer is in the argument
//   83 C4 04          add esp, 4
//   5A 59             pop edx; pop ecx
//   85 C0             test eax, eax
//   75 06             jnz reponse
//   FF 25 abs32       jmp [cellule]          the host code, with the (maybe changed) argument
// reponse:
//   8B 44 24 04       mov eax, [esp+4]
//   C3 (C2 imm16)     ret (retour)
std::vector<uint8_t> ModOptions_EntreeReponse(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint16_t retour);

// In front of one call site of GameTextLookup (three stack arguments, the second the
// text id); each site has its own cell:
//   51 52             push ecx; push edx
//   FF 74 24 10       push dword [esp+16]    the text id
//   E8 rel32          call handler           the text, or null
//   83 C4 04          add esp, 4
//   5A 59             pop edx; pop ecx
//   85 C0             test eax, eax
//   75 06             jnz texte
//   FF 25 abs32       jmp [cellule]          what the site called before
// texte:
//   C3 (C2 imm16)     ret (retour)
std::vector<uint8_t> ModOptions_EntreeTexte(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint16_t retour);

// In front of the choice (this-call, one stack argument):
//   9C 60             pushfd; pushad
//   FF 74 24 28       push dword [esp+40]    the argument
//   51                push ecx               the menu
//   E8 rel32          call handler
//   83 C4 08          add esp, 8
//   85 C0             test eax, eax
//   75 08             jnz traite
//   61 9D             popad; popfd
//   FF 25 abs32       jmp [cellule]
// traite:
//   61 9D             popad; popfd
//   B8 FFFFFFFF       mov eax, -1
//   C2 04 00          ret 4
std::vector<uint8_t> ModOptions_EntreeChoix(uintptr_t at, uintptr_t handler, uintptr_t cellule);

// In front of the error sound's call:
//   9C 60             pushfd; pushad
//   E8 rel32          call handler           1: the sound is skipped
//   85 C0             test eax, eax
//   75 08             jnz saute
//   61 9D             popad; popfd
//   FF 25 abs32       jmp [cellule]
// saute:
//   61 9D             popad; popfd
//   C3 (C2 imm16)     ret (retour)
std::vector<uint8_t> ModOptions_EntreeSon(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint16_t retour);

// In front of GameMenuFrame: its second stack argument, when it holds the key, becomes
// the frame:
//   9C 50             pushfd; push eax
//   A1 abs32          mov eax, [cle]
//   3B 44 24 10       cmp eax, [esp+16]
//   75 09             jne fin
//   A1 abs32          mov eax, [cadre]
//   89 44 24 10       mov [esp+16], eax
// fin:
//   58 9D             pop eax; popfd
//   FF 25 abs32       jmp [cellule]
std::vector<uint8_t> ModOptions_EntreeCadre(uintptr_t at, uintptr_t cle, uintptr_t cadre, uintptr_t cellule);

// In a class-table slot (this-call): the handler sees the object, then the kept slot
// runs as called:
//   9C 60             pushfd; pushad
//   51                push ecx
//   E8 rel32          call handler
//   83 C4 04          add esp, 4
//   61 9D             popad; popfd
//   FF 25 abs32       jmp [cellule]
std::vector<uint8_t> ModOptions_EntreeAnimateur(uintptr_t at, uintptr_t handler, uintptr_t cellule);

// In front of GameInputUpdate: the host's update runs first on the caller's own stack
// (its return address kept aside in `retour`, so any number of arguments stays in
// place), then the handler with every register kept:
//   8F 05 abs32       pop dword [retour]
//   FF 15 abs32       call [cellule]
//   FF 35 abs32       push dword [retour]
//   9C 60             pushfd; pushad
//   E8 rel32          call handler
//   61 9D             popad; popfd
//   C3                ret
std::vector<uint8_t> ModOptions_EntreeManettes(uintptr_t at, uintptr_t handler, uintptr_t retour, uintptr_t cellule);

// In front of GameMenuBuild (this-call): the handler's answer takes the place of the
// first stack argument:
//   9C 60             pushfd; pushad
//   FF 74 24 28       push dword [esp+40]
//   51                push ecx
//   E8 rel32          call handler
//   83 C4 08          add esp, 8
//   89 44 24 28       mov [esp+40], eax
//   61 9D             popad; popfd
//   FF 25 abs32       jmp [cellule]
std::vector<uint8_t> ModOptions_EntreeMenu(uintptr_t at, uintptr_t handler, uintptr_t cellule);

// In front of a Random Filter call (this-call, the object in ECX, at most one stack
// argument): the handler is called as handler(ecx, first stack argument, constante)
// with every register and the flags kept; a non-zero answer returns to the caller
// with EAX = reponse, removing `retour` bytes, without the host function:
//   9C 60             pushfd; pushad
//   68 imm32          push constante
//   FF 74 24 2C       push dword [esp+44]    the first stack argument
//   51                push ecx
//   E8 rel32          call handler
//   83 C4 0C          add esp, 12
//   85 C0             test eax, eax
//   75 08             jnz traite
//   61 9D             popad; popfd
//   FF 25 abs32       jmp [cellule]
// traite:
//   61 9D             popad; popfd
//   B8 imm32          mov eax, reponse
//   C3 (C2 imm16)     ret (retour)
std::vector<uint8_t> ModOptions_EntreeDecision(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint32_t constante,
                                               uint32_t reponse, uint16_t retour);

// In front of a menu call whose second stack argument is the line to select: while
// the word at `drapeau` is non-zero it becomes `ligne`; flags and registers kept:
//   9C                pushfd
//   83 3D abs32 00    cmp dword [drapeau], 0
//   74 08             je fin
//   C7 44 24 0C imm32 mov dword [esp+12], ligne
// fin:
//   9D                popfd
//   FF 25 abs32       jmp [cellule]
std::vector<uint8_t> ModOptions_EntreeCurseur(uintptr_t at, uintptr_t drapeau, uint32_t ligne, uintptr_t cellule);

// In front of a name's call of GameTextLookup (three stack arguments, the second the
// text id): as ModOptions_EntreeTexte, the handler called as handler(jeu, id):
//   51 52             push ecx; push edx
//   FF 74 24 10       push dword [esp+16]    the text id
//   6A imm8           push jeu
//   E8 rel32          call handler           the text, or null
//   83 C4 08          add esp, 8
//   5A 59             pop edx; pop ecx
//   85 C0             test eax, eax
//   75 06             jnz texte
//   FF 25 abs32       jmp [cellule]
// texte:
//   C3 (C2 imm16)     ret (retour)
std::vector<uint8_t> ModOptions_EntreeNom(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint8_t jeu,
                                          uint16_t retour);

// In a class-table play slot (this-call, the animation as its one stack argument,
// removed by the callee): the kept slot plays first with the caller's ECX and
// animation, then the handler sees (object, animation) with the slot's registers and
// flags kept:
//   51                push ecx
//   FF 74 24 08       push dword [esp+8]     the animation
//   FF 15 abs32       call [cellule]         removes it
//   59                pop ecx
//   9C 60             pushfd; pushad
//   FF 74 24 28       push dword [esp+40]    the animation
//   51                push ecx
//   E8 rel32          call handler
//   83 C4 08          add esp, 8
//   61 9D             popad; popfd
//   C2 04 00          ret 4
std::vector<uint8_t> ModOptions_EntreeJeu(uintptr_t at, uintptr_t handler, uintptr_t cellule);
