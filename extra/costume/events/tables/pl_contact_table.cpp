/*
 * Supplies the PL contact rows as one constant array, which PlContactTable hands out whole;
 * callers search it themselves. Every row has startMode kPlStartMode, and its contactMode is 2 or
 * 3. Character 43 holds two rows, and the first of them repeats character 5's actions and scripts,
 * so a search by character alone must not stop at its first hit.
 */
#include "extra/costume/events/tables/pl_contact_table.h"

namespace vesk::extra {
namespace {

// character, start action, contact action, start script, contact script, start mode, contact mode
constexpr PlContactTableRow kRows[kPlContactTableRows] = {
    {0, 8501, 8503, 1111, 1113, kPlStartMode, 3},
    {1, 8592, 8594, 1111, 1113, kPlStartMode, 2},
    {2, 8414, 8416, 1071, 1073, kPlStartMode, 3},
    {3, 8256, 8258, 1101, 1110, kPlStartMode, 3},
    {4, 8604, 8606, 1101, 1103, kPlStartMode, 2},
    {5, 8485, 8487, 1110, 1111, kPlStartMode, 3},
    {6, 8302, 8303, 1101, 1100, kPlStartMode, 3},
    {7, 8463, 8465, 1211, 1214, kPlStartMode, 3},
    {8, 8460, 8462, 1000, 1002, kPlStartMode, 3},
    {9, 8566, 8568, 1201, 1203, kPlStartMode, 3},
    {10, 8348, 8350, 1112, 1111, kPlStartMode, 3},
    {11, 8497, 8499, 1111, 1113, kPlStartMode, 3},
    {12, 8412, 8414, 1201, 1203, kPlStartMode, 3},
    {13, 8512, 8515, 1112, 1111, kPlStartMode, 2},
    {14, 8358, 8360, 1102, 1101, kPlStartMode, 2},
    {15, 8433, 8435, 1101, 1103, kPlStartMode, 3},
    {16, 8598, 8600, 911, 913, kPlStartMode, 3},
    {19, 8554, 8556, 1102, 1101, kPlStartMode, 3},
    {20, 8503, 8505, 1211, 1213, kPlStartMode, 2},
    {21, 8439, 8441, 1201, 1203, kPlStartMode, 3},
    {24, 8531, 8533, 1111, 1113, kPlStartMode, 3},
    {29, 8283, 8285, 1921, 1923, kPlStartMode, 3},
    {30, 8267, 8269, 1921, 1923, kPlStartMode, 3},
    {31, 8217, 8219, 1531, 1533, kPlStartMode, 3},
    {32, 8297, 8299, 1931, 1933, kPlStartMode, 3},
    {33, 8232, 8234, 1721, 1723, kPlStartMode, 3},
    {39, 8211, 8213, 1921, 1923, kPlStartMode, 3},
    {40, 8119, 8121, 1142, 1143, kPlStartMode, 3},
    {41, 8223, 8225, 2021, 2023, kPlStartMode, 3},
    {42, 8155, 8158, 1920, 1923, kPlStartMode, 2},
    {43, 8485, 8487, 1110, 1111, kPlStartMode, 3},
    {43, 8531, 8534, 1410, 1412, kPlStartMode, 3},
    {44, 8280, 8282, 1201, 1203, kPlStartMode, 3},
    {45, 8039, 8041, 3201, 3203, kPlStartMode, 3},
    {46, 8043, 8045, 1900, 1903, kPlStartMode, 3},
    {47, 8155, 8157, 1921, 1951, kPlStartMode, 3},
    {48, 8084, 8086, 1921, 1923, kPlStartMode, 3},
};

}  // namespace

// The span's extent is fixed by kPlContactTableRows. The array has static storage, so the span
// stays valid for the whole program.
std::span<const PlContactTableRow, kPlContactTableRows> PlContactTable() { return kRows; }

}  // namespace vesk::extra
