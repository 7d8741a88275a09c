// The start-up of the modules, before any window exists (behind the main window where another
// program holds the database): the store's process-wide objects in the order they depend on
// each other (the first opens, and on a first start creates, the database), then the HTTP
// session with the saved cookies. UI thread, or the thread of a start
// that waits for another program's lock (app/shell/StoreStart.h); a failure raises.
#pragma once

// The data-protection key judged (CheckDataProtectionKey), the store's singletons, then
// initAppObjects.
void initProgram();
// mainHttp := NewMyHttp, then the saved marketplace cookies restored into it.
void initAppObjects();
