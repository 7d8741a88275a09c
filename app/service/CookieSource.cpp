/*
 * Keeps a thread-safe copy of the browser's cookie store. The store's add and remove signals reach
 * the copy on the UI thread, each cookie converted to a BrowserCookie, and Cookies answers from
 * that copy on any thread. Forget takes a domain's cookies out of the copy at once and posts their
 * deletion from the browser's store to the UI thread.
 */
#include "app/service/CookieSource.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <vector>

#include "widgetkit/UiThread.h"

namespace {

// A path or expiry is copied only when the cookie has one; an empty path or an invalid expiration
// date leaves the BrowserCookie's own default for that field.
BrowserCookie mirrored(const QNetworkCookie& cookie) {
  BrowserCookie copy;
  copy.name = cookie.name().toStdString();
  copy.value = cookie.value().toStdString();
  copy.domain = cookie.domain().toStdString();
  if (!cookie.path().isEmpty()) copy.path = cookie.path().toStdString();
  if (cookie.expirationDate().isValid()) copy.expires = cookie.expirationDate().toSecsSinceEpoch();
  copy.secure = cookie.isSecure();
  copy.httpOnly = cookie.isHttpOnly();
  return copy;
}

// The store deletes a cookie given its name, domain and path; a host-only cookie is named by
// its origin instead of a domain.
void deleteFromStore(QWebEngineCookieStore* store, const BrowserCookie& cookie) {
  QNetworkCookie named(QByteArray::fromStdString(cookie.name),
                       QByteArray::fromStdString(cookie.value));
  named.setPath(QString::fromStdString(cookie.path));
  const QString domain = QString::fromStdString(cookie.domain);
  if (domain.startsWith('.')) {
    named.setDomain(domain);
    store->deleteCookie(named);
  } else {
    store->deleteCookie(named, QUrl("http://" + domain + "/"));
  }
}

}  // namespace

WebCookieSource::WebCookieSource(QWebEngineCookieStore* store)
    : store_(store), context_(std::make_unique<QObject>()) {
  // Because context_ is the receiver, the lambdas run on its thread and are disconnected when it
  // goes. It is the last member, so it is destroyed before mirror_ and no signal can reach a
  // destroyed mirror.
  QObject::connect(store_, &QWebEngineCookieStore::cookieAdded, context_.get(),
                   [this](const QNetworkCookie& cookie) { mirror_.Add(mirrored(cookie)); });
  QObject::connect(store_, &QWebEngineCookieStore::cookieRemoved, context_.get(),
                   [this](const QNetworkCookie& cookie) { mirror_.Remove(mirrored(cookie)); });
}

WebCookieSource::~WebCookieSource() = default;

std::optional<String> WebCookieSource::Cookies(const String& url) { return mirror_.Cookies(url); }

void WebCookieSource::Forget(const String& domain) {
  // The cookies are read out before the copy forgets the domain, because the UI-thread task still
  // needs them to delete each one from the browser's store.
  std::vector<BrowserCookie> dropped = mirror_.CookiesOfDomain(domain);
  mirror_.Forget(domain);
  // The list is captured by value, so the task keeps it after Forget returns. The QPointer becomes
  // null if the store is destroyed before the task runs, and then nothing is deleted.
  PostToUiThread([store = QPointer<QWebEngineCookieStore>(store_), dropped] {
    if (!store) return;
    for (const BrowserCookie& cookie : dropped) deleteFromStore(store, cookie);
  });
}
