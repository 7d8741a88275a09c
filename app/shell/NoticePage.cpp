/*
 * Builds the notice pane's address from the publisher base and the built-in version text, and
 * decides which scheme and host pair the pane may load.
 */
#include "app/shell/NoticePage.h"

#include "app/upgrade/UpgradeBuild.h"
#include "basekit/Hosts.h"

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII A to Z are folded; any other byte must match exactly, and strings of different
    // length fail at once.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

String NoticePageUrl() {
  return kPublisherBase + "/?m=Msg&a=show&ver=" + BuiltInVersionText();
}

bool IsNoticeAddress(std::string_view scheme, std::string_view host) {
  // Both tests must pass: https on another host is refused, and so is the publisher's host under
  // any other scheme.
  const bool web = equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https");
  return web && equalsIgnoringCase(host, kPublisherHost);
}
