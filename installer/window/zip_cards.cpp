// Zips onto cards. Recognition decides the card, never the file name or the card a zip
// was dropped on.
#include "installer/window/zip_cards.h"

#include <commdlg.h>

#include <cwchar>

#include "installer/window/app.h"
#include "installer/recognize/full_pack.h"
#include "installer/recognize/recognize.h"
#include "installer/window/window_layout.h"

namespace {

// Counted in wide characters, as nMaxFile is: a multi-selection must fit the folder and every
// chosen name, each null-terminated, in this one buffer.
constexpr size_t DialogBufferCapacity = 16384;
constexpr char BackerFile[] = "VeskExtra-Backer.asi";
constexpr char LoaderFile[] = "dinput8.dll";
// Pairs of display text and pattern, each null-terminated; the literal's own terminator then ends
// the list with an empty pair.
constexpr wchar_t ZipFilter[] = L"Zip (*.zip)\0*.zip\0";

// Inner zips placed by the last full pack, so that a batch counts them one by one.
int LastPackPlaced = 0;

// Full packs unpack into the work folder; without one (a game folder path too long for
// it) nothing is unpacked, rather than into the current directory.
int ExpandIntoWorkFolder(const wchar_t* path) {
  // PutZipOnCard is handed over for the inner zips, so each goes through the same recognition as a
  // zip given directly; a negative result is what callers read as "not a full pack".
  return WorkFolder[0] ? ExpandFullPack(path, WorkFolder, PutZipOnCard) : -1;
}

// Only a backslash splits; a path without one is returned whole.
const wchar_t* FileNameOf(const wchar_t* path) {
  const wchar_t* slash = wcsrchr(path, L'\\');
  return slash ? slash + 1 : path;
}

// wcsncpy leaves no terminator when the source fills the count, hence the explicit zero after each
// copy. Placing a zip also ticks its card, and the Tools card's description follows whether the
// zip holds the loader.
void PlaceOnCard(int card, const wchar_t* path, const wchar_t* label, int official) {
  InstallerCard& c = Cards[card];
  wcsncpy(c.zipPath, path, InstallerPathCapacity - 1);
  c.zipPath[InstallerPathCapacity - 1] = 0;
  wcsncpy(c.label, label, CardLabelCapacity - 1);
  c.label[CardLabelCapacity - 1] = 0;
  c.official = official;
  c.ticked = 1;
  if (card != CardTools) return;
  c.description = ZipHoldsComponentFile(path, LoaderFile) ? ToolsDescription : ToolsWithoutLoaderDescription;
}

// The empty-path test comes first, so an empty Extra card is never opened as a zip.
bool ExtraCardHoldsBacker() { return Cards[CardExtra].zipPath[0] && ZipContainsFile(Cards[CardExtra].zipPath, BackerFile); }

// The installer's own download: its program and no plug-in.
bool IsInstallerDownload(const wchar_t* path) {
  return ZipContainsFile(path, "VeskInstaller.exe") && !ZipContainsFile(path, "VeskTools.asi");
}

// label arrives as RecognizeZip's reason. A full pack is tried before the installer-download
// check; a pack that places nothing (placed == 0) still reports as not recognised.
int PutUnrecognised(const wchar_t* path, const wchar_t* reason) {
  const wchar_t* name = FileNameOf(path);
  const int placed = ExpandIntoWorkFolder(path);
  if (placed < 0) {
    if (IsInstallerDownload(path)) return PutZipIgnored;
    SetStatus(L"%ls: %ls", name, reason);
    MessageBeep(MB_ICONWARNING);
    return PutZipNotRecognised;
  }
  // Read by BatchPut, which adds the inner zips to its ready count.
  LastPackPlaced = placed;
  SetStatus(L"%ls: full pack, %d zips put on their cards.", name, placed);
  Repaint();
  return placed > 0 ? PutZipFullPack : PutZipNotRecognised;
}

// A zip that is no full pack and not recognised: named when it is not plainly some other
// program's zip or the installer's own download.
void NoteUnusable(UnusableZips* unusable, const wchar_t* path, const wchar_t* reason) {
  wchar_t notSuite[CardLabelCapacity];
  // The ANSI text is widened for comparison; if that fails, nothing is noted.
  if (!unusable || !MultiByteToWideChar(CP_ACP, 0, NotSuiteZipText, -1, notSuite, int(CardLabelCapacity))) return;
  if (wcscmp(reason, notSuite) == 0 || IsInstallerDownload(path)) return;
  // The count grows even when the entry does not fit the list below.
  ++unusable->count;
  wchar_t entry[NotRecognisedListCapacity];
  // Entries after the first start with a space. _snwprintf leaves no terminator on truncation,
  // hence the next line.
  _snwprintf(entry, NotRecognisedListCapacity - 1, L"%ls%ls: %ls", unusable->list[0] ? L" " : L"", FileNameOf(path),
             reason);
  entry[NotRecognisedListCapacity - 1] = 0;
  // An entry that would overflow is dropped whole rather than cut.
  if (wcslen(unusable->list) + wcslen(entry) < NotRecognisedListCapacity) wcscat(unusable->list, entry);
}

}  // namespace

int PutZipOnCard(const wchar_t* path, int targetCard) {
  wchar_t label[CardLabelCapacity];
  int official = 0;
  const int card = RecognizeZip(path, label, &official);
  if (card < 0 || card >= CardCount) return PutUnrecognised(path, label);
  // A plain Extra zip never replaces a backer zip already on the card; the card is still returned,
  // so a batch counts it as ready.
  if (card == CardExtra && ExtraCardHoldsBacker() && !ZipContainsFile(path, BackerFile)) {
    SetStatus(L"VeskExtra-Backer is kept (it has everything VeskExtra has).");
    return card;
  }
  PlaceOnCard(card, path, label, official);
  // A mismatched target only changes the message: the zip still goes to its recognised card.
  if (targetCard >= 0 && targetCard < CardCount && targetCard != card)
    SetStatus(L"%ls is a %ls zip: put on its card.", FileNameOf(path), Cards[card].name);
  else
    SetStatus(L"%ls ready (%ls).", Cards[card].name, Cards[card].label);
  Repaint();
  return card;
}

int ScanZipsInFolder(const wchar_t* folder, UnusableZips* unusable) {
  wchar_t pattern[InstallerPathCapacity];
  if (!JoinPath(pattern, folder, L"*.zip")) return 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  int examined = 0;
  do {
    wchar_t path[InstallerPathCapacity];
    // `continue` in a do-while still runs the loop condition, so skipped directories and over-long
    // paths count towards the examined limit.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !JoinPath(path, folder, found.cFileName)) continue;
    wchar_t label[CardLabelCapacity];
    int official = 0;
    const int card = RecognizeZip(path, label, &official);
    if (card < 0 || card >= CardCount) {
      const int placed = ExpandIntoWorkFolder(path);
      // Only a failed expansion is noted; a pack that placed nothing adds nothing and notes
      // nothing.
      if (placed > 0) count += placed;
      if (placed < 0) NoteUnusable(unusable, path, label);
      continue;
    }
    // The supporters' edition wins over a plain Extra zip found earlier; otherwise the
    // first zip found for a card stays.
    const bool backer = card == CardExtra && ZipContainsFile(path, BackerFile);
    // A card already filled keeps its zip unless this one is a backer zip, which replaces whatever
    // is there, even another backer zip.
    if (Cards[card].zipPath[0] && !backer) continue;
    PlaceOnCard(card, path, label, official);
    ++count;
  } while (++examined < ScanMaxEntries && FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

void PutSelection(const wchar_t* buffer, size_t fileOffset) {
  ZipBatch batch;
  // For one file the offset points inside a full path, so the character before it is a backslash;
  // for several, the folder ends with its own null, e.g. "C:\Mods\0a.zip\0b.zip\0\0".
  if (fileOffset == 0 || buffer[fileOffset - 1] != 0) {
    BatchPut(batch, buffer, -1);
  } else {
    // The folder, then the names from the dialog's offset up to an empty name.
    const size_t n = wcslen(buffer);
    // A drive root such as "C:\" already ends with a backslash.
    const wchar_t* separator = n && buffer[n - 1] == L'\\' ? L"" : L"\\";
    for (const wchar_t* name = buffer + fileOffset; *name; name += wcslen(name) + 1) {
      wchar_t folder[InstallerPathCapacity];
      wchar_t path[InstallerPathCapacity];
      if (JoinPath(folder, buffer, separator) && JoinPath(path, folder, name)) BatchPut(batch, path, -1);
    }
  }
  // A single zip keeps its own status line; the summary replaces it only from two on.
  if (batch.ready + batch.notRecognised >= 2) BatchReport(batch);
}

void BatchPut(ZipBatch& batch, const wchar_t* path, int targetCard) {
  // Reset so that a full pack put earlier in the batch is not counted again.
  LastPackPlaced = 0;
  const int result = PutZipOnCard(path, targetCard);
  if (result >= 0 && result < CardCount) ++batch.ready;
  // PutZipIgnored adds to neither count.
  if (result == PutZipFullPack) batch.ready += LastPackPlaced;
  if (result != PutZipNotRecognised) return;
  ++batch.notRecognised;
  const wchar_t* name = FileNameOf(path);
  const wchar_t* separator = batch.list[0] ? L", " : L"";
  // When the list is full the name is left out, though notRecognised still counts it.
  if (wcslen(batch.list) + wcslen(separator) + wcslen(name) > NotRecognisedListCapacity - 1) return;
  wcscat(batch.list, separator);
  wcscat(batch.list, name);
}

void BatchReport(const ZipBatch& batch) {
  if (batch.notRecognised > 0) {
    SetStatus(L"%d zip(s) ready. Not recognized: %ls", batch.ready, batch.list);
    MessageBeep(MB_ICONWARNING);
    return;
  }
  SetStatus(L"%d zips ready: check the cards, then click Install.", batch.ready);
}

void TakeDroppedFiles(HDROP drop) {
  if (BusyFlag) return;
  // 0xFFFFFFFF asks for the number of files, capped at DropMaxFiles.
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (count > UINT(DropMaxFiles)) count = DropMaxFiles;
  int target = -1;
  POINT point;
  // Only a single dropped file gets the card under the cursor as its target.
  if (count == 1 && DragQueryPoint(drop, &point)) target = CardAt(point.x, point.y);
  ZipBatch batch;
  for (UINT i = 0; i < count; ++i) {
    wchar_t path[InstallerPathCapacity];
    // The length query excludes the terminator, so a path that would be truncated is skipped
    // instead.
    if (DragQueryFileW(drop, i, nullptr, 0) >= InstallerPathCapacity) continue;
    if (!DragQueryFileW(drop, i, path, InstallerPathCapacity)) continue;
    BatchPut(batch, path, target);
  }
  if (batch.ready + batch.notRecognised >= 2) BatchReport(batch);
}

void AddZipsDialog() {
  // Static keeps the large buffer off the stack; the dialog takes its first character as the
  // initial file name, hence the reset.
  static wchar_t buffer[DialogBufferCapacity];
  buffer[0] = 0;
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = MainWindow;
  dialog.lpstrFilter = ZipFilter;
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = DialogBufferCapacity;
  dialog.lpstrTitle = L"Select your Ostrel zips (several at once: Ctrl+A or Ctrl+click)";
  dialog.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
  // Cancel and dialog errors both return here with nothing placed.
  if (!GetOpenFileNameW(&dialog)) return;
  PutSelection(buffer, dialog.nFileOffset);
}

void BrowseCardZip(int card) {
  wchar_t path[InstallerPathCapacity] = {};
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = MainWindow;
  dialog.lpstrFilter = ZipFilter;
  dialog.lpstrFile = path;
  dialog.nMaxFile = InstallerPathCapacity;
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return;
  // The browsed card only serves as target for the status message; recognition still decides the
  // card.
  PutZipOnCard(path, card);
}
