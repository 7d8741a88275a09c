#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "basekit/Json.h"

namespace {
// The compact JSON of one value, written as the member "v" of a map.
String EncodedValue(const JsonValue& value) {
  auto [json, error] = JsonMap{{"v", value}}.JsonEncode();
  EXPECT_EQ(error, "");
  EXPECT_TRUE(json.starts_with("{\"v\":") && json.ends_with("}")) << json;
  // The prefix {"v": is 5 bytes and the closing brace is 1, so substr(5, size − 6) keeps only the
  // value; for {"v":1} that is "1".
  return json.substr(5, json.size() - 6);
}

struct TextCase {
  const char* name;
  std::string text;
  const char* json;
};

class JsonWriterText : public testing::TestWithParam<TextCase> {};

TEST_P(JsonWriterText, WritesTheListedEscapesAndNothingElse) {
  EXPECT_EQ(EncodedValue(String(GetParam().text)), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, JsonWriterText,
    testing::Values(
        TextCase{"HtmlAndTab", "<b>&\t", R"("\u003cb\u003e\u0026\u0009")"},
        TextCase{"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
        TextCase{"LineBreaks", "a\r\nb", R"("a\r\nb")"},
        TextCase{"OtherControlBytes", std::string("\0\x01\x08\x0c\x1f", 5),
                 R"("\u0000\u0001\u0008\u000c\u001f")"},
        TextCase{"PlainAsciiUnchanged", "a/b'c~ \x7f", "\"a/b'c~ \x7f\""},
        TextCase{"ChineseUnchanged", "【商品】的发货信息：", "\"【商品】的发货信息：\""},
        TextCase{"FourByteCharacterUnchanged", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        TextCase{"ReplacementCharacterUnchanged", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        TextCase{"LineAndParagraphSeparators", "\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        TextCase{"StrayByte",
                 "a\xFF"
                 "b",
                 R"("a\ufffdb")"},
        TextCase{"TruncatedSequence", "a\xE4\xB8", R"("a\ufffd\ufffd")"},
        TextCase{"OverlongForm", "\xC0\xAF", R"("\ufffd\ufffd")"},
        TextCase{"Surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        TextCase{"BeyondLastCodePoint", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        TextCase{"Empty", "", R"("")"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
  const char* name;
  JsonValue value;
  const char* json;
};

class JsonWriterNumber : public testing::TestWithParam<NumberCase> {};

// The same JsonValue kinds are used here as the ones a caller stores; decoding gives only Float,
// but integer kinds set directly keep their own form.
TEST_P(JsonWriterNumber, WritesTheShortestFormThatReadsBack) {
  EXPECT_EQ(EncodedValue(GetParam().value), GetParam().json);
}

// Finite doubles in [1e-4, 1e6) are written in fixed notation, and all others use an exponent with
// a sign and at least two digits, such as 1e+06 or 5e-324. The digits are the shortest that read
// back, so 2/3 has 16 of them. 64-bit integers are written exactly, for example the largest
// uint64_t.
INSTANTIATE_TEST_SUITE_P(
    Numbers, JsonWriterNumber,
    testing::Values(
        NumberCase{"Zero", 0.0, "0"}, NumberCase{"NegativeZero", -0.0, "-0"},
        NumberCase{"One", 1.0, "1"}, NumberCase{"Fraction", -2.5, "-2.5"},
        NumberCase{"Tenth", 0.1, "0.1"}, NumberCase{"Third", 2.0 / 3, "0.6666666666666666"},
        NumberCase{"BelowMillion", 999999.0, "999999"},
        NumberCase{"BelowMillionWithFraction", 123456.7, "123456.7"},
        NumberCase{"Million", 1e6, "1e+06"},
        NumberCase{"NegativeMillionAndMore", -1234567.0, "-1.234567e+06"},
        NumberCase{"LargeInteger", 123456789.0, "1.23456789e+08"},
        NumberCase{"HundredExponent", 1e100, "1e+100"},
        NumberCase{"Largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        NumberCase{"TenThousandth", 0.0001, "0.0001"},
        NumberCase{"AboveTenThousandth", 0.00012, "0.00012"},
        NumberCase{"HundredThousandth", 1e-05, "1e-05"},
        NumberCase{"SmallWithFraction", 1.5e-7, "1.5e-07"},
        NumberCase{"SmallestSubnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
        NumberCase{"Int32", int32_t{-5}, "-5"},
        NumberCase{"Int64Min", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        NumberCase{"Uint64Max", std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
        NumberCase{"Byte", uint8_t{255}, "255"}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys sort by their raw bytes, so "WW" comes before "Web" because 'W' is below 'e'. The "<" key
// is escaped only in the output, after sorting.
TEST(JsonWriter, SortsKeysInByteOrderWithNoBlanks) {
  JsonMap ext{{"WW", 1}, {"Email", 1}, {"LimitNumber", 0}, {"Web", 0}};
  EXPECT_EQ(ext.JsonEncode().Json, R"({"Email":1,"LimitNumber":0,"WW":1,"Web":0})");

  JsonMap tpl{{"GoodsTpl", "g"}, {"CardTpl", "卡号：{数据1}"}};
  EXPECT_EQ(tpl.JsonEncode().Json, R"({"CardTpl":"卡号：{数据1}","GoodsTpl":"g"})");

  JsonMap bytes{{"\xE4\xB8\xAD", 1}, {"z", 2}, {"<", 3}};  // 0xE4 sorts after ASCII
  EXPECT_EQ(bytes.JsonEncode().Json, "{\"\\u003c\":3,\"z\":2,\"\xE4\xB8\xAD\":1}");
}

TEST(JsonWriter, WritesEveryKindCompactlyAndNests) {
  EXPECT_EQ(JsonMap().JsonEncode().Json, "{}");
  EXPECT_EQ(JsonArray().JsonEncode().Json, "[]");
  // Both nullptr and a default-constructed JsonValue encode as null.
  JsonMap inner{{"b", false}, {"a", nullptr}};
  JsonArray list{1, "x", true, JsonValue(), JsonArray{}, JsonMap{}, inner};
  auto [json, error] = JsonMap{{"list", list}, {"map", inner}}.JsonEncode();
  EXPECT_EQ(error, "");
  EXPECT_EQ(json,
            R"({"list":[1,"x",true,null,[],{},{"a":null,"b":false}],"map":{"a":null,"b":false}})");
}

// A non-finite float anywhere, even nested inside a list within a map within a list, makes the
// whole encoding fail with empty Json rather than partial text.
TEST(JsonWriter, RefusesFloatsThatAreNotFinite) {
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    auto [json, error] = JsonMap{{"ok", 1}, {"v", bad}}.JsonEncode();
    EXPECT_EQ(json, "");
    EXPECT_NE(error, "");
    auto nested = JsonArray{JsonMap{{"v", JsonArray{1, bad}}}}.JsonEncode();
    EXPECT_EQ(nested.Json, "");
    EXPECT_NE(nested.Error, "");
  }
}

TEST(JsonWriter, EncodesATextAsOneStringValue) {
  // JsonString::JsonEncode gives the quoted text directly, not a Json and Error pair, so it has no
  // way to report a failure.
  EXPECT_EQ(JsonString("a\"b<\n").JsonEncode(), R"("a\"b\u003c\n")");
  EXPECT_EQ(JsonString().JsonEncode(), R"("")");
}

TEST(JsonWriter, ListHelpersAppendAndConvert) {
  JsonArray list;
  list.Append(1);
  list.Append("two");
  EXPECT_EQ(list.JsonEncode().Json, R"([1,"two"])");
  // Integer element types encode as integers, and doubles follow the same number format as single
  // values.
  EXPECT_EQ(ToJsonArray(std::vector<int16_t>{-1, 2}).JsonEncode().Json, "[-1,2]");
  EXPECT_EQ(ToJsonArray(std::vector<uint64_t>{7}).JsonEncode().Json, "[7]");
  EXPECT_EQ(ToJsonArray(std::vector<double>{0.5, 1e6}).JsonEncode().Json, "[0.5,1e+06]");
  EXPECT_EQ(ToJsonArray(std::vector<String>{"a", "<"}).JsonEncode().Json, R"(["a","\u003c"])");
  // ToJsonArray of a JsonValue gives the list it holds, or an empty list when it holds any other
  // kind.
  EXPECT_EQ(ToJsonArray(JsonValue(list)), list);
  EXPECT_EQ(ToJsonArray(JsonValue("not a list")), JsonArray());
}
}  // namespace
