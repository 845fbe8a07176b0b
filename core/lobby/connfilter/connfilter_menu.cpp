// The CONNECTION item on the host's room creation page: four host values, five stubs
// and the page-text case pointer, written all or nothing; and the hook targets the
// stubs call.
#include <cstring>
#include <vector>

#include "common/code/code_bytes.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "core/lobby/connfilter/connfilter.h"
#include "core/lobby/connfilter/connfilter_interne.h"
#include "core/lobby/connfilter/connfilter_stubs.h"

// Places for the stubs inside this image's code, written once by the worker.
[[gnu::used]] static __attribute__((naked)) void cf_stubTexteItem() { __asm__(".fill 64, 1, 0xCC"); }
// Each stub place is 64 bytes of 0xCC filler inside this image's code; EcrireStub checks a stub's
// encoding against kPlaceStub before writing it over one of these places.
[[gnu::used]] static __attribute__((naked)) void cf_stubTextePage() { __asm__(".fill 64, 1, 0xCC"); }
[[gnu::used]] static __attribute__((naked)) void cf_stubPage() { __asm__(".fill 64, 1, 0xCC"); }
[[gnu::used]] static __attribute__((naked)) void cf_stubCharger() { __asm__(".fill 64, 1, 0xCC"); }
[[gnu::used]] static __attribute__((naked)) void cf_stubRanger() { __asm__(".fill 64, 1, 0xCC"); }
[[gnu::used]] static __attribute__((naked)) void cf_stubChasser() { __asm__(".fill 64, 1, 0xCC"); }

// Defined inside a linkage block: a lone extern "C" line would only declare them.
extern "C" {
// The stubs read these words at fixed addresses. PoserMenu fills the first four before any host
// site is redirected, and cf_pageCreer is set by cf_apresPage and read by cf_apresCharger and
// cf_ranger.
__declspec(dllexport) uint32_t cf_txtRegion = 0;
__declspec(dllexport) uint32_t cf_txtConn = 0;
__declspec(dllexport) uint32_t cf_pageFn = 0;
__declspec(dllexport) uint32_t cf_chargerFn = 0;
__declspec(dllexport) uint32_t cf_pageCreer = 0;
}

namespace connfilter {
namespace {

// Offsets from the host base: the texts and routines the stubs hand control back to, and the sites
// whose bytes PoserMenu replaces.
constexpr uint32_t kTexteRegion = 0x70C257;
constexpr uint32_t kTexteConn = 0x6FD5AB;
constexpr uint32_t kPageRoutine = 0x70C8B0;
constexpr uint32_t kPageCharger = 0x70C9D0;
constexpr uint32_t kSiteTexteItem = 0x70D6B2;
constexpr uint32_t kSiteRanger = 0x70D12D;
constexpr uint32_t kCaseTexte = 0x70C624;
constexpr uint32_t kSitesPage[] = {0x711AED, 0x711B10, 0x714581};
constexpr uint32_t kSiteCharger = 0x711AFB;

// Room page and its items.
constexpr uint32_t kPageGenre = 0x2CC;
// The page kind read at kPageGenre that marks the room creation page; cf_apresPage and cf_ranger
// only act on the item when it reads 3.
constexpr uint32_t kGenreCreation = 3;
constexpr uint32_t kPageNombre = 0x24;
constexpr uint32_t kPageItems = 0x2C;
constexpr uint32_t kPageValeur = 0x310C;
constexpr uint32_t kItemId = 0;
constexpr uint32_t kItemValeur = 0x34;
constexpr uint32_t kObjetRecord = 0xC;
constexpr uint32_t kRecordValeur = 4;
constexpr uint32_t kItemNombreChoix = 0x3C;
constexpr uint32_t kItemChoix = 0x44;
constexpr uint32_t kChoixValeur = 4;
// Upper bound on an item or choice count read from host memory; a zero or larger count is taken as
// a bad read, and the lookup finds nothing.
constexpr uint32_t kNombreMax = 64;
constexpr uint32_t kItemConnexion = 68;
// The value item 68 is added with and forced back to; a choice carrying it on the item is how
// cf_apresPage knows the item is already there.
constexpr uint32_t kValeurRegion = 3;
constexpr uint32_t kValeursConnexion = 4;  // 0..3
constexpr int32_t kSansValeur = -1;
constexpr uint32_t kTexteEntree = 77;

// The stock bytes expected at the two sites that get a call to a stub; their length is how far
// Appel pads the call with NOPs.
constexpr uint8_t kStockTexteItem[] = {0xC7, 0x45, 0xC0, 0x6C, 0x00, 0x14, 0x00};
constexpr uint8_t kStockRanger[] = {0x89, 0xBE, 0x0C, 0x31, 0x00, 0x00};

using AjoutEntree = void(VESK_THISCALL*)(uintptr_t page, uint32_t id, uint32_t valeur, int32_t a, uint32_t texte);
using ChoixEntree = void(VESK_THISCALL*)(uintptr_t page, uint32_t id, uint32_t valeur);

// One change of host bytes: what must stand there (one of two stock contents) and what
// goes in its place.
struct Changement {
  uint32_t offset;
  std::vector<uint8_t> stock;
  std::vector<uint8_t> autre;  // a second accepted content (empty: none)
  std::vector<uint8_t> nouveau;
  // What Reconnu read at the site, kept so a failed write sequence can put it back.
  std::vector<uint8_t> trouve;
};

// The four bytes of v in host byte order, as a host word is laid out at a site.
std::vector<uint8_t> U32(uint32_t v) {
  std::vector<uint8_t> octets(4);
  std::memcpy(octets.data(), &v, 4);
  return octets;
}

uintptr_t Place(void (*stub)()) { return reinterpret_cast<uintptr_t>(stub); }

// A rel32 call from the site to cible, padded with NOPs to longueur so the whole replaced
// instruction is covered; empty when the displacement can't be encoded, which makes Reconnu refuse
// the change.
std::vector<uint8_t> Appel(uint32_t site, uintptr_t cible, size_t longueur) {
  uint8_t e8[vesk::kRel32Size] = {};
  if (!vesk::EncodeRel32(vesk::kOpCall, Hote(site), cible, e8)) return {};
  std::vector<uint8_t> octets(e8, e8 + sizeof e8);
  octets.resize(longueur, vesk::kOpNop);
  return octets;
}

// The call the host itself holds at a site, used as the expected stock bytes, so a site whose call
// already points elsewhere is not recognised.
std::vector<uint8_t> AppelStock(uint32_t site, uint32_t cible) { return Appel(site, Hote(cible), vesk::kRel32Size); }

// Refuses an empty encoding or one longer than a stub place, so a failed encoder never leaves a
// partial stub.
bool EcrireStub(void (*stub)(), const std::vector<uint8_t>& octets) {
  return !octets.empty() && octets.size() <= kPlaceStub &&
         vesk::WriteCodeBytes(Place(stub), octets.data(), static_cast<uint32_t>(octets.size())) != 0;
}

// Stops at the first stub that fails. Stubs already written stay in place, but nothing in the host
// reaches them until PoserMenu writes the changes.
bool EcrireStubs() {
  const auto adresse = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  return EcrireStub(cf_stubTexteItem, ConnFilter_OctetsTexteItem(Place(cf_stubTexteItem), adresse(&cf_pageCreer))) &&
         EcrireStub(cf_stubTextePage, ConnFilter_OctetsTextePage(Place(cf_stubTextePage), adresse(&cf_pageCreer),
                                                                 adresse(&cf_txtConn), adresse(&cf_txtRegion))) &&
         EcrireStub(cf_stubPage, ConnFilter_OctetsPage(Place(cf_stubPage), adresse(&cf_pageFn),
                                                       reinterpret_cast<uintptr_t>(&cf_apresPage))) &&
         EcrireStub(cf_stubCharger, ConnFilter_OctetsCharger(Place(cf_stubCharger), adresse(&cf_chargerFn),
                                                             reinterpret_cast<uintptr_t>(&cf_apresCharger))) &&
         EcrireStub(cf_stubRanger,
                    ConnFilter_OctetsRanger(Place(cf_stubRanger), reinterpret_cast<uintptr_t>(&cf_ranger)));
}

// Builds the full edit list. For the first four entries the second accepted content equals the new
// one, so a site already holding the new value still passes. The text case entry gets no new bytes
// when the stub address has no host pointer form, which makes PoserMenu give up.
std::vector<Changement> Changements() {
  uint32_t textePage = 0;
  vesk::ToHostPointer(Place(cf_stubTextePage), &textePage);
  std::vector<Changement> c = {
      {0x70F6A0, U32(0x00AB0008), U32(0x00AB0016), U32(0x00AB0016), {}},
      {0x7104E5, {5}, {1}, {1}, {}},
      {0x70C1C9, {4}, {1}, {1}, {}},
      {0x70D0A8, {0}, {1}, {1}, {}},
      {kSiteTexteItem, {std::begin(kStockTexteItem), std::end(kStockTexteItem)}, {},
       Appel(kSiteTexteItem, Place(cf_stubTexteItem), sizeof kStockTexteItem), {}},
      {kSiteRanger, {std::begin(kStockRanger), std::end(kStockRanger)}, {},
       Appel(kSiteRanger, Place(cf_stubRanger), sizeof kStockRanger), {}},
      {kCaseTexte, U32(AdresseHote(kTexteRegion)), {}, textePage != 0 ? U32(textePage) : std::vector<uint8_t>{}, {}},
  };
  // Each page site must hold the host's own call to kPageRoutine; it becomes a call of the same
  // length to cf_stubPage.
  for (const uint32_t site : kSitesPage)
    c.push_back({site, AppelStock(site, kPageRoutine), {}, Appel(site, Place(cf_stubPage), vesk::kRel32Size), {}});
  c.push_back({kSiteCharger, AppelStock(kSiteCharger, kPageCharger), {},
               Appel(kSiteCharger, Place(cf_stubCharger), vesk::kRel32Size), {}});
  return c;
}

// Reads as many bytes as the stock content into trouve and accepts either stock or the second
// content; an entry with nothing to write is refused outright.
bool Reconnu(Changement& c) {
  if (c.nouveau.empty() || c.stock.empty()) return false;
  c.trouve.assign(c.stock.size(), 0);
  if (!Lire(Hote(c.offset), c.trouve.data(), c.trouve.size())) return false;
  return c.trouve == c.stock || (!c.autre.empty() && c.trouve == c.autre);
}

bool Ecrire(uint32_t offset, const std::vector<uint8_t>& octets) {
  return vesk::WriteCodeBytes(Hote(offset), octets.data(), static_cast<uint32_t>(octets.size())) != 0;
}

// Item 68's address on a page, 0 when the page holds none.
uintptr_t ItemConnexion(uintptr_t page) {
  const std::optional<uint32_t> nombre = LireU32(page + kPageNombre);
  if (!nombre || *nombre == 0 || *nombre > kNombreMax) return 0;
  for (uint32_t i = 0; i < *nombre; ++i) {
    const std::optional<uint32_t> item = LireU32(page + kPageItems + 4 * i);
    if (!item || *item == 0) continue;
    // Item slots hold host words, widened with HostPointer before the id is read; empty slots are
    // skipped.
    const std::optional<uint32_t> id = LireU32(vesk::HostPointer(*item) + kItemId);
    if (id && *id == kItemConnexion) return vesk::HostPointer(*item);
  }
  return 0;
}

// Follows item, pointer, object, record, value; any failed read along the chain gives nullopt.
std::optional<uint32_t> ValeurItem(uintptr_t item) {
  const std::optional<uint32_t> p = LireU32(item + kItemValeur);
  const std::optional<uint32_t> objet = p ? LireU32(vesk::HostPointer(*p)) : std::nullopt;
  const std::optional<uint32_t> record = objet ? LireU32(vesk::HostPointer(*objet) + kObjetRecord) : std::nullopt;
  return record ? LireU32(vesk::HostPointer(*record) + kRecordValeur) : std::nullopt;
}

bool ChoixPresent(uintptr_t item, uint32_t valeur) {
  const std::optional<uint32_t> nombre = LireU32(item + kItemNombreChoix);
  if (!nombre || *nombre == 0 || *nombre > kNombreMax) return false;
  for (uint32_t i = 0; i < *nombre; ++i) {
    const std::optional<uint32_t> choix = LireU32(item + kItemChoix + 4 * i);
    const std::optional<uint32_t> v = choix ? LireU32(vesk::HostPointer(*choix) + kChoixValeur) : std::nullopt;
    if (v && *v == valeur) return true;
  }
  return false;
}

// A page counts only when its first word equals the host's room page vtable; a null page is
// rejected without a read.
bool PageDeSalon(uintptr_t page) {
  const std::optional<uint32_t> table = page != 0 ? LireU32(page) : std::nullopt;
  return table && *table == AdresseHote(GameRoomPageVtbl);
}

}  // namespace

// Every site is checked before any is written, then the host routines the hooks call and the
// receive call the gate needs, then the stubs; only then do the host sites change.
long PoserMenu() {
  cf_txtRegion = AdresseHote(kTexteRegion);
  cf_txtConn = AdresseHote(kTexteConn);
  cf_pageFn = AdresseHote(kPageRoutine);
  cf_chargerFn = AdresseHote(kPageCharger);
  std::vector<Changement> changements = Changements();
  for (Changement& c : changements) {
    if (!Reconnu(c)) return 0;
  }
  // The routines the page hooks call, and the receive call the gate will take: the item
  // is offered only where its minimum can be enforced.
  if (!OctetsHote(GameMenuAddEntry, kMenuAddBytes, sizeof kMenuAddBytes) ||
      !OctetsHote(GameMenuSetEntry, kMenuSetBytes, sizeof kMenuSetBytes) ||
      vesk::ReadCallTarget(Hote(GameReceiveCall)) != Hote(GameReceive) || !EcrireStubs())
    return 0;
  // Writes in list order. If entry 5 fails, the loop walks back over 4, 3, 2, 1 and 0, restoring
  // what Reconnu found at each.
  for (size_t i = 0; i < changements.size(); ++i) {
    if (Ecrire(changements[i].offset, changements[i].nouveau)) continue;
    // All or nothing: what was written gets the bytes it found back, newest first.
    while (i-- > 0) Ecrire(changements[i].offset, changements[i].trouve);
    return 0;
  }
  return 1;
}

}  // namespace connfilter

using namespace connfilter;

// Runs after the host's page routine. A non-zero drapeau clears the creation flag; on a creation
// page, item 68 is added with value 3 unless a value 3 choice is already there, so a repeated call
// adds nothing.
VESK_EXPORT void cf_apresPage(uintptr_t page, uint32_t drapeau) {
  if (!PageDeSalon(page)) return;
  g_cf.page = page;
  if (drapeau != 0) {
    cf_pageCreer = 0;
    return;
  }
  const std::optional<uint32_t> genre = LireU32(page + kPageGenre);
  cf_pageCreer = genre && *genre == kGenreCreation ? 1 : 0;
  if (cf_pageCreer == 0) return;
  const uintptr_t item = ItemConnexion(page);
  if (item != 0 && ChoixPresent(item, kValeurRegion)) return;
  vesk::HostFunction<AjoutEntree>(Hote(GameMenuAddEntry) + kDecalageAppel)(page, kItemConnexion, kValeurRegion,
                                                                          kSansValeur, kTexteEntree);
}

// Runs after the page load routine. It skips the creation page cf_apresPage just recorded, and on
// other room pages it sets item 68 back to 3 whenever it reads another value.
VESK_EXPORT void cf_apresCharger(uintptr_t page) {
  if (!PageDeSalon(page) || (cf_pageCreer != 0 && page == g_cf.page)) return;
  const uintptr_t item = ItemConnexion(page);
  const std::optional<uint32_t> valeur = item != 0 ? ValeurItem(item) : std::nullopt;
  // The setter's first bytes again: another module may have changed them since.
  if (!valeur || *valeur == kValeurRegion || !OctetsHote(GameMenuSetEntry, kMenuSetBytes, sizeof kMenuSetBytes))
    return;
  vesk::HostFunction<ChoixEntree>(Hote(GameMenuSetEntry) + kDecalageAppel)(page, kItemConnexion, kValeurRegion);
}

// The page's value word gets the CONNECTION item's value only on the creation page and only for
// 0..3; any other case stores 0. The log line is written only when the stored value changes.
VESK_EXPORT void cf_ranger(uintptr_t page) {
  uint32_t valeur = 0;
  const std::optional<uint32_t> genre = LireU32(page + kPageGenre);
  if (cf_pageCreer != 0 && genre && *genre == kGenreCreation) {
    const uintptr_t item = ItemConnexion(page);
    const std::optional<uint32_t> lue = item != 0 ? ValeurItem(item) : std::nullopt;
    if (lue && *lue < kValeursConnexion) valeur = *lue;
  }
  if (valeur != g_cf.derniereValeur) Noter("validation connexion", static_cast<long>(valeur));
  g_cf.derniereValeur = valeur;
  vesk::GuardedStoreU32(page + kPageValeur, valeur);
}

namespace connfilter {

// The kick stub calls cf_ejecter and continues through g_cf.suiteChasser; its place is returned so
// the caller can point the host at it, or 0 when the write failed.
uintptr_t EcrireStubChasser() {
  const uintptr_t place = Place(cf_stubChasser);
  const bool ecrit = EcrireStub(cf_stubChasser, ConnFilter_OctetsChasser(place, reinterpret_cast<uintptr_t>(&cf_ejecter),
                                                                         reinterpret_cast<uintptr_t>(&g_cf.suiteChasser)));
  return ecrit ? place : 0;
}

}  // namespace connfilter
