/*
 * Decompresses a bzip2 upgrade stream straight into a file descriptor under a size cap, and
 * compresses bytes into one bzip2 stream. Both walk the input with a consumed offset and a 64 KiB
 * output buffer, offer at most an unsigned int of input per call, and advance by what bzip2
 * reports it took.
 */
#include "app/UpgradeBzip2.h"

#include <bzlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace {
// Retries on EINTR and on short writes until every byte is written; a zero-byte write counts as
// failure so the loop cannot spin.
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

// bzip2's next_in is a plain char pointer; the input is only read through it.
char* mutableBytes(std::string_view s) { return const_cast<char*>(s.data()); }

// bzip2 counts its input in unsigned int; larger inputs are fed in pieces.
unsigned int pieceOf(std::size_t left) {
  return static_cast<unsigned int>(
      std::min<std::size_t>(left, std::numeric_limits<unsigned int>::max()));
}
}  // namespace

Bunzip2Result Bunzip2ToFile(std::string_view stream, int fd, std::size_t cap) {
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
    while (status == BZ_OK) {
      std::string_view rest = stream.substr(consumed);
      bz.next_in = mutableBytes(rest);
      bz.avail_in = pieceOf(rest.size());
      unsigned int offered = bz.avail_in;
      bz.next_out = out.data();
      bz.avail_out = static_cast<unsigned int>(out.size());
      status = BZ2_bzDecompress(&bz);
      consumed += offered - bz.avail_in;
      std::size_t produced = out.size() - bz.avail_out;
      if (status != BZ_OK && status != BZ_STREAM_END) {
        result.error = "damaged bzip2 data (" + std::to_string(status) + ")";
      } else if (status == BZ_OK && produced == 0 && offered == bz.avail_in) {
        result.error = "truncated bzip2 data";
      } else if (written + produced > cap) {
        result.error = "the executable would be larger than " + std::to_string(cap) + " bytes";
      } else {
        result.error = writeAll(fd, out.data(), produced);
        written += produced;
      }
      if (!result.error.empty()) break;
    }
    BZ2_bzDecompressEnd(&bz);
    if (!result.error.empty()) return result;
  }
  return result;
}

std::string Bzip2Compress(std::string_view bytes) {
  bz_stream bz{};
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
    // BZ_FINISH is used only once the whole remainder fits in one offer; it stays set on later
    // calls until BZ_STREAM_END.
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
