// Small file helpers of the self-upgrade's tests: whole files, their modes, key files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// The first line of a text without its line break (a key file holds one hex line).
inline std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
