// Which hosts an exchange may reach: the marketplace's own hosts for its pages and forms, the
// publisher's for its service, and for a form post the hosts it was meant for, so that its
// body never follows a redirect elsewhere.
#pragma once

#include <string>
#include <vector>

#include "basekit/String.h"
#include "service/MyHttpClient.h"

// True for an absolute http(s) address whose host is exactly one of the hosts (no user info,
// no port).
bool IsOnHost(const String& url, const std::vector<std::string>& hosts);
// On one of the marketplace's hosts: the only links taken from pages that are fetched.
bool IsOnMarketplaceHost(const String& url);
// On one of the publisher's two hosts.
bool IsOnPublisherHost(const String& url);

// Where every hop of a post to the URL may go: a post to the marketplace stays on its hosts,
// one to the publisher on the publisher's; any other post stays on its own scheme, host and
// port.
HopRule PostHostRule(const std::string& url);
