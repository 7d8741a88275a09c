// The form of the chat link that the IM delivery opens (the marketplace's IM web-launch page
// for one buyer). The Win32 IM helper shares it and opens no other link, so it holds only the
// standard library and the fixed hosts.
#pragma once

#include <string>
#include <string_view>

#include "basekit/Hosts.h"

// The link is this front, the buyer's IM name as a query value (QueryEscape), and this back.
// The doubled "&&" belongs to the link.
inline std::string ChatLinkFront() {
  return kHttp + kMainWebHost + "/webww/?ver=1&&touid=cntaobao";
}
inline std::string ChatLinkBack() { return "&siteid=cntaobao&status=1"; }

// True for exactly the links of that form: nothing but the escaped name between front and
// back, written as QueryEscape writes it (unreserved characters, "+", "%" and two upper-case
// hexadecimal digits).
inline bool IsChatLink(std::string_view link) {
  const std::string front = ChatLinkFront(), back = ChatLinkBack();
  if (link.size() < front.size() + back.size() || link.substr(0, front.size()) != front ||
      link.substr(link.size() - back.size()) != back) {
    return false;
  }
  std::string_view name = link.substr(front.size(), link.size() - front.size() - back.size());
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~' || c == '+';
    if (plain) continue;
    if (c != '%' || i + 2 >= name.size() || !hex(name[i + 1]) || !hex(name[i + 2])) return false;
    i += 2;
  }
  return true;
}
