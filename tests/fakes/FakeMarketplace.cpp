/*
 * Plays the marketplace's web site for tests: one Script holds orders, listings, the seller's
 * name, session state and the forms posted, and each page is rendered from it on demand as GBK
 * HTML. The constructor routes the marketplace hosts to this server and registers every page
 * through serve, which wraps it in answer; answer runs the observer, then scripted failures, then
 * the session check, and only then builds the page while holding the Script lock. Login is
 * registered apart from answer, so it needs no session, and a successful login sets the session
 * cookie that answer looks for. Tests change the Script through the public setters, which take the
 * same lock.
 */
#include "tests/fakes/FakeMarketplace.h"

#include <algorithm>
#include <mutex>

#include "basekit/Hosts.h"
#include "basekit/String.h"

namespace {

const std::string kCookieName = "cookie2";
const std::string kCookieValue = "1f6e0a3c9b2d4e5f";
const std::string kConsignMarker = "确认收货信息及交易详情";
const std::string kConsignSuccess = "恭喜您，操作成功";

// Wraps a body in a full page that declares GBK, with CRLF line ends; the text stays UTF-8 here
// and FakeReply::Gbk converts it when sending.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gbk\">\r\n<title>" + title +
         "</title>\r\n</head>\r\n<body>\r\n" + body + "</body>\r\n</html>\r\n";
}

std::string Input(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + value + "\">";
}

std::string TradeIdOf(const std::string& orderId, size_t line) {
  return orderId + std::to_string(10 + line);
}

// The Cookie header must hold the exact piece name=value, split on "; " (semicolon and space); a
// cookie with another value, or joined by ";" alone, does not count as a session.
bool HasSessionCookie(const FakeRequest& request) {
  for (const String& piece : String(request.Header("Cookie")).Explode("; ")) {
    if (piece == kCookieName + "=" + kCookieValue) return true;
  }
  return false;
}

// Keeps only the first value of each field and converts it from GBK to UTF-8 so tests compare
// readable text; a field with no values maps to "".
std::map<std::string, std::string> DecodedForm(const FakeRequest& request) {
  std::map<std::string, std::string> fields;
  for (const auto& [name, values] : request.FormFields()) {
    fields[name] = values.empty() ? "" : String(values.front()).GBKToUTF8();
  }
  return fields;
}

}  // namespace

std::string FakeListing::Url() const { return kHttp + kItemHost + "/item.htm?id=" + itemId; }

std::string FakeListing::ImgUrl() const {
  return "http://img01.taobaocdn.com/bao/uploaded/i1/" + itemId + ".jpg_80x80.jpg";
}

// The fake site's whole state, shared by every page and setter. Page builders run inside answer
// with `lock` held and never lock it themselves; everything else takes `lock` before touching a
// field.
struct FakeMarketplace::Script {
  std::mutex lock;
  bool expired = false;
  std::string expireAfterPath;
  // Count of normal answers for expireAfterPath at which the session ends; -1 until
  // ExpireSessionAfter sets it.
  int expireAfterAnswered = -1;
  std::map<std::string, int> answered;  // per path, normal answers
  std::map<std::string, int> failNext;  // per path
  std::vector<FakeOrder> orders;        // in the order added
  std::string soldListOverride;
  std::string sellerNick = "墨鹬小店";
  std::vector<FakeListing> listings;
  int perPage = 20;
  bool endless = false;
  bool repeatLast = false;
  std::map<int, std::string> goodsOverrides;
  std::vector<FakeFormPost> consignments;
  std::vector<FakeFormPost> memos;
  std::function<void(const FakeRequest&)> observer;

  FakeOrder* find(const std::string& orderId) {
    for (FakeOrder& order : orders) {
      if (order.orderId == orderId) return &order;
    }
    return nullptr;
  }

  // Rows run newest first, since orders are walked from the last added; unlisted orders are
  // skipped, and with none left a single "no orders" row is shown. A non-empty override replaces
  // the whole page.
  std::string soldList() const {
    if (!soldListOverride.empty()) return soldListOverride;
    std::string rows;
    for (auto it = orders.rbegin(); it != orders.rend(); ++it) {
      if (!it->listed) continue;
      rows +=
          "<tr class=\"order-hd\"><td class=\"order-id\">订单号：" + it->orderId +
          "</td>\r\n<td><a href=\"" + DetailUrl(it->orderId) +
          "\" class=\"detail-link\" target=\"_blank\" data-spm-click=\"1\">详情</a></td></tr>\r\n";
    }
    if (rows.empty()) rows = "<tr><td>没有符合条件的订单。</td></tr>\r\n";
    return Page("已卖出的宝贝", "<table class=\"sold-items\">\r\n" + rows + "</table>\r\n");
  }

  // An unknown id gives an error page; each field of a known order is left out of the page when
  // empty, so tests can serve details that lack any of them. Every goods line links to its
  // snapshot on the archive or the current trade host, with a fixed price of 10.00.
  std::string detail(const std::string& orderId) {
    const FakeOrder* order = find(orderId);
    if (!order)
      return Page("交易详情", "<div class=\"error\">很抱歉，您查看的交易不存在！</div>\r\n");
    std::string body = "<div class=\"order-info\">\r\n";
    if (!order->orderId.empty()) {
      body += "订单编号：<span class=\"order-num\">" + order->orderId + "</span>\r\n";
    }
    if (!order->alipayId.empty()) {
      body += "支付宝交易号：<span class=\"alilay-num\">" + order->alipayId + "</span>\r\n";
    }
    body += "</div>\r\n";
    if (!order->state.empty()) {
      body += "<div class=\"status\">当前订单状态：<span class=\"wait\">\r\n    " + order->state +
              "\r\n  </span></div>\r\n";
    }
    body += "<div class=\"buyer\">\r\n";
    if (!order->buyer.empty()) {
      body += "买家：<span class=\"nickname\">" + order->buyer + "</span>\r\n";
    }
    if (!order->buyerMail.empty()) {
      body += "邮件：<a class=\"mail\" href=\"mailto:" + order->buyerMail + "\"><span>" +
              order->buyerMail + "</span></a>\r\n";
    }
    if (!order->buyerWW.empty()) {
      body += "<span class=\"J_WangWang\" data-nick=\"" + order->buyerWW +
              "\" data-display=\"inline\"></span>\r\n";
    }
    body += "</div>\r\n<table class=\"goods\">\r\n";
    for (size_t i = 0; i < order->goods.size(); ++i) {
      const FakeGoodsLine& line = order->goods[i];
      const std::string& host = line.archive ? kTradeArchiveHost : kTradeHost;
      body += "<tr><td><a href=\"" + kHttp + host + kSnapshotPath +
              "?trade_id=" + TradeIdOf(order->orderId, i) + "\" title=\"" + line.name + "\">" +
              line.name + "</a></td>\r\n<td class=\"price\">10.00</td>\r\n<td class=\"num\">" +
              std::to_string(line.num) + "</td></tr>\r\n";
    }
    body += "</table>\r\n";
    return Page("交易详情", body);
  }

  // Searches every goods line of every order for the id that TradeIdOf gives; an unknown id gives
  // the error page. The item link uses "item_id=" or "id=" as the line asks, and is left out when
  // the line has no itemId.
  std::string snapshot(const std::string& tradeId) {
    for (const FakeOrder& order : orders) {
      for (size_t i = 0; i < order.goods.size(); ++i) {
        if (TradeIdOf(order.orderId, i) != tradeId) continue;
        const FakeGoodsLine& line = order.goods[i];
        std::string body = "<h3 class=\"title\">" + line.name + "</h3>\r\n";
        if (!line.itemId.empty()) {
          body += "<a href=\"" + kHttp + kItemHost + "/item.htm?" +
                  (line.itemUnderscore ? "item_id=" : "id=") + line.itemId +
                  "\" target=\"_blank\">查看宝贝详情</a>\r\n";
        }
        return Page("交易快照", body);
      }
    }
    return Page("交易快照", "<div class=\"error\">快照不存在</div>\r\n");
  }

  // A missing or non-consignable order gets an error page. Layout 1 is the full form with token,
  // tradeId, the order's extra inputs and extra HTML; layout 2 is a bare form with only the token
  // and the extra HTML; any other layout shows the heading with no form.
  std::string consignPage(const std::string& orderId) {
    const FakeOrder* order = find(orderId);
    if (!order || !order->consignable) {
      return Page("发货", "<div class=\"error\">该交易当前状态不能发货</div>\r\n");
    }
    std::string body = "<h2>第一步 " + kConsignMarker + "</h2>\r\n";
    if (order->consignLayout == 1) {
      body +=
          "<form id=\"orderForm\" action=\"\" method=\"post\" name=\"orderForm\" "
          "data-url=\"/user/mailno_validate_sxe.htm\">\r\n" +
          Input("_tb_token_", "e7e3b5e33e3b3") + "\r\n" + Input("tradeId", orderId) + "\r\n";
      for (const auto& [name, value] : order->consignInputs) body += Input(name, value) + "\r\n";
      body += order->consignExtraHtml + "\r\n<button type=\"submit\">确认</button>\r\n</form>\r\n";
    } else if (order->consignLayout == 2) {
      body += "<form id=\"orderForm\" name=\"orderForm\" method=\"post\" >" +
              Input("_tb_token_", "e7e3b5e33e3b3") + order->consignExtraHtml + "</form>\r\n";
    }
    return Page("发货", body);
  }

  // Unknown orders, and orders without a memo form, get an error page; otherwise the form carries
  // the token, order id, fixed user_type and flag, the extra inputs, the extra HTML and an empty
  // memo box.
  std::string memoPage(const std::string& orderId) {
    const FakeOrder* order = find(orderId);
    if (!order || !order->memoForm) return Page("备注", "<div class=\"error\">无法备注</div>\r\n");
    std::string body = "<form id=\"form1\" name=\"form1\" action=\"#\" method=\"post\">\r\n" +
                       Input("_tb_token_", "e7e3b5e33e3b3") + "\r\n" +
                       Input("biz_order_id", orderId) + "\r\n" + Input("user_type", "1") + "\r\n" +
                       Input("flag", "0") + "\r\n";
    for (const auto& [name, value] : order->memoInputs) body += Input(name, value) + "\r\n";
    body += order->memoExtraHtml + "\r\n<textarea name=\"memo\"></textarea>\r\n</form>\r\n";
    return Page("备注", body);
  }

  // A per-page override wins. Endless mode makes perPage listings with ids page*1000+k, e.g. page
  // 2 with perPage 3 gives "2000", "2001", "2002". Otherwise 45 listings at 20 per page make 3
  // pages; page 5 with repeatLast shows page 3 (items 40 to 44), and without it, or for page 0 or
  // below, the "nothing found" page comes back.
  std::string goodsPage(int page) {
    if (auto it = goodsOverrides.find(page); it != goodsOverrides.end()) return it->second;
    std::vector<FakeListing> shown;
    if (endless) {
      for (int k = 0; k < perPage; ++k) {
        const std::string id = std::to_string(page * 1000 + k);
        shown.push_back({id, "宝贝" + id});
      }
    } else {
      const int pages = static_cast<int>((listings.size() + perPage - 1) / perPage);
      int from = page;
      if (page > pages && repeatLast) from = pages;
      if (from >= 1 && from <= pages) {
        const size_t begin = static_cast<size_t>(from - 1) * perPage;
        const size_t end = std::min(listings.size(), begin + perPage);
        shown.assign(listings.begin() + begin, listings.begin() + end);
      }
    }
    if (shown.empty()) {
      return Page("出售中的宝贝", "<div class=\"no-result\">没有找到符合条件的宝贝！</div>\r\n");
    }
    std::string body = "<table class=\"goods-list\">\r\n";
    for (const FakeListing& listing : shown) {
      body += "<tr><td><A HREF=\"" + listing.Url() + "\" target=_blank title=\"" + listing.name +
              "\">\r\n    <img src=\"" + listing.ImgUrl() +
              "\" class=\"item-pic\"/></A></td></tr>\r\n";
    }
    return Page("出售中的宝贝", body + "</table>\r\n");
  }

  // With an empty nick the login box has no name link, which lets tests serve a seller page
  // without one.
  std::string sellerHome() const {
    std::string body = "<div class=\"sn-login-info\">";
    if (!sellerNick.empty()) {
      body += "<a target=\"_top\" href=\"#\" class=\"user-nick\">" + sellerNick + "</a>";
    }
    return Page("卖家中心", body + "</div>\r\n");
  }
};

// Routing comes first so the fixed host names reach this server. The page lambdas hold a plain
// reference to the Script, which lives as long as script_ does; each page goes through serve and
// so through answer's checks.
FakeMarketplace::FakeMarketplace() : script_(std::make_shared<Script>()) {
  RouteMarketplace();
  Script& s = *script_;
  serve(kTradeHost, kSoldItemsPath,
        [&s](const FakeRequest&) { return FakeReply::Gbk(s.soldList()); });
  serve(kTradeHost, kDetailPath,
        [&s](const FakeRequest& r) { return FakeReply::Gbk(s.detail(r.Param("bizOrderId"))); });
  // Snapshots are served on both trade hosts, since detail() links archived lines to the archive
  // host.
  for (const std::string& host : {kTradeHost, kTradeArchiveHost}) {
    serve(host, kSnapshotPath,
          [&s](const FakeRequest& r) { return FakeReply::Gbk(s.snapshot(r.Param("trade_id"))); });
  }
  // A GET shows the consign form; a POST is recorded first, even for an unknown order, and
  // answered with the order's scripted reply. Only a reply containing the success text ships the
  // order: it then leaves the sold list and its consign page turns into the error page.
  serve(kLogisticsHost, kConsignPath, [&s](const FakeRequest& r) {
    const std::string orderId = r.Param("trade_id");
    if (r.method != "POST") return FakeReply::Gbk(s.consignPage(orderId));
    s.consignments.push_back({orderId, DecodedForm(r)});
    FakeOrder* order = s.find(orderId);
    const std::string reply = order ? order->consignReply : "交易不存在";
    if (order && reply.find(kConsignSuccess) != std::string::npos) {
      order->state = kFakeShipped;
      order->listed = false;
      order->consignable = false;
    }
    return FakeReply::Gbk(Page("发货结果", "<div class=\"result\">" + reply + "</div>\r\n"));
  });
  // Every memo POST is recorded and always answered as saved, whatever the order.
  serve(kTradeHost, kMemoPath, [&s](const FakeRequest& r) {
    const std::string orderId = r.Param("biz_order_id");
    if (r.method != "POST") return FakeReply::Gbk(s.memoPage(orderId));
    s.memos.push_back({orderId, DecodedForm(r)});
    return FakeReply::Gbk(Page("备注", "<div class=\"result\">备注已保存</div>\r\n"));
  });
  serve(kSellingHost, kGoodsOnSalePath, [&s](const FakeRequest& r) {
    return FakeReply::Gbk(s.goodsPage(String(r.Param("page")).ToInt()));
  });
  serve(kSellerHost, kSellerHomePath,
        [&s](const FakeRequest&) { return FakeReply::Gbk(s.sellerHome()); });
  serve(kPersonalHost, kPersonalHomePath, [](const FakeRequest&) {
    return FakeReply::Gbk(Page("我的淘宝", "<div>我的淘宝</div>\r\n"));
  });
  // The personal site's root redirects to its home page, which is also where a login without a
  // redirect URL lands.
  serve(kPersonalHost, "/", [](const FakeRequest&) {
    return FakeReply::Redirect(302, kHttp + kPersonalHost + kPersonalHomePath);
  });
  ServeLoginOn(*this);
}

// Registered straight on the server, not through serve, so it answers without a session and
// ignores failures and the observer; it may be put on another server, and the lambda keeps its own
// shared pointer to the Script. Wrong credentials give the login page again with an error, keeping
// the redirect URL. Success clears any expiry and redirects with three cookies: the session cookie
// for the whole marketplace domain, marked HttpOnly; "t" on that domain for one day (86400
// seconds); and "lgc", which has no Domain and so goes only to the login host.
void FakeMarketplace::ServeLoginOn(FakeHttpServer& server) {
  // The login page itself needs no session.
  server.OnHost(kLoginHost, kLoginPath, [script = script_](const FakeRequest& r) {
    if (r.method != "POST") return FakeReply::Gbk(LoginPage(r.Param("TPL_redirect_url")));
    if (r.FormValue("TPL_username") != kFakeLoginUser ||
        r.FormValue("TPL_password") != kFakeLoginPassword) {
      return FakeReply::Gbk(LoginPage(r.FormValue("TPL_redirect_url")) +
                            "<div class=\"error\">您输入的密码和账户名不匹配</div>\r\n");
    }
    {
      std::lock_guard hold(script->lock);
      script->expired = false;
      script->expireAfterPath.clear();
    }
    std::string next = r.FormValue("TPL_redirect_url");
    if (next.empty()) next = kHttp + kPersonalHost + "/";
    const std::string parent = "; Domain=" + CookieDomain() + "; Path=/";
    return FakeReply::Redirect(302, next)
        .WithCookie(kCookieName + "=" + kCookieValue + parent + "; HttpOnly")
        .WithCookie("t=8a1f3c" + parent + "; Max-Age=86400")
        .WithCookie("lgc=" + kFakeLoginUser + "; Path=/");
  });
}

// The inner lambda captures request and page by reference, which holds because answer calls it
// before returning.
void FakeMarketplace::serve(const std::string& host, const std::string& path,
                            std::function<FakeReply(const FakeRequest&)> page) {
  OnHost(host, path, [this, page](const FakeRequest& request) {
    return answer(request, [&] { return page(request); });
  });
}

// The order of checks matters: a pending failure is spent even without a session, and neither a
// failure nor a login page counts as an answer. The page is built under the lock, so page builders
// must not lock again.
FakeReply FakeMarketplace::answer(const FakeRequest& request,
                                  const std::function<FakeReply()>& page) {
  Script& s = *script_;
  std::function<void(const FakeRequest&)> observer;
  {
    std::lock_guard hold(s.lock);
    observer = s.observer;
  }
  // Outside the lock: the observer may block, and other requests go on meanwhile.
  if (observer) observer(request);
  std::lock_guard hold(s.lock);
  // operator[] adds a zero entry for paths with no failures scripted, which then never fail.
  if (int& failures = s.failNext[request.path]; failures > 0) {
    --failures;
    // The reply declares a 2000-byte body but stops after 100 bytes, giving a broken body.
    FakeReply broken = FakeReply::Gbk(Page("断开", std::string(2000, 'x')));
    return broken.CutAfter(100);
  }
  if (s.expired || !HasSessionCookie(request)) return FakeReply::Gbk(LoginPage());
  FakeReply reply = page();
  const int answered = ++s.answered[request.path];
  // Counting comes after the page is built, so the answer that reaches the threshold is still
  // served and only the next request sees the login page.
  if (request.path == s.expireAfterPath && answered >= s.expireAfterAnswered) s.expired = true;
  return reply;
}

void FakeMarketplace::SetRequestObserver(std::function<void(const FakeRequest&)> observer) {
  std::lock_guard hold(script_->lock);
  script_->observer = std::move(observer);
}

std::string FakeMarketplace::CookieDomain() { return "." + kMarketplaceDomain; }

std::string FakeMarketplace::SessionCookie() const { return kCookieName + "=" + kCookieValue; }

void FakeMarketplace::ExpireSession() {
  std::lock_guard hold(script_->lock);
  script_->expired = true;
}

void FakeMarketplace::RenewSession() {
  std::lock_guard hold(script_->lock);
  script_->expired = false;
  script_->expireAfterPath.clear();
}

// The threshold counts from answers already given: with 4 answers so far and answered = 2, the
// sixth answer is the last served. Zero or less ends the session at once.
void FakeMarketplace::ExpireSessionAfter(const std::string& path, int answered) {
  std::lock_guard hold(script_->lock);
  script_->expireAfterPath = path;
  script_->expireAfterAnswered = script_->answered[path] + answered;
  if (answered <= 0) script_->expired = true;
}

// Replaces rather than adds to any failures still pending for that path; 0 cancels them.
void FakeMarketplace::FailNext(const std::string& path, int n) {
  std::lock_guard hold(script_->lock);
  script_->failNext[path] = n;
}

void FakeMarketplace::AddOrder(const FakeOrder& order) {
  std::lock_guard hold(script_->lock);
  script_->orders.push_back(order);
}

// An unknown id is ignored. The change runs under the Script lock, so it must not call methods of
// this class that take the lock.
void FakeMarketplace::UpdateOrder(const std::string& orderId,
                                  const std::function<void(FakeOrder&)>& change) {
  std::lock_guard hold(script_->lock);
  if (FakeOrder* order = script_->find(orderId)) change(*order);
}

// Returns a copy, or a default FakeOrder for an unknown id, so callers never hold a pointer into
// the Script.
FakeOrder FakeMarketplace::GetOrder(const std::string& orderId) const {
  std::lock_guard hold(script_->lock);
  const FakeOrder* order = script_->find(orderId);
  return order ? *order : FakeOrder{};
}

std::string FakeMarketplace::DetailUrl(const std::string& orderId) {
  return kHttp + kTradeHost + kDetailPath + "?bizOrderId=" + orderId;
}

void FakeMarketplace::SetSoldListPage(const std::string& html) {
  std::lock_guard hold(script_->lock);
  script_->soldListOverride = html;
}

void FakeMarketplace::SetSellerNick(const std::string& nick) {
  std::lock_guard hold(script_->lock);
  script_->sellerNick = nick;
}

// perPage is kept at least 1, which the page count divides by: 0 becomes 1. Endless mode is turned
// off; SetEndlessShop leaves the listings in place for later.
void FakeMarketplace::SetListings(const std::vector<FakeListing>& listings, int perPage) {
  std::lock_guard hold(script_->lock);
  script_->listings = listings;
  script_->perPage = std::max(1, perPage);
  script_->endless = false;
}

void FakeMarketplace::SetEndlessShop(int perPage) {
  std::lock_guard hold(script_->lock);
  script_->endless = true;
  script_->perPage = std::max(1, perPage);
}

void FakeMarketplace::SetRepeatLastPage(bool repeat) {
  std::lock_guard hold(script_->lock);
  script_->repeatLast = repeat;
}

void FakeMarketplace::SetGoodsPage(int page, const std::string& html) {
  std::lock_guard hold(script_->lock);
  script_->goodsOverrides[page] = html;
}

std::vector<FakeFormPost> FakeMarketplace::Consignments() const {
  std::lock_guard hold(script_->lock);
  return script_->consignments;
}

std::vector<FakeFormPost> FakeMarketplace::Memos() const {
  std::lock_guard hold(script_->lock);
  return script_->memos;
}

// The form posts over HTTPS to the login host, with empty name and password fields and the
// redirect URL in a hidden field that the POST handler reads back.
std::string FakeMarketplace::LoginPage(const std::string& redirectUrl) {
  return Page("淘宝网 - 淘！我喜欢",
              "<!-- 标准登录框 -->\r\n<div class=\"login-box\">\r\n<form id=\"J_StaticForm\" "
              "action=\"https://" +
                  kLoginHost + kLoginPath +
                  "\" method=\"post\">\r\n<input type=\"text\" name=\"TPL_username\" "
                  "value=\"\">\r\n<input type=\"password\" name=\"TPL_password\" value=\"\">\r\n"
                  "<input type=\"hidden\" name=\"TPL_redirect_url\" value=\"" +
                  redirectUrl +
                  "\">\r\n<button type=\"submit\" id=\"J_SubmitStatic\">登 录</button>\r\n"
                  "</form>\r\n</div>\r\n");
}
