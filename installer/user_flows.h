// The four flows behind the main window's buttons Install, Uninstall, Repair and Update.
// Each runs on the user-interface thread, never while BusyFlag is set, asks its
// questions through AskUser, and starts the one worker with StartWorker when it needs
// one (app.h: worker protocol).
//
// Here each flow asks its opening questions; the work behind them (undo of install
// logs, clean install, the install and update workers) joins the same functions with
// the install engine.
#pragma once

void StartInstall();
void UninstallTicked();
void CleanInstall();
void PlanUpdate();
