/*
 * Builds the address of one goods-on-sale page, tells when the seller's listing has run past its
 * last page, and reads every listing from a page's text with a single regular expression. Each
 * match's groups are placed into a GoodsInfo.
 */
#include "service/GoodsPages.h"

#include "basekit/Hosts.h"

namespace {

// Puts a backslash before every dot so that the host's dots match only a literal dot in the
// pattern. For example, "a.b" becomes "a\.b".
String Escaped(const std::string& host) {
  String out;
  for (char c : host) {
    if (c == '.') out += '\\';
    out += c;
  }
  return out;
}

String ListingPattern() {
  return "<A HREF=\"(http://" + Escaped(kItemHost) +
         "/item.htm\\?id=([0-9]+))\" target=_blank title=\"([^\"]+)\">[\\s\\r\\n]*<img "
         "src=\"([^\"]+)\" class=\"item-pic\"/>";
}

}  // namespace

String GoodsOnSaleUrl(int32_t page, Time_t now) {
  return kHttp + kSellingHost + "/auction/goods/goods_on_sale.htm?page=" + std::to_string(page) +
         "&_=" + now.ToString();
}

bool IsGoodsListEnd(const String& page) { return page.Match("没有找到符合条件的宝贝！"); }

std::vector<GoodsInfo> ReadGoodsOnSale(const String& page) {
  std::vector<GoodsInfo> listings;
  for (const StringArray& match : page.MatchAllFind(ListingPattern())) {
    // Group 1 is the whole item address, 2 its numeric id, 3 the title attribute and 4 the
    // picture's src. They are placed into GoodsInfo in the order id, title, address, picture.
    listings.push_back({match[2], match[3], match[1], match[4]});
  }
  return listings;
}
