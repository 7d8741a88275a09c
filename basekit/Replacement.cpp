#include "basekit/Replacement.h"

#include <unicode/uchar.h>

#include <optional>

#include "charsetkit/Utf8.h"

namespace {
// The length of the name at the front: the longest run of letters and digits of any script
// and "_".
size_t nameLength(std::string_view text) {
  size_t n = 0;
  while (n < text.size()) {
    const Utf8Char c = DecodeUtf8(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(text.data()) + n, text.size() - n));
    const bool valid = !(c.rune == kReplacementChar && c.size == 1);
    if (!valid || !(c.rune == '_' || u_isalpha(c.rune) || u_isdigit(c.rune))) break;
    n += c.size;
  }
  return n;
}

// The group number that a name spells, or none when it is not a number.
std::optional<size_t> groupNumber(std::string_view name) {
  if (name.empty() || (name[0] == '0' && name.size() > 1)) return std::nullopt;
  size_t number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    // Far beyond any group count: stays a number that names no group.
    if (number < 100000000) number = number * 10 + static_cast<size_t>(c - '0');
  }
  return number;
}

// The group's text; "" for a group that does not exist or took no part.
std::string_view groupText(std::string_view name, const re2::RE2& re,
                           std::span<const re2::StringPiece> groups) {
  size_t index;
  if (auto number = groupNumber(name)) {
    index = *number;
  } else {
    const auto& named = re.NamedCapturingGroups();
    auto it = named.find(std::string(name));
    if (it == named.end()) return {};
    index = static_cast<size_t>(it->second);
  }
  if (index >= groups.size() || groups[index].data() == nullptr) return {};
  return std::string_view(groups[index].data(), groups[index].size());
}
}  // namespace

void AppendExpanded(std::string& out, std::string_view replacement, const re2::RE2& re,
                    std::span<const re2::StringPiece> groups) {
  size_t i = 0;
  while (i < replacement.size()) {
    const size_t dollar = replacement.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(replacement.substr(i));
      return;
    }
    out.append(replacement.substr(i, dollar - i));
    std::string_view rest = replacement.substr(dollar + 1);
    if (!rest.empty() && rest[0] == '$') {
      out.push_back('$');
      i = dollar + 2;
      continue;
    }
    const bool braced = !rest.empty() && rest[0] == '{';
    if (braced) rest.remove_prefix(1);
    const size_t length = nameLength(rest);
    if (length == 0 || (braced && (length == rest.size() || rest[length] != '}'))) {
      out.push_back('$');  // not a reference: the "$" is an ordinary character
      i = dollar + 1;
      continue;
    }
    out.append(groupText(rest.substr(0, length), re, groups));
    i = dollar + 1 + (braced ? 1 : 0) + length + (braced ? 1 : 0);
  }
}
