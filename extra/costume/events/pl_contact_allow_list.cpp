/*
 * Holds a fixed table of character and action pairs and answers whether a given pair is listed. A
 * character may have several rows; character 43 has two.
 */
#include "extra/costume/events/pl_contact_allow_list.h"

namespace vesk::extra {
namespace {

constexpr PlContactRow kRows[kPlContactRows] = {
    {0, 8503},  {1, 8594},  {2, 8416},  {3, 8258},  {4, 8606},  {5, 8487},  {6, 8303},  {7, 8465},
    {8, 8462},  {9, 8568},  {10, 8350}, {11, 8499}, {12, 8414}, {13, 8515}, {14, 8360}, {15, 8435},
    {16, 8600}, {19, 8556}, {20, 8505}, {21, 8441}, {24, 8533}, {29, 8285}, {30, 8269}, {31, 8219},
    {32, 8299}, {33, 8234}, {39, 8213}, {40, 8121}, {41, 8225}, {42, 8158}, {43, 8487}, {43, 8534},
    {44, 8282}, {45, 8041}, {46, 8045}, {47, 8157}, {48, 8086},
};

}  // namespace

// Fixed-extent view of the same rows, for callers that walk the whole list.
std::span<const PlContactRow, kPlContactRows> PlContactAllowList() { return kRows; }

// Linear scan; true only when both fields equal one row's, false when none does.
bool IsPlContactAllowed(uint8_t character, uint32_t action) {
  for (const PlContactRow& row : kRows) {
    if (row.character == character && row.action == action) return true;
  }
  return false;
}

}  // namespace vesk::extra
