// A scriptable SMTP server on a loopback port for the mail tests. It offers STARTTLS with the
// given certificate (or not at all), AUTH PLAIN and (unless told not to) 8BITMIME, and records
// every command line and every message it accepts. Like a strict server it refuses
// BODY=8BITMIME where it did not offer it and a message with 8-bit bytes not declared so. It
// can refuse EHLO or chosen recipients, never answer, answer a step of the mail transaction
// with a reply of the test's own, fall silent or hang up at a step, and send its replies a
// byte at a time.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class SmtpServer {
 public:
  struct Options {
    bool offerStartTls = true;
    std::filesystem::path cert;  // PEM files used after STARTTLS
    std::filesystem::path key;
    bool silent = false;                      // accepts connections and never says a word
    bool refuseEhlo = false;                  // answers EHLO with 502, as an old server would
    bool offer8BitMime = true;                // lists 8BITMIME in the EHLO reply
    bool lowerCaseOffer = false;              // ...as "8bitmime" before the other keywords
    std::set<std::string> refusedRecipients;  // addresses (between the brackets) answered 550;
                                              // the empty address is always refused
    // The steps are "MAIL", "RCPT", "DATA" and "." (the end of the message's data).
    std::map<std::string, std::string> replies;  // a step's whole reply, line ends included
    std::string silentAt;                        // that step gets no answer, ever
    std::string hangUpAt;                        // the connection closes instead of the answer
    bool trickle = false;                        // every reply goes out a byte at a time
  };

  explicit SmtpServer(Options options);
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int Port() const { return port_; }

  // Waits (up to the limit, in real time) until that many connections have been accepted.
  bool WaitForConnections(int count, std::chrono::milliseconds limit) const;

  // Every command line received, without its CR LF, in order over all connections.
  std::vector<std::string> Commands() const;
  // The command lines that arrived over TLS.
  std::vector<std::string> EncryptedCommands() const;
  // Each accepted AUTH PLAIN response, base64-decoded: identity NUL user NUL password.
  std::vector<std::string> PlainCredentials() const;
  // Each accepted message: the DATA bytes with the dot-stuffing undone, up to and including
  // the CR LF before the terminating "." line.
  std::vector<std::string> Messages() const;

 private:
  class Connection;

  void serve();
  void converse(Connection& connection);
  // The step's reply (the test's own if it gave one); false when the conversation ends here.
  bool answer(Connection& connection, const std::string& step, const std::string& reply);
  void record(const std::string& line, bool encrypted);

  Options options_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  bool stopping_ = false;
  mutable std::condition_variable accepted_;
  int connections_ = 0;
  int client_ = -1;
  std::vector<std::string> commands_;
  std::vector<std::string> encryptedCommands_;
  std::vector<std::string> credentials_;
  std::vector<std::string> messages_;
};
