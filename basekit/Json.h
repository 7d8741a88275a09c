// JSON values, maps and lists as the system stores and exchanges them: category templates,
// saved cookies and the publisher's replies. Parsing is nlohmann-json's; the compact writer is
// our own so that the stored texts are byte-exact (sorted keys, fixed escapes and number forms).
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "basekit/String.h"

class JsonArray;
class JsonMap;

// One JSON value of any kind. Integers keep their C++ kind (signed of any width, unsigned
// 64-bit, narrower unsigned) because GetValInt64 reads them differently; every number that
// comes from decoding is a 64-bit float.
class JsonValue {
 public:
  enum class Kind { Null, Bool, Int, Uint64, NarrowUint, Float, Text, Array, Map };

  JsonValue();
  JsonValue(std::nullptr_t);
  JsonValue(bool value);
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) JsonValue(I value)
      : value_(Widen(value)) {}
  JsonValue(double value);
  JsonValue(const char* text);
  JsonValue(const std::string& text);
  JsonValue(String text);
  JsonValue(JsonArray list);
  JsonValue(JsonMap map);

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  Kind GetKind() const;
  // Each gives the value when it is of that kind, else nullptr.
  const bool* Bool() const;
  const int64_t* Int() const;
  const uint64_t* Uint64() const;
  const uint32_t* NarrowUint() const;
  const double* Float() const;
  const String* Text() const;
  const JsonArray* Array() const;
  const JsonMap* Map() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  // Lists and maps are held by pointer since they contain JsonValues themselves.
  using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, uint32_t, double, String,
                               std::unique_ptr<JsonArray>, std::unique_ptr<JsonMap>>;

  template <std::integral I>
  static Storage Widen(I value) {
    if constexpr (std::is_signed_v<I>) {
      return static_cast<int64_t>(value);
    } else if constexpr (sizeof(I) == sizeof(uint64_t)) {
      return static_cast<uint64_t>(value);
    } else {
      return static_cast<uint32_t>(value);
    }
  }

  Storage value_;
};

// The text of one JSON document.
class JsonString : public String {
 public:
  using String::String;
  JsonString() = default;
  JsonString(const String& s) : String(s) {}
  JsonString(String&& s) noexcept : String(std::move(s)) {}

  // Parses the whole text as one JSON object and adds its members to the destination (a key
  // given twice keeps its last value). Gives the error text, or "" on success; on an error
  // the destination is left unchanged.
  [[nodiscard]] String JsonDecode(JsonMap& destination) const;
  // This text written as one JSON string value.
  JsonString JsonEncode() const;
  String ToString() const { return *this; }
  std::string ToNativeString() const { return *this; }
};

// The outcome of writing JSON: the compact text, or an error and an empty text.
struct JsonEncoded {
  JsonString Json;
  String Error;  // "" on success
};

class JsonArray : public std::vector<JsonValue> {
 public:
  using std::vector<JsonValue>::vector;
  void Append(JsonValue value) { push_back(std::move(value)); }
  [[nodiscard]] JsonEncoded JsonEncode() const;
};

class JsonMap : public std::map<String, JsonValue> {
 public:
  using std::map<String, JsonValue>::map;
  // Never fails: a missing key, a value of another kind or a text that is no number give 0.
  int64_t GetValInt64(const String& key) const;
  String GetValString(const String& key) const;
  JsonArray GetValArray(const String& key) const;
  // Compact JSON with the keys in ascending byte order; fails only on a non-finite float.
  [[nodiscard]] JsonEncoded JsonEncode() const;
};

// A list held by the value, or an empty list.
JsonArray ToJsonArray(const JsonValue& value);
// A list of integers, floats or texts, element by element.
template <typename T>
JsonArray ToJsonArray(const std::vector<T>& list) {
  JsonArray out;
  out.reserve(list.size());
  for (const T& element : list) out.Append(JsonValue(element));
  return out;
}
