// The application icon, the resource "ICON_MAIN" built into the program; loaded once by the
// start-up and shown by the main window, the order view and the login window. UI thread.
#pragma once

#include <QIcon>

// Loads the icon from the resource; false when it is missing or unreadable.
bool LoadAppIcon();
// The icon loaded (an empty icon before LoadAppIcon).
const QIcon& appIcon();
