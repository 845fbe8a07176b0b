// The main of the tests that are the host. Such a test process ends as the game ends with a
// plug-in in it: the plug-in is never unloaded and its worker threads still run. Returning
// from main would run this executable's static destructors under those threads, which no
// game does; so the process ends right after the tests, the way a player's quit ends it.
#include <gtest/gtest.h>

#include "testsupport/game_end.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vesk::test::EndAsTheGameEnds(RUN_ALL_TESTS());
}
