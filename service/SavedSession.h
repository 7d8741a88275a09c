// The saved marketplace session: the cookies of the seven cookie hosts imported from the
// browser's cookie store into mainHttp and saved as the setting cookies_string_map (stored
// protected), and restored from that setting at start-up.
#pragma once

#include <string>
#include <vector>

#include "basekit/Hosts.h"

// The hosts whose cookies the import reads, in this order; the seller host is not among them.
inline const std::vector<std::string> kCookieHosts = {kMainWebHost, kSellingHost,   kPersonalHost,
                                                      kTradeHost,   kLogisticsHost, kLoginHost,
                                                      kAccountHost};

// The domain that every imported cookie is bound to.
inline const std::string kCookieParentDomain = "." + kMarketplaceDomain;

// Imports the cookies of every cookie host into mainHttp under the parent domain and saves
// them; true when all seven were read. A host without cookies ends the import at once: the
// hosts before it stay in the jar and nothing is saved.
bool SynCookie();

// Ends the saved session: clears cookies_string_map and drops the marketplace's cookies from
// the browser's cookie store, so that neither a restart nor the next import brings it back.
void ForgetSavedSession();

// Restores the saved cookies of the cookie hosts into mainHttp under the parent domain, as the
// import bound them. Once at start-up, right after mainHttp has been made; an absent, empty or
// unreadable setting restores nothing, and members of other keys are not restored.
void InitCookie();
