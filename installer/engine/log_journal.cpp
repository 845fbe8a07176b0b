// Reading an install log as a journal, and appending to it.
#include "installer/engine/log_journal.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <cwchar>
#include <map>

#include "installer/engine/install_log.h"
#include "installer/window/app.h"

namespace {

constexpr size_t LogLineBytes = 600;
constexpr char HeaderPrefix[] = "pack ";

// Windows compares file names without regard to case, by their upper-case forms.
std::wstring FoldedRel(const std::wstring& rel) {
  std::wstring folded = rel;
  CharUpperBuffW(folded.data(), DWORD(folded.size()));
  return folded;
}

bool IsJournalLetter(char letter) {
  return letter == 'B' || letter == 'F' || letter == 'K' || letter == 'D' || letter == 'S';
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Format rule of an S line: the letter, a space, 64 lower-case hexadecimal digits, a
// space, then the rel; digest gets the digits.
bool SplitDigest(const std::string& line, std::string* digest, size_t* relAt) {
  constexpr size_t digits = Sha256Digits;
  if (line.size() < 2 + digits + 2 || line[2 + digits] != ' ') return false;
  for (size_t i = 2; i < 2 + digits; ++i)
    if (!IsLowerHex(line[i])) return false;
  digest->assign(line, 2, digits);
  *relAt = 2 + digits + 1;
  return true;
}

// Format rule: a line counts when it has at least 3 characters, a known letter and a
// space; its rel (from the third character, or after the digest of an S line, ANSI code
// page, at most 259 characters) must pass IsSafeLogRel.
bool ParseLine(const std::string& line, char* letter, wchar_t* rel, std::string* digest, size_t* relAt) {
  if (line.size() < 3 || !IsJournalLetter(line[0]) || line[1] != ' ') return false;
  *letter = line[0];
  *relAt = 2;
  if (*letter == 'S' && !SplitDigest(line, digest, relAt)) return false;
  const int n = MultiByteToWideChar(CP_ACP, 0, line.c_str() + *relAt, -1, rel, int(InstallerPathCapacity));
  return n > 0 && IsSafeLogRel(rel);
}

// A K line keeps a file as it is: it changes no state. Once a reinstall began, the undo
// steps that follow are its own: the log stays a reinstall's until a new one replaces it.
LogProgress Advance(LogProgress progress, char letter) {
  if (letter == 'K' || progress == LogProgress::Reinstalling) return progress;
  if (letter == 'D') return LogProgress::Undoing;
  return progress == LogProgress::Finished ? LogProgress::Appended : progress;
}

// "install started" opens a log, and begins an append to a finished one.
LogProgress AfterStarted(LogProgress progress) {
  return progress == LogProgress::Finished || progress == LogProgress::Appended ? LogProgress::Appended
                                                                                 : LogProgress::Started;
}

void Apply(JournalEntry& entry, char letter, const std::string& line, const std::string& digest) {
  switch (letter) {
    case 'F':
      entry.installed = true;
      entry.lines.push_back(line);
      break;
    case 'B':
      entry.backedUp = true;
      entry.lines.push_back(line);
      break;
    case 'S':
      entry.digest = digest;
      entry.lines.push_back(line);
      break;
    case 'K': entry.kept = true; break;
    default:  // D: what came before for this rel is done
      entry.installed = entry.backedUp = entry.kept = false;
      entry.digest.clear();
      entry.lines.clear();
  }
}

wchar_t FailedRelText[InstallerPathCapacity] = L"";

}  // namespace

Journal ReadJournal(const wchar_t* path) {
  Journal journal;
  journal.progress = LogProgress::Unknown;
  FILE* in = _wfopen(path, L"rb");
  if (!in) return journal;
  journal.opened = true;
  std::map<std::wstring, size_t> index;
  char buffer[LogLineBytes];
  bool first = true;
  size_t lines = 0;  // those that are not empty
  while (std::fgets(buffer, sizeof buffer, in)) {
    size_t n = std::strlen(buffer);
    while (n && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
    const std::string line(buffer, n);
    if (n) ++lines;
    // A log with a line in it is an earlier version's until a marker says otherwise (the
    // header alone excepted, below); only an empty one tells nothing.
    if (first) journal.progress = LogProgress::Earlier;
    if (first && line.rfind(HeaderPrefix, 0) == 0) journal.header = line;
    first = false;
    if (line == StartedLine) journal.progress = AfterStarted(journal.progress);
    if (line == FinishedLine) journal.progress = LogProgress::Finished;
    if (line == UndoStartedLine) journal.progress = LogProgress::Undoing;
    if (line == ReinstallStartedLine) journal.progress = LogProgress::Reinstalling;
    char letter = 0;
    wchar_t rel[InstallerPathCapacity];
    std::string digest;
    size_t relAt = 0;
    if (!ParseLine(line, &letter, rel, &digest, &relAt)) continue;
    journal.progress = Advance(journal.progress, letter);
    const auto [at, added] = index.emplace(FoldedRel(rel), journal.entries.size());
    if (added) journal.entries.push_back({rel, line.substr(relAt), false, false, false, {}, {}});
    Apply(journal.entries[at->second], letter, line, digest);
  }
  std::fclose(in);
  // The header alone: a stop right after it was written, before any file or marker.
  if (journal.progress == LogProgress::Earlier && lines == 1 && !journal.header.empty())
    journal.progress = LogProgress::Started;
  return journal;
}

FILE* OpenJournalForAppend(const wchar_t* path) {
  bool lineEnded = true;
  if (FILE* in = _wfopen(path, L"rb")) {
    lineEnded = std::fseek(in, -1, SEEK_END) != 0 || std::fgetc(in) == '\n';
    std::fclose(in);
  }
  FILE* out = _wfopen(path, L"at");
  if (out && !lineEnded && (std::fputs("\n", out) < 0 || std::fflush(out) != 0)) {
    std::fclose(out);
    return nullptr;
  }
  return out;
}

int WriteJournalLine(FILE* file, char letter, const char* narrowRel) {
  if (!file || std::fprintf(file, "%c %s\n", letter, narrowRel) < 0 || std::fflush(file) != 0) return 0;
  JournalStep(JournalLine);
  return 1;
}

int WriteDigestLine(FILE* file, const char* digest, const char* narrowRel) {
  if (!file || std::strlen(digest) != Sha256Digits) return 0;
  char lower[Sha256Digits + 1];
  for (size_t i = 0; i <= Sha256Digits; ++i) lower[i] = char(std::tolower(static_cast<unsigned char>(digest[i])));
  if (std::fprintf(file, "S %s %s\n", lower, narrowRel) < 0 || std::fflush(file) != 0) return 0;
  JournalStep(JournalLine);
  return 1;
}

int WriteMarkerLine(FILE* file, const char* marker) {
  if (!file || std::fprintf(file, "%s\n", marker) < 0 || std::fflush(file) != 0) return 0;
  JournalStep(JournalLine);
  return 1;
}

void NoteFailedRel(const wchar_t* rel) {
  const size_t n = wcslen(rel);
  const size_t kept = n < InstallerPathCapacity ? n : InstallerPathCapacity - 1;
  wmemcpy(FailedRelText, rel, kept);
  FailedRelText[kept] = 0;
}

const wchar_t* FailedRel() { return FailedRelText; }

bool RelToNarrow(const wchar_t* rel, char* out, size_t capacity) {
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, rel, -1, out, int(capacity), nullptr, &lossy);
  return n > 0 && !lossy;
}

void RemoveEmptyFoldersAbove(const wchar_t* path, const wchar_t* floor) {
  wchar_t folder[InstallerPathCapacity];
  const size_t n = wcslen(path);
  if (n >= InstallerPathCapacity) return;
  wmemcpy(folder, path, n + 1);
  const size_t floorLength = wcslen(floor);
  if (floorLength == 0) return;
  for (;;) {
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (!slash) return;
    *slash = 0;
    if (size_t(slash - folder) < floorLength || _wcsnicmp(folder, floor, floorLength - 1) != 0) return;
    if (!RemoveDirectoryW(folder)) return;
  }
}
