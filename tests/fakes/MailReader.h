// Recorded mails as Python's standard MIME parser reads them (tests/channels/read_mail.py):
// each one's decoded subject, the addresses of its To: header and its decoded text. The parser
// failing, or finding a defect in either header, fails the calling test. One parser run reads
// them all, since starting one takes long.
#pragma once

#include <string>
#include <vector>

struct ReadMail {
  std::string subject;
  std::vector<std::string> to;
  std::string content;
};

// One for each message, in their order; as many empty ones when the parser failed.
std::vector<ReadMail> ReadThroughMimeParser(const std::vector<std::string>& messages);
ReadMail ReadThroughMimeParser(const std::string& message);
