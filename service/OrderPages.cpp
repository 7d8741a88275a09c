/*
 * Each reader runs a fixed regular expression over the page text and takes its capture groups;
 * MatchFind gives the whole match first and then the groups, so fewer than two entries means no
 * match. ReadOrderDetail collects the state, snapshot links, count cells and buyer fields of one
 * detail page. It logs a missing state, snapshots or buyer field and leaves that field empty.
 * ReadListingNumber does the same for a snapshot page.
 */
#include "service/OrderPages.h"

#include <map>

#include "basekit/Hosts.h"
#include "store/Trace.h"

namespace {

const String kLoginPattern = "标准登录框|为保障安全，请确认密码";
const String kDetailLinkPattern =
    "<a href=\"([^\"]+?)\" class=\"detail-link\" target=\"_blank\".*>详情</a>";
const String kOrderNumberPattern = "bizOrderId=([0-9]+)";
const String kStatePattern = "当前订单状态：<span class=\"wait\">\\s*([^\\s<]+)\\s*";
const String kBuyerPattern = "<span class=\"nickname\">([^<]+)</span>";
const String kMailPattern = "邮件：<a class=\"mail\" href=\"[^\"]+\"><span>([^<]+)</span>";
const String kWangWangPattern =
    "<span class=\"J_WangWang\" data-nick=\"([^\"]+)\" data-display=\"inline\">";
const String kAlipayPattern = "<span class=\"alilay-num\">([^<]+)</span>";
const String kOrderIdPattern = "<span class=\"order-num\">([^<]+)</span>";
const String kCountPattern = "<td class=\"num\">([0-9]+)</td>";
const String kListingPattern = "item.htm\\?(item_)?id=([0-9]+)";

// The trade host with "(archive)?" after its first label, dots left as they are: the snapshot
// links stand on either host.
String SnapshotPattern() {
  // For a host written x.y the hosts text becomes x(archive)?.y, which matches x.y and xarchive.y;
  // the unescaped dots still match any character.
  const size_t dot = kTradeHost.find('.');
  const String hosts = kTradeHost.substr(0, dot) + "(archive)?" + kTradeHost.substr(dot);
  // Group 1 is the whole link, group 2 the optional archive label, group 3 the trade id and group
  // 4 the title, read in that order by ReadOrderDetail.
  return "<a href=\"(http://" + hosts +
         "/trade/detail/trade_snap.htm\\?trade_id=([0-9]+))\" title=\"([^\"]+)\"";
}

// Group 1 of the first match, or "" with the log line.
String FirstGroup(const String& page, const String& pattern, const char* missingLog) {
  StringArray found = page.MatchFind(pattern);
  // Entry 0 is the whole match, so a size below two means the pattern was not found.
  if (found.size() < 2) {
    trace(missingLog);
    return "";
  }
  return found[1];
}

}  // namespace

String SoldItemsUrl() {
  return kHttp + kTradeHost +
         "/trade/itemlist/list_sold_items.htm?action=itemlist%2FQueryAction&auctionStatus=PAID"
         "&bizOrderHourBegin=00&bizOrderHourEnd=00&closeorder_flag=1&commentStatus=ALL"
         "&event_submit_do_query=1&fromTag=true&isArchive=false&isArchiveDefault=0"
         "&isOwnOfficialShop=false&logisticsService=ALL&order=desc&order_type=orderList"
         "&pageNum=1&queryTag=0&shopName=All&tradeDissension=ALL&user_type=1";
}

bool IsLoginPage(const String& page) { return page.Match(kLoginPattern); }

StringArray FindDetailLinks(const String& soldList) {
  StringArray links;
  for (const StringArray& match : soldList.MatchAllFind(kDetailLinkPattern)) {
    links.push_back(match[1]);
  }
  return links;
}

String FindOrderNumber(const String& link) {
  StringArray found = link.MatchFind(kOrderNumberPattern);
  // The same test as FirstGroup, but a missing number is not logged.
  return found.size() < 2 ? String() : found[1];
}

bool IsOnSnapshotHost(const String& url) { return IsOnHost(url, {kTradeHost, kTradeArchiveHost}); }

int32_t MarketStateOf(const String& phrase) {
  static const std::map<String, int32_t> states = {{"宝贝已买下，等待付款。", 1},
                                                   {"买家已付款，等待卖家发货", 2},
                                                   {"卖家已发货，等待买家确认", 3},
                                                   {"交易成功", 9},
                                                   {"交易关闭", 10}};
  auto it = states.find(phrase);
  return it == states.end() ? 0 : it->second;
}

OrderDetailPage ReadOrderDetail(const String& page) {
  OrderDetailPage detail;
  // The captured phrase stops at the first whitespace or '<', so only a phrase without spaces
  // reaches MarketStateOf whole.
  StringArray state = page.MatchFind(kStatePattern);
  if (state.size() < 2) {
    trace("无法获得订单状态");
  } else {
    detail.HasState = true;
    detail.OrderStatus = MarketStateOf(state[1]);
  }

  for (const StringArray& link : page.MatchAllFind(SnapshotPattern())) {
    // link[2] is non-empty only when "archive" matched, which marks the archive host.
    detail.Snapshots.push_back({link[1], !link[2].empty(), link[3], link[4]});
  }
  // Count cells are read only when some snapshot was found; they stay in page order and are not
  // paired with Snapshots here.
  if (detail.Snapshots.empty()) {
    trace("无法获得商品信息！");
  } else {
    for (const StringArray& cell : page.MatchAllFind(kCountPattern)) {
      // The pattern admits digits only, so each cell is a plain decimal number.
      detail.Counts.push_back(cell[1].ToInt());
    }
  }

  detail.Buyer = FirstGroup(page, kBuyerPattern, "无法获得买家呢称");
  detail.BuyerMail = FirstGroup(page, kMailPattern, "获取买家邮件失败");
  detail.BuyerWW = FirstGroup(page, kWangWangPattern, "获取买家旺旺失败");
  detail.AlipayId = FirstGroup(page, kAlipayPattern, "获取支付宝交易号失败");
  detail.OrderId = FirstGroup(page, kOrderIdPattern, "获取订单ID失败");
  return detail;
}

String ReadListingNumber(const String& snapshotPage) {
  StringArray found = snapshotPage.MatchFind(kListingPattern);
  // Group 1 is the optional "item_" and group 2 the number; "item.htm?item_id=42" gives the
  // entries "item.htm?item_id=42", "item_" and "42".
  if (found.size() < 3) return "";
  // The whole match and both groups are logged before the number is returned.
  trace(found[0]);
  trace(found[1]);
  trace(found[2]);
  return found[2];
}
