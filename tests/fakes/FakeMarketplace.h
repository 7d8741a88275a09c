// A loopback stand-in for the marketplace's web site, on FakeHttpServer: GBK pages for the
// sold-items list, order details, goods snapshots, goods on sale, the seller home page, the
// login page, the consign page and the memo form, written from the paths and patterns the
// system reads. Every page needs the session cookie (SessionCookie); without it the login page
// comes back. Orders are scripted one by one; consignment and memo posts are recorded with their
// values decoded from GBK. Handlers run on server threads: every call here is thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/FakeHttpServer.h"

// The state phrases of the detail page.
inline const std::string kFakeWaitPay = "宝贝已买下，等待付款。";
inline const std::string kFakePaid = "买家已付款，等待卖家发货";
inline const std::string kFakeShipped = "卖家已发货，等待买家确认";
inline const std::string kFakeCompleted = "交易成功";
inline const std::string kFakeClosed = "交易关闭";

// The paths the fake serves.
inline const std::string kSoldItemsPath = "/trade/itemlist/list_sold_items.htm";
inline const std::string kDetailPath = "/trade/detail/trade_item_detail.htm";
inline const std::string kSnapshotPath = "/trade/detail/trade_snap.htm";
inline const std::string kConsignPath = "/user/consign.htm";
inline const std::string kMemoPath = "/trade/memo/update_sell_memo.htm";
inline const std::string kGoodsOnSalePath = "/auction/goods/goods_on_sale.htm";
inline const std::string kSellerHomePath = "/seller_admin.htm";
inline const std::string kPersonalHomePath = "/my_taobao.htm";
inline const std::string kLoginPath = "/member/login.jhtml";

// The account that the login form accepts.
inline const std::string kFakeLoginUser = "tidewell_seller";
inline const std::string kFakeLoginPassword = "s3cret-pass";

// One goods line of a scripted order.
struct FakeGoodsLine {
  std::string name;             // the snapshot link's title (no double quote)
  int num = 1;                  // the count cell
  std::string itemId;           // the listing the snapshot links to; "" = no listing link
  bool archive = false;         // the snapshot stands on the trade-archive host
  bool itemUnderscore = false;  // the listing link reads "item.htm?item_id=" instead of "?id="
};

// One scripted order. Empty buyer fields are left off the detail page.
struct FakeOrder {
  std::string orderId;            // digits
  std::string state = kFakePaid;  // the detail page's state phrase; "" = no state span
  std::string buyer = "趙小億";
  std::string buyerMail = "buyer@example.com";
  std::string buyerWW = "趙小億";
  std::string alipayId = "2014012300001000270012345678";
  std::vector<FakeGoodsLine> goods;
  bool listed = true;  // on the paid sold-items list
  // Consign page: whether it may be consigned ("确认收货信息及交易详情"), its form layout
  // (1 the multi-line form with input fields, 2 the one-line form, 0 no form), the extra
  // inputs of layout 1 (name, value) after its own, raw HTML inside the form (odd inputs, a
  // second form), and the text of the reply to the post.
  bool consignable = true;
  int consignLayout = 1;
  std::vector<std::pair<std::string, std::string>> consignInputs;
  std::string consignExtraHtml;
  std::string consignReply = "恭喜您，操作成功";
  // Memo page: whether it holds the memo form, extra inputs and raw HTML inside the form.
  bool memoForm = true;
  std::vector<std::pair<std::string, std::string>> memoInputs;
  std::string memoExtraHtml;
};

// One listing of the goods-on-sale pages.
struct FakeListing {
  std::string itemId;
  std::string name;  // no double quote
  std::string Url() const;
  std::string ImgUrl() const;
};

// One recorded consignment or memo post.
struct FakeFormPost {
  std::string orderId;                        // from the address's query
  std::map<std::string, std::string> fields;  // first value of each field, decoded to UTF-8
};

class FakeMarketplace : public FakeHttpServer {
 public:
  // Serving and routed for every marketplace host at once.
  FakeMarketplace();

  // The session cookie ("name=value") and the domain to store it under in the session's jar:
  // http.SetCookieString(FakeMarketplace::CookieDomain(), fake.SessionCookie()).
  std::string SessionCookie() const;
  static std::string CookieDomain();
  // Every page shows the login page from now on / again needs only the cookie.
  void ExpireSession();
  void RenewSession();
  // The session expires once this many requests to the path have been answered normally.
  void ExpireSessionAfter(const std::string& path, int answered);

  // The next n requests to the path break in the middle of the body (a transport failure).
  void FailNext(const std::string& path, int n);

  // Called on the server thread with every request, before it is answered (a consignment or
  // memo post before it is recorded or applied); it may block. nullptr = none.
  void SetRequestObserver(std::function<void(const FakeRequest&)> observer);

  // Orders: added ones are listed newest first (the last added on top).
  void AddOrder(const FakeOrder& order);
  void UpdateOrder(const std::string& orderId, const std::function<void(FakeOrder&)>& change);
  FakeOrder GetOrder(const std::string& orderId) const;
  // The detail link of an order, as the sold-items list shows it.
  static std::string DetailUrl(const std::string& orderId);
  // Replaces the sold-items list's page with this UTF-8 text ("" = back to the orders').
  void SetSoldListPage(const std::string& html);

  // The seller home page's nick ("" = the page shows none).
  void SetSellerNick(const std::string& nick);

  // Goods on sale: the listings, so many to a page; pages after the last show the end text.
  void SetListings(const std::vector<FakeListing>& listings, int perPage);
  // Every page number shows new listings (perPage of them), and the end text never comes.
  void SetEndlessShop(int perPage);
  // Pages after the last repeat the last one instead of showing the end text.
  void SetRepeatLastPage(bool repeat);
  // Replaces one goods-on-sale page with this UTF-8 text.
  void SetGoodsPage(int page, const std::string& html);

  // The posts received so far, in arrival order.
  std::vector<FakeFormPost> Consignments() const;
  std::vector<FakeFormPost> Memos() const;

  // The login page's text; its form posts the account and the address to go on to.
  static std::string LoginPage(const std::string& redirectUrl = "");

  // Also answers the login page on that server (the HTTPS twin of the login host, for the
  // embedded browser), with this fake's session. A post of the right account renews the
  // session, sets the session cookie for the parent domain HTTP-only, a lasting token cookie
  // and a host-only cookie of the login host, and sends the browser on to its address (the
  // personal host's root when none; that root goes on to the personal home page).
  void ServeLoginOn(FakeHttpServer& server);

 private:
  struct Script;
  FakeReply answer(const FakeRequest& request, const std::function<FakeReply()>& page);
  void serve(const std::string& host, const std::string& path,
             std::function<FakeReply(const FakeRequest&)> page);

  std::shared_ptr<Script> script_;
};
