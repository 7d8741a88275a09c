// Listing synchronisation through the fake marketplace: the pages read in order, the table
// rewritten only when every page was read, the login page stopping the service, and the
// bounds that keep a misbehaving site from holding the seller's window.
#include "service/Goods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/GoodsPages.h"
#include "service/ServiceState.h"
#include "tests/fakes/MarketplaceFixture.h"

namespace {

// Tests run against the fixture's fake marketplace, its status bar, clock and store; each Goods
// call goes through the shared instance.
class GoodsTest : public MarketplaceFixture {
 protected:
  static std::vector<FakeListing> Listings(int n) {
    std::vector<FakeListing> listings;
    for (int k = 1; k <= n; ++k)
      listings.push_back({std::to_string(36000 + k), "點卡" + std::to_string(k)});
    return listings;
  }

  // The stored goods table as item ids in insertion order, to compare with the listings in the
  // order the site gave them.
  static std::vector<std::string> Table() {
    std::vector<std::string> ids;
    for (const auto& row : Rows("select item_id from goods order by id")) {
      ids.push_back(std::get<std::string>(row[0].Get()));
    }
    return ids;
  }

  static std::vector<std::string> Ids(const std::vector<GoodsInfo>& listings) {
    std::vector<std::string> ids;
    for (const GoodsInfo& listing : listings) ids.push_back(listing.ItemId);
    return ids;
  }

  static std::vector<std::string> Ids(const std::vector<FakeListing>& listings) {
    std::vector<std::string> ids;
    for (const FakeListing& listing : listings) ids.push_back(listing.itemId);
    return ids;
  }

  // The table before the synchronisation under test.
  static void OldTable() {
    // Two rows that the failing cases must leave in place, showing the table was not rewritten.
    Exec("insert into goods (item_id, name, url, img_url) values ('1', 'old', 'u', 'i')");
    Exec("insert into goods (item_id, name, url, img_url) values ('2', 'old', 'u', 'i')");
  }

  // Waits (real time, generously) for a text that another thread hands to the status bar.
  bool StatusShows(const std::string& text) {
    // Up to 2000 polls of 5 ms each, about ten seconds, since the stop is reported from another
    // thread.
    for (int i = 0; i < 2000; ++i) {
      for (const std::string& shown : statusBar.Texts()) {
        if (shown == text) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  Goods& goods() { return *GetGoodsInstance(); }
};

TEST_F(GoodsTest, PagesAreReadUntilTheEndText) {
  OldTable();
  fake.SetListings(Listings(5), 2);

  // Five listings at two per page fill pages 1 to 3, so the end text arrives on page 4.
  EXPECT_TRUE(goods().Flush());

  const std::vector<std::string> expected = Ids(Listings(5));
  EXPECT_EQ(Table(), expected);
  EXPECT_EQ(Ids(goods().GetLst()), expected);
  EXPECT_EQ(statusBar.Texts(),
            (std::vector<std::string>{"正在同步商品数据，已同步：1", "正在同步商品数据，已同步：2",
                                      "正在同步商品数据，已同步：3", "正在同步商品数据，已同步：4",
                                      "正在同步商品数据，已同步：5", "商品同步完成！"}));
  // Pages 1 to 3 and the end page, each with a fresh time value.
  const std::vector<FakeRequest> requests = fake.RequestsTo(kGoodsOnSalePath);
  ASSERT_EQ(requests.size(), 4u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].host, "sell.taobao.com");
    // The time value is the fake clock's Unix seconds, which stands still during the test, so
    // every page carries the same number.
    EXPECT_EQ(requests[i].query,
              "page=" + std::to_string(i + 1) + "&_=" + std::to_string(clock.UnixSeconds()));
  }
  EXPECT_EQ(Rows("select url, name, img_url from goods order by id")[0],
            (std::vector<SqlValue>{Listings(1)[0].Url(), "點卡1", Listings(1)[0].ImgUrl()}));
}

// The first Flush reads pages 1, 2 and the end page: three requests; with ten listings and the
// session expiring after two requests, the third request meets the login page, giving the 3 + 3
// below.
TEST_F(GoodsTest, LoginPageOnPage3LeavesTheTableAndStopsTheService) {
  fake.SetListings(Listings(3), 2);
  ASSERT_TRUE(goods().Flush());
  fake.SetListings(Listings(10), 2);
  fake.ExpireSessionAfter(kGoodsOnSalePath, 2);
  serviceRunning = true;

  EXPECT_FALSE(goods().Flush());

  EXPECT_EQ(Table(), Ids(Listings(3)));
  // The cache keeps the last good list, not the pages read before the failure; after the
  // earlier success it is listed without a fetch.
  EXPECT_EQ(Ids(goods().GetLst()), Ids(Listings(3)));
  EXPECT_EQ(fake.Count(kGoodsOnSalePath), 3 + 3);
  EXPECT_TRUE(StatusShows("已停止"));
  EXPECT_FALSE(serviceRunning);
  const std::vector<std::string> texts = statusBar.Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "商品同步完成！"), 1);
}

// A slow refresh: whoever asks for the list meanwhile (the binding dialog opened again) gets
// the last good list, never an empty or partial one; the new list replaces it once complete.
TEST_F(GoodsTest, WhileARefreshRunsTheListIsTheLastGoodOne) {
  fake.SetListings(Listings(3), 2);
  ASSERT_TRUE(goods().Flush());
  fake.SetListings(Listings(6), 2);
  std::mutex gate;
  std::condition_variable changed;
  bool held = false, released = false;
  // Runs on the fake's server thread and holds the page 2 request until the main thread has read
  // the list, so that read falls in the middle of the refresh.
  fake.SetRequestObserver([&](const FakeRequest& request) {
    // A query that starts with "page=2&" marks page 2; rfind from position 0 tests only that
    // prefix.
    if (request.path != kGoodsOnSalePath || request.query.rfind("page=2&", 0) != 0) return;
    std::unique_lock lock(gate);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  std::thread refresh([&] { EXPECT_TRUE(goods().Flush()); });
  {
    std::unique_lock lock(gate);
    // Bounded so a refresh that never reaches page 2 fails the test instead of hanging it.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
  }
  EXPECT_EQ(Ids(goods().GetLst()), Ids(Listings(3)));
  {
    std::lock_guard lock(gate);
    released = true;
  }
  changed.notify_all();
  refresh.join();
  fake.SetRequestObserver(nullptr);
  EXPECT_EQ(Ids(goods().GetLst()), Ids(Listings(6)));
}

// FailNext makes only the first page fetch fail, so the first GetLst finds nothing and the second
// synchronises again.
TEST_F(GoodsTest, AfterAFailureTheNextListSynchronisesAgain) {
  fake.SetListings(Listings(3), 2);
  fake.FailNext(kGoodsOnSalePath, 1);
  Goods& cache = goods();  // loads the (empty) table

  EXPECT_TRUE(cache.GetLst().empty());  // first use: the synchronisation fails
  EXPECT_EQ(Ids(cache.GetLst()), Ids(Listings(3)));
  EXPECT_EQ(Table(), Ids(Listings(3)));
}

TEST_F(GoodsTest, ListAfterASynchronisationNeedsNoNetwork) {
  fake.SetListings(Listings(3), 2);
  ASSERT_TRUE(goods().Flush());
  fake.ClearRequests();

  std::vector<GoodsInfo> copy = goods().GetLst();
  ASSERT_EQ(copy.size(), 3u);
  // Changing the returned copy must not reach the cached list, as the next check shows.
  copy[0].Name = "changed";

  EXPECT_EQ(goods().GetLst()[0].Name, "點卡1");
  EXPECT_EQ(goods().GetLstForJson().size(), 3u);
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(GoodsTest, EndsWithoutTheEndText) {
  const std::string changed = "<html>改版了</html>";
  struct Case {
    std::string name;
    std::function<void(FakeMarketplace&)> script;
    bool result;
    std::vector<std::string> table;
    int pages;
  };
  // Each case gives the Flush result, the table afterwards and the page requests made: a changed
  // page 2 keeps the two listings of page 1 after 2 requests; a repeated page 3 counts as the end
  // on request 4 with all five kept; a failure on page 1 leaves the old rows after 1 request.
  const std::vector<Case> cases = {
      {"a later page without listings ends it",
       [&](FakeMarketplace& site) { site.SetGoodsPage(2, changed); }, true, Ids(Listings(2)), 2},
      {"a page repeating the one before ends it",
       [](FakeMarketplace& site) { site.SetRepeatLastPage(true); }, true, Ids(Listings(5)), 4},
      {"a first page with neither fails",
       [&](FakeMarketplace& site) { site.SetGoodsPage(1, changed); },
       false,
       {"1", "2"},
       1},
      {"a failed fetch fails",
       [](FakeMarketplace& site) { site.FailNext(kGoodsOnSalePath, 1); },
       false,
       {"1", "2"},
       1},
  };
  for (const Case& c : cases) {
    Exec("delete from goods");
    OldTable();
    FakeMarketplace site;  // a fresh site per case, routed in place of the fixture's
    site.SetListings(Listings(5), 2);
    c.script(site);
    // Gives the client the new site's session cookie, since each fake site has its own.
    http->SetCookieString(FakeMarketplace::CookieDomain(), site.SessionCookie());

    EXPECT_EQ(goods().Flush(), c.result) << c.name;
    EXPECT_EQ(Table(), c.table) << c.name;
    EXPECT_EQ(site.Count(kGoodsOnSalePath), c.pages) << c.name;
  }
  // Points the routes back at the fixture's fake for the tests that follow.
  fake.RouteMarketplace();
}

// A shop that never shows the end text: the read stops after Goods::kMaxPages pages, keeps their
// two listings each and still reports success.
TEST_F(GoodsTest, EndlessShopStopsAtTheBound) {
  fake.SetEndlessShop(2);

  EXPECT_TRUE(goods().Flush());

  EXPECT_EQ(fake.Count(kGoodsOnSalePath), Goods::kMaxPages);
  EXPECT_EQ(Table().size(), static_cast<size_t>(2 * Goods::kMaxPages));
}

TEST_F(GoodsTest, InitLoadsTheTable) {
  OldTable();
  goods().Init();
  fake.SetListings(Listings(1), 2);
  // Init keeps the first use's synchronisation pending.
  EXPECT_EQ(Ids(goods().GetLst()), Ids(Listings(1)));
  // One listing at two per page: page 1 and the end page, fetched on the first GetLst after Init.
  EXPECT_EQ(fake.Count(kGoodsOnSalePath), 2);
}

TEST(GoodsPagesTest, ListingRows) {
  const std::string row =
      "<A HREF=\"http://item.taobao.com/item.htm?id=36001\" target=_blank title=\"遊戲點卡\">\r\n"
      "  <img src=\"http://img01.taobaocdn.com/a.jpg\" class=\"item-pic\"/></A>";
  struct Case {
    std::string name;
    std::string page;
    size_t listings;
  };
  // The row reader only accepts an upper-case "<A HREF", an unquoted target=_blank and the item
  // host with a literal dot; each variant below breaks one of these and yields no listing.
  const std::vector<Case> cases = {
      {"one row", row, 1},
      {"two rows", row + "\n" + row, 2},
      {"lower-case tag", "<a HREF" + row.substr(7), 0},
      {"quoted target", std::string(row).replace(row.find("_blank"), 6, "\"_blank\""), 0},
      {"other item host",
       std::string(row).replace(row.find("item.taobao.com"), 15, "itemXtaobao.com"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadGoodsOnSale(c.page).size(), c.listings) << c.name;
  const std::vector<GoodsInfo> read = ReadGoodsOnSale(row);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], (GoodsInfo{"36001", "遊戲點卡", "http://item.taobao.com/item.htm?id=36001",
                                "http://img01.taobaocdn.com/a.jpg"}));
  EXPECT_TRUE(IsGoodsListEnd("<div>没有找到符合条件的宝贝！</div>"));
  EXPECT_FALSE(IsGoodsListEnd(row));
  // The page number and the Unix seconds go into the query as page and _.
  EXPECT_EQ(GoodsOnSaleUrl(3, Time_t(1390458931)),
            "http://sell.taobao.com/auction/goods/goods_on_sale.htm?page=3&_=1390458931");
}

}  // namespace
