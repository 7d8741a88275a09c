// A temporary folder for one test, removed with everything in it at the end; optionally the
// process's working folder while it lives (the database file is relative to it).
#pragma once

#include <filesystem>

class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};
