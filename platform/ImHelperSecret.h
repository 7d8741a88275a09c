// The secret that the program and the IM helper share, kept in a file (imhelper.secret) in the
// folder of the helper's socket. The program makes it and the helper only reads it, so no
// umask decides who may read it: the folder is kept at 0700 and the file is written 0600
// under a temporary name, then moved into place, never through a link. A secret
// file that is not the user's own, that others could read, or that lay in a folder others
// could write, is replaced by a fresh secret; a directory planted at its names is moved aside.
// A folder that others may enter is made 0700 before anything in it is read; what is trusted
// follows the one rule of platform/TrustedPath.h. Any thread (one caller per folder at a time).
#pragma once

#include <fcntl.h>

#include <optional>
#include <string>

// The helper's folder, opened (never through a link) and closed to 0700 before anything in it
// is read, and held open while its files are read.
class ImHelperFolder {
 public:
  // A folder that is a link, not a folder, not the user's own or cannot be closed is refused
  // (why, in `problem`, naming the folder, its owner or mode and the command that mends it); a
  // missing one is refused silently. With `parent`, the folder's name is looked up in that
  // folder (a descriptor), not along the path.
  ImHelperFolder(std::string path, std::string& problem, int parent = AT_FDCWD);
  ~ImHelperFolder();
  ImHelperFolder(const ImHelperFolder&) = delete;
  ImHelperFolder& operator=(const ImHelperFolder&) = delete;

  bool Usable() const { return descriptor_ >= 0; }
  int Descriptor() const { return descriptor_; }
  const std::string& Path() const { return path_; }
  // True when others (or the user's group) could write the folder until it was closed just
  // now: what they could have put in it is not trusted.
  bool OthersCouldWrite() const { return othersCouldWrite_; }

 private:
  std::string path_;
  int descriptor_ = -1;
  bool othersCouldWrite_ = false;
};

// The folder's secret, made when there is none yet; nothing (and why, in `problem`) when the
// folder is refused or the secret cannot be written.
std::optional<std::string> EnsureImHelperSecret(const ImHelperFolder& folder, std::string& problem);
