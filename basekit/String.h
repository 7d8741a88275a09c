// The system's text type: a byte string holding UTF-8 (raw GBK only between a download and
// its conversion), with the pattern, splitting, trimming, number and GBK helpers that the
// marketplace scraping, the templates and the dialogs need. Patterns use RE2 syntax.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charsetkit/ByteIO.h"

class String;
class StringArray;

// A byte source over a text that the caller keeps alive.
class StringReader : public ByteSource {
 public:
  explicit StringReader(std::string_view text) : text_(text) {}
  IoResult Read(std::span<uint8_t> area) override;

 private:
  std::string_view text_;
};

// A byte target appending to a String that the caller keeps alive.
class StringWriter : public ByteTarget {
 public:
  explicit StringWriter(String& target) : target_(target) {}
  IoResult Write(std::span<const uint8_t> bytes) override;

 private:
  String& target_;
};

class String : public std::string {
 public:
  using std::string::string;
  String() = default;
  String(const std::string& s) : std::string(s) {}
  String(std::string&& s) noexcept : std::string(std::move(s)) {}

  // True when the pattern matches anywhere in the text.
  bool Match(const String& pattern) const;
  // The leftmost match as [whole match, group 1, ...] ("" for a group that took no part),
  // or an empty list.
  StringArray MatchFind(const String& pattern) const;
  // Every non-overlapping match from left to right, each as MatchFind gives it.
  std::vector<StringArray> MatchAllFind(const String& pattern) const;
  // Every match replaced by the replacement with $1, ${1}, $name and $$ expanded.
  String MatchReplace(const String& pattern, const String& replacement) const;

  // GBK bytes to UTF-8 and back; neither ever fails (U+FFFD and 0x1A stand in).
  String GBKToUTF8() const;
  String UTF8ToGBK() const;

  // The whole text as a signed 32-bit decimal, or 0.
  int32_t ToInt() const;
  // The pieces between the separators.
  StringArray Explode(const String& separator) const;
  // Without leading and trailing Unicode white space.
  String TrimSpace() const;
  // Whether the text holds a character that a reader sees: anything but white space, control
  // characters and the format and other default-ignorable characters (the zero-width space
  // and joiners, U+2060, U+FEFF, ...), which all show as nothing.
  bool HoldsVisibleChar() const;

  // A byte reader over the text; the text must outlive it.
  StringReader NewReader() const { return StringReader(*this); }
  // A byte writer appending to this variable; the variable must outlive it.
  StringWriter NewWriter() { return StringWriter(*this); }
  // Appends the bytes; reports their count and no error.
  IoResult Write(std::span<const uint8_t> bytes);
};

// The text converted from one charset to another by name; "utf-8" (exactly) passes the
// bytes through on that side. A name that no charset has ends the process with a log line.
String doEncodingConvert(const String& text, const std::string& from, const std::string& to);

class StringArray : public std::vector<String> {
 public:
  using std::vector<String>::vector;
  StringArray() = default;
  StringArray(std::vector<String> v) : std::vector<String>(std::move(v)) {}

  // The elements joined with the separator between each two.
  String Implode(const String& separator) const;
  // The list without the element at index; an index out of range gives the list unchanged.
  StringArray Erase(int32_t index) const;
};
