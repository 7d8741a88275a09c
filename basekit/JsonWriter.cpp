// The compact JSON writer. Its output is stored (category templates, saved cookies) and
// compared, so every byte is fixed: keys in ascending byte order, no blanks, the escapes
// below with lower-case hex, and floats in their shortest round-trip form.
#include <charconv>
#include <cmath>
#include <string_view>

#include "basekit/Json.h"

namespace {
constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(unsigned code, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0 when none does
// (overlong forms, surrogates and code points past U+10FFFF are not well-formed).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  auto at = [&](size_t k) -> unsigned char { return i + k < text.size() ? text[i + k] : 0; };
  unsigned char lead = at(0);
  unsigned char second = at(1);
  if (lead >= 0xC2 && lead <= 0xDF) return IsContinuation(second) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return second >= low && second <= high && IsContinuation(at(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return second >= low && second <= high && IsContinuation(at(2)) && IsContinuation(at(3)) ? 4
                                                                                             : 0;
  }
  return 0;
}

void WriteText(std::string_view text, std::string& out) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        AppendUnicodeEscape(c, out);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      AppendUnicodeEscape(0xFFFD, out);  // one per byte that belongs to no character
      ++i;
      continue;
    }
    std::string_view sequence = text.substr(i, length);
    // U+2028 and U+2029 end lines in JavaScript.
    if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") {
      AppendUnicodeEscape(sequence == "\xE2\x80\xA8" ? 0x2028 : 0x2029, out);
    } else {
      out += sequence;
    }
    i += length;
  }
  out += '"';
}

// The shortest digits that read back as the value; an exponent form ("1e+06", "1.5e-05")
// when the decimal exponent is below -4 or at least 6, otherwise plain decimals.
bool WriteFloat(double value, std::string& out) {
  if (!std::isfinite(value)) return false;
  char buf[40];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view scientific(buf, result.ptr - buf);
  size_t e = scientific.find('e');
  int exponent = 0;
  std::from_chars(scientific.data() + e + 2, scientific.data() + scientific.size(), exponent);
  if (scientific[e + 1] == '-') exponent = -exponent;
  if (exponent < -4 || exponent >= 6) {
    out += scientific;
    return true;
  }
  std::string_view mantissa = scientific.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) digits += mantissa.substr(2);  // the digits after the point
  if (exponent < 0) {
    out += "0.";
    out.append(-exponent - 1, '0');
    out += digits;
  } else if (digits.size() <= static_cast<size_t>(exponent) + 1) {
    out += digits;
    out.append(exponent + 1 - digits.size(), '0');
  } else {
    out += std::string_view(digits).substr(0, exponent + 1);
    out += '.';
    out += std::string_view(digits).substr(exponent + 1);
  }
  return true;
}

bool WriteValue(const JsonValue& value, std::string& out);

bool WriteList(const JsonArray& list, std::string& out) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    if (!WriteValue(list[i], out)) return false;
  }
  out += ']';
  return true;
}

bool WriteMap(const JsonMap& map, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {  // std::map keeps its keys in byte order
    if (!first) out += ',';
    first = false;
    WriteText(key, out);
    out += ':';
    if (!WriteValue(value, out)) return false;
  }
  out += '}';
  return true;
}

bool WriteValue(const JsonValue& value, std::string& out) {
  if (const bool* b = value.Bool()) {
    out += *b ? "true" : "false";
  } else if (const int64_t* i = value.Int()) {
    out += std::to_string(*i);
  } else if (const uint64_t* u = value.Uint64()) {
    out += std::to_string(*u);
  } else if (const uint32_t* n = value.NarrowUint()) {
    out += std::to_string(*n);
  } else if (const double* f = value.Float()) {
    return WriteFloat(*f, out);
  } else if (const String* text = value.Text()) {
    WriteText(*text, out);
  } else if (const JsonArray* list = value.Array()) {
    return WriteList(*list, out);
  } else if (const JsonMap* map = value.Map()) {
    return WriteMap(*map, out);
  } else {
    out += "null";
  }
  return true;
}

template <typename Container>
JsonEncoded Encode(const Container& container, bool (*write)(const Container&, std::string&)) {
  std::string out;
  if (!write(container, out)) return {JsonString(), "json: a float that is not finite"};
  return {JsonString(std::move(out)), ""};
}
}  // namespace

JsonEncoded JsonMap::JsonEncode() const { return Encode(*this, WriteMap); }

JsonEncoded JsonArray::JsonEncode() const { return Encode(*this, WriteList); }

JsonString JsonString::JsonEncode() const {
  std::string out;
  WriteText(*this, out);
  return JsonString(std::move(out));
}
