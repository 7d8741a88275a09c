/*
 * Implements the String helpers. Pattern methods compile the pattern with CompilePattern and walk
 * matches through ForEachMatch. Charset conversion streams the text through a StringReader, an
 * optional decoder reader and an optional encoder writer into a StringWriter over the result. The
 * remaining methods parse, split, trim and inspect the bytes directly. Trimming uses a local table
 * of multi-byte white space, and the visibility check uses ICU character properties.
 */
#include "basekit/String.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <unicode/uchar.h>

#include "basekit/Log.h"
#include "basekit/Pattern.h"
#include "basekit/Replacement.h"
#include "charsetkit/Charset.h"
#include "charsetkit/Reader.h"
#include "charsetkit/Utf8.h"
#include "charsetkit/Writer.h"

namespace {
// A decoding copy reads in blocks of this size.
constexpr size_t kCopyBlock = 32768;

// A group that took no part has a null data pointer. It becomes an empty text, so it looks the
// same as a group that matched nothing.
StringArray groupTexts(std::span<const re2::StringPiece> groups) {
  StringArray texts;
  texts.reserve(groups.size());
  for (const re2::StringPiece& g : groups) {
    texts.emplace_back(g.data() ? std::string(g.data(), g.size()) : std::string());
  }
  return texts;
}

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Unicode white space in UTF-8, beyond the ASCII blanks.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE1\xA0\x8E", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
};
constexpr std::string_view kMediumMathSpace = "\xE2\x81\x9F";
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte length of the white-space character at the front (or back) of the text, or 0.
size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.front())) return 1;
  auto starts = [&](std::string_view s) { return text.starts_with(s); };
  if (std::any_of(kWideSpaces.begin(), kWideSpaces.end(), starts) || starts(kMediumMathSpace) ||
      starts(kIdeographicSpace)) {
    // Every table entry that begins with byte C2 is two bytes long and every other entry is three.
    // So the first byte alone gives the length.
    return text[0] == '\xC2' ? 2 : 3;
  }
  return 0;
}

// Unlike leadingSpace, this returns the size of the entry that matched, since the last byte alone
// cannot tell the length.
size_t trailingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.back())) return 1;
  auto ends = [&](std::string_view s) { return text.ends_with(s); };
  for (std::string_view s : kWideSpaces) {
    if (ends(s)) return s.size();
  }
  if (ends(kMediumMathSpace) || ends(kIdeographicSpace)) return 3;
  return 0;
}
}  // namespace

// Hands out the text in pieces no larger than the area and moves past what was copied. Once
// nothing is left, every call reports end of input with a count of 0.
IoResult StringReader::Read(std::span<uint8_t> area) {
  if (text_.empty()) return {0, IoError::EndOfInput()};
  const size_t n = std::min(area.size(), text_.size());
  std::memcpy(area.data(), text_.data(), n);
  text_.remove_prefix(n);
  return {n, IoError()};
}

IoResult StringWriter::Write(std::span<const uint8_t> bytes) { return target_.Write(bytes); }

IoResult String::Write(std::span<const uint8_t> bytes) {
  append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {bytes.size(), IoError()};
}

bool String::Match(const String& pattern) const {
  return re2::RE2::PartialMatch(*this, *CompilePattern(pattern));
}

StringArray String::MatchFind(const String& pattern) const {
  auto re = CompilePattern(pattern);
  // The first slot holds the whole match and one slot follows per capturing group; Match fills
  // them in that order.
  std::vector<re2::StringPiece> groups(1 + re->NumberOfCapturingGroups());
  if (!re->Match(*this, 0, size(), re2::RE2::UNANCHORED, groups.data(),
                 static_cast<int>(groups.size()))) {
    return {};
  }
  return groupTexts(groups);
}

std::vector<StringArray> String::MatchAllFind(const String& pattern) const {
  auto re = CompilePattern(pattern);
  std::vector<StringArray> matches;
  ForEachMatch(*re, *this, [&](std::span<const re2::StringPiece> groups) {
    matches.push_back(groupTexts(groups));
  });
  return matches;
}

String String::MatchReplace(const String& pattern, const String& replacement) const {
  auto re = CompilePattern(pattern);
  String out;
  size_t copied = 0;
  ForEachMatch(*re, *this, [&](std::span<const re2::StringPiece> groups) {
    // The match's offset is found from the pointer RE2 gives into this text. Trace "a1b2" with
    // pattern "\d" and replacement "#": the first match at 1 copies "a" and appends "#", and
    // copied becomes 2. The second match at 3 copies "b" and appends "#", giving "a#b#".
    const size_t start = static_cast<size_t>(groups[0].data() - data());
    out.append(*this, copied, start - copied);
    AppendExpanded(out, replacement, *re, groups);
    copied = start + groups[0].size();
  });
  // This copies the tail after the last match, or the whole text when nothing matched.
  out.append(*this, copied);
  return out;
}

String doEncodingConvert(const String& text, const std::string& from, const std::string& to) {
  String result;
  StringReader source = text.NewReader();
  StringWriter sink = result.NewWriter();

  // Each side is wrapped only when it is not "utf-8". The decoder reads from source, and the
  // encoder writes into sink. With both sides "utf-8", the bytes go straight into result.
  std::optional<Reader> decoding;
  if (from != "utf-8") {
    std::optional<Decoder> decoder = NewDecoder(from);
    if (!decoder) LogFatal("Could not create decoder for " + from);
    decoding.emplace(decoder->NewReader(source));
  }
  std::optional<Writer> encoding;
  if (to != "utf-8") {
    std::optional<Encoder> encoder = NewEncoder(to);
    if (!encoder) LogFatal("Could not create encoder for " + to);
    encoding.emplace(encoder->NewWriter(sink));
  }
  // Output goes through the encoder when there is one, otherwise directly into the result.
  ByteTarget& target = encoding ? static_cast<ByteTarget&>(*encoding) : sink;

  if (!decoding) {
    // The text reaches the target whole, in one write.
    if (!text.empty()) target.Write(bytesOf(text));
    return result;
  }
  // The decoded text grows a little: GBK's two bytes become three of UTF-8.
  result.reserve(text.size() + text.size() / 2);
  std::vector<uint8_t> block(kCopyBlock);
  for (;;) {
    IoResult got = decoding->Read(block);
    if (got.count > 0) target.Write(std::span<const uint8_t>(block.data(), got.count));
    // The loop ends on the first error, end of input included, after writing any bytes that came
    // with that read.
    if (got.err) break;
  }
  return result;
}

String String::GBKToUTF8() const { return doEncodingConvert(*this, "gbk", "utf-8"); }

String String::UTF8ToGBK() const { return doEncodingConvert(*this, "utf-8", "gbk"); }

int32_t String::ToInt() const {
  std::string_view digits = *this;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // An empty text or a lone sign gives 0.
  if (digits.empty()) return 0;
  // Accumulated as a negative number, whose range reaches -2147483648.
  int64_t value = 0;
  for (char c : digits) {
    // Any non-digit, including a second sign or a blank, makes the whole text give 0.
    if (c < '0' || c > '9') return 0;
    value = value * 10 - (c - '0');
    // Checking each step keeps value above -2147483648 before the next multiply, so the int64
    // arithmetic never overflows.
    if (value < -int64_t{2147483648}) return 0;
  }
  if (!negative) {
    // "-2147483648" passes here as it is. "2147483648" reaches the same value but is positive, so
    // it fails this check and gives 0.
    if (value < -int64_t{2147483647}) return 0;
    value = -value;
  }
  return static_cast<int32_t>(value);
}

StringArray String::Explode(const String& separator) const {
  StringArray pieces;
  if (separator.empty()) {
    // No separator: the text's single characters (an invalid byte counts as one).
    std::span<const uint8_t> rest = bytesOf(*this);
    size_t at = 0;
    while (at < size()) {
      // DecodeUtf8 gives the byte length of the front character. An empty text gives an empty list
      // here, while a nonempty separator on an empty text gives one empty piece.
      const size_t n = DecodeUtf8(rest.subspan(at)).size;
      pieces.emplace_back(substr(at, n));
      at += n;
    }
    return pieces;
  }
  size_t start = 0;
  // Searching resumes past the whole separator, so occurrences never overlap. Pieces may be empty:
  // "a,,b" split on "," gives "a", "", "b", and a trailing separator adds a final empty piece.
  for (size_t found; (found = find(separator, start)) != npos; start = found + separator.size()) {
    pieces.emplace_back(substr(start, found - start));
  }
  pieces.emplace_back(substr(start));
  return pieces;
}

String String::TrimSpace() const {
  std::string_view text = *this;
  while (size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (size_t n = trailingSpace(text)) text.remove_suffix(n);
  return String(std::string(text));
}

bool String::HoldsVisibleChar() const {
  auto bytes = bytesOf(*this);
  // Decodes one character at a time and returns true at the first one that is none of the skipped
  // kinds. An empty text gives false.
  while (!bytes.empty()) {
    const Utf8Char c = DecodeUtf8(bytes);
    bytes = bytes.subspan(c.size);
    const auto rune = static_cast<UChar32>(c.rune);
    const int8_t type = u_charType(rune);
    if (u_isUWhiteSpace(rune) || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR ||
        u_hasBinaryProperty(rune, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
      continue;
    }
    return true;
  }
  return false;
}

String StringArray::Implode(const String& separator) const {
  String joined;
  for (size_t i = 0; i < size(); ++i) {
    // The separator goes only between elements, so an empty list gives "" and a single element
    // comes back alone.
    if (i > 0) joined += separator;
    joined += (*this)[i];
  }
  return joined;
}

StringArray StringArray::Erase(int32_t index) const {
  StringArray rest = *this;
  // A negative index also gives an unchanged copy.
  if (index >= 0 && static_cast<size_t>(index) < rest.size()) rest.erase(rest.begin() + index);
  return rest;
}
