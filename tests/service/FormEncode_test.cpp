// The form encoder's exact bytes and the two form data kinds.
#include "service/FormEncode.h"

#include <gtest/gtest.h>

namespace {
// One table row: the form values given to EncodeForm and the exact text it must return for them.
struct EncodeCase {
  FormValues values;
  const char* encoded;
};

class EncodeFormTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeFormTest, GivesTheExactBytes) {
  EXPECT_EQ(EncodeForm(GetParam().values), GetParam().encoded);
}

// Fields come out in byte order, so upper case and '_' precede lower case; a field's several
// values each give a pair, in their order; only letters, digits and -_.~ pass unchanged, a blank
// becomes '+', and every other byte, raw UTF-8, GBK, control and NUL alike, becomes %XX in
// upper-case hex.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeFormTest,
    ::testing::Values(
        EncodeCase{{}, ""},
        EncodeCase{{{"b", {"2"}}, {"a", {"1"}}}, "a=1&b=2"},  // fields in byte order
        EncodeCase{{{"B", {"x"}}, {"a", {"y"}}, {"_", {"z"}}}, "B=x&_=z&a=y"},
        EncodeCase{{{"m", {"x y", "1&2=3"}}}, "m=x+y&m=1%262%3D3"},  // values in their order
        EncodeCase{{{"empty", {}}, {"k", {""}}}, "k="},              // no value: no pair
        EncodeCase{{{"safe", {"AZaz09-_.~"}}}, "safe=AZaz09-_.~"},
        EncodeCase{{{"all", {"!*'();:@$,/?#[]+%\"<>\\^`{|}"}}},
                   "all=%21%2A%27%28%29%3B%3A%40%24%2C%2F%3F%23%5B%5D%2B%25%22%3C%3E%5C%5E%60%7B%"
                   "7C%7D"},
        EncodeCase{{{"\xe5\x8f\x91 \xe8\xb4\xa7", {"\xb7\xa2\r\n\t"}}},  // UTF-8 name, GBK value
                   "%E5%8F%91+%E8%B4%A7=%B7%A2%0D%0A%09"},
        EncodeCase{{{std::string("n\0ul", 4), {std::string("\0", 1)}}}, "n%00ul=%00"}));

TEST(PostDataTest, MapGivesOneValuePerField) {
  PostDataMap map{{"a", "1"}, {"b", ""}};
  EXPECT_EQ(map.Get(), (FormValues{{"a", {"1"}}, {"b", {""}}}));
  EXPECT_EQ(static_cast<FormValues>(map.ToPostDataMutilMap()), map.Get());
}

// Converting a multi-value map back keeps each field's first value, and a field with none becomes
// an empty text.
TEST(PostDataTest, MultiMapGivesItselfAndItsFirstValues) {
  PostDataMutilMap multi;
  multi["a"] = {"1", "2"};
  multi["empty"] = {};
  EXPECT_EQ(multi.Get(), (FormValues{{"a", {"1", "2"}}, {"empty", {}}}));
  PostDataMap first = multi.ToPostDataMap();
  EXPECT_EQ(first, (std::map<std::string, std::string>{{"a", "1"}, {"empty", ""}}));
}
}  // namespace
