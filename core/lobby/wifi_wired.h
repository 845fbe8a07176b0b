// The WiFiWired module: whether this machine reaches the network over Wi-Fi, found
// once at start-up and carried in every member card the host sends.
#pragma once

#include <cstdint>
#include <vector>

#include "core/frame/frame.h"

inline constexpr int kConnexionFilaire = 1;  // wired or other
inline constexpr int kConnexionWiFi = 2;

// What the decision needs of one adapter of the system's list.
struct Adaptateur {
  uint32_t ifType;
  uint32_t operStatus;
  bool passerelle;
};

// Wi-Fi when an adapter is an IEEE 802.11 one, up, with a gateway; otherwise wired.
int WiFiWired_Decider(const std::vector<Adaptateur>& adaptateurs);

VESK_EXPORT void WiFiWired_Demarrer();
VESK_EXPORT int WiFiWired_Type();
