// The file work of the swap: the upgrade copy of the old executable, and the new executable
// written beside the target and renamed over it, so the target is always either the old or
// the whole new program. Runs on the thread that performs the upgrade step.
#pragma once

#include <string_view>

#include "basekit/String.h"

// Opens a new file for writing, mode 0755; when the file already exists it is deleted and
// created again. Gives the descriptor, or -1 with errno set.
int CreateExecutableFile(const String& path);

// Copies the rest of one open file into another and flushes it to the disk; "" or the error.
String CopyFileBytes(int from, int to);

// Where writing the new executable failed.
enum class SwapFailure { None, Create, SetUp, Write };

struct SwapResult {
  SwapFailure failure = SwapFailure::None;
  String error;
};

// The new file beside the target while it is written.
String NewExecutablePath(const String& target);

// Decompresses the stream into NewExecutablePath(target), flushes it to the disk, makes it
// 0755 and renames it over the target. On any failure the new file is removed and the target
// keeps its content.
SwapResult ReplaceExecutable(const String& target, std::string_view stream);
