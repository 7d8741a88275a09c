// The settings dialog's value rules as tables: the control texts, the change test and the
// check of the service interval.
#include "app/settings/SettingValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the exact text "1" checks the box: "true", "01" and " 1" leave it unchecked, and the box
// writes back only "1" or "0".
TEST(SettingValues, CheckBoxIsOnOnlyForOne) {
  struct Case {
    const char* stored;
    bool checked;
  } cases[] = {{"1", true}, {"0", false}, {"", false}, {"true", false}, {" 1", false},
               {"01", false}};
  for (const Case& c : cases) EXPECT_EQ(CheckBoxShows(c.stored), c.checked) << c.stored;
  EXPECT_EQ(CheckBoxValue(true), "1");
  EXPECT_EQ(CheckBoxValue(false), "0");
}

// Empty or non-numeric text gives 0, but negative or out-of-range numbers such as 7 and -1 pass
// through, and the index is written back as decimal text.
TEST(SettingValues, DropDownIndexIsTheNumberOrZero) {
  struct Case {
    const char* stored;
    int32_t index;
  } cases[] = {{"0", 0}, {"1", 1}, {"", 0}, {"abc", 0}, {"7", 7}, {"-1", -1}};
  for (const Case& c : cases) EXPECT_EQ(DropDownIndexFor(c.stored), c.index) << c.stored;
  EXPECT_EQ(DropDownValue(1), "1");
  EXPECT_EQ(DropDownValue(-1), "-1");
}

// A key missing from stored compares as "", so "c" shown empty is no change but "c" shown "0" is;
// stored keys that are not shown, like "other", are ignored, and values compare byte for byte.
TEST(SettingValues, ChangeIsAnyDifferenceAbsentCountingAsEmpty) {
  const SettingMap stored = {{"a", "1"}, {"b", ""}, {"other", "x"}};
  struct Case {
    const char* name;
    SettingMap shown;
    bool changed;
  } cases[] = {
      {"same", {{"a", "1"}, {"b", ""}}, false},
      {"nothing shown", {}, false},
      {"edited", {{"a", "2"}, {"b", ""}}, true},
      {"absent key shown empty", {{"a", "1"}, {"c", ""}}, false},
      {"absent check box shows 0", {{"a", "1"}, {"c", "0"}}, true},
      {"byte for byte", {{"a", "1 "}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasSettingChange(c.shown, stored), c.changed) << c.name;
}

// Accepted: 1 up to 2147483647, with an optional '+'; spaces, suffixes, zero, negatives, empty
// text and 2147483648 (one past the int32 range) all get the same refusal text.
TEST(SettingValues, ServiceIntervalMustBeAWholeNumberOfAtLeastOne) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {{"abc", false}, {"0", false},         {"-1", false},         {"5", true},
               {"1", true},    {"", false},          {"10", true},          {"5s", false},
               {" 5", false},  {"2147483647", true}, {"2147483648", false}, {"+5", true}};
  for (const Case& c : cases) {
    const String refusal = CheckOrderTimeoutRefusal(c.text);
    EXPECT_EQ(refusal.empty(), c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(refusal, "处理间隔必须是不小于1的整数（秒）！");
    }
  }
}

}  // namespace
