#include "channels/OpenWeb.h"

#include <atomic>

namespace {
// Without the application shell there is no browser window to make.
class NoWebOpener final : public WebOpener {
 public:
  bool Open(const String&) override { return false; }
};

std::atomic<WebOpener*> current{nullptr};
}  // namespace

WebOpener& CurrentWebOpener() {
  static NoWebOpener none;
  WebOpener* opener = current.load(std::memory_order_acquire);
  return opener ? *opener : none;
}

void SetCurrentWebOpener(WebOpener* opener) { current.store(opener, std::memory_order_release); }

bool openWeb(const String& url) { return CurrentWebOpener().Open(url); }
