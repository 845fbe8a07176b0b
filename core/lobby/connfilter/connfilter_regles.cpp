/*
 * Pure rules of the gate, working only on the state handed in. A CONNECTION value becomes a
 * published minimum, a key digit and the host's filter word, and a ping round trip becomes a bar
 * count. A fixed blocked-id list is bound to one lobby. ConnFilter_Trier sorts each received
 * packet and holds a pending newcomer's first one in a per-sender record. ConnFilter_NoterPing and
 * the reply counting gather round trips, and ConnFilter_Decider says what to do next.
 * ConnFilter_Liberer moves a held packet into a delivery slot that ConnFilter_PaquetPret later
 * finds.
 */
#include "core/lobby/connfilter/connfilter_regles.h"

#include <cstring>

namespace {

constexpr uint32_t kBarresPleines = 5;
constexpr uint32_t kRttPlein = 67;  // below it, full bars
constexpr uint32_t kFacteurRtt = 2997;
// Compared with rtt * 2997: rtt 100 gives 299700, four bars; 101 gives 302697, three; 134 gives
// 401598, two; 167 gives 500499, one.
constexpr uint32_t kSeuilQuatre = 300000;
constexpr uint32_t kSeuilTrois = 400000;
constexpr uint32_t kSeuilDeux = 500000;
constexpr uint32_t kValeurMax = 3;  // CONNECTION values 1..3 publish 6 - value
constexpr uint32_t kMinimumBase = 6;
constexpr int64_t kCleMax = INT64_MAX;
constexpr uint32_t kEchantillonsDecisifs = 3;  // more than this decides at once
// Two or three samples decide only once the record is kAttenteDeuxEchantillonsMs old.
constexpr uint32_t kEchantillonsPeu = 2;

// Little-endian whatever the build's byte order.
uint32_t Le32(const uint8_t* octets) {
  return static_cast<uint32_t>(octets[0]) | static_cast<uint32_t>(octets[1]) << 8 |
         static_cast<uint32_t>(octets[2]) << 16 | static_cast<uint32_t>(octets[3]) << 24;
}

// Packet types the gate always lets through, held for no one.
bool TypeLibre(uint32_t type) {
  return type == kTypeLibre || type == kTypeAvis || type == kTypePing || type == kTypeReponse;
}

bool Blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Clamped because ConnFilter_Ajouter briefly raises the count past kBloquesMax before taking the
// increment back.
uint32_t NombreBloques(const ConnFilter_Blocage& blocage) {
  const uint32_t n = __atomic_load_n(&blocage.nombre, __ATOMIC_ACQUIRE);
  return n < kBloquesMax ? n : kBloquesMax;
}

// A ping reply counts only against a stamp this record sent and that is not answered
// yet: a reply never asked for, or a forged one, sets nothing.
void CompterReponse(ConnFilter_Joueur& joueur, const ConnFilter_Recu& paquet, uint32_t maintenant) {
  // The first four bytes, little-endian, are the echoed stamp. A zero stamp marks an empty slot
  // and never matches.
  if (paquet.taille < sizeof(uint32_t) || paquet.donnees == nullptr) return;
  const uint32_t tampon = Le32(paquet.donnees);
  if (tampon == 0) return;
  for (uint32_t& envoye : joueur.tampons) {
    if (envoye != tampon) continue;
    envoye = 0;
    // Unsigned difference, so a clock wrap between ping and reply still gives the elapsed ms. An
    // out-of-range round trip still uses up the stamp.
    const uint32_t rtt = maintenant - tampon;
    if (rtt >= kRttMin && rtt <= kRttMax && joueur.echantillons < kEchantillonsMax)
      joueur.rtt[joueur.echantillons++] = rtt;
    return;
  }
}

// With no samples this returns rtt[0], which is 0 in a record zeroed at creation; Juger accepts on
// 0.
uint32_t PlusPetit(const ConnFilter_Joueur& joueur) {
  uint32_t m = joueur.rtt[0];
  for (uint32_t i = 1; i < joueur.echantillons; ++i)
    if (joueur.rtt[i] < m) m = joueur.rtt[i];
  return m;
}

ConnFilter_Suite Juger(const ConnFilter_Joueur& joueur, uint32_t minimum) {
  const uint32_t m = PlusPetit(joueur);
  return m == 0 || ConnFilter_Barres(m) >= minimum ? ConnFilter_Suite::Accepter : ConnFilter_Suite::Refuser;
}

}  // namespace

// Value 2 publishes 4; value 0 or anything over 3 publishes 0, meaning no minimum.
uint32_t ConnFilter_MinimumPublie(uint32_t valeur) {
  return valeur >= 1 && valeur <= kValeurMax ? kMinimumBase - valeur : 0;
}

char ConnFilter_ChiffreCle(uint32_t minimum) { return static_cast<char>('0' + (minimum % 10)); }

// Lenient parse: leading blanks, an optional sign, then digits up to the first non-digit,
// saturating at INT64_MAX. Empty text or a non-zero negative gives nullopt; "abc" gives 0, "-0"
// gives 0 and " 4x" gives 4.
std::optional<int64_t> ConnFilter_LireCle(std::string_view texte) {
  size_t i = 0;
  while (i < texte.size() && Blanc(texte[i])) ++i;
  bool negatif = false;
  if (i < texte.size() && (texte[i] == '+' || texte[i] == '-')) negatif = texte[i++] == '-';
  int64_t n = 0;
  bool chiffres = false;
  for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i) {
    chiffres = true;
    const int64_t chiffre = texte[i] - '0';
    n = n > (kCleMax - chiffre) / 10 ? kCleMax : n * 10 + chiffre;
  }
  if (texte.empty() || (negatif && chiffres && n != 0)) return std::nullopt;
  return n;
}

// A minimum of 5 or more gives 1, 4 gives 2, 3 gives 3, and 2 or less gives 0.
uint32_t ConnFilter_MotFiltre(int64_t minimum) {
  if (minimum > 4) return 1;
  if (minimum == 4) return 2;
  if (minimum == 3) return 3;
  return 0;
}

uint32_t ConnFilter_Barres(uint32_t rtt) {
  if (rtt < kRttPlein) return kBarresPleines;
  const uint64_t x = static_cast<uint64_t>(rtt) * kFacteurRtt;
  if (x <= kSeuilQuatre) return 4;
  if (x <= kSeuilTrois) return 3;
  if (x <= kSeuilDeux) return 2;
  return 1;
}

bool ConnFilter_EstBloque(const ConnFilter_Blocage& blocage, uint64_t id) {
  if (id == 0) return false;
  const uint32_t n = NombreBloques(blocage);
  for (uint32_t i = 0; i < n; ++i)
    if (blocage.ids[i] == id) return true;
  return false;
}

// Reserves a slot by atomic increment, then writes the id. Returns place + 1, or 0 for id 0, a
// duplicate or a full list.
uint32_t ConnFilter_Ajouter(ConnFilter_Blocage& blocage, uint64_t id) {
  if (id == 0 || ConnFilter_EstBloque(blocage, id)) return 0;
  const uint32_t place = __atomic_fetch_add(&blocage.nombre, 1, __ATOMIC_ACQ_REL);
  if (place >= kBloquesMax) {
    __atomic_fetch_sub(&blocage.nombre, 1, __ATOMIC_ACQ_REL);
    return 0;
  }
  blocage.ids[place] = id;
  return place + 1;
}

// Binding another lobby wipes the list and reports whether ids were dropped; the same lobby
// changes nothing.
bool ConnFilter_Lier(ConnFilter_Blocage& blocage, uint64_t salon) {
  if (blocage.salon == salon) return false;
  const bool tenait = NombreBloques(blocage) != 0;
  std::memset(blocage.ids, 0, sizeof blocage.ids);
  __atomic_store_n(&blocage.nombre, 0, __ATOMIC_RELEASE);
  blocage.salon = salon;
  return tenait;
}

// The first used slot that fits the caller's buffer; larger held packets wait for a bigger read.
std::optional<uint32_t> ConnFilter_PaquetPret(const ConnFilter_Etat& etat, uint32_t capacite) {
  for (uint32_t i = 0; i < kPaquetsMax; ++i) {
    const ConnFilter_Paquet& p = etat.paquets[i];
    if (p.utilise != 0 && p.taille <= capacite) return i;
  }
  return std::nullopt;
}

std::optional<uint32_t> ConnFilter_Trouver(const ConnFilter_Etat& etat, uint64_t id) {
  if (id == 0) return std::nullopt;
  for (uint32_t i = 0; i < kJoueursMax; ++i)
    if (etat.joueurs[i].id == id) return i;
  return std::nullopt;
}

bool ConnFilter_SalonUtile(const ConnFilter_Etat& etat, const ConnFilter_Recu& paquet) {
  if (TypeLibre(paquet.type) || paquet.expediteur == 0) return false;
  return etat.minimumPublie != 0 || ConnFilter_EstBloque(etat.blocage, paquet.expediteur);
}

// A ping reply from a known record is counted before anything else. A packet is held only from a
// sender the host lists as pending in a lobby we own, while a minimum is published or the sender
// is blocked. A full record table lets the packet pass.
ConnFilter_Verdict ConnFilter_Trier(ConnFilter_Etat& etat, const ConnFilter_Recu& paquet,
                                    const ConnFilter_Contexte& contexte) {
  const std::optional<uint32_t> trouve = ConnFilter_Trouver(etat, paquet.expediteur);
  if (paquet.type == kTypeReponse && trouve) {
    ConnFilter_Joueur& joueur = etat.joueurs[*trouve];
    const uint32_t avant = joueur.echantillons;
    CompterReponse(joueur, paquet, contexte.maintenant);
    return {joueur.echantillons != avant ? ConnFilter_Sort::Echantillon : ConnFilter_Sort::Passe, 0, false};
  }
  if (TypeLibre(paquet.type) || paquet.expediteur == 0) return {ConnFilter_Sort::Passe, 0, false};
  const bool bloque = ConnFilter_EstBloque(etat.blocage, paquet.expediteur);
  if (!(bloque || etat.minimumPublie != 0) || contexte.salon == 0 || !contexte.proprietaire ||
      contexte.etatMembre != 0)
    return {ConnFilter_Sort::Passe, 0, false};
  ConnFilter_Verdict verdict{ConnFilter_Sort::Retenu, 0, bloque};
  uint32_t index = 0;
  if (trouve) {
    index = *trouve;
  } else {
    uint32_t libre = kJoueursMax;
    for (uint32_t i = 0; i < kJoueursMax && libre == kJoueursMax; ++i)
      if (etat.joueurs[i].id == 0) libre = i;
    if (libre == kJoueursMax) return {ConnFilter_Sort::Passe, 0, false};
    index = libre;
    ConnFilter_Joueur& nouveau = etat.joueurs[index];
    std::memset(&nouveau, 0, sizeof nouveau);
    nouveau.id = paquet.expediteur;
    nouveau.creation = contexte.maintenant;
    nouveau.sequence = ++etat.sequence;
    nouveau.bloque = bloque ? 1 : 0;
    verdict = {ConnFilter_Sort::NouveauTenu, nouveau.sequence, bloque};
  }
  ConnFilter_Joueur& joueur = etat.joueurs[index];
  // A record that already holds a packet keeps it; later packets from that sender get the held
  // verdict and are not stored.
  if (joueur.tenu != 0) return verdict;
  if (paquet.taille > kTaillePaquetMax || (paquet.donnees == nullptr && paquet.taille != 0)) {
    // A blocked sender's packet never reaches the host, whatever its size: it goes with
    // the rest of its traffic when its record is refused.
    if (bloque || joueur.bloque != 0) return verdict;
    // An unblocked joiner's, swallowed without being held, would be lost to the host for good.
    verdict.sort = verdict.sort == ConnFilter_Sort::NouveauTenu ? ConnFilter_Sort::NouveauLivre : ConnFilter_Sort::Livre;
    verdict.sequence = joueur.sequence;
    return verdict;
  }
  if (paquet.taille != 0) std::memcpy(joueur.donnees, paquet.donnees, paquet.taille);
  joueur.tenu = 1;
  joueur.taille = paquet.taille;
  joueur.extra = paquet.extra;
  joueur.type = paquet.type;
  return verdict;
}

// The sorts whose packet goes on to the host's receive.
bool ConnFilter_Livre(ConnFilter_Sort sort) {
  return sort == ConnFilter_Sort::Passe || sort == ConnFilter_Sort::Echantillon ||
         sort == ConnFilter_Sort::NouveauLivre || sort == ConnFilter_Sort::Livre;
}

// With every stamp slot in use, the stamp sent longest ago (unsigned age) is replaced.
void ConnFilter_NoterPing(ConnFilter_Joueur& joueur, uint32_t tampon, uint32_t maintenant) {
  joueur.dernierPing = maintenant;
  ++joueur.pings;
  // The oldest stamp gives way: its reply would be far too late to count anyway.
  uint32_t place = 0;
  for (uint32_t i = 0; i < kTamponsMax; ++i) {
    if (joueur.tampons[i] == 0) {
      place = i;
      break;
    }
    if (maintenant - joueur.tampons[i] > maintenant - joueur.tampons[place]) place = i;
  }
  joueur.tampons[place] = tampon;
}

// A blocked record is refused at once. Four or more samples are judged now, two or three after the
// two-sample wait, and one after the longest wait. With no samples after the longest wait, the
// newcomer is accepted; otherwise a ping is asked for when none was sent or the last is
// kAttentePingMs old.
ConnFilter_Suite ConnFilter_Decider(const ConnFilter_Joueur& joueur, uint32_t minimum, uint32_t maintenant) {
  if (joueur.bloque != 0) return ConnFilter_Suite::Refuser;
  const uint32_t age = maintenant - joueur.creation;
  const uint32_t n = joueur.echantillons;
  if (n > kEchantillonsDecisifs || (n >= kEchantillonsPeu && age >= kAttenteDeuxEchantillonsMs) ||
      (n == 1 && age >= kAttenteMaxMs))
    return Juger(joueur, minimum);
  if (n == 0 && age >= kAttenteMaxMs) return ConnFilter_Suite::Accepter;
  if (joueur.pings == 0 || maintenant - joueur.dernierPing >= kAttentePingMs) return ConnFilter_Suite::Pinger;
  return ConnFilter_Suite::Attendre;
}

// Copies a held packet into the first free delivery slot, then clears the record. With no free
// slot it returns false and leaves the record as it was, so the caller can try again.
bool ConnFilter_Liberer(ConnFilter_Etat& etat, uint32_t index) {
  ConnFilter_Joueur& joueur = etat.joueurs[index];
  if (joueur.tenu != 0) {
    ConnFilter_Paquet* libre = nullptr;
    for (ConnFilter_Paquet& p : etat.paquets)
      if (p.utilise == 0) {
        libre = &p;
        break;
      }
    if (libre == nullptr) return false;
    libre->type = joueur.type;
    libre->extra = joueur.extra;
    libre->taille = joueur.taille;
    libre->expediteur = joueur.id;
    std::memcpy(libre->donnees, joueur.donnees, joueur.taille);
    libre->utilise = 1;
  }
  std::memset(&joueur, 0, sizeof joueur);
  return true;
}
