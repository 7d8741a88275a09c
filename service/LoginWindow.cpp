#include "service/LoginWindow.h"

#include "basekit/Hosts.h"
#include "basekit/Log.h"
#include "basekit/Replaceable.h"
#include "basekit/UrlEscape.h"
#include "service/SavedSession.h"

namespace {
// With this window in force, OpenWangwangLoginWin goes straight on to the cookie import.
class NoLoginWindow final : public LoginWindow {
 public:
  void ShowAndWait() override {}
};

Replaceable<LoginWindow, NoLoginWindow> current;
}  // namespace

LoginWindow& CurrentLoginWindow() { return current.Get(); }

void SetCurrentLoginWindow(LoginWindow* window) { current.Set(window); }

void OpenWangwangLoginWin(const std::function<void()>& done) {
  CurrentLoginWindow().ShowAndWait();
  // The import runs whether or not the seller logged in; the nick check afterwards decides.
  LogLine("synCOokie....");
  // done runs only when SynCookie returns true; a null done is skipped.
  if (SynCookie() && done) done();
}

String LoginAddress() {
  return kHttps + kLoginHost + "/member/login.jhtml?style=mini_top&TPL_redirect_url=" +
         QueryEscape(kHttp + kPersonalHost + "/");
}

bool ClosesLoginWindow(const String& address) {
  return address == kHttp + kPersonalHost + "/my_taobao.htm" ||
         address == kHttp + kSellerHost + "/seller_admin.htm";
}

String AddressForLog(const String& address) {
  return address.substr(0, address.find_first_of("?#"));
}

String AddressesForLog(const String& text) {
  String logged;
  size_t at = 0;
  for (size_t mark; (mark = text.find("://", at)) != String::npos;) {
    size_t end = text.find_first_of(" \t\r\n\"'<>()[]{}", mark);
    if (end == String::npos) end = text.size();
    // The scheme before the mark goes along with the text before it.
    logged += text.substr(at, mark - at) + AddressForLog(text.substr(mark, end - mark));
    at = end;
  }
  return logged + text.substr(at);
}

WindowOrigin CentredOver(int ownerX, int ownerY, int ownerWidth, int ownerHeight, int width,
                         int height) {
  // Example: an owner at (100,50) sized 800×600 and a window of 301×200 give (349,250); the odd
  // pixel is dropped.
  return {ownerX + (ownerWidth - width) / 2, ownerY + (ownerHeight - height) / 2};
}
