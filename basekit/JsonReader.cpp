// Decoding a JSON text into a JsonMap, with nlohmann-json as the parser. Every number
// becomes a 64-bit float; the whole text is checked before the destination is touched.
#include <nlohmann/json.hpp>

#include "basekit/Json.h"

namespace {
// Deeper nesting than any text of the system holds is refused, so that building, copying
// and destroying the tree can never run out of stack.
constexpr size_t kMaxDepth = 512;

// Builds the tree from the parser's events. A frame is an object or a list being filled.
class TreeBuilder {
 public:
  using Json = nlohmann::json;

  bool null() { return Add(JsonValue()); }
  bool boolean(bool value) { return Add(JsonValue(value)); }
  bool number_integer(Json::number_integer_t value) {
    return Add(JsonValue(static_cast<double>(value)));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return Add(JsonValue(static_cast<double>(value)));
  }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return Add(JsonValue(value));
  }
  bool string(Json::string_t& value) { return Add(JsonValue(String(std::move(value)))); }
  bool binary(Json::binary_t&) { return Fail("binary values are not JSON"); }
  bool start_object(size_t) { return Open(true); }
  bool key(Json::string_t& key) {
    frames_.back().key = std::move(key);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(size_t) { return Open(false); }
  bool end_array() { return Close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& error) {
    return Fail(error.what());
  }

  const String& Error() const { return error_; }
  JsonMap TakeRoot() { return std::move(root_); }

 private:
  struct Frame {
    bool isMap;
    JsonMap map;
    JsonArray list;
    String key;
  };

  bool Fail(const String& error) {
    error_ = error;
    return false;
  }

  bool Open(bool isMap) {
    if (frames_.empty() && !isMap) return Fail("json: the text is not one object");
    if (frames_.size() >= kMaxDepth) return Fail("json: nested too deeply");
    frames_.push_back(Frame{isMap, {}, {}, {}});
    return true;
  }

  bool Close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frames_.empty()) {
      root_ = std::move(frame.map);
      return true;
    }
    return frame.isMap ? Add(JsonValue(std::move(frame.map)))
                       : Add(JsonValue(std::move(frame.list)));
  }

  bool Add(JsonValue value) {
    if (frames_.empty()) return Fail("json: the text is not one object");
    Frame& top = frames_.back();
    if (top.isMap) {
      top.map.insert_or_assign(top.key, std::move(value));  // a repeated key keeps its last value
    } else {
      top.list.push_back(std::move(value));
    }
    return true;
  }

  std::vector<Frame> frames_;
  JsonMap root_;
  String error_;
};
}  // namespace

String JsonString::JsonDecode(JsonMap& destination) const {
  // The parser would skip a byte order mark; it is no white space, so the text is no JSON.
  if (starts_with("\xEF\xBB\xBF")) return "json: a byte order mark before the value";
  TreeBuilder builder;
  if (!nlohmann::json::sax_parse(*this, &builder)) {
    return builder.Error().empty() ? String("json: invalid text") : builder.Error();
  }
  for (auto& [key, value] : builder.TakeRoot()) destination.insert_or_assign(key, std::move(value));
  return "";
}
