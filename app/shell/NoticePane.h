// The publisher's notice page in the main window: a web view on a profile of its own (off the
// record) that opens the notice page once and stays on the publisher's host. A link, a
// redirect or a script that leads elsewhere opens nowhere; no pop-ups, downloads, plug-ins or
// file access; certificates are checked as the browser does. UI thread only.
#pragma once

#include <QWebEngineView>

#include "app/shell/LoggedWebPage.h"

class QWebEngineProfile;

// The page's rules: every navigation, in any frame, must be a notice address
// (app/shell/NoticePage.h); new windows are refused.
class NoticeWebPage final : public LoggedWebPage {
  Q_OBJECT

 public:
  NoticeWebPage(QWebEngineProfile* profile, QObject* parent);

  // Navigations refused so far, for the record.
  int Refused() const { return refused_; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  int refused_ = 0;
};

class NoticePane final : public QWebEngineView {
  Q_OBJECT

 public:
  explicit NoticePane(QWidget* parent);
  ~NoticePane() override;

  // Loads the notice page (once, at the window's start).
  void Open();
  NoticeWebPage* Page() const { return page_; }

 private:
  QWebEngineProfile* profile_;
  NoticeWebPage* page_;
};
