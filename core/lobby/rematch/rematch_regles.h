// The Rematch module's decisions, as plain functions of the host's words and of a clock
// the caller gives: the settings, the two conditions that let a host call be skipped,
// the end-of-match decision, the state object's steps and the three waits.
#pragma once

#include <cstdint>

inline constexpr uint32_t kEtatEnSalon = 3;       // GameState in an online lobby
inline constexpr uint32_t kDelaiRematchMax = 10000;  // ms
inline constexpr uint32_t kAttenteReponsesMs = 30000;
inline constexpr uint32_t kAttenteSalonPretMs = 10000;
inline constexpr uint32_t kEntreeMenuRematch = 53;   // the menu's rematch entry
inline constexpr uint32_t kLibelleQuitter = 81;
inline constexpr uint32_t kLibelleRematch = 0x800003;

// [Rematch] DelaiRematch as read: above 10000 gives 0 (a negative value reads as large).
uint32_t Rematch_DelaiLu(uint32_t lu);

// The answer bytes: first player answered (A1) and left (Y1), second player the same.
struct Reponses {
  uint8_t a1;
  uint8_t y1;
  uint8_t a2;
  uint8_t y2;
};

// Condition A: in a lobby, v 2, the sub-state word 0, 1 or 5, and every other member
// runs VeskTools.
bool Rematch_ConditionA(uint32_t etatJeu, uint8_t v, uint32_t sousEtat, bool tousVeskTools);

// Condition B: in a lobby, the menu open, the word that must be 0 for a rematch 0, v at
// least 2, both players answered and neither left.
bool Rematch_ConditionB(uint32_t etatJeu, bool menu, uint32_t verrou, uint8_t v, const Reponses& r);

// A wait that starts on first use: younger than its limit while it runs.
struct Attente {
  bool commencee = false;
  uint32_t debut = 0;
};
// Starts the wait when it is not running; true while it is younger than limite ms.
bool Attente_EnCours(Attente& attente, uint32_t maintenant, uint32_t limite);

// The end-of-match decision, once the menu is open and the record is not yet marked.
struct Decision {
  bool attendre;   // no answer yet and the wait is younger than 30 s: return 1
  bool depassee;   // the wait ran out: decided as if nobody answered
  bool rematch;
};
Decision Rematch_Decider(uint8_t v, const Reponses& r, uint32_t verrou, Attente& attente, uint32_t maintenant);

// What Rematch_Etat does with the state object on the lobby host.
struct EntreeEtat {
  uint32_t etatJeu;
  bool hote;
  uint32_t etat;       // the object's u32 state
  bool tirage;         // [Rematch] Tirage
  uint32_t delai;      // [Rematch] DelaiRematch
  bool salonPret;      // the member list's ready byte
};
struct ActionEtat {
  bool retourner;      // return 1 without the host routine
  bool etatTrois;      // write 3 into the state first
  bool jamaisPrete;    // the lobby never became ready: log it, then the host routine
};
struct AttentesEtat {
  Attente delai;
  Attente pret;
};
ActionEtat Rematch_DeciderEtat(const EntreeEtat& e, AttentesEtat& attentes, uint32_t maintenant);

// Whether a menu label becomes the rematch label.
bool Rematch_Relabel(bool libelleQuit, bool menu, uint32_t libelle, uint32_t entreeMenu);

// The spectator zone fix: the role back to 0 after a spectator role (5), with the zone
// word still set.
bool Rematch_ZoneARemettre(uint32_t role, uint32_t dernierRole, uint32_t zone);
