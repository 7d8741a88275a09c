// The fixed network addresses of the system, shared by the code and the test fakes: the
// marketplace's hosts by role, the publisher's two base addresses and the mail service.
// Tests never change these names; they reach loopback fakes through basekit/NetworkSeam.h.
#pragma once

#include <string>
#include <vector>

// ---- Marketplace ----------------------------------------------------------------------
// Every host lies under one parent domain. The pages are fetched over plain "http://";
// only the login page, shown in the embedded browser, is opened over "https://".
inline const std::string kMarketplaceDomain = "taobao.com";

inline const std::string kMainWebHost = "www.taobao.com";  // IM web-launch link "/webww/"
inline const std::string kTradeHost = "trade.taobao.com";  // sold items, details, memo
// The trade host's name with "archive" appended to its first label: the page patterns
// rely on exactly this form.
inline const std::string kTradeArchiveHost = "tradearchive.taobao.com";  // old snapshots
inline const std::string kSellerHost = "mai.taobao.com";                 // "/seller_admin.htm"
inline const std::string kPersonalHost = "i.taobao.com";                 // "/my_taobao.htm"
inline const std::string kSellingHost = "sell.taobao.com";               // goods on sale
inline const std::string kItemHost = "item.taobao.com";                  // listing pages
inline const std::string kLogisticsHost = "wuliu.taobao.com";            // "/user/consign.htm"
inline const std::string kLoginHost = "login.taobao.com";                // "/member/login.jhtml"
inline const std::string kAccountHost = "member1.taobao.com";            // account cookies

inline const std::string kHttp = "http://";
inline const std::string kHttps = "https://";

// Every marketplace host, for fakes that answer for all of them.
inline const std::vector<std::string> kMarketplaceHosts = {
    kMainWebHost, kTradeHost, kTradeArchiveHost, kSellerHost, kPersonalHost,
    kSellingHost, kItemHost,  kLogisticsHost,    kLoginHost,  kAccountHost};

// ---- Publisher's web service -----------------------------------------------------------
// Two fixed HTTPS base addresses (no trailing "/"), certificates checked: the main one for
// the version query, web delivery, bug reports and the notice page; one for the download.
inline const std::string kPublisherHost = "www.tidewell2014.com";
inline const std::string kPublisherDownloadHost = "down.tidewell2014.com";
inline const std::string kPublisherBase = kHttps + kPublisherHost;
inline const std::string kPublisherDownloadBase = kHttps + kPublisherDownloadHost;

inline const std::vector<std::string> kPublisherHosts = {kPublisherHost, kPublisherDownloadHost};
// The publisher's contact address, named to the seller (the about box, a failed bug report).
inline const std::string kPublisherContactEmail = "service@tidewell2014.com";

// ---- Mail service ----------------------------------------------------------------------
// The public mail service that holds the seller's account: its SMTP host, reached on port 25
// and named by the PLAIN authentication, and the domain of its addresses.
inline const std::string kMailSmtpHost = "smtp.qq.com";
inline constexpr int kMailSmtpPort = 25;
inline const std::string kMailDomain = "qq.com";
