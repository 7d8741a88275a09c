// Reading the consign and memo forms of a page and building the fields that are posted back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "service/Consign.h"
#include "service/Exception.h"
#include "service/FormReader.h"

namespace {

using Fields = std::map<std::string, std::string>;

// The heading that must come before the consign form; a page without it is refused with code 1, as
// in the NoMarker case.
const std::string kMarker = "<h2>确认收货信息及交易详情</h2>\n";
// Opening tag of the full layout, whose page inputs are copied into the post; kVirtualFormStart
// opens the layout whose page inputs are not posted.
const std::string kFullFormStart =
    R"(<form id="orderForm" action="" method="post" name="orderForm" data-url="/user/mailno_validate_sxe.htm">)";
const std::string kVirtualFormStart = R"(<form id="orderForm" name="orderForm" method="post" >)";

// Copies the pairs into a std::map so whole forms can be compared with EXPECT_EQ and printed on
// failure.
Fields fieldsOf(const PostDataMap& form) { return Fields(form.begin(), form.end()); }

// The six fields that every consignment sets, for a note.
Fields consignFields(const std::string& note, const std::string& dummy = "1") {
  // dummy defaults to "1", the value ConsignFields posts when the page's event_submit_do_dummy is
  // empty or missing; action replaces the page's value and mailNo is always posted empty.
  return {{"_fmw.n._0.g", note},
          {"event_submit_do_dummy", dummy},
          {"action", "user/consign_action"},
          {"_fmw.f._0.fe", ""},
          {"_fmw.f._0.fet", ""},
          {"mailNo", ""}};
}

std::string fullPage(const std::string& inputs) {
  return "<html>" + kMarker + kFullFormStart + "\n" + inputs + "\n</form></html>";
}

// Returns the Exception that action throws; if nothing is thrown, it records a failure and returns
// code -1 so that the caller's checks fail as well.
Exception refusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no Exception raised";
  return Exception("", -1);
}

TEST(ReadFormInputs, TakesNamedValuedInputsWithEitherQuote) {
  PostDataMap form;
  EXPECT_TRUE(ReadFormInputs(R"(
      <input type="hidden" name="a" value="1">
      <input type='hidden' name='b' value=''>
      <input name="c" value='mixed'>
      <input type="checkbox" name="bare" checked>
      <input type="submit" value="提交">
      <input type="hidden" name="a" value="2">)",
                             form));
  // Only inputs with both a name and a value are taken: the bare checkbox and the nameless submit
  // are skipped, an empty value still counts, and a repeated name keeps the last value, so a ends
  // as 2.
  EXPECT_EQ(fieldsOf(form), (Fields{{"a", "2"}, {"b", ""}, {"c", "mixed"}}));
}

TEST(ReadFormInputs, NoInputTagIsReported) {
  PostDataMap form;
  // A page with no input tag returns false and leaves the map empty.
  EXPECT_FALSE(ReadFormInputs("<select name=\"x\"></select>", form));
  EXPECT_TRUE(form.empty());
}

TEST(FormToGbk, ConvertsValuesOnly) {
  // Only values are converted: the non-ASCII key stays as written and the ASCII value is
  // unchanged.
  const PostDataMap gbk = FormToGbk({{"memo", "点卡"}, {"名", "a"}});
  EXPECT_EQ(gbk.at("memo"), "\xB5\xE3\xBF\xA8");
  EXPECT_EQ(gbk.at("名"), "a");
}

TEST(ConsignNote, CutsLongTextsAtACharacterBoundary) {
  const std::string exact(128, 'x');
  EXPECT_EQ(ConsignNote(exact), exact);
  // 128 bytes pass whole, while 129 bytes are cut down to 100.
  EXPECT_EQ(ConsignNote(exact + "y"), std::string(100, 'x'));
  // 99 ASCII bytes and then a three-byte character across the cut at 100.
  const std::string split = std::string(99, 'a') + "卡" + std::string(40, 'b');
  // The three-byte character would straddle byte 100, so the cut backs off to 99 bytes; with 97
  // leading bytes the character ends exactly at 100 and is kept.
  EXPECT_EQ(ConsignNote(split), std::string(99, 'a'));
  const std::string aligned = std::string(97, 'a') + "卡" + std::string(40, 'b');
  EXPECT_EQ(ConsignNote(aligned), std::string(97, 'a') + "卡");
}

TEST(ConsignFields, FullLayoutTakesThePageFieldsAndSetsItsOwn) {
  const std::string page = fullPage(R"(
      <input type="hidden" name="tid" value="889">
      <input type="hidden" name="action" value="page/action">
      <input type="text" name="mailNo" value="SF123">
      <input type="checkbox" name="agree">
      <input type="hidden" name="event_submit_do_dummy" value="0">)");
  // The page's tid and its dummy of "0" are kept, its action and mailNo are overwritten, and the
  // valueless checkbox is not posted.
  Fields expected = consignFields("【点卡】的发货信息：a", "0");
  expected["tid"] = "889";
  EXPECT_EQ(fieldsOf(ConsignFields(page, "【点卡】的发货信息：a")), expected);
}

TEST(ConsignFields, EmptyOrMissingDummyPostsOne) {
  Fields expected = consignFields("t");
  expected["tid"] = "1";
  EXPECT_EQ(
      fieldsOf(ConsignFields(
          fullPage(R"(<input name="tid" value="1"><input name="event_submit_do_dummy" value="">)"),
          "t")),
      expected);
  EXPECT_EQ(fieldsOf(ConsignFields(fullPage(R"(<input name="tid" value="1">)"), "t")), expected);
}

TEST(ConsignFields, LaterFormUpToTheLastEndTagIsTakenToo) {
  const std::string page = kMarker + kFullFormStart + R"(<input name="tid" value="1"></form>
      <form id="other"><input name="extra" value="x"></form>)";
  Fields expected = consignFields("t");
  expected["tid"] = "1";
  // The form's content runs to the last end tag on the page, so the inputs of a following form are
  // posted as well.
  expected["extra"] = "x";
  EXPECT_EQ(fieldsOf(ConsignFields(page, "t")), expected);
}

TEST(ConsignFields, VirtualLayoutPostsExactlyTheSixFields) {
  const std::string page = kMarker + kVirtualFormStart +
                           R"(<input name="tid" value="1"><input name="x" value="y"></form>)";
  // The virtual layout drops the page's tid and every other page input.
  EXPECT_EQ(fieldsOf(ConsignFields(page, "note")), consignFields("note"));
}

TEST(ConsignFields, LongNoteIsCut) {
  const std::string page = kMarker + kVirtualFormStart + "<p></p></form>";
  // 129 bytes exceed the 128-byte limit, so the posted note is the 100-byte cut.
  EXPECT_EQ(ConsignFields(page, std::string(129, 'z')).at("_fmw.n._0.g"), std::string(100, 'z'));
}

struct RefusalCase {
  std::string label;
  std::string page;
  std::string msg;
  int32_t code;
};

class ConsignRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(ConsignRefusals, RaiseTheirException) {
  const RefusalCase& c = GetParam();
  const Exception e = refusalOf([&] { ConsignFields(c.page, "t"); });
  EXPECT_EQ(e.Msg, c.msg);
  EXPECT_EQ(e.Code, c.code);
  // Consign refusals carry an empty Type, unlike the memo refusals below, which carry "order".
  EXPECT_EQ(e.Type, "");
}

// The codes are 1 without the marker, 2 when no recognised form follows it, and 7 when the full
// layout has no input to read.
INSTANTIATE_TEST_SUITE_P(
    Pages, ConsignRefusals,
    testing::Values(
        RefusalCase{"NoMarker", kFullFormStart + R"(<input name="a" value="1"></form>)",
                    "当前订单不可进行发货处理", 1},
        RefusalCase{"NoForm", kMarker + "<form id=\"other\"></form>", "未找到发货表单", 2},
        // The virtual layout's pattern does not cross a line break.
        RefusalCase{"VirtualLayoutAcrossLines", kMarker + kVirtualFormStart + "\n</form>",
                    "未找到发货表单", 2},
        RefusalCase{"FullLayoutWithoutInputs", kMarker + kFullFormStart + "<p></p></form>",
                    "发货匹配规则1失败", 7}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.label; });

const std::string kMemoFormStart = R"(<form id="form1" name="form1" action="#" method="post">)";

TEST(MemoFields, PageFieldsWithFlagAndTheWholeMemo) {
  const std::string memo = std::string(300, 'm') + "卡";
  const std::string page = kMemoFormStart + R"(
      <input name="biz_order_id" value="889"><input name="flag" value="0">
      <input name="memo" value="old"></form>)";
  // The page's flag becomes "1" and its memo is replaced by the new one, which, unlike a consign
  // note, is posted uncut at over 300 bytes.
  EXPECT_EQ(fieldsOf(MemoFields(page, memo)),
            (Fields{{"biz_order_id", "889"}, {"flag", "1"}, {"memo", memo}}));
}

TEST(MemoFields, RefusalsAreOfTypeOrder) {
  for (const std::string& page :
       {std::string("<form id=\"x\"></form>"), kMemoFormStart + "<textarea></textarea></form>"}) {
    const Exception e = refusalOf([&] { MemoFields(page, "m"); });
    // Both a foreign form and a memo form without inputs are refused with code 9 and Type "order";
    // the messages then tell a missing form from one without inputs.
    EXPECT_EQ(e.Code, 9);
    EXPECT_EQ(e.Type, "order");
  }
  EXPECT_EQ(refusalOf([] { MemoFields("<p></p>", "m"); }).Msg, "查询表单失败");
  EXPECT_EQ(refusalOf([&] { MemoFields(kMemoFormStart + "<p></p></form>", "m"); }).Msg,
            "发货匹配规则1失败");
}

TEST(ConsignUrls, OrderNumbersMustBeDigits) {
  EXPECT_TRUE(IsOrderNumber("1234567890123"));
  // Empty input, letters, query characters, full-width digits, a leading space and path segments
  // are all rejected, so only ASCII digits are accepted.
  for (const char* bad : {"", "12a", "1&x=2", "１２", " 12", "12/../3"}) {
    EXPECT_FALSE(IsOrderNumber(bad)) << bad;
  }
  EXPECT_EQ(ConsignUrl("889"), "http://wuliu.taobao.com/user/consign.htm?trade_id=889");
  EXPECT_EQ(MemoUrl("889"),
            "http://trade.taobao.com/trade/memo/update_sell_memo.htm?user_type=1&biz_order_id=889");
  // A non-digit order number is refused with code 1 and this message.
  const Exception e = refusalOf([] { ReadConsignPage("12&mailNo=1"); });
  EXPECT_EQ(e.Msg, "订单号无效");
  EXPECT_EQ(e.Code, 1);
}

}  // namespace
