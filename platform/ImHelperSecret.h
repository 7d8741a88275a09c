// The secret that the program and the IM helper share, kept in a file (imhelper.secret) in the
// folder of the helper's connection file. The program makes it and the helper only reads it,
// so no umask of Wine's decides who may read it: the folder is kept at 0700 and the file is
// written 0600 under a temporary name, then moved into place, never through a link. A secret
// file that is not the user's own, that others could read, or that lay in a folder others
// could write, is replaced by a fresh secret; a directory planted at its names is moved aside.
// A folder that others may enter is made 0700 before anything in it is read. Any thread (one
// caller per folder at a time).
#pragma once

#include <optional>
#include <string>

// The folder's secret, made when there is none yet; nothing (and why, in `problem`, naming the
// folder and the mode it needs) when the folder is not the user's own, cannot be made 0700 or
// cannot be written.
std::optional<std::string> EnsureImHelperSecret(const std::string& folder, std::string& problem);
