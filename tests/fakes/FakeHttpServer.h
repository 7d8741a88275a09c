// Loopback HTTP(S) fakes for the marketplace's and the publisher's web sites: one in-process
// server answers for any host name (told by the Host header), serves scripted replies (GBK
// pages, redirects, cookies, broken bodies), and records every request. Tests point the fixed
// host names at it through the network seam (TIDEWELL_CONNECT_TO); the code's URLs stay as
// they are.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One request as the fake received it.
struct FakeRequest {
  std::string method;
  std::string host;   // the Host header in lower case, without a port
  std::string path;   // as sent, before "?" (not decoded)
  std::string query;  // as sent, after "?" ("" when none)
  std::vector<std::pair<std::string, std::string>> headers;  // by name, any case
  std::string body;                                          // bytes as sent

  // The first header of that name (any case), "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // The query's / the form body's fields, percent- and "+"-decoded to their raw bytes (a GBK
  // form value stays GBK); a repeated field keeps every value.
  std::map<std::string, std::vector<std::string>> QueryFields() const;
  std::map<std::string, std::vector<std::string>> FormFields() const;
  // The first value of a query / form field, "" when absent.
  std::string Param(const std::string& name) const;
  std::string FormValue(const std::string& name) const;
};

// One scripted answer.
struct FakeReply {
  int status = 200;
  std::string body;  // bytes as sent
  std::string contentType = "text/html; charset=GBK";
  std::vector<std::pair<std::string, std::string>> headers;  // Set-Cookie may repeat
  // When set, the answer declares the whole body's length, sends only this many bytes of it
  // and drops the connection: a body that breaks in the middle.
  std::size_t cutAfter = static_cast<std::size_t>(-1);
  // When set, the body (chunked) never ends: the answer goes on until the client lets go.
  bool endless = false;
  // When set, the body is this many bytes of 'x', made piece by piece (the fake holds no copy
  // of it), with its length declared or chunked.
  std::size_t generated = 0;
  bool declared = true;

  // A page given in UTF-8, sent as GBK (the marketplace's character set).
  static FakeReply Gbk(const std::string& utf8Text, int status = 200);
  // Bytes sent unchanged.
  static FakeReply Raw(std::string bytes, std::string contentType = "text/plain; charset=utf-8",
                       int status = 200);
  // A redirect answer (301, 302, 303, 307 or 308) to the location.
  static FakeReply Redirect(int status, const std::string& location);

  FakeReply& WithHeader(const std::string& name, const std::string& value);
  // Adds one Set-Cookie header with the text as given ("a=1; Domain=.taobao.com").
  FakeReply& WithCookie(const std::string& setCookie);
  FakeReply& CutAfter(std::size_t bytes);
  FakeReply& Endless();
  FakeReply& Generated(std::size_t bytes, bool declareLength);
};

// A host that is neither the marketplace's nor the publisher's: where a redirect of a post
// must never take it (a fake may listen as this host to see that nothing arrives).
inline const std::string kForeignHost = "collector.example.net";

// Computes an answer; runs on a server thread and may block (to hold an answer back).
using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeHttpServer {
 public:
  // Plain HTTP on 127.0.0.1, on a port of the system's choosing; serving at once.
  FakeHttpServer();
  virtual ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int Port() const;

  // Scripts by path (as sent, without the query). A script for host and path wins over one
  // for the path alone; a later script replaces an earlier one of the same key. A request
  // that no script takes gets 404 with the body "no such page".
  void On(const std::string& path, FakeReply reply);
  void On(const std::string& path, FakeHandler handler);
  void OnHost(const std::string& host, const std::string& path, FakeReply reply);
  void OnHost(const std::string& host, const std::string& path, FakeHandler handler);

  // Every request so far, in arrival order (scripted or not).
  std::vector<FakeRequest> Requests() const;
  std::vector<FakeRequest> RequestsTo(const std::string& path) const;
  int Count(const std::string& path) const;
  void ClearRequests();

  // Connects these host names to this server (TIDEWELL_CONNECT_TO), keeping other routes.
  void Route(const std::vector<std::string>& hosts) const;
  // Route for every marketplace host.
  void RouteMarketplace() const;

 protected:
  struct State;
  explicit FakeHttpServer(std::unique_ptr<State> state);
  const State& state() const { return *state_; }

 private:
  void start();

  std::unique_ptr<State> state_;
};

// The HTTPS variant for the publisher's addresses: a throwaway CA made at construction (in a
// temporary folder), a server certificate for the hosts, and TIDEWELL_EXTRA_CA pointing at
// the CA so that the client trusts it. Route the hosts as with the plain fake.
class FakeHttpsServer : public FakeHttpServer {
 public:
  explicit FakeHttpsServer(const std::vector<std::string>& certHosts = DefaultHosts());
  ~FakeHttpsServer() override;

  // Route for both publisher hosts.
  void RoutePublisher() const;
  // The throwaway CA's certificate (PEM), for clients that keep their own trust store.
  std::filesystem::path CaFile() const;
  static std::vector<std::string> DefaultHosts();

 private:
  static std::unique_ptr<State> tlsState(const std::vector<std::string>& hosts);
};

// A peer that takes connections and never answers: the kernel completes the handshake on the
// listening socket, and nobody ever reads or writes.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int Port() const { return port_; }
  void Route(const std::vector<std::string>& hosts) const;

 private:
  int port_ = 0;  // set while the socket is made: declared first
  int socket_ = -1;
};

// A listening TCP socket on 127.0.0.1 at a port of the system's choosing, stored in port;
// raises (naming who) when there is none.
int ListenOnLoopback(int& port, const std::string& who);

// Sets TIDEWELL_CONNECT_TO so that the hosts go to 127.0.0.1:port, other entries kept.
void RouteHostsTo(const std::vector<std::string>& hosts, int port);
