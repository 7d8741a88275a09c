#include "channels/MailMessage.h"

#include <string>

#include "basekit/Base64.h"
#include "channels/SmtpTransaction.h"
#include "channels/TextCutter.h"

namespace {
// The bytes of a line before its CR LF (RFC 5322).
constexpr size_t kLineLimit = 998;
// Characters of a base64 body line (RFC 2045).
constexpr size_t kBase64LineLength = 76;
// Subject bytes per encoded word: 56 base64 characters, a word of 68 (at most 75 allowed), so
// that even the first line, after "Subject: ", keeps within 78 characters.
constexpr size_t kEncodedWordBytes = 42;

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
  for (size_t at = 0; at < text.size(); at += kBase64LineLength) {
    lines += text.substr(at, kBase64LineLength) + "\r\n";
  }
  return lines;
}

// Decoders drop the folding between two encoded words, so the words join up again.
String encodedWords(const String& text) {
  String words;
  for (const String& piece : CutText(text, kEncodedWordBytes)) {
    if (!words.empty()) words += "\r\n ";
    words += "=?UTF-8?B?" + Base64(piece) + "?=";
  }
  return words;
}
}  // namespace

String MailMessageText(const String& recipients, const String& sender, const String& subject,
                       const String& body, bool html) {
  const String subjectText = oneLine(subject);
  const String subjectLine = "Subject: " + subjectText + "\r\n";
  const bool subjectFits = subjectLine.size() - 2 <= kLineLimit;
  const std::string text = WithCrLf(body);
  const std::string contentType = html ? "Content-Type: text/html; charset=UTF-8\r\n"
                                       : "Content-Type: text/plain; charset=UTF-8\r\n";
  String message = "To: " + recipients + "\r\n";
  message += "From: " + sender + "<" + sender + ">\r\n";
  if (subjectFits && linesFit(text)) return message + subjectLine + contentType + "\r\n" + body;
  message += subjectFits ? subjectLine : String("Subject: " + encodedWords(subjectText) + "\r\n");
  message += "MIME-Version: 1.0\r\n" + contentType + "Content-Transfer-Encoding: base64\r\n\r\n";
  return message + base64Lines(text);
}
