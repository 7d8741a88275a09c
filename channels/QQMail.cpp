#include "channels/QQMail.h"

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <utility>

#include "basekit/Clock.h"
#include "basekit/Hosts.h"
#include "basekit/NetworkSeam.h"
#include "channels/MailMessage.h"
#include "channels/SmtpTransaction.h"

namespace {
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kReplyTimeoutSeconds = 30;
// The whole exchange, measured on the replaceable clock, so that a server that trickles its
// replies cannot hold the service's worker either.
constexpr std::chrono::seconds kExchangeLimit{120};

// Characters that would let an address break out of its header line, its angle brackets or
// its place in the To: line's list.
constexpr char kAddressBreakers[] = "\r\n<>,";
// The longest address that SMTP carries (RFC 5321: a path of 256 with its brackets); it also
// keeps every address line within the 998 bytes of a mail line.
constexpr size_t kAddressLimit = 254;

// Why an address cannot go out, or nothing.
Err addressRefusal(const String& address, const char* what) {
  if (address.find_first_of(kAddressBreakers) != String::npos) {
    return Error(std::string("invalid mail ") + what +
                 ": it must not contain CR, LF, \"<\", \">\" or \",\"");
  }
  // SMTP without its UTF-8 extension, which this sender does not use, and the 7-bit header
  // lines carry ASCII addresses only.
  if (!IsAscii(address)) {
    return Error(std::string("invalid mail ") + what +
                 ": it must hold ASCII characters only; nothing was sent");
  }
  if (address.size() > kAddressLimit) {
    return Error(std::string("invalid mail ") + what + ": longer than the " +
                 std::to_string(kAddressLimit) + " characters that a mail address may have");
  }
  return std::nullopt;
}

// Why the mail cannot go out as given, checked before anything is sent, or nothing.
Err inputRefusal(const String& account, const String& password, const String& recipients,
                 const String& subject, const String& body) {
  // A NUL cuts a text short in the SMTP client and in servers, or ends up in the mail.
  const std::pair<const char*, const String*> texts[] = {{"account", &account},
                                                         {"password", &password},
                                                         {"recipients", &recipients},
                                                         {"subject", &subject},
                                                         {"text", &body}};
  for (const auto& [what, text] : texts) {
    if (text->find('\0') != String::npos) {
      return Error(std::string("invalid mail ") + what +
                   ": it must not contain a NUL character; nothing was sent");
    }
  }
  if (Err err = addressRefusal(account + "@" + kMailDomain, "account")) return err;
  for (const String& address : recipients.Explode(";")) {
    if (Err err = addressRefusal(address, "recipient")) return err;
  }
  return std::nullopt;
}

struct Deadline {
  Clock::TimePoint at;
  bool passed = false;
};

// curl calls this at least once a second while it waits, so the limit holds while the
// server is silent.
int checkDeadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* deadline = static_cast<Deadline*>(user);
  deadline->passed = CurrentClock().Now() >= deadline->at;
  return deadline->passed ? 1 : 0;
}

Err errorOf(CURLcode result, const char* detail, bool deadlinePassed) {
  if (result == CURLE_OK) return std::nullopt;
  if (deadlinePassed) {
    return Error("the mail server did not finish the exchange within " +
                 std::to_string(kExchangeLimit.count()) + " seconds");
  }
  if (result == CURLE_USE_SSL_FAILED) {
    return Error(
        "the mail server offers no STARTTLS; mail is sent only over an encrypted "
        "connection, so nothing was sent");
  }
  return Error(detail[0] ? detail : curl_easy_strerror(result));
}
}  // namespace

Err SendQQMail(const String& account, const String& password, const String& recipients,
               const String& subject, const String& body, bool html) {
  if (Err err = inputRefusal(account, password, recipients, subject, body)) return err;
  const String sender = account + "@" + kMailDomain;

  MailTransaction mail;
  mail.sender = sender;
  for (const String& address : recipients.Explode(";")) mail.recipients.push_back(address);
  CURL* c = curl_easy_init();
  if (!c) return Error("the SMTP client could not be started");
  curl_slist* seam = ApplyNetworkSeam(c);

  // The path is the name the client gives in EHLO (HELO when a server refuses EHLO after the
  // upgrade; before it a refused EHLO ends the exchange, since HELO cannot start TLS).
  const std::string url =
      "smtp://" + kMailSmtpHost + ":" + std::to_string(kMailSmtpPort) + "/localhost";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  // libcurl connects, upgrades and authenticates; the mail transaction runs here, since
  // libcurl's own MAIL FROM cannot declare an 8-bit body.
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  EhloOffers offers;
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // only to the watcher, which reads EHLO's reply
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, EhloOffers::Watch);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &offers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // No clear-text exchange at all: without STARTTLS the transfer fails before AUTH or MAIL.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // PLAIN with an empty identity and the full sender address as the user name.
  curl_easy_setopt(c, CURLOPT_USERNAME, sender.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  curl_easy_setopt(c, CURLOPT_SASL_IR, 1L);

  Deadline deadline{CurrentClock().Now() + kExchangeLimit};
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplyTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkDeadline);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &deadline);

  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);

  CURLcode result = curl_easy_perform(c);
  // Taken before the cleanup, whose QUIT could overwrite the detail.
  Err error = errorOf(result, detail, deadline.passed);
  if (!error) {
    // Laid out only now: how the body goes depends on what the server offered.
    mail.eightBitMime = offers.eightBitMime;
    mail.message = MailMessageText(mail.recipients, sender, subject, body, html, mail.eightBitMime);
    error = RunMailTransaction(c, mail, deadline.at, std::chrono::seconds(kReplyTimeoutSeconds));
  }
  curl_easy_cleanup(c);
  curl_slist_free_all(seam);
  return error;
}
