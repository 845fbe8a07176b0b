// The ConnFilter rules as tables, with values worked out by hand from the module's
// description: the CONNECTION choices and the lobby key, round trips to bars, when a
// pending joiner is decided, and the gate's handling of packets and records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/lobby/connfilter/connfilter_regles.h"

namespace {

// ChiffreCle of each published minimum gives the key digit the lobby carries. Choice 0 publishes
// '0', and choices 1 to 3 publish '5', '4' and '3'. A choice past these four publishes a minimum
// of 0.
TEST(ConnFilterRegles, EachChoicePublishesItsKey) {
  const char attendus[] = {'0', '5', '4', '3'};
  for (uint32_t choix = 0; choix < 4; ++choix)
    EXPECT_EQ(ConnFilter_ChiffreCle(ConnFilter_MinimumPublie(choix)), attendus[choix]) << choix;
  EXPECT_EQ(ConnFilter_MinimumPublie(4), 0u);
}

// The table reads keys this way: 9, 5 and even 99999999999 (which fits the int64_t) map to word 1,
// 4 maps to 2, 3 maps to 3, and 2, 0 and "-0" map to 0. A leading space or trailing letters still
// read, as " 4" and "3x" do. "abc" reads as a value that maps to 0, while "" and "-1" read as
// nothing.
TEST(ConnFilterRegles, TheKeyReadBackGivesTheHostWord) {
  struct Cas {
    const char* cle;
    std::optional<uint32_t> mot;  // nothing: the word stays as it is
  };
  const Cas cas[] = {{"9", 1},       {"4", 2},          {"3", 3},  {"2", 0}, {"-1", std::nullopt},
                     {"", std::nullopt}, {"abc", 0},    {"99999999999", 1}, {"5", 1}, {"0", 0},
                     {" 4", 2},      {"3x", 3},         {"-0", 0}};
  for (const Cas& c : cas) {
    const std::optional<int64_t> n = ConnFilter_LireCle(c.cle);
    // Presence is compared first, so *n and *c.mot are only dereferenced when both hold a value.
    ASSERT_EQ(n.has_value(), c.mot.has_value()) << '"' << c.cle << '"';
    if (n) {
      EXPECT_EQ(ConnFilter_MotFiltre(*n), *c.mot) << '"' << c.cle << '"';
    }
  }
}

// Each pair straddles a limit. 66 or less gives 5 bars, 67 to 100 gives 4, 101 to 133 gives 3, 134
// to 166 gives 2, and 167 or more gives 1.
TEST(ConnFilterRegles, RoundTripsGiveBarsOnEachSideOfEveryLimit) {
  const uint32_t rtt[] = {1, 66, 67, 100, 101, 133, 134, 166, 167, 9999};
  const uint32_t barres[] = {5, 5, 4, 4, 3, 3, 2, 2, 1, 1};
  for (size_t i = 0; i < std::size(rtt); ++i) EXPECT_EQ(ConnFilter_Barres(rtt[i]), barres[i]) << rtt[i];
}

// Builds a pending record with id 7, created at time 1000. dernierPing is an offset from that
// creation, and the samples fill rtt in order while echantillons counts them. A test time of 1000
// + age is therefore age milliseconds after creation.
ConnFilter_Joueur Joueur(std::initializer_list<uint32_t> echantillons, uint32_t pings = 1, uint32_t dernierPing = 0) {
  ConnFilter_Joueur j{};
  j.id = 7;
  j.creation = 1000;
  j.pings = pings;
  j.dernierPing = 1000 + dernierPing;
  for (uint32_t v : echantillons) j.rtt[j.echantillons++] = v;
  return j;
}

// With a minimum of 3 bars, 200 ms is too slow and 50 ms is fast enough. More than three samples
// are decided at once on the best one. Fewer samples wait out a deadline, 3 s for two or three and
// 5 s for one or none, pinging 250 ms apart until then. A joiner with no sample at all is accepted
// at 5 s rather than refused.
TEST(ConnFilterRegles, APendingJoinerIsDecidedByItsSamplesAndAge) {
  using S = ConnFilter_Suite;
  struct Cas {
    ConnFilter_Joueur joueur;
    uint32_t age;
    S suite;
  };
  const uint32_t lent = 200;   // 1 bar
  const uint32_t rapide = 50;  // 5 bars
  const Cas cas[] = {
      {Joueur({lent, lent, lent, lent}, 4, 0), 0, S::Refuser},       // more than 3 samples: at once
      {Joueur({lent, lent, 60, lent}, 4, 0), 0, S::Accepter},        // the smallest counts
      {Joueur({lent, lent, lent}, 3, 0), 2999, S::Pinger},           // 3 samples: 3 s
      {Joueur({lent, lent, lent}, 3, 0), 3000, S::Refuser},
      {Joueur({rapide, rapide}, 2, 0), 3000, S::Accepter},            // 2 samples: 3 s
      {Joueur({lent, lent}, 2, 2900), 2999, S::Attendre},
      {Joueur({lent}, 1, 0), 4999, S::Pinger},                        // 1 sample: 5 s
      {Joueur({lent}, 1, 0), 5000, S::Refuser},
      {Joueur({}, 20, 0), 4999, S::Pinger},                           // none: accepted after 5 s
      {Joueur({}, 20, 4800), 5000, S::Accepter},
      {Joueur({}, 0, 0), 0, S::Pinger},                               // the first ping at once
      {Joueur({}, 1, 0), 249, S::Attendre},                           // then 250 ms apart
      {Joueur({}, 1, 0), 250, S::Pinger},
  };
  // Each case is judged at 1000 + age, since the record was created at 1000.
  for (size_t i = 0; i < std::size(cas); ++i)
    EXPECT_EQ(ConnFilter_Decider(cas[i].joueur, 3, 1000 + cas[i].age), cas[i].suite) << i;
  // A blocked record is refused even with four 5-bar samples and a minimum of 0, so the block is
  // checked before any measure.
  ConnFilter_Joueur bloque = Joueur({rapide, rapide, rapide, rapide}, 4, 0);
  bloque.bloque = 1;
  EXPECT_EQ(ConnFilter_Decider(bloque, 0, 1000), S::Refuser);
  // With minimum 0, the four 1-bar samples that were refused under a minimum of 3 are accepted at
  // once.
  EXPECT_EQ(ConnFilter_Decider(Joueur({lent, lent, lent, lent}, 4, 0), 0, 1000), S::Accepter) << "no minimum";
}

// The gate on its own state: the owner's open room with a minimum of 3 bars.
class ConnFilterPorte : public ::testing::Test {
 protected:
  // Each test starts from a zeroed state: no records, no used release slots, and an empty blocked
  // list bound to no lobby.
  void SetUp() override {
    etat = std::make_unique<ConnFilter_Etat>();
    *etat = {};
    etat->minimumPublie = 3;
  }
  // Wraps one received packet with extra 0x77 and the bytes of octets, then sorts it as the owner
  // of kSalon at time maintenant. A nonzero membre marks the sender as an established member.
  ConnFilter_Verdict Recevoir(uint64_t de, uint32_t type, const std::string& octets, uint32_t maintenant = 1000,
                              int membre = 0) {
    const ConnFilter_Recu recu{de, type, 0x77, static_cast<uint32_t>(octets.size()),
                               reinterpret_cast<const uint8_t*>(octets.data())};
    return ConnFilter_Trier(*etat, recu, {kSalon, true, membre, maintenant});
  }
  // Returns the four raw bytes of v in memory order, as a ping reply carries the stamp it echoes.
  static std::string Tampon(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

  static constexpr uint64_t kSalon = 0x0186000000000042ull;
  static constexpr uint64_t kJoueur = 0x0110000100000099ull;
  std::unique_ptr<ConnFilter_Etat> etat;
};

// Types 1, 3, 4 and 5 pass even from a sender with no record. A type-9 packet from a non-member
// opens record 0 with sequence 1 and is held, and the next one waits behind it.
TEST_F(ConnFilterPorte, TheHostsOwnTypesPassAndAPendingJoinersFirstPacketIsHeld) {
  for (uint32_t type : {1u, 3u, 4u, 5u}) EXPECT_EQ(Recevoir(kJoueur, type, "abcd").sort, ConnFilter_Sort::Passe);
  EXPECT_EQ(Recevoir(kJoueur, 9, "join", 1000, 1).sort, ConnFilter_Sort::Passe) << "an established member";
  const ConnFilter_Verdict v = Recevoir(kJoueur, 9, "join");
  EXPECT_EQ(v.sort, ConnFilter_Sort::NouveauTenu);
  EXPECT_EQ(v.sequence, 1u);
  EXPECT_EQ(Recevoir(kJoueur, 9, "second").sort, ConnFilter_Sort::Retenu);
  const ConnFilter_Joueur& j = etat->joueurs[0];
  // The temporary "join" string is gone by now, so the held bytes are a copy inside the record,
  // kept with the packet's type and extra.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(j.donnees), j.taille), "join");
  EXPECT_EQ(j.type, 9u);
  EXPECT_EQ(j.extra, 0x77u);
}

// 1500 bytes is the largest packet a record can hold. A larger first packet still opens a record
// so the joiner gets measured, but that packet is delivered rather than held.
TEST_F(ConnFilterPorte, NothingAbove1500BytesIsHeldNorLost) {
  const ConnFilter_Verdict nouveau = Recevoir(kJoueur, 9, std::string(1501, 'x'));
  EXPECT_EQ(nouveau.sort, ConnFilter_Sort::NouveauLivre) << "a record, the packet delivered";
  EXPECT_EQ(nouveau.sequence, 1u);
  EXPECT_TRUE(ConnFilter_Livre(nouveau.sort));
  EXPECT_EQ(etat->joueurs[0].id, kJoueur) << "the joiner is still measured";
  EXPECT_EQ(etat->joueurs[0].tenu, 0u);
  // The record exists but holds no packet, so a second oversize packet is also delivered, under
  // the same sequence.
  const ConnFilter_Verdict encore = Recevoir(kJoueur, 9, std::string(1501, 'z'));
  EXPECT_EQ(encore.sort, ConnFilter_Sort::Livre) << "the record holds nothing yet";
  EXPECT_EQ(encore.sequence, 1u);
  EXPECT_TRUE(ConnFilter_Livre(encore.sort));
  const ConnFilter_Verdict tenu = Recevoir(kJoueur, 9, std::string(1500, 'y'));
  EXPECT_EQ(tenu.sort, ConnFilter_Sort::Retenu);
  EXPECT_FALSE(ConnFilter_Livre(tenu.sort));
  EXPECT_EQ(etat->joueurs[0].tenu, 1u);
  EXPECT_EQ(etat->joueurs[0].taille, 1500u);
  // Once a packet is held, even an oversize one is kept back, so it stays behind the held one.
  EXPECT_EQ(Recevoir(kJoueur, 9, std::string(1501, 'w')).sort, ConnFilter_Sort::Retenu)
      << "once one is held, later packets wait behind it as before";
  // A new sender's 1500-byte first packet takes record 1 and is held.
  EXPECT_EQ(Recevoir(kJoueur + 1, 9, std::string(1500, 'v')).sort, ConnFilter_Sort::NouveauTenu) << "1500 held";
  EXPECT_EQ(etat->joueurs[1].taille, 1500u);
}

// Kicked or refused in this lobby: whatever the size, with or without a minimum, on a
// new record or on one that holds nothing yet, the host never sees its packet.
TEST_F(ConnFilterPorte, ABlockedSendersPacketsNeverReachTheHostWhateverTheirSize) {
  // Ajouter returns the list's new count, here 1.
  ASSERT_EQ(ConnFilter_Ajouter(etat->blocage, kJoueur), 1u);
  for (uint32_t minimum : {3u, 0u}) {
    etat->minimumPublie = minimum;
    for (size_t taille : {size_t{1501}, size_t{65536}, size_t{1500}}) {
      SCOPED_TRACE(::testing::Message() << "minimum " << minimum << ", " << taille << " bytes");
      // The records are wiped between rounds, so each size starts as a new joiner.
      std::memset(etat->joueurs, 0, sizeof etat->joueurs);
      const ConnFilter_Verdict nouveau = Recevoir(kJoueur, 9, std::string(taille, 'b'));
      EXPECT_FALSE(ConnFilter_Livre(nouveau.sort));
      EXPECT_EQ(nouveau.sort, ConnFilter_Sort::NouveauTenu) << "a new record, refused at the next tick";
      EXPECT_TRUE(nouveau.bloque);
      EXPECT_EQ(etat->joueurs[0].bloque, 1u);
      // For a blocked sender, a packet over 1500 bytes is neither held nor delivered. One that
      // fits is held until the tick refuses the record.
      EXPECT_EQ(etat->joueurs[0].tenu, taille <= 1500 ? 1u : 0u) << "only what fits is held";
      for (size_t encore : {size_t{1501}, size_t{65536}}) {
        EXPECT_FALSE(ConnFilter_Livre(Recevoir(kJoueur, 9, std::string(encore, 'c')).sort)) << encore;
      }
      // At age 0, under either minimum, the blocked record is refused at once.
      EXPECT_EQ(ConnFilter_Decider(etat->joueurs[0], minimum, 1000), ConnFilter_Suite::Refuser);
    }
  }
  std::memset(etat->joueurs, 0, sizeof etat->joueurs);
  // A size over the limit with no bytes at all is still kept from the host.
  const ConnFilter_Recu sansOctets{kJoueur, 9, 0, 1501, nullptr};
  EXPECT_FALSE(ConnFilter_Livre(ConnFilter_Trier(*etat, sansOctets, {kSalon, true, 0, 1000}).sort));
  // Its record stays marked blocked until the tick refuses it, even once the list is gone.
  etat->minimumPublie = 3;
  // Binding to a second lobby returns true because the list held entries for the first one, and
  // those entries are dropped.
  etat->blocage.salon = kSalon;
  ASSERT_TRUE(ConnFilter_Lier(etat->blocage, kSalon + 1));
  EXPECT_FALSE(ConnFilter_Livre(Recevoir(kJoueur, 9, std::string(1501, 'd')).sort));
  // A sender with no earlier record is no longer listed, so its oversize packet is delivered.
  EXPECT_EQ(Recevoir(kJoueur + 1, 9, std::string(1501, 'e')).sort, ConnFilter_Sort::NouveauLivre) << "unblocked";
}

// A sample is the arrival time minus the stamp: a reply to 2000 arriving at 2060 gives rtt 60.
// Unknown stamps, replies under 4 bytes and second replies pass to the host without adding a
// sample.
TEST_F(ConnFilterPorte, OnlyAReplyToAStampSentAndNotYetAnsweredCounts) {
  Recevoir(kJoueur, 9, "join");
  ConnFilter_NoterPing(etat->joueurs[0], 2000, 2000);
  EXPECT_EQ(Recevoir(kJoueur, 5, Tampon(1990), 2050).sort, ConnFilter_Sort::Passe) << "never sent";
  EXPECT_EQ(Recevoir(kJoueur, 5, Tampon(2000).substr(0, 3), 2050).sort, ConnFilter_Sort::Passe) << "under 4 bytes";
  EXPECT_EQ(etat->joueurs[0].echantillons, 0u);
  EXPECT_EQ(Recevoir(kJoueur, 5, Tampon(2000), 2060).sort, ConnFilter_Sort::Echantillon);
  EXPECT_EQ(Recevoir(kJoueur, 5, Tampon(2000), 2070).sort, ConnFilter_Sort::Passe) << "answered already";
  ASSERT_EQ(etat->joueurs[0].echantillons, 1u);
  EXPECT_EQ(etat->joueurs[0].rtt[0], 60u);
}

// Releasing needs a free packet slot. With none free, the record and its held packet stay for a
// later try. Once slot 5 is free, the packet moves there and the record is cleared.
TEST_F(ConnFilterPorte, AcceptingWithEveryReleaseSlotTakenKeepsTheRecordAndItsPacket) {
  for (ConnFilter_Paquet& p : etat->paquets) p.utilise = 1;
  Recevoir(kJoueur, 9, "join");
  EXPECT_FALSE(ConnFilter_Liberer(*etat, 0));
  EXPECT_EQ(etat->joueurs[0].id, kJoueur);
  EXPECT_EQ(etat->joueurs[0].tenu, 1u);
  etat->paquets[5].utilise = 0;
  EXPECT_TRUE(ConnFilter_Liberer(*etat, 0));
  EXPECT_EQ(etat->joueurs[0].id, 0u);
  // Only slot 5 is marked used, so PaquetPret has exactly one packet to find.
  for (uint32_t i = 0; i < kPaquetsMax; ++i) etat->paquets[i].utilise = i == 5 ? 1 : 0;
  // A buffer of 4 fits the 4-byte "join" and returns slot 5, while a buffer of 3 returns nothing.
  // The packet stays in its slot with its bytes and sender.
  EXPECT_EQ(ConnFilter_PaquetPret(*etat, 4), 5u);
  EXPECT_EQ(ConnFilter_PaquetPret(*etat, 3), std::nullopt) << "a buffer too small for it";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(etat->paquets[5].donnees), 4), "join");
  EXPECT_EQ(etat->paquets[5].expediteur, kJoueur);
}

// There are eight records, so a ninth joiner while all are busy is passed to the host unmeasured.
TEST_F(ConnFilterPorte, NineJoinersAtOnceLeaveTheNinthUnfiltered) {
  for (uint64_t i = 1; i <= 8; ++i) EXPECT_EQ(Recevoir(kJoueur + i, 9, "j").sort, ConnFilter_Sort::NouveauTenu);
  EXPECT_EQ(Recevoir(kJoueur + 9, 9, "j").sort, ConnFilter_Sort::Passe);
}

// Ajouter returns the new count for each of 16 entries. It returns 0 for a 17th entry or a
// duplicate, and adds neither.
TEST_F(ConnFilterPorte, TheBlockedListHolds16AndBelongsToOneLobby) {
  for (uint64_t i = 1; i <= 16; ++i) EXPECT_EQ(ConnFilter_Ajouter(etat->blocage, kJoueur + i), i);
  EXPECT_EQ(ConnFilter_Ajouter(etat->blocage, kJoueur + 17), 0u);
  EXPECT_EQ(ConnFilter_Ajouter(etat->blocage, kJoueur + 3), 0u) << "already listed";
  EXPECT_FALSE(ConnFilter_EstBloque(etat->blocage, kJoueur + 17));
  EXPECT_TRUE(ConnFilter_EstBloque(etat->blocage, kJoueur + 16));
  etat->minimumPublie = 0;
  // The block marks the record even when no minimum is published.
  EXPECT_EQ(Recevoir(kJoueur + 16, 9, "j").sort, ConnFilter_Sort::NouveauTenu) << "a blocked sender, no minimum";
  EXPECT_EQ(etat->joueurs[0].bloque, 1u);
  // A list bound to lobby 0 is unbound, so Lier returns false and keeps all 16 entries.
  EXPECT_FALSE(ConnFilter_Lier(etat->blocage, 0)) << "unbound: nothing to drop";
  EXPECT_EQ(etat->blocage.nombre, 16u);
  etat->blocage.salon = kSalon;
  // Bound to kSalon, moving to another lobby returns true and empties the list, so the sender is
  // no longer blocked.
  EXPECT_TRUE(ConnFilter_Lier(etat->blocage, kSalon + 1));
  EXPECT_FALSE(ConnFilter_EstBloque(etat->blocage, kJoueur + 16));
}

}  // namespace
