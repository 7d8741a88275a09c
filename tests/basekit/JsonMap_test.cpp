/*
 * Pins down how JsonMap's getters read each stored kind. GetValInt64 takes signed integers and
 * floats, parses strict decimal text clamped to the int32 range, and gives 0 for everything else.
 * GetValString renders each kind as text, and GetValArray gives the list or an empty one. Copying,
 * moving and equality of JsonValue are checked too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "basekit/Json.h"

namespace {
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// One GetValInt64 case: name labels the instance, stored is the value put under "k", and expected
// is what reading it must give.
struct Int64Case {
  const char* name;
  JsonValue stored;
  int64_t expected;
};

class GetValInt64 : public testing::TestWithParam<Int64Case> {};

TEST_P(GetValInt64, ReadsTheStoredValueByItsKind) {
  JsonMap map{{"k", GetParam().stored}};
  EXPECT_EQ(map.GetValInt64("k"), GetParam().expected);
}

// Traced cases: the uint64 maximum reads by its bits as -1, and 1<<63 as the int64 minimum, while
// uint8 and uint32 give 0. Floats truncate toward zero (2.9 to 2, -2.9 to -2). 2^63, ±1e19,
// infinity and NaN all give the int64 minimum, but 2^63−1024 converts exactly to the maximum minus
// 1023. Text "2147483648" clamps to 2147483647. The lambda names each instance after its case, so
// the names must stay unique identifiers, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GetValInt64,
    testing::Values(Int64Case{"Int16", int16_t{-7}, -7}, Int64Case{"Int32", int32_t{1}, 1},
                    Int64Case{"Int64Max", kInt64Max, kInt64Max},
                    Int64Case{"Uint64AsSigned", std::numeric_limits<uint64_t>::max(), -1},
                    Int64Case{"Uint64HighBit", uint64_t{1} << 63, kInt64Min},
                    Int64Case{"Byte", uint8_t{5}, 0}, Int64Case{"Uint32", uint32_t{5}, 0},
                    Int64Case{"FloatOne", 1.0, 1}, Int64Case{"FloatTruncated", 2.9, 2},
                    Int64Case{"NegativeFloatTruncated", -2.9, -2}, Int64Case{"SmallFloat", 0.9, 0},
                    Int64Case{"Float32", 3.75f, 3}, Int64Case{"LowestInRange", -0x1p63, kInt64Min},
                    Int64Case{"HighestBelowRange", 0x1p63 - 1024, kInt64Max - 1023},
                    Int64Case{"TwoToThe63", 0x1p63, kInt64Min}, Int64Case{"Huge", 1e19, kInt64Min},
                    Int64Case{"NegativeHuge", -1e19, kInt64Min},
                    Int64Case{"Infinity", INFINITY, kInt64Min},
                    Int64Case{"NaN", std::nan(""), kInt64Min}, Int64Case{"TextOne", "1", 1},
                    Int64Case{"TextPlus", "+7", 7}, Int64Case{"TextNegative", "-42", -42},
                    Int64Case{"TextLeadingZeros", "007", 7},
                    Int64Case{"TextInt32Min", "-2147483648", -2147483648},
                    Int64Case{"TextJustAboveInt32", "2147483648", 2147483647},
                    Int64Case{"TextFarAboveInt32", "99999999999", 2147483647},
                    Int64Case{"TextFarBelowInt32", "-99999999999", -2147483648},
                    Int64Case{"TextManyDigits", "99999999999999999999999999999", 2147483647},
                    Int64Case{"TextEmpty", "", 0}, Int64Case{"TextSignOnly", "-", 0},
                    Int64Case{"TextBlank", " 1", 0}, Int64Case{"TextTrailing", "12a", 0},
                    Int64Case{"TextExponent", "1e3", 0}, Int64Case{"TextHex", "0x10", 0},
                    Int64Case{"TextFraction", "2.5", 0}, Int64Case{"True", true, 0},
                    Int64Case{"Null", nullptr, 0}, Int64Case{"List", JsonArray{1}, 0},
                    Int64Case{"Map", JsonMap{{"k", 1}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing key is not an error: each getter gives its zero value.
TEST(JsonMapFields, MissingKeysReadAsZeroOrEmpty) {
  JsonMap map{{"other", 1}};
  EXPECT_EQ(map.GetValInt64("SUCCESS"), 0);
  EXPECT_EQ(map.GetValString("SUCCESS"), "");
  EXPECT_EQ(map.GetValArray("SUCCESS"), JsonArray());
}

// Decoded replies follow the same rules: true reads as 0, fractions truncate, and numeric text
// clamps to the int32 maximum.
TEST(JsonMapFields, ReadsTheWebServiceReply) {
  struct Case {
    const char* reply;
    int64_t success;
  };
  for (const Case& c :
       {Case{R"({"SUCCESS":1})", 1}, Case{R"({"SUCCESS":"1"})", 1}, Case{R"({"SUCCESS":true})", 0},
        Case{R"({"SUCCESS":2.9})", 2}, Case{R"({"SUCCESS":-2.9})", -2}, Case{R"({"MSG":"x"})", 0},
        Case{R"({"SUCCESS":"99999999999"})", 2147483647}}) {
    JsonMap map;
    ASSERT_EQ(JsonString(c.reply).JsonDecode(map), "");
    EXPECT_EQ(map.GetValInt64("SUCCESS"), c.success) << c.reply;
  }
}

// Floats print with six decimals, null prints as empty, and map keys come out sorted, so
// {"b":1,"a":2} prints as {"a":2,"b":1}. The uint64 maximum prints unsigned here, even though
// GetValInt64 reads it as -1.
TEST(JsonMapFields, GetValStringGivesEachKindInItsTextForm) {
  JsonMap map{{"int", int64_t{-12}},
              {"uint", std::numeric_limits<uint64_t>::max()},
              {"byte", uint8_t{200}},
              {"float", 2.5},
              {"text", "原样"},
              {"null", nullptr},
              {"bool", true},
              {"list", JsonArray{1, "a"}},
              {"map", JsonMap{{"b", 1}, {"a", 2}}}};
  EXPECT_EQ(map.GetValString("int"), "-12");
  EXPECT_EQ(map.GetValString("uint"), "18446744073709551615");
  EXPECT_EQ(map.GetValString("byte"), "200");
  EXPECT_EQ(map.GetValString("float"), "2.500000");
  EXPECT_EQ(map.GetValString("text"), "原样");
  EXPECT_EQ(map.GetValString("null"), "");
  EXPECT_EQ(map.GetValString("bool"), "true");
  EXPECT_EQ(map.GetValString("list"), R"([1,"a"])");
  EXPECT_EQ(map.GetValString("map"), R"({"a":2,"b":1})");
}

TEST(JsonMapFields, GetValArrayGivesAListOrAnEmptyOne) {
  JsonMap map{{"list", JsonArray{1, "a"}}, {"text", "a"}};
  EXPECT_EQ(map.GetValArray("list"), (JsonArray{1, "a"}));
  EXPECT_EQ(map.GetValArray("text"), JsonArray());
}

// Replacing the original leaves the copy's nested list intact. The moved-from value is Null, and
// copying it gives Null again.
TEST(JsonValueSemantics, CopiesAreDeepAndMovesLeaveNull) {
  JsonValue original(JsonMap{{"list", JsonArray{1, 2}}});
  JsonValue copy = original;
  original = JsonValue("replaced");
  ASSERT_NE(copy.Map(), nullptr);
  EXPECT_EQ(copy.Map()->at("list"), (JsonArray{1, 2}));

  JsonValue moved = std::move(copy);
  EXPECT_EQ(copy.GetKind(), JsonValue::Kind::Null);  // NOLINT: the moved-from state is defined
  EXPECT_EQ(moved.Map()->size(), 1u);
  JsonValue again = copy;  // copying a moved-from value is safe
  EXPECT_EQ(again, JsonValue());
}

// Kind matters: 1 and int64_t 1 are equal, but 1 and 1.0, or "1" and 1, are not.
TEST(JsonValueSemantics, EqualityComparesKindAndContent) {
  EXPECT_EQ(JsonValue(1), JsonValue(int64_t{1}));
  EXPECT_NE(JsonValue(1), JsonValue(1.0));
  EXPECT_NE(JsonValue("1"), JsonValue(1));
  EXPECT_EQ(JsonValue(JsonArray{1, "a"}), JsonValue(JsonArray{1, "a"}));
  EXPECT_NE(JsonValue(JsonArray{1}), JsonValue(JsonMap{}));
  EXPECT_NE(JsonValue(JsonMap{{"a", 1}}), JsonValue(JsonMap{{"a", 2}}));
}
}  // namespace
