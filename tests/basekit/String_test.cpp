// The text helpers: matching, replacing with the "$" expander, splitting, trimming, numbers,
// joining, removing, and the GBK conversions of whole texts.
#include "basekit/String.h"

#include <gtest/gtest.h>

namespace {
using Groups = std::vector<std::string>;

Groups plain(const StringArray& a) { return Groups(a.begin(), a.end()); }

std::vector<Groups> plain(const std::vector<StringArray>& all) {
  std::vector<Groups> out;
  for (const StringArray& a : all) out.push_back(plain(a));
  return out;
}

TEST(Match, ReportsWhetherThePatternMatchesAnywhere) {
  struct Case {
    std::string text, pattern;
    bool matches;
  };
  const Case cases[] = {
      {"a<b>c", "<[^>]+>", true},
      {"abc", "^b", false},  // ^ only at the start of the text
      {"a\nb", "^b", false},
      {"a\nb", "a$", false},   // $ only at the end of the text
      {"a\nb", "a.b", false},  // . does not match a line feed
      {"a\nb", "a[\\s\\S]b", true},
      {"Hello", "hello", false},  // case-sensitive
      {"价格：12元", "价格：[0-9]+元", true},
      {"[{数据1}]", "{数据1}", true},  // a { that begins no count is a character
      {"aaa", "a{2}", true},
      {"", "", true},
      {"x", "买家已付款", false},
  };
  for (const Case& c : cases) EXPECT_EQ(String(c.text).Match(c.pattern), c.matches) << c.pattern;
}

TEST(MatchFind, GivesTheLeftmostFirstMatchWithItsGroups) {
  struct Case {
    std::string text, pattern;
    Groups groups;
  };
  const Case cases[] = {
      {"a<b>c", "<([^>]+)>", {"<b>", "b"}},
      {"a<b>c", "<(x+)>", {}},
      {"y", "(x)?y", {"y", ""}},
      {"abab", "(a|ab)(b?)", {"ab", "a", "b"}},  // preferred alternative, not the longest
      {"href=\"1\" href=\"2\"", "href=\"([^\"]+?)\"", {"href=\"1\"", "1"}},
      {"<b>宝贝</b>", "<b>([^<]+)</b>", {"<b>宝贝</b>", "宝贝"}},  // classes take characters
      {"x", "", {""}},
      {"订单号：123456", "订单号：(\\d+)", {"订单号：123456", "123456"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain(String(c.text).MatchFind(c.pattern)), c.groups) << c.pattern;
  }
}

TEST(MatchAllFind, GivesSuccessiveMatchesAndSkipsAnEmptyMatchRightAfterAMatch) {
  struct Case {
    std::string text, pattern;
    std::vector<Groups> matches;
  };
  const Case cases[] = {
      {"a1b22c", "[0-9]+", {{"1"}, {"22"}}},
      {"abc", "[0-9]+", {}},
      {"k=1;j=2", "(\\w)=(\\d)", {{"k=1", "k", "1"}, {"j=2", "j", "2"}}},
      {"baaac", "a*", {{""}, {"aaa"}, {""}}},
      {"你a", "", {{""}, {""}, {""}}},       // empty matches step over whole characters
      {"\xFF\xFE", "", {{""}, {""}, {""}}},  // and over invalid bytes one at a time
      {"aaa", "a", {{"a"}, {"a"}, {"a"}}},
      {"ab", "(x)?b", {{"b", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain(String(c.text).MatchAllFind(c.pattern)), c.matches) << c.pattern;
  }
}

TEST(MatchReplace, ExpandsTheReplacementForEveryMatch) {
  struct Case {
    std::string text, pattern, replacement, result;
  };
  const Case cases[] = {
      {"a\r\n\r\nb\rc", "[\r\n]+", "\n", "a\nb\nc"},
      {"[{数据1}]", "{数据1}", "x$1y", "[x]"},  // the name is "1y": no such group
      {"[{数据1}]", "{数据1}", "5$$", "[5$]"},
      {"[{数据1}]", "{数据1}", "${1}x", "[x]"},
      {"[{数据1}]", "{数据1}", "$", "[$]"},
      {"ab", "(a)(b)", "$2$1", "ba"},
      {"ab", "(a)(b)", "${2}-${1}", "b-a"},
      {"ab", "(a)(b)", "<$0>", "<ab>"},
      {"ab", "(a)(b)", "$01", ""},      // a leading zero names no group
      {"ab", "(a)(b)", "$3|$10", "|"},  // groups that do not exist
      {"ab", "(a)(b)", "$数据", ""},    // Chinese characters belong to a name
      {"ab", "(a)(b)", "$_", ""},
      {"ab", "(a)(b)", "$-$", "$-$"},  // "$" before a non-name character
      {"ab", "(a)(b)", "${", "${"},
      {"ab", "(a)(b)", "${}", "${}"},
      {"ab", "(a)(b)", "${1", "${1"},
      {"ab", "(a)(b)", "${1x}", ""},  // named group "1x"
      {"ab", "(?P<first>a)(b)", "[$first|${first}]", "[a|a]"},
      {"ab", "(x)?(b)", "[$1]", "a[]"},  // a group that took no part
      {"ab", "b", "\\1\\n", "a\\1\\n"},  // a backslash is ordinary
      {"baaac", "a*", "-", "-b-c-"},
      {"abc", "", "-", "-a-b-c-"},
      {"\xFFx\xFE", "x", "y", "\xFFy\xFE"},  // invalid UTF-8 around a match is copied
      {"价格$", "价格", "$$", "$$"},
      {"no match", "z", "$1", "no match"},
      {"", "", "e", "e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.text).MatchReplace(c.pattern, c.replacement), c.result)
        << c.pattern << " -> " << c.replacement;
  }
}

TEST(Pattern, ThatDoesNotCompileEndsTheProcessWithOneLogLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(String("a").Match("(unclosed"), testing::ExitedWithCode(1), "unclosed");
  EXPECT_EXIT(String("a").MatchFind("a**"), testing::ExitedWithCode(1), "a\\*\\*");
  EXPECT_EXIT(String("a").MatchAllFind("(?<"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(String("a").MatchReplace("\\8", "x"), testing::ExitedWithCode(1), "");
}

TEST(Explode, CutsAtEverySeparator) {
  struct Case {
    std::string text, separator;
    Groups pieces;
  };
  const Case cases[] = {
      {"", "\n", {""}},
      {"a\n\nb\n", "\n", {"a", "", "b", ""}},
      {"\na", "\n", {"", "a"}},
      {"a", "\n", {"a"}},
      {"a--b----c", "--", {"a", "b", "", "c"}},
      {"aaa", "aa", {"", "a"}},  // occurrences do not overlap
      {"一，二，三", "，", {"一", "二", "三"}},
      {"a你\xFF", "", {"a", "你", "\xFF"}},  // no separator: single characters
      {"", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain(String(c.text).Explode(c.separator)), c.pieces) << c.text;
  }
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u3000ab\u3000", "ab"},
      {" \t\n\v\f\r x y \r\n", "x y"},
      {"", ""},
      {" \u3000 ", ""},
      {"\u0085\u00A0\u1680\u180E a \u2000\u2005\u200A\u2028\u2029\u202F\u205F", "a"},
      {"\u200Ba\u200B", "\u200Ba\u200B"},  // a zero-width space is no white space
      {"a\u3000b", "a\u3000b"},
      {"\xFF \xFE", "\xFF \xFE"},
      {"\xE3\x80 x", "\xE3\x80 x"},  // a cut-short ideographic space is no space
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(String(text).TrimSpace(), trimmed) << text;
}

// A card of these alone would look empty to the buyer: white space, control characters and
// the zero-width and other format characters count as blank.
TEST(HoldsVisibleChar, BlankAreWhiteSpaceControlAndFormatCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {" \t\r\n\u3000\u00A0", false},
      {"\u200B", false},
      {"\u200B\u200C\u200D\u2060\uFEFF", false},
      {"\u00AD\u061C\u180E\u200E\u202E\u2066", false},  // soft hyphen, direction marks
      {"\u3164\u034F\uFE0F", false},                   // Hangul filler, joiner, selector
      {"\x01\x7F", false},
      {"\u200Ba\u200B", true},
      {"|", true},
      {"卡", true},
      {"😀", true},
      {"\xFF", true},  // a byte that starts no character shows as U+FFFD
  };
  for (const auto& [text, visible] : cases) EXPECT_EQ(String(text).HoldsVisibleChar(), visible) << text;
}

TEST(ToInt, ParsesTheWholeTextAsASigned32BitDecimalOrGivesZero) {
  const std::pair<std::string, int32_t> cases[] = {
      {"42", 42},
      {"+7", 7},
      {"-0", 0},
      {"007", 7},
      {" 1", 0},
      {"1 ", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"1e3", 0},
      {"0x10", 0},
      {"12a", 0},
      {"+-1", 0},
      {"\xEF\xBC\x91", 0},  // a full-width digit
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(String(text).ToInt(), value) << text;
}

TEST(StringArray, ImplodeJoinsWithTheSeparatorBetween) {
  EXPECT_EQ(StringArray{}.Implode(","), "");
  EXPECT_EQ(StringArray{"a"}.Implode(","), "a");
  EXPECT_EQ((StringArray{"a", "", "b"}.Implode(", ")), "a, , b");
}

TEST(StringArray, EraseRemovesOneElementWhenTheIndexIsInRange) {
  const StringArray abc{"a", "b", "c"};
  EXPECT_EQ(plain(abc.Erase(1)), (Groups{"a", "c"}));
  EXPECT_EQ(plain(abc.Erase(0)), (Groups{"b", "c"}));
  EXPECT_EQ(plain(abc.Erase(2)), (Groups{"a", "b"}));
  EXPECT_EQ(plain(abc.Erase(3)), (Groups{"a", "b", "c"}));
  EXPECT_EQ(plain(abc.Erase(-1)), (Groups{"a", "b", "c"}));
  EXPECT_EQ(plain(abc.Erase(INT32_MIN)), (Groups{"a", "b", "c"}));
  EXPECT_TRUE(StringArray{"a"}.Erase(0).empty());
  EXPECT_TRUE(StringArray{}.Erase(0).empty());
}

TEST(Conversion, GBKAndUTF8BothWays) {
  EXPECT_EQ(String("\xC4\xE3").GBKToUTF8(), "你");
  EXPECT_EQ(String("你").UTF8ToGBK(), "\xC4\xE3");
  EXPECT_EQ(String("a\xE4\xBD").UTF8ToGBK(), "a");  // an incomplete end is lost
  EXPECT_EQ(String("").GBKToUTF8(), "");
  EXPECT_EQ(String("").UTF8ToGBK(), "");
  EXPECT_EQ(String("<html>&nbsp;</html>").GBKToUTF8(), "<html>&nbsp;</html>");
  EXPECT_EQ(String("\x80\xB0\xA1\xFF").GBKToUTF8(), "\xEF\xBF\xBD啊\xEF\xBF\xBD");
  EXPECT_EQ(String("ab\xB0").GBKToUTF8(), "ab\xEF\xBF\xBD");
  EXPECT_EQ(String("\x81"
                   "0\xFF"
                   "A\xFF\xB0\xA1")
                .GBKToUTF8(),
            "\xEF\xBF\xBD"
            "0\xEF\xBF\xBD"
            "A\xEF\xBF\xBD啊");
  EXPECT_EQ(String("a\xFF"
                   "b¥")
                .UTF8ToGBK(),
            "a\x1A"
            "b\x1A");
}

// Characters straddle the block boundaries of the copy and of the Reader's buffer.
TEST(Conversion, LongTextsCrossEveryBlockBoundary) {
  for (const std::string& prefix : {std::string(), std::string("a"), std::string("ab")}) {
    std::string utf8 = prefix, gbk = prefix;
    for (int i = 0; i < 40000; ++i) {
      utf8 += i % 7 ? "宝" : "x\xF0\xA0\x82\x87";
      gbk += i % 7 ? "\xB1\xA6" : "x\xFE\x51";
    }
    EXPECT_EQ(String(gbk).GBKToUTF8(), utf8);
    EXPECT_EQ(String(utf8).UTF8ToGBK(), gbk);
  }
}

TEST(Conversion, ByNameThroughTheRegistry) {
  EXPECT_EQ(doEncodingConvert(String("\xC4\xE3"), "GBK", "utf-8"), "你");
  EXPECT_EQ(doEncodingConvert(String("\xC4\xE3\xFF"), "gbk", "g-b-k"), "\xC4\xE3\x1A");
  EXPECT_EQ(doEncodingConvert(String("\xFF"), "utf-8", "utf-8"), "\xFF");  // unchecked
}

TEST(Conversion, UnknownCharsetNameEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(doEncodingConvert(String("x"), "latin-9", "utf-8"), testing::ExitedWithCode(1),
              "Could not create decoder for latin-9");
  EXPECT_EXIT(doEncodingConvert(String("x"), "utf-8", "ebcdic"), testing::ExitedWithCode(1),
              "Could not create encoder for ebcdic");
}

TEST(StringIo, WriterAppendsAndReaderHandsOutTheBytes) {
  String text("ab");
  StringWriter writer = text.NewWriter();
  const std::string more = "cd";
  IoResult w = writer.Write(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(more.data()), more.size()));
  EXPECT_EQ(w.count, 2u);
  EXPECT_FALSE(w.err);
  EXPECT_EQ(text, "abcd");
  StringReader reader = text.NewReader();
  uint8_t area[3];
  EXPECT_EQ(reader.Read(area).count, 3u);
  EXPECT_EQ(reader.Read(area).count, 1u);
  EXPECT_TRUE(reader.Read(area).err.IsEndOfInput());
}
}  // namespace
