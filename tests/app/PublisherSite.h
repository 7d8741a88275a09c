// The publisher's web site on loopback for the embedded browsers of the shell's tests: one
// HTTPS fake answering for the publisher's host and for a stranger's host (and a silent
// server for a third host), reached by the
// browser through Chromium's host-resolver rules, its throwaway CA trusted through an NSS
// database in a HOME of the test's own. All of it is set in the environment before the first
// browser of the process starts (and inherited by the program started from the tests), so
// make it first. Header-only.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "basekit/Hosts.h"
#include "basekit/Log.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/TestCa.h"

inline const std::string kStrangerHost = "stranger.example";
// A host whose server takes connections and never answers: a page that never loads.
inline const std::string kSilentHost = "silent.example";

class PublisherSite {
 public:
  static PublisherSite& Get() {
    static PublisherSite* site = new PublisherSite;  // lives as long as the browsers
    return *site;
  }

  FakeHttpsServer& Server() { return server_; }
  // Every request that reached the stranger's host.
  int StrangerRequests() const {
    int n = 0;
    for (const FakeRequest& r : server_.Requests()) n += r.host == kStrangerHost;
    return n;
  }

 private:
  PublisherSite() {
    server_.On("/", FakeReply::Raw(kNoticePage, "text/html; charset=utf-8"));
    server_.On("/elsewhere", FakeReply::Redirect(302, "https://" + kStrangerHost + "/"));
    server_.OnHost(kStrangerHost, "/", FakeReply::Raw("<html>stranger</html>", "text/html"));
    server_.On("/console", FakeReply::Raw(kConsolePage, "text/html; charset=utf-8"));
    trustCa();
    const std::string port = std::to_string(server_.Port());
    const std::string rules = "--host-resolver-rules=\"MAP " + kPublisherHost + " 127.0.0.1:" +
                              port + ",MAP " + kStrangerHost + " 127.0.0.1:" + port + ",MAP " +
                              kSilentHost + " 127.0.0.1:" + std::to_string(silent_.Port()) + "\"";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", rules.c_str(), 1);
    // Chromium's sandbox cannot run as root; the program never switches it off itself.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }

  // A HOME whose NSS database trusts the fake's CA.
  void trustCa() {
    const char* ca = std::getenv("TIDEWELL_EXTRA_CA");
    if (ca == nullptr || !TrustInNssDatabase(home_.Path(), ca)) {
      LogFatal("cannot trust the test CA in " + home_.Path().string());
    }
    setenv("HOME", home_.Path().c_str(), 1);
  }

  static constexpr const char* kNoticePage =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>公告</title></head>"
      "<body style=\"font-size:12px\"><h3>最新公告</h3><p>墨鹬自动发货助手2014 v2.0.6 已发布。</p>"
      "<p><a id=\"stranger\" href=\"https://stranger.example/\">别处</a></p>"
      "<p><a id=\"elsewhere\" href=\"/elsewhere\">转向</a></p>"
      "<p><a id=\"popup\" href=\"/\" target=\"_blank\">新窗口</a></p></body></html>";

  // A page that writes addresses with tokens to its console.
  static constexpr const char* kConsolePage =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>console</title></head><body>"
      "<script>console.log('see https://www.tidewell2014.com/x?token=SECRET1 now');"
      "console.error('failed at https://a.example/b.js#SECRET2');</script></body></html>";

  FakeHttpsServer server_{{kPublisherHost, kStrangerHost}};
  SilentServer silent_;
  TempDir home_;
};
