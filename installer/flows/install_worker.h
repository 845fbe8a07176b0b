// The install and update workers: the one thread that installs the cards while
// BusyFlag is set (app.h: worker protocol), and the update plan it carries out.
#pragma once

#include <windows.h>

#include "installer/window/app.h"

constexpr int ComponentCardCount = 3;  // cards 0..2 hold the plug-ins

// Filled by PlanUpdate, read by UpdateWorker. A content card is selected only to finish
// an install that did not finish: it is installed again whole. interrupted marks a card
// selected because its last install or update was stopped before its end.
struct UpdatePlanState {
  int selected[CardCount];
  int interrupted[CardCount];
  int changed[ComponentCardCount];
  int stageModules;
};
extern UpdatePlanState UpdatePlan;

// What a stopped run left: the installer's own temporary files, and a user's settings
// file it had put aside. Runs before any flow changes the game folder.
void RecoverStoppedRun();

// Installs every ticked card that holds a zip, in card order.
DWORD WINAPI InstallWorker(void*);
// Installs the cards the plan selected, then the stage modules.
DWORD WINAPI UpdateWorker(void*);
