// The management window: menus that open the dialogs (app/shell/MenuDialogs.h), the paged order
// table with its view, reset and delete actions, the status bar that the service writes to,
// and the publisher's notice pane. One instance, made by the start-up on the UI thread.
// Everything here runs on the UI thread except SetStatusBarText, which any thread may call.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/shell/BackgroundWork.h"
#include "app/shell/OrderPaging.h"
#include "basekit/String.h"
#include "service/Order.h"

class QAction;
class Label;
class NoticePane;
class QueuedStatusBar;
class StatusBarSink;
class Table;
class Tray;

class MWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the whole window (not shown yet) over the order store given and fills the first
  // page (1 in the program; the benchmark starts elsewhere).
  explicit MWindow(Order& orders, int32_t firstPage = 1);
  ~MWindow() override;

  // Any thread: queues the text for the status bar's first item and returns at once; texts
  // are applied in call order.
  void SetStatusBarText(const String& text);
  // The same as the service's status-bar sink (service/StatusBar.h), for the start-up to put
  // in force.
  StatusBarSink& StatusBar();

  // The page fill, read off the UI thread and shown once read, after the fills and changes
  // asked before it; a page that cannot be read leaves the rows shown and says why.
  void FlushOrderList(PageMove move);
  // Whether a fill or a change of the order list is running or waiting.
  bool OrderListBusy() const { return orderWork_.Busy(); }
  // The page shown by the last fill and the page count then, after the clamps.
  const PageShown& LastShown() const { return lastShown_; }
  int32_t OrderListPage() const { return paging_.Stored(); }
  // The orders of the page shown, in the order the store gave them (a row's insertion
  // number is its position here).
  const std::vector<OrderInfo>& OrderInfoList() const { return orderInfoList_; }

  // The menu entries by key (app/shell/MenuDialogs.h, plus "aboutUs").
  QAction* MenuAction(const String& key) const;

  // The closing handler: asked when the seller closes the window; false keeps it open.
  void SetClosingHandler(std::function<bool()> mayClose);
  // The notification-area icon that a minimised window hides into; without one (or while
  // no notification area exists) minimising leaves the window where it is.
  void SetTray(Tray* tray);

  // The context actions of the order table, as the menu runs them.
  void ViewSelectedOrder();
  void ResetSelectedOrders();
  void DeleteSelectedOrders();

 signals:
  // The seller closed the window and the closing handler agreed.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void menuInit();
  void statusBarInit();
  void orderListInit();
  void publicWebViewInit();
  // A change of one order, run off the UI thread.
  using OrderWrite = std::function<SqlError()>;
  // Once the seller has said yes: decides the change of each selected order (asking more on
  // the UI thread where it must), then runs the changes and refills the page; every order that
  // a change kept is named afterwards with the reason, one line each.
  void actOnSelected(bool logEach, const std::function<OrderWrite(const OrderInfo& order)>& decide);
  // Queues a fill; writes, when given, run first on the same worker and give the failure to
  // show after the fill.
  void queueFill(PageMove move, std::function<String()> writes);
  // Back on the UI thread: shows the page read, or keeps the rows and says why not.
  void showOrders(const OrderPaging& paging, const PageShown& shown,
                  std::vector<OrderInfo> list, const String& failure);

  Order& orders_;
  OrderPaging paging_;
  std::vector<OrderInfo> orderInfoList_;
  std::map<String, QAction*> menuActions_;
  Table* orderList_ = nullptr;
  Label* pageLabel_ = nullptr;
  NoticePane* noticePane_ = nullptr;
  std::unique_ptr<QueuedStatusBar> statusBar_;
  std::function<bool()> mayClose_;
  Tray* tray_ = nullptr;
  PageShown lastShown_;
  BackgroundQueue orderWork_{this};
};

// NewMWindow: makes the window over the process-wide Order (made here when it does not
// exist yet). The window is the process's mainWindow once the start-up has set it.
std::unique_ptr<MWindow> NewMWindow();

// The process's main window (nullptr before the start-up made it); any thread may read it,
// for instance to own a question, but only the UI thread may use the widget.
MWindow* mainWindow();
void SetMainWindow(MWindow* window);
