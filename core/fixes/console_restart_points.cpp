/*
 * Compiled restart points for four console stages, with the lookups that choose among them.
 * ConsoleRestart_Niveau finds a stage's record by its number. ConsoleRestart_Qualifie admits
 * points of the player's zone or of any zone. The choice is then either the nearest qualifying
 * point or the k-th qualifying point in table order.
 */
#include "core/fixes/console_restart_points.h"

#include <cmath>
#include <iterator>

namespace {

constexpr PointReprise kNiveau18[] = {
    {5.7f, -11.0f, -9102, -1}, {-6.625f, -10.931f, 24211, -1}, {-15.3f, -19.7f, 18204, -1}};
constexpr PointReprise kNiveau23[] = {{0.0f, 0.0f, 32768, -1}, {-5.5f, 5.5f, 24576, -1}, {5.5f, 5.0f, 40960, -1}};
// Every point here has zone 1 or 2, so on this stage no point qualifies when the zone is unknown.
constexpr PointReprise kNiveau32[] = {{0.0f, 2.0f, 32768, 1},  {-6.6f, 3.3f, 24576, 1},  {4.6f, 3.3f, 24576, 1},
                                      {0.3f, 15.0f, 32768, 2}, {10.5f, 15.0f, 32768, 2}, {-10.0f, 15.0f, 32768, 2}};
constexpr PointReprise kNiveau28[] = {{0.0f, 0.0f, 0, -1},
                                      {-9.5f, 0.3f, -16384, -1},
                                      {5.5f, 2.5f, 0, -1},
                                      {0.5f, -2.5f, 32768, -1},
                                      {11.3f, -2.7f, -8192, -1}};

constexpr uint32_t kAuHasard = 0;
constexpr uint32_t kPlusProche = 1;

}  // namespace

// Only stage 28 uses the nearest-point mode; the other three draw at random.
const NiveauReprise ConsoleRestartPoints[4] = {
    {18, kNiveau18, static_cast<uint32_t>(std::size(kNiveau18)), kAuHasard},
    {23, kNiveau23, static_cast<uint32_t>(std::size(kNiveau23)), kAuHasard},
    {32, kNiveau32, static_cast<uint32_t>(std::size(kNiveau32)), kAuHasard},
    {28, kNiveau28, static_cast<uint32_t>(std::size(kNiveau28)), kPlusProche},
};

const NiveauReprise* ConsoleRestart_Niveau(uint32_t niveau) {
  for (const NiveauReprise& n : ConsoleRestartPoints) {
    if (n.niveau == niveau) return &n;
  }
  return nullptr;
}

bool ConsoleRestart_Qualifie(const PointReprise& point, int32_t zone) {
  // kZoneInconnue equals no point's zone, so an unknown zone admits only the any-zone points.
  return point.zone == zone || point.zone == kToutesZones;
}

uint32_t ConsoleRestart_NombreQualifies(const NiveauReprise& niveau, int32_t zone) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < niveau.nombre; ++i) n += ConsoleRestart_Qualifie(niveau.points[i], zone) ? 1 : 0;
  return n;
}

uint32_t ConsoleRestart_PlusProche(const NiveauReprise& niveau, int32_t zone, float x, float y) {
  uint32_t choisi = 0;
  float meilleure = kDistanceMax;
  for (uint32_t i = 0; i < niveau.nombre; ++i) {
    const PointReprise& p = niveau.points[i];
    if (!ConsoleRestart_Qualifie(p, zone)) continue;
    // Euclidean distance. On stage 28 with the player at (5, 2), point 2 at (5.5, 2.5) lies about
    // 0.71 away, while point 0 lies about 5.39 away, so point 2 wins.
    const float distance = std::hypot(p.x - x, p.y - y);
    if (distance < meilleure) {
      meilleure = distance;
      choisi = i;
    }
  }
  return choisi;
}

// Counts only qualifying points. For stage 32 in zone 2 with k = 1, the three zone-1 points are
// skipped, rank 0 is index 3 and rank 1 is index 4, so it returns 4.
uint32_t ConsoleRestart_Kieme(const NiveauReprise& niveau, int32_t zone, int k) {
  int rang = 0;
  for (uint32_t i = 0; i < niveau.nombre; ++i) {
    if (!ConsoleRestart_Qualifie(niveau.points[i], zone)) continue;
    if (rang == k) return i;
    ++rang;
  }
  return 0;
}
