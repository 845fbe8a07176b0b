// The names of archived replays as tables: the archived name and its short form past a
// path's 260 characters, the host name read back after the last "__REPLY", the opponent
// read back for the local player, the file-safe cut that never splits a character, and
// the character ids whose folders the listings walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/replay/replay_archive_noms.h"
#include "core/replay/replay_noms.h"

namespace {

// Every field is set so each test changes only what it checks. In the time array, in SYSTEMTIME
// order, the name takes the year 2024, month 3, the fourth field as the day (9), the hour 21 and
// the minute 05. The day of week 6 and second 7 never show.
ReplayArchive Replay(const wchar_t* folder) {
  ReplayArchive r{};
  r.dossier = folder;
  r.nomPropre = L"Me";
  r.nomAutre = L"Rival \x00E9";
  // The ids appear in the name as two hex digits after '#': 0x05 gives "#05" and 0x11 gives "#11".
  r.personnagePropre = 0x05;
  r.personnageAutre = 0x11;
  r.niveau = L"Dojo";
  r.heure = {2024, 3, 6, 9, 21, 5, 7, 0};
  r.nomHote = L"REPLY05_a.bin";
  return r;
}

TEST(ArchiveNames, TheArchivedNameHoldsBothSidesTheStageTheLocalTimeAndTheHostName) {
  struct Case {
    const wchar_t* own;
    const wchar_t* other;
    const wchar_t* stage;
    const wchar_t* name;
  };
  // In the second case, "a/b:c." loses its trailing dot and becomes "a_b_c", "x?y" becomes "x_y",
  // and the stage keeps its blank. In the third case, 26 letters are cut to 23 and the two empty
  // fields are written as "Unknown".
  const Case cases[] = {
      {L"Me", L"Rival \x00E9", L"Dojo", L"Me_vs_Rival \x00E9_#05_vs_#11_Dojo_2024-03-09_21h05__REPLY05_a.bin"},
      // File-safe: reserved characters to '_', trailing dots cut, 23 characters a player.
      {L"a/b:c.", L"x?y", L"Stage 0x2b", L"a_b_c_vs_x_y_#05_vs_#11_Stage 0x2b_2024-03-09_21h05__REPLY05_a.bin"},
      {L"ABCDEFGHIJKLMNOPQRSTUVWXYZ", L"", L"",
       L"ABCDEFGHIJKLMNOPQRSTUVW_vs_Unknown_#05_vs_#11_Unknown_2024-03-09_21h05__REPLY05_a.bin"},
  };
  for (const Case& c : cases) {
    // The name is joined to the folder with one backslash, which the expected path spells out.
    ReplayArchive r = Replay(L"C:\\A\\#05");
    r.nomPropre = c.own;
    r.nomAutre = c.other;
    r.niveau = c.stage;
    CaractereReplay path[kCheminMax];
    ASSERT_TRUE(ReplayMenu_NomArchive(r, path)) << c.own;
    EXPECT_EQ(std::wstring(path), std::wstring(L"C:\\A\\#05\\") + c.name);
  }
}

TEST(ArchiveNames, PastTwoHundredAndFiftyNineCharactersTheShortFormIsUsedAndPastThatNone) {
  const std::wstring name = L"Me_vs_Rival \x00E9_#05_vs_#11_Dojo_2024-03-09_21h05__REPLY05_a.bin";
  const std::wstring shortName = L"__REPLY05_a.bin";
  struct Case {
    size_t length;  // of the whole long form
    bool full;
  };
  for (const Case& c : {Case{259, true}, Case{260, false}}) {
    // The whole path is 3 ("C:\") + n + 1 (backslash) + the name, so n = length - 4 - name size
    // gives a path of exactly 259 or 260 characters.
    const std::wstring folder = L"C:\\" + std::wstring(c.length - 4 - name.size(), L'd');
    CaractereReplay path[kCheminMax];
    ASSERT_TRUE(ReplayMenu_NomArchive(Replay(folder.c_str()), path));
    // At 260 the long form no longer fits, so the name falls back to just "__" and the host name.
    EXPECT_EQ(std::wstring(path), folder + L"\\" + (c.full ? name : shortName)) << c.length;
  }
  // The same boundary is checked for the short form. At 260 even the short form does not fit, so
  // the call fails and the path is not checked.
  for (const Case& c : {Case{259, true}, Case{260, false}}) {
    const std::wstring folder = L"C:\\" + std::wstring(c.length - 4 - shortName.size(), L'd');
    CaractereReplay path[kCheminMax];
    EXPECT_EQ(ReplayMenu_NomArchive(Replay(folder.c_str()), path), c.full) << c.length;
    if (c.full) {
      EXPECT_EQ(std::wstring(path), folder + L"\\" + shortName);
    }
  }
}

TEST(ArchiveNames, ACutInsideASurrogatePairGoesBeforeThePair) {
  const std::wstring smile = L"\xD83D\xDE00";  // U+1F600, two units
  struct Case {
    size_t room;
    std::wstring text;
    std::wstring safe;
  };
  const Case cases[] = {
      // A player's field (23 units): the pair at units 22 and 23 does not fit, at 21 and 22 it does.
      {kNomJoueurArchive, std::wstring(22, L'a') + smile, std::wstring(22, L'a')},
      {kNomJoueurArchive, std::wstring(21, L'a') + smile + L"b", std::wstring(21, L'a') + smile},
      // What the cut leaves last is trimmed as ever.
      {kNomJoueurArchive, std::wstring(20, L'a') + L" ." + smile, std::wstring(20, L'a')},
      {kNomJoueurArchive, std::wstring(20, L'a') + L"?." + smile, std::wstring(20, L'a') + L"_"},
      // The stage's field (47 units).
      {kNomNiveauArchive, std::wstring(46, L's') + smile, std::wstring(46, L's')},
      {kNomNiveauArchive, std::wstring(45, L's') + smile, std::wstring(45, L's') + smile},
      // Nothing left: "Unknown", cut to the room.
      {2, smile, L"U"},
  };
  for (const Case& c : cases) {
    std::vector<CaractereReplay> safe(c.room + 1, L'#');
    ReplayMenu_NomSur(c.text.c_str(), c.room, safe.data());
    EXPECT_EQ(std::wstring(safe.data()), c.safe) << c.room << " " << c.text.size();
    EXPECT_EQ(safe[c.room], L'#');
  }
  // The archived name holds both cut names whole.
  ReplayArchive r = Replay(L"C:\\A\\#05");
  const std::wstring own = std::wstring(22, L'm') + smile;
  const std::wstring other = std::wstring(21, L'f') + smile + smile;
  r.nomPropre = own.c_str();
  r.nomAutre = other.c_str();
  CaractereReplay path[kCheminMax];
  ASSERT_TRUE(ReplayMenu_NomArchive(r, path));
  // The own name, 22 'm' and a pair, is cut to 22 'm'. The other name, 21 'f' and two pairs, keeps
  // its first pair at 23 units.
  EXPECT_EQ(std::wstring(path), L"C:\\A\\#05\\" + std::wstring(22, L'm') + L"_vs_" + std::wstring(21, L'f') + smile +
                                    L"_#05_vs_#11_Dojo_2024-03-09_21h05__REPLY05_a.bin");
}

TEST(ArchiveNames, TheHostNameAfterTheLastDoubleUnderscoreReply) {
  struct Case {
    std::wstring file;
    const char* host;  // null: refused
  };
  const Case cases[] = {
      {L"Me_vs_X_#05_vs_#11_Dojo_2024-03-09_21h05__REPLY05_a.bin", "REPLY05_a.bin"},
      {L"__REPLY", "REPLY"},
      {L"a__REPLY1__REPLY2 b", "REPLY2 b"},
      {L"Me__REPLY_vs___REPLYx", "REPLYx"},
      {L"REPLY05_a.bin", nullptr},
      {L"x_REPLY05", nullptr},
      {std::wstring(), nullptr},
      {L"x__REPLY?", nullptr},
      {L"x__REPLY|", nullptr},
      {L"x__REPLY\\a", nullptr},
      {L"x__REPLY\x007F", nullptr},
      {L"x__REPLY\x001F", nullptr},
      {L"x__REPLY\x00E9", nullptr},
  };
  for (const Case& c : cases) {
    char host[kNomHoteOctets];
    const bool read = ReplayMenu_NomHoteArchive(c.file.c_str(), host);
    // The wide name is narrowed unit by unit only for the failure message.
    EXPECT_EQ(read, c.host != nullptr) << std::string(c.file.begin(), c.file.end());
    if (read && c.host != nullptr) {
      EXPECT_STREQ(host, c.host);
    }
  }
}

TEST(ArchiveNames, HostNamesOfSixtyThreeCharactersAreKeptAndOfSixtyFourRefused) {
  for (size_t length : {size_t{5}, size_t{62}, size_t{63}, size_t{64}, size_t{65}}) {
    // The host name is "REPLY" padded with 'z' to the given length. Lengths 62 and 63 are read
    // back; 64 and 65 are refused rather than cut.
    const std::string host = "REPLY" + std::string(length - 5, 'z');
    const std::wstring file = L"Me_vs_X__" + std::wstring(host.begin(), host.end());
    char read[kNomHoteOctets];
    ASSERT_EQ(ReplayMenu_NomHoteArchive(file.c_str(), read), length <= 63) << length;
    if (length <= 63) {
      EXPECT_EQ(std::string(read), host);
    }
  }
}

TEST(ArchiveNames, TheOpponentNeedsTheLocalPrefixAndTheSeparatorAfterAtLeastOneCharacter) {
  const std::wstring sixtyThree(63, L'o');
  struct Case {
    const wchar_t* local;
    std::wstring file;
    const wchar_t* folder;
    const wchar_t* opponent;  // null: none
  };
  const Case cases[] = {
      {L"Me", L"Me_vs_Rival_#05_vs_#11_Dojo_2024-03-09_21h05__REPLY05_a.bin", L"#05", L"Rival"},
      {L"Me", L"Me_vs_A_#05_vs_B_#05_vs_C__REPLY", L"#05", L"A"},
      {L"Me", L"Me_vs_R_#05_vs_#11__REPLY", L"#06", nullptr},        // another folder's name
      {L"Me", L"Mx_vs_Rival_#05_vs_#11__REPLY", L"#05", nullptr},     // not the local player's
      {L"Me", L"me_vs_Rival_#05_vs_#11__REPLY", L"#05", nullptr},     // case counts
      {L"Me", L"Me_vs__#05_vs_#11__REPLY", L"#05", nullptr},          // separator at once
      {L"Me", L"Me_vs_x_#05_vs_#11__REPLY", L"#05", L"x"},            // one character is enough
      {L"Me", L"Me_vs_", L"#05", nullptr},
      {L"Me", L"Me_vs_" + sixtyThree + L"_#05_vs_#11", L"#05", sixtyThree.c_str()},
      {L"Me", L"Me_vs_" + sixtyThree + L"o_#05_vs_#11", L"#05", nullptr},
      {L"", L"Unknown_vs_Rival_#05_vs_#11__REPLY", L"#05", L"Rival"},
      {L"M:e.", L"M_e_vs_Rival_#05_vs_#11__REPLY", L"#05", L"Rival"},
      // A local name past 23 characters is cut as the archived names cut it.
      {L"ABCDEFGHIJKLMNOPQRSTUVWXYZ", L"ABCDEFGHIJKLMNOPQRSTUVW_vs_Rival_#05_vs_#11__REPLY", L"#05", L"Rival"},
  };
  for (const Case& c : cases) {
    CaractereReplay opponent[kNomJoueur];
    const bool read = ReplayMenu_LireAdversaire(c.file.c_str(), c.local, c.folder, opponent);
    EXPECT_EQ(read, c.opponent != nullptr) << std::string(c.file.begin(), c.file.end());
    if (read && c.opponent != nullptr) {
      EXPECT_EQ(std::wstring(opponent), c.opponent);
    }
  }
}

TEST(ArchiveNames, TheListingsWalkTheCharacterIdsTheHostNames) {
  const std::wstring named = L"0-16 19-21 24 29-33 39-48";
  std::wstring walked;
  // Each accepted id is extended while the next one is also accepted. Setting id to the run's end
  // lets the loop's ++id jump past it: 0..16 accepted and 17 refused gives "0-16".
  for (uint32_t id = 0; id <= 50; ++id) {
    if (!ReplayMenu_EmplacementPersonnage(id)) continue;
    uint32_t last = id;
    while (ReplayMenu_EmplacementPersonnage(last + 1)) ++last;
    if (!walked.empty()) walked += L' ';
    walked += std::to_wstring(id);
    if (last != id) walked += L"-" + std::to_wstring(last);
    id = last;
  }
  EXPECT_EQ(walked, named);
}

}  // namespace
