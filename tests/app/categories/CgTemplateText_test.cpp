// Template line breaks between the store ("\r\n", as the delivery texts) and the edit ("\n").
#include "app/categories/CgTemplateText.h"

#include <gtest/gtest.h>

namespace {

struct ForEditCase {
  const char* stored;
  const char* shown;
};

class TemplateShown : public testing::TestWithParam<ForEditCase> {};

TEST_P(TemplateShown, LineBreaksBecomeTheEditsOwn) {
  EXPECT_EQ(TemplateForEdit(GetParam().stored), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, TemplateShown,
                         testing::Values(ForEditCase{"", ""}, ForEditCase{"a", "a"},
                                         ForEditCase{"a\r\nb", "a\nb"},
                                         ForEditCase{"a\nb", "a\nb"},
                                         ForEditCase{"a\rb", "a\nb"},
                                         ForEditCase{"\r\n\r\n", "\n\n"},
                                         ForEditCase{"\r\r\n", "\n\n"},
                                         ForEditCase{"末尾\r", "末尾\n"}));

struct FromEditCase {
  const char* edited;
  const char* stored;
  const char* kept;
};

class TemplateKept : public testing::TestWithParam<FromEditCase> {};

TEST_P(TemplateKept, UnchangedStaysAsStoredChangedGetsCrLf) {
  EXPECT_EQ(TemplateFromEdit(GetParam().edited, GetParam().stored), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TemplateKept,
    testing::Values(
        // Shown and given back untouched: the stored text stays byte for byte.
        FromEditCase{"\n{卡密内容}", "\r\n{卡密内容}", "\r\n{卡密内容}"},
        FromEditCase{"a\nb", "a\nb", "a\nb"}, FromEditCase{"a\nb", "a\rb", "a\rb"},
        FromEditCase{"", "", ""},
        // Typed by the seller: every line break as the delivery writes it.
        FromEditCase{"a\nb\nc", "a\r\nb", "a\r\nb\r\nc"},
        FromEditCase{"a\nb{卡密内容}", "a\nb", "a\r\nb{卡密内容}"},
        FromEditCase{"new", "", "new"}, FromEditCase{"", "old\r\n", ""},
        FromEditCase{"\n\n", "x", "\r\n\r\n"}, FromEditCase{"a\r\nb", "", "a\r\nb"}));

}  // namespace
