/*
 * Builds each x86-32 entry that the header lays out, with vesk::StubBuilder placed at the stub's
 * own address so that rel32 calls resolve from there. Every entry ends either in a jump through a
 * continuation cell, so the host or another module's code goes on, or in a return of its own.
 * Entries that call a cdecl handler pop its arguments themselves and keep ECX and EDX, or all
 * registers and the flags, across the call.
 */
#include "core/options/mod_options_stubs.h"

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"

namespace {

constexpr uint8_t kPushfd = 0x9C, kPushad = 0x60, kPopad = 0x61, kPopfd = 0x9D;
constexpr uint8_t kPushEcx = 0x51, kPushEdx = 0x52, kPopEdx = 0x5A, kPopEcx = 0x59;
// The first stack argument once pushfd and pushad have run.
constexpr uint8_t kArgumentSauve = 0x28;
// jmp [abs32]: what an answer jumps over; with popad and popfd in front of it.
constexpr uint8_t kSautCellule = 6;
constexpr uint8_t kSortieCellule = 8;

// The cell is read when the jump runs, so rewriting the cell later redirects the stub without
// building it again.
void Cellule(vesk::StubBuilder& b, uintptr_t cellule) { b.Bytes({0xFF, 0x25}).Absolute(cellule); }

// A retour of 0 gives a plain ret for cdecl callees; any other value gives ret imm16, which
// removes that many argument bytes.
void Retour(vesk::StubBuilder& b, uint16_t octets) {
  if (octets == 0) {
    b.Bytes({0xC3});
  } else {
    b.Bytes({0xC2}).U16(octets);
  }
}

}  // namespace

std::vector<uint8_t> ModOptions_EntreeReponse(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint16_t retour) {
  vesk::StubBuilder b(at);
  // The lea takes [esp+12] because ECX and EDX sit above the return address. The handler receives
  // the argument's address and may rewrite it before the host runs. On a non-zero answer, mov
  // eax,[esp+4] returns the argument itself, read after the pops have put esp back at its entry
  // value.
  b.Bytes({kPushEcx, kPushEdx, 0x8D, 0x44, 0x24, 0x0C, 0x50}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x83, 0xC4, 0x04, kPopEdx, kPopEcx, 0x85, 0xC0, 0x75, kSautCellule});
  Cellule(b, cellule);
  b.Bytes({0x8B, 0x44, 0x24, 0x04});
  Retour(b, retour);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeTexte(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint16_t retour) {
  vesk::StubBuilder b(at);
  // After the two register pushes, the return address is at esp+8 and the first argument at +12,
  // so +16 is the text id. A null answer falls through to the cell with the stack exactly as the
  // caller left it.
  b.Bytes({kPushEcx, kPushEdx, 0xFF, 0x74, 0x24, 0x10}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x83, 0xC4, 0x04, kPopEdx, kPopEcx, 0x85, 0xC0, 0x75, kSautCellule});
  Cellule(b, cellule);
  Retour(b, retour);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeChoix(uintptr_t at, uintptr_t handler, uintptr_t cellule) {
  vesk::StubBuilder b(at);
  // The handler is called as handler(menu, argument). A non-zero answer returns -1 and removes the
  // one argument with ret 4, so the host's choice never runs.
  b.Bytes({kPushfd, kPushad, 0xFF, 0x74, 0x24, kArgumentSauve, kPushEcx}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x83, 0xC4, 0x08, 0x85, 0xC0, 0x75, kSortieCellule, kPopad, kPopfd});
  Cellule(b, cellule);
  b.Bytes({kPopad, kPopfd, 0xB8}).U32(0xFFFFFFFF);
  b.Bytes({0xC2}).U16(4);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeSon(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint16_t retour) {
  vesk::StubBuilder b(at);
  // The handler takes no arguments. pushfd and pushad let the host's sound call run unchanged when
  // the handler answers zero.
  b.Bytes({kPushfd, kPushad}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x85, 0xC0, 0x75, kSortieCellule, kPopad, kPopfd});
  Cellule(b, cellule);
  b.Bytes({kPopad, kPopfd});
  Retour(b, retour);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeCadre(uintptr_t at, uintptr_t cle, uintptr_t cadre, uintptr_t cellule) {
  // The second stack argument once pushfd and push eax have run.
  constexpr uint8_t kCle = 0x10;
  constexpr uint8_t kRemplacement = 9;  // mov eax, [abs32]; mov [esp+16], eax
  vesk::StubBuilder b(at);
  // No handler is called and only EAX and the flags change, so only those are saved. The key and
  // the frame are read from their cells at each call. kCle is 16 because the two pushes add 8
  // above the return address, which puts the first argument at 12 and the second at 16.
  b.Bytes({kPushfd, 0x50, 0xA1}).Absolute(cle);
  b.Bytes({0x3B, 0x44, 0x24, kCle, 0x75, kRemplacement, 0xA1}).Absolute(cadre);
  b.Bytes({0x89, 0x44, 0x24, kCle, 0x58, kPopfd});
  Cellule(b, cellule);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeAnimateur(uintptr_t at, uintptr_t handler, uintptr_t cellule) {
  vesk::StubBuilder b(at);
  // The handler's result is ignored. The slot then runs with every register and flag as they were
  // on entry.
  b.Bytes({kPushfd, kPushad, kPushEcx}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x83, 0xC4, 0x04, kPopad, kPopfd});
  Cellule(b, cellule);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeManettes(uintptr_t at, uintptr_t handler, uintptr_t retour, uintptr_t cellule) {
  vesk::StubBuilder b(at);
  // The final plain ret works whatever the update's calling convention, because the stub never
  // counts arguments: anything the update removed is already gone when the saved return address is
  // pushed back.
  b.Bytes({0x8F, 0x05}).Absolute(retour);
  b.Bytes({0xFF, 0x15}).Absolute(cellule);
  b.Bytes({0xFF, 0x35}).Absolute(retour);
  b.Bytes({kPushfd, kPushad}).Rel32(vesk::kOpCall, handler);
  b.Bytes({kPopad, kPopfd, 0xC3});
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeMenu(uintptr_t at, uintptr_t handler, uintptr_t cellule) {
  vesk::StubBuilder b(at);
  // The answer overwrites the saved first argument before popad, so GameMenuBuild receives it. A
  // handler keeps the argument unchanged by returning it.
  b.Bytes({kPushfd, kPushad, 0xFF, 0x74, 0x24, kArgumentSauve, kPushEcx}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x83, 0xC4, 0x08, 0x89, 0x44, 0x24, kArgumentSauve, kPopad, kPopfd});
  Cellule(b, cellule);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeDecision(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint32_t constante,
                                               uint32_t reponse, uint16_t retour) {
  // The first stack argument once pushfd, pushad and the constant are pushed.
  constexpr uint8_t kArgument = kArgumentSauve + 4;
  vesk::StubBuilder b(at);
  // kArgument is 44 because the pushed constant adds 4 to the 40 of kArgumentSauve. add esp,12
  // then removes all three handler arguments.
  b.Bytes({kPushfd, kPushad, 0x68}).U32(constante);
  b.Bytes({0xFF, 0x74, 0x24, kArgument, kPushEcx}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x83, 0xC4, 0x0C, 0x85, 0xC0, 0x75, kSortieCellule, kPopad, kPopfd});
  Cellule(b, cellule);
  b.Bytes({kPopad, kPopfd, 0xB8}).U32(reponse);
  Retour(b, retour);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeCurseur(uintptr_t at, uintptr_t drapeau, uint32_t ligne, uintptr_t cellule) {
  // The second stack argument once pushfd has run.
  constexpr uint8_t kLigne = 0x0C;
  constexpr uint8_t kEcriture = 8;  // mov dword [esp+12], imm32
  vesk::StubBuilder b(at);
  // cmp and mov touch no register, so only the flags that cmp changes need saving. The ligne write
  // lands at [esp+12]: flags 4, return address 4, first argument 4. The flag word is read at every
  // call, so setting it to zero stops the rewrite without building the stub again.
  b.Bytes({kPushfd, 0x83, 0x3D}).Absolute(drapeau);
  b.Bytes({0x00, 0x74, kEcriture, 0xC7, 0x44, 0x24, kLigne}).U32(ligne);
  b.Bytes({kPopfd});
  Cellule(b, cellule);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeNom(uintptr_t at, uintptr_t handler, uintptr_t cellule, uint8_t jeu,
                                          uint16_t retour) {
  vesk::StubBuilder b(at);
  // jeu is emitted as push imm8 and is pushed last, so the handler sees (jeu, id). add esp,8 then
  // drops both arguments.
  b.Bytes({kPushEcx, kPushEdx, 0xFF, 0x74, 0x24, 0x10, 0x6A, jeu}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x83, 0xC4, 0x08, kPopEdx, kPopEcx, 0x85, 0xC0, 0x75, kSautCellule});
  Cellule(b, cellule);
  Retour(b, retour);
  return b.Take();
}

std::vector<uint8_t> ModOptions_EntreeJeu(uintptr_t at, uintptr_t handler, uintptr_t cellule) {
  vesk::StubBuilder b(at);
  // [esp+8] skips the saved ECX and the return address to reach the animation. After pop ecx,
  // pushfd and pushad put the caller's animation at [esp+40] again, because the slot removed only
  // its own copy. The final ret 4 removes the caller's copy, as the slot's convention expects.
  b.Bytes({kPushEcx, 0xFF, 0x74, 0x24, 0x08, 0xFF, 0x15}).Absolute(cellule);
  b.Bytes({kPopEcx, kPushfd, kPushad, 0xFF, 0x74, 0x24, kArgumentSauve, kPushEcx}).Rel32(vesk::kOpCall, handler);
  b.Bytes({0x83, 0xC4, 0x08, kPopad, kPopfd, 0xC2}).U16(4);
  return b.Take();
}
