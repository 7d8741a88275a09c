// The buyer blacklist: line breaks, trimming and case in the look-up, and the write-back that
// happens only after the list was changed.
#include "store/BlackList.h"

#include <gtest/gtest.h>

#include "store/SystemConfig.h"
#include "tests/fakes/StoreFixture.h"

namespace {

class BlackListTest : public StoreFixture {
 protected:
  static void SetList(const String& text) { GetSystemConfigInstance()->Set("black_list", text); }
  static String List() { return GetSystemConfigInstance()->Get("black_list"); }
};

TEST_F(BlackListTest, LooksNamesUpByTrimmedEntryExactlyAndCaseSensitively) {
  struct Case {
    const char* setting;
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"a\r\n\r\nb", "a", true}, {"a\r\n\r\nb", "b", true},
      {"a\r\n\r\nb", "", false},                     // the empty line between is folded away
      {"a\rb", "b", true},       {"a\n", "", true},  // a trailing line break makes an empty entry
      {"\r\na", "", true},       {"", "", true},     // so does an empty setting
      {"", "a", false},          {" a ", "a", true},
      {" a ", " a", false},  // the name itself is not trimmed
      {"\ta\u3000", "a", true},  {"Abc", "abc", false},
      {"Abc", "Abc", true},      {"ab", "a", false},
  };
  for (const Case& c : cases) {
    SetList(c.setting);
    EXPECT_EQ(CreateBlackListInstance().IsInList(c.name), c.found)
        << "'" << c.setting << "' / '" << c.name << "'";
  }
}

TEST_F(BlackListTest, CloseWithoutAChangeWritesNothing) {
  SetList("a\r\n\r\nb");
  BlackList list = CreateBlackListInstance();
  list.IsInList("a");
  list.DelFromList("not there");
  list.AddToList(" a ");  // a trimmed entry equals it already
  list.AddToList("  ");
  list.Close();
  EXPECT_EQ(List(), "a\r\n\r\nb");
}

TEST_F(BlackListTest, CloseNeverOverwritesAListSavedSinceItWasLoaded) {
  SetList("a");
  BlackList list = CreateBlackListInstance();
  SetList("a\nseller-added");  // the settings dialog saves meanwhile
  list.Close();
  EXPECT_EQ(List(), "a\nseller-added");
}

TEST_F(BlackListTest, ChangedListIsWrittenBackFolded) {
  SetList("a\r\n\r\nb");
  BlackList list = CreateBlackListInstance();
  list.AddToList(" c ");
  EXPECT_TRUE(list.IsInList("c"));
  list.Close();
  EXPECT_EQ(List(), "a\nb\nc");
  GetSystemConfigInstance()->Flush();
  EXPECT_EQ(Rows(R"(SELECT "value" FROM "sys_config" WHERE "key" = 'black_list')"),
            (std::vector<std::vector<SqlValue>>{{SqlValue(std::string("a\nb\nc"))}}));
}

TEST_F(BlackListTest, DelFromListRemovesTheFirstExactlyEqualEntry) {
  SetList(" a \na\na");
  BlackList list = CreateBlackListInstance();
  list.DelFromList("a");
  list.Close();
  EXPECT_EQ(List(), " a \na");
}

}  // namespace
