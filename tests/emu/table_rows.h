// The rows of this folder's convention table (README.md) whose "Entered by" names a test:
// the tests that enter rows straight from their convention and bytes read them here.
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace emu {

struct TableRow {
  std::string name, file, convention;
  uint32_t bytes = 0;
  bool pointerType = false;
};

// The text between the first pair of backquotes of a cell.
inline std::string Quoted(const std::string& cell) {
  const size_t open = cell.find('`');
  const size_t close = open == std::string::npos ? open : cell.find('`', open + 1);
  return close == std::string::npos ? "" : cell.substr(open + 1, close - open - 1);
}

// `test` as the table writes it, between backquotes.
inline std::vector<TableRow> RowsEnteredBy(const std::string& test) {
  std::ifstream readme(VESK_EMU_README);
  std::vector<TableRow> rows;
  std::string line;
  while (std::getline(readme, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(cell);
    // "| name | file | convention | bytes | entered by |": six pieces after the split.
    if (cells.size() < 6 || cells[5].find(test) == std::string::npos) continue;
    std::stringstream convention(cells[3]), bytes(cells[4]);
    TableRow row{Quoted(cells[1]), Quoted(cells[2]), "", 0, cells[1].find("(pointer type)") != std::string::npos};
    convention >> row.convention;
    bytes >> row.bytes;
    rows.push_back(row);
  }
  return rows;
}

inline void PrintTo(const TableRow& row, std::ostream* out) {
  *out << row.name << " of " << row.file << " (" << row.convention << ", " << row.bytes << ")";
}

}  // namespace emu
