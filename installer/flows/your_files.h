// Repair's care of the player's own files: the files of the content folders that no
// install of the suite put there (the player's own stages and pictures) and the older
// modules' settings files move to the your-files folder below the work folder instead of
// being deleted. A file that cannot move stays where it is, named with the reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The folders, below the game folder, where the suite's programs and settings files lie.
inline constexpr const wchar_t* SuiteFolders[] = {L"", L"scripts\\", L"scripts\\Tarn-Stages\\", L"plugins\\"};

// A file of the player's that stays where it is, and why (said to the player).
struct LeftInPlace {
  std::wstring rel;
  std::wstring why;
};

// What a removal of the content did with the player's own files. Each moved file keeps
// its rel below the your-files folder.
struct YourFilesResult {
  std::vector<std::wstring> settings;  // the settings files moved, as rels
  std::vector<std::wstring> others;    // the player's other files moved, as rels
  std::vector<LeftInPlace> left;       // files that could not move
  size_t Moved() const { return settings.size() + others.size(); }
};

// How many of the player's files a removal of the content will move, counted before the
// logs are undone: the content files no log installed, the originals that the undo puts
// back, and the older modules' settings files, each only when it can move (its path in
// the your-files folder fits, and no file of that name is there yet).
int CountYourFiles();

// Moves the older modules' settings files, then the content files left once the logs are
// undone (a junction or link is removed without being entered, the emptied content
// folders go).
YourFilesResult MoveYourFilesAside();

// The message that names where the player's files went, every file moved (the settings
// files, then the others) and each file left in place with its reason; a list longer than
// a screen can show is cut after its first names, with the count of the rest. Empty when
// nothing moved or stayed.
std::wstring YourFilesMessage(const YourFilesResult& result);
