// The component installer (VeskTools, Rollback, Extra cards).
#include "installer/engine/component_install.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "installer/window/app.h"
#include "installer/engine/content_install.h"
#include "installer/engine/entry_to_temp.h"
#include "installer/window/game_folder.h"
#include "installer/zip/heap_block.h"
#include "installer/engine/install_log.h"
#include "installer/recognize/recognize.h"
#include "installer/engine/settings_merge.h"
#include "installer/zip/sha256.h"
#include "installer/zip/zip_reader.h"

// Read only as a flag: any nonzero value makes KeepUserSettings ask UpdateUserSettings to add the
// missing keys.
unsigned char UpdateMode = 0;
// Both counters are handed to UpdateUserSettings for each kept settings file; nothing in this file
// sets them back to zero.
int SettingsResetCount = 0;
int NewSettingsCount = 0;

namespace {

constexpr char ScriptsFolder[] = "scripts/";
// The shortest Extra name accepted: "a.asi" has 5 characters.
constexpr size_t ExtraPluginMinName = 5;
const char* const DeviceNames[] = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};
const wchar_t* const LicenceNames[] = {L"LICENSES.txt", L"LICENSE", L"LICENSE.txt"};

// One zip entry of the component and where it goes. entry points into ZipEntries and is valid only
// while the zip stays open.
struct ComponentRow {
  wchar_t rel[InstallerPathCapacity];
  int settings;
  const ZipEntry* entry;
  char digest[Sha256HexCapacity];  // of the extracted file: hashed once, as it was written
};

// Process-wide like the open zip: one worker at a time fills it.
ComponentRow Rows[ComponentRowMax];

bool Same(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b) == 0; }

bool EndsWith(const wchar_t* text, const wchar_t* suffix) {
  const size_t n = wcslen(text);
  const size_t ls = wcslen(suffix);
  return n >= ls && _wcsicmp(text + n - ls, suffix) == 0;
}

bool IsLicence(const wchar_t* name) {
  for (const wchar_t* licence : LicenceNames)
    if (Same(name, licence)) return true;
  return false;
}

// The name rules keep a zip from naming a device or a path outside the folder.
bool IsPlainFileName(const char* name) {
  const size_t n = std::strlen(name);
  // A name is refused when it is empty, longer than ComponentNameMax, starts with a dot or ends
  // with a space or dot. Only letters, digits, space and ._-() pass, so no slash or colon can
  // reach a path.
  if (n < 1 || n > ComponentNameMax || name[0] == '.' || name[n - 1] == ' ' || name[n - 1] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && !std::strchr(" ._-()", c)) return false;
  }
  for (const char* device : DeviceNames) {
    // Only the first three letters are matched, and the name is refused when they are followed by
    // its end, a dot or a digit: "NUL", "con.ini" and "COM1.asi" are refused, "CONFIG.ini" passes.
    if (_strnicmp(name, device, 3) != 0) continue;
    const char next = name[3];
    if (next == 0 || next == '.' || (next >= '0' && next <= '9')) return false;
  }
  return true;
}

int Destination(int card, const wchar_t* name, wchar_t* rel, int* settings) {
  struct Fixed {
    int card;
    const wchar_t* name;
    const wchar_t* rel;
    int settings;
  };
  static const Fixed Table[] = {
      {CardTools, L"dinput8.dll", L"dinput8.dll", 0},
      {CardTools, L"VeskTools.asi", L"VeskTools.asi", 0},
      {CardTools, L"VeskTools.ini", L"VeskTools.ini", 1},
      {CardRollback, L"VeskRollback.asi", L"scripts\\VeskRollback.asi", 0},
      {CardRollback, L"VeskRollback.ini", L"scripts\\VeskRollback.ini", 1},
  };
  static const wchar_t* const LicenceRels[] = {L"VeskTools-LICENSES.txt", L"scripts\\VeskRollback-LICENSES.txt",
                                               L"scripts\\VeskExtra-LICENSES.txt"};
  *settings = 0;
  // A licence name goes to the card's own licence file before the fixed table is looked at.
  if (IsLicence(name)) return JoinPath(rel, L"", LicenceRels[card]);
  for (const Fixed& row : Table) {
    if (row.card != card || !Same(row.name, name)) continue;
    *settings = row.settings;
    return JoinPath(rel, L"", row.rel);
  }
  // Names not in the table are refused on the other cards. The Extra card takes any other .asi or
  // .ini under scripts\, except VeskTools.asi and names beginning with Tarn-Maps, and marks a .ini
  // as a settings file.
  if (card != CardExtra || wcslen(name) < ExtraPluginMinName) return 0;
  if (Same(name, L"VeskTools.asi") || _wcsnicmp(name, L"Tarn-Maps", 9) == 0) return 0;
  if (!EndsWith(name, L".asi") && !EndsWith(name, L".ini")) return 0;
  *settings = EndsWith(name, L".ini");
  return JoinPath(rel, L"scripts\\", name);
}

// The file name of an entry after the top folder and a leading "scripts/", or null
// when it lies deeper.
const char* ComponentFileName(const ZipEntry& entry, size_t top) {
  const char* name = entry.name + top;
  if (_strnicmp(name, ScriptsFolder, sizeof ScriptsFolder - 1) == 0) name += sizeof ScriptsFolder - 1;
  // With scripts/ stripped, "scripts/X.asi" gives X.asi, while "docs/X.asi" still holds a slash
  // and gives null.
  return std::strchr(name, '/') ? nullptr : name;
}

void SetReason(char* reason, const char* text) { std::snprintf(reason, ReasonCapacity, "%s", text); }

// The rows of the open zip, in zip order.
const wchar_t* CollectRows(int card, int* count, char* reason) {
  *count = 0;
  const size_t top = ZipTopFolderLength();
  // Entries beyond ComponentRowMax rows are not looked at.
  for (uint32_t i = 0; i < ZipEntryCount && *count < ComponentRowMax; ++i) {
    const char* name = ComponentFileName(ZipEntries[i], top);
    // The next free slot is filled on trial; an entry that does not map leaves count unchanged, so
    // the next entry reuses the slot.
    ComponentRow& row = Rows[*count];
    if (!name || !MapComponentEntry(card, name, row.rel, &row.settings)) continue;
    // Two entries with one destination, such as VeskTools.ini and scripts/VeskTools.ini on the
    // Tools card, are refused with the second entry named.
    for (int j = 0; j < *count; ++j) {
      if (!Same(Rows[j].rel, row.rel)) continue;
      SetReason(reason, ZipEntries[i].name);
      return L"The zip contains the same file twice.";
    }
    row.entry = &ZipEntries[i];
    ++*count;
  }
  return *count ? nullptr : L"No file of this component in the zip.";
}

bool TargetAndTemp(const ComponentRow& row, wchar_t* target, wchar_t* temp) {
  return JoinPath(target, GameFolder, row.rel) && JoinPath(temp, target, TempSuffix);
}

// Progress of rows by bytes; rows of empty files only (a zero total) go by row count.
void ReportRowProgress(uint64_t done, uint64_t total, int row, int rows) {
  if (total) ReportCardProgress(PhaseChecking, done, total);
  else ReportCardProgress(PhaseChecking, uint64_t(row), uint64_t(rows));
}

// Every row's paths fit before anything is extracted, so that a folder too deep fails
// naming the file instead of half-way through the commit.
const wchar_t* CheckRowPaths(int count, char* reason) {
  for (int k = 0; k < count; ++k)
    if (!CommitPathsFit(Rows[k].rel, reason, ReasonCapacity)) return PathTooLongText;
  return nullptr;
}

const wchar_t* ExtractRows(int count, char* reason) {
  // The total is the sum of the uncompressed sizes. With only empty files it is zero, no progress
  // is passed, and ReportRowProgress moves the bar by row instead.
  CheckingProgress progress = {0, 0};
  for (int k = 0; k < count; ++k) progress.total += Rows[k].entry->uncompressedSize;
  for (int k = 0; k < count; ++k) {
    wchar_t target[InstallerPathCapacity];
    wchar_t temp[InstallerPathCapacity];
    if (!TargetAndTemp(Rows[k], target, temp)) return L"Path too long.";
    CreateParentFolders(temp);
    // The digest lands in the row and is later handed to CommitFile.
    switch (ExtractEntryToTemp(Rows[k].entry, temp, Rows[k].digest, progress.total ? &progress : nullptr)) {
      case EntryToTempResult::Written: break;
      case EntryToTempResult::Damaged:
        SetReason(reason, Rows[k].entry->name);
        return L"A file of the zip is damaged (CRC error).";
      case EntryToTempResult::NoSha256: return L"SHA-256 unavailable.";
      default: return L"Cannot write in the game folder.";
    }
    JournalStep(JournalExtracted);
    ReportRowProgress(progress.done, progress.total, k + 1, count);
  }
  return nullptr;
}

// A settings row whose target the user already has: the shipped file only resets
// ModOptions (and on an update adds the missing keys); the user's file is logged as kept.
void KeepUserSettings(const ComponentRow& row, const wchar_t* target, const wchar_t* temp) {
  const wchar_t* slash = wcsrchr(row.rel, L'\\');
  // Only the file name counts: the row whose name is VeskTools.ini is merged as the tools file.
  const bool tools = Same(slash ? slash + 1 : row.rel, L"VeskTools.ini");
  UpdateUserSettings(temp, target, tools, UpdateMode != 0, &SettingsResetCount, &NewSettingsCount);
  // The shipped temp is not needed after the merge; the user's file stays in place.
  DeleteFileW(temp);
  WriteInstallLogLine('K', row.rel);
}

const wchar_t* CommitRows(int card, int count, int* files, char* reason) {
  for (int k = 0; k < count; ++k) {
    ReportCardProgress(PhaseCommitting, uint64_t(k), uint64_t(count));
    SetStatus(L"%ls: installing %d / %d", Cards[card].name, k + 1, count);
    wchar_t target[InstallerPathCapacity];
    wchar_t temp[InstallerPathCapacity];
    if (!TargetAndTemp(Rows[k], target, temp)) return L"Path too long.";
    // An existing settings file is merged rather than replaced and is not counted in files.
    if (Rows[k].settings && PathExists(target)) {
      KeepUserSettings(Rows[k], target, temp);
      continue;
    }
    if (!CommitFile(temp, Rows[k].rel, 1, Rows[k].digest)) {
      PathReason(Rows[k].rel, reason, ReasonCapacity);
      return L"Cannot install a file (is the game running?).";
    }
    ++*files;
  }
  ReportCardProgress(PhaseCommitting, uint64_t(count), uint64_t(count));
  return nullptr;
}

}  // namespace

int MapComponentEntry(int card, const char* name, wchar_t* rel, int* settings) {
  *settings = 0;
  if (card < CardTools || card > CardExtra || !IsPlainFileName(name)) return 0;
  wchar_t wide[ComponentWideNameMax + 1];
  // The -1 length converts the terminator too; a name whose conversion does not fit
  // ComponentWideNameMax characters gives n of 0 and is refused.
  const int n = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, int(ComponentWideNameMax + 1));
  if (n <= 0) return 0;
  return Destination(card, wide, rel, settings);
}

const wchar_t* InstallComponent(int card, int* files, char* reason) {
  *files = 0;
  SetCardPaths(card);
  SetStatus(L"%ls: reading the zip...", Cards[card].name);
  // The zip stays open to the end, since the rows point into its entries.
  const wchar_t* error = ZipOpen(Cards[card].zipPath);
  if (error) return error;
  int count = 0;
  if ((error = CollectRows(card, &count, reason))) return error;
  if ((error = CheckRowPaths(count, reason))) return error;
  if ((error = ExtractRows(count, reason))) return error;
  // The previous install goes only now that every new file is verified; the settings
  // files it installed stay, as the user has made them.
  int removed = 0;
  if ((error = UndoKeepingSettings(&removed, UndoPurpose::Reinstall))) {
    PathReason(FailedRel(), reason, ReasonCapacity);
    return error;
  }
  if (!OpenInstallLog(Cards[card].name)) return L"Cannot write the install log (VeskInstaller folder).";
  SetAsideObsoleteModules(card);
  if ((error = CommitRows(card, count, files, reason))) return error;
  if (!FinishInstallLog()) return L"Cannot write the install log (VeskInstaller folder).";
  CloseInstallLog();
  return nullptr;
}

int CountChangedComponentFiles(int card, int* changed) {
  *changed = 0;
  int count = 0;
  char reason[ReasonCapacity] = "";
  const wchar_t* error = ZipOpen(Cards[card].zipPath);
  // Rows up to a doubled file still count; the install itself refuses that zip.
  if (!error) CollectRows(card, &count, reason);
  // When the zip cannot be opened, good is 0, the loop is skipped and the answer is 0; ZipClose
  // still runs.
  int good = error == nullptr;
  for (int k = 0; good && k < count; ++k) {
    wchar_t target[InstallerPathCapacity];
    if (!JoinPath(target, GameFolder, Rows[k].rel) || !PathExists(target)) {
      ++*changed;
      continue;
    }
    // A settings file that exists never counts as changed, as the install would keep it.
    if (Rows[k].settings) continue;
    uint8_t* data = ZipExtractEntry(Rows[k].entry);
    char fresh[Sha256HexCapacity];
    char current[Sha256HexCapacity];
    good = data && Sha256Buffer(data, size_t(Rows[k].entry->uncompressedSize), fresh);
    HeapBlockFree(data);
    // A target that cannot be hashed counts as changed; an entry that cannot be extracted or
    // hashed ends the loop with 0, the count left as it stood.
    if (good && (!Sha256File(target, current) || std::strcmp(fresh, current) != 0)) ++*changed;
  }
  ZipClose();
  return good;
}
