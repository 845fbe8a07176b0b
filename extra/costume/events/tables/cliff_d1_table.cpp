/*
 * Holds the cliffhanger rows as one constant array and answers lookups by character with a linear
 * scan. Characters with no row, such as 17, 18 or 22, get null.
 */
#include "extra/costume/events/tables/cliff_d1_table.h"

namespace vesk::extra {
namespace {

constexpr CliffD1Row kRows[kCliffD1Rows] = {
    {0, 850, 35},   {1, 860, 38},   {2, 900, 35},   {3, 820, 35},   {4, 850, 35},   {5, 846, 35},
    {6, 820, 35},   {7, 850, 35},   {8, 820, 35},   {9, 820, 35},   {10, 1820, 35}, {11, 850, 35},
    {12, 850, 35},  {13, 850, 35},  {14, 820, 35},  {15, 850, 35},  {16, 890, 35},  {19, 820, 35},
    {20, 850, 40},  {21, 900, 35},  {24, 850, 35},  {29, 2500, 35}, {30, 2500, 35}, {39, 2500, 35},
    {40, 2500, 35}, {42, 2500, 35}, {43, 846, 35},  {44, 2500, 35}, {45, 2500, 35}, {46, 2500, 35},
    {47, 2500, 35},
};

}  // namespace

std::span<const CliffD1Row, kCliffD1Rows> CliffD1Table() { return kRows; }

// Returns the first row whose character matches. The 31 character values are all distinct, so at
// most one row can match.
const CliffD1Row* FindCliffD1Row(uint32_t character) {
  for (const CliffD1Row& row : kRows)
    if (row.character == character) return &row;
  return nullptr;
}

}  // namespace vesk::extra
