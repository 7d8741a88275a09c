// The page of every embedded browser of the program: its console lines go to the program's log
// as the program's own lines do, every address in them without its query and fragment, which
// can carry tokens. UI thread only.
#pragma once

#include <QWebEnginePage>

#include "basekit/String.h"

class QWebEngineProfile;

class LoggedWebPage : public QWebEnginePage {
 public:
  LoggedWebPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceID) override;
};

// The log line of one console message from the page at source.
String ConsoleLogLine(const String& message, int lineNumber, const String& source);
