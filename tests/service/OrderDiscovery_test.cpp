// Order discovery and reading through the fake marketplace on loopback: the sold list with
// its tries in virtual time, new orders read and stored with their goods lines, the paid
// notice, the login page anywhere, the pages that must not block the other orders, and an
// older file whose record of deleted orders the start could not add yet.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "service/Exception.h"
#include "service/Order.h"
#include "service/OrderPages.h"
#include "service/ServiceState.h"
#include "store/Database.h"
#include "store/GoodsCategoryMap.h"
#include "store/StoreReset.h"
#include "tests/fakes/MarketplaceFixture.h"

namespace {

using std::chrono::seconds;

// Fixture for discovery tests. `fake`, `clock`, `Rows`, `Exec` and `Set` are inherited from
// MarketplaceFixture; the helpers here run a cycle and read back what the store holds.
class OrderDiscoveryTest : public MarketplaceFixture {
 protected:
  // Only the number and the goods lines are set. Every other field keeps FakeOrder's defaults,
  // which is where the expected buyer name, mail and payment number in the tests below come from.
  static FakeOrder PaidOrder(const std::string& id, std::vector<FakeGoodsLine> goods) {
    FakeOrder order;
    order.orderId = id;
    order.goods = std::move(goods);
    return order;
  }

  // Discovery must come before reading. CheckSoldOrders stores each new number unread (status 0),
  // and only then can CheckOrders read its pages and raise it to status 1; swapped, a fresh order
  // would wait a whole extra cycle.
  void Cycle() {
    orderInstance().CheckSoldOrders();
    orderInstance().CheckOrders();
  }

  // status of the order with that marketplace number, -1 when it is not stored.
  static int64_t StatusOf(const std::string& orderId) {
    // -1 is kept apart from 0 so a test can tell "never stored" from "stored but not read yet".
    auto rows = Rows("select status from orders where order_id=?", {orderId});
    return rows.empty() ? -1 : std::get<int64_t>(rows[0][0].Get());
  }

  // Rows come back in row-id order, so a whole row can be compared with a vector literal column by
  // column.
  static std::vector<std::vector<SqlValue>> Orders() {
    return Rows(
        "select order_id, order_url, status, order_status, alipay_id, buyer, buyer_email, "
        "buyer_ww from orders order by id");
  }

  static std::vector<std::vector<SqlValue>> GoodsLines() {
    return Rows(
        "select o_id, item_id, category_id, goods_name, num, text_msg from order_goods order by "
        "id");
  }

  // Texts of the queued notices in the order they were queued; a paid notice adds one row per
  // order read.
  static std::vector<std::string> QueuedTexts() {
    std::vector<std::string> texts;
    for (const auto& row : Rows("select msg from msg_queue order by id")) {
      texts.push_back(std::get<std::string>(row[0].Get()));
    }
    return texts;
  }

  // Sets all three settings the paid notice needs. PaidNoticeOnlyWhenSwitchedOn shows that a
  // `notice_paid_order` of "0", "" or "true" queues nothing, so "1" is the value used to switch it
  // on.
  void EnableNotices() {
    Set("notice_type_email", "1");
    Set("notice_mailto", "seller@example.com");
    Set("notice_paid_order", "1");
  }
};

TEST_F(OrderDiscoveryTest, NewOrderIsReadAndStoredWithItsGoodsLines) {
  EnableNotices();
  // Binds item 36001 to category 7, so its goods line gets category 7 while the unbound 36002 gets
  // 0. The call returns a falsy error on success.
  ASSERT_FALSE(GetGoodsCatoryMapInstance()->AddBind("36001", 7));
  // The second line uses the fake's archive and underscore variants of its pages and must still
  // read back as item 36002.
  fake.AddOrder(PaidOrder("230118866702712", {{.name = "遊戲點卡", .num = 2, .itemId = "36001"},
                                              {.name = "會員月卡",
                                               .num = 1,
                                               .itemId = "36002",
                                               .archive = true,
                                               .itemUnderscore = true}}));

  Cycle();

  const auto orders = Orders();
  ASSERT_EQ(orders.size(), 1u);
  // Status 1 means the order was read; order_status 2 matches the paid phrase (DetailPageVariants
  // gives 3 for shipped and 0 for a missing or unknown phrase). The buyer name fills both `buyer`
  // and `buyer_ww`.
  EXPECT_EQ(orders[0],
            (std::vector<SqlValue>{"230118866702712", FakeMarketplace::DetailUrl("230118866702712"),
                                   int64_t{1}, int64_t{2}, "2014012300001000270012345678", "趙小億",
                                   "buyer@example.com", "趙小億"}));
  const auto id = std::get<int64_t>(Rows("select id from orders")[0][0].Get());
  // `text_msg` is still empty because reading an order sends nothing.
  EXPECT_EQ(GoodsLines(), (std::vector<std::vector<SqlValue>>{
                              {id, int64_t{36001}, int64_t{7}, "遊戲點卡", int64_t{2}, ""},
                              {id, int64_t{36002}, int64_t{0}, "會員月卡", int64_t{1}, ""}}));
  // Each goods line is written as name×num followed by a space, so the text ends with a trailing
  // space.
  EXPECT_EQ(QueuedTexts(),
            std::vector<std::string>{"买家趙小億已拍下并付款：遊戲點卡×2 會員月卡×1 "});
  // The time stamp is the (virtual) time of the write.
  EXPECT_EQ(Rows("select time from orders")[0][0], SqlValue(clock.UnixSeconds()));
}

// A single read order costs exactly one sold list, one detail page and one snapshot per goods
// line, with no retries and no waiting.
TEST_F(OrderDiscoveryTest, OneNewOrderTakesExactlyItsPages) {
  fake.AddOrder(PaidOrder("1001", {{.name = "點卡", .num = 1, .itemId = "3001"}}));

  Cycle();

  // The sold list, the detail page and one snapshot: nothing more.
  EXPECT_EQ(fake.Requests().size(), 3u);
  EXPECT_EQ(fake.Count(kSoldItemsPath), 1);
  EXPECT_EQ(fake.Count(kDetailPath), 1);
  EXPECT_EQ(fake.Count(kSnapshotPath), 1);
  const FakeRequest sold = fake.RequestsTo(kSoldItemsPath)[0];
  // The URL is rebuilt from host, path and query so the whole fetched address is checked, not just
  // its path.
  EXPECT_EQ("http://" + sold.host + sold.path + "?" + sold.query, SoldItemsUrl());
  EXPECT_FALSE(sold.HasHeader("User-Agent"));
  EXPECT_EQ(clock.Slept(), seconds(0));
}

// A known, already read order is neither stored nor read again, and it queues no second notice.
TEST_F(OrderDiscoveryTest, SecondCycleAddsNothing) {
  EnableNotices();
  fake.AddOrder(PaidOrder("1001", {{.name = "點卡", .num = 1, .itemId = "3001"}}));
  Cycle();
  const auto orders = Orders();
  const auto lines = GoodsLines();
  fake.ClearRequests();

  Cycle();

  EXPECT_EQ(Orders(), orders);
  EXPECT_EQ(GoodsLines(), lines);
  EXPECT_EQ(QueuedTexts().size(), 1u);
  EXPECT_EQ(fake.Requests().size(), 1u);  // the sold list only
}

// Three tries with 3 s of virtual sleep after each failure. Two failures: the third try succeeds,
// 6 s slept, order stored. Three failures: all tries are used, 9 s slept, nothing stored, and
// still no exception.
TEST_F(OrderDiscoveryTest, SoldListTries) {
  struct Case {
    int failures;
    size_t stored;
    seconds slept;
  };
  fake.AddOrder(PaidOrder("1001", {{.name = "點卡", .itemId = "3001"}}));
  for (const Case& c : {Case{2, 1, seconds(6)}, Case{3, 0, seconds(9)}}) {
    // Clearing the orders lets each case discover 1001 afresh instead of finding it already known.
    Exec("delete from orders");
    fake.ClearRequests();
    const auto before = clock.Slept();
    fake.FailNext(kSoldItemsPath, c.failures);

    // stderr is captured so the "Retry" line with the sold-list URL can be checked.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(orderInstance().CheckSoldOrders());
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(Orders().size(), c.stored) << c.failures;
    EXPECT_EQ(fake.Count(kSoldItemsPath), 3) << c.failures;
    EXPECT_EQ(clock.Slept() - before, c.slept) << c.failures;
    EXPECT_NE(log.find("Retry" + SoldItemsUrl()), std::string::npos) << log;
  }
}

// Same timing as the sold list. When all three detail fetches fail, the order stays stored at
// status 0 and waits for a later cycle.
TEST_F(OrderDiscoveryTest, DetailPageTries) {
  struct Case {
    int failures;
    int64_t status;
    seconds slept;
  };
  fake.AddOrder(PaidOrder("1001", {{.name = "點卡", .itemId = "3001"}}));
  for (const Case& c : {Case{2, 1, seconds(6)}, Case{3, 0, seconds(9)}}) {
    Exec("delete from orders");
    orderInstance().CheckSoldOrders();
    const auto before = clock.Slept();
    fake.FailNext(kDetailPath, c.failures);

    orderInstance().CheckOrders();

    EXPECT_EQ(StatusOf("1001"), c.status) << c.failures;
    EXPECT_EQ(clock.Slept() - before, c.slept) << c.failures;
  }
}

// Each case lets the session expire after a given page has been answered, so the login page shows
// up at the sold list, the detail page or the snapshot in turn.
TEST_F(OrderDiscoveryTest, LoginPageRaisesAuthAndClearsTheRunningFlag) {
  struct Case {
    std::string name;
    std::string answeredPath;  // the session expires once this page has been answered
    int answered;
    bool discovery;  // raised by CheckSoldOrders, else by CheckOrders
  };
  const std::vector<Case> cases = {
      {"sold list", kSoldItemsPath, 0, true},
      {"detail page", kSoldItemsPath, 1, false},
      {"snapshot page", kDetailPath, 1, false},
  };
  fake.AddOrder(PaidOrder("1001", {{.name = "點卡", .itemId = "3001"}}));
  for (const Case& c : cases) {
    Exec("delete from orders");
    // A fresh session each round, so the previous case's expiry does not leak into this one.
    fake.RenewSession();
    fake.ExpireSessionAfter(c.answeredPath, c.answered);
    // Set before each case so the test can see that the auth failure clears it.
    serviceRunning = true;

    testing::internal::CaptureStderr();
    try {
      orderInstance().CheckSoldOrders();
      // Reaching this line means discovery passed, which only the detail and snapshot cases may
      // do.
      EXPECT_FALSE(c.discovery) << c.name;
      orderInstance().CheckOrders();
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Msg, "请重新登录") << c.name;
      EXPECT_EQ(e.Code, 1) << c.name;
      EXPECT_EQ(e.Type, "auth") << c.name;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Need Relogin!"), std::string::npos) << c.name;
    EXPECT_FALSE(serviceRunning) << c.name;
    // The order is either not stored (-1) or stored but unread (0), never marked read.
    EXPECT_LE(StatusOf("1001"), 0) << c.name;
  }
}

// Parsing of detail links on the sold list: a repeated number is stored once, a link without a
// number is skipped, only the first of two links on one line counts, and a page without links
// stores nothing.
TEST_F(OrderDiscoveryTest, SoldListLinks) {
  const std::string link = "<a href=\"" + FakeMarketplace::DetailUrl("1001") +
                           "\" class=\"detail-link\" target=\"_blank\">详情</a>";
  const std::string noNumber =
      "<a href=\"http://trade.taobao.com/trade/detail/trade_item_detail.htm?x=1\" "
      "class=\"detail-link\" target=\"_blank\">详情</a>";
  const std::string second = "<a href=\"" + FakeMarketplace::DetailUrl("1002") +
                             "\" class=\"detail-link\" target=\"_blank\">详情</a>";
  struct Case {
    std::string name;
    std::string page;
    std::vector<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"duplicates record once", link + "\n" + link + "\n", {"1001"}},
      {"a link without number is skipped", noNumber + "\n" + second + "\n", {"1002"}},
      {"two on one line record the first", link + second + "\n", {"1001"}},
      {"no link", "<p>没有订单</p>", {}},
  };
  for (const Case& c : cases) {
    Exec("delete from orders");
    fake.SetSoldListPage(c.page);
    orderInstance().CheckSoldOrders();
    std::vector<std::string> stored;
    // Column 0 of Orders() is `order_id`.
    for (const auto& row : Orders()) stored.push_back(std::get<std::string>(row[0].Get()));
    EXPECT_EQ(stored, c.stored) << c.name;
  }
}

// The pre-inserted 1001 keeps status 2 and its detail page is not fetched; only the new 1002 gets
// one detail request.
TEST_F(OrderDiscoveryTest, KnownOrdersAreNotRecordedAgain) {
  Exec("insert into orders (order_id, status, time) values ('1001', 2, 5)");
  fake.AddOrder(PaidOrder("1001", {{.name = "點卡", .itemId = "3001"}}));
  fake.AddOrder(PaidOrder("1002", {{.name = "點卡", .itemId = "3001"}}));

  Cycle();

  EXPECT_EQ(StatusOf("1001"), 2);
  EXPECT_EQ(StatusOf("1002"), 1);
  EXPECT_EQ(fake.Count(kDetailPath), 1);
}

// Rows are numbered in list order, so the oldest order gets the highest id.
TEST_F(OrderDiscoveryTest, OrdersAreReadOldestFirstAndEachOnItsOwn) {
  // Listed newest first: 1003 is on top, so it gets the lowest row id.
  fake.AddOrder(PaidOrder("1001", {{.name = "A", .itemId = "1"}}));
  fake.AddOrder(PaidOrder("1002", {{.name = "B", .itemId = "2"}}));
  fake.AddOrder(PaidOrder("1003", {{.name = "C", .itemId = "3"}}));
  orderInstance().CheckSoldOrders();
  EXPECT_EQ(Rows("select order_id from orders order by id")[0][0], SqlValue("1003"));

  // The first order's snapshot breaks: only that order waits for the next cycle.
  fake.FailNext(kSnapshotPath, 1);
  // The one failed snapshot leaves 1003 unread, while 1002 and 1001 are still read in the same
  // pass.
  orderInstance().CheckOrders();
  EXPECT_EQ(StatusOf("1003"), 0);
  EXPECT_EQ(StatusOf("1002"), 1);
  EXPECT_EQ(StatusOf("1001"), 1);

  // The next pass picks up the order that was left waiting.
  orderInstance().CheckOrders();
  EXPECT_EQ(StatusOf("1003"), 1);
}

// An order counts as read when its page shows a state phrase or at least one goods line. Only the
// known phrases set `order_status`, and with neither present the order stays at 0.
TEST_F(OrderDiscoveryTest, DetailPageVariants) {
  struct Case {
    std::string name;
    std::string state;
    std::vector<FakeGoodsLine> goods;
    int64_t status;
    int64_t orderStatus;
    size_t lines;
  };
  const std::vector<Case> cases = {
      {"no state span", "", {{.name = "A", .itemId = "1"}}, 1, 0, 1},
      {"unknown phrase", "退款中", {{.name = "A", .itemId = "1"}}, 1, 0, 1},
      {"shipped", kFakeShipped, {{.name = "A", .itemId = "1"}}, 1, 3, 1},
      {"no goods lines", kFakePaid, {}, 1, 2, 0},
      {"neither: not stored as read", "", {}, 0, 0, 0},
  };
  // A single order whose state and goods each case rewrites before its cycle.
  fake.AddOrder(PaidOrder("1001", {}));
  for (const Case& c : cases) {
    Exec("delete from orders");
    Exec("delete from order_goods");
    fake.UpdateOrder("1001", [&](FakeOrder& o) {
      o.state = c.state;
      o.goods = c.goods;
    });

    Cycle();

    EXPECT_EQ(StatusOf("1001"), c.status) << c.name;
    EXPECT_EQ(Rows("select order_status from orders")[0][0], SqlValue(c.orderStatus)) << c.name;
    EXPECT_EQ(GoodsLines().size(), c.lines) << c.name;
  }
}

// Missing buyer fields are stored as empty strings and do not keep the order from being read.
TEST_F(OrderDiscoveryTest, MissingBuyerFieldsAreStoredEmpty) {
  FakeOrder order = PaidOrder("1001", {{.name = "A", .itemId = "1"}});
  order.buyerMail = "";
  order.buyerWW = "";
  order.alipayId = "";
  fake.AddOrder(order);

  Cycle();

  EXPECT_EQ(Rows("select status, buyer, buyer_email, buyer_ww, alipay_id from orders")[0],
            (std::vector<SqlValue>{int64_t{1}, "趙小億", "", "", ""}));
}

// An empty item id in a goods line reads back as an empty string through
// GetOrderGoodsListByOrderId.
TEST_F(OrderDiscoveryTest, SnapshotWithoutListingGivesAnEmptyItemIdThatReadsBack) {
  fake.AddOrder(PaidOrder("1001", {{.name = "A", .num = 3, .itemId = ""}}));

  Cycle();

  ASSERT_EQ(StatusOf("1001"), 1);
  DbHandle db;
  const auto id = std::get<int64_t>(Rows("select id from orders")[0][0].Get());
  const auto lines = orderInstance().GetOrderGoodsListByOrderId(*db, static_cast<int32_t>(id));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (OrderGoodsInfo{"", "A", 3, "", "", 0}));
}

// The foreign host is routed, so any request to it would reach the fake and be recorded; none is
// made and the order stays unread.
TEST_F(OrderDiscoveryTest, DetailLinkOffTheMarketplaceIsNotFetched) {
  const std::string foreign = "http://evil.example.com/detail.htm?bizOrderId=1001";
  fake.Route({"evil.example.com"});
  fake.SetSoldListPage("<a href=\"" + foreign +
                       "\" class=\"detail-link\" target=\"_blank\">详情</a>\n");

  Cycle();

  EXPECT_EQ(StatusOf("1001"), 0);
  for (const FakeRequest& request : fake.Requests()) EXPECT_NE(request.host, "evil.example.com");
}

// The page pattern takes any character for the dots of the trade hosts; only a link on
// exactly the trade or the trade-archive host is fetched, and the order waits otherwise.
TEST_F(OrderDiscoveryTest, SnapshotLinkOnALookAlikeHostIsNotFetched) {
  fake.AddOrder(PaidOrder("1001", {{.name = "A", .itemId = "1"}}));
  for (const std::string host :
       {"tradextaobao.com", "trade.taobaoxcom", "tradearchive-taobao.com"}) {
    // Each look-alike host is routed and named in the snapshot link, so a fetch there would show
    // up in the requests.
    fake.Route({host});
    fake.OnHost(kTradeHost, kDetailPath,
                FakeReply::Gbk("<span class=\"order-num\">1001</span>当前订单状态：<span "
                               "class=\"wait\">买家已付款，等待卖家发货</span><a href=\"http://" +
                               host + kSnapshotPath +
                               "?trade_id=11\" title=\"A\">A</a><td class=\"num\">1</td>"));
    Exec("delete from orders");
    fake.ClearRequests();

    Cycle();

    EXPECT_EQ(StatusOf("1001"), 0) << host;
    // The detail page is fetched once and not retried, because the page itself was answered.
    EXPECT_EQ(fake.Count(kDetailPath), 1) << host;
    for (const FakeRequest& request : fake.Requests()) EXPECT_NE(request.host, host);
  }
}

// A redirect is followed only on the hosts its link had to be on: a detail page on the
// marketplace, a snapshot on the trade hosts. Another site's page never decides the order.
TEST_F(OrderDiscoveryTest, RedirectsOfDetailAndSnapshotPagesStayOnTheirHosts) {
  const std::string elsewhere = "/elsewhere";
  const std::string evil = "evil.example.com";
  // The other site answers with a plausible detail page naming item 999, so a followed redirect
  // would show up as goods.
  fake.Route({evil});
  fake.OnHost(evil, elsewhere,
              FakeReply::Gbk("<span class=\"order-num\">1001</span>当前订单状态：<span "
                             "class=\"wait\">买家已付款，等待卖家发货</span><a href=\"http://" +
                             kTradeHost + kSnapshotPath +
                             "?trade_id=99\" title=\"B\">B</a><td class=\"num\">5</td>"
                             "<a href=\"http://item.taobao.com/item.htm?id=999\">B</a>"));
  fake.OnHost(kItemHost, elsewhere, FakeReply::Gbk("<a href=\"item.htm?id=999\">B</a>"));
  fake.AddOrder(PaidOrder("1001", {{.name = "A", .itemId = "1"}}));

  // Between the trade hosts the redirect is followed.
  fake.OnHost(kTradeHost, kSnapshotPath, [](const FakeRequest& r) {
    return FakeReply::Redirect(302, "http://" + kTradeArchiveHost + kSnapshotPath + "?" + r.query);
  });
  Cycle();
  EXPECT_EQ(StatusOf("1001"), 1);
  // Cast to text so the comparison does not depend on the column's stored type.
  const auto items = Rows("select cast(item_id as text) from order_goods");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<std::string>(items[0][0].Get()), "1");

  struct Case {
    const char* name;
    std::string path;  // the page that redirects, on the trade host
    std::string to;
  };
  // The detail page last: its redirect stays for the rest of the test.
  const Case cases[] = {
      {"snapshot to another site", kSnapshotPath, "http://" + evil + elsewhere},
      {"snapshot to a marketplace host that is no trade host", kSnapshotPath,
       "http://" + kItemHost + elsewhere},
      {"detail page to another site", kDetailPath, "http://" + evil + elsewhere},
  };
  for (const Case& c : cases) {
    // Replaces the trade host's handler for that page, so the earlier snapshot redirect is
    // overwritten case by case.
    fake.OnHost(kTradeHost, c.path, FakeReply::Redirect(302, c.to));
    Exec("delete from orders");
    Exec("delete from order_goods");
    fake.ClearRequests();

    Cycle();

    EXPECT_EQ(StatusOf("1001"), 0) << c.name;
    EXPECT_TRUE(GoodsLines().empty()) << c.name;
    // The redirect target path was never requested on any host.
    EXPECT_TRUE(fake.RequestsTo(elsewhere).empty()) << c.name;
  }
}

TEST_F(OrderDiscoveryTest, FailedWriteRollsThatOrderBackAndTheOthersGoOn) {
  EnableNotices();
  // The trigger aborts the insert of any goods line named "boom", which breaks 1002's write
  // partway through.
  Exec(
      "create trigger refuse before insert on order_goods when new.goods_name = 'boom' begin "
      "select raise(abort, 'refused'); end");
  fake.AddOrder(PaidOrder("1001", {{.name = "A", .itemId = "1"}}));
  fake.AddOrder(PaidOrder("1002", {{.name = "B", .itemId = "2"}, {.name = "boom", .itemId = "3"}}));

  Cycle();

  // The whole write of 1002 is undone, including its buyer, so the order stays unread; 1001 and
  // its single goods line and notice remain.
  EXPECT_EQ(StatusOf("1002"), 0);
  EXPECT_EQ(Rows("select buyer from orders where order_id='1002'")[0][0], SqlValue(""));
  EXPECT_EQ(StatusOf("1001"), 1);
  EXPECT_EQ(GoodsLines().size(), 1u);
  EXPECT_EQ(QueuedTexts(), std::vector<std::string>{"买家趙小億已拍下并付款：A×1 "});
}

TEST_F(OrderDiscoveryTest, PaidNoticeOnlyWhenSwitchedOn) {
  EnableNotices();
  fake.AddOrder(PaidOrder("1001", {{.name = "A", .itemId = "1"}}));
  // None of these values switches the notice on, yet the order is still read.
  for (const std::string value : {"0", "", "true"}) {
    Set("notice_paid_order", value);
    Exec("delete from orders");

    Cycle();

    EXPECT_EQ(StatusOf("1001"), 1) << value;
    EXPECT_TRUE(QueuedTexts().empty()) << value;
  }
}

}  // namespace

namespace {

// A file from an older build, opened while another program held the write lock: the record of
// deleted orders is missing until the lock is gone. Meanwhile the delete fails and discovery
// takes no number for new; afterwards the delete is remembered and the deleted order, still
// listed as paid, is not taken again, while the new one is.
TEST_F(OrderDiscoveryTest, UntilTheRecordOfDeletesIsAddedNoNumberIsTakenAndNoneDeleted) {
  fake.AddOrder(PaidOrder("1001", {{.name = "點卡", .num = 1, .itemId = "3001"}}));
  fake.AddOrder(PaidOrder("1002", {{.name = "點卡", .num = 1, .itemId = "3002"}}));
  // 1001 is stored as already delivered, with cards.
  Exec("insert into orders (order_id, status, text_msg, send_msg, time) values "
       "('1001', 2, '卡号：A1', '卡号：A1', 1)");
  // Dropping the table gives the shape of a file from an older build.
  Exec("drop table deleted_order");
  GetSystemConfigInstance()->Flush();
  // Reopens the store on the file, so the start sees the table missing and tries to add it.
  ResetStoreForTests();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(kDbFile, &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock on a second connection, so the store cannot add the table
  // or write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(orderInstance().Del(1, Order::DeleteChoice::CardsSent).Message(),
            "database is locked");
  // Discovery does not throw and does not even fetch the sold list while the record is missing, so
  // no new number is taken.
  EXPECT_NO_THROW(orderInstance().CheckSoldOrders());
  EXPECT_EQ(fake.Count(kSoldItemsPath), 0);
  EXPECT_EQ(Rows("select order_id from orders"), (std::vector<std::vector<SqlValue>>{{"1001"}}));

  // Releasing the lock lets the record of deletes be added, and the delete now succeeds and
  // records 1001.
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_FALSE(orderInstance().Del(1, Order::DeleteChoice::CardsSent));
  EXPECT_EQ(Rows("select order_id from deleted_order"),
            (std::vector<std::vector<SqlValue>>{{"1001"}}));
  // 1001 is still listed as paid but is not stored again, while 1002 is discovered and read.
  Cycle();
  EXPECT_EQ(StatusOf("1001"), -1);
  EXPECT_EQ(StatusOf("1002"), 1);
}

}  // namespace
