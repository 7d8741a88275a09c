/*
 * Builds the notice pane as a web view on a private profile that cancels every download. Its page
 * lets a navigation through only when the scheme and host pass IsNoticeAddress, and opens no new
 * windows. Settings switch off script pop-ups, local file access, plug-ins, full screen, screen
 * capture and clipboard access. The pane owns the profile and the page and deletes both itself.
 */
#include "app/shell/NoticePane.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "app/shell/NoticePage.h"
#include "basekit/Log.h"
#include "widgetkit/Controls.h"

NoticeWebPage::NoticeWebPage(QWebEngineProfile* profile, QObject* parent)
    : LoggedWebPage(profile, parent) {}

// The navigation type and frame flag are ignored, so links, redirects and sub-frames all meet the
// same test; each refusal is counted and logged.
bool NoticeWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (IsNoticeAddress(url.scheme().toStdString(), url.host().toStdString())) return true;
  ++refused_;
  LogLine("notice pane: not opened: " + url.toDisplayString().toStdString());
  return false;
}

// Returning nullptr makes any request for a new window or tab open nothing.
QWebEnginePage* NoticeWebPage::createWindow(WebWindowType) { return nullptr; }

NoticePane::NoticePane(QWidget* parent)
    : QWebEngineView(parent), profile_(new QWebEngineProfile(this)) {
  // A pane of its own: no cookies or cache kept, and nothing downloaded.
  connect(profile_, &QWebEngineProfile::downloadRequested, this,
          [](QWebEngineDownloadRequest* download) { download->cancel(); });
  page_ = new NoticeWebPage(profile_, this);
  QWebEngineSettings* settings = page_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  setPage(page_);
  setContextMenuPolicy(Qt::NoContextMenu);
}

// Left to Qt's child cleanup, the profile, made first, would be deleted before the page that uses
// it.
NoticePane::~NoticePane() {
  // The page goes before its profile.
  delete page_;
  delete profile_;
}

void NoticePane::Open() { load(QUrl(ToQString(NoticePageUrl()))); }
