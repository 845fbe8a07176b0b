// The JoinFix module's decisions, apart from the host, from Steam and from Windows: the
// lobby key repair, the copy-link key and its link, the invitation retry and what each
// Steam callback changes. Each one is a plain function of the values read and of a clock
// in milliseconds that the caller gives; the rules also build natively for their fuzz
// target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The host publishes two binary session values as lobby data: the 16-byte seed
// ("cryptSeed") and the 8-byte signature key ("sigKey").
enum CleSession : long { kCleAutre = 0, kCleGraine = 1, kCleSignature = 2 };
inline constexpr size_t kTailleGraine = 16;
inline constexpr size_t kTailleSignature = 8;
inline constexpr size_t kTailleChampMax = kTailleGraine;

// The byte that replaces a zero byte of a session value, by its position. Any fixed
// non-zero byte serves, as long as every copy of the plug-in uses the same: the owner
// and the joiners then hold the same repaired value. Printable, so that the value still
// travels as text.
inline constexpr uint8_t kOctetsReparation[kTailleChampMax] = {'V', 'e', 's', 'k', 'J', 'o', 'i', 'n',
                                                               'F', 'i', 'x', 'S', 'e', 'e', 'd', '!'};

// Which session value a lobby key names (kCleAutre for every other key and for null).
CleSession JoinFix_CleSession(const char* cle);
// Its size in the session object: 16, 8, or 0 for another key.
size_t JoinFix_TailleChamp(CleSession cle);

enum class IssueCle { kInchangee, kDifferente, kReparee };
struct ReparationCle {
  IssueCle issue;
  int remplaces;  // zero bytes of the field replaced
};

// `texte`: the first min(length of the value text, n) bytes of the value; `champ`: the n
// bytes of the session field. A text that differs from the field is left as it is; one
// that agrees gets every zero byte of the field replaced by its position's byte, in place.
ReparationCle JoinFix_Reparer(std::span<const uint8_t> texte, std::span<uint8_t> champ);

// The copy-link key from its setting: a virtual-key code in 1..254, else 0 (no key).
// Negative values read as large ones.
inline constexpr uint32_t kToucheLienDefaut = 118;  // F7
inline constexpr uint32_t kToucheLienMax = 254;
uint32_t JoinFix_ToucheLien(uint32_t reglage);

// The Steam join link of a lobby: "steam://joinlobby/<application>/<lobby>/<owner>", the
// ids in decimal, into a 96-byte text; its length, 0 when it does not fit.
inline constexpr size_t kTailleLien = 96;
size_t JoinFix_FormerLien(uint32_t application, uint64_t lobby, uint64_t proprietaire,
                          std::span<char, kTailleLien> texte);

// The invitation retry: while an invitation waits for its lobby's data, its data is asked
// for again every 3 s, 5 times at most, then the invitation is given up.
inline constexpr uint32_t kIntervalleRelanceMs = 3000;
inline constexpr uint32_t kRelancesMax = 5;

struct Invitation {
  uint64_t lobby = 0;     // 0: none waits
  uint32_t derniere = 0;  // time of the invitation or of its last request
  uint32_t relances = 0;  // requests made
};

enum class ActionRelance { kRien, kDemander, kAbandonner };
ActionRelance JoinFix_Relance(const Invitation& invitation, uint32_t maintenant);

// The Steam callbacks the module reads, and their payloads (sizes as registered):
//   333 join requested: lobby u64 +0; 16 bytes
//   504 lobby enter:    lobby u64 +0, response u32 +16 (1 = success); 24 bytes
//   505 data update:    lobby u64 +0, success u8 +16 (0 = failed); 24 bytes
//   513 lobby created:  result u32 +0 (1 = OK), lobby u64 +8; 16 bytes
inline constexpr int kRappelDemande = 333;
inline constexpr int kRappelEntree = 504;
inline constexpr int kRappelDonnees = 505;
inline constexpr int kRappelCree = 513;
inline constexpr size_t kTailleRappelDemande = 16;
inline constexpr size_t kTailleRappelEntree = 24;
inline constexpr size_t kTailleRappelDonnees = 24;
inline constexpr size_t kTailleRappelCree = 16;
inline constexpr uint32_t kReponseSucces = 1;

struct RappelJoinFix {
  int id;
  uint64_t lobby;
  uint32_t resultat;  // 504's response, 505's success byte, 513's result; 0 for 333
};

// The payload's fields; nothing for another id or a payload too short for its fields.
std::optional<RappelJoinFix> JoinFix_LireRappel(int id, std::span<const uint8_t> payload);

// The current lobby (0: none; never cleared) and the waiting invitation.
struct EtatJoinFix {
  uint64_t salon = 0;
  Invitation invitation;
};

// A data update about the waiting invitation whose success byte says it failed: it
// brought no data, so the invitation keeps waiting and its requests go on.
bool JoinFix_DonneesEchouees(const EtatJoinFix& etat, const RappelJoinFix& rappel);
// What a callback changes. Returns the request count to log when a data update answered
// the waiting invitation (a failed one answers nothing).
std::optional<uint32_t> JoinFix_AppliquerRappel(EtatJoinFix& etat, const RappelJoinFix& rappel, bool relanceActive,
                                                uint32_t maintenant);
