/*
 * Runs libbzip2 over data held in memory, in rounds of a 64 KiB output buffer. bunzip2 walks one
 * or more bzip2 streams placed back to back, checks each round for damage, stalls and the size
 * cap, and hands the output to a sink. Bunzip2ToFile's sink writes to a descriptor, while
 * Bunzip2HeadOf's sink keeps only the first bytes and then stops the decompression. Bzip2Compress
 * goes the other way and always makes a single stream.
 */
#include "app/upgrade/UpgradeBzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace {
// Loops because write may take fewer bytes than offered, and retries on EINTR. A zero return
// counts as a failure so the loop cannot spin forever. Gives "" once every byte is written.
String writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return String("write: ") + (n < 0 ? std::strerror(errno) : "no progress");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return "";
}

// bzlib's next_in field is a non-const char*, so the read-only input reaches it through this cast.
char* mutableBytes(std::string_view s) { return const_cast<char*>(s.data()); }

// bzip2 counts its input in unsigned int; larger inputs are fed in pieces.
unsigned int pieceOf(std::size_t left) {
  // For example, a 5 GiB remainder is offered as 4294967295 bytes this round, and the rest goes in
  // later rounds.
  return static_cast<unsigned int>(
      std::min<std::size_t>(left, std::numeric_limits<unsigned int>::max()));
}


// Decompresses the stream (one or more whole bzip2 streams back to back), handing the output
// to sink piece by piece; sink gives false to stop early (with error set, a failure).
Bunzip2Result bunzip2(std::string_view stream, std::size_t cap,
                      const std::function<bool(const char*, std::size_t, String&)>& sink) {
  Bunzip2Result result;
  std::vector<char> out(1 << 16);
  std::size_t written = 0;
  std::size_t consumed = 0;
  bool anyStream = false;
  // One pass of this loop per bzip2 stream.
  while (consumed < stream.size() || !anyStream) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) {
      result.setUp = false;
      result.error = "BZ2_bzDecompressInit failed";
      return result;
    }
    anyStream = true;
    int status = BZ_OK;
    bool more = true;
    // Each round offers all of the remaining input and the whole output buffer afresh.
    while (status == BZ_OK && more) {
      std::string_view rest = stream.substr(consumed);
      bz.next_in = mutableBytes(rest);
      bz.avail_in = pieceOf(rest.size());
      unsigned int offered = bz.avail_in;
      bz.next_out = out.data();
      bz.avail_out = static_cast<unsigned int>(out.size());
      status = BZ2_bzDecompress(&bz);
      // Only the bytes bzip2 actually took are counted. After BZ_STREAM_END, consumed points at
      // the next stream's first byte, where the outer loop starts again.
      consumed += offered - bz.avail_in;
      std::size_t produced = out.size() - bz.avail_out;
      if (status != BZ_OK && status != BZ_STREAM_END) {
        result.error = "damaged bzip2 data (" + std::to_string(status) + ")";
      } else if (status == BZ_OK && produced == 0 && offered == bz.avail_in) {
        result.error = "truncated bzip2 data";
      } else if (written + produced > cap) {
        result.error = "the executable would be larger than " + std::to_string(cap) + " bytes";
      } else {
        // A false from the sink with no error set means the caller has what it wanted: more turns
        // false, and the result comes back without an error.
        more = sink(out.data(), produced, result.error);
        written += produced;
      }
      if (!result.error.empty()) break;
    }
    // Called on every way out once the init has succeeded, including errors and early stops.
    BZ2_bzDecompressEnd(&bz);
    if (!result.error.empty() || !more) return result;
  }
  return result;
}
}  // namespace

Bunzip2Result Bunzip2ToFile(std::string_view stream, int fd, std::size_t cap) {
  return bunzip2(stream, cap, [fd](const char* data, std::size_t size, String& error) {
    error = writeAll(fd, data, size);
    return error.empty();
  });
}

Bunzip2Head Bunzip2HeadOf(std::string_view stream, std::size_t bytes) {
  Bunzip2Head head;
  Bunzip2Result result =
      bunzip2(stream, kMaxExecutableBytes, [&](const char* data, std::size_t size, String&) {
        // The min keeps the head to the size asked for: with bytes 64 and a first piece of 65536
        // bytes, 64 are kept, false is returned, and decompression stops.
        head.bytes.append(data, std::min(size, bytes - head.bytes.size()));
        return head.bytes.size() < bytes;
      });
  head.error = result.error;
  return head;
}

std::string Bzip2Compress(std::string_view bytes) {
  bz_stream bz{};
  // Block size 9, verbosity 0, and the library's default work factor.
  if (BZ2_bzCompressInit(&bz, 9, 0, 0) != BZ_OK)
    throw std::runtime_error("BZ2_bzCompressInit failed");
  std::string compressed;
  std::vector<char> out(1 << 16);
  std::size_t consumed = 0;
  int status = BZ_RUN_OK;
  while (status != BZ_STREAM_END) {
    std::string_view rest = bytes.substr(consumed);
    bz.next_in = mutableBytes(rest);
    bz.avail_in = pieceOf(rest.size());
    unsigned int offered = bz.avail_in;
    // BZ_FINISH is asked only once all remaining input fits in this round. It can then take
    // several rounds until BZ_STREAM_END, each appending its output. An empty input is last at
    // once.
    bool last = offered == rest.size();
    bz.next_out = out.data();
    bz.avail_out = static_cast<unsigned int>(out.size());
    status = BZ2_bzCompress(&bz, last ? BZ_FINISH : BZ_RUN);
    if (status != BZ_RUN_OK && status != BZ_FINISH_OK && status != BZ_STREAM_END) {
      BZ2_bzCompressEnd(&bz);
      throw std::runtime_error("BZ2_bzCompress failed (" + std::to_string(status) + ")");
    }
    consumed += offered - bz.avail_in;
    compressed.append(out.data(), out.size() - bz.avail_out);
  }
  BZ2_bzCompressEnd(&bz);
  return compressed;
}
