#include "core/lobby/invitations/lobby_clones.h"

#include <algorithm>
#include <cstring>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"

namespace {

// Routine A reads the menu's entry ids with mov r32, [esi*4 + table] at three places;
// the clone reads them from the module's table of three, and its loop bound becomes 3.
constexpr OperandeRelatif kOperandesA[] = {
    {0x3B, 0x696290},  {0x2BA, 0x6982A0}, {0x58D, 0x698310}, {0x5DF, 0x6982B0}, {0x826, 0x6982B0},
    {0x868, 0x6982B0}, {0x89F, 0x6982B0}, {0x8E2, 0x6982B0}, {0x90A, 0x6982B0}, {0x92B, 0x6982B0},
    {0x946, 0x6982B0}, {0x9A4, 0x6982A0}, {0x9AE, 0x708205}, {0x9C7, 0x6900C0}, {0x9D4, 0x85B156},
};
constexpr RetoucheClone kRetouchesA[] = {
    {0x7E5, Retouche::LectureTable, 0, {0x8B, 0x0C, 0xB5}},  // mov ecx, [esi*4 + table]
    {0x82A, Retouche::LectureTable, 0, {0x8B, 0x04, 0xB5}},  // mov eax, [esi*4 + table]
    {0x8AA, Retouche::LectureTable, 0, {0x8B, 0x14, 0xB5}},  // mov edx, [esi*4 + table]
    {0x9AB, Retouche::Octet, 3, {}},                         // the loop bound
};

// Routine B: its bound becomes 3; the two tables it reads by absolute address (at
// +0x1D0, three code addresses inside the routine, and at +0x1DC) are read in the
// clone, with the three addresses moved with it; and the code at +0xE1 is moved out to
// the block so that it also sets the routine's local at [ebp-0x14].
constexpr OperandeRelatif kOperandesB[] = {
    {0x1A, 0x7D62A0},  {0x28, 0x7D69C0},  {0x3E, 0x7D77C0},  {0x56, 0x699860},  {0x75, 0x7C90F0},
    {0xA3, 0x696AE0},  {0xB3, 0x7D82F0},  {0xD7, 0x699860},  {0xFA, 0x677220},  {0x103, 0x745BA0},
    {0x114, 0x6987D0}, {0x123, 0x6976C0}, {0x13E, 0x697730}, {0x150, 0x677220}, {0x159, 0x745BA0},
    {0x16A, 0x6987D0}, {0x179, 0x6976C0}, {0x194, 0x697730}, {0x1B9, 0x690140}, {0x1C6, 0x85B156},
};
constexpr RetoucheClone kRetouchesB[] = {
    {0xAA, Retouche::Octet, 3, {}},
    {0xBF, Retouche::AdresseClone, 0x1DC, {}},
    {0xC6, Retouche::AdresseClone, 0x1D0, {}},
    {0x1D0, Retouche::Deplacee, 0, {}},
    {0x1D4, Retouche::Deplacee, 0, {}},
    {0x1D8, Retouche::Deplacee, 0, {}},
    {0xE1, Retouche::SortieBloc, 0xEF, {}},
};

// Routine C: its loop bound at +0x113 becomes 3.
constexpr OperandeRelatif kOperandesC[] = {
    {0x49, 0x7D94E0},  {0x56, 0x7D6790},  {0x6E, 0x699860},  {0x8A, 0x7C90F0},  {0xA7, 0x696AE0},
    {0xC4, 0x696AE0},  {0xE9, 0x696AE0},  {0x109, 0x696AE0}, {0x116, 0x708BE5}, {0x181, 0x85AF7B},
    {0x18F, 0x7D9C90}, {0x1F8, 0x85AF7B}, {0x207, 0x7DA5F0}, {0x210, 0x7D6ED0}, {0x21E, 0x7D6F90},
    {0x22D, 0x677220}, {0x236, 0x745BA0}, {0x247, 0x6987D0}, {0x256, 0x6976C0}, {0x271, 0x697730},
    {0x27F, 0x696BD0}, {0x28E, 0x677220}, {0x297, 0x745BA0}, {0x2A8, 0x6987D0}, {0x2B7, 0x6976C0},
    {0x2D2, 0x697730}, {0x309, 0x557C40}, {0x320, 0x506070}, {0x330, 0x5060A0}, {0x353, 0x85B156},
};
constexpr RetoucheClone kRetouchesC[] = {
    {0x113, Retouche::Octet, 3, {}},
};

// B's moved code goes here, and ends with the store of the local before it jumps back:
//   <the 14 host bytes of +0xE1 .. +0xEE>
//   C7 45 EC 02 00 14 00    mov dword [ebp-0x14], 0x00140002
//   E9 rel32                jmp clone + 0xEF
constexpr size_t kBlocSortie = 0x1000;
constexpr uint8_t kEcritureLocale[] = {0xC7, 0x45, 0xEC, 0x02, 0x00, 0x14, 0x00};

void PoserU32(std::span<uint8_t> bloc, size_t position, uint32_t valeur) {
  std::memcpy(bloc.data() + position, &valeur, sizeof valeur);
}

uint32_t LireU32(std::span<const uint8_t> bloc, size_t position) {
  uint32_t valeur = 0;
  std::memcpy(&valeur, bloc.data() + position, sizeof valeur);
  return valeur;
}

// An E8, E9 or 0F 8x instruction ends four bytes after its rel32, whatever its opcode's
// length: the displacement is counted from there.
bool Viser(std::span<uint8_t> bloc, uintptr_t clone, size_t position, uintptr_t cible) {
  int32_t relatif = 0;
  if (!vesk::Rel32For(clone + position - 1, cible, &relatif)) return false;
  PoserU32(bloc, position, static_cast<uint32_t>(relatif));
  return true;
}

bool Reviser(const ModeleClone& modele, uintptr_t base, uintptr_t clone, std::span<uint8_t> bloc) {
  for (const OperandeRelatif& operande : modele.operandes) {
    const bool interne = operande.cible >= modele.routine && operande.cible < modele.routine + modele.taille;
    const uintptr_t cible = interne ? clone + (operande.cible - modele.routine) : base + operande.cible;
    if (!Viser(bloc, clone, operande.position, cible)) return false;
  }
  return true;
}

bool SortirVersBloc(const RetoucheClone& retouche, std::span<const uint8_t> hote, uintptr_t clone,
                    std::span<uint8_t> bloc) {
  const size_t longueur = retouche.valeur - retouche.position;
  uint8_t* sortie = bloc.data() + kBlocSortie;
  std::memcpy(sortie, hote.data() + retouche.position, longueur);
  std::memcpy(sortie + longueur, kEcritureLocale, sizeof kEcritureLocale);
  const size_t retour = kBlocSortie + longueur + sizeof kEcritureLocale;
  return vesk::EncodeRel32(vesk::kOpJump, clone + retour, clone + retouche.valeur, bloc.data() + retour) &&
         vesk::BuildJumpPatch(clone + retouche.position, clone + kBlocSortie, longueur,
                              bloc.data() + retouche.position);
}

bool Retoucher(const ModeleClone& modele, std::span<const uint8_t> hote, uint32_t hoteRoutine, uint32_t clone,
               uint32_t tableEntrees, std::span<uint8_t> bloc) {
  for (const RetoucheClone& retouche : modele.retouches) {
    switch (retouche.type) {
      case Retouche::Octet:
        bloc[retouche.position] = static_cast<uint8_t>(retouche.valeur);
        break;
      case Retouche::LectureTable:
        std::copy(std::begin(retouche.octets), std::end(retouche.octets), bloc.begin() + retouche.position);
        PoserU32(bloc, retouche.position + sizeof retouche.octets, tableEntrees);
        break;
      case Retouche::AdresseClone:
        PoserU32(bloc, retouche.position, clone + retouche.valeur);
        break;
      case Retouche::Deplacee:
        PoserU32(bloc, retouche.position, LireU32(bloc, retouche.position) + (clone - hoteRoutine));
        break;
      case Retouche::SortieBloc:
        if (!SortirVersBloc(retouche, hote, clone, bloc)) return false;
        break;
    }
  }
  return true;
}

}  // namespace

const ModeleClone kClonesMenu[kNombreClones] = {
    {0x707A20, 0x9DE, kOperandesA, kRetouchesA},
    {0x708400, 0x1E4, kOperandesB, kRetouchesB},
    {0x708B70, 0x35D, kOperandesC, kRetouchesC},
};

const uint32_t kTableEntreesMenu[kEntreesMenu] = {0x00A30004, 0x00A30001, 0x00A30003};

bool Lobby_PreparerClone(const ModeleClone& modele, std::span<const uint8_t> hote, uintptr_t base, uintptr_t clone,
                         uint32_t tableEntrees, std::span<uint8_t, kTailleBlocClone> bloc) {
  uint32_t clone32 = 0;
  uint32_t hoteRoutine = 0;
  if (hote.size() < modele.taille || !vesk::ToHostPointer(clone, &clone32) ||
      !vesk::ToHostPointer(base + modele.routine, &hoteRoutine)) {
    return false;
  }
  std::fill(bloc.begin(), bloc.end(), uint8_t{0});
  std::copy_n(hote.begin(), modele.taille, bloc.begin());
  return Reviser(modele, base, clone, bloc) && Retoucher(modele, hote, hoteRoutine, clone32, tableEntrees, bloc);
}
