// Fuzzes the JSON reader and writer: any text decodes without fault (an object or an error,
// the destination untouched on an error), and a decoded object written compactly decodes
// back to an equal object whose text is the same again (but for the sign of a zero).
#include <cmath>

#include "basekit/Json.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
// True when a float anywhere in the value passes the test.
template <class Test>
bool holdsFloat(const JsonValue& value, Test test) {
  if (const double* f = value.Float()) return test(*f);
  if (const JsonArray* list = value.Array()) {
    for (const JsonValue& element : *list) {
      if (holdsFloat(element, test)) return true;
    }
  }
  if (const JsonMap* map = value.Map()) {
    for (const auto& [key, element] : *map) {
      if (holdsFloat(element, test)) return true;
    }
  }
  return false;
}

bool isNonFinite(double f) { return !std::isfinite(f); }
bool isNegativeZero(double f) { return f == 0 && std::signbit(f); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const JsonString text(reinterpret_cast<const char*>(data), size);
  const JsonMap before{{"kept", JsonValue(true)}};
  JsonMap destination = before;
  if (!text.JsonDecode(destination).empty()) {
    FUZZ_CHECK(destination == before);
    return 0;
  }
  JsonMap fresh;
  FUZZ_CHECK(text.JsonDecode(fresh).empty());

  const JsonEncoded written = fresh.JsonEncode();
  if (!written.Error.empty()) {
    FUZZ_CHECK(written.Json.empty() && holdsFloat(JsonValue(fresh), isNonFinite));
    return 0;
  }
  JsonMap again;
  FUZZ_CHECK(written.Json.JsonDecode(again).empty());
  FUZZ_CHECK(again == fresh);
  // "-0" reads back as the integer 0, which writes as "0": equal values, another text.
  if (holdsFloat(JsonValue(fresh), isNegativeZero)) return 0;
  const JsonEncoded rewritten = again.JsonEncode();
  FUZZ_CHECK(rewritten.Error.empty() && rewritten.Json == written.Json);
  return 0;
}
