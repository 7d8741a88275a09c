// JSON values and the field readers of JsonMap.
#include "basekit/Json.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace {
// Copies a Storage variant: a boxed array or map is copied into a new box, so the copies share no
// nodes, and a null box stays null. Every other alternative is copied directly.
template <typename Storage>
Storage DeepCopy(const Storage& storage) {
  return std::visit(
      [](const auto& v) -> Storage {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::unique_ptr<JsonArray>> ||
                      std::is_same_v<T, std::unique_ptr<JsonMap>>) {
          return v ? std::make_unique<typename T::element_type>(*v) : nullptr;
        } else {
          return v;
        }
      },
      storage);
}

template <typename T, typename Storage>
const T* Get(const Storage& storage) {
  return std::get_if<T>(&storage);
}

// Gives the raw pointer inside the boxed alternative, or nullptr when the value holds another kind
// or an empty box.
template <typename T, typename Storage>
const T* GetBoxed(const Storage& storage) {
  const auto* box = std::get_if<std::unique_ptr<T>>(&storage);
  return box ? box->get() : nullptr;
}

// A float truncated toward zero; one outside the signed 64-bit range (or NaN) gives the
// smallest value, never an undefined conversion.
int64_t TruncateToInt64(double value) {
  // -2^63 is exact, and 2^63 is excluded because the int64 maximum is 2^63-1. NaN fails both
  // comparisons and so gives the minimum; for example, -3.7 gives -3 and 1e19 gives the minimum.
  if (value >= -0x1p63 && value < 0x1p63) return static_cast<int64_t>(value);
  return std::numeric_limits<int64_t>::min();
}

// An optional sign and one or more decimal digits, nothing else; a number beyond the 32-bit
// range gives the nearest limit, any other text 0.
int64_t ParseClampedInt32(const String& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A lone sign or empty text gives 0.
  if (i == text.size()) return 0;
  constexpr int64_t kBeyond = int64_t{1} << 32;  // any magnitude past both limits
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    // The magnitude stops growing once it reaches 2^32, so a long digit string cannot overflow
    // int64 yet still clamps: "99999999999" gives 2147483647.
    if (magnitude < kBeyond) magnitude = magnitude * 10 + (text[i] - '0');
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return value;
}

String FloatWithSixDecimals(double value) {
  char buf[400];  // the longest finite double has 309 integer digits
  // Fixed notation with six decimals: 1.5 gives "1.500000". The buffer holds 309 digits plus sign,
  // point and decimals.
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  return String(buf, result.ptr);
}
}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(std::nullptr_t) {}
JsonValue::JsonValue(bool value) : value_(value) {}
JsonValue::JsonValue(double value) : value_(value) {}
JsonValue::JsonValue(const char* text) : value_(String(text)) {}
JsonValue::JsonValue(const std::string& text) : value_(String(text)) {}
JsonValue::JsonValue(String text) : value_(std::move(text)) {}
JsonValue::JsonValue(JsonArray list) : value_(std::make_unique<JsonArray>(std::move(list))) {}
JsonValue::JsonValue(JsonMap map) : value_(std::make_unique<JsonMap>(std::move(map))) {}

JsonValue::JsonValue(const JsonValue& other) : value_(DeepCopy(other.value_)) {}
JsonValue::JsonValue(JsonValue&& other) noexcept : value_(std::move(other.value_)) {
  // The source is reset to null explicitly, because a moved variant keeps its alternative, for
  // example an emptied box.
  other.value_ = std::monostate{};
}
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) value_ = DeepCopy(other.value_);
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    value_ = std::move(other.value_);
    other.value_ = std::monostate{};
  }
  return *this;
}
JsonValue::~JsonValue() = default;

JsonValue::Kind JsonValue::GetKind() const {
  // The alternatives of Storage are in the order of Kind.
  static_assert(std::variant_size_v<Storage> == static_cast<size_t>(Kind::Map) + 1);
  // The static_assert checks only the count of alternatives; their order must still match Kind.
  return static_cast<Kind>(value_.index());
}

const bool* JsonValue::Bool() const { return Get<bool>(value_); }
const int64_t* JsonValue::Int() const { return Get<int64_t>(value_); }
const uint64_t* JsonValue::Uint64() const { return Get<uint64_t>(value_); }
const uint32_t* JsonValue::NarrowUint() const { return Get<uint32_t>(value_); }
const double* JsonValue::Float() const { return Get<double>(value_); }
const String* JsonValue::Text() const { return Get<String>(value_); }
const JsonArray* JsonValue::Array() const { return GetBoxed<JsonArray>(value_); }
const JsonMap* JsonValue::Map() const { return GetBoxed<JsonMap>(value_); }

bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.GetKind() != b.GetKind()) return false;
  if (a.GetKind() == JsonValue::Kind::Array) {
    // Boxes that are both present compare their contents; otherwise the two are equal only when
    // both boxes are null.
    return a.Array() && b.Array() ? *a.Array() == *b.Array() : a.Array() == b.Array();
  }
  if (a.GetKind() == JsonValue::Kind::Map) {
    return a.Map() && b.Map() ? *a.Map() == *b.Map() : a.Map() == b.Map();
  }
  // Scalars and text compare through the variant, which already checks the alternative.
  return a.value_ == b.value_;
}

// A missing key gives 0, as does a null, a bool, an array or a map.
int64_t JsonMap::GetValInt64(const String& key) const {
  auto it = find(key);
  if (it == end()) return 0;
  const JsonValue& v = it->second;
  if (const int64_t* i = v.Int()) return *i;
  // A uint64 above the int64 maximum wraps negative: 2^64-1 gives -1.
  if (const uint64_t* u = v.Uint64()) return static_cast<int64_t>(*u);  // the same 64 bits
  if (const double* f = v.Float()) return TruncateToInt64(*f);
  // Text is clamped to the 32-bit range: "5000000000" gives 2147483647, and "12a" gives 0.
  if (const String* t = v.Text()) return ParseClampedInt32(*t);
  return 0;
}

// Integers come out in decimal, floats with six decimals, bools as "true" or "false", and arrays
// and maps re-encoded as JSON. A missing key or a null gives "".
String JsonMap::GetValString(const String& key) const {
  auto it = find(key);
  if (it == end()) return "";
  const JsonValue& v = it->second;
  if (const int64_t* i = v.Int()) return std::to_string(*i);
  if (const uint64_t* u = v.Uint64()) return std::to_string(*u);
  if (const uint32_t* n = v.NarrowUint()) return std::to_string(*n);
  if (const double* f = v.Float()) return FloatWithSixDecimals(*f);
  if (const String* t = v.Text()) return *t;
  if (const bool* b = v.Bool()) return *b ? "true" : "false";
  if (const JsonArray* list = v.Array()) return list->JsonEncode().Json;
  if (const JsonMap* map = v.Map()) return map->JsonEncode().Json;
  return "";
}

JsonArray JsonMap::GetValArray(const String& key) const {
  auto it = find(key);
  // A missing key or a value that is not an array gives an empty array; otherwise a copy of the
  // array.
  return it == end() ? JsonArray() : ToJsonArray(it->second);
}

JsonArray ToJsonArray(const JsonValue& value) {
  const JsonArray* list = value.Array();
  return list ? *list : JsonArray();
}
