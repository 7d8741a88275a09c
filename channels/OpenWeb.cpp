#include "channels/OpenWeb.h"

#include "basekit/Replaceable.h"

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

bool openWeb(const String& url) { return CurrentWebOpener().Open(url); }
