#include "channels/OpenWeb.h"

#include "basekit/Replaceable.h"
#include "platform/WindowSystem.h"

namespace {
// Without the application shell there is no browser window to make.
class NoWebOpener final : public WebOpener {
 public:
  bool Open(const String&) override { return false; }
};

Replaceable<WebOpener, NoWebOpener> current;
}  // namespace

WebOpener& CurrentWebOpener() { return current.Get(); }

void SetCurrentWebOpener(WebOpener* opener) { current.Set(opener); }

bool openWeb(const String& url) {
  // Where the IM client's side has a link handler (the Win32 helper), the client gets the
  // link from it; otherwise the browser window opens it.
  if (std::optional<bool> opened = CurrentWindowSystem().OpenLink(url)) return *opened;
  return CurrentWebOpener().Open(url);
}
