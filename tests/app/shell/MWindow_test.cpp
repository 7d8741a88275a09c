#include "app/shell/MWindow.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <map>
#include <mutex>
#include <thread>

#include "app/shell/MenuDialogs.h"
#include "app/shell/NoticePane.h"
#include "app/shell/OrderViewWindow.h"
#include "app/shell/ShellTexts.h"
#include "service/StatusBar.h"
#include "tests/app/ShellWindowTest.h"
#include "tests/sqldriver/RawDb.h"
#include "widgetkit/Table.h"

namespace {
// The label reads "page / pages", for example "2 / 3". With no orders it reads "0 / 0".
QString PageText(MWindow& w) { return FindControl<QLabel>(&w, "pageLabel")->text(); }

// The click only starts a page read. Waiting here means the checks that follow see the new page
// and not the rows from before the click.
void Click(MWindow& w, const char* button) {
  QTest::mouseClick(FindControl<QPushButton>(&w, button), Qt::LeftButton);
  WaitForOrderList(w);
}

// The order table that the paging and the context actions act on.
Table* Orders(MWindow& w) { return FindControl<Table>(&w, "orderList"); }

// The order id shown in a display row.
int64_t IdAt(MWindow& w, int row) {
  return std::get<int64_t>(Orders(w)->Model()->Value(row, 0).Get());
}

// Clearing first makes the selection exactly the rows given, whatever the table selected before.
// Each index selects its whole row, as a seller's click would.
void SelectRows(MWindow& w, std::initializer_list<int> rows) {
  Table* table = Orders(w);
  table->clearSelection();
  for (int row : rows) {
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// The action is found by its visible text and then triggered. Afterwards the helper waits for the
// list to be filled again, because reset and delete refill it. An unknown text records a failure
// but lets the test go on.
void RunContextAction(MWindow& w, const char* text) {
  for (QAction* action : Orders(w)->ContextMenu()->actions()) {
    if (action->text() == QString::fromUtf8(text)) {
      action->trigger();
      WaitForOrderList(w);
      return;
    }
  }
  ADD_FAILURE() << "no context action " << text;
}

// Builds a map from id to status for ids 1 through count. The tests expect -1 for an order that
// has been deleted, so one map comparison covers both changed and removed orders.
std::map<int64_t, int32_t> Statuses(int64_t count) {
  std::map<int64_t, int32_t> statuses;
  for (int64_t id = 1; id <= count; ++id) statuses[id] = OrderStatusOf(id);
  return statuses;
}

// The second member of Exec's result is the error, and it must be empty. Because this is a void
// helper, a failed ASSERT only returns from the helper, not from the test.
void DeleteOrdersUpTo(int64_t id) {
  DbHandle db;
  ASSERT_FALSE(db->Exec("delete from `orders` where `id` <= ?", {id}).second);
}
}  // namespace

using MWindowTest = ShellWindowTest;

// Opening the window creates the database file. An empty store gives page 0, and none of the three
// buttons moves it away from "0 / 0".
TEST_F(MWindowTest, EmptyStoreShowsZeroOfZero) {
  MWindow& w = OpenWindow(0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "tidewell2012.db"));
  EXPECT_EQ(PageText(w), "0 / 0");
  EXPECT_EQ(w.OrderListPage(), 0);
  EXPECT_EQ(Orders(w)->Model()->Len(), 0);
  for (const char* button : {"previousPageButton", "nextPageButton", "refreshButton"}) {
    Click(w, button);
    EXPECT_EQ(PageText(w), "0 / 0") << button;
  }
}

// 37 orders at 18 rows a page make 3 pages. Page 1 holds ids 37 to 20, page 2 holds ids 19 to 2,
// and page 3 holds id 1 alone. "前一页" on page 1 and "后一页" on page 3 leave the page where it is.
TEST_F(MWindowTest, PagesThirtySevenOrdersWithClampsAtBothEnds) {
  MWindow& w = OpenWindow(37);
  EXPECT_EQ(PageText(w), "1 / 3");
  ASSERT_EQ(Orders(w)->Model()->Len(), 18);
  EXPECT_EQ(IdAt(w, 0), 37);  // highest id first
  EXPECT_EQ(IdAt(w, 17), 20);
  Click(w, "previousPageButton");
  EXPECT_EQ(PageText(w), "1 / 3");
  EXPECT_EQ(w.OrderListPage(), 1);
  Click(w, "nextPageButton");
  EXPECT_EQ(PageText(w), "2 / 3");
  EXPECT_EQ(IdAt(w, 0), 19);
  Click(w, "nextPageButton");
  EXPECT_EQ(PageText(w), "3 / 3");
  ASSERT_EQ(Orders(w)->Model()->Len(), 1);
  EXPECT_EQ(IdAt(w, 0), 1);
  Click(w, "nextPageButton");
  EXPECT_EQ(PageText(w), "3 / 3");
  EXPECT_EQ(w.OrderListPage(), 3);

  // Deletions leave one page: "刷新" shows it and keeps the page it had.
  DeleteOrdersUpTo(19);
  // Only ids 20 to 37 remain, which is 18 orders and so exactly one page.
  Click(w, "refreshButton");
  EXPECT_EQ(PageText(w), "1 / 1");
  EXPECT_EQ(Orders(w)->Model()->Len(), 18);
  EXPECT_EQ(IdAt(w, 0), 37);
  // The window still holds page 3 even though the label shows "1 / 1". The kept page and the shown
  // page differ until the next move.
  EXPECT_EQ(w.OrderListPage(), 3);
  // "前一页" counts from the kept page: 2, clamped to the one page there is.
  Click(w, "previousPageButton");
  EXPECT_EQ(PageText(w), "1 / 1");
  EXPECT_EQ(w.OrderListPage(), 1);
}

// Reset and delete have to find the selected orders through the model's rows after a sort. Going
// by row position would hit the wrong orders.
TEST_F(MWindowTest, ResetAndDeleteActOnTheSelectedOrdersAfterAResortByBuyer) {
  MWindow& w = OpenWindow(18);
  const auto before = Statuses(18);
  // The seller sorts by buyer with a header click; rows and ids no longer line up.
  QHeaderView* header = Orders(w)->horizontalHeader();
  // A click 5 pixels inside header section 2, at half the header's height, sorts the table by the
  // buyer column.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
  ASSERT_EQ(Orders(w)->Model()->SortColumn(), 2);
  SelectRows(w, {0, 4});
  const int64_t first = IdAt(w, 0), second = IdAt(w, 4);
  ASSERT_NE(first, 18);  // really another order than by id
  // Both selected buyers must sort no later than the buyer in row 5, which shows the sort is
  // ascending.
  for (int64_t id : {first, second}) EXPECT_EQ(BuyerOfOrder(id) <= BuyerOfOrder(IdAt(w, 5)), true);

  // Cancel at the confirmation changes no status. Exactly one box is asked, with OK and Cancel.
  boxes.Answer({MessageBoxAnswer::Cancel});
  RunContextAction(w, "重置为待处理");
  EXPECT_EQ(Statuses(18), before);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Title, "重置为待处理");
  EXPECT_EQ(boxes.Shown()[0].Text, "确实要将所选择的项目【重置为待处理】吗？");
  EXPECT_EQ(boxes.Shown()[0].Buttons, MessageBoxButtons::OkCancel);

  // After OK, both selected orders read status 1 and every other order keeps its old status.
  boxes.Answer({MessageBoxAnswer::Ok});
  RunContextAction(w, "重置为待处理");
  auto expected = before;
  expected[first] = 1;
  expected[second] = 1;
  EXPECT_EQ(Statuses(18), expected);
  // Refilled and sorted by id again.
  EXPECT_EQ(IdAt(w, 0), 18);

  // The table is sorted by buyer again before the delete, so the deleted rows are again chosen by
  // display position.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
  SelectRows(w, {1, 2});
  const int64_t gone1 = IdAt(w, 1), gone2 = IdAt(w, 2);
  // A cancelled delete removes nothing. After OK, the two orders read -1 and 18 - 2 = 16 rows are
  // left.
  boxes.Answer({MessageBoxAnswer::Cancel});
  RunContextAction(w, "删除");
  EXPECT_EQ(Statuses(18), expected);
  boxes.Answer({MessageBoxAnswer::Ok});
  RunContextAction(w, "删除");
  expected[gone1] = -1;
  expected[gone2] = -1;
  EXPECT_EQ(Statuses(18), expected);
  EXPECT_EQ(Orders(w)->Model()->Len(), 16);
  EXPECT_EQ(boxes.Shown().back().Title, "删除");
  EXPECT_EQ(boxes.Shown().back().Text, "确实要【删除】所选择的项目吗？");
}

namespace {
// status, text_msg, send_msg of an order.
std::vector<SqlValue> OrderTexts(int64_t id) {
  DbHandle db;
  int64_t status = 0;
  std::string text, sent;
  EXPECT_FALSE(db->QueryRow("select status, text_msg, send_msg from orders where id = ?", {id})
                   .Scan(status, text, sent));
  return {status, text, sent};
}

// Runs a statement and expects no error, printing the SQL when one occurs.
void RunSql(const std::string& sql) {
  DbHandle db;
  EXPECT_FALSE(db->Exec(sql).second) << sql;
}
}  // namespace

// The answers are used in order: OK to the reset, then Cancel to the question about order 2. Order
// 3 is left unchanged and named in a warning. Order 2 keeps status 20003 and its send_msg, and its
// text_msg goes back to "发货结果确认中". Order 1 is reset to status 1 with both texts emptied.
TEST_F(MWindowTest, ResetRefusesAnOrderInFlightAndAsksBeforeASecondSetOfCards) {
  MWindow& w = OpenWindow(3);
  // 3 in flight; 2 refused after its cards were committed; 1 refused before any card.
  RunSql("update orders set status = 20003, text_msg = '发货结果确认中', send_msg = 'K1;' "
         "where id = 3");
  RunSql("update orders set status = 20003, text_msg = '发货失败！', send_msg = 'K2;' where id = 2");
  RunSql("update orders set status = 10004, text_msg = '错误的订单状态' where id = 1");
  Click(w, "refreshButton");
  Table* table = Orders(w);
  ASSERT_EQ(IdAt(w, 0), 3);
  // These are the state column texts for the three states set above.
  EXPECT_EQ(table->Model()->Value(0, 4).Text(), "确认中");
  EXPECT_EQ(table->Model()->Value(1, 4).Text(), "失败");
  EXPECT_EQ(table->Model()->Value(2, 4).Text(), "非可发货的状态");
  EXPECT_FALSE(SaveScreenshot(&w, "main-window-order-states").empty());

  // Yes to the reset, no to a second set of cards for 2: its stored text goes out again.
  SelectRows(w, {0, 1, 2});
  boxes.Answer({MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel});
  RunContextAction(w, "重置为待处理");
  EXPECT_EQ(OrderTexts(3), (std::vector<SqlValue>{int64_t{20003}, "发货结果确认中", "K1;"}));
  EXPECT_EQ(OrderTexts(2), (std::vector<SqlValue>{int64_t{20003}, "发货结果确认中", "K2;"}));
  EXPECT_EQ(OrderTexts(1), (std::vector<SqlValue>{int64_t{1}, "", ""}));
  // Three boxes appear: the confirmation, the question for order 2, and then the warning for order
  // 3. The warning comes after the questions for the individual orders.
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].Title, "重置为待处理");
  EXPECT_EQ(shown[1].Text, ResetNewCardsQuestion("201400000002"));
  // A second set of cards cannot be taken back: Return keeps the stored text.
  EXPECT_EQ(shown[1].Buttons, MessageBoxButtons::OkCancelDefaultCancel);
  EXPECT_EQ(shown[2].Title, "警告");
  EXPECT_EQ(shown[2].Text, OrderResetInFlightText("201400000003"));
  EXPECT_EQ(shown[2].Buttons, MessageBoxButtons::Ok);

  // Refused again by the marketplace; this time the seller asks for new cards.
  RunSql("update orders set text_msg = '发货失败！' where id = 2");
  // Now order 2 is reset fully and both texts are emptied. Two more boxes (confirmation and
  // question) bring the total to 5.
  Click(w, "refreshButton");
  SelectRows(w, {1});
  boxes.Answer({MessageBoxAnswer::Ok, MessageBoxAnswer::Ok});
  RunContextAction(w, "重置为待处理");
  EXPECT_EQ(OrderTexts(2), (std::vector<SqlValue>{int64_t{1}, "", ""}));
  EXPECT_EQ(boxes.Shown().size(), 5u);
}

// The answers are used in order: OK to the delete, Cancel for order 3, OK for order 2. Order 4 is
// kept and explained in a warning, and order 3 is kept because of the Cancel. Orders 2 and 1 are
// deleted. Order 1, which was delivered, gets no question of its own. Four boxes appear and 2 rows
// are left.
TEST_F(MWindowTest, DeleteRefusesAnOrderInFlightAndAsksBeforeOneWithCardsSent) {
  MWindow& w = OpenWindow(4);
  // 4 in flight; 3 and 2 refused after their cards were committed; 1 delivered.
  RunSql("update orders set status = 20003, text_msg = '发货结果确认中', send_msg = 'K4;' "
         "where id = 4");
  RunSql("update orders set status = 20003, text_msg = '发货失败！', send_msg = 'K3;' where id = 3");
  RunSql("update orders set status = 20001, text_msg = '当前订单不可进行发货处理', send_msg = "
         "'K2;' where id = 2");
  RunSql("update orders set status = 2, text_msg = 'K1;', send_msg = 'K1;' where id = 1");
  Click(w, "refreshButton");
  ASSERT_EQ(IdAt(w, 0), 4);

  // Yes to the delete, no for 3, yes for 2: 4 stays with a box that says why, 3 stays.
  SelectRows(w, {0, 1, 2, 3});
  boxes.Answer({MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel, MessageBoxAnswer::Ok});
  RunContextAction(w, "删除");
  EXPECT_EQ(OrderTexts(4), (std::vector<SqlValue>{int64_t{20003}, "发货结果确认中", "K4;"}));
  EXPECT_EQ(OrderTexts(3), (std::vector<SqlValue>{int64_t{20003}, "发货失败！", "K3;"}));
  EXPECT_EQ(OrderStatusOf(2), -1);
  EXPECT_EQ(OrderStatusOf(1), -1);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[1].Title, "删除");
  // A delete cannot be undone: both questions have Cancel as their default.
  EXPECT_EQ(shown[0].Buttons, MessageBoxButtons::OkCancelDefaultCancel);
  EXPECT_EQ(shown[1].Text, DeleteCardsSentQuestion("201400000003"));
  EXPECT_EQ(shown[1].Buttons, MessageBoxButtons::OkCancelDefaultCancel);
  EXPECT_EQ(shown[2].Text, DeleteCardsSentQuestion("201400000002"));
  EXPECT_EQ(shown[3].Title, "警告");
  EXPECT_EQ(shown[3].Text, OrderDeleteInFlightText("201400000004"));
  EXPECT_EQ(shown[3].Buttons, MessageBoxButtons::Ok);
  EXPECT_EQ(Orders(w)->Model()->Len(), 2);
}

// Several orders kept by one delete: the box names each of them with its reason.
TEST_F(MWindowTest, DeleteOfSeveralRowsNamesEveryOrderItKept) {
  MWindow& w = OpenWindow(5);
  // Orders 4 and 2 are put in flight. A single OK, to the confirmation, is enough because orders
  // in flight are refused without a question.
  for (int id : {4, 2}) {
    RunSql("update orders set status = 20003, text_msg = '发货结果确认中', send_msg = 'K;' "
           "where id = " + std::to_string(id));
  }
  Click(w, "refreshButton");
  SelectRows(w, {0, 1, 2, 3, 4});
  boxes.Answer({MessageBoxAnswer::Ok});
  RunContextAction(w, "删除");
  EXPECT_EQ(OrderStatusOf(4), 20003);
  EXPECT_EQ(OrderStatusOf(2), 20003);
  for (int64_t id : {5, 3, 1}) EXPECT_EQ(OrderStatusOf(id), -1) << id;
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Title, "警告");
  // The warning joins the per-order texts with newlines, in the order the rows were listed, here 4
  // before 2.
  EXPECT_EQ(shown[1].Text, OrderDeleteInFlightText("201400000004") + "\n" +
                               OrderDeleteInFlightText("201400000002"));
}

// With nothing selected, both actions still ask for confirmation. The OK answers change nothing,
// and the detail view shows neither a dialog nor a box.
TEST_F(MWindowTest, NoSelectionStillAsksAndChangesNothing) {
  MWindow& w = OpenWindow(5);
  const auto before = Statuses(5);
  Orders(w)->clearSelection();
  boxes.Answer({MessageBoxAnswer::Ok, MessageBoxAnswer::Ok});
  RunContextAction(w, "重置为待处理");
  RunContextAction(w, "删除");
  EXPECT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(Statuses(5), before);
  RunContextAction(w, "查看详细信息");  // nothing to show: no dialog, no box
  EXPECT_EQ(boxes.Shown().size(), 2u);
}

// Rows 3 and 1 are selected in that order. The expected order is taken from the first index the
// table reports, not from the first row passed in.
TEST_F(MWindowTest, ViewShowsTheFirstSelectedOrder) {
  MWindow& w = OpenWindow(5);
  SelectRows(w, {3, 1});
  // The first of the selection as the table reports it.
  const std::vector<int> selected = Orders(w)->SelectedIndexes();
  ASSERT_EQ(selected.size(), 2u);
  const int64_t firstId = w.OrderInfoList()[static_cast<size_t>(selected.front())].Id;
  int dialogs = 0;
  QString shownOrderId;
  QString shownPayment;
  bool wasModal = false;
  QTimer poll;
  // The context action blocks inside the dialog's modal loop. This timer, firing every 20 ms,
  // finds the dialog, reads its fields and closes it, which lets the action return.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* view = qobject_cast<OrderViewWindow*>(QApplication::activeModalWidget());
    if (!view) return;
    poll.stop();
    ++dialogs;
    wasModal = view->isModal() && view->parentWidget() == &w;
    shownOrderId = view->findChild<QLineEdit*>("orderViewField0")->text();
    shownPayment = view->findChild<QLineEdit*>("orderViewField1")->text();
    QTest::mouseClick(view->findChild<QPushButton*>("orderViewClose"), Qt::LeftButton);
  });
  poll.start(20);
  RunContextAction(w, "查看详细信息");
  EXPECT_TRUE(wasModal);
  EXPECT_EQ(dialogs, 1);
  char expected[32];
  // For example, id 4 gives "201400000004" as the order number and "A00000004" as the payment
  // number.
  std::snprintf(expected, sizeof expected, "2014%08lld", static_cast<long long>(firstId));
  EXPECT_EQ(shownOrderId.toStdString(), expected);
  std::snprintf(expected, sizeof expected, "A%08lld", static_cast<long long>(firstId));
  EXPECT_EQ(shownPayment.toStdString(), expected) << "the order's payment number";
}

TEST_F(MWindowTest, AnUnreadableRowOnTheFirstPageShowsAnEmptyTableAndAWarning) {
  // A non-numeric num in order 2's goods row makes the first page unreadable. The window must
  // still open.
  SeedOrders(3);
  {
    DbHandle db;
    ASSERT_FALSE(db->Exec("insert into order_goods (o_id, item_id, category_id, goods_name, num, "
                          "text_msg) values (2, '1', 1, 'x', 'not a number', '')")
                     .second);
  }
  MWindow& w = OpenWindow(0);  // the start-up goes on
  EXPECT_EQ(Orders(w)->Model()->Len(), 0);
  // The warning arrives after the asynchronous read, so the test waits for it and then checks that
  // the window owns it.
  ASSERT_TRUE(WaitUntil([&] { return !boxes.Shown().empty(); }));
  EXPECT_EQ(boxes.Shown()[0].Title, "警告");
  EXPECT_EQ(boxes.Shown()[0].Owner, static_cast<const void*>(&w));
  // Once the row is mended the page reads again.
  {
    DbHandle db;
    ASSERT_FALSE(db->Exec("delete from order_goods where goods_name = 'x'").second);
  }
  // Once the bad row is deleted, a refresh reads all 3 orders.
  Click(w, "refreshButton");
  EXPECT_EQ(Orders(w)->Model()->Len(), 3);
}

// The database locked by another program past the busy timeout: "刷新" leaves the window
// answering at once, and the page that cannot be read leaves the orders shown, with a warning
// that says why.
TEST_F(MWindowTest, ALockedDatabaseKeepsTheOrdersAndTheWindowAnswers) {
  MWindow& w = OpenWindow(37);
  ASSERT_EQ(PageText(w), "1 / 3");
  // A second connection holds an exclusive lock, so every read from the window fails once its busy
  // timeout runs out.
  RawDb other(kDbFile);
  ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), 0);
  const auto pressed = std::chrono::steady_clock::now();
  // A real input event, so the click goes through the window's own event handling.
  ASSERT_TRUE(RealClick(FindControl<QPushButton>(&w, "refreshButton")));
  EXPECT_TRUE(w.OrderListBusy()) << "the read runs off the UI thread";
  // The window keeps handling input meanwhile: "后一页" is taken and waits its turn.
  ASSERT_TRUE(RealClick(FindControl<QPushButton>(&w, "nextPageButton")));
  // Both clicks returned within 3 seconds, which means the busy timeout did not block the UI
  // thread.
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(3));
  WaitForOrderList(w);
  // The failed read leaves page 1 and its 18 rows in place. The warning names the failure and
  // includes the database's "locked" message.
  EXPECT_EQ(PageText(w), "1 / 3");
  ASSERT_EQ(Orders(w)->Model()->Len(), 18);
  EXPECT_EQ(IdAt(w, 0), 37);
  ASSERT_GE(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Title, "警告");
  EXPECT_NE(boxes.Shown()[0].Text.find("读取订单失败！"), std::string::npos);
  EXPECT_NE(boxes.Shown()[0].Text.find("locked"), std::string::npos) << boxes.Shown()[0].Text;
  // Once the lock is released, the next read succeeds and moves to page 2.
  ASSERT_EQ(other.Exec("COMMIT"), 0);
  Click(w, "nextPageButton");
  EXPECT_EQ(PageText(w), "2 / 3");
}

TEST_F(MWindowTest, StatusTextsFromTwoThreadsArriveInCallOrder) {
  MWindow& w = OpenWindow(0);
  auto* item = FindControl<QLabel>(&w, "statusText");
  EXPECT_EQ(item->text(), QString::fromUtf8("准备就绪"));
  SetStatusBarSink(&w.StatusBar());
  // The calls are serialised here so that the last call is known; the sink never blocks.
  std::mutex order;
  std::string last;
  auto worker = [&](const std::string& who) {
    // The mutex makes the pair of "set last, send text" steps atomic, so last is the text of the
    // final call among the 600 made by the two threads.
    for (int i = 0; i < 300; ++i) {
      std::lock_guard<std::mutex> hold(order);
      last = who + std::to_string(i);
      SetStatusBarText(last);
    }
  };
  std::thread a(worker, "正在检查已售出订单...");
  std::thread b(worker, "运行中...");
  a.join();
  b.join();
  // The bound is generous: a loaded machine under the sanitizers shows the 600 texts slowly.
  EXPECT_TRUE(WaitUntil([&] { return item->text().toStdString() == last; },
                        std::chrono::seconds(60)))
      << last;
  // The last one stays.
  QTest::qWait(50);
  EXPECT_EQ(item->text().toStdString(), last);
  SetStatusBarSink(nullptr);
}

TEST_F(MWindowTest, MenusHoldEveryEntryAndTheAboutBox) {
  MWindow& w = OpenWindow(0);
  QStringList titles;
  for (QAction* menu : w.menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"系统", "分类", "卡密", "关于"}));
  // An empty key stands for a separator. The other pairs give each entry's text and its key in
  // MenuAction.
  const std::vector<std::vector<std::pair<const char*, std::string_view>>> menus = {
      {{"服务管理", kMenuServiceMgr}, {"", {}}, {"设置", kMenuSetting},
       {"旺旺发货测试", kMenuWangwangTest}},
      {{"分类列表", kMenuCgList}, {"新添分类", kMenuCgNew}},
      {{"卡密列表", kMenuItemList}, {"新添卡密", kMenuItemNew}, {"", {}},
       {"批量导入", kMenuItemImport}},
      {{"关于我们", kMenuAboutUs}, {"", {}}, {"提交BUG或建议", kMenuSendBug}},
  };
  for (size_t m = 0; m < menus.size(); ++m) {
    const QList<QAction*> entries = w.menuBar()->actions()[m]->menu()->actions();
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(menus[m].size())) << m;
    for (size_t e = 0; e < menus[m].size(); ++e) {
      QAction* entry = entries[e];
      const auto& [text, key] = menus[m][e];
      if (key.empty()) {
        EXPECT_TRUE(entry->isSeparator()) << m << "/" << e;
        continue;
      }
      EXPECT_EQ(entry->text(), QString::fromUtf8(text));
      EXPECT_EQ(w.MenuAction(String(key)), entry);
      // A dialog not there yet keeps its entry disabled.
      const bool available = key == kMenuAboutUs || static_cast<bool>(MenuDialogOpener(key));
      EXPECT_EQ(entry->isEnabled(), available) << text;
    }
  }
  // "关于我们" shows an OK box owned by the main window.
  w.MenuAction("aboutUs")->trigger();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Title, "关于我们");
  EXPECT_EQ(boxes.Shown()[0].Buttons, MessageBoxButtons::Ok);
  EXPECT_NE(boxes.Shown()[0].Text.find("2013-2014"), std::string::npos);
  EXPECT_EQ(boxes.Shown()[0].Owner, static_cast<const void*>(&w));
}

TEST_F(MWindowTest, ControlsSitWhereTheyBelong) {
  MWindow& w = OpenWindow(3);
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("墨鹬自动发货助手2014  v2.0.6"));
  // Minimum and maximum are both 600x400, so the window cannot be resized. It can be minimised but
  // not maximised.
  EXPECT_EQ(w.size(), QSize(600, 400));
  EXPECT_EQ(w.minimumSize(), QSize(600, 400));
  EXPECT_EQ(w.maximumSize(), QSize(600, 400));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  const QSize client = w.centralWidget()->size();
  const int W = client.width(), H = client.height();
  EXPECT_EQ(W, 600);
  // Positions follow the client size. With W = 600 the table is 435 wide, the page label sits at x
  // 235, the buttons at 335 and 385, and the notice pane at 445.
  EXPECT_EQ(Orders(w)->geometry(), QRect(5, 5, W - 165, H - 75));
  EXPECT_EQ(FindControl<QLabel>(&w, "pageLabel")->geometry(), QRect(W - 365, H - 67, 100, 22));
  EXPECT_EQ(FindControl<QPushButton>(&w, "refreshButton")->geometry(), QRect(5, H - 67, 50, 22));
  EXPECT_EQ(FindControl<QPushButton>(&w, "previousPageButton")->geometry(),
            QRect(W - 265, H - 67, 50, 22));
  EXPECT_EQ(FindControl<QPushButton>(&w, "nextPageButton")->geometry(),
            QRect(W - 215, H - 67, 50, 22));
  EXPECT_EQ(FindControl<NoticePane>(&w, "noticePane")->geometry(), QRect(W - 155, 5, 150, H - 35));
  const std::vector<std::pair<const char*, int>> columns = {
      {"ID", 1}, {"订单号", 80}, {"买家", 65}, {"处理时间", 65}, {"状态", 50}, {"备注", 150}};
  Table* table = Orders(w);
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    EXPECT_EQ(table->model()->headerData(c, Qt::Horizontal).toString(),
              QString::fromUtf8(columns[c].first));
    EXPECT_EQ(table->columnWidth(c), columns[c].second) << c;
  }
  QStringList menu;
  for (QAction* a : table->ContextMenu()->actions()) menu << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(menu, (QStringList{"查看详细信息", "重置为待处理", "-", "删除"}));
  EXPECT_EQ(w.statusBar()->height(), 80);
  // Row cells: id, order number, buyer, time, state text, memo.
  EXPECT_EQ(table->Model()->Value(0, 1).Text(), "201400000003");
  EXPECT_EQ(table->Model()->Value(0, 2).Text(), BuyerOfOrder(3));
  // The time column formats order 3's seeded time as Y-m-d H:i:s.
  EXPECT_EQ(table->Model()->Value(0, 3).Text(), Time_t(1388534403).Format("Y-m-d H:i:s"));
  EXPECT_EQ(table->Model()->Value(0, 4).Text(), "已处理");
  EXPECT_EQ(table->Model()->Value(0, 5).Text(), "备注3");
}

TEST_F(MWindowTest, MinimisedWithoutANotificationAreaStaysOnTheDesktop) {
  MWindow& w = OpenWindow(0);
  // With no tray set, minimising has to leave the window visible on the desktop rather than hide
  // it.
  w.SetTray(nullptr);
  w.showMinimized();
  QTest::qWait(100);
  EXPECT_TRUE(w.isVisible());
}

TEST_F(MWindowTest, ScreenshotWithOrders) {
  MWindow& w = OpenWindow(37);
  SetStatusBarSink(&w.StatusBar());
  SetStatusBarText("正在检查需要发货的订单...");
  auto* pane = FindControl<NoticePane>(&w, "noticePane");
  QSignalSpy loaded(pane, &QWebEngineView::loadFinished);
  // The notice pane has to finish loading, within 20 seconds, and report success. The 300 ms pause
  // lets the pane paint before the screenshot.
  EXPECT_TRUE(WaitUntil([&] { return !loaded.isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(loaded.first().first().toBool());
  QTest::qWait(300);
  EXPECT_FALSE(SaveScreenshot(&w, "main-window-orders").empty());
  // Each menu open, with its disabled entries and separators.
  const QList<QAction*> menus = w.menuBar()->actions();
  for (int m = 0; m < menus.size(); ++m) {
    QMenu* menu = menus[m]->menu();
    // Each menu pops up at the bottom left of its menu bar entry. The menu is shot and then
    // hidden, so the next menu opens alone.
    menu->popup(w.mapToGlobal(w.menuBar()->actionGeometry(menus[m]).bottomLeft()));
    EXPECT_FALSE(SaveScreenshot(menu, "main-window-menu-" + std::to_string(m)).empty());
    menu->hide();
  }
  SetStatusBarSink(nullptr);
}
