// The listing-binding dialog under a real display against the fake marketplace: bound
// listings checked, "确定" changing exactly the bindings the checks change, a refused write
// changing nothing, closing storing nothing, the placing for a client area, and the listings
// read on a worker while the window keeps answering, a login page keeping what it showed.
#include "app/categories/CgBindGoodsWin.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "service/ServiceState.h"
#include "store/GoodsCategoryMap.h"
#include "tests/app/categories/CgWindowTest.h"
#include "tests/fakes/MarketplaceFixture.h"
#include "widgetkit/Controls.h"

namespace {

using Strings = std::vector<std::string>;
using Bindings = std::map<std::string, int64_t>;
using Texts = std::vector<std::pair<String, String>>;

// Holds the fake marketplace's answer to the listing requests that holds() picks until
// Release(), so that a test acts while a synchronisation waits on a slow page. The state is
// shared with the observer, which the fake may still be running when the gate is gone.
class PageGate {
 public:
  // Installs an observer on the fake marketplace. For each request that holds() picks, it marks
  // the request held and blocks that request's serving until Release. Both the observer and the
  // gate hold the state, so the observer can outlive the gate.
  PageGate(FakeMarketplace& fake, std::function<bool(const FakeRequest&)> holds)
      : state_(std::make_shared<State>()) {
    fake.SetRequestObserver([state = state_, holds = std::move(holds)](const FakeRequest& request) {
      if (!holds(request)) return;
      std::unique_lock hold(state->lock);
      state->held = true;
      state->changed.notify_all();
      // released is never reset, so after Release every picked request passes at once.
      state->changed.wait(hold, [&] { return state->released; });
    });
  }
  // Releasing on destruction leaves no request blocked after a test ends.
  ~PageGate() { Release(); }
  // Whether a request has been held.
  bool Held() {
    std::lock_guard hold(state_->lock);
    return state_->held;
  }
  // True if a request was held within the bound, false on timeout.
  bool WaitHeld(std::chrono::seconds bound) {
    std::unique_lock hold(state_->lock);
    return state_->changed.wait_for(hold, bound, [&] { return state_->held; });
  }
  // The flag is set under the lock and the waiters are woken after it is dropped.
  void Release() {
    {
      std::lock_guard hold(state_->lock);
      state_->released = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
  };
  std::shared_ptr<State> state_;
};

// Picks the listing page with that number.
std::function<bool(const FakeRequest&)> ListingPage(const char* page) {
  // The path must match and the page field must have exactly one value, equal to page.
  return [page](const FakeRequest& request) {
    return request.path == kGoodsOnSalePath && request.QueryFields()["page"] == Strings{page};
  };
}

class CgBindGoodsWinTest : public CgWindowTest<MarketplaceFixture> {
 protected:
  void SetUp() override {
    CgWindowTest<MarketplaceFixture>::SetUp();
    // Id 3 is the category the bindings below refer to.
    category.Id = 3;
    category.Name = "月卡";
    category.Type = 1;
  }

  // n listings with consecutive ids starting at first; each title is "點卡" followed by the id.
  static std::vector<FakeListing> Listings(int n, int first = 36001) {
    std::vector<FakeListing> listings;
    for (int k = 0; k < n; ++k) {
      listings.push_back({std::to_string(first + k), "點卡" + std::to_string(first + k)});
    }
    return listings;
  }
  static void Bind(const std::string& itemId, int cgId) {
    Exec("INSERT INTO c_g_bind (item_id, cg_id) VALUES (?, ?)", {itemId, cgId});
  }
  static Bindings Table() {
    Bindings bound;
    for (const auto& row : Rows("SELECT item_id, cg_id FROM c_g_bind")) {
      bound[std::get<std::string>(row[0].Get())] = std::get<int64_t>(row[1].Get());
    }
    return bound;
  }
  // Looks only at the given listings. A result of 0 means unbound.
  static Bindings Memory(const std::vector<FakeListing>& listings) {
    Bindings bound;
    for (const FakeListing& listing : listings) {
      const int32_t cgId = GetGoodsCatoryMapInstance()->GetCategoryIdByGoodsId(listing.itemId);
      if (cgId != 0) bound[listing.itemId] = cgId;
    }
    return bound;
  }

  // Five listings on the marketplace; 36002 and 36004 bound to this category, 36005 to 8.
  void FiveListingsTwoBound() {
    fake.SetListings(Listings(5), 2);
    Bind("36002", 3);
    Bind("36004", 3);
    Bind("36005", 8);
    // Reloads the in-memory map so that the dialog sees the rows just inserted.
    GetGoodsCatoryMapInstance()->Init();
  }

  // Waits up to 20 seconds for the initial read of the listings to finish before a test acts.
  std::unique_ptr<CgBindGoodsWin> Open() {
    auto win = NewCgBindGoodsWin(nullptr);
    win->SetData(category);
    win->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    EXPECT_TRUE(WaitUntil([&] { return !win->Loading(); }, std::chrono::seconds(20)));
    return win;
  }
  // Qualified because the fixture's own Table() hides the type's name.
  static ::Table* TableOf(CgBindGoodsWin* win) { return FindControl<::Table>(win, "tableView"); }
  static std::vector<bool> Checks(CgBindGoodsWin* win) {
    std::vector<bool> checks;
    QAbstractItemModel* model = TableOf(win)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      checks.push_back(model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked);
    }
    return checks;
  }
  // Clicks the row's check box, as a seller does.
  static void Toggle(CgBindGoodsWin* win, int row) {
    ::Table* table = TableOf(win);
    // Clicks the centre of the row's first cell, which the tests expect to toggle its check.
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  }
  static void Click(CgBindGoodsWin* win, const char* name) {
    QTest::mouseClick(FindControl<QPushButton>(win, name), Qt::LeftButton);
  }
  // Lets the held page go and waits until the synchronisation it belongs to has completed.
  void ReleaseAndWaitForTheSync(PageGate& gate) {
    gate.Release();
    EXPECT_TRUE(WaitUntil(
        [&] {
          const auto texts = statusBar.Texts();
          return !texts.empty() && texts.back() == "商品同步完成！";
        },
        std::chrono::seconds(20)));
    fake.SetRequestObserver(nullptr);
  }
  // "确定", then the wait until the checks are stored.
  static void Confirm(CgBindGoodsWin* win) {
    // Storing runs while Loading is true, so the wait ends once the checks are stored.
    Click(win, "submitBtn");
    EXPECT_TRUE(WaitUntil([&] { return !win->Loading(); }, std::chrono::seconds(20)));
  }

  CgInfo category;
};

// Titles go in column 1. Column 0 carries only the check, with no text. 36005, bound to category
// 8, shows unchecked.
TEST_F(CgBindGoodsWinTest, BoundListingsAreChecked) {
  FiveListingsTwoBound();
  auto win = Open();
  ::Table* table = TableOf(win.get());
  EXPECT_EQ(Column(table, 1),
            (Strings{"點卡36001", "點卡36002", "點卡36003", "點卡36004", "點卡36005"}));
  EXPECT_EQ(Checks(win.get()), (std::vector<bool>{false, true, false, true, false}));
  EXPECT_EQ(Column(table, 0), (Strings{"", "", "", "", ""}));
  EXPECT_EQ(statusBar.Texts().back(), "商品同步完成！");
  EXPECT_FALSE(SaveScreenshot(win.get(), "CgBindGoodsWin").empty());
}

// After the two toggles, 36002 is unbound and 36005 moves from 8 to 3, in table and memory alike.
// The notice is owned by the dialog, which stays open.
TEST_F(CgBindGoodsWinTest, ConfirmStoresExactlyWhatTheChecksChange) {
  FiveListingsTwoBound();
  auto win = Open();
  Toggle(win.get(), 1);  // 36002 unbound
  Toggle(win.get(), 4);  // 36005 moves from 8 to 3
  ASSERT_EQ(Checks(win.get()), (std::vector<bool>{false, false, false, true, true}));

  Confirm(win.get());

  EXPECT_EQ(boxes.Texts(), (Texts{{"提示", "操作成功！"}}));
  EXPECT_EQ(boxes.Shown()[0].Owner, win.get());
  const Bindings expected{{"36004", 3}, {"36005", 3}};
  EXPECT_EQ(Table(), expected);
  EXPECT_EQ(Memory(Listings(5)), expected);
  EXPECT_TRUE(win->isVisible());
}

// The toggles add 36001, remove 36002 and move 36005, whose insert the trigger refuses. Table and
// memory stay as before, while the dialog keeps the seller's checks.
TEST_F(CgBindGoodsWinTest, ARefusedWriteChangesNothing) {
  FiveListingsTwoBound();
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON c_g_bind WHEN NEW.item_id = '36005' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto win = Open();
  Toggle(win.get(), 1);
  Toggle(win.get(), 0);
  Toggle(win.get(), 4);

  Confirm(win.get());

  EXPECT_EQ(boxes.Texts(), (Texts{{"警告", "操作失败！"}}));
  const Bindings before{{"36002", 3}, {"36004", 3}, {"36005", 8}};
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(Memory(Listings(5)), before);
  EXPECT_EQ(Checks(win.get()), (std::vector<bool>{true, false, false, true, true}));
}

// Closing throws the toggles away: nothing is stored and no box is shown.
TEST_F(CgBindGoodsWinTest, ClosingWithoutConfirmStoresNothing) {
  FiveListingsTwoBound();
  auto win = Open();
  Toggle(win.get(), 0);
  Toggle(win.get(), 3);
  win->close();
  const Bindings before{{"36002", 3}, {"36004", 3}, {"36005", 8}};
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(Memory(Listings(5)), before);
  EXPECT_TRUE(boxes.Shown().empty());
}

// At 600 by 500 the table keeps its 5-pixel side margins and 10-pixel top: 590 by 450. The buttons
// sit 35 pixels up from the bottom, "确定" 90 from the right. The check column stays 20 wide.
// Shrinking below 350 by 385, the minimum, is clamped back.
TEST_F(CgBindGoodsWinTest, PlacesTableAndButtonsForTheClientArea) {
  fake.SetListings(Listings(2), 10);
  auto win = Open();
  EXPECT_EQ(win->windowTitle(), "绑定商品 -- 墨鹬自动发货助手2014");
  EXPECT_FALSE(win->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(win->size(), QSize(350, 385));
  EXPECT_EQ(TableOf(win.get())->geometry(), QRect(5, 10, 340, 335));
  EXPECT_EQ(FindControl<QPushButton>(win.get(), "flushBtn")->text(), "刷新商品");
  EXPECT_EQ(FindControl<QPushButton>(win.get(), "submitBtn")->text(), "确定");

  win->resize(600, 500);
  QCoreApplication::processEvents();
  ASSERT_EQ(win->size(), QSize(600, 500));
  EXPECT_EQ(TableOf(win.get())->geometry(), QRect(5, 10, 590, 450));
  EXPECT_EQ(TableOf(win.get())->columnWidth(0), 20);
  EXPECT_EQ(TableOf(win.get())->columnWidth(1), 555);
  EXPECT_EQ(FindControl<QPushButton>(win.get(), "flushBtn")->geometry(), QRect(10, 465, 80, 30));
  EXPECT_EQ(FindControl<QPushButton>(win.get(), "submitBtn")->geometry(),
            QRect(510, 465, 80, 30));
  EXPECT_FALSE(SaveScreenshot(win.get(), "CgBindGoodsWin-600x500").empty());

  win->resize(300, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(win->size(), QSize(350, 385));
  EXPECT_EQ(win->minimumSize(), QSize(350, 385));
}

// While the refresh is held on page 2, both buttons are disabled, the table keeps its five old
// rows and progress shows in the status bar. Once released, the new list has 36004 checked, as it
// is bound to 3, while 36005 (bound to 8) and 36006 stay unchecked.
TEST_F(CgBindGoodsWinTest, RefreshReadsOnAWorkerWhileTheWindowAnswers) {
  FiveListingsTwoBound();
  auto win = Open();

  fake.SetListings(Listings(3, 36004), 1);
  // Armed after the listings change and before the click, so that the refresh's second page is
  // held.
  PageGate gate(fake, ListingPage("2"));
  Click(win.get(), "flushBtn");
  EXPECT_TRUE(win->Loading());
  EXPECT_FALSE(FindControl<QPushButton>(win.get(), "flushBtn")->isEnabled());
  EXPECT_FALSE(FindControl<QPushButton>(win.get(), "submitBtn")->isEnabled());

  // While page 2 is held the UI thread runs its events: a timer fires and a resize is placed.
  bool timerFired = false;
  // A zero-delay timer fires only if the UI thread is running its events while the page is held.
  QTimer::singleShot(0, win.get(), [&] { timerFired = true; });
  EXPECT_TRUE(WaitUntil([&] { return gate.Held() && timerFired; }));
  win->resize(400, 400);
  QCoreApplication::processEvents();
  // 400 by 400 gives 390 by 350, the same margins as at 600 by 500.
  EXPECT_EQ(TableOf(win.get())->geometry(), QRect(5, 10, 390, 350));
  EXPECT_TRUE(win->Loading());
  EXPECT_EQ(Column(TableOf(win.get()), 1).size(), 5u);
  EXPECT_TRUE(WaitUntil([&] {
    for (const std::string& text : statusBar.Texts()) {
      if (text == "正在同步商品数据，已同步：1") return true;
    }
    return false;
  }));
  gate.Release();

  EXPECT_TRUE(WaitUntil([&] { return !win->Loading(); }, std::chrono::seconds(20)));
  fake.SetRequestObserver(nullptr);
  EXPECT_EQ(Column(TableOf(win.get()), 1), (Strings{"點卡36004", "點卡36005", "點卡36006"}));
  EXPECT_EQ(Checks(win.get()), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(statusBar.Texts().back(), "商品同步完成！");
  EXPECT_TRUE(FindControl<QPushButton>(win.get(), "submitBtn")->isEnabled());
}

// A refresh held on a slow page, the dialog closed and opened again meanwhile: the reopened
// dialog shows the last good list with its checks, and "确定" stores what it shows.
TEST_F(CgBindGoodsWinTest, ReopenedDuringASlowRefreshItShowsTheLastGoodList) {
  FiveListingsTwoBound();
  // Kept outside the block so that the gate outlives the first window.
  std::optional<PageGate> gate;
  {
    auto first = Open();
    fake.SetListings(Listings(6), 2);
    gate.emplace(fake, ListingPage("2"));
    ASSERT_TRUE(RealClick(FindControl<QPushButton>(first.get(), "flushBtn")));
    // The block ends with the first window destroyed while its refresh is still held.
    ASSERT_TRUE(gate->WaitHeld(std::chrono::seconds(10)));
  }
  // Opened while the earlier synchronisation is still held. It shows the last complete list of
  // five, not the six now on the marketplace.
  auto again = Open();
  EXPECT_EQ(Column(TableOf(again.get()), 1),
            (Strings{"點卡36001", "點卡36002", "點卡36003", "點卡36004", "點卡36005"}));
  EXPECT_EQ(Checks(again.get()), (std::vector<bool>{false, true, false, true, false}));
  Toggle(again.get(), 0);
  ASSERT_TRUE(RealClick(FindControl<QPushButton>(again.get(), "submitBtn")));
  EXPECT_TRUE(WaitUntil([&] { return !again->Loading(); }, std::chrono::seconds(20)));
  EXPECT_EQ(boxes.Texts(), (Texts{{"提示", "操作成功！"}}));
  // 36001 is added to category 3, and 36005 keeps category 8 because its row stays unchecked.
  EXPECT_EQ(Table(), (Bindings{{"36001", 3}, {"36002", 3}, {"36004", 3}, {"36005", 8}}));
  // Lets the held synchronisation finish within this test.
  ReleaseAndWaitForTheSync(*gate);
}

// An expired session makes the refresh meet a login page. The service flag is cleared, the table
// keeps its rows and the unsaved check on row 0, and the refresh button is enabled again.
TEST_F(CgBindGoodsWinTest, ALoginPageStopsTheServiceAndTheTableKeepsWhatItShowed) {
  FiveListingsTwoBound();
  auto win = Open();
  Toggle(win.get(), 0);
  serviceRunning = true;
  fake.ExpireSession();

  Click(win.get(), "flushBtn");
  EXPECT_TRUE(WaitUntil([&] { return !win->Loading(); }, std::chrono::seconds(20)));

  EXPECT_EQ(Column(TableOf(win.get()), 1),
            (Strings{"點卡36001", "點卡36002", "點卡36003", "點卡36004", "點卡36005"}));
  EXPECT_EQ(Checks(win.get()), (std::vector<bool>{true, true, false, true, false}));
  EXPECT_TRUE(WaitUntil([] { return !serviceRunning; }));
  EXPECT_TRUE(FindControl<QPushButton>(win.get(), "flushBtn")->isEnabled());
}

TEST_F(CgBindGoodsWinTest, AStoreFailureWhileReadingIsShown) {
  // With the goods table gone, reading the listings fails. The table stays empty and one warning,
  // owned by the dialog, shows the engine's text.
  Exec("DROP TABLE goods");
  auto win = Open();
  EXPECT_EQ(TableOf(win.get())->model()->rowCount(), 0);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Title, "警告");
  EXPECT_EQ(boxes.Shown()[0].Text, "SQL logic error");  // the engine's text for the code
  EXPECT_EQ(boxes.Shown()[0].Owner, win.get());
}

TEST_F(CgBindGoodsWinTest, ClosedWhileReadingTheListingsDropsTheResult) {
  fake.SetListings(Listings(2), 10);
  // Holds every listing request, so the read is still running when the window goes.
  PageGate gate(fake, [](const FakeRequest& request) { return request.path == kGoodsOnSalePath; });
  auto win = NewCgBindGoodsWin(nullptr);
  win->SetData(category);
  win->show();
  ASSERT_TRUE(win->Loading());
  ASSERT_TRUE(gate.WaitHeld(std::chrono::seconds(60)));
  win->close();
  // Destroys the window before the held read is released.
  win.reset();
  ReleaseAndWaitForTheSync(gate);
  QTest::qWait(50);  // the result reaches the UI thread and finds no window
  // The synchronisation still stored both listings; only the window's part of the result is
  // dropped.
  EXPECT_EQ(GetGoodsInstance()->GetLst().size(), 2u);
}

}  // namespace
