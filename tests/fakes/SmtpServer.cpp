/*
 * A loopback SMTP server for tests that runs one client conversation at a time on its own thread.
 * The constructor binds a kernel-chosen port and starts serve(). serve() accepts each client,
 * wraps it in a Connection and hands it to converse(), which parses command lines and calls
 * answer() for the transaction steps a test can script. record() and the storing branches append
 * to vectors that the public getters copy out under mutex_, which also guards the connection
 * count, client_ and stopping_. The destructor ends the loop by shutting the sockets down, then
 * joins.
 */
#include "tests/fakes/SmtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

#include "basekit/Clock.h"

namespace {
// The first space-separated word, uppercased so verbs match in any case; a line without a space is
// taken whole, e.g. "quit" gives "QUIT".
std::string upperWord(const std::string& line) {
  std::string word = line.substr(0, line.find(' '));
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return word;
}

std::string base64Decode(const std::string& text) {
  // Decoded output is at most three quarters of the input, so the input's size is room enough.
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts padded groups as full three-byte groups, so the trailing '=' characters
  // are taken off its count: an 8-character input ending "==" decodes to 6 bytes, cut here to 4.
  size_t padding = text.size() - text.find_last_not_of('=') - 1;
  out.resize(static_cast<size_t>(n) - std::min(padding, static_cast<size_t>(n)));
  return out;
}

// Any byte with its top bit set counts as 8-bit data.
bool holdsEightBit(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The address between the angle brackets of "RCPT TO:<address>".
std::string bracketed(const std::string& line) {
  size_t open = line.find('<');
  size_t close = line.rfind('>');
  // Without both brackets in order the address is empty, which the RCPT branch refuses.
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return line.substr(open + 1, close - open - 1);
}
}  // namespace

// One client connection, plain or upgraded to TLS, read line by line.
class SmtpServer::Connection {
 public:
  Connection(int fd, bool trickle) : fd_(fd), trickle_(trickle) {}
  ~Connection() {
    // TLS shutdown is sent only after a finished handshake; the socket is closed either way.
    if (ssl_) {
      if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(fd_);
  }

  bool Encrypted() const { return ssl_ != nullptr; }

  bool StartTls(SSL_CTX* ctx) {
    // Bytes already buffered came in plaintext after STARTTLS and TLS reads would skip them, so
    // the upgrade fails and converse drops the connection.
    if (!buffer_.empty()) return false;  // pipelined bytes before TLS: a broken client
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
  }

  void Send(const std::string& text) {
    // Splits a reply into one-byte calls, each its own write; the size check stops the recursion
    // at one byte.
    if (trickle_ && text.size() > 1) {
      for (char c : text) Send(std::string(1, c));
      return;
    }
    if (ssl_) {
      SSL_write(ssl_, text.data(), static_cast<int>(text.size()));
    } else {
      ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    }
  }

  // The next line with its line feed (and CR), or false at the end of the connection.
  bool ReadLine(std::string& line) {
    for (;;) {
      // Buffered lines are served before any read, so several commands arriving in one packet are
      // all handled.
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end + 1);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[4096];
      long n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
      // End of stream or an error ends the connection; a partial line left in the buffer is
      // dropped.
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool trickle_;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

SmtpServer::SmtpServer(Options options) : options_(std::move(options)) {
  // SSL_write takes no MSG_NOSIGNAL flag, so the signal is ignored for the whole process.
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test process
  if (options_.offerStartTls) {
    // converse() treats a null tls_ as STARTTLS not offered.
    tls_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(tls_, options_.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, options_.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(tls_);
      throw std::runtime_error("SmtpServer: cannot load the certificate");
    }
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname reads
  // back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    SSL_CTX_free(tls_);
    throw std::runtime_error("SmtpServer: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

SmtpServer::~SmtpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Under the lock, client_ cannot change during its shutdown, and serve() sees stopping_ as
    // soon as accept fails.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // This makes the live client's ReadLine end, so converse returns and serve reaches the failed
    // accept.
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(tls_);
}

void SmtpServer::serve() {
  for (;;) {
    int fd = ::accept(listener_, nullptr, nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      client_ = fd;
      // Only real connections count toward WaitForConnections; a failed accept still wakes
      // waiters, who recheck the count.
      if (fd >= 0) ++connections_;
    }
    accepted_.notify_all();
    if (fd < 0) continue;
    {
      // The scope closes the socket and TLS state before client_ is cleared.
      Connection connection(fd, options_.trickle);
      converse(connection);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = -1;
  }
}

void SmtpServer::converse(Connection& connection) {
  std::string raw;
  if (options_.silent) {
    // Silent mode sends no greeting and discards input until the client closes.
    while (connection.ReadLine(raw)) {
    }
    return;
  }
  connection.Send("220 smtp.fake ESMTP ready\r\n");
  bool eightBitDeclared = false;  // by the current transaction's MAIL FROM
  while (connection.ReadLine(raw)) {
    // Strips CR and LF; a bare "\r\n" becomes "" because npos plus one wraps to 0.
    std::string line = raw.substr(0, raw.find_last_not_of("\r\n") + 1);
    // Every command line is recorded before dispatch, refused and unknown ones included; the
    // STARTTLS line counts as plain. DATA body lines are read below and never pass here.
    record(line, connection.Encrypted());
    std::string verb = upperWord(line);
    if (verb == "EHLO") {
      if (options_.refuseEhlo) {
        connection.Send("502 5.5.2 EHLO not supported\r\n");
        continue;
      }
      std::string reply = "250-smtp.fake\r\n";
      if (tls_ && !connection.Encrypted()) reply += "250-STARTTLS\r\n";
      if (options_.offer8BitMime && options_.lowerCaseOffer) {
        reply += "250-8bitmime\r\n";  // keywords are not case-sensitive
      }
      // All lines but the last start "250-", the last "250 ": 8BITMIME in upper case comes last
      // after AUTH PLAIN; in lower case it comes first and AUTH PLAIN ends the reply.
      connection.Send(reply + (options_.offer8BitMime && !options_.lowerCaseOffer
                                   ? "250-AUTH PLAIN\r\n250 8BITMIME\r\n"
                                   : "250 AUTH PLAIN\r\n"));
    } else if (verb == "HELO") {
      connection.Send("250 smtp.fake\r\n");
    } else if (verb == "STARTTLS" && tls_ && !connection.Encrypted()) {
      connection.Send("220 2.0.0 ready to start TLS\r\n");
      // A failed handshake ends the conversation. Without TLS, or once encrypted, STARTTLS falls
      // through to 502.
      if (!connection.StartTls(tls_)) return;
    } else if (verb == "AUTH" && line.size() > 11 && upperWord(line.substr(5)) == "PLAIN") {
      std::string response = line.substr(11);
      std::lock_guard<std::mutex> lock(mutex_);
      credentials_.push_back(base64Decode(response));
      connection.Send("235 2.7.0 authenticated\r\n");
    } else if (verb == "MAIL") {
      // With no '>', find gives npos, plus one is 0, and the whole line is searched.
      std::string parameters = line.substr(line.find('>') + 1);
      std::transform(parameters.begin(), parameters.end(), parameters.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      // "MAIL FROM:<a@b> body=8bitmime" uppercases to contain " BODY=8BITMIME"; the flag holds
      // until the next MAIL.
      eightBitDeclared = parameters.find(" BODY=8BITMIME") != std::string::npos;
      if (eightBitDeclared && !options_.offer8BitMime) {
        connection.Send("555 5.5.4 BODY=8BITMIME not offered\r\n");
        continue;
      }
      if (!answer(connection, "MAIL", "250 2.0.0 ok\r\n")) return;
    } else if (verb == "RSET" || verb == "NOOP") {
      connection.Send("250 2.0.0 ok\r\n");
    } else if (verb == "RCPT") {
      std::string address = bracketed(line);
      // "<>" or a line without brackets gives the empty address; a scripted RCPT reply replaces
      // both answers.
      bool refused = address.empty() || options_.refusedRecipients.count(address) > 0;
      if (!answer(connection, "RCPT", refused ? "550 5.1.1 no such mailbox\r\n" : "250 2.1.5 ok\r\n")) {
        return;
      }
    } else if (verb == "DATA") {
      if (!answer(connection, "DATA", "354 end with <CR><LF>.<CR><LF>\r\n")) return;
      // A scripted DATA reply not starting with '3' refuses the body, so the next line is read as
      // a command.
      if (options_.replies.count("DATA") && options_.replies.at("DATA")[0] != '3') continue;
      std::string message;
      // Only a line exactly ".\r\n" ends the body; other lines lose one leading dot, so "..x\r\n"
      // is stored as ".x\r\n".
      while (connection.ReadLine(raw) && raw != ".\r\n") {
        message += raw[0] == '.' ? raw.substr(1) : raw;
      }
      if (!eightBitDeclared && holdsEightBit(message)) {
        connection.Send("550 5.6.0 8-bit data in a message not declared BODY=8BITMIME\r\n");
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
      }
      // The message is stored before the "." reply, so it is kept even if that step hangs up or
      // refuses.
      if (!answer(connection, ".", "250 2.0.0 queued\r\n")) return;
    } else if (verb == "QUIT") {
      connection.Send("221 2.0.0 bye\r\n");
      return;
    } else {
      connection.Send("502 5.5.2 command not recognised\r\n");
    }
  }
}

bool SmtpServer::answer(Connection& connection, const std::string& step, const std::string& reply) {
  // Nothing is sent; converse returns and the connection closes where the reply was due.
  if (options_.hangUpAt == step) return false;
  if (options_.silentAt == step) {
    std::string raw;
    while (connection.ReadLine(raw)) {
    }
    return false;
  }
  const auto own = options_.replies.find(step);
  // A scripted reply is sent as it stands, whatever its code.
  connection.Send(own == options_.replies.end() ? reply : own->second);
  return true;
}

void SmtpServer::record(const std::string& line, bool encrypted) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(line);
  if (encrypted) encryptedCommands_.push_back(line);
}

bool SmtpServer::WaitForConnections(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The real clock: the test may have replaced the current one.
  return SystemClock().WaitFor(lock, accepted_, limit, [&] { return connections_ >= count; });
}

std::vector<std::string> SmtpServer::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<std::string> SmtpServer::EncryptedCommands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return encryptedCommands_;
}

std::vector<std::string> SmtpServer::PlainCredentials() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return credentials_;
}

std::vector<std::string> SmtpServer::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}
