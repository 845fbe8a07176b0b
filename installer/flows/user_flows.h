// The four flows behind the main window's buttons Install, Uninstall, Repair and Update.
// Each runs on the user-interface thread, never while BusyFlag is set, asks its
// questions through AskUser, and starts the one worker with StartWorker when it needs
// one (app.h: worker protocol). Uninstall and Repair do their work at once.
#pragma once

void StartInstall();
void UninstallTicked();
// Repair: a clean install (clean_install.cpp).
void CleanInstall();
// Update: the plan by digests, then the update worker (update_plan.cpp).
void PlanUpdate();
