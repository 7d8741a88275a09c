// Readers of the marketplace's order pages, as functions of the page text (UTF-8, after the
// GBK conversion), kept apart from fetching: the login markers, the sold-items list with its
// detail links, the order detail page and the goods snapshot page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/String.h"
#include "service/HostRule.h"

// The first page of the paid sold orders, newest first.
String SoldItemsUrl();

// True when the page is the marketplace's login page: the session is no longer logged in.
bool IsLoginPage(const String& page);

// The link (as written on the page) of every detail link of the sold-items list, in page
// order; a line holding two of them gives only its first.
StringArray FindDetailLinks(const String& soldList);
// The order number that a detail link names, "" when it names none.
String FindOrderNumber(const String& link);
// On the trade or the trade-archive host: the only snapshot links that are fetched (the
// page pattern's dots match any character, so a look-alike host can pass it).
bool IsOnSnapshotHost(const String& url);

// The marketplace state code of a detail page's state phrase (0 for any other phrase).
int32_t MarketStateOf(const String& phrase);

// One goods snapshot link of a detail page.
struct SnapshotLink {
  String Url;
  bool Archive = false;  // on the trade-archive host
  String TradeId;
  String Name;  // the link's title: the goods name
};

// What a detail page shows; every missing field is empty and has been logged.
struct OrderDetailPage {
  bool HasState = false;  // the state span was found
  int32_t OrderStatus = 0;
  std::vector<SnapshotLink> Snapshots;
  std::vector<int32_t> Counts;  // the count cells in page order (read only with snapshots)
  String Buyer;
  String BuyerMail;
  String BuyerWW;
  String AlipayId;
  String OrderId;
};

OrderDetailPage ReadOrderDetail(const String& page);

// The listing number that a snapshot page links to (the find is logged), "" when none.
String ReadListingNumber(const String& snapshotPage);
