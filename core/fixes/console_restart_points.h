// The restart points of the console stages, compiled in, and the choice among them.
#pragma once

#include <cstddef>
#include <cstdint>

// A point: position, angle (65536 = one turn) and zone (-1: any zone).
struct PointReprise {
  float x;
  float y;
  int32_t angle;
  int32_t zone;
};
static_assert(sizeof(PointReprise) == 16);

// A stage's points; nearest: the point nearest the player, else one drawn at random.
struct NiveauReprise {
  uint32_t niveau;
  const PointReprise* points;
  uint32_t nombre;
  uint32_t plusProche;
};

inline constexpr int32_t kToutesZones = -1;
// The zone when the host cannot tell it: no point's zone.
inline constexpr int32_t kZoneInconnue = INT32_MIN;
// Points farther than this from the player are never the nearest.
inline constexpr float kDistanceMax = 9999.0f;

extern const NiveauReprise ConsoleRestartPoints[4];

// The stage's record, or null for a stage without compiled points.
const NiveauReprise* ConsoleRestart_Niveau(uint32_t niveau);

bool ConsoleRestart_Qualifie(const PointReprise& point, int32_t zone);
uint32_t ConsoleRestart_NombreQualifies(const NiveauReprise& niveau, int32_t zone);

// The qualifying point nearest (x, y) below kDistanceMax, the earlier one on a tie;
// point 0 when none.
uint32_t ConsoleRestart_PlusProche(const NiveauReprise& niveau, int32_t zone, float x, float y);

// The k-th qualifying point in table order; point 0 when k is out of range.
uint32_t ConsoleRestart_Kieme(const NiveauReprise& niveau, int32_t zone, int k);
