// The end of the program while a bulk import is still storing: the exit lets it finish,
// bounded, with the main window closed to input and the status bar saying that the program
// ends once the import is stored. UI thread, after the message loop has ended.
#pragma once

#include <chrono>

class QLabel;
class QWidget;

// How long the exit waits for a running import before it ends the process anyway.
inline constexpr std::chrono::seconds kExitImportBound{120};

// Returns at once when no import runs; otherwise once it has ended or the bound has passed
// (which is logged: that import is then not stored). The status label shows the progress
// (the UI-thread bridge takes no texts once the loop has ended). Either may be null.
void FinishImportBeforeExit(QWidget* window, QLabel* status,
                            std::chrono::milliseconds bound = kExitImportBound);
