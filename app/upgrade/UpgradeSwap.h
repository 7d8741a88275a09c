// The file work of the swap: the upgrade copy of the old executable, and the new executable
// written beside the target and renamed over it, so the target is always either the old or
// the whole new program; the old one stays beside it under a second name until the new one
// has started, and can be put back. Runs on the thread that performs the upgrade step.
#pragma once

#include <string_view>

#include "basekit/String.h"

// Opens a new file for writing (and reading back), mode 0755; when the file already exists it
// is deleted and created again. Gives the descriptor, or -1 with errno set.
int CreateExecutableFile(const String& path);

// Copies the rest of one open file into another and flushes it to the disk; "" or the error.
String CopyFileBytes(int from, int to);

// Where writing the new executable failed.
enum class SwapFailure { None, Create, SetUp, Write, NotExecutable };

struct SwapResult {
  SwapFailure failure = SwapFailure::None;
  String error;
};

// The new file beside the target while it is written.
String NewExecutablePath(const String& target);
// The old program's second name beside the target, from the swap until the new one has
// started.
String OldExecutablePath(const String& target);

// Decompresses the stream into NewExecutablePath(target), checks that it is an executable of
// this platform (like ownHead, the running program's first bytes), flushes it to the disk,
// makes it 0755, keeps the old target as OldExecutablePath(target) and renames the new file
// over the target. On any failure the new file is removed and the target keeps its content.
SwapResult ReplaceExecutable(const String& target, std::string_view stream,
                             std::string_view ownHead);

// Puts the kept old program back over the target (a new one that did not start); "" or the
// error.
String RestoreExecutable(const String& target);
