// The order page readers on fixture pages: the login markers, the sold list's detail links,
// the detail page's fields, snapshot links and counts, and the snapshot's listing number.
#include "service/OrderPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A detail page with every field the readers look for.
const std::string kDetailPage = R"(<html><head><meta charset="gbk"></head><body>
<div class="order-info">订单编号：<span class="order-num">230118866702712</span>
支付宝交易号：<span class="alilay-num">2014012311001001270012345678</span></div>
<div class="status">当前订单状态：<span class="wait">买家已付款，等待卖家发货</span></div>
<div class="buyer">买家：<span class="nickname">趙小億</span>
邮件：<a class="mail" href="mailto:zhao@example.com"><span>zhao@example.com</span></a>
<span class="J_WangWang" data-nick="趙小億ww" data-display="inline"></span></div>
<table>
<tr><td><a href="http://trade.taobao.com/trade/detail/trade_snap.htm?trade_id=501" title="遊戲點卡">遊戲點卡</a></td><td class="num">2</td></tr>
<tr><td><a href="http://tradearchive.taobao.com/trade/detail/trade_snap.htm?trade_id=502" title="會員月卡">會員月卡</a></td><td class="num">1</td></tr>
</table>
</body></html>
)";

// Removes the first occurrence of part; a part not on the page fails the test and the page comes
// back unchanged.
std::string Without(std::string page, const std::string& part) {
  const size_t at = page.find(part);
  EXPECT_NE(at, std::string::npos) << part;
  if (at != std::string::npos) page.erase(at, part.size());
  return page;
}

// Replaces the first occurrence of from; a missing one fails the test and the page comes back
// unchanged.
std::string Replaced(std::string page, const std::string& from, const std::string& to) {
  const size_t at = page.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) page.replace(at, from.size(), to);
  return page;
}

TEST(OrderPagesTest, LoginMarkersTellTheLoginPage) {
  struct Case {
    std::string page;
    bool login;
  };
  // Either marker makes a login page; a shortened marker, an ordinary page and an empty page do
  // not.
  const std::vector<Case> cases = {
      {"<html><!-- 标准登录框 --><form></form></html>", true},
      {"<p>为保障安全，请确认密码</p>", true},
      {"<div>已卖出的宝贝</div>", false},
      {"标准登录", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoginPage(c.page), c.login) << c.page;
}

TEST(OrderPagesTest, SoldItemsUrlAsksForTheFirstPageOfPaidOrders) {
  // A fixed url: first page, paid orders, newest first, with the query parameters in alphabetical
  // order and the slash in the action percent-encoded.
  EXPECT_EQ(SoldItemsUrl(),
            "http://trade.taobao.com/trade/itemlist/list_sold_items.htm?"
            "action=itemlist%2FQueryAction&auctionStatus=PAID&bizOrderHourBegin=00"
            "&bizOrderHourEnd=00&closeorder_flag=1&commentStatus=ALL&event_submit_do_query=1"
            "&fromTag=true&isArchive=false&isArchiveDefault=0&isOwnOfficialShop=false"
            "&logisticsService=ALL&order=desc&order_type=orderList&pageNum=1&queryTag=0"
            "&shopName=All&tradeDissension=ALL&user_type=1");
}

TEST(OrderPagesTest, DetailLinksOfTheSoldList) {
  const std::string a =
      "<a href=\"http://trade.taobao.com/d.htm?bizOrderId=11\" class=\"detail-link\" "
      "target=\"_blank\">详情</a>";
  const std::string b =
      "<a href=\"http://trade.taobao.com/d.htm?bizOrderId=22\" class=\"detail-link\" "
      "target=\"_blank\" data-x=\"1\">详情</a>";
  struct Case {
    std::string name;
    std::string page;
    std::vector<std::string> links;
  };
  // Links come from anchors of class detail-link, at most one per line: a second anchor on the
  // same line is not found, repeats are kept in order, &amp; stays as written, and anchors of
  // another class are skipped.
  const std::vector<Case> cases = {
      {"none", "<table><tr><td>没有订单</td></tr></table>", {}},
      {"one per line",
       a + "\n" + b,
       {"http://trade.taobao.com/d.htm?bizOrderId=11",
        "http://trade.taobao.com/d.htm?bizOrderId=22"}},
      {"two on one line give the first",
       a + " " + b,
       {"http://trade.taobao.com/d.htm?bizOrderId=11"}},
      {"duplicates stay",
       a + "\n" + a,
       {"http://trade.taobao.com/d.htm?bizOrderId=11",
        "http://trade.taobao.com/d.htm?bizOrderId=11"}},
      {"entities unchanged",
       "<a href=\"http://trade.taobao.com/d.htm?x=1&amp;bizOrderId=33\" class=\"detail-link\" "
       "target=\"_blank\">详情</a>",
       {"http://trade.taobao.com/d.htm?x=1&amp;bizOrderId=33"}},
      {"other class",
       "<a href=\"http://x/?bizOrderId=1\" class=\"link\" target=\"_blank\">详情</a>",
       {}},
  };
  for (const Case& c : cases) {
    StringArray links = FindDetailLinks(c.page);
    EXPECT_EQ(std::vector<std::string>(links.begin(), links.end()), c.links) << c.name;
  }
}

TEST(OrderPagesTest, OrderNumberOfALink) {
  // The number is the digits of bizOrderId wherever it stands in the query; an empty or non-digit
  // value, or another parameter name, gives "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://trade.taobao.com/d.htm?bizOrderId=230118866702712", "230118866702712"},
      {"http://trade.taobao.com/d.htm?a=1&bizOrderId=5&b=2", "5"},
      {"http://trade.taobao.com/d.htm?bizOrderId=", ""},
      {"http://trade.taobao.com/d.htm?bizOrderId=abc", ""},
      {"http://trade.taobao.com/d.htm?orderId=5", ""},
  };
  for (const auto& [link, number] : cases) EXPECT_EQ(FindOrderNumber(link), number) << link;
}

TEST(OrderPagesTest, OnlyMarketplaceHostsAreFetched) {
  // Only http or https urls on the two marketplace hosts, with no port and nothing before an @,
  // pass; hosts that merely start with a marketplace name, relative and scheme-relative urls, and
  // other schemes do not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://trade.taobao.com/trade/detail/trade_item_detail.htm?bizOrderId=1", true},
      {"https://trade.taobao.com/x?bizOrderId=1", true},
      {"http://tradearchive.taobao.com/x", true},
      {"http://trade.taobao.com", true},
      {"http://evil.example.com/x?bizOrderId=1", false},
      {"http://trade.taobao.com.evil.example.com/x", false},
      {"http://trade.taobao.com@evil.example.com/x", false},
      {"http://trade.taobao.com:8080/x", false},
      {"/trade/detail/trade_item_detail.htm?bizOrderId=1", false},
      {"//trade.taobao.com/x", false},
      {"ftp://trade.taobao.com/x", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& [url, fetched] : cases) EXPECT_EQ(IsOnMarketplaceHost(url), fetched) << url;
}

TEST(OrderPagesTest, StatePhrasesMapToCodes) {
  // Phrases must match exactly: a trailing full stop or an extra character gives 0, and so does
  // the empty phrase.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"宝贝已买下，等待付款。", 1},
      {"买家已付款，等待卖家发货", 2},
      {"卖家已发货，等待买家确认", 3},
      {"交易成功", 9},
      {"交易关闭", 10},
      {"买家已付款，等待卖家发货。", 0},
      {"交易成功了", 0},
      {"", 0},
  };
  for (const auto& [phrase, code] : cases) EXPECT_EQ(MarketStateOf(phrase), code) << phrase;
}

TEST(OrderPagesTest, DetailPageWithEveryField) {
  // The first snapshot is on the trade host and so is not an archive, the second is on the archive
  // host; counts come from the num cells in page order.
  const OrderDetailPage detail = ReadOrderDetail(kDetailPage);
  EXPECT_TRUE(detail.HasState);
  EXPECT_EQ(detail.OrderStatus, 2);
  EXPECT_EQ(detail.OrderId, "230118866702712");
  EXPECT_EQ(detail.AlipayId, "2014012311001001270012345678");
  EXPECT_EQ(detail.Buyer, "趙小億");
  EXPECT_EQ(detail.BuyerMail, "zhao@example.com");
  EXPECT_EQ(detail.BuyerWW, "趙小億ww");
  ASSERT_EQ(detail.Snapshots.size(), 2u);
  EXPECT_EQ(detail.Snapshots[0].Url,
            "http://trade.taobao.com/trade/detail/trade_snap.htm?trade_id=501");
  EXPECT_FALSE(detail.Snapshots[0].Archive);
  EXPECT_EQ(detail.Snapshots[0].TradeId, "501");
  EXPECT_EQ(detail.Snapshots[0].Name, "遊戲點卡");
  EXPECT_EQ(detail.Snapshots[1].Url,
            "http://tradearchive.taobao.com/trade/detail/trade_snap.htm?trade_id=502");
  EXPECT_TRUE(detail.Snapshots[1].Archive);
  EXPECT_EQ(detail.Snapshots[1].Name, "會員月卡");
  EXPECT_EQ(detail.Counts, (std::vector<int32_t>{2, 1}));
}

TEST(OrderPagesTest, DetailPageWithAFieldMissing) {
  struct Case {
    std::string part;  // taken off the page
    // A member pointer lets each case name the one field expected to come back empty.
    String OrderDetailPage::*field;
  };
  const std::vector<Case> cases = {
      {"<span class=\"order-num\">230118866702712</span>", &OrderDetailPage::OrderId},
      {"<span class=\"alilay-num\">2014012311001001270012345678</span>",
       &OrderDetailPage::AlipayId},
      {"<span class=\"nickname\">趙小億</span>", &OrderDetailPage::Buyer},
      {"<span>zhao@example.com</span>", &OrderDetailPage::BuyerMail},
      {"data-nick=\"趙小億ww\" ", &OrderDetailPage::BuyerWW},
  };
  // Taking one field off leaves the state and both snapshots read as before.
  for (const Case& c : cases) {
    const OrderDetailPage detail = ReadOrderDetail(Without(kDetailPage, c.part));
    EXPECT_EQ(detail.*c.field, "") << c.part;
    EXPECT_EQ(detail.OrderStatus, 2) << c.part;
    EXPECT_EQ(detail.Snapshots.size(), 2u) << c.part;
  }
}

TEST(OrderPagesTest, StateSpanVariants) {
  const std::string span = "<span class=\"wait\">买家已付款，等待卖家发货</span>";
  struct Case {
    std::string name;
    std::string replacement;
    bool hasState;
    int32_t code;
  };
  // Blanks and line breaks around the phrase are trimmed, but a blank inside it stops the phrase
  // from matching; a span of another class, or no span, gives no state, while an unknown phrase in
  // the wait span gives a state of 0.
  const std::vector<Case> cases = {
      {"blanks around", "<span class=\"wait\">  买家已付款，等待卖家发货  </span>", true, 2},
      {"line breaks around", "<span class=\"wait\">\r\n\t买家已付款，等待卖家发货\r\n</span>", true,
       2},
      {"shipped", "<span class=\"wait\">卖家已发货，等待买家确认</span>", true, 3},
      {"unknown phrase", "<span class=\"wait\">退款中</span>", true, 0},
      {"phrase cut by a blank", "<span class=\"wait\">交易 成功</span>", true, 0},
      {"other span class", "<span class=\"done\">交易成功</span>", false, 0},
      {"no span", "", false, 0},
  };
  for (const Case& c : cases) {
    const OrderDetailPage detail = ReadOrderDetail(Replaced(kDetailPage, span, c.replacement));
    EXPECT_EQ(detail.HasState, c.hasState) << c.name;
    EXPECT_EQ(detail.OrderStatus, c.code) << c.name;
  }
}

TEST(OrderPagesTest, SnapshotLinksAndCountCells) {
  const std::string first =
      "<a href=\"http://trade.taobao.com/trade/detail/trade_snap.htm?trade_id=501\" "
      "title=\"A\">A</a>";
  const std::string second =
      "<a href=\"http://tradearchive.taobao.com/trade/detail/trade_snap.htm?trade_id=502\" "
      "title=\"B\">B</a>";
  const std::string other =
      "<a href=\"http://evil.example.com/trade/detail/trade_snap.htm?trade_id=503\" "
      "title=\"C\">C</a>";
  auto cell = [](int n) { return "<td class=\"num\">" + std::to_string(n) + "</td>"; };
  struct Case {
    std::string name;
    std::string page;
    size_t snapshots;
    std::vector<int32_t> counts;
  };
  // Counts are read only when a snapshot link is found, and then every num cell is read even if
  // there are more cells than links; a link on another host is no snapshot, and a cell that is not
  // a number gives no count.
  const std::vector<Case> cases = {
      {"two links, three cells", first + cell(3) + second + cell(4) + cell(5), 2, {3, 4, 5}},
      {"two links, one cell", first + cell(3) + second, 2, {3}},
      {"no link: no counts read", cell(3), 0, {}},
      {"a link on another host", other + cell(1), 0, {}},
      {"a count that is no number", first + "<td class=\"num\">x</td>", 1, {}},
  };
  for (const Case& c : cases) {
    const OrderDetailPage detail = ReadOrderDetail(c.page);
    EXPECT_EQ(detail.Snapshots.size(), c.snapshots) << c.name;
    EXPECT_EQ(detail.Counts, c.counts) << c.name;
  }
}

TEST(OrderPagesTest, ListingNumberOfASnapshot) {
  // The number follows id= or item_id= just after item.htm?, the first occurrence wins, and an id
  // later in the query is not read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<a href=\"http://item.taobao.com/item.htm?id=36001\">宝贝</a>", "36001"},
      {"<a href=\"http://item.taobao.com/item.htm?item_id=36002\">宝贝</a>", "36002"},
      {"item.htm?id=1 item.htm?id=2", "1"},
      {"<a href=\"http://item.taobao.com/item.htm?spm=1&id=36003\">宝贝</a>", ""},
      {"<h3>快照</h3>", ""},
  };
  for (const auto& [page, number] : cases) EXPECT_EQ(ReadListingNumber(page), number) << page;
}

}  // namespace
