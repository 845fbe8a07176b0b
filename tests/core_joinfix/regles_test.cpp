// The JoinFix rules as tables: the key repair, the session keys, the copy-link key and
// its link, the retry's timeline and what each Steam callback changes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/lobby/joinfix/join_fix_regles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The position bytes every copy of the plug-in must share: "VeskJoinFixSeed!".
constexpr uint8_t kPinned[16] = {0x56, 0x65, 0x73, 0x6B, 0x4A, 0x6F, 0x69, 0x6E,
                                 0x46, 0x69, 0x78, 0x53, 0x65, 0x65, 0x64, 0x21};

// Checks the JoinFix rules table by table, each row carrying its expected outcome and a label
// printed on failure. The repair edits a field in place, and the copy-link key and the joinlobby
// link depend only on their inputs. RunRetry drives the retry rule the way the glue does, writing
// each request's time and count back into the invitation. The last test feeds decoded callbacks
// one after another into one shared EtatJoinFix, so each step's expectations rest on the state the
// earlier steps left.
TEST(JoinFixRules, TheRepairBytesArePinnedAndNoneIsZero) {
  EXPECT_EQ(0, std::memcmp(kOctetsReparation, kPinned, sizeof kPinned));
  // A repaired zero takes the pinned byte at its index, so a zero byte here would leave a zero in
  // a repaired field.
  for (uint8_t octet : kOctetsReparation) EXPECT_NE(octet, 0);
}

TEST(JoinFixRules, SessionKeysAreTheTwoExactNames) {
  struct Case {
    const char* cle;
    CleSession attendue;
    size_t taille;
  };
  // Only the exact, case-sensitive names map to a key; a changed case, a missing or extra
  // character, the empty string and null all give kCleAutre, whose field size is 0.
  for (const Case& c : {Case{"cryptSeed", kCleGraine, 16}, Case{"sigKey", kCleSignature, 8},
                        Case{"cryptseed", kCleAutre, 0}, Case{"cryptSee", kCleAutre, 0},
                        Case{"cryptSeed2", kCleAutre, 0}, Case{"sigKeyX", kCleAutre, 0}, Case{"", kCleAutre, 0},
                        Case{nullptr, kCleAutre, 0}}) {
    EXPECT_EQ(JoinFix_CleSession(c.cle), c.attendue) << (c.cle ? c.cle : "null");
    EXPECT_EQ(JoinFix_TailleChamp(JoinFix_CleSession(c.cle)), c.taille) << (c.cle ? c.cle : "null");
  }
}

TEST(JoinFixRules, AValueIsRepairedOnlyWhenItAgreesWithTheFieldAndTheFieldHasZeros) {
  const Bytes seedNoZero = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Bytes seedZeros = {0x11, 0x22, 0, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0};
  // The zeros at indexes 2, 9 and 15 take the pinned bytes at those indexes, 0x73, 0x69 and 0x21,
  // and every other byte stays.
  const Bytes seedZerosRepaired = {0x11, 0x22, 0x73, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x69, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x21};
  const Bytes leadingZero = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const Bytes leadingZeroRepaired = {0x56, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const Bytes sig = {0x51, 0, 0x52, 0x53, 0, 0x54, 0x55, 0x56};
  const Bytes sigRepaired = {0x51, 0x65, 0x52, 0x53, 0x4A, 0x54, 0x55, 0x56};
  struct Case {
    const char* nom;
    Bytes texte;
    Bytes champ;
    IssueCle issue;
    int remplaces;
    Bytes champApres;
  };
  // The text must equal the start of the field. When the field has a zero just past the text,
  // every zero in the field is replaced and counted: {0x11, 0x22} gives 3. A mismatch is
  // kDifferente and a field without zeros is kInchangee, and both leave the field untouched.
  const Case cases[] = {
      {"seed without zero bytes", seedNoZero, seedNoZero, IssueCle::kInchangee, 0, seedNoZero},
      {"text stopping at the first zero", {0x11, 0x22}, seedZeros, IssueCle::kReparee, 3, seedZerosRepaired},
      {"text differing before the zero", {0x11, 0x23}, seedZeros, IssueCle::kDifferente, 0, seedZeros},
      {"text differing in its first byte", {0x12}, seedNoZero, IssueCle::kDifferente, 0, seedNoZero},
      {"empty text of a field starting with zero", {}, leadingZero, IssueCle::kReparee, 1, leadingZeroRepaired},
      {"eight-byte key", {0x51}, sig, IssueCle::kReparee, 2, sigRepaired},
      {"whole eight-byte key without zero", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, IssueCle::kInchangee,
       0, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    // A copy, because JoinFix_Reparer writes the repaired bytes into the field it is handed.
    Bytes champ = c.champ;
    const ReparationCle r = JoinFix_Reparer(c.texte, champ);
    EXPECT_EQ(r.issue, c.issue) << c.nom;
    EXPECT_EQ(r.remplaces, c.remplaces) << c.nom;
    EXPECT_EQ(champ, c.champApres) << c.nom;
  }
}

TEST(JoinFixRules, TheCopyLinkKeyIsACodeBelow255) {
  struct Case {
    uint32_t reglage;
    uint32_t touche;
  };
  // Settings 0 to 254 are the key itself; 255 and above, including negatives cast to unsigned,
  // give 0.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{118, 118}, Case{254, 254}, Case{255, 0}, Case{256, 0},
                        Case{static_cast<uint32_t>(-1), 0}, Case{static_cast<uint32_t>(-118), 0}}) {
    EXPECT_EQ(JoinFix_ToucheLien(c.reglage), c.touche) << c.reglage;
  }
}

TEST(JoinFixRules, TheLinkNamesApplicationLobbyAndOwnerInDecimal) {
  struct Case {
    uint32_t application;
    uint64_t lobby;
    uint64_t proprietaire;
    std::string lien;
  };
  // Lobby 0x0186000000001234 is 390 times 2^48 plus 4660, printed as 109775240917160500; the
  // all-ones row checks that the full unsigned range prints with no sign.
  for (const Case& c :
       {Case{480, 0x0186000000001234ull, 0x0110000100000042ull,
             "steam://joinlobby/480/109775240917160500/76561197960265794"},
        Case{0xFFFFFFFFu, ~0ull, ~0ull, "steam://joinlobby/4294967295/18446744073709551615/18446744073709551615"},
        Case{1, 0, 0, "steam://joinlobby/1/0/0"}}) {
    std::array<char, kTailleLien> texte;
    // The '#' fill makes the std::string read below run past the link unless the terminating zero
    // was written.
    texte.fill('#');
    EXPECT_EQ(JoinFix_FormerLien(c.application, c.lobby, c.proprietaire, texte), c.lien.size());
    EXPECT_EQ(std::string(texte.data()), c.lien);
  }
}

// The glue's use of the rule over a clock stepping 100 ms: when requests go out and when
// the invitation is given up.
struct Timeline {
  std::vector<uint32_t> requests;
  std::vector<uint32_t> abandons;
};

Timeline RunRetry(uint32_t invited, uint32_t until) {
  Invitation invitation{0x0186000000000001ull, invited, 0};
  Timeline t;
  for (uint32_t elapsed = 0; elapsed <= until; elapsed += 100) {
    // Unsigned addition, so an invitation near the top of the 32-bit clock carries now past the
    // wrap.
    const uint32_t now = invited + elapsed;
    switch (JoinFix_Relance(invitation, now)) {
      case ActionRelance::kDemander:
        t.requests.push_back(elapsed);
        // The rule changes nothing itself: the caller counts the request and moves derniere to
        // now, which puts the next request 3 s later.
        ++invitation.relances;
        invitation.derniere = now;
        break;
      case ActionRelance::kAbandonner:
        t.abandons.push_back(elapsed);
        // A cleared invitation has lobby 0, for which the rule only answers kRien, so at most one
        // abandon is recorded.
        invitation = {};
        break;
      case ActionRelance::kRien:
        break;
    }
  }
  return t;
}

TEST(JoinFixRules, RequestsGoOutAt3To15SecondsAndTheInvitationIsGivenUpAt18) {
  // A request every 3 s since the last one, five in all; then at 18000 ms, 3 s after the fifth,
  // the rule abandons.
  const std::vector<uint32_t> requests = {3000, 6000, 9000, 12000, 15000};
  for (uint32_t invited : {1000u, 0xFFFFF000u}) {  // also across the clock's wrap
    const Timeline t = RunRetry(invited, 30000);
    EXPECT_EQ(t.requests, requests) << invited;
    EXPECT_EQ(t.abandons, std::vector<uint32_t>{18000}) << invited;
  }
  const Invitation fresh{0x0186000000000001ull, 1000, 0};
  // With derniere at 1000, the first request is due exactly 3000 ms later, so 3999 is still too
  // early.
  EXPECT_EQ(JoinFix_Relance(fresh, 3999), ActionRelance::kRien);
  EXPECT_EQ(JoinFix_Relance(fresh, 4000), ActionRelance::kDemander);
  EXPECT_EQ(JoinFix_Relance(Invitation{}, 1000000), ActionRelance::kRien);
}

// A payload of `size` bytes with a 64-bit lobby and a 32-bit word at their offsets.
Bytes Payload(size_t size, size_t lobbyAt, uint64_t lobby, size_t wordAt, uint32_t word) {
  // The buffer is built at 32 bytes so both writes stay in bounds, then cut to size, which drops
  // any field that doesn't fit; values go in the machine's byte order.
  Bytes bytes(32, 0);
  std::memcpy(bytes.data() + lobbyAt, &lobby, sizeof lobby);
  std::memcpy(bytes.data() + wordAt, &word, sizeof word);
  bytes.resize(size);
  return bytes;
}

TEST(JoinFixRules, CallbackFieldsAreReadOnlyFromPayloadsLongEnough) {
  constexpr uint64_t kLobby = 0x0186000000004444ull;
  struct Case {
    int id;
    size_t size;
    bool lu;
    uint32_t resultat;
  };
  // 333: lobby +0; 504: lobby +0, response +16; 505: lobby +0, success byte +16; 513:
  // result +0, lobby +8.
  const Case cases[] = {
      {333, 16, true, 0}, {333, 8, true, 0},  {333, 7, false, 0},  {505, 24, true, 2},  {505, 17, true, 2},
      {505, 16, false, 0}, {505, 7, false, 0}, {504, 24, true, 2}, {504, 20, true, 2}, {504, 19, false, 0},
      {513, 16, true, 2}, {513, 15, false, 0}, {507, 24, false, 0},
  };
  // A payload is read only when it reaches the end of its last field: 8 bytes for 333, 17 for
  // 505's one-byte success, 20 for 504's four-byte response and 16 for 513; an id such as 507 is
  // never read.
  for (const Case& c : cases) {
    const Bytes payload = c.id == 513 ? Payload(c.size, 8, kLobby, 0, 2) : Payload(c.size, 0, kLobby, 16, 2);
    const std::optional<RappelJoinFix> r = JoinFix_LireRappel(c.id, payload);
    ASSERT_EQ(r.has_value(), c.lu) << c.id << " " << c.size;
    if (!r) continue;
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->lobby, kLobby) << c.id;
    EXPECT_EQ(r->resultat, c.resultat) << c.id;
  }
  // The success is one byte: what follows it is not read.
  const std::optional<RappelJoinFix> echouee = JoinFix_LireRappel(505, Payload(24, 0, kLobby, 16, 0x0100));
  ASSERT_TRUE(echouee);
  // 0x0100 puts 0 at +16 and 1 after it, so reading one byte gives a failed update.
  EXPECT_EQ(echouee->resultat, 0u);
}

TEST(JoinFixRules, EachCallbackChangesTheLobbyAndTheInvitationAsStated) {
  constexpr uint64_t kA = 0x0186000000000A0Aull, kB = 0x0186000000000B0Bull;
  // One state runs through every step below, so each expectation depends on the steps before it.
  EtatJoinFix etat;
  // A join request waits only while the retry is on.
  EXPECT_FALSE(JoinFix_AppliquerRappel(etat, {333, kA, 0}, false, 100));
  EXPECT_EQ(etat.invitation.lobby, 0u);
  JoinFix_AppliquerRappel(etat, {333, kA, 0}, true, 100);
  EXPECT_EQ(etat.invitation.lobby, kA);
  EXPECT_EQ(etat.invitation.derniere, 100u);
  etat.invitation.relances = 3;
  // A second request replaces it, its count back to 0.
  JoinFix_AppliquerRappel(etat, {333, kB, 0}, true, 500);
  EXPECT_EQ(etat.invitation.lobby, kB);
  EXPECT_EQ(etat.invitation.derniere, 500u);
  EXPECT_EQ(etat.invitation.relances, 0u);
  etat.invitation.relances = 2;
  // Another lobby's data leaves it; its own failed update too; its own data drops it with
  // the count.
  EXPECT_FALSE(JoinFix_DonneesEchouees(etat, {505, kA, 0}));
  EXPECT_FALSE(JoinFix_AppliquerRappel(etat, {505, kA, 1}, true, 600));
  EXPECT_FALSE(JoinFix_AppliquerRappel(etat, {505, kA, 0}, true, 600));
  EXPECT_EQ(etat.invitation.lobby, kB);
  EXPECT_TRUE(JoinFix_DonneesEchouees(etat, {505, kB, 0}));
  EXPECT_FALSE(JoinFix_AppliquerRappel(etat, {505, kB, 0}, true, 650));
  EXPECT_EQ(etat.invitation.lobby, kB) << "a failed update keeps it waiting";
  EXPECT_EQ(etat.invitation.derniere, 500u);
  EXPECT_EQ(etat.invitation.relances, 2u);
  EXPECT_FALSE(JoinFix_DonneesEchouees(etat, {505, kB, 1}));
  // A successful update of the waiting lobby returns the retry count, here 2, and clears the
  // invitation.
  EXPECT_EQ(JoinFix_AppliquerRappel(etat, {505, kB, 1}, true, 700), std::optional<uint32_t>(2));
  EXPECT_EQ(etat.invitation.lobby, 0u);
  EXPECT_FALSE(JoinFix_DonneesEchouees(etat, {505, kB, 0})) << "nothing waits any more";
  // Entering: a success makes the current lobby and drops its invitation without a count.
  JoinFix_AppliquerRappel(etat, {333, kA, 0}, true, 800);
  EXPECT_FALSE(JoinFix_AppliquerRappel(etat, {504, kA, 2}, true, 900));
  EXPECT_EQ(etat.salon, 0u) << "a failed enter is no current lobby";
  JoinFix_AppliquerRappel(etat, {333, kA, 0}, true, 950);
  EXPECT_FALSE(JoinFix_AppliquerRappel(etat, {504, kA, 1}, true, 1000));
  EXPECT_EQ(etat.salon, kA);
  EXPECT_EQ(etat.invitation.lobby, 0u);
  // Creating: only an OK result; the current lobby is never cleared.
  JoinFix_AppliquerRappel(etat, {513, kB, 2}, true, 1100);
  EXPECT_EQ(etat.salon, kA);
  JoinFix_AppliquerRappel(etat, {513, kB, 1}, true, 1200);
  EXPECT_EQ(etat.salon, kB);
  // A data update with no invitation waiting, even for lobby 0.
  EXPECT_FALSE(JoinFix_AppliquerRappel(etat, {505, 0, 1}, true, 1300));
  EXPECT_FALSE(JoinFix_DonneesEchouees(etat, {505, 0, 0}));
}

}  // namespace
