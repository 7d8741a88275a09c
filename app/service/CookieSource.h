// The embedded browser's cookie store as the service's cookie source: every cookie that the
// login profile's store adds or removes (HTTP-only ones included) is mirrored into a
// thread-safe copy, which answers the import's questions on the service's threads without
// waiting for the UI thread.
#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "service/CookieSource.h"
#include "service/CookieSourceMirror.h"

class QWebEngineCookieStore;

class WebCookieSource final : public CookieSource {
 public:
  // UI thread. Mirrors the store from now on; the store must outlive this object.
  explicit WebCookieSource(QWebEngineCookieStore* store);
  ~WebCookieSource() override;

  // Any thread; answers from the copy at once.
  std::optional<String> Cookies(const String& url) override;
  // Any thread: the copy drops the domain's cookies at once (no import finds them from now
  // on); their deletion from the browser's store is queued for the UI thread.
  void Forget(const String& domain) override;

 private:
  QWebEngineCookieStore* store_;
  CookieSourceMirror mirror_;
  // Receives the store's signals on the UI thread; the connections end with it.
  std::unique_ptr<QObject> context_;
};
