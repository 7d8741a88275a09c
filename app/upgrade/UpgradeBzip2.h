// bzip2 for the update file: the program decompresses the verified stream straight into the
// new executable's file, piece by piece, with a cap on the size (or only its first bytes, to
// check what kind of file it is); the signing tool compresses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "basekit/String.h"

// A decompressed executable larger than this is refused.
inline constexpr std::size_t kMaxExecutableBytes = 256u << 20;

struct Bunzip2Result {
  bool setUp = true;  // false: the decompressor could not be set up
  String error;       // "" when the whole stream went into the file
};

// Decompresses the stream (one or more whole bzip2 streams back to back) and writes it to the
// open file descriptor. A truncated or damaged stream, output above the cap, or a failed
// write is an error; what was written by then is the caller's to discard.
Bunzip2Result Bunzip2ToFile(std::string_view stream, int fd, std::size_t cap = kMaxExecutableBytes);

struct Bunzip2Head {
  std::string bytes;  // the first bytes of the output (fewer when it is shorter)
  String error;       // "" when they could be decompressed
};

// The first bytes of the decompressed stream, without decompressing the rest.
Bunzip2Head Bunzip2HeadOf(std::string_view stream, std::size_t bytes);

// The bytes compressed as one bzip2 stream (block size 9); throws std::runtime_error.
std::string Bzip2Compress(std::string_view bytes);
