#include "app/shell/MWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QLayout>
#include <QStatusBar>
#include <QToolBar>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "app/shell/AppIcon.h"
#include "app/shell/MenuDialogs.h"
#include "app/shell/NoticePane.h"
#include "app/shell/OrderViewWindow.h"
#include "app/shell/ShellTexts.h"
#include "app/shell/StatusBar.h"
#include "app/shell/StoreStart.h"
#include "app/shell/Tray.h"
#include "app/upgrade/UpgradeVersion.h"
#include "basekit/Log.h"
#include "platform/WindowStyle.h"
#include "widgetkit/Controls.h"
#include "widgetkit/Guarded.h"
#include "widgetkit/Modal.h"
#include "widgetkit/OwnerChain.h"
#include "widgetkit/Table.h"
#include "widgetkit/UiMessageBoxes.h"
#include "widgetkit/WindowToolkit.h"

namespace {
constexpr int kClientWidth = 600;
constexpr int kClientHeight = 400;
constexpr int kStatusBarHeight = 80;

// Caption, system menu and minimise box; no sizing frame, no maximise box.
constexpr uint32_t kMainWindowStyle = kStyleCaption | kStyleSystemMenu | kStyleMinimizeBox;

// The menus in order; an empty key is a separator.
struct MenuEntry {
  const char* text;
  std::string_view key;
};
struct MenuSpec {
  const char* title;
  std::vector<MenuEntry> entries;
};

const std::vector<MenuSpec>& menuSpecs() {
  static const std::vector<MenuSpec> specs = {
      {"系统", {{"服务管理", kMenuServiceMgr}, {nullptr, {}}, {"设置", kMenuSetting},
                {"旺旺发货测试", kMenuWangwangTest}}},
      {"分类", {{"分类列表", kMenuCgList}, {"新添分类", kMenuCgNew}}},
      {"卡密", {{"卡密列表", kMenuItemList}, {"新添卡密", kMenuItemNew}, {nullptr, {}},
                {"批量导入", kMenuItemImport}}},
      {"关于", {{"关于我们", kMenuAboutUs}, {nullptr, {}}, {"提交BUG或建议", kMenuSendBug}}},
  };
  return specs;
}

std::atomic<MWindow*> theMainWindow{nullptr};
}  // namespace

MWindow::MWindow(Order& orders, int32_t firstPage) : orders_(orders), paging_(firstPage) {
  InitMainWindowWithStyle(this, kMainWindowStyle, kExStyleDialogModalFrame);
  setObjectName("mainWindow");
  setWindowTitle(ToQString(String(kProductTitle) + "  " + GetVerString()));
  setWindowIcon(appIcon());
  setFixedSize(kClientWidth, kClientHeight);
  // The toolkit's tool bar stays empty here; shown, it would take room from the client area.
  if (auto* tools = findChild<QToolBar*>()) tools->hide();
  menuInit();
  statusBarInit();
  orderListInit();
  publicWebViewInit();
  SetWindowToDesktopCenter(this);
  WatchSellersMinimise();
}

MWindow::~MWindow() = default;

void MWindow::menuInit() {
  for (const MenuSpec& group : menuSpecs()) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(group.title));
    for (const MenuEntry& entry : group.entries) {
      if (entry.text == nullptr) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(entry.text));
      const String key(entry.key);
      action->setObjectName(ToQString(key));
      menuActions_[key] = action;
      if (entry.key == kMenuAboutUs) {
        connect(action, &QAction::triggered, this,
                Guarded([this] { ShowMessage(this, kAboutTitle, kAboutText); }));
        continue;
      }
      DialogOpener open = MenuDialogOpener(entry.key);
      // A dialog that is not there yet leaves its entry visible and disabled.
      action->setEnabled(static_cast<bool>(open));
      if (open) connect(action, &QAction::triggered, this, Guarded([this, open] { open(this); }));
    }
  }
}

void MWindow::statusBarInit() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("statusBar");
  bar->setFixedHeight(kStatusBarHeight);
  bar->setSizeGripEnabled(false);  // the window has a fixed size
  auto* item = new QLabel(QString::fromUtf8(kStatusReady), bar);
  item->setObjectName("statusText");
  item->setTextFormat(Qt::PlainText);
  // 100 wide as laid out, growing for a longer text rather than clipping it.
  item->setMinimumWidth(100);
  bar->addWidget(item);
  statusBar_ = std::make_unique<QueuedStatusBar>(item);
}

void MWindow::orderListInit() {
  auto* client = new QWidget(this);
  client->setObjectName("client");
  setCentralWidget(client);
  // The client area for placing children: the window's inside without menu and status bar.
  layout()->activate();
  const int w = client->width();
  const int h = client->height();

  orderList_ = NewTable(client, w - 165, h - 75, 5, 5);
  orderList_->setObjectName("orderList");
  orderList_->AddColumn("ID", 1);
  orderList_->AddColumn("订单号", 80);
  orderList_->AddColumn("买家", 65);
  orderList_->AddColumn("处理时间", 65);
  orderList_->AddColumn("状态", -1);
  orderList_->AddColumn("备注", 150);
  orderList_->AddMenuAction("查看详细信息", [this] { ViewSelectedOrder(); })
      ->AddMenuAction("重置为待处理", [this] { ResetSelectedOrders(); })
      ->AddSeparatorAction()
      ->AddMenuAction("删除", [this] { DeleteSelectedOrders(); });

  pageLabel_ = NewLabel(client, "", 100, 22, w - 365, h - 67);
  pageLabel_->setObjectName("pageLabel");
  struct PageButton {
    const char* text;
    const char* name;
    int x;
    PageMove move;
  };
  for (const PageButton& b : {PageButton{"刷新", "refreshButton", 5, PageMove::Refresh},
                              PageButton{"前一页", "previousPageButton", w - 265, PageMove::Previous},
                              PageButton{"后一页", "nextPageButton", w - 215, PageMove::Next}}) {
    Button* button = NewButton(client, b.text, 50, 22, b.x, h - 67);
    button->setObjectName(b.name);
    const PageMove move = b.move;
    connect(button, &QPushButton::clicked, this, Guarded([this, move] { FlushOrderList(move); }));
  }
  FlushOrderList(PageMove::Initial);
}

void MWindow::publicWebViewInit() {
  QWidget* client = centralWidget();
  noticePane_ = new NoticePane(client);
  noticePane_->setObjectName("noticePane");
  noticePane_->setGeometry(client->width() - 155, 5, 150, client->height() - 35);
  noticePane_->show();
  noticePane_->Open();
}

void MWindow::FlushOrderList(PageMove move) { queueFill(move, nullptr); }

void MWindow::queueFill(PageMove move, std::function<String()> writes) {
  orderWork_.Queue([this, move, writes = std::move(writes)] {
    // The fill works on a copy of the paging, kept only once the page has been read.
    struct Fill {
      OrderPaging paging;
      PageShown shown;
      std::vector<OrderInfo> list;
      String failure, writeFailure;
    };
    auto fill = std::make_shared<Fill>(Fill{paging_, {}, {}, {}, {}});
    return BackgroundQueue::Step{
        // The store, not the window, goes to the worker: the window may be gone before it ends.
        [orders = &orders_, move, writes, fill] {
          // A start that waits for another program's lock reads once the store is there.
          WaitForStoreStarted();
          if (writes) fill->writeFailure = writes();
          const int32_t count = orders->GetMaxPage(-1, kOrdersPerPage);
          fill->shown = fill->paging.Move(move, count);
          try {
            fill->list = orders->GetLst(-1, fill->shown.page, kOrdersPerPage, count);
          } catch (const std::exception& e) {
            fill->failure = e.what();
          }
        },
        [this, fill] {
          showOrders(fill->paging, fill->shown, std::move(fill->list), fill->failure);
          // A change the store refused is said, not passed over: the refill shows the row as
          // it is.
          if (!fill->writeFailure.empty()) ShowMessage(this, "警告", fill->writeFailure);
        }};
  });
}

void MWindow::showOrders(const OrderPaging& paging, const PageShown& shown,
                         std::vector<OrderInfo> list, const String& failure) {
  // A page that cannot be read (the database locked past its timeout) leaves the rows shown
  // before, so that the seller never sees the orders vanish, and says why.
  if (!failure.empty()) {
    ShowMessage(this, "警告", "读取订单失败！表格仍显示上次读取的内容。\n\n" + failure);
    return;
  }
  paging_ = paging;
  orderList_->ClearRowData();
  for (const OrderInfo& order : list) {
    orderList_->AddRowData(order.Id, order.OrderId, order.Buyer, order.Time.Format("Y-m-d H:i:s"),
                           OrderStateText(order), order.TextMsg);
  }
  orderInfoList_ = std::move(list);
  pageLabel_->setText(ToQString(shown.label));
  orderList_->Model()->Sort(0, Qt::DescendingOrder);
  lastShown_ = shown;
}

void MWindow::ViewSelectedOrder() {
  const std::vector<int> selected = orderList_->SelectedIndexes();
  if (selected.empty()) return;
  const OrderInfo order = orderInfoList_.at(static_cast<size_t>(selected.front()));
  std::unique_ptr<OrderViewWindow> view = NewOrderViewWindow(this, order);
  RunModal(view.get());
}

void MWindow::ResetSelectedOrders() {
  if (!ConfirmOk(this, kResetQuestionTitle, kResetQuestionText)) return;
  actOnSelected(true, [this](const OrderInfo& order) -> OrderWrite {
    // An order in flight is settled by the service; one whose cards were
    // committed gets its stored text again unless the seller asks for a
    // second set of cards.
    if (OrderInFlight(order)) {
      return [text = OrderResetInFlightText(order.OrderId)] { return SqlError(text); };
    }
    Order::ResetChoice choice = Order::ResetChoice::Fresh;
    if (OrderCardsCommitted(order)) {
      // A second set of cards cannot be taken back from the buyer.
      choice = ConfirmIrreversible(this, kResetQuestionTitle, ResetNewCardsQuestion(order.OrderId))
                   ? Order::ResetChoice::NewCards
                   : Order::ResetChoice::StoredText;
    }
    return [orders = &orders_, id = order.Id, choice] { return orders->Reset(id, choice); };
  });
}

void MWindow::DeleteSelectedOrders() {
  // A delete cannot be undone: Return on either question keeps the orders.
  if (!ConfirmIrreversible(this, kDeleteQuestionTitle, kDeleteQuestionText)) return;
  actOnSelected(false, [this](const OrderInfo& order) -> OrderWrite {
    // An order in flight is settled by the service; one whose cards were
    // committed while it may still be paid goes only when the seller says so.
    if (OrderInFlight(order)) {
      return [text = OrderDeleteInFlightText(order.OrderId)] { return SqlError(text); };
    }
    Order::DeleteChoice choice = Order::DeleteChoice::Unsent;
    if (OrderDeleteAsks(order)) {
      if (!ConfirmIrreversible(this, kDeleteQuestionTitle,
                               DeleteCardsSentQuestion(order.OrderId))) {
        return [] { return SqlError(); };
      }
      choice = Order::DeleteChoice::CardsSent;
    }
    return [orders = &orders_, id = order.Id, choice] { return orders->Del(id, choice); };
  });
}

void MWindow::actOnSelected(bool logEach,
                            const std::function<OrderWrite(const OrderInfo& order)>& decide) {
  const std::vector<int> selected = orderList_->SelectedIndexes();
  if (selected.empty()) return;
  // The questions are asked here; the writes run with the refill, off the UI thread.
  std::vector<OrderWrite> writes;
  for (int index : selected) {
    if (logEach) LogLine("重置：" + std::to_string(index));
    writes.push_back(decide(orderInfoList_.at(static_cast<size_t>(index))));
  }
  queueFill(PageMove::Refresh, [writes = std::move(writes)] {
    // Each reason names its order; the same reason twice (a database error) is said once.
    std::vector<String> kept;
    for (const OrderWrite& write : writes) {
      const SqlError err = write();
      if (err && std::find(kept.begin(), kept.end(), err.Message()) == kept.end()) {
        kept.push_back(err.Message());
      }
    }
    return StringArray(std::move(kept)).Implode("\n");
  });
}

void MWindow::SetStatusBarText(const String& text) { statusBar_->SetStatusBarText(text); }

StatusBarSink& MWindow::StatusBar() { return *statusBar_; }

QAction* MWindow::MenuAction(const String& key) const {
  auto it = menuActions_.find(key);
  return it == menuActions_.end() ? nullptr : it->second;
}

void MWindow::SetClosingHandler(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }

void MWindow::SetTray(Tray* tray) { tray_ = tray; }

void MWindow::closeEvent(QCloseEvent* event) {
  bool close = true;
  RunGuarded([&] { close = !mayClose_ || mayClose_(); });
  if (!close) {
    event->ignore();
    return;
  }
  event->accept();
  emit closed();
}

void MWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LogLine(std::to_string(width()) + " " + std::to_string(height()));
}

void MWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (!isMinimized()) {
    // Brought back by the window manager rather than the notification area: the dialogs it
    // owns come back with it.
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && isVisible()) {
      QMetaObject::invokeMethod(
          this, Guarded([this] { RestoreWithOwnedWindows(this, BroughtBackBy::WindowManager); }),
          Qt::QueuedConnection);
    }
    return;
  }
  LogLine("minimised");
  // The open dialogs go with it, as an owner chain does, and come back with it.
  MinimiseOwnedWindows(this);
  // Without a notification area nothing could bring a hidden window back.
  if (tray_ == nullptr || !tray_->Available()) return;
  // After the state change has run its course (showMinimized shows the window at its end).
  QMetaObject::invokeMethod(
      this,
      Guarded([this] {
        if (!isMinimized()) return;
        // Only hidden: clearing the minimised state now would map the window again behind
        // Qt's back (an unpainted ghost under a window manager). Bringing it back from the
        // notification area restores it with its dialogs (SwitchToThisWindow).
        hide();
        LogLine("hidden into the notification area");
        tray_->ShowBalloon(QString::fromUtf8(kMinimisedBalloonTitle),
                           QString::fromUtf8(kMinimisedBalloonText), false);
      }),
      Qt::QueuedConnection);
}

std::unique_ptr<MWindow> NewMWindow() { return std::make_unique<MWindow>(orderInstance()); }

MWindow* mainWindow() { return theMainWindow.load(); }

void SetMainWindow(MWindow* window) { theMainWindow.store(window); }
