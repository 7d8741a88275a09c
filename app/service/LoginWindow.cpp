#include "app/service/LoginWindow.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>
#include <functional>
#include <future>

#include "app/shell/AppIcon.h"
#include "app/shell/LoggedWebPage.h"
#include "basekit/Log.h"
#include "widgetkit/Modal.h"
#include "widgetkit/OwnerChain.h"
#include "widgetkit/UiThread.h"
#include "widgetkit/WindowToolkit.h"

namespace {
const char* const kLoginTitle = "淘宝登录 -- 请登录成功后关闭此窗口";
constexpr int kLoginWidth = 300;
constexpr int kLoginHeight = 300;
}  // namespace

// Tells the waiting thread that the window is gone. Also when the request to open it never
// ran: the last copy of an unrun request ends the wait.
class WebLoginWindow::Closed {
 public:
  ~Closed() { Done(); }
  void Done() {
    std::call_once(once_, [this] { promise_.set_value(); });
  }
  std::future<void> Future() { return promise_.get_future(); }

 private:
  std::promise<void> promise_;
  std::once_flag once_;
};

WinInfo OpenWin(QWidget* owner, QWebEngineProfile* profile, const QString& title,
                const QString& address, int width, int height,
                const std::function<void(QWebEngineView*)>& attach) {
  auto* window = new QWidget(owner, Qt::Window);
  auto* web = new QWebEngineView(window);
  web->setPage(new LoggedWebPage(profile, web));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(web);  // fills the client area and follows its resizes
  window->resize(width, height);
  window->setWindowIcon(appIcon());
  window->setWindowTitle(title);
  if (attach) attach(web);
  // Before the window is shown: a page whose navigation starts after the show may never
  // take input.
  web->setUrl(QUrl(address));
  return {window, web};
}

WebLoginWindow::WebLoginWindow(QWidget* owner, QWebEngineProfile* profile)
    : owner_(owner),
      profile_(profile),
      context_(std::make_unique<QObject>()),
      life_(std::make_shared<WebLoginWindow*>(this)) {
  // The program is ending: the waiting start thread must not wait for ever.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, context_.get(), [this] {
    delete window_;
  });
}

WebLoginWindow::~WebLoginWindow() {
  life_.reset();
  delete window_;
  context_.reset();
}

void WebLoginWindow::ShowAndWait() {
  if (IsUiThread()) {
    LogLine("login window asked for on the UI thread; not opened");
    return;
  }
  auto closed = std::make_shared<Closed>();
  std::future<void> gone = closed->Future();
  try {
    CallOnUiThread([this, closed] { open(closed); });
  } catch (const Error& failure) {
    LogLine(std::string("login window not opened: ") + failure.what());
    return;
  }
  closed.reset();
  gone.wait();
}

void WebLoginWindow::Close() {
  if (!UiThreadAvailable()) return;  // quitting: the window goes with the program
  PostToUiThread([alive = std::weak_ptr<WebLoginWindow*>(life_)] {
    if (auto self = alive.lock(); self && (*self)->window_) (*self)->window_->close();
  });
}

void WebLoginWindow::open(const std::shared_ptr<Closed>& closed) {
  // Requests are served one window at a time: a second one waits for the window open now.
  if (window_) {
    QObject::connect(window_, &QObject::destroyed, [closed] { closed->Done(); });
    return;
  }
  // Owned by the dialog that is modal now (the service dialog), so that it takes input; it
  // blocks that dialog's chain only, so the notification area still answers.
  QWidget* ownerNow = ModalOwnerOr(owner_);
  WinInfo info = OpenWin(
      ownerNow, profile_, QString::fromUtf8(kLoginTitle), QString::fromStdString(LoginAddress()),
      kLoginWidth, kLoginHeight, [](QWebEngineView* web) {
        QObject::connect(web, &QWebEngineView::urlChanged, web, [web](const QUrl& url) {
          const String address = url.toString().toStdString();
          LogLine("login window at " + AddressForLog(address));
          if (ClosesLoginWindow(address)) web->window()->close();
        });
      });
  QWidget* window = info.MainWindow;
  window_ = window;
  window->setObjectName("loginWindow");
  info.Web->setObjectName("loginBrowser");
  window->setWindowModality(Qt::WindowModal);
  JoinOwnerChain(window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(window, &QObject::destroyed, [closed] { closed->Done(); });

  // Centred over the main window, whoever owns it, and moved in where that would put it
  // past an edge of the main window's screen.
  if (owner_) {
    const QRect over = owner_->frameGeometry();
    const QSize size = window->frameGeometry().size();
    const WindowOrigin origin = CentredOver(over.x(), over.y(), over.width(), over.height(),
                                            size.width(), size.height());
    window->move(OnOwnersScreen(window, owner_, QPoint(origin.x, origin.y)));
  }
  window->show();
  window->raise();
  window->activateWindow();
}
