/*
 * Sends each console message of an embedded page to the log. The level is ignored, and the message
 * and source address are passed through the log's address filters.
 */
#include "app/shell/LoggedWebPage.h"

#include "basekit/Log.h"
#include "service/LoginWindow.h"

LoggedWebPage::LoggedWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

void LoggedWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                             int lineNumber, const QString& sourceID) {
  LogLine(ConsoleLogLine(message.toStdString(), lineNumber, sourceID.toStdString()));
}

String ConsoleLogLine(const String& message, int lineNumber, const String& source) {
  // The line has the form "js: message (source:line)", with message and source as the filters
  // return them.
  return "js: " + AddressesForLog(message) + " (" + AddressForLog(source) + ":" +
         std::to_string(lineNumber) + ")";
}
