/*
 * A loopback HTTP server for tests, built on cpp-httplib. Every GET, POST, PUT, DELETE and OPTIONS
 * request goes through State::serve, which records it and then answers from a scripted handler
 * keyed by (host, path), or from one keyed by ("", path), or with a 404. FakeReply builders
 * describe the response, and answer turns it into a fixed, cut-off, endless or generated body. The
 * constructor binds a free port and runs the accept loop on its own thread; the destructor waits
 * for that loop, stops it and joins. RouteHostsTo points named hosts at a port through the
 * connect-to environment variable, and FakeHttpsServer also exports its test CA through another
 * variable.
 */
#include "tests/fakes/FakeHttpServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "basekit/Hosts.h"
#include "basekit/String.h"
#include "tests/fakes/FakeText.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/TestCa.h"

namespace {
// Lowers byte by byte through unsigned char, so bytes above 0x7F never reach std::tolower as
// negative values; hosts, script keys and header names are compared in this form.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Splits on '&' and skips empty pairs. A pair without '=' becomes a name with an empty value,
// because substr(0, npos) takes the whole pair. Repeated names keep all their values in order, so
// "a=1&&a=2&b" gives a: [1, 2] and b: [""].
std::map<std::string, std::vector<std::string>> parseFields(const std::string& text) {
  std::map<std::string, std::vector<std::string>> fields;
  std::stringstream pairs(text);
  std::string pair;
  while (std::getline(pairs, pair, '&')) {
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string value = eq == std::string::npos ? "" : FormDecode(pair.substr(eq + 1));
    fields[FormDecode(pair.substr(0, eq))].push_back(std::move(value));
  }
  return fields;
}

std::string firstOf(const std::map<std::string, std::vector<std::string>>& fields,
                    const std::string& name) {
  auto it = fields.find(name);
  // An absent name and a name with an empty value both give "".
  return it == fields.end() || it->second.empty() ? "" : it->second.front();
}

// Headers that the server library adds to every request for its handlers.
bool addedByServer(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// The Host header is lower-cased and its port is cut at the last ':' only when no ']' follows it.
// "Example.com:443" becomes "example.com", "[::1]:80" becomes "[::1]", and "[::1]" stays whole
// because its colons all come before the ']'.
FakeRequest recorded(const httplib::Request& req) {
  FakeRequest r;
  r.method = req.method;
  r.host = lower(req.get_header_value("Host"));
  size_t colon = r.host.rfind(':');
  if (colon != std::string::npos && r.host.find(']', colon) == std::string::npos) {
    r.host.resize(colon);
  }
  // Splits at the first '?', so RequestsTo and the script lookup match on the path alone; the
  // query is empty when there is no '?'.
  size_t mark = req.target.find('?');
  r.path = req.target.substr(0, mark);
  r.query = mark == std::string::npos ? "" : req.target.substr(mark + 1);
  for (const auto& [name, value] : req.headers) {
    // Leaves out the address entries the library adds, so the recorded headers are only the ones
    // the client sent.
    if (!addedByServer(name)) r.headers.emplace_back(name, value);
  }
  r.body = req.body;
  return r;
}

// The first setting that applies wins: endless, then generated, then cutAfter, then the plain
// body.
void answer(const FakeReply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (reply.endless) {
    const std::string chunk = reply.body.empty() ? std::string(64 * 1024, 'x') : reply.body;
    // The provider writes the same chunk on every call and never calls done(), so the reply ends
    // only when a write fails, for example when the client closes the connection.
    res.set_chunked_content_provider(reply.contentType, [chunk](size_t, httplib::DataSink& sink) {
      return sink.write(chunk.data(), chunk.size());
    });
    return;
  }
  if (reply.generated > 0) {
    const std::size_t total = reply.generated;
    // offset is the number of bytes already sent. With total 100,000, the calls write 65,536
    // bytes, then 34,464, and at offset 100,000 call done().
    auto piece = [total](std::size_t offset, httplib::DataSink& sink) {
      static const std::string block(64 * 1024, 'x');
      if (offset >= total) {
        sink.done();
        return true;
      }
      return sink.write(block.data(), std::min(block.size(), total - offset));
    };
    // With declared set, a Content-Length of total is sent; otherwise the same pieces go out as
    // chunked encoding.
    if (reply.declared) {
      res.set_content_provider(total, reply.contentType,
                               [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return piece(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider(reply.contentType, piece);
    }
    return;
  }
  if (reply.cutAfter >= reply.body.size()) {
    res.set_content(reply.body, reply.contentType.c_str());
    return;
  }
  // A Content-Length of the full body is declared but only the first cutAfter bytes are written.
  // With a 10-byte body and cutAfter 4, the client receives 4 of the 10 bytes it was promised, and
  // then the connection ends.
  std::string sent = reply.body.substr(0, reply.cutAfter);
  res.set_content_provider(reply.body.size(), reply.contentType,
                           [sent](size_t, size_t, httplib::DataSink& sink) {
                             if (!sent.empty()) sink.write(sent.data(), sent.size());
                             return false;  // drops the connection before the rest
                           });
}
}  // namespace

// Names match without regard to case, and the first match wins. A missing header gives "", so
// HasHeader is needed to tell a missing header from an empty one.
std::string FakeRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return "";
}

bool FakeRequest::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return lower(header.first) == lower(name); });
}

// Parses again on every call, and so do Param and FormValue.
std::map<std::string, std::vector<std::string>> FakeRequest::QueryFields() const {
  return parseFields(query);
}

std::map<std::string, std::vector<std::string>> FakeRequest::FormFields() const {
  return parseFields(body);
}

std::string FakeRequest::Param(const std::string& name) const {
  return firstOf(QueryFields(), name);
}

std::string FakeRequest::FormValue(const std::string& name) const {
  return firstOf(FormFields(), name);
}

// Only the body is converted; contentType stays at its default.
FakeReply FakeReply::Gbk(const std::string& utf8Text, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = String(utf8Text).UTF8ToGBK();
  return reply;
}

FakeReply FakeReply::Raw(std::string bytes, std::string contentType, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(bytes);
  reply.contentType = std::move(contentType);
  return reply;
}

// Sets only the status and a Location header, with an empty body.
FakeReply FakeReply::Redirect(int status, const std::string& location) {
  FakeReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", location);
  return reply;
}

FakeReply& FakeReply::WithHeader(const std::string& name, const std::string& value) {
  headers.emplace_back(name, value);
  return *this;
}

FakeReply& FakeReply::WithCookie(const std::string& setCookie) {
  return WithHeader("Set-Cookie", setCookie);
}

FakeReply& FakeReply::CutAfter(std::size_t bytes) {
  cutAfter = bytes;
  return *this;
}

FakeReply& FakeReply::Endless() {
  endless = true;
  return *this;
}

FakeReply& FakeReply::Generated(std::size_t bytes, bool declareLength) {
  generated = bytes;
  declared = declareLength;
  return *this;
}

// Reached through a pointer from the server's handler threads and from the test thread; lock
// guards scripts and requests.
struct FakeHttpServer::State {
  std::unique_ptr<TempDir> folder;  // the HTTPS variant's CA and certificate files
  std::filesystem::path caFile;     // the HTTPS variant's CA certificate
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> finished{false};
  int port = 0;

  mutable std::mutex lock;
  // Hosts are stored lower-cased, to match recorded(); the key "" acts for any host.
  std::map<std::pair<std::string, std::string>, FakeHandler> scripts;  // (host or "", path)
  std::vector<FakeRequest> requests;

  // The request is recorded before the lookup, so requests that end in a 404 are also counted. The
  // handler is copied under the lock and called after the lock is released, so a handler may
  // itself call Requests() or On() without locking the non-recursive mutex twice.
  void serve(const httplib::Request& req, httplib::Response& res) {
    FakeRequest request = recorded(req);
    FakeHandler handler;
    {
      std::lock_guard<std::mutex> hold(lock);
      requests.push_back(request);
      auto it = scripts.find({request.host, request.path});
      if (it == scripts.end()) it = scripts.find({"", request.path});
      if (it != scripts.end()) handler = it->second;
    }
    answer(handler ? handler(request) : FakeReply::Raw("no such page", "text/plain", 404), res);
  }
};

FakeHttpServer::FakeHttpServer() : FakeHttpServer(std::make_unique<State>()) {}

// The HTTPS variant passes in a State that already holds an SSLServer; a plain server is created
// only when none was given.
FakeHttpServer::FakeHttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {
  if (!state_->server) state_->server = std::make_unique<httplib::Server>();
  start();
}

void FakeHttpServer::start() {
  State* s = state_.get();
  httplib::Server& server = *s->server;
  // Captures the raw State pointer, which stays valid because state_ outlives the server thread,
  // joined in the destructor. The ".*" pattern sends every path of the five methods to serve.
  auto serve = [s](const httplib::Request& req, httplib::Response& res) { s->serve(req, res); };
  server.Get(".*", serve);
  server.Post(".*", serve);
  server.Put(".*", serve);
  server.Delete(".*", serve);
  server.Options(".*", serve);
  server.set_keep_alive_max_count(100000);
  server.set_tcp_nodelay(true);  // answers go out at once, not after a delayed ACK
  // Every open keep-alive connection holds a server thread: enough of them for the clients
  // of many threads and many reset sessions at once.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Binding to port 0 lets the system choose a free port; a result of zero or less means binding
  // failed.
  s->port = server.bind_to_any_port("127.0.0.1");
  if (s->port <= 0) throw std::runtime_error("FakeHttpServer: cannot listen on loopback");
  s->thread = std::thread([s] {
    s->server->listen_after_bind();
    // Also set when listen_after_bind returns early on failure, so the destructor's wait cannot
    // spin forever.
    s->finished = true;
  });
}

FakeHttpServer::~FakeHttpServer() {
  // stop() only works once the accept loop has begun.
  while (!state_->server->is_running() && !state_->finished) std::this_thread::yield();
  state_->server->stop();
  state_->thread.join();
}

int FakeHttpServer::Port() const { return state_->port; }

void FakeHttpServer::On(const std::string& path, FakeReply reply) {
  // The fixed reply is copied into the handler and handed out anew for each request.
  On(path, [reply](const FakeRequest&) { return reply; });
}

void FakeHttpServer::On(const std::string& path, FakeHandler handler) {
  OnHost("", path, std::move(handler));
}

void FakeHttpServer::OnHost(const std::string& host, const std::string& path, FakeReply reply) {
  OnHost(host, path, [reply](const FakeRequest&) { return reply; });
}

void FakeHttpServer::OnHost(const std::string& host, const std::string& path, FakeHandler handler) {
  std::lock_guard<std::mutex> hold(state_->lock);
  // A later script for the same (host, path) replaces the earlier one.
  state_->scripts[{lower(host), path}] = std::move(handler);
}

std::vector<FakeRequest> FakeHttpServer::Requests() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  // Returns a copy taken under the lock, so callers can go through it while handler threads keep
  // adding requests.
  return state_->requests;
}

std::vector<FakeRequest> FakeHttpServer::RequestsTo(const std::string& path) const {
  std::vector<FakeRequest> result;
  for (FakeRequest& request : Requests()) {
    if (request.path == path) result.push_back(std::move(request));
  }
  return result;
}

int FakeHttpServer::Count(const std::string& path) const {
  return static_cast<int>(RequestsTo(path).size());
}

void FakeHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->requests.clear();
}

void FakeHttpServer::Route(const std::vector<std::string>& hosts) const {
  RouteHostsTo(hosts, Port());
}

void FakeHttpServer::RouteMarketplace() const { Route(kMarketplaceHosts); }

std::unique_ptr<FakeHttpServer::State> FakeHttpsServer::tlsState(
    const std::vector<std::string>& hosts) {
  // The TempDir is kept in State, so the CA and certificate files exist for as long as the server
  // does.
  auto state = std::make_unique<State>();
  state->folder = std::make_unique<TempDir>();
  TestCa ca(state->folder->Path(), "fakehttps");
  TestCa::ServerCert cert = ca.IssueServerCert(hosts);
  state->server = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
  if (!state->server->is_valid()) throw std::runtime_error("FakeHttpsServer: bad certificate");
  // Overwrites the variable for the whole process, so with several HTTPS servers only the CA of
  // the last one created is exported.
  setenv("TIDEWELL_EXTRA_CA", ca.CaFile().c_str(), 1);
  state->caFile = ca.CaFile();
  return state;
}

// tlsState runs before the base constructor, so start() binds the SSLServer rather than a plain
// one.
FakeHttpsServer::FakeHttpsServer(const std::vector<std::string>& certHosts)
    : FakeHttpServer(tlsState(certHosts)) {}

FakeHttpsServer::~FakeHttpsServer() = default;

void FakeHttpsServer::RoutePublisher() const { Route(kPublisherHosts); }

std::filesystem::path FakeHttpsServer::CaFile() const { return state().caFile; }

std::vector<std::string> FakeHttpsServer::DefaultHosts() { return kPublisherHosts; }

// The address is left at port 0, so the system picks the port and getsockname reads it back into
// port. On any failure the socket is closed before the throw. On success the caller owns the
// returned descriptor.
int ListenOnLoopback(int& port, const std::string& who) {
  const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listening, 64) != 0 ||
      ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listening >= 0) ::close(listening);
    throw std::runtime_error(who + ": cannot listen on loopback");
  }
  port = ntohs(address.sin_port);
  return listening;
}

SilentServer::SilentServer() : socket_(ListenOnLoopback(port_, "SilentServer")) {}

SilentServer::~SilentServer() { ::close(socket_); }

void SilentServer::Route(const std::vector<std::string>& hosts) const {
  RouteHostsTo(hosts, port_);
}

// Keeps the variable's existing host=target entries in their order, drops entries without '=',
// replaces the target of hosts already listed and appends the others. With "a=1,b=2", hosts {b, c}
// and port 9, the result is "a=1,b=9,c=9".
void RouteHostsTo(const std::vector<std::string>& hosts, int port) {
  std::vector<std::pair<std::string, std::string>> routes;
  if (const char* current = std::getenv("TIDEWELL_CONNECT_TO")) {
    std::stringstream entries(current);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
      size_t eq = entry.find('=');
      if (eq != std::string::npos) routes.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
  }
  for (const std::string& host : hosts) {
    auto it = std::find_if(routes.begin(), routes.end(),
                           [&](const auto& route) { return route.first == host; });
    if (it == routes.end()) {
      routes.emplace_back(host, std::to_string(port));
    } else {
      it->second = std::to_string(port);
    }
  }
  std::string value;
  for (const auto& [host, target] : routes) {
    value += (value.empty() ? "" : ",") + host + "=" + target;
  }
  setenv("TIDEWELL_CONNECT_TO", value.c_str(), 1);
}
