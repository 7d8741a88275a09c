/*
 * Writes each message to its own file in a temp folder and runs the Python reader once over all
 * the paths. Its output is split into subject, To addresses and text for each message. A failed
 * run or a wrong field count fails the test through EXPECT and gives one empty mail per message.
 */
#include "tests/fakes/MailReader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "basekit/File.h"
#include "basekit/String.h"
#include "tests/fakes/TempDir.h"

std::vector<ReadMail> ReadThroughMimeParser(const std::vector<std::string>& messages) {
  TempDir folder;
  // MAIL_READER is a string literal joined at compile time; the paths are single-quoted for the
  // shell.
  std::string command = "python3 '" MAIL_READER "'";
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string file = (folder.Path() / ("mail" + std::to_string(i) + ".eml")).string();
    EXPECT_EQ(FilePutContents(file, messages[i]), "");
    command += " '" + file + "'";
  }
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return std::vector<ReadMail>(messages.size());
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  // Three fields to a mail, each ended by a NUL: the subject, the addresses one to a line,
  // the text.
  const StringArray fields = String(output).Explode(std::string(1, '\0'));
  // Each field ends in a NUL, so splitting leaves one empty piece at the end: two messages give 7
  // pieces.
  EXPECT_EQ(fields.size(), 3 * messages.size() + 1) << output;
  if (fields.size() != 3 * messages.size() + 1) return std::vector<ReadMail>(messages.size());
  std::vector<ReadMail> read;
  // at + 1 < size stops before that trailing empty piece.
  for (size_t at = 0; at + 1 < fields.size(); at += 3) {
    ReadMail mail{fields[at], {}, fields[at + 2]};
    if (!fields[at + 1].empty()) {
      for (const String& address : fields[at + 1].Explode("\n")) mail.to.push_back(address);
    }
    read.push_back(mail);
  }
  return read;
}

ReadMail ReadThroughMimeParser(const std::string& message) {
  // Success and both failure paths each return one element per message, so at(0) always finds one.
  return ReadThroughMimeParser(std::vector<std::string>{message}).at(0);
}
