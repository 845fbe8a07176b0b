// How zips reach the cards: found beside the installer, dropped on the window, chosen in
// the two file dialogs; each one goes to the card it is recognised for.
#pragma once

#include <windows.h>
#include <shellapi.h>

// Results of PutZipOnCard besides a card index 0..5.
constexpr int PutZipNotRecognised = -1;
constexpr int PutZipIgnored = -2;    // the installer's own download: nothing is shown
constexpr int PutZipFullPack = -3;   // a full pack whose inner zips went to their cards

constexpr int DropMaxFiles = 16;
constexpr size_t NotRecognisedListCapacity = 197;  // the list stays within 196 characters
constexpr int ScanMaxEntries = 32;

// Puts a zip on the card it is recognised for (targetCard 0..5 only changes the status
// text, -1 = none).
int PutZipOnCard(const wchar_t* path, int targetCard);
// The zips found beside the installer that hold something of the suite but cannot be
// used (damaged, incomplete, unreadable): "name: reason" each, while they fit.
struct UnusableZips {
  int count = 0;
  wchar_t list[NotRecognisedListCapacity] = {};
};
// Puts the zips of a folder (ending with "\") on their cards; returns how many. The ones
// that cannot be used are added to unusable when given.
int ScanZipsInFolder(const wchar_t* folder, UnusableZips* unusable = nullptr);

// Counting of several zips given at once (drop, Add zips).
struct ZipBatch {
  int ready = 0;
  int notRecognised = 0;
  wchar_t list[NotRecognisedListCapacity] = {};
};
void BatchPut(ZipBatch& batch, const wchar_t* path, int targetCard);
// The open-file dialog's selection: with fileOffset (the dialog's nFileOffset) inside a
// full path, that one file; else the folder followed by its file names from fileOffset.
// What lies after the names' ending empty string is never read.
void PutSelection(const wchar_t* buffer, size_t fileOffset);
void BatchReport(const ZipBatch& batch);

// WM_DROPFILES; ignored while busy. Does not release the drop.
void TakeDroppedFiles(HDROP drop);
void AddZipsDialog();
void BrowseCardZip(int card);
