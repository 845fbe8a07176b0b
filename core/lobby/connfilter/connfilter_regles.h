// The ConnFilter module's decisions and its gate, as plain data and functions of the
// values the glue reads (packets, the lobby, the owner, the member's state, a clock in
// ms): the CONNECTION choice and the lobby key, round trips to bars, the pending
// joiners with their held join packet, the released packets, the blocked list.
// Nothing here reaches Windows, Steam or the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr uint32_t kJoueursMax = 8;
inline constexpr uint32_t kPaquetsMax = 8;
inline constexpr uint32_t kBloquesMax = 16;
inline constexpr uint32_t kTaillePaquetMax = 1500;
inline constexpr uint32_t kEchantillonsMax = 8;
// Stamps of pings sent and not yet answered that a record keeps: a ping leaves every
// 250 ms and a record lives at most a little over 5 s.
inline constexpr uint32_t kTamponsMax = 24;

// The host's message types.
inline constexpr uint32_t kTypeAvis = 3;
inline constexpr uint32_t kTypePing = 4;
inline constexpr uint32_t kTypeReponse = 5;
inline constexpr uint32_t kTypeLibre = 1;  // passes the gate like 3, 4 and 5

inline constexpr uint32_t kAttentePingMs = 250;
inline constexpr uint32_t kAttenteDeuxEchantillonsMs = 3000;
inline constexpr uint32_t kAttenteMaxMs = 5000;
inline constexpr uint32_t kDelaiExpulseMs = 2000;
inline constexpr uint32_t kRttMin = 1;
inline constexpr uint32_t kRttMax = 9999;

// The CONNECTION value of the room page (0..3) to the minimum published in the lobby.
uint32_t ConnFilter_MinimumPublie(uint32_t valeur);
// The lobby key's text for a minimum (one ASCII digit).
char ConnFilter_ChiffreCle(uint32_t minimum);
// The lobby key read back, as strtol reads base 10 (leading blanks, a sign, digits; no
// digits gives 0, too large saturates): nothing for an empty or negative text.
std::optional<int64_t> ConnFilter_LireCle(std::string_view texte);
// The host's connection filter word for a minimum number of bars: above 4 gives 1, 4
// gives 2, 3 gives 3, 0..2 give 0.
uint32_t ConnFilter_MotFiltre(int64_t minimum);
// The smallest round trip (ms) to bars: below 67 ms 5, then by m x 2997 against
// 300000, 400000 and 500000: 4, 3, 2, else 1.
uint32_t ConnFilter_Barres(uint32_t rtt);

struct ConnFilter_Joueur {
  uint64_t id;  // 0: free
  uint32_t creation;
  uint32_t dernierPing;
  uint32_t sequence;
  uint32_t pings;
  uint32_t echantillons;
  uint32_t rtt[kEchantillonsMax];
  uint32_t bloque;
  uint32_t tenu;
  uint32_t type;
  uint32_t extra;
  uint32_t taille;
  uint8_t donnees[kTaillePaquetMax];
  // Stamps of the pings sent to this joiner and not yet answered (0: none).
  uint32_t tampons[kTamponsMax];
};

struct ConnFilter_Paquet {
  uint32_t utilise;
  uint32_t type;
  uint32_t extra;
  uint32_t taille;
  uint64_t expediteur;
  uint8_t donnees[kTaillePaquetMax];
};

struct ConnFilter_Blocage {
  uint64_t ids[kBloquesMax];
  uint32_t nombre;  // changed with atomic increments
  uint64_t salon;
};

struct ConnFilter_Etat {
  ConnFilter_Joueur joueurs[kJoueursMax];
  ConnFilter_Paquet paquets[kPaquetsMax];
  ConnFilter_Blocage blocage;
  uint64_t expulse;        // last kicked member (0: none)
  uint32_t finExpulse;     // its deadline (ms)
  uint32_t sequence;       // last sequence number given
  uint32_t minimumPublie;  // 0..5
};

// A packet the host's receive gave.
struct ConnFilter_Recu {
  uint64_t expediteur;
  uint32_t type;
  uint32_t extra;
  uint32_t taille;
  const uint8_t* donnees;
};

// What the gate sees of the lobby when the packet comes in.
struct ConnFilter_Contexte {
  uint64_t salon;       // 0: none
  bool proprietaire;    // the local player owns it
  int etatMembre;       // the sender in the member table: 1 established, 0 pending, -1 absent
  uint32_t maintenant;  // ms
};

enum class ConnFilter_Sort {
  Passe,         // delivered to the host
  Echantillon,   // a ping reply counted, delivered
  NouveauTenu,   // a new record, this packet held (a blocked sender's, too large to hold, dropped)
  NouveauLivre,  // a new record; this packet, too large to hold whole, delivered
  Livre,         // a record holding nothing yet; this packet, too large to hold whole, delivered
  Retenu,        // swallowed for a record that holds a packet (or held in it, or from a blocked sender)
};

struct ConnFilter_Verdict {
  ConnFilter_Sort sort;
  uint32_t sequence;  // the record's, for a new one or a packet delivered whole
  bool bloque;        // the sender is blocked (new record)
};

// The host sees the packet (the gate let it through, or could not hold it whole).
bool ConnFilter_Livre(ConnFilter_Sort sort);

bool ConnFilter_EstBloque(const ConnFilter_Blocage& blocage, uint64_t id);
// Adds id when absent and room is left; the new count, or 0 when nothing was added.
uint32_t ConnFilter_Ajouter(ConnFilter_Blocage& blocage, uint64_t id);
// Binds the list to a lobby; a list of another lobby is emptied first. True when
// entries were dropped.
bool ConnFilter_Lier(ConnFilter_Blocage& blocage, uint64_t salon);

// The first released packet that fits a buffer of `capacite` bytes (index), or nothing.
std::optional<uint32_t> ConnFilter_PaquetPret(const ConnFilter_Etat& etat, uint32_t capacite);
// The record of a sender (index), or nothing.
std::optional<uint32_t> ConnFilter_Trouver(const ConnFilter_Etat& etat, uint64_t id);

// The gate needs the lobby, its owner and the sender's state for this packet: a type
// the host's own exchanges do not use, from a sender that is blocked or while a minimum
// is published (and no ping reply of a record).
bool ConnFilter_SalonUtile(const ConnFilter_Etat& etat, const ConnFilter_Recu& paquet);

// The gate for a packet the host's receive gave: counts ping replies, passes the host's
// free types, holds a pending joiner's first packet and swallows the rest of its packets
// once one is held. A packet the record cannot hold whole (above 1500 bytes) from an
// unblocked joiner is never swallowed: it is delivered, and the joiner is still
// measured. A blocked sender's packets never reach the host, whatever their size.
ConnFilter_Verdict ConnFilter_Trier(ConnFilter_Etat& etat, const ConnFilter_Recu& paquet,
                                    const ConnFilter_Contexte& contexte);

// A ping sent to a record: the stamp kept for its reply.
void ConnFilter_NoterPing(ConnFilter_Joueur& joueur, uint32_t tampon, uint32_t maintenant);

enum class ConnFilter_Suite { Attendre, Pinger, Accepter, Refuser };
// What the tick does with a used record at `maintenant` for a published minimum.
ConnFilter_Suite ConnFilter_Decider(const ConnFilter_Joueur& joueur, uint32_t minimum, uint32_t maintenant);

// Accept: the held packet goes to a free release slot; false (record kept) when the
// record holds a packet and no slot is free. The record is cleared on success.
bool ConnFilter_Liberer(ConnFilter_Etat& etat, uint32_t index);
