/*
 * Tests decoding JSON text into a JsonMap through JsonString::JsonDecode, which returns an error
 * text that is empty on success. Decoded decodes into a fresh map and fails the test on any error.
 * The parameterised suite feeds texts that must be refused and checks that the destination keeps
 * its earlier content. The other tests cover number kinds, escapes, white space, repeated keys,
 * merging into a filled map and the canonical re-encoding.
 */
#include <gtest/gtest.h>

#include "basekit/Json.h"

namespace {
JsonMap Decoded(const std::string& text) {
  JsonMap map;
  String error = JsonString(text).JsonDecode(map);
  // After an error the map is still returned; the refusal suite shows that the destination then
  // keeps its earlier content, which here is empty.
  EXPECT_EQ(error, "") << text;
  return map;
}

TEST(JsonReader, ReadsEveryNumberAsA64BitFloat) {
  JsonMap map =
      Decoded(R"({"i":1,"n":-7,"f":2.5,"e":1e3,"big":9007199254740993,"u":18446744073709551615})");
  for (const char* key : {"i", "n", "f", "e", "big", "u"}) {
    EXPECT_EQ(map.at(key).GetKind(), JsonValue::Kind::Float) << key;
  }
  EXPECT_EQ(*map.at("i").Float(), 1.0);
  EXPECT_EQ(*map.at("n").Float(), -7.0);
  EXPECT_EQ(*map.at("e").Float(), 1000.0);
  // 2^53+1 lies halfway between the doubles 2^53 and 2^53+2, so it rounds to the even one, 2^53.
  EXPECT_EQ(*map.at("big").Float(), 9007199254740992.0);  // beyond 2^53 precision is lost
  // The value is 2^64−1, which needs 64 significant bits, so the nearest double is 2^64 itself.
  EXPECT_EQ(*map.at("u").Float(), 18446744073709551616.0);
}

TEST(JsonReader, ReadsTextsBooleansNullListsAndMaps) {
  JsonMap map =
      Decoded(R"({"s":"\u4e2d\n\"\\\/","t":true,"f":false,"z":null,"l":[1,"a",[]],"m":{"k":{}}})");
  EXPECT_EQ(*map.at("s").Text(), "中\n\"\\/");
  EXPECT_EQ(*map.at("t").Bool(), true);
  EXPECT_EQ(*map.at("f").Bool(), false);
  EXPECT_EQ(map.at("z").GetKind(), JsonValue::Kind::Null);
  EXPECT_EQ(*map.at("l").Array(), (JsonArray{1.0, "a", JsonArray{}}));
  EXPECT_EQ(*map.at("m").Map(), (JsonMap{{"k", JsonMap{}}}));
}

TEST(JsonReader, AllowsWhiteSpaceAroundTheObject) {
  EXPECT_EQ(Decoded(" \t\r\n{ \"a\" : 1 }\n "), (JsonMap{{"a", 1.0}}));
}

TEST(JsonReader, KeepsTheLastValueOfARepeatedKey) {
  // The same rule holds inside nested maps, so the inner "c" ends as "x" and not 1.
  EXPECT_EQ(Decoded(R"({"a":1,"b":{"c":1,"c":"x"},"a":2})"),
            (JsonMap{{"a", 2.0}, {"b", JsonMap{{"c", "x"}}}}));
}

TEST(JsonReader, AddsMembersToWhatTheDestinationHolds) {
  JsonMap map{{"keep", "x"}, {"a", "old"}};
  // Decoding merges into the destination: keys absent from the text keep their values, and keys
  // present in it are overwritten.
  EXPECT_EQ(JsonString(R"({"a":"new","b":1})").JsonDecode(map), "");
  EXPECT_EQ(map, (JsonMap{{"keep", "x"}, {"a", "new"}, {"b", 1.0}}));
}

TEST(JsonReader, WritesBackWhatItReadInCanonicalForm) {
  JsonMap map = Decoded(R"({"b":[1,2.5,"x<"],"a":{"z":null,"y":true},"c":1000000,"d":-0.0})");
  EXPECT_EQ(map.JsonEncode().Json,
            R"({"a":{"y":true,"z":null},"b":[1,2.5,"x\u003c"],"c":1e+06,"d":-0})");
}

struct BadText {
  const char* name;
  std::string text;
};

class JsonReaderRefuses : public testing::TestWithParam<BadText> {};

TEST_P(JsonReaderRefuses, GivesAnErrorAndLeavesTheDestinationUnchanged) {
  // The destination starts non-empty, so any member written before the error was found would show
  // in the comparison.
  JsonMap map{{"keep", "x"}};
  EXPECT_NE(JsonString(GetParam().text).JsonDecode(map), "");
  EXPECT_EQ(map, (JsonMap{{"keep", "x"}}));
}

// Nested(2) gives {"a":{"a":1}}: depth opening prefixes, the number, then depth closing braces.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  text.append(depth, '}');
  return text;
}

// Only a text that holds exactly one object, with optional white space around it, is accepted.
// Other top-level values, syntax that JSON forbids, numbers beyond double range, raw control
// characters, bad UTF-8, lone surrogate escapes and excessive depth are all refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonReaderRefuses,
    testing::Values(BadText{"Empty", ""}, BadText{"Blank", " \n"},
                    BadText{"TrailingCharacters", R"({"a":1}x)"},
                    BadText{"TwoObjects", R"({"a":1} {"b":2})"}, BadText{"List", "[1]"},
                    BadText{"Number", "1"}, BadText{"Text", R"("s")"}, BadText{"Null", "null"},
                    BadText{"Unclosed", R"({"a":1)"}, BadText{"MissingValue", R"({"a":})"},
                    BadText{"SingleQuotes", "{'a':1}"}, BadText{"TrailingComma", R"({"a":1,})"},
                    BadText{"Comment", "{} // x"}, BadText{"ByteOrderMark", "\xEF\xBB\xBF{}"},
                    BadText{"NumberOverflow", R"({"a":1e400})"},
                    BadText{"ControlCharacterInText", "{\"a\":\"x\ny\"}"},
                    BadText{"InvalidUtf8InText", "{\"a\":\"\xFF\"}"},
                    BadText{"LoneSurrogateEscape", R"({"a":"\ud800"})"},
                    BadText{"NestedTooDeeply", Nested(10000)}),
    [](const auto& info) { return std::string(info.param.name); });

// Here 100 levels decode, while the refusal suite rejects 10000, so the depth limit lies between
// these two.
TEST(JsonReader, ReadsNestingAsDeepAsAnyTextOfTheSystem) {
  JsonMap map = Decoded(Nested(100));
  EXPECT_NE(map.at("a").Map(), nullptr);
}
}  // namespace
