// The calls the service thread makes into the parts of the plug-in built after it: the

// Until a part exists its entries do nothing (and a pending abandon reads as none); a
// part that lands puts its own functions in the table, and tests put theirs.
#pragma once

#include <windows.h>

#include <cstdint>

#include "rollback/net/packets/packets.h"

namespace vesk::rollback {

struct ServiceSeams {
  // Online phase: the start proposals of channel 3, read on every pass.
  void (*receiveStartProposals)();
  // Online phase: an abandon packet of the chosen opponent, for the abandon rules.
  void (*abandonReceived)(const AbandonPacket& packet);
  // Online phase: this player's abandon outside a phase waits to be announced.
  bool (*pendingLocalAbandon)(AbandonPacket* packet);
  // Desync checks: the report, every scan, and a bisection entry of the chosen opponent.
  void (*reportDesyncBisection)(DWORD now);
  void (*storeBisection)(const BisectPacket& packet, DWORD now);
};

extern ServiceSeams NetSeams;
// The table as the plug-in starts with it.
ServiceSeams DefaultServiceSeams();

}  // namespace vesk::rollback
