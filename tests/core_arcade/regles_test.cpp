// ArcadeConsole's rules as tables: the route extension, the mask from the stages
// plug-in's answers, and the payload mark on the host's resource entries.
#include <gtest/gtest.h>

#include "common/memory/low_memory.h"
#include "tests/core_arcade/arcade_hote.h"

namespace vesk::test::arcade {
namespace {

// Checks ArcadeConsole's pure rules through tables of cases, each run through the function under
// test with a failure message naming the case. Route writes a list of 32-bit entries into host
// memory at kListe and builds a route record over it, and Etendre turns ArcadeConsole_Etendre's
// output array into a vector. The mask cases set g_etat, g_prets and g_marques before each call,
// so the answer functions Etat, Pret and Marque reply for the current case. The NO_LINK cases
// rewrite one 16-byte resource entry per case and clear it at the end.
constexpr uint32_t kListe = 0x1F60000;
constexpr uint32_t kFeuillet = 0x1F70000;

// A route record over the list written at kListe, with room for 4 more entries.
RouteHote Route(const std::vector<uint32_t>& liste) {
  // An empty vector's data() may be null, and memcpy with a null pointer is undefined even for a
  // count of 0, so the copy is skipped.
  if (!liste.empty()) std::memcpy(Host(kListe), liste.data(), liste.size() * 4);
  const uint32_t fin = Adresse(kListe) + static_cast<uint32_t>(liste.size() * 4);
  // The capacity is the end plus 16 bytes, room for four more 4-byte entries: {3, 25, 7} written
  // at address A gives end A + 12 and capacity A + 28.
  return {1, Adresse(kListe), fin, fin + 16, 0};
}

std::vector<uint32_t> Etendre(const RouteHote& route, uint32_t masque, size_t* longueurHote) {
  // Zeroed and sized kEntreesMax; only the first n entries the call reports are returned.
  uint32_t sortie[kEntreesMax] = {};
  const size_t n = ArcadeConsole_Etendre(route, masque, sortie, longueurHote);
  return {sortie, sortie + n};
}

// All five stage bits, 1 | 2 | 4 | 8 | 16; the table shows bits 8 and 16 adding 45 and 46, and the
// full mask adding 20, 25, 30, 45, 46 in that order.
constexpr uint32_t kTous = 31;

TEST(ArcadeEtendre, TheReadyStagesAreAppendedInBitOrderWithoutDuplicates) {
  // The expected host length counts the entries before the first 0: {3, 0, 9} gives 1, and with
  // kBitFireworks the result is {3, 20}, so entries after the 0 are dropped.
  const struct {
    const char* cas;
    std::vector<uint32_t> liste;
    uint32_t masque;
    std::vector<uint32_t> attendue;
    size_t longueurHote;
  } cas[] = {
      {"all five on a route holding 25", {3, 25, 7}, kTous, {3, 25, 7, 20, 30, 45, 46}, 3},
      {"a 0 entry ends the list", {3, 0, 9}, kBitFireworks, {3, 20}, 1},
      {"the first entry 0", {0, 9}, kTous, {20, 25, 30, 45, 46}, 0},
      {"no mask", {3, 7}, 0, {3, 7}, 2},
      {"an empty list", {}, 8 | 16, {45, 46}, 0},
      {"two of them there already", {46, 20}, kTous, {46, 20, 25, 30, 45}, 2},
  };
  for (const auto& c : cas) {
    // Preset to 99 so each case shows that the call writes the host length, even when it is 0.
    size_t longueurHote = 99;
    EXPECT_EQ(Etendre(Route(c.liste), c.masque, &longueurHote), c.attendue) << c.cas;
    EXPECT_EQ(longueurHote, c.longueurHote) << c.cas;
  }
}

TEST(ArcadeEtendre, AMalformedLongOrUnreadableListGivesNothing) {
  // 129 entries, one more than the 128 that are accepted; after pop_back the remaining 128 of 5
  // are kept and all five stages are appended, which gives 133.
  std::vector<uint32_t> longue(129, 5);
  // Writes four readable words at kListe; the cases below point into them with broken bounds.
  Route({3, 7, 9, 11});
  const uint32_t a = Adresse(kListe);
  const RouteHote illisible = [] {
    // A page that cannot be read, so the record's 8 bytes of entries there cannot be read either.
    void* page = AllocateLow(4096, PAGE_NOACCESS);
    const auto adresse = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page));
    return RouteHote{1, adresse, adresse + 8, adresse + 8, 0};
  }();
  const struct {
    const char* cas;
    RouteHote route;
  } cas[] = {
      {"first misaligned", {1, a + 2, a + 10, a + 16, 0}},
      {"end misaligned", {1, a, a + 6, a + 16, 0}},
      {"end before first", {1, a + 8, a, a + 16, 0}},
      {"end past the capacity", {1, a, a + 8, a + 4, 0}},
      {"129 entries", Route(longue)},
      {"unreadable", illisible},
  };
  for (const auto& c : cas) {
    size_t longueurHote = 99;
    EXPECT_TRUE(Etendre(c.route, kTous, &longueurHote).empty()) << c.cas;
    EXPECT_EQ(longueurHote, 0u) << c.cas;
  }
  longue.pop_back();
  size_t longueurHote = 0;
  EXPECT_EQ(Etendre(Route(longue), kTous, &longueurHote).size(), 133u) << "128 entries are taken whole";
  EXPECT_EQ(longueurHote, 128u);
}

// The stages plug-in's answers, as the test sets them.
int32_t g_etat = 1;
std::map<uint32_t, int32_t> g_prets;
int32_t Etat() { return g_etat; }
// count is checked before operator[], so an absent id answers 0 and is not inserted into the map.
int32_t Pret(uint32_t id) { return g_prets.count(id) != 0 ? g_prets[id] : 0; }
std::set<std::pair<uint32_t, uint32_t>> g_marques;
bool Marque(uint32_t id, uint32_t type) { return g_marques.count({id, type}) != 0; }

TEST(ArcadeMasque, EachBitNeedsItsOwnAnswersOfExactlyOne) {
  // A bit drops when an answer is missing or differs from 1: 18 answering 2 drops bit 1, and a
  // missing 32 drops bit 2.
  const std::map<uint32_t, int32_t> tousPrets = {{18, 1}, {23, 1}, {32, 1}, {28, 1}};
  const std::set<std::pair<uint32_t, uint32_t>> toutesMarques = {{22738, 43}, {22710, 27}, {22724, 27}};
  // Binds both answer functions; a default-built LiaisonExtraStages binds neither and gives a mask
  // of 0.
  const LiaisonExtraStages liee{&Etat, &Pret};
  const struct {
    const char* cas;
    LiaisonExtraStages liaison;
    int32_t etat;
    std::map<uint32_t, int32_t> prets;
    std::set<std::pair<uint32_t, uint32_t>> marques;
    uint32_t masque;
  } cas[] = {
      {"everything ready", liee, 1, tousPrets, toutesMarques, 31},
      {"nothing bound", {}, 1, tousPrets, toutesMarques, 0},
      {"no ExtraStagesHostReady", {&Etat, nullptr}, 1, tousPrets, toutesMarques, 8 | 16},
      {"no ExtraStagesState", {nullptr, &Pret}, 1, tousPrets, toutesMarques, 1 | 2 | 4},
      {"an answer of 2 is no", liee, 1, {{18, 2}, {23, 1}, {32, 1}, {28, 1}}, toutesMarques, 2 | 4 | 8 | 16},
      {"AZUCHI needs both ids", liee, 1, {{18, 1}, {23, 1}, {28, 1}}, toutesMarques, 1 | 4 | 8 | 16},
      {"state 2", liee, 2, tousPrets, toutesMarques, 1 | 2 | 4},
      {"Danger Zone marked with type 27", liee, 1, tousPrets, {{22738, 27}, {22710, 27}, {22724, 27}}, 1 | 2 | 4 | 16},
      {"Crimson needs both resources", liee, 1, tousPrets, {{22738, 43}, {22710, 27}}, 1 | 2 | 4 | 8},
  };
  for (const auto& c : cas) {
    // Etat, Pret and Marque are plain function pointers without context, so each case's answers go
    // into the globals before the call.
    g_etat = c.etat;
    g_prets = c.prets;
    g_marques = c.marques;
    EXPECT_EQ(ArcadeConsole_MasqueDe(c.liaison, &Marque), c.masque) << c.cas;
  }
}

TEST(ArcadeNoLink, OnlyTheWholeMarkCounts) {
  ArcadeConsole_Preparer(HostBase(), {});
  constexpr uint32_t kId = 22738;
  void* page = AllocateLow(4096, PAGE_NOACCESS);
  const auto illisible = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page));
  // "NO_LINKX" shares the first seven letters with the mark but differs in the eighth byte, so a
  // match has to compare all 8 bytes.
  std::memcpy(Host(kFeuillet), "NO_LINKX", 8);
  const struct {
    const char* cas;
    uint32_t type;
    uint32_t lien;
    uint32_t dernier;
    bool marque;
  } cas[] = {
      {"the mark", 43, Adresse(kNoLink), 0xFFFFFFFF, true},
      {"another type", 27, Adresse(kNoLink), 0xFFFFFFFF, false},
      {"last word 0xFFFFFFFE", 43, Adresse(kNoLink), 0xFFFFFFFE, false},
      {"last word 0", 43, Adresse(kNoLink), 0, false},
      {"null link", 43, 0, 0xFFFFFFFF, false},
      {"unreadable link", 43, illisible, 0xFFFFFFFF, false},
      {"NO_LINKX", 43, Adresse(kFeuillet), 0xFFFFFFFF, false},
  };
  // "NO_LINK" with its terminating zero is exactly the 8 bytes copied.
  std::memcpy(Host(kNoLink), "NO_LINK", 8);
  for (const auto& c : cas) {
    // The entry is 16 bytes at kAssets + 16 * id; it is a mark only with type 43, a readable link
    // to "NO_LINK" and a last word of 0xFFFFFFFF.
    const uint32_t entree[4] = {7, c.type, c.lien, c.dernier};
    std::memcpy(Host(kAssets + 16 * kId), entree, sizeof entree);
    EXPECT_EQ(Ressource_NoLink(kId, 43), c.marque) << c.cas;
  }
  // The entry is cleared and the page freed, so later tests see no mark.
  Effacer(kId);
  FreeLow(page);
}

}  // namespace
}  // namespace vesk::test::arcade
