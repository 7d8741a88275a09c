#include "channels/SmtpTransaction.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <string_view>

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The message as DATA carries it: its line ends as CR LF, since a server may take any of them
// for one; a "." that starts a line doubled; then the final "." line (after a CR LF of its own
// when the message does not end with one).
std::string dataBlock(const std::string& message) {
  const std::string text = WithCrLf(message);
  std::string block;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && c == '.') block += '.';
    block += c;
    lineStart = c == '\n';
  }
  if (!lineStart || text.empty()) block += "\r\n";
  block += ".\r\n";
  return block;
}

// No server's reply comes near this; a larger one ends the exchange rather than the memory.
constexpr size_t kReplyCap = 64 * 1024;

Err tooLong(const char* what) {
  return Error(std::string("the mail server's reply to ") + what + " is too long");
}

class Link {
 public:
  Link(CURL* c, Clock::TimePoint deadline, Clock::Duration replyLimit)
      : c_(c), deadline_(deadline), replyLimit_(replyLimit) {}

  // Sends the command (CR LF added) and reads its reply; an error when the reply's code is
  // not of the expected class (2 for success, 3 for "go on").
  Err Command(const std::string& line, int expected, const char* what) {
    if (Err err = send(line + "\r\n")) return err;
    return Reply(expected, what);
  }

  Err Send(const std::string& data) { return send(data); }

  Err Reply(int expected, const char* what) {
    const Clock::TimePoint until = std::min(deadline_, CurrentClock().Now() + replyLimit_);
    std::string reply;
    for (;;) {
      const size_t end = buffer_.find("\r\n");
      if (end == std::string::npos) {
        if (reply.size() + buffer_.size() > kReplyCap) {
          return tooLong(what);
        }
        if (Err err = receive(until)) return err;
        continue;
      }
      const std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      reply += (reply.empty() ? "" : " ") + line;
      if (reply.size() > kReplyCap) {
        return tooLong(what);
      }
      if (line.size() > 3 && line[3] == '-') continue;  // more lines of the same reply
      if (line.size() < 3 || line[0] != static_cast<char>('0' + expected)) {
        return Error(std::string("the mail server refused ") + what + ": " + reply);
      }
      return std::nullopt;
    }
  }

 private:
  Err send(const std::string& data) {
    for (size_t done = 0; done < data.size();) {
      size_t sent = 0;
      const CURLcode result = curl_easy_send(c_, data.data() + done, data.size() - done, &sent);
      if (result == CURLE_AGAIN) {
        if (Err err = wait(POLLOUT, deadline_)) return err;
        continue;
      }
      if (result != CURLE_OK) return Error(curl_easy_strerror(result));
      done += sent;
    }
    return std::nullopt;
  }

  Err receive(Clock::TimePoint until) {
    for (;;) {
      char chunk[4096];
      size_t got = 0;
      const CURLcode result = curl_easy_recv(c_, chunk, sizeof chunk, &got);
      if (result == CURLE_AGAIN) {
        if (Err err = wait(POLLIN, until)) return err;
        continue;
      }
      if (result != CURLE_OK) return Error(curl_easy_strerror(result));
      if (got == 0) return Error("the mail server closed the connection");
      buffer_.append(chunk, got);
      return std::nullopt;
    }
  }

  // Waits for the socket in slices of a second, so that the deadline holds on a replaced clock.
  Err wait(short events, Clock::TimePoint until) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(c_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
      return Error("the connection to the mail server is gone");
    }
    for (;;) {
      if (CurrentClock().Now() >= until) {
        return Error(until == deadline_ ? "the mail server did not finish the exchange in time"
                                        : "the mail server did not answer in time");
      }
      pollfd fd{socket, events, 0};
      const int ready = poll(&fd, 1, 1000);
      if (ready > 0) return std::nullopt;
      if (ready < 0 && errno != EINTR) return Error("waiting for the mail server failed");
    }
  }

  CURL* c_;
  Clock::TimePoint deadline_;
  Clock::Duration replyLimit_;
  std::string buffer_;
};

}  // namespace

int EhloOffers::Watch(CURL*, curl_infotype type, char* data, size_t size, void* offers) {
  auto* seen = static_cast<EhloOffers*>(offers);
  const std::string_view text(data, size);
  // Only the reply to the last EHLO counts: the one after the upgrade.
  if (type == CURLINFO_HEADER_OUT && text.size() >= 4 && sameWord(text.substr(0, 4), "EHLO")) {
    seen->eightBitMime = false;
  }
  if (type != CURLINFO_HEADER_IN) return 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() < 5 || line.substr(0, 3) != "250" || (line[3] != '-' && line[3] != ' ')) {
      continue;
    }
    std::string_view keyword = line.substr(4);
    keyword = keyword.substr(0, keyword.find_first_of(" \r"));
    if (sameWord(keyword, "8BITMIME")) seen->eightBitMime = true;
  }
  return 0;
}

namespace {
Err mailTransaction(Link& link, const MailTransaction& mail) {
  const std::string body = mail.eightBitMime ? " BODY=8BITMIME" : "";
  if (Err err = link.Command("MAIL FROM:<" + mail.sender + ">" + body, 2, "the sender")) {
    return err;
  }
  for (const std::string& recipient : mail.recipients) {
    if (Err err = link.Command("RCPT TO:<" + recipient + ">", 2, "a recipient")) return err;
  }
  if (Err err = link.Command("DATA", 3, "the data")) return err;
  if (Err err = link.Send(dataBlock(mail.message))) return err;
  return link.Reply(2, "the message");
}
}  // namespace

Err RunMailTransaction(CURL* c, const MailTransaction& mail, Clock::TimePoint deadline,
                       Clock::Duration replyLimit) {
  Link link(c, deadline, replyLimit);
  const Err error = mailTransaction(link, mail);
  // The server's answer to QUIT changes nothing: the mail was taken or refused already.
  (void)link.Command("QUIT", 2, "QUIT");
  return error;
}
