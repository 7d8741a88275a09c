// The mail transaction of an SMTP exchange that libcurl has connected, upgraded to TLS and
// authenticated (CURLOPT_CONNECT_ONLY), driven over that connection: MAIL FROM, with
// BODY=8BITMIME when the server's last EHLO offered it, RCPT TO for each recipient in order,
// then DATA with the message, and QUIT.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <vector>

#include "basekit/Clock.h"
#include "basekit/Error.h"

// What the server offered in its last EHLO reply, gathered from the handle's debug callback
// (CURLOPT_DEBUGFUNCTION with CURLOPT_DEBUGDATA pointing at it, CURLOPT_VERBOSE on).
struct EhloOffers {
  bool eightBitMime = false;
  static int Watch(CURL* c, curl_infotype type, char* data, size_t size, void* offers);
};

struct MailTransaction {
  std::string sender;                   // the address between MAIL FROM's brackets
  std::vector<std::string> recipients;  // each between RCPT TO's brackets, "" included
  std::string message;                  // headers and body, lines ended by CR LF
  bool eightBitMime = false;            // declare the body as 8-bit data
};

// The text with every line end (CR LF, a bare LF, a bare CR) as CR LF: the form in which the
// transaction sends a message.
std::string WithCrLf(std::string_view text);

// Runs the transaction; the first refusal ends it and is the error. Every wait ends by the
// deadline (on the current clock); a reply that takes longer than replyLimit is an error too.
Err RunMailTransaction(CURL* c, const MailTransaction& mail, Clock::TimePoint deadline,
                       Clock::Duration replyLimit);
