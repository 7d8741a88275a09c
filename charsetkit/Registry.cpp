// The process-wide charset registry: charsets by exact name, and lookup keys (simplified
// names and aliases) to exact names.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>

#include "charsetkit/Charset.h"
#include "charsetkit/GBK.h"

namespace {
struct Registry {
  std::map<std::string, Charset> charsets;
  std::map<std::string, std::string> aliases;

  void Add(Charset charset) {
    const std::string name = charset.Name;
    aliases[simplifyName(name)] = name;
    for (const std::string& alias : charset.Aliases) aliases[simplifyName(alias)] = name;
    charsets[name] = std::move(charset);
  }
};

// Built on first use, so a lookup can never meet a registry that is still being filled.
Registry& registry() {
  static Registry r = [] {
    Registry built;
    built.Add(GBKCharset());
    return built;
  }();
  return r;
}
}  // namespace

std::string simplifyName(std::string_view name) {
  std::string key;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (u_isalpha(c)) {
      c = u_tolower(c);
    } else if (!u_isdigit(c)) {
      continue;  // punctuation, blanks and invalid bytes
    }
    char out[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(out, n, c);
    key.append(out, n);
  }
  return key;
}

void startupCharsetkit() { registry(); }

void RegisterCharset(Charset charset) { registry().Add(std::move(charset)); }

const Charset* GetCharset(std::string_view name) {
  const Registry& r = registry();
  auto alias = r.aliases.find(simplifyName(name));
  if (alias == r.aliases.end()) return nullptr;
  auto charset = r.charsets.find(alias->second);
  return charset == r.charsets.end() ? nullptr : &charset->second;
}

std::optional<Decoder> NewDecoder(std::string_view name) {
  const Charset* charset = GetCharset(name);
  if (!charset) return std::nullopt;
  return charset->NewDecoder();
}

std::optional<Encoder> NewEncoder(std::string_view name) {
  const Charset* charset = GetCharset(name);
  if (!charset) return std::nullopt;
  return charset->NewEncoder();
}
