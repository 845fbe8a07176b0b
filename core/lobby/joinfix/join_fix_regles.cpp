/*
 * Makes the JoinFix decisions without touching Windows, Steam or the host. It covers key lookup
 * and repair, link formatting, retry timing, and callback decoding. JoinFix_LireRappel first
 * checks a raw payload's length against the furthest field read and turns it into a RappelJoinFix.
 * JoinFix_DonneesEchouees and then JoinFix_AppliquerRappel act on that value and on the caller's
 * EtatJoinFix.
 */
#include "core/lobby/joinfix/join_fix_regles.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kTexteGraine[] = "cryptSeed";
constexpr char kTexteSignature[] = "sigKey";

// Field offsets in the callback payloads.
constexpr size_t kLobbyEn0 = 0;
constexpr size_t kReponseEntree = 16;
constexpr size_t kSuccesDonnees = 16;
constexpr size_t kResultatCree = 0;
constexpr size_t kLobbyCree = 8;

// memcpy reads the field at any alignment; callers check the payload length beforehand.
uint64_t Lire64(std::span<const uint8_t> octets, size_t a) {
  uint64_t valeur = 0;
  std::memcpy(&valeur, octets.data() + a, sizeof valeur);
  return valeur;
}

uint32_t Lire32(std::span<const uint8_t> octets, size_t a) {
  uint32_t valeur = 0;
  std::memcpy(&valeur, octets.data() + a, sizeof valeur);
  return valeur;
}

// The bytes a callback's fields need: the end of its last field read.
size_t OctetsLus(int id) {
  // Example: 504 reads its response as 4 bytes at +16, so it needs 20 of its 24 bytes.
  switch (id) {
    case kRappelDemande:
      return kLobbyEn0 + sizeof(uint64_t);
    case kRappelDonnees:
      return kSuccesDonnees + sizeof(uint8_t);
    case kRappelEntree:
      return kReponseEntree + sizeof(uint32_t);
    case kRappelCree:
      return kLobbyCree + sizeof(uint64_t);
    default:
      return 0;
  }
}

// The callback is about the invitation waiting for its lobby's data.
bool Attendue(const Invitation& invitation, uint64_t lobby) { return invitation.lobby != 0 && invitation.lobby == lobby; }

}  // namespace

CleSession JoinFix_CleSession(const char* cle) {
  if (cle == nullptr) return kCleAutre;
  // The key must match exactly, case included.
  if (std::strcmp(cle, kTexteGraine) == 0) return kCleGraine;
  if (std::strcmp(cle, kTexteSignature) == 0) return kCleSignature;
  return kCleAutre;
}

size_t JoinFix_TailleChamp(CleSession cle) {
  if (cle == kCleGraine) return kTailleGraine;
  if (cle == kCleSignature) return kTailleSignature;
  return 0;
}

ReparationCle JoinFix_Reparer(std::span<const uint8_t> texte, std::span<uint8_t> champ) {
  // A text longer than the field cannot be a prefix of it.
  if (texte.size() > champ.size()) return {IssueCle::kDifferente, 0};
  // An empty text agrees with any field; memcmp is not given the null of an empty span.
  if (!texte.empty() && std::memcmp(texte.data(), champ.data(), texte.size()) != 0) return {IssueCle::kDifferente, 0};
  int remplaces = 0;
  // The second bound keeps the index inside kOctetsReparation even for a field larger than 16
  // bytes.
  for (size_t i = 0; i < champ.size() && i < kTailleChampMax; ++i) {
    if (champ[i] != 0) continue;
    champ[i] = kOctetsReparation[i];
    ++remplaces;
  }
  return {remplaces > 0 ? IssueCle::kReparee : IssueCle::kInchangee, remplaces};
}

uint32_t JoinFix_ToucheLien(uint32_t reglage) { return reglage <= kToucheLienMax ? reglage : 0; }

size_t JoinFix_FormerLien(uint32_t application, uint64_t lobby, uint64_t proprietaire,
                          std::span<char, kTailleLien> texte) {
  // The longest link is 18 + 10 + 1 + 20 + 1 + 20 = 70 characters, which fits in 96.
  const int n = std::snprintf(texte.data(), texte.size(), "steam://joinlobby/%" PRIu32 "/%" PRIu64 "/%" PRIu64,
                              application, lobby, proprietaire);
  // A negative n means an encoding error, and n ≥ 96 means truncation. Either way the text is
  // emptied so nothing partial is used.
  if (n <= 0 || static_cast<size_t>(n) >= texte.size()) {
    texte[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n);
}

ActionRelance JoinFix_Relance(const Invitation& invitation, uint32_t maintenant) {
  // The unsigned difference stays right when the tick count wraps. For derniere = 0xFFFFF000 and
  // maintenant = 0x400, the difference is 0x1400 = 5120 ms, so a request is due.
  if (invitation.lobby == 0 || maintenant - invitation.derniere < kIntervalleRelanceMs) return ActionRelance::kRien;
  // Requests go out 3, 6, 9, 12 and 15 s after the invitation, and it is given up at 18 s.
  return invitation.relances >= kRelancesMax ? ActionRelance::kAbandonner : ActionRelance::kDemander;
}

std::optional<RappelJoinFix> JoinFix_LireRappel(int id, std::span<const uint8_t> payload) {
  const size_t lus = OctetsLus(id);
  if (lus == 0 || payload.size() < lus) return std::nullopt;
  switch (id) {
    case kRappelEntree:
      return RappelJoinFix{id, Lire64(payload, kLobbyEn0), Lire32(payload, kReponseEntree)};
    case kRappelCree:
      return RappelJoinFix{id, Lire64(payload, kLobbyCree), Lire32(payload, kResultatCree)};
    case kRappelDonnees:
      // The success byte widens to 32 bits; 0 still means failed.
      return RappelJoinFix{id, Lire64(payload, kLobbyEn0), payload[kSuccesDonnees]};
    default:
      return RappelJoinFix{id, Lire64(payload, kLobbyEn0), 0};
  }
}

bool JoinFix_DonneesEchouees(const EtatJoinFix& etat, const RappelJoinFix& rappel) {
  return rappel.id == kRappelDonnees && rappel.resultat == 0 && Attendue(etat.invitation, rappel.lobby);
}

std::optional<uint32_t> JoinFix_AppliquerRappel(EtatJoinFix& etat, const RappelJoinFix& rappel, bool relanceActive,
                                                uint32_t maintenant) {
  Invitation& invitation = etat.invitation;
  const bool attendue = Attendue(invitation, rappel.lobby);
  switch (rappel.id) {
    case kRappelDemande:
      // A new join request replaces any invitation that was waiting and resets its count. With the
      // retry off, nothing is tracked.
      if (relanceActive) invitation = {rappel.lobby, maintenant, 0};
      return std::nullopt;
    case kRappelEntree:
      // Entering the invited lobby ends the wait whatever the response, while only a success makes
      // it the current lobby.
      if (rappel.resultat == kReponseSucces) etat.salon = rappel.lobby;
      if (attendue) invitation = {};
      return std::nullopt;
    case kRappelDonnees: {
      // The caller already diverts failed updates through JoinFix_DonneesEchouees, and this check
      // keeps the same rule on its own.
      if (!attendue || rappel.resultat == 0) return std::nullopt;
      const uint32_t relances = invitation.relances;
      invitation = {};
      return relances;
    }
    case kRappelCree:
      if (rappel.resultat == kReponseSucces) etat.salon = rappel.lobby;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}
