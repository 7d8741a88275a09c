/*
 * Creates a uniquely named folder under the system temporary directory and can make it the working
 * folder. On destruction it restores the previous working folder, then removes the tree, ignoring
 * errors.
 */
#include "tests/fakes/TempDir.h"

#include <stdexcept>
#include <string>

#include <stdlib.h>

TempDir::TempDir(bool enter) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tidewell-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (enter) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}
