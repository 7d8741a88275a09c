// Keeps a program started by a test off the real marketplace, publisher and mail hosts: the
// environment entries that send its network code (the seam TIDEWELL_CONNECT_TO) and its
// embedded browsers (Chromium's host-resolver rules) to the test's loopback fakes, and every
// other host to a loopback port that refuses every connection. The port stays bound, never
// listening, for the whole test program, so no other process can take it. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "basekit/Log.h"

// A loopback port bound by this process and never listened on: connections are refused.
inline int RefusingLoopbackPort() {
  static const int port = [] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      LogFatal("cannot bind a loopback port for the offline test seam");
    }
    return static_cast<int>(ntohs(address.sin_port));  // the socket stays open
  }();
  return port;
}

// Every host name the program reaches.
inline std::vector<std::string> AllSystemHosts() {
  std::vector<std::string> hosts = kMarketplaceHosts;
  hosts.insert(hosts.end(), kPublisherHosts.begin(), kPublisherHosts.end());
  hosts.push_back(kMailSmtpHost);
  return hosts;
}

// Loopback ports by host name; a host of the system not listed gets the refusing port.
using LoopbackRoutes = std::map<std::string, int>;

inline int RoutedPort(const LoopbackRoutes& routes, const std::string& host) {
  const auto route = routes.find(host);
  return route == routes.end() ? RefusingLoopbackPort() : route->second;
}

// "TIDEWELL_CONNECT_TO=..." for the child: the routed hosts to their fakes, every other host
// to the refusing port.
inline std::string ConnectToEntry(const LoopbackRoutes& routes) {
  std::string value;
  for (const std::string& host : AllSystemHosts()) {
    value += (value.empty() ? "" : ",") + host + "=" + std::to_string(RoutedPort(routes, host));
  }
  return "TIDEWELL_CONNECT_TO=" + value;
}

// Chromium's flag with the host-resolver rules routed the same way, quoted inside the value,
// which Chromium splits at blanks: the value of QTWEBENGINE_CHROMIUM_FLAGS.
inline std::string BrowserRoutingFlags(const LoopbackRoutes& routes) {
  std::string rules;
  for (const std::string& host : AllSystemHosts()) {
    rules += (rules.empty() ? "" : ",") + std::string("MAP ") + host +
             " 127.0.0.1:" + std::to_string(RoutedPort(routes, host));
  }
  return "--host-resolver-rules=\"" + rules + "\"";
}

// "QTWEBENGINE_CHROMIUM_FLAGS=..." for the child.
inline std::string BrowserEntry(const LoopbackRoutes& routes) {
  return "QTWEBENGINE_CHROMIUM_FLAGS=" + BrowserRoutingFlags(routes);
}

// Every host to the refusing port.
inline std::string OfflineConnectToEntry() { return ConnectToEntry({}); }
inline std::string OfflineBrowserEntry() { return BrowserEntry({}); }
