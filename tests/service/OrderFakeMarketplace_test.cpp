// The fake marketplace itself, through the real HTTP session: its pages are GBK and carry what
// the system's patterns look for (consign layouts, memo form, seller nick), its posts are
// recorded decoded, and without the session cookie every page is the login page.
#include "tests/fakes/FakeMarketplace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "basekit/String.h"
#include "service/OrderPages.h"
#include "tests/fakes/MarketplaceFixture.h"

namespace {

// Pattern for consign layout 1: the form carries a data-url attribute and its body is captured
// with [\s\S]+, so the capture spans line breaks.
const String kConsignLayout1 =
    "<form id=\"orderForm\" action=\"\" method=\"post\" name=\"orderForm\" "
    "data-url=\"/user/mailno_validate_sxe.htm\">([\\s\\S]+)</form>";
// Layout 2's form has other attributes in another order and a blank before its closing bracket, so
// each pattern matches only its own layout, as ConsignLayouts checks.
const String kConsignLayout2 =
    "<form id=\"orderForm\" name=\"orderForm\" method=\"post\" >(.+)</form>";
// MatchFind with this pattern returns the whole match and then the captured form body, which is
// why MemoFormAndPost expects exactly two entries.
const String kMemoForm =
    "<form id=\"form1\" name=\"form1\" action=\"#\" method=\"post\">([\\s\\S]+)</form>";

class FakeMarketplaceTest : public MarketplaceFixture {
 protected:
  // A transport error fails the test and names the url, but the body is still returned so the
  // caller's own checks run.
  static String Get(const std::string& url) {
    auto [body, err] = GetContent(url);
    EXPECT_FALSE(err) << url;
    return body;
  }
  static std::string ConsignUrl(const std::string& id) {
    return kHttp + kLogisticsHost + kConsignPath + "?trade_id=" + id;
  }
  static std::string MemoUrl(const std::string& id) {
    return kHttp + kTradeHost + kMemoPath + "?user_type=1&biz_order_id=" + id;
  }
};

// The raw page is searched before decoding, so a page sent in another encoding fails here;
// decoding it afterwards must then give the buyer name back unchanged.
TEST_F(FakeMarketplaceTest, PagesAreGbkEvenForTrailBytesBelow0x80) {
  FakeOrder order;
  order.orderId = "1001";
  order.buyer = "趙小億乗";  // GBK trail bytes 'w', '|' and '\'
  fake.AddOrder(order);

  const String raw = Get(FakeMarketplace::DetailUrl("1001"));

  EXPECT_NE(raw.find("\xda\x77\xd0\xa1\x83\x7c\x81\x5c"), std::string::npos);
  EXPECT_EQ(ReadOrderDetail(raw.GBKToUTF8()).Buyer, "趙小億乗");
}

TEST_F(FakeMarketplaceTest, ConsignLayouts) {
  struct Case {
    int layout;
    bool first;
    bool second;
  };
  // Layout 0 still shows the consign header but matches neither form pattern; the ids 2001, 2002
  // and 2000 keep the three orders apart.
  for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{0, false, false}}) {
    FakeOrder order;
    order.orderId = std::to_string(2000 + c.layout);
    order.consignLayout = c.layout;
    fake.AddOrder(order);

    const String page = Get(ConsignUrl(order.orderId)).GBKToUTF8();

    EXPECT_TRUE(page.Match("确认收货信息及交易详情")) << c.layout;
    EXPECT_EQ(page.Match(kConsignLayout1), c.first) << c.layout;
    EXPECT_EQ(page.Match(kConsignLayout2), c.second) << c.layout;
  }
  // An order marked not consignable gets a page without the consign header.
  FakeOrder refused;
  refused.orderId = "3000";
  refused.consignable = false;
  fake.AddOrder(refused);
  EXPECT_FALSE(Get(ConsignUrl("3000")).GBKToUTF8().Match("确认收货信息及交易详情"));
}

TEST_F(FakeMarketplaceTest, ConsignmentPostIsRecordedAndShipsTheOrder) {
  FakeOrder order;
  order.orderId = "1001";
  fake.AddOrder(order);
  PostDataMap form;
  // The value is sent GBK-encoded and the fake records it decoded, so the recorded fields are
  // compared with the original text; the empty mailNo is recorded as an empty field, not dropped.
  form["_fmw.n._0.g"] = String("卡號：點卡").UTF8ToGBK();
  form["mailNo"] = "";

  auto [reply, err] = PostContent(ConsignUrl("1001"), form);

  ASSERT_FALSE(err);
  EXPECT_TRUE(reply.GBKToUTF8().Match("恭喜您，操作成功"));
  ASSERT_EQ(fake.Consignments().size(), 1u);
  EXPECT_EQ(fake.Consignments()[0].orderId, "1001");
  EXPECT_EQ(fake.Consignments()[0].fields,
            (std::map<std::string, std::string>{{"_fmw.n._0.g", "卡號：點卡"}, {"mailNo", ""}}));
  EXPECT_EQ(fake.GetOrder("1001").state, kFakeShipped);
  // Once shipped, the order no longer gives a detail link on the sold list.
  EXPECT_TRUE(FindDetailLinks(Get(SoldItemsUrl()).GBKToUTF8()).empty());
}

TEST_F(FakeMarketplaceTest, MemoFormAndPost) {
  FakeOrder withForm;
  withForm.orderId = "1001";
  withForm.memoInputs = {{"extra", "1"}};
  fake.AddOrder(withForm);
  // The copy keeps the memo inputs but has its form switched off.
  FakeOrder without = withForm;
  without.orderId = "1002";
  without.memoForm = false;
  fake.AddOrder(without);

  StringArray form = Get(MemoUrl("1001")).GBKToUTF8().MatchFind(kMemoForm);
  ASSERT_EQ(form.size(), 2u);
  EXPECT_NE(form[1].find("name=\"extra\" value=\"1\""), std::string::npos);
  EXPECT_FALSE(Get(MemoUrl("1002")).GBKToUTF8().Match(kMemoForm));

  PostDataMap memo;
  memo["memo"] = String("點卡").UTF8ToGBK();
  memo["flag"] = "1";
  ASSERT_FALSE(PostContent(MemoUrl("1001"), memo).second);
  ASSERT_EQ(fake.Memos().size(), 1u);
  EXPECT_EQ(fake.Memos()[0].fields.at("memo"), "點卡");
}

TEST_F(FakeMarketplaceTest, EveryPageNeedsTheSessionCookie) {
  // Clearing the session first means each page below is fetched without the session cookie.
  http->Reset();
  for (const std::string& url : std::vector<std::string>{
           SoldItemsUrl(), FakeMarketplace::DetailUrl("1"), kHttp + kSellerHost + kSellerHomePath,
           kHttp + kSellingHost + kGoodsOnSalePath + "?page=1"}) {
    EXPECT_TRUE(IsLoginPage(Get(url).GBKToUTF8())) << url;
  }
  LogIn();
  EXPECT_FALSE(IsLoginPage(Get(SoldItemsUrl()).GBKToUTF8()));
  // After logging in, the seller home page carries the seller nick in the link the nick pattern
  // looks for.
  EXPECT_TRUE(Get(kHttp + kSellerHost + kSellerHomePath)
                  .GBKToUTF8()
                  .Match("<a target=\"_top\" href=\"#\" class=\"user-nick\">墨鹬小店</a>"));
}

}  // namespace
