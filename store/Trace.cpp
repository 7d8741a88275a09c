// The trace line's rendering: values in their default text form, a blank only between two
// neighbours that are both not texts.
#include <charconv>

#include "store/Trace.h"

std::string TraceNumber(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string TraceJoin(const std::vector<TracePiece>& pieces) {
  std::string line;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && !pieces[i - 1].isText && !pieces[i].isText) line += ' ';
    line += pieces[i].text;
  }
  return line;
}
