// The category editor's values: the exact record a new category saves, the limit field, the
// switches and templates read back from a stored record, and the save keeping stock counts.
#include "app/categories/CgForm.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/StoreFixture.h"

namespace {

// Id 0 marks a new record; a form with only TypeIndex set must give fully defaulted JSON text.
TEST(CgInfoFromForm, NewCategoryWithOnlyTheKindChosen) {
  CgForm form;
  form.TypeIndex = 0;

  const CgInfo info = CgInfoFromForm(form, 0);

  EXPECT_EQ(info.Id, 0);
  EXPECT_EQ(info.Name, "");
  // Type is TypeIndex plus one, so the first list entry is kind 1.
  EXPECT_EQ(info.Type, 1);
  EXPECT_EQ(info.Flg, 1);
  EXPECT_EQ(info.Tpl, R"({"CardTpl":"卡：{数据1} 密：{数据2}","GoodsTpl":"\r\n{卡密内容}"})");
  // Ext always carries all four keys in sorted order, each written as a number, with WW 0 here
  // because the form left it unset.
  EXPECT_EQ(info.Ext, R"({"Email":0,"LimitNumber":0,"WW":0,"Web":0})");
  EXPECT_EQ(info.StoreNum, 0);
  EXPECT_EQ(info.StoreTotalNum, 0);
}

TEST(CgInfoFromForm, EveryControlReachesItsField) {
  CgForm form;
  // The name is stored verbatim: markup and traditional characters pass through without escaping.
  form.Name = "點卡 <b>A</b>";
  form.Enabled = false;
  form.TypeIndex = 1;
  form.Web = true;
  form.Email = true;
  form.LimitNumber = "-3";
  // The CR LF and the quotes must come out JSON-escaped inside GoodsTpl. An empty CardTpl is kept
  // as "" rather than replaced by the default.
  form.HeaderTpl = "发货\r\n\"引号\"";
  form.CardTpl = "";

  const CgInfo info = CgInfoFromForm(form, 12);

  EXPECT_EQ(info.Id, 12);
  EXPECT_EQ(info.Name, "點卡 <b>A</b>");
  EXPECT_EQ(info.Type, 2);
  // Enabled false maps to Flg 0, and the checked switches become 1 in Ext.
  EXPECT_EQ(info.Flg, 0);
  EXPECT_EQ(info.Tpl, R"({"CardTpl":"","GoodsTpl":"发货\r\n\"引号\""})");
  EXPECT_EQ(info.Ext, R"({"Email":1,"LimitNumber":-3,"WW":0,"Web":1})");
}

// A default form chooses no kind, and that must give Type 0, not 1.
TEST(CgInfoFromForm, NoKindChosenGivesTypeZero) {
  CgForm form;
  EXPECT_EQ(CgInfoFromForm(form, 0).Type, 0);
}

struct LimitCase {
  const char* text;
  int32_t expected;
};

class LimitNumberText : public testing::TestWithParam<LimitCase> {};

// LimitNumber accepts only a whole-string decimal that fits int32. Anything else gives 0, and Ext
// carries the same parsed value.
TEST_P(LimitNumberText, ReadsADecimalNumberOrZero) {
  EXPECT_EQ(LimitNumber(GetParam().text), GetParam().expected);
  CgForm form;
  form.TypeIndex = 0;
  form.LimitNumber = GetParam().text;
  EXPECT_EQ(CgInfoFromForm(form, 0).Ext,
            R"({"Email":0,"LimitNumber":)" + std::to_string(GetParam().expected) +
                R"(,"WW":0,"Web":0})");
}

// Spaces on either side, a fraction, a full-width digit and 2147483648 (one past INT32_MAX) all
// give 0. -2147483648 is accepted, written as -2147483647 - 1 because the literal 2147483648 is
// not an int.
INSTANTIATE_TEST_SUITE_P(Texts, LimitNumberText,
                         testing::Values(LimitCase{"", 0}, LimitCase{"abc", 0},
                                         LimitCase{" 5", 0}, LimitCase{"5 ", 0},
                                         LimitCase{"-3", -3}, LimitCase{"5", 5},
                                         LimitCase{"2147483647", 2147483647},
                                         LimitCase{"2147483648", 0},
                                         LimitCase{"-2147483648", -2147483647 - 1},
                                         LimitCase{"1.5", 0}, LimitCase{"５", 0}));

struct SwitchCase {
  const char* ext;
  bool ww, web, email;
  const char* limit;
};

class SwitchesFromExt : public testing::TestWithParam<SwitchCase> {};

// Only the number 1 checks a switch, so 2 and -1 stay unchecked. LimitNumber comes back as text,
// "0" when absent. Empty, invalid or non-object JSON leaves every field at its default.
TEST_P(SwitchesFromExt, OnlyTheNumberOneChecks) {
  CgInfo info;
  info.Ext = GetParam().ext;
  const CgForm form = CgFormFromInfo(info);
  EXPECT_EQ(form.WW, GetParam().ww);
  EXPECT_EQ(form.Web, GetParam().web);
  EXPECT_EQ(form.Email, GetParam().email);
  EXPECT_EQ(form.LimitNumber, GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(
    Exts, SwitchesFromExt,
    testing::Values(SwitchCase{R"({"WW":1})", true, false, false, "0"},
                    SwitchCase{R"({"WW":0})", false, false, false, "0"},
                    SwitchCase{R"({"WW":2})", false, false, false, "0"},
                    SwitchCase{R"({"Web":1})", false, true, false, "0"},
                    SwitchCase{R"({"Email":1,"LimitNumber":7})", false, false, true, "7"},
                    SwitchCase{R"({"Email":0,"LimitNumber":2,"WW":1,"Web":0})", true, false,
                               false, "2"},
                    SwitchCase{R"({"WW":-1,"LimitNumber":-3})", false, false, false, "-3"},
                    SwitchCase{"{}", false, false, false, "0"},
                    SwitchCase{"", false, false, false, "0"},
                    SwitchCase{"not json", false, false, false, "0"},
                    SwitchCase{"[1,2]", false, false, false, "0"}));

struct TplCase {
  const char* tpl;
  const char* header;
  const char* card;
};

class TemplatesFromTpl : public testing::TestWithParam<TplCase> {};

// A template member replaces its default only when it is a string, even an empty one. A number,
// null, a missing key or unparsable Tpl keeps the default.
TEST_P(TemplatesFromTpl, TextMembersReplaceTheDefaults) {
  CgInfo info;
  info.Tpl = GetParam().tpl;
  const CgForm form = CgFormFromInfo(info);
  EXPECT_EQ(form.HeaderTpl, GetParam().header);
  EXPECT_EQ(form.CardTpl, GetParam().card);
}

INSTANTIATE_TEST_SUITE_P(
    Tpls, TemplatesFromTpl,
    testing::Values(TplCase{R"({"GoodsTpl":"头\r\n{卡密内容}","CardTpl":"{数据3}"})",
                            "头\r\n{卡密内容}", "{数据3}"},
                    TplCase{R"({"GoodsTpl":""})", "", "卡：{数据1} 密：{数据2}"},
                    TplCase{R"({"CardTpl":5,"GoodsTpl":null})", "\r\n{卡密内容}",
                            "卡：{数据1} 密：{数据2}"},
                    TplCase{"", "\r\n{卡密内容}", "卡：{数据1} 密：{数据2}"},
                    TplCase{"{broken", "\r\n{卡密内容}", "卡：{数据1} 密：{数据2}"}));

struct KindCase {
  int32_t type;
  int32_t index;
};

class KindOfRecord : public testing::TestWithParam<KindCase> {};

// Type 1 selects entry 0 and Type 2 entry 1; any other value, including 0 and negatives, selects
// nothing (-1).
TEST_P(KindOfRecord, SelectsTheListEntryOrNothing) {
  CgInfo info;
  info.Type = GetParam().type;
  EXPECT_EQ(CgFormFromInfo(info).TypeIndex, GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Types, KindOfRecord,
                         testing::Values(KindCase{1, 0}, KindCase{2, 1}, KindCase{0, -1},
                                         KindCase{3, -1}, KindCase{-1, -1}));

// Only Flg 1 reads as enabled; 0 and 2 both read as disabled.
TEST(CgFormFromInfo, NameAndStateFromTheRecord) {
  CgInfo info;
  info.Name = "月卡";
  for (auto [flg, enabled] : {std::pair{1, true}, {0, false}, {2, false}}) {
    info.Flg = flg;
    const CgForm form = CgFormFromInfo(info);
    EXPECT_EQ(form.Name, "月卡");
    EXPECT_EQ(form.Enabled, enabled) << flg;
  }
}

// Converting a form to a record and back must reproduce every field, which needs CgForm equality
// and every value to be encoded losslessly.
TEST(CgFormFromInfo, ASavedFormReadsBackTheSame) {
  CgForm form;
  form.Name = "季卡";
  form.Enabled = false;
  form.TypeIndex = 1;
  form.WW = true;
  form.LimitNumber = "4";
  form.HeaderTpl = "a\r\nb";
  form.CardTpl = "{数据1}";
  EXPECT_EQ(CgFormFromInfo(CgInfoFromForm(form, 3)), form);
}

// Runs against the fixture's real category table.
class SaveCategoryTest : public StoreFixture {};

// SaveCategory returns a false value on success. It writes the new id back into the record and
// caches the record under that id, and a second identical add still gets a different id.
TEST_F(SaveCategoryTest, AddingStoresANewRowAndSetsTheId) {
  CgForm form;
  form.TypeIndex = 0;
  CgInfo info = CgInfoFromForm(form, 0);
  ASSERT_FALSE(SaveCategory(info));
  ASSERT_GT(info.Id, 0);
  EXPECT_EQ(GetCategoryInstance()->GetById(info.Id), info);
  CgInfo again = CgInfoFromForm(form, 0);
  ASSERT_FALSE(SaveCategory(again));
  EXPECT_NE(again.Id, info.Id);
}

// Rows written with Exec reach the category instance only after Init. The form carries no stock
// counts (CgInfoFromForm sets them to 0), yet the save must keep 3 and 10 both in the cache and in
// the stored row.
TEST_F(SaveCategoryTest, EditingKeepsTheStockCounts) {
  Exec(R"(INSERT INTO category (id, name, type, flg, tpl, store_num, store_total_num, ext))"
       R"( VALUES (5, 'old', 1, 1, '{}', 3, 10, '{}'))");
  GetCategoryInstance()->Init();
  CgForm form = CgFormFromInfo(*GetCategoryInstance()->GetById(5));
  form.Name = "new";

  CgInfo edited = CgInfoFromForm(form, 5);
  ASSERT_FALSE(SaveCategory(edited));

  const CgInfo cached = *GetCategoryInstance()->GetById(5);
  EXPECT_EQ(cached.Name, "new");
  EXPECT_EQ(cached.StoreNum, 3);
  EXPECT_EQ(cached.StoreTotalNum, 10);
  const auto rows = Rows("SELECT name, store_num, store_total_num FROM category WHERE id = 5");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows[0][0].Get()), "new");
  EXPECT_EQ(std::get<int64_t>(rows[0][1].Get()), 3);
  EXPECT_EQ(std::get<int64_t>(rows[0][2].Get()), 10);
}

// The triggers abort every update and insert, so both an edit and an add must return a true value.
// The cache must still hold the old name and exactly the one row.
TEST_F(SaveCategoryTest, AFailedWriteIsReportedAndChangesNothing) {
  Exec(R"(INSERT INTO category (id, name, type, flg, tpl, store_num, store_total_num, ext))"
       R"( VALUES (5, 'old', 1, 1, '{}', 0, 0, '{}'))");
  Exec("CREATE TRIGGER refuse BEFORE UPDATE ON category BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END");
  Exec("CREATE TRIGGER refuseNew BEFORE INSERT ON category BEGIN SELECT RAISE(ABORT, "
       "'refused'); END");
  GetCategoryInstance()->Init();
  CgForm form;
  form.TypeIndex = 0;
  form.Name = "new";

  CgInfo edited = CgInfoFromForm(form, 5);
  EXPECT_TRUE(SaveCategory(edited));
  CgInfo added = CgInfoFromForm(form, 0);
  EXPECT_TRUE(SaveCategory(added));

  EXPECT_EQ(GetCategoryInstance()->GetById(5)->Name, "old");
  EXPECT_EQ(GetCategoryInstance()->GetLst().size(), 1u);
}

}  // namespace
