// The rows of this folder's convention table (README.md) whose "Entered by" names a test:
// the tests that enter rows straight from the table read them here. Each row holds the
// convention, stack bytes and answer the product declares, and apart from them what the
// host's interface states (the Given column); a test plays the caller's side as the
// interface states it and falls back on the declaration only where it states nothing.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace emu {

// How a caller reads what a call returns: nothing, the whole of EAX, only AL (a bool or a
// byte), the x87 stack top, or EDX:EAX.
enum class Answer { Void, Eax, Al, St0, EdxEax };

inline std::optional<Answer> AnswerNamed(const std::string& text) {
  if (text == "void") return Answer::Void;
  if (text == "EAX") return Answer::Eax;
  if (text == "AL") return Answer::Al;
  if (text == "ST0") return Answer::St0;
  if (text == "EDX:EAX") return Answer::EdxEax;
  return std::nullopt;
}

// What a Given cell states: "inferred" and "interface" state none of the three items
// (the latter: a method of a COM, Steam or XAudio2 interface, entered through that
// interface's own method type); otherwise a convention, "<N> bytes" and "returns <answer>",
// any of them, comma-separated.
struct Given {
  bool interface = false;
  bool wellFormed = true;
  std::string convention;
  std::optional<uint32_t> bytes;
  std::optional<Answer> answer;
};

inline Given ParseGiven(const std::string& text) {
  Given given;
  if (text == "inferred") return given;
  if (text == "interface") {
    given.interface = true;
    return given;
  }
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    std::stringstream words(item);
    std::string first, second, rest;
    words >> first >> second >> rest;
    if (first == "cdecl" || first == "stdcall" || first == "thiscall" || first == "fastcall") {
      given.wellFormed &= second.empty() && given.convention.empty();
      given.convention = first;
    } else if (second == "bytes" && !first.empty() && first.find_first_not_of("0123456789") == std::string::npos) {
      given.wellFormed &= rest.empty() && !given.bytes;
      given.bytes = static_cast<uint32_t>(std::stoul(first));
    } else if (first == "returns" && AnswerNamed(second)) {
      given.wellFormed &= rest.empty() && !given.answer;
      given.answer = AnswerNamed(second);
    } else {
      given.wellFormed = false;
    }
  }
  return given;
}

struct TableRow {
  std::string name, file, convention;
  uint32_t bytes = 0;
  Answer answer = Answer::Eax;
  Given given;
  bool pointerType = false;
  bool varies = false;  // a template type: its stack bytes vary with its instances

  // The caller's side as the host's interface states it, else as declared.
  const std::string& CallerConvention() const { return given.convention.empty() ? convention : given.convention; }
  uint32_t CallerBytes() const { return given.bytes.value_or(bytes); }
  Answer CallerAnswer() const { return given.answer.value_or(answer); }
  bool ThisInEcx() const { return CallerConvention() == "thiscall" || CallerConvention() == "fastcall"; }
  // What the callee removes on return: its stack arguments, except under cdecl.
  uint32_t CalleeRemoves() const { return CallerConvention() == "cdecl" ? 0 : CallerBytes(); }
};

// The text between the first pair of backquotes of a cell.
inline std::string Quoted(const std::string& cell) {
  const size_t open = cell.find('`');
  const size_t close = open == std::string::npos ? open : cell.find('`', open + 1);
  return close == std::string::npos ? "" : cell.substr(open + 1, close - open - 1);
}

inline std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every row of the table; with `test` (as the table writes it, between backquotes), the
// rows whose "Entered by" names it.
inline std::vector<TableRow> TableRows(const std::string& test = "") {
  std::ifstream readme(VESK_EMU_README);
  std::vector<TableRow> rows;
  std::string line;
  bool inside = false;
  while (std::getline(readme, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(cell);
    // "| name | file | convention | bytes | returns | given | entered by |": eight pieces.
    if (cells.size() >= 2 && Trimmed(cells[1]) == "Function") inside = Trimmed(cells[2]) == "Source";
    if (line.empty() || line[0] != '|') inside = false;
    if (!inside || cells.size() < 8 || Quoted(cells[1]).empty()) continue;
    if (!test.empty() && cells[7].find(test) == std::string::npos) continue;
    std::stringstream convention(cells[3]), bytes(cells[4]);
    TableRow row;
    row.name = Quoted(cells[1]);
    row.file = Quoted(cells[2]);
    row.pointerType = cells[1].find("(pointer type)") != std::string::npos;
    convention >> row.convention;
    bytes >> row.bytes;
    row.varies = Trimmed(cells[4]) == "varies";
    row.answer = AnswerNamed(Trimmed(cells[5])).value_or(Answer::Eax);
    row.given = ParseGiven(Trimmed(cells[6]));
    rows.push_back(row);
  }
  return rows;
}

inline std::vector<TableRow> RowsEnteredBy(const std::string& test) { return TableRows(test); }

inline void PrintTo(const TableRow& row, std::ostream* out) {
  *out << row.name << " of " << row.file << " (" << row.CallerConvention() << ", " << row.CallerBytes() << ")";
}

}  // namespace emu
