// The notice pane's address and the one rule it browses by: it opens the publisher's notice
// page once and goes nowhere but the publisher's own host, over http or https. Qt-free.
#pragma once

#include <string_view>

#include "basekit/String.h"

// The publisher's notice page for the built-in version.
String NoticePageUrl();
// True for an address the pane may load: scheme http or https and exactly the publisher's
// main host (any letter case). Everything else (other hosts, file:, data:, javascript:,
// about:) opens nowhere.
bool IsNoticeAddress(std::string_view scheme, std::string_view host);
