// The PL moves whose contact toggles the author's Schoolgirl form. While a side performs
// one of them, a record follows that performance; a contact the renderer hook confirmed
// toggles the form once for the record. The console script the move launched carries
// 0xD1 toggles of its own: those still waiting in the side's queue are taken out, so a
// PL changes the form once, and its sound and burst play once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extra/costume/events/event_seams.h"

namespace vesk::extra {

struct PlContactRecord {
  uint32_t actor;
  const char* model;
  uint32_t character;
  uint32_t identity;
  uint32_t contactAction;  // of the matched row
  uint32_t resetCount;
  uint8_t valid;
  uint8_t toggled;
  uint8_t powerBlowSeen;
  uint8_t seen;  // a 0xD1 toggle of this launch already played the sound and burst
  uint8_t contact;
};
#if defined(__i386__)
static_assert(sizeof(PlContactRecord) == 32);
#endif

// A PL launch whose 0xD1 toggles the PL's own toggle stands for.
struct PlStartRecord {
  uint32_t actor;
  const char* model;
  uint32_t character;
  uint32_t identity;
  uint32_t script;
  uint32_t launchCount;
  uint32_t resetCount;
  uint8_t valid;
  uint8_t satisfied;
};
#if defined(__i386__)
static_assert(sizeof(PlStartRecord) == 32);
#endif

inline constexpr size_t kPlStartHistory = 3;

// The side's current record, then its history, newest first.
struct PlStartRecords {
  PlStartRecord current;
  PlStartRecord history[kPlStartHistory];
};

PlContactRecord& PlContactOf(uint32_t side);
PlStartRecords& PlStartOf(uint32_t side);

// author: the actor of a contact the renderer hook confirmed, or 0 for the per-tick run.
void PlContactRule(uint32_t author);

// The first valid PL start record of the snapshot's side naming this fighter, the
// current reset count, model, script and launch is marked satisfied: true.
bool PlStartSatisfied(const ActorSnapshot* snapshot, uint32_t script, uint32_t launchCount, const char* model);

// Both sides' PL contact and PL start records back to zero.
void ClearPlRecords();
// The side's PL start records back to zero.
void ClearPlStartRecords(uint32_t side);

// The rule, its records and the transition burst into the events' table.
void UsePlContactRule(CostumeEventSeams& table);

}  // namespace vesk::extra
