#include "channels/MailMessage.h"

#include <algorithm>
#include <string>

#include "basekit/Base64.h"
#include "channels/SmtpTransaction.h"
#include "channels/TextCutter.h"

namespace {
// The bytes of a line before its CR LF (RFC 5322).
constexpr size_t kLineLimit = 998;
// The characters of a header line that the mail folds, and of a base64 body line: a line that
// holds encoded words may have no more (RFC 2047), and the rest keep to the same.
constexpr size_t kFoldedLineLength = 76;

const std::string kWordStart = "=?UTF-8?B?";
const std::string kWordEnd = "?=";

// A header value kept on its one line: every run of CR and LF becomes a single blank.
String oneLine(const String& text) {
  String line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line += text[i];
    } else if (i == 0 || (text[i - 1] != '\r' && text[i - 1] != '\n')) {
      line += ' ';
    }
  }
  return line;
}

// Whether every line of a text whose line ends are CR LF keeps within the limit.
bool linesFit(const std::string& text) {
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end - start > kLineLimit) return false;
    start = end + 2;
  }
  return true;
}

std::string base64Lines(const std::string& bytes) {
  const std::string text = Base64(bytes);
  std::string lines;
  for (size_t at = 0; at < text.size(); at += kFoldedLineLength) {
    lines += text.substr(at, kFoldedLineLength) + "\r\n";
  }
  return lines;
}

// The most bytes whose base64 keeps a word within a line that already holds `taken`
// characters: 3 bytes to every 4 characters.
size_t wordBytes(size_t taken) {
  return (kFoldedLineLength - taken - kWordStart.size() - kWordEnd.size()) / 4 * 3;
}

// The subject's line as encoded words, the first after "Subject: " and each further one on a
// folded line of its own after the blank; decoders drop the folding between two encoded
// words, so the words join up again. Each word holds whole characters.
String encodedSubjectLine(const String& text) {
  const String head = "Subject: ";
  const String first = CutText(text, wordBytes(head.size()))[0];
  String line = head + kWordStart + Base64(first) + kWordEnd;
  if (first.size() < text.size()) {
    for (const String& piece : CutText(text.substr(first.size()), wordBytes(1))) {
      line += "\r\n " + kWordStart + Base64(piece) + kWordEnd;
    }
  }
  return line + "\r\n";
}

// The recipients with commas between them, folded between two addresses before a line, its
// comma included, passes the limit; an address longer than a line stays whole on its own.
String toLine(const std::vector<std::string>& recipients) {
  std::vector<std::string> addresses;
  for (const std::string& address : recipients) {
    if (!address.empty()) addresses.push_back(address);
  }
  String line = "To: ";
  size_t lineStart = 0;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::string& address = addresses[i];
    if (i > 0) {
      const size_t comma = i + 1 < addresses.size() ? 1 : 0;  // the one after this address
      if (line.size() - lineStart + 2 + address.size() + comma > kFoldedLineLength) {
        line += ",\r\n";
        lineStart = line.size();
        line += " ";
      } else {
        line += ", ";
      }
    }
    line += address;
  }
  return line + "\r\n";
}
}  // namespace

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

String MailMessageText(const std::vector<std::string>& recipients, const String& sender,
                       const String& subject, const String& body, bool html, bool eightBitMime) {
  const String subjectText = oneLine(subject);
  const String subjectLine = "Subject: " + subjectText + "\r\n";
  // A plain subject that holds "=?" could read as an encoded word to the receiver.
  const bool plainSubject = IsAscii(subjectText) && subjectText.find("=?") == String::npos &&
                            subjectLine.size() - 2 <= kLineLimit;
  const std::string text = WithCrLf(body);
  const bool bodyFits = linesFit(text);
  const bool plainBody = bodyFits && IsAscii(text);
  const std::string contentType = html ? "Content-Type: text/html; charset=UTF-8\r\n"
                                       : "Content-Type: text/plain; charset=UTF-8\r\n";
  String message = toLine(recipients);
  message += "From: " + sender + "<" + sender + ">\r\n";
  if (plainSubject && plainBody) return message + subjectLine + contentType + "\r\n" + body;
  message += plainSubject ? subjectLine : encodedSubjectLine(subjectText);
  message += "MIME-Version: 1.0\r\n" + contentType + "Content-Transfer-Encoding: ";
  if (plainBody) return message + "7bit\r\n\r\n" + text;
  if (bodyFits && eightBitMime) return message + "8bit\r\n\r\n" + text;
  return message + "base64\r\n\r\n" + base64Lines(text);
}
