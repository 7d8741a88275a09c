// The store's start as the program sees it: tried before any window without waiting for
// another program's lock on the database file; where another program holds the file, the
// main window comes up first and the start is finished on a thread of its own, waiting as long
// as that program holds it (the status bar says so and names the file), then goes on. Only a
// fault that waiting cannot mend refuses the start. Once started, the start-up steps that have
// work (an older file's additions) run off the UI thread.
#pragma once

#include <functional>
#include <string>

enum class StoreStart {
  Started,  // the store's objects are made and loaded
  Waiting,  // another program holds the file: FinishStoreStart goes on once it lets go
};

// UI thread, before any window: initProgram with no wait for a lock. A failure that is no
// lock is raised (it names the file).
StoreStart TryStartStore();
// Whether the store's objects are made (the end of the program stores what is pending only
// then). Any thread.
bool StoreStarted();
// Blocks a background thread until the store has started (at once when it has, or when no
// start waits). Never on the UI thread.
void WaitForStoreStarted();
// The text the status bar shows while another program holds the file.
std::string StoreWaitText();

// After TryStartStore gave Waiting, on the UI thread with the main window up: a thread of its
// own runs initProgram again (each try within the driver's busy wait) until it succeeds, the
// status bar saying StoreWaitText meanwhile; then `started` runs on the UI thread. A failure
// that is no lock runs `refused` with its text on the UI thread.
void FinishStoreStart(std::function<void()> started, std::function<void(std::string)> refused);
// Any thread, once started: the start-up steps that have work, on a thread of its own.
void RunStartStepsInBackground();
