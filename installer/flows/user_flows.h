// The four flows behind the main window's buttons Install, Uninstall, Repair and Update.
// Each runs on the user-interface thread, never while BusyFlag is set, asks its
// questions through AskUser, and starts the one worker with StartWorker when it needs
// one (app.h: worker protocol). Uninstall and Repair do their work at once.
#pragma once

#include <string>

// What Install warns about before it starts: VeskTools neither installed nor selected
// (ticked with a zip), and no ASI loader in the game folder when the selected VeskTools
// zip brings none either (the release's holds none).
struct InstallWarning {
  bool toolsMissing = false;
  bool loaderMissing = false;
};
InstallWarning InstallWarningFor(bool toolsInstalled, bool toolsSelected, bool loaderPresent, bool zipHasLoader);
// The warning's text, each missing piece said once in its own words; empty when nothing
// is missing.
std::wstring InstallWarningText(const InstallWarning& warning);

void StartInstall();
void UninstallTicked();
// Repair: a clean install (clean_install.cpp).
void CleanInstall();
// Update: the plan by digests, then the update worker (update_plan.cpp).
void PlanUpdate();
