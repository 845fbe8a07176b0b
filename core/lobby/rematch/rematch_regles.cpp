/*
 * Holds the rematch module's decisions as pure functions of values the caller reads from the host,
 * so they can run without it. The only state is the caller's Attente timers, which a rule starts
 * on first need and clears once it decides; times are in milliseconds from the caller's clock.
 */
#include "core/lobby/rematch/rematch_regles.h"

namespace {

constexpr uint8_t kVDeuxJoueurs = 2;
constexpr uint32_t kSousEtatsPermis[] = {0, 1, 5};
constexpr uint32_t kEtatDelai = 1;
constexpr uint32_t kEtatTirage = 2;
constexpr uint32_t kEtatSalon = 3;
constexpr uint32_t kRoleSpectateur = 5;

struct Lecture {
  bool pret;
  bool arret;
};

// v 0 or 1: no second player to play again with.
Lecture Lire(uint8_t v, const Reponses& r) {
  if (v < kVDeuxJoueurs) return {false, true};
  const bool pret = r.a1 != 0 && r.a2 != 0;
  const bool arret = (r.a1 != 0 && r.y1 != 0) || (r.a2 != 0 && r.y2 != 0);
  return {pret, arret};
}

}  // namespace

uint32_t Rematch_DelaiLu(uint32_t lu) { return lu > kDelaiRematchMax ? 0 : lu; }

bool Rematch_ConditionA(uint32_t etatJeu, uint8_t v, uint32_t sousEtat, bool tousVeskTools) {
  if (etatJeu != kEtatEnSalon || v != kVDeuxJoueurs) return false;
  bool permis = false;
  for (const uint32_t s : kSousEtatsPermis) permis = permis || s == sousEtat;
  return permis && tousVeskTools;
}

bool Rematch_ConditionB(uint32_t etatJeu, bool menu, uint32_t verrou, uint8_t v, const Reponses& r) {
  return etatJeu == kEtatEnSalon && menu && verrou == 0 && v >= kVDeuxJoueurs && r.a1 != 0 && r.y1 == 0 &&
         r.a2 != 0 && r.y2 == 0;
}

bool Attente_EnCours(Attente& attente, uint32_t maintenant, uint32_t limite) {
  // Unsigned subtraction keeps the elapsed time right across a clock wrap; a limit of 0 ends the
  // wait on its first call.
  if (!attente.commencee) attente = {true, maintenant};
  return maintenant - attente.debut < limite;
}

Decision Rematch_Decider(uint8_t v, const Reponses& r, uint32_t verrou, Attente& attente, uint32_t maintenant) {
  Lecture lu = Lire(v, r);
  bool depassee = false;
  if (!lu.pret && !lu.arret) {
    // A timeout counts as neither ready nor stopped, so there is no rematch; the timer is cleared
    // with every decision.
    if (Attente_EnCours(attente, maintenant, kAttenteReponsesMs)) return {true, false, false};
    depassee = true;
    lu = {false, false};
  }
  attente = {};
  return {false, depassee, lu.pret && !lu.arret && verrou == 0};
}

ActionEtat Rematch_DeciderEtat(const EntreeEtat& e, AttentesEtat& attentes, uint32_t maintenant) {
  ActionEtat action{false, false, false};
  // Leaving the lobby or losing host clears both timers. The delay timer also clears in any other
  // state, and the ready timer clears whenever the call gets past the ready wait.
  if (e.etatJeu != kEtatEnSalon || !e.hote) {
    attentes = {};
    return action;
  }
  if (e.etat == kEtatDelai) {
    if (Attente_EnCours(attentes.delai, maintenant, e.delai)) return {true, false, false};
  } else {
    attentes.delai = {};
  }
  if (e.etat == kEtatTirage && !e.tirage) return {true, true, false};
  if (e.etat == kEtatSalon && !e.salonPret) {
    if (Attente_EnCours(attentes.pret, maintenant, kAttenteSalonPretMs)) return {true, false, false};
    action.jamaisPrete = true;
  }
  attentes.pret = {};
  return action;
}

bool Rematch_Relabel(bool libelleQuit, bool menu, uint32_t libelle, uint32_t entreeMenu) {
  return libelleQuit && menu && libelle == kLibelleQuitter && entreeMenu == kEntreeMenuRematch;
}

bool Rematch_ZoneARemettre(uint32_t role, uint32_t dernierRole, uint32_t zone) {
  return role == 0 && dernierRole == kRoleSpectateur && zone != 0;
}
